/*
 * Takes the program object through start-up and exit with real settings, lock file, desktop
 * entries and trace log. A test makes the app with MakeApp(), sets its hooks and components, calls
 * Start() and ends it with Exit() or leaves that to TearDown(); what start-up is to use must be
 * set before Start(). A fake audio engine, a recording prompt and a scripted updater keep what was
 * asked of them for later checks. A start that returns false is not always a failure: ExitStatus()
 * tells a finished job such as registration (0) from a refusal (1).
 */
#include "app/lektoapp.h"

#include "app/mainframe.h"
#include "app/recentfilelist.h"
#include "app/vxcmdlineinfo.h"
#include "document/audio/audioctl.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/helpers.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "platform/audio/fakeaudioengine.h"
#include "platform/tidy/tidy.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include <gtest/gtest.h>

namespace
{
// The app only points to the tidy object and the audio control, so it is declared last and
// destroyed first. Several apps may follow one another in a test and share these objects.
class LektoAppStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A run that was cut short never reached TearDown(), so its leftovers are removed here as
        // well.
        RemovePlanted();
        auto engine = std::make_unique<CFakeAudioEngine>();
        // Taken before the move, after which the audio control owns the engine. The plain pointer
        // serves only to script and inspect it.
        m_pEngine = engine.get();
        m_audioCtl = std::make_unique<CAudioCtl>(std::move(engine));
    }

    void TearDown() override
    {
        // After Exit() the pointer is null, so an app is not ended twice.
        if (m_app)
            m_app->ExitInstance();
        m_app.reset();
        RemovePlanted();
    }

    // What a start plants outside the test's own objects goes with the test: the desktop entries, and a work
    // folder that a test replaced by a link or gave to another user.
    static void RemovePlanted()
    {
        QFile::remove(SendToEntryPath());
        QFile::remove(ApplicationEntryPath());
        const QString folder = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/twk/Voxtrel");
        struct stat st;
        // lstat() examines the link itself. stat() would follow it and report the target, and a
        // planted link would go unnoticed.
        if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
            return;
        // Removing the link as a file leaves its target alone. A real folder is deleted only if
        // another user owns it; the user's own work folder stays.
        if (S_ISLNK(st.st_mode))
            QFile::remove(folder);
        else if (st.st_uid != ::getuid())
            QDir(folder).removeRecursively();
    }

    CLektoApp& MakeApp()
    {
        // make_unique alone would build the new app while the old one still existed. theApp is
        // null after an app is destroyed, so the old one must be gone before the new one is made.
        m_app.reset();
        m_app = std::make_unique<CLektoApp>();
        m_app->m_components.tidy = &m_tidy;
        m_app->m_components.audioCtl = m_audioCtl.get();
        return *m_app;
    }

    bool Start(const QStringList& arguments = {})
    {
        // The program's name comes first, as in argv, so the given arguments begin at index 1.
        return m_app->InitInstance(QStringList{QStringLiteral("voxtrel")} + arguments);
    }

    // Ends and destroys the app, so a reference from MakeApp() is no longer valid after this call.
    // A test that inspects the app after its exit calls ExitInstance() itself.
    int Exit()
    {
        const int result = m_app->ExitInstance();
        m_app.reset();
        return result;
    }

    CRecordingPrompt m_prompt;
    CTidy m_tidy;
    CFakeAudioEngine* m_pEngine = nullptr;
    std::unique_ptr<CAudioCtl> m_audioCtl;
    std::unique_ptr<CLektoApp> m_app;
};

TEST_F(LektoAppStart, StartsToAMaximisedWindowAndEnds)
{
    CLektoApp& app = MakeApp();
    QStringList calls;
    // Each hook appends a word to one list, which lets the end of the test compare the order of
    // the calls as well as their number.
    app.m_hooks.registerDocTemplate = [&] { calls << QStringLiteral("template"); };
    app.m_hooks.loadBookshelf = [&](CBookShelf&) { calls << QStringLiteral("load shelf"); };
    app.m_hooks.saveBookshelf = [&](CBookShelf&) { calls << QStringLiteral("save shelf"); };
    app.m_components.startSpeechEngine = [&]
    {
        calls << QStringLiteral("speech");
        return true;
    };

    ASSERT_TRUE(Start({QStringLiteral("-l")}));
    EXPECT_EQ(app.ExitStatus(), 0);
    EXPECT_TRUE(m_prompt.Texts().isEmpty()) << qPrintable(m_prompt.Texts().join(QLatin1Char('|')));
    ASSERT_NE(app.GetMainWnd(), nullptr);
    EXPECT_TRUE(app.GetMainWnd()->isVisible());
    EXPECT_TRUE(app.GetMainWnd()->windowState() & Qt::WindowMaximized);
    EXPECT_NE(app.GetMainWnd()->MdiArea(), nullptr);
    EXPECT_TRUE(app.m_pMutex->isLocked());
    EXPECT_TRUE(HasDefaultSettings());
    EXPECT_EQ(app.m_strVersion,
              QStringLiteral("Version ") + app.m_strFileVersion.section(QLatin1Char('.'), 0, 1));
    EXPECT_EQ(app.m_blockTags.size(), 12);
    EXPECT_EQ(app.m_structureTags.last(), QStringLiteral("level6"));
    // The document side and the app use the same shelf. The app owns it, so the other pointer must
    // be null again after exit, as checked further down.
    EXPECT_EQ(TheDocApplication().GetBookShelf(), app.m_pBookShelf.get());
    EXPECT_NE(app.m_pBookShelf, nullptr);

    // The "Open With" entry runs this program with "--create".
    const QString entry = QString::fromUtf8(ReadFileBytes(SendToEntryPath()));
    // In a desktop entry %f stands for the one file the user picked, filled in by the launcher.
    // The program path is quoted because it may contain spaces.
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() +
                               QStringLiteral("\" --create %f\n")))
        << qPrintable(entry);

    // The trace log starts with the switch that asked for it.
    const QString log = QString::fromUtf8(ReadFileBytes(app.m_strTempFolder + QStringLiteral("debug.log")));
    EXPECT_TRUE(log.startsWith(QStringLiteral("Creating main MDI frame window.\n"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Init instance OK.\n")));

    CLektoApp* before = &app;
    EXPECT_EQ(theApp, before);
    // Kept to question the lock after exit. ExitInstance() must release the lock but leave the
    // QLockFile object alive, or this pointer would dangle.
    QLockFile* lock = app.m_pMutex.get();
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_FALSE(lock->isLocked());
    EXPECT_EQ(app.GetMainWnd(), nullptr);
    EXPECT_EQ(app.m_pBookShelf, nullptr);
    // The shelf is loaded after the speech engine has started, and it is saved only at exit.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("template"), QStringLiteral("speech"),
                                  QStringLiteral("load shelf"), QStringLiteral("save shelf")}));
    const QString after = QString::fromUtf8(ReadFileBytes(app.m_strTempFolder + QStringLiteral("debug.log")));
    EXPECT_TRUE(after.contains(QStringLiteral("Exiting instance.\nSaving Program settings.\n")));
    EXPECT_EQ(TheDocApplication().GetBookShelf(), nullptr);
    // Destroys the app within the test, because theApp becomes null only with the object and not
    // with ExitInstance().
    m_app.reset();
    EXPECT_EQ(theApp, nullptr);
}

TEST_F(LektoAppStart, TheOpenWithEntryIsWrittenOnlyWhenItDiffers)
{
    // Equal contents cannot show whether a file was replaced by an identical one; the inode number
    // can. 0 stands for a missing file.
    const auto inode = []
    {
        struct stat st;
        return ::lstat(QFile::encodeName(SendToEntryPath()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    MakeApp();
    ASSERT_TRUE(Start());
    // The app is destroyed here, so the next start has only the file on disk to go by.
    Exit();
    const QByteArray written = ReadFileBytes(SendToEntryPath());
    const ino_t first = inode();
    ASSERT_NE(first, ino_t(0));
    // A start that finds the same entry leaves the file it found.
    MakeApp();
    ASSERT_TRUE(Start());
    Exit();
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(ReadFileBytes(SendToEntryPath()), written);
    // One that says something else is written again.
    ASSERT_TRUE(WriteFileBytes(SendToEntryPath(), QByteArray(written).replace("--create", "--creat")));
    MakeApp();
    ASSERT_TRUE(Start());
    Exit();
    // The planted text lacked a single letter, so a start that looked only for the file's
    // existence would have left it wrong.
    EXPECT_EQ(ReadFileBytes(SendToEntryPath()), written);
}

TEST_F(LektoAppStart, SecondStartKeepsEditedDefaults)
{
    MakeApp();
    ASSERT_TRUE(Start());
    Exit();
    // Changed between two starts: a start that wrote its defaults without looking would bring the
    // old publisher back.
    ASSERT_TRUE(WriteSetting(kDefaultPublisher, QStringLiteral("Edited House")));
    MakeApp();
    ASSERT_TRUE(Start());
    EXPECT_EQ(ReadSetting(kDefaultPublisher), QStringLiteral("Edited House"));
    EXPECT_EQ(ReadSetting(kDefaultLevel2), QStringLiteral("level2"));
}

TEST_F(LektoAppStart, SecondCopyStartsNormally)
{
    CLektoApp& app = MakeApp();
    // QLockFile refuses a second holder even within one process, so this object can play the copy
    // that is already running.
    QLockFile other(app.m_pMutex->fileName());
    ASSERT_TRUE(other.tryLock(0));
    // The lock does not decide whether the program may run: without it the start still succeeds
    // and shows a window.
    EXPECT_TRUE(Start());
    EXPECT_FALSE(app.m_pMutex->isLocked());
    EXPECT_NE(app.GetMainWnd(), nullptr);
    Exit();
    EXPECT_TRUE(other.isLocked());
}

TEST_F(LektoAppStart, RecentFilesAreReadAtStartAndWrittenAtExit)
{
    // FILE3 is left out, so reading must go on past the gap; FILE4 becomes the third entry.
    for (const char* name : {"FILE1", "FILE2", "FILE4"})
        TheAppCore().WriteProfileString(QStringLiteral("RecentFiles"), QLatin1String(name),
                                        QStringLiteral("/books/") + QLatin1String(name) +
                                            QStringLiteral(".opf"));
    CLektoApp& app = MakeApp();
    ASSERT_TRUE(Start());
    ASSERT_NE(app.m_pRecentFileList, nullptr);
    // This is the room in the list, not the number of files found, which is three.
    EXPECT_EQ(app.m_pRecentFileList->GetSize(), 8);
    EXPECT_EQ(app.m_pRecentFileList->Files(),
              (QStringList{QStringLiteral("/books/FILE1.opf"), QStringLiteral("/books/FILE2.opf"),
                           QStringLiteral("/books/FILE4.opf")}));
    // Files() gives access to the app's own list, so the assignment changes what exit will write.
    app.m_pRecentFileList->Files() = {QStringLiteral("/books/new.opf")};
    Exit();
    const auto stored = [](const char* name)
    { return TheAppCore().GetProfileString(QStringLiteral("RecentFiles"), QLatin1String(name)); };
    EXPECT_EQ(stored("FILE1"), QStringLiteral("/books/new.opf"));
    // A list that became shorter must also clear the old entries, or the former second file would
    // return at the next start.
    EXPECT_EQ(stored("FILE2"), QString());
    EXPECT_EQ(stored("FILE4"), QString());
}

TEST_F(LektoAppStart, RequiredComponentMissingEnds)
{
    struct Row
    {
        bool tidy;
        bool translator;
        // The component's name as it is inserted into message 2043.
        const char* named;
    } rows[] = {{false, true, "tidy"}, {true, false, "Translator"}};
    for (const Row& row : rows)
    {
        // A new app gets all its components back, so each row lacks just one of them.
        CLektoApp& app = MakeApp();
        if (!row.tidy)
            app.m_components.tidy = nullptr;
        app.m_components.translatorCreated = [&] { return row.translator; };
        m_prompt.Clear();
        EXPECT_FALSE(Start());
        EXPECT_EQ(app.ExitStatus(), 1);
        EXPECT_EQ(m_prompt.Texts(), QStringList{FormatMessageById(2043, QString::fromLatin1(row.named))});
        EXPECT_EQ(app.GetMainWnd(), nullptr);
        // The component check must come before the desktop entry is written: a start that is
        // refused leaves none.
        EXPECT_FALSE(QFileInfo::exists(SendToEntryPath()));
        // ExitInstance() must also cope with an app whose start stopped halfway and never made a
        // window.
        Exit();
    }
}

TEST_F(LektoAppStart, AudioEngineThatRefusesEndsAndNoEngineGoesOn)
{
    // The engine exists but cannot open its device, which ends the start with message 2025. The
    // second half of the test has no engine at all.
    m_pEngine->Force(QStringLiteral("Open"), kAudioErrDevice);
    CLektoApp& app = MakeApp();
    EXPECT_FALSE(Start());
    EXPECT_EQ(app.ExitStatus(), 1);
    EXPECT_EQ(m_prompt.Texts(), QStringList{FormatMessageById(2025)});
    Exit();

    m_prompt.Clear();
    m_audioCtl->AttachEngine(nullptr);
    // -1 is the answer without an engine. Start-up takes that as a machine without sound and goes
    // on, with no message.
    ASSERT_EQ(m_audioCtl->InitEngine(), -1);
    MakeApp();
    EXPECT_TRUE(Start());
    EXPECT_TRUE(m_prompt.Texts().isEmpty());
}

TEST_F(LektoAppStart, StoredVolumesReachTheAudioControl)
{
    // Stored volumes are texts. " 1000" shows that a leading blank is accepted, while an absent,
    // empty or non-numeric text gives 0.
    struct Row
    {
        const char* left; // nullptr: absent
        const char* right;
        int expectedLeft;
        int expectedRight;
    } rows[] = {{nullptr, nullptr, 0, 0}, {"-4000", " 1000", -4000, 1000}, {"abc", "", 0, 0}};
    for (const Row& row : rows)
    {
        // Deletes the whole settings file, so that nullptr means absent and not left over from the
        // row before.
        QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/twk/Voxtrel Verozara.ini"));
        if (row.left)
            WriteSetting(CStringSetting{kProfileSettings, "Left volume", ""}, QString::fromLatin1(row.left));
        if (row.right)
            WriteSetting(CStringSetting{kProfileSettings, "Right volume", ""},
                         QString::fromLatin1(row.right));
        // A value the start must overwrite.
        ASSERT_EQ(m_pEngine->SetVolume(600, 600), kAudioOk);
        MakeApp();
        ASSERT_TRUE(Start());
        // No row expects 1, so a GetVolume() that wrote nothing would be noticed.
        int left = 1;
        int right = 1;
        m_pEngine->GetVolume(left, right);
        EXPECT_EQ(left, row.expectedLeft) << (row.left ? row.left : "(absent)");
        EXPECT_EQ(right, row.expectedRight) << (row.right ? row.right : "(absent)");
        Exit();
    }
}

TEST_F(LektoAppStart, RegistrationOnlyAsTheWholeLastArgument)
{
    struct Row
    {
        // The switch counts in any case and after "-", "--" or "/", but only as the complete last
        // argument: with a file after it, or as "-RegServerX", the program starts normally.
        QStringList arguments;
        bool goesOn;
        bool registered;
    } rows[] = {
        {{"-RegServer"}, false, true},     {{"x.opf", "/regserver"}, false, true},
        {{"--UNREGSERVER"}, false, false}, {{"--RegServer", "x.opf"}, true, false},
        {{"-RegServerX"}, true, false},
    };
    for (const Row& row : rows)
    {
        QFile::remove(ApplicationEntryPath());
        QFile::remove(SendToEntryPath());
        if (row.arguments.last().contains(QLatin1String("UNREG")))
        {
            // Unregistering removes what registering wrote.
            MakeApp();
            // Registering is the whole job of such a run, so the start returns false although it
            // succeeded.
            ASSERT_FALSE(Start({QStringLiteral("-RegServer")}));
            Exit();
            ASSERT_TRUE(QFileInfo::exists(ApplicationEntryPath()));
        }
        CLektoApp& app = MakeApp();
        m_prompt.Clear();
        EXPECT_EQ(Start(row.arguments), row.goesOn) << qPrintable(row.arguments.join(' '));
        EXPECT_EQ(app.ExitStatus(), 0);
        EXPECT_TRUE(m_prompt.Texts().isEmpty()) << qPrintable(row.arguments.join(' '));
        EXPECT_EQ(QFileInfo::exists(ApplicationEntryPath()), row.registered)
            << qPrintable(row.arguments.join(' '));
        EXPECT_EQ(app.GetMainWnd() != nullptr, row.goesOn);
        if (!row.goesOn)
        {
            // Checked only for runs that end early, because a normal start writes this entry
            // whether or not the program was registered.
            EXPECT_EQ(QFileInfo::exists(SendToEntryPath()), row.registered);
        }
        Exit();
    }
}

TEST_F(LektoAppStart, PortableExportEndsWithoutWindowLockOrEntry)
{
    for (const bool exportOk : {true, false})
    {
        CLektoApp& app = MakeApp();
        QString exported;
        // The hook's result reaches the caller only as the exit status. The start returns false
        // either way, since no window is wanted after an export.
        app.m_hooks.exportBook = [&](const CVxCmdLineInfo& info)
        {
            // Both paths are joined so that one comparison shows neither was swapped: after -pxn
            // comes the output folder, then the book.
            exported = info.m_strFileName + QLatin1Char('>') + info.m_strOutputPath;
            return exportOk;
        };
        EXPECT_FALSE(
            Start({QStringLiteral("-pxn"), QStringLiteral("/out"), QStringLiteral("/home/u/b.opf")}));
        EXPECT_EQ(exported, QStringLiteral("/home/u/b.opf>/out"));
        EXPECT_EQ(app.ExitStatus(), exportOk ? 0 : 1);
        EXPECT_EQ(app.GetMainWnd(), nullptr);
        EXPECT_EQ(app.m_pBookShelf, nullptr);
        EXPECT_FALSE(app.m_pMutex->isLocked());
        EXPECT_FALSE(QFileInfo::exists(SendToEntryPath()));
        // ExitInstance() returns 0 even after the export that failed; the 1 is found in
        // ExitStatus() alone.
        EXPECT_EQ(Exit(), 0);
    }
}

TEST_F(LektoAppStart, UnsafeTempFolderIsRefused)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString folder = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/twk/Voxtrel");
    struct Row
    {
        const char* name;
        const char* reason;
    } rows[] = {{"planted link", "symbolic link"}, {"another user's folder", "another user"}};
    for (const Row& row : rows)
    {
        // The order matters: the link must be gone before the recursive delete, which could
        // otherwise empty the folder it leads to.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        // Makes only the parent, because link() fails if something already exists at the link's
        // own path.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
        if (QLatin1String(row.name) == QLatin1String("planted link"))
        {
            ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
        }
        else
        {
            ASSERT_TRUE(QDir().mkpath(folder));
            // Any user but the one running the test will do: root takes 65534, others their own
            // number plus one. The group argument of -1 leaves the group as it is.
            const uid_t other = ::getuid() == 0 ? 65534 : ::getuid() + 1;
            // An ordinary user may not give files away, so the call fails there and the row is
            // left out instead of failing the test.
            if (::chown(QFile::encodeName(folder).constData(), other, static_cast<gid_t>(-1)) != 0)
            {
                std::cout << "[ SKIPPED ] " << row.name << ": only root can give a folder to another user\n";
                continue;
            }
        }

        CLektoApp& app = MakeApp();
        m_prompt.Clear();
        EXPECT_FALSE(Start({QStringLiteral("-l")})) << row.name;
        EXPECT_EQ(app.ExitStatus(), 1) << row.name;
        ASSERT_EQ(m_prompt.Texts().size(), 1u) << row.name;
        EXPECT_TRUE(m_prompt.Texts()[0].contains(QLatin1String(row.reason)))
            << qPrintable(m_prompt.Texts()[0]);
        // The path must stay empty after the refusal, so that no later step can build a file name
        // in that folder.
        EXPECT_TRUE(app.m_strTempFolder.isEmpty()) << row.name;
        EXPECT_EQ(app.GetMainWnd(), nullptr) << row.name;
        // With "-l" a start that followed the link would have put its log into the target, so an
        // empty target proves that nothing was written there.
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << row.name;
        Exit();
    }
}

TEST_F(LektoAppStart, FileArgumentAndNewBookFromAFile)
{
    // Only the pointer is handed around: the document itself belongs to another area.
    alignas(16) static char storage[16];
    CLektoDoc* const doc = reinterpret_cast<CLektoDoc*>(storage);
    struct Row
    {
        const char* name;
        QStringList arguments;
        // Decides whether a newDocument hook is installed, which only the "--create" rows need.
        bool makesDoc;
        bool openAsBookOk;
        bool goesOn;
        const char* opened; // what the open hook received, "" for nothing; "@" stands for the current folder
    } rows[] = {
        {"relative file", {"book/../book/06-speechgen.opf"}, false, false, true, "@/book/06-speechgen.opf"},
        {"relative file with text id", {"-textid", "p3", "b.opf"}, false, false, true, "@/b.opf#p3"},
        {"address as it is", {"http://host/b/ncc.html"}, false, false, true, "http://host/b/ncc.html"},
        {"file with text id", {"-textid", "p12", "/home/u/b.opf"}, false, false, true, "/home/u/b.opf#p12"},
        {"plain file", {"/home/u/b.opf"}, false, false, true, "/home/u/b.opf"},
        {"create that fails ends", {"--create", "f.wav"}, true, false, false, ""},
        {"create that works", {"--create", "f.wav"}, true, true, true, ""},
        {"embedded opens nothing", {"-Embedding", "/home/u/b.opf"}, false, false, true, ""},
    };
    for (const Row& row : rows)
    {
        CLektoApp& app = MakeApp();
        // Captured by reference: the hook answers null until newDocument sets this to true.
        bool active = false;
        // The main frame answers the active book from its child frames once it exists; this document has
        // none, so the hook is installed again when the document is made.
        const auto activeBook = [&]() { return active ? doc : nullptr; };
        QString opened;
        QString asBook;
        if (row.makesDoc)
            app.m_hooks.newDocument = [&]
            {
                active = true;
                app.SetActiveBookHook(activeBook, nullptr);
                return doc;
            };
        app.m_hooks.openAudioAsBook = [&](CLektoDoc&, const QString& path)
        {
            asBook = path;
            return row.openAsBookOk;
        };
        app.m_hooks.openDocumentFile = [&](const QString& path)
        {
            opened = path;
            return nullptr;
        };
        EXPECT_EQ(Start(row.arguments), row.goesOn) << row.name;
        EXPECT_EQ(app.ExitStatus(), row.goesOn ? 0 : 1) << row.name;
        // A relative file is joined to the current folder and tidied, so "book/../book/" shrinks
        // to "book/". An address passes unchanged, and a text id is appended after "#".
        EXPECT_EQ(opened, QString::fromLatin1(row.opened).replace(QLatin1Char('@'), QDir::currentPath()))
            << row.name;
        // "--create" sends the file to this hook and not to openDocumentFile, so one of the two
        // paths is always empty.
        EXPECT_EQ(asBook, row.makesDoc ? QDir::currentPath() + QStringLiteral("/f.wav") : QString())
            << row.name;
        Exit();
    }
}

TEST(DesktopEntry, ExecArgumentsAreQuoted)
{
    // Two rules apply in turn. Quotes, backquotes, dollar signs and backslashes get a backslash in
    // front, then the entry file's own rule doubles every backslash: a quote ends up behind two,
    // and one backslash becomes four. A percent sign is doubled because a single one starts a
    // field code, and a line break becomes a backslash and "n".
    struct Row
    {
        const char* path;
        const char* expected;
    } rows[] = {
        {"/usr/bin/voxtrel", R"("/usr/bin/voxtrel")"},
        {"/opt/my programs/voxtrel", R"("/opt/my programs/voxtrel")"},
        {"/a\"b/$HOME/`x`", R"("/a\\"b/\\$HOME/\\`x\\`")"},
        {"/back\\slash", R"("/back\\\\slash")"},
        {"/100%/v", R"("/100%%/v")"},
        {"/line\nbreak", R"("/line\nbreak")"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(QuoteExecArgument(QString::fromUtf8(row.path)), QString::fromUtf8(row.expected))
            << row.path;
}
} // namespace

// ---- Update check ---------------------------------------------------------------------------------------

namespace
{
// An updater that answers as scripted and records the calls it gets.
struct SUpdaterScript
{
    // The defaults describe an updater that knows the program and reports no update.
    bool bIdentifies = true;
    int nState = 1;
    int nFirstError = 0;
    int nSecondError = 0;
    QStringList calls;
};

// The app owns the updater it creates, so the calls are noted in a script that belongs to the test
// and can still be read when the updater is gone. The script must outlive it.
class CScriptedUpdater : public CUpdater
{
public:
    explicit CScriptedUpdater(SUpdaterScript& script) : m_script(script) {}
    bool Identify(const QString& productCode, const QString& productName, quint32 fileVersionMS,
                  quint32 fileVersionLS, int reserved) override
    {
        m_script.calls << QStringLiteral("Identify %1 %2 %3 %4 %5")
                              .arg(productCode, productName)
                              .arg(fileVersionMS)
                              .arg(fileVersionLS)
                              .arg(reserved);
        return m_script.bIdentifies;
    }
    void SetProgramFolder(const QString& folder) override
    {
        m_script.calls << QStringLiteral("SetProgramFolder ") + folder;
    }
    int GetUpdateState() override
    {
        m_script.calls << QStringLiteral("GetUpdateState");
        return m_script.nState;
    }
    int FirstUpdateStep() override
    {
        m_script.calls << QStringLiteral("FirstUpdateStep");
        return m_script.nFirstError;
    }
    int SecondUpdateStep(int reserved) override
    {
        m_script.calls << QStringLiteral("SecondUpdateStep %1").arg(reserved);
        return m_script.nSecondError;
    }

private:
    SUpdaterScript& m_script;
};
} // namespace

TEST_F(LektoAppStart, TheUpdateCheckAnswersEachStateOfTheUpdater)
{
    struct SRow
    {
        const char* name;
        bool bIdentifies;
        int nState;
        int nFirstError;
        int nSecondError;
        const char* message; // empty: none
        int nCalls;          // calls the updater gets
    };
    // The counts follow the fixed order Identify, SetProgramFolder, GetUpdateState, first step,
    // second step; a failure ends the sequence. States 0 and -1 run the steps, 1 reports that
    // there is no update, and 2 stops without a message.
    const SRow rows[] = {
        {"identify fails", false, 1, 0, 0, "", 1},
        {"no update", true, 1, 0, 0, "There are no updates available for this software.\n", 3},
        {"state 2", true, 2, 0, 0, "", 3},
        {"first step fails", true, 0, 7, 0, "ERROR! The update process was not completed. Error #7\n", 4},
        {"second step fails", true, -1, 0, 12, "ERROR! The update process was not completed. Error #12\n", 5},
    };
    CLektoApp& app = MakeApp();
    // Nothing is started in this test, so the version numbers passed to Identify must be loaded by
    // hand.
    app.LoadVersionInfo();
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_prompt.Clear();
        SUpdaterScript script{row.bIdentifies, row.nState, row.nFirstError, row.nSecondError, {}};
        // The factory refers to this row's script and must be replaced before another check; the
        // next row or the lines after the loop do so.
        app.m_createUpdater = [&script] { return std::make_unique<CScriptedUpdater>(script); };
        app.OnCheckForUpdates();
        EXPECT_EQ(m_prompt.Texts(),
                  *row.message ? QStringList{QString::fromLatin1(row.message)} : QStringList());
        ASSERT_EQ(script.calls.size(), row.nCalls) << qPrintable(script.calls.join(QLatin1Char('|')));
        EXPECT_EQ(script.calls.first(), QStringLiteral("Identify vxp Voxtrel Verozara %1 %2 0")
                                            .arg(app.m_dwFileVersionMS)
                                            .arg(app.m_dwFileVersionLS));
        if (row.nCalls > 1)
        {
            EXPECT_EQ(script.calls[1], QStringLiteral("SetProgramFolder ") + app.GetProgramFolder());
        }
    }

    // No updater at all (the program's own case): nothing happens.
    m_prompt.Clear();
    app.m_createUpdater = CreateRegisteredUpdater;
    app.OnCheckForUpdates();
    app.m_createUpdater = nullptr;
    // The check must bear a factory that is not set as well as one that yields no updater.
    app.OnCheckForUpdates();
    EXPECT_TRUE(m_prompt.Texts().isEmpty());
}

TEST_F(LektoAppStart, AnUpdateAtStartUpLetsStartUpFinishThenClosesTheProgram)
{
    CLektoApp& app = MakeApp();
    // State 0 with two steps that succeed is a complete update, hence five calls.
    SUpdaterScript script{true, 0, 0, 0, {}};
    app.m_createUpdater = [&script] { return std::make_unique<CScriptedUpdater>(script); };
    // "-cu" reaches the updater through this hook, so the check runs in the middle of
    // InitInstance().
    app.m_hooks.checkForUpdates = [&app] { app.OnCheckForUpdates(); };
    ASSERT_TRUE(Start({QStringLiteral("-cu")}));
    ASSERT_EQ(script.calls.size(), 5) << qPrintable(script.calls.join(QLatin1Char('|')));
    EXPECT_EQ(script.calls.last(), QStringLiteral("SecondUpdateStep 0"));
    EXPECT_TRUE(m_prompt.Texts().isEmpty()) << qPrintable(m_prompt.Texts().join(QLatin1Char('|')));
    // Start-up went on to its end after the update: the main window shows until the event loop runs.
    EXPECT_EQ(app.ExitStatus(), 0);
    ASSERT_NE(app.GetMainWnd(), nullptr);
    EXPECT_TRUE(app.GetMainWnd()->isVisible());

    // The event loop closes the program through its Exit, with status 0; a loop that never ends fails.
    QTimer guard;
    guard.setSingleShot(true);
    // If the program does not end itself within 20 seconds, exec() returns 3, which cannot be
    // mistaken for its own 0.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    guard.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(app.GetMainWnd()->isVisible());
}

TEST_F(LektoAppStart, TheDisplayFontIsVerdanaAtEveryStart)
{
    CLektoApp& app = MakeApp();
    ASSERT_TRUE(Start());
    // Takes the place of running the dialog: it picks a font and accepts, so OnFont() goes on as
    // after a user's choice. The cast throws if OnFont() passes another kind of dialog.
    app.m_runSettingsDlg = [](QDialog& dialog)
    {
        auto& fonts = dynamic_cast<QFontDialog&>(dialog);
        fonts.setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 30));
        fonts.accept();
        return fonts.result();
    };
    app.OnFont();
    // Proves that the choice was taken; otherwise the default font after the second start would
    // show nothing.
    ASSERT_EQ(app.m_font.pointSize(), 30);
    Exit();
    CLektoApp& again = MakeApp();
    ASSERT_TRUE(Start());
    // family() gives the name that was asked for, so the check also holds where Verdana is not
    // installed.
    EXPECT_EQ(again.m_font.family(), QStringLiteral("Verdana"));
    EXPECT_EQ(again.m_font.pixelSize(), 14);
}
