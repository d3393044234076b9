// Books made to break the readers. Each file gets a clear error or a safe result: nothing outside the book's
// folder is read or written, no address is contacted, nothing crashes or hangs. Among them input and file
// states made to break the loader and the savers: parameter entities that expand without end, a NUL byte or
// a hole in a file, a file over the parser's size limit, links that lead a save out of the book, temporary
// files of a killed save and a full disc.
#include "model/common/appcore.h"
#include "model/common/prompt.h"
#include "model/nav/navmap.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/records/audioinfo.h"
#include "model/records/textinfo.h"
#include "model/smil/smil.h"
#include "model/xml/xmldomdoc.h"
#include "platform/file/safefilewriter.h"
#include "tests/platform/net/testservers.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Milliseconds of CPU the process has used: parse-time bounds measured with it hold on a busy machine, where
// the wall clock of a sanitized build can run several times slower than the work itself.
qint64 CpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Every file below a folder with its content, to show that nothing there changed.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        files.insert(path, ReadBytes(path));
    }
    return files;
}

// A temporary folder holding "outside/secret.txt" beside the book folder "book/".
struct SBookFolders
{
    QTemporaryDir root;
    QString book = root.filePath(QStringLiteral("book"));
    QString outside = root.filePath(QStringLiteral("outside"));
    SBookFolders()
    {
        QDir().mkpath(book);
        QDir().mkpath(outside);
        WriteBytes(outside + QStringLiteral("/secret.txt"), "SECRET");
        WriteBytes(outside + QStringLiteral("/local.dtd"), "<!ENTITY leak SYSTEM \"secret.txt\">");
    }
};

// The readers of the book files, each opening a path and then using what it read.
struct SReader
{
    const char* name;
    const char* fileName;
    QByteArray (*wrap)(const QByteArray& doctype, const QByteArray& body);
    // Opens and uses the file; the text of the document afterwards, empty when it did not load.
    QString (*use)(const QString& path, const QString& savePath);
};

QByteArray WrapSmil(const QByteArray& doctype, const QByteArray& body)
{
    return "<?xml version=\"1.0\"?>\n" + doctype + "\n<smil><head/><body><seq id=\"s\"><par id=\"p1\">" +
           body +
           "<audio src=\"a.mp3\" clipBegin=\"0:00:00.000\" "
           "clipEnd=\"0:00:01.000\"/></par></seq></body></smil>\n";
}

QByteArray WrapNcx(const QByteArray& doctype, const QByteArray& body)
{
    return "<?xml version=\"1.0\"?>\n" + doctype + "\n<ncx version=\"2005-1\"><head/><docTitle><text>" +
           body +
           "</text></docTitle><navMap><navPoint id=\"n1\" playOrder=\"1\"><navLabel><text>A</text></navLabel>"
           "<content src=\"a.smil#p1\"/></navPoint></navMap></ncx>\n";
}

QString UseSmil(const QString& path, const QString& savePath)
{
    CSmil smil;
    if (!smil.Open(path, 1, kXmlLoadResolveExternals))
        return QString();
    for (CXmlNode node = smil.GetFirstLeafContainer(); node; node = smil.GetNextParNode())
    {
        smil.SetCurrentNode(node);
        CAudioInfoList clips;
        smil.GetAudioList(node, clips);
        CTextInfoList texts;
        smil.GetTextList(texts, QString());
    }
    smil.CalcTotalElapsedTime();
    smil.SetModified(true);
    smil.Save(savePath);
    return smil.GetXml();
}

QString UseNcx(const QString& path, const QString& savePath)
{
    CDTBook3NCX ncx;
    CNavMap map;
    if (!ncx.Load(&map, path, kXmlLoadResolveExternals))
        return QString();
    ncx.Save(&map, savePath);
    return ncx.GetXml();
}

const SReader kReaders[] = {
    {"SMIL", "a.smil", &WrapSmil, &UseSmil},
    {"NCX", "a.ncx", &WrapNcx, &UseNcx},
};
} // namespace

// Entities and DTDs pointing at local files and at an address, and an entity bomb, in each reader's file.
TEST(HostileBooks, ExternalResourcesAreNeverRead)
{
    SBookFolders folders;
    int port = 0;
    const int listener = ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    const QByteArray http = "http://127.0.0.1:" + QByteArray::number(port);
    const QByteArray secret = QFile::encodeName(folders.outside) + "/secret.txt";
    QByteArray bomb = "<!DOCTYPE r [<!ENTITY a0 \"lol\">";
    for (int i = 1; i <= 10; ++i)
        bomb += "<!ENTITY a" + QByteArray::number(i) + " \"" +
                QByteArray("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    bomb += "]>";

    const struct
    {
        const char* name;
        QByteArray doctype;
        QByteArray body;
    } cases[] = {
        {"EntityToParentFolder", "<!DOCTYPE r [<!ENTITY x SYSTEM \"../outside/secret.txt\">]>", "&x;"},
        {"EntityToAbsolutePath", "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secret + "\">]>", "&x;"},
        {"EntityToFileUrl", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]>", "&x;"},
        {"EntityToAddress", "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + http + "/secret.txt\">]>", "&x;"},
        {"DtdInParentFolder", "<!DOCTYPE r SYSTEM \"../outside/local.dtd\">", "&leak;"},
        {"DtdAtAddress", "<!DOCTYPE r PUBLIC \"-//X//DTD x//EN\" \"" + http + "/x.dtd\">", "t"},
        {"ParameterEntity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + http + "/p.ent\"> %p;]>", "t"},
        {"BillionLaughs", bomb, "&a10;"},
    };
    CRecordingPrompt prompt;
    for (const SReader& reader : kReaders)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(reader.name) + " " + c.name);
            const QString path = folders.book + QLatin1Char('/') + QLatin1String(reader.fileName);
            WriteBytes(path, reader.wrap(c.doctype, c.body));
            const auto outside = Snapshot(folders.outside);
            QElapsedTimer timer;
            timer.start();
            const QString text = reader.use(path, folders.book + QStringLiteral("/saved"));
            EXPECT_LT(timer.elapsed(), 10000);
            EXPECT_FALSE(text.contains(QStringLiteral("SECRET")));
            EXPECT_FALSE(text.contains(QStringLiteral("lollollol")));
            EXPECT_FALSE(ReadBytes(folders.book + QStringLiteral("/saved")).contains("SECRET"));
            EXPECT_EQ(Snapshot(folders.outside), outside);
            QFile::remove(folders.book + QStringLiteral("/saved"));
        }
    fcntl(listener, F_SETFL, O_NONBLOCK);
    EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "no reader contacted the address";
    close(listener);
}

// Sources naming files out of the book are kept as text: the readers neither read nor write them, and a
// save writes the book's own file only.
TEST(HostileBooks, SourcesOutOfTheBookAreOnlyText)
{
    SBookFolders folders;
    const QByteArray secret = QFile::encodeName(folders.outside) + "/secret.txt";
    const QByteArray srcs[] = {"../outside/secret.txt", secret, "file://" + secret,
                               "http://127.0.0.1:9/x.mp3", "..\\outside\\secret.txt"};
    for (const QByteArray& src : srcs)
    {
        SCOPED_TRACE(src.constData());
        const QString smilPath = folders.book + QStringLiteral("/a.smil");
        WriteBytes(smilPath,
                   "<smil><head/><body><seq><par id=\"p1\"><text src=\"" + src + "#t\"/><audio src=\"" + src +
                       "\" clipBegin=\"0:00:00.000\" clipEnd=\"0:00:01.000\"/></par></seq></body></smil>");
        const QString ncxPath = folders.book + QStringLiteral("/a.ncx");
        WriteBytes(ncxPath,
                   "<ncx><head/><docTitle><text>T</text><audio src=\"" + src +
                       "\" clipBegin=\"0:00:00\" clipEnd=\"0:00:01\"/></docTitle><navMap><navPoint "
                       "id=\"n\" playOrder=\"1\"><navLabel><text>A</text></navLabel><content src=\"" +
                       src + "#p1\"/></navPoint></navMap></ncx>");
        const auto outside = Snapshot(folders.outside);
        for (const SReader& reader : kReaders)
        {
            const QString path = folders.book + QLatin1Char('/') + QLatin1String(reader.fileName);
            EXPECT_FALSE(reader.use(path, path).isEmpty()) << reader.name;
            EXPECT_TRUE(ReadBytes(path).contains(src)) << reader.name << " keeps the source as written";
        }
        EXPECT_EQ(Snapshot(folders.outside), outside);
        EXPECT_EQ(QDir(folders.book).entryList(QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral("a.ncx"), QStringLiteral("a.smil")}));
    }
}

// Ids and file names holding quotes are matched whole and never become part of a query.
TEST(HostileBooks, QuotesInIdsAndFileNames)
{
    SBookFolders folders;
    const QString name = QStringLiteral("it's \"q\".smil");
    const QString path = folders.book + QLatin1Char('/') + name;
    WriteBytes(
        path,
        "<smil><head/><body><seq>"
        "<par id=\"x' or '1'='1\"><audio src=\"a.mp3\" clipBegin=\"0:00:00\" clipEnd=\"0:00:01\"/></par>"
        "<par id=\"a&quot;b'c\"><audio src=\"b's &quot;.mp3\" clipBegin=\"0:00:01\" "
        "clipEnd=\"0:00:02\"/></par>"
        "</seq></body></smil>");
    CRecordingPrompt prompt;
    CSmil smil;
    ASSERT_GT(smil.Open(path + QStringLiteral("#a\"b'c")), 1);
    EXPECT_EQ(smil.GetAttribute(smil.GetCurrentNode(), QStringLiteral("id")), QStringLiteral("a\"b'c"));
    AUDIOINFO clip;
    smil.GetNodeAudioInfo(smil.GetCurrentNode(), clip);
    EXPECT_TRUE(clip.m_bstrSrc.endsWith(QStringLiteral("/b's \".mp3"))) << clip.m_bstrSrc.toStdString();
    EXPECT_TRUE(smil.GetParNode(QStringLiteral("' or '1'='1")).IsNull());
    EXPECT_TRUE(smil.GetParNode(QStringLiteral("a\"b")).IsNull());
    const CXmlNode first = smil.GetParNode(QStringLiteral("x' or '1'='1"));
    ASSERT_FALSE(first.IsNull());
    EXPECT_EQ(smil.GetAttribute(first, QStringLiteral("id")), QStringLiteral("x' or '1'='1"));
    smil.SetModified(true);
    ASSERT_EQ(smil.Save(), 1);
    CSmil again;
    EXPECT_GT(again.Open(path + QStringLiteral("#x' or '1'='1")), 1);
    EXPECT_EQ(again.GetAttribute(again.GetCurrentNode(), QStringLiteral("id")),
              QStringLiteral("x' or '1'='1"));
}

// 100,000 nested elements in each reader's file: a clear error, quickly.
TEST(HostileBooks, DeepNestingFailsCleanly)
{
    SBookFolders folders;
    const struct
    {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"DeepNesting", QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000)},
    };
    for (const SReader& reader : kReaders)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(reader.name) + " " + c.name);
            const QString path = folders.book + QLatin1Char('/') + QLatin1String(reader.fileName);
            WriteBytes(path, reader.wrap(QByteArray(), c.body));
            CRecordingPrompt prompt;
            const qint64 cpuStart = CpuMilliseconds();
            EXPECT_TRUE(reader.use(path, path + QStringLiteral(".saved")).isEmpty());
            EXPECT_LT(CpuMilliseconds() - cpuStart, 30000);
            ASSERT_EQ(prompt.Texts().size(), 1);
            EXPECT_TRUE(prompt.Texts().front().contains(path)) << prompt.Texts().front().toStdString();
            EXPECT_FALSE(QFile::exists(path + QStringLiteral(".saved")));
            QFile::remove(path);
        }
}

// A text node of 24 MB (well over the parser's limit) in each reader's file. The parser takes one run of plain
// characters whole, whatever its length: the file loads and is saved with the whole text, in seconds. A text over the parser's limit of
// 10,000,000 bytes that comes in pieces (here around references) ends the parse early: the file is refused
// with a clear error, never loaded as far as the limit and saved cut short.
TEST(HostileBooks, HugeTextNodeIsKeptWholeOrRefused)
{
    SBookFolders folders;
    for (const SReader& reader : kReaders)
    {
        SCOPED_TRACE(reader.name);
        const QString path = folders.book + QLatin1Char('/') + QLatin1String(reader.fileName);
        const QString saved = path + QStringLiteral(".saved");
        CRecordingPrompt prompt;
        {
            const QByteArray text(24 * 1024 * 1024, 'x');
            WriteBytes(path, reader.wrap(QByteArray(), text));
            const qint64 cpuStart = CpuMilliseconds();
            EXPECT_FALSE(reader.use(path, saved).isEmpty());
            EXPECT_LT(CpuMilliseconds() - cpuStart, 60000);
            EXPECT_TRUE(prompt.Texts().isEmpty());
            const QByteArray written = ReadBytes(saved);
            const qsizetype at = written.indexOf("xxxx");
            EXPECT_TRUE(at > 0 && written.mid(at, text.size() + 1) == text + '<') << "the whole text";
            QFile::remove(saved);
        }
        {
            WriteBytes(path,
                       reader.wrap(QByteArray(), QByteArray(QByteArray(995, 'x') + "&amp;").repeated(11000)));
            const qint64 cpuStart = CpuMilliseconds();
            EXPECT_TRUE(reader.use(path, saved).isEmpty());
            EXPECT_LT(CpuMilliseconds() - cpuStart, 30000);
            ASSERT_EQ(prompt.Texts().size(), 1);
            EXPECT_TRUE(prompt.Texts().front().contains(path)) << prompt.Texts().front().toStdString();
            EXPECT_TRUE(prompt.Texts().front().contains(QStringLiteral("10,000,000 bytes")));
            EXPECT_FALSE(QFile::exists(saved));
        }
        QFile::remove(path);
    }
}

namespace
{
QStringList TempFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.vxtmp")}, QDir::Files | QDir::Hidden | QDir::System);
}

const QByteArray kGood = "<r><a id=\"keep\"/></r>";

// A document loaded from a good file, then asked to load a hostile one: the load fails at once with one
// message naming the file, and the document keeps what it held.
void ExpectRefused(const QString& path, int flags, const QString& reasonPart)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.xml"));
    WriteBytes(good, kGood);
    CXmlDomDoc doc;
    ASSERT_GT(doc.Load(good), 0);
    CRecordingPrompt prompt;
    // CPU time, not the wall clock: the refusal must cost little work (an expanded entity or a read of the
    // whole file costs seconds of it), and a busy machine stretches only the wall clock.
    const double start = ThreadCpuMilliseconds();
    EXPECT_EQ(doc.Load(path, flags), 0);
    EXPECT_LT(ThreadCpuMilliseconds() - start, 1000.0) << "the refusal read or expanded the file";
    ASSERT_EQ(prompt.Texts().size(), 1);
    const QString text = prompt.Texts().front();
    EXPECT_TRUE(text.contains(path)) << text.toStdString();
    EXPECT_TRUE(text.contains(reasonPart)) << text.toStdString();
    EXPECT_EQ(doc.GetPath(), QFileInfo(good).absoluteFilePath());
    CXmlNode kept;
    EXPECT_EQ(doc.SelectSingleNode(QStringLiteral("//a[@id='keep']"), kept), 1);
}
} // namespace

// Parameter entities that declare each other (10^9 expansions in all): refused at the first declaration,
// with and without the DTD read. General entities of an internal subset still work.
TEST(HostileInput, ParameterEntityBombEndsAtOnce)
{
    QByteArray subset = "<!ENTITY % e0 \"<!ENTITY x0 'a'>\">\n";
    for (int i = 1; i <= 9; ++i)
    {
        const QByteArray prev = "%e" + QByteArray::number(i - 1) + ";";
        subset += "<!ENTITY % e" + QByteArray::number(i) + " \"" + prev.repeated(10) + "\">\n";
    }
    subset += "%e9;\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bomb.smil"));
    WriteBytes(path, "<?xml version=\"1.0\"?>\n<!DOCTYPE smil [\n" + subset + "]>\n<smil><body/></smil>\n");
    for (const int flags : {0, kXmlLoadResolveExternals, kXmlLoadValidate | kXmlLoadResolveExternals})
    {
        SCOPED_TRACE(flags);
        ExpectRefused(path, flags, QStringLiteral("parameter entit"));
    }

    const QString plain = dir.filePath(QStringLiteral("entity.xml"));
    WriteBytes(plain, "<!DOCTYPE r [<!ENTITY who \"me\">]><r>&who;</r>");
    CXmlDomDoc doc;
    doc.SetContentKind(EXmlContent::Mixed);
    ASSERT_GT(doc.Load(plain), 0);
    EXPECT_EQ(doc.GetText(doc.GetDocumentElement()), QStringLiteral("me "));
}

// A NUL byte after the root element, and a hole at the end of a file (read as zeros), are refused: the
// parser would stop there and a save would write only what came before.
TEST(HostileInput, NulByteFailsTheLoad)
{
    QTemporaryDir dir;
    const QString nul = dir.filePath(QStringLiteral("nul.xml"));
    WriteBytes(nul, QByteArray("<r><a/></r>\n") + '\0' + QByteArray("<more/>").repeated(100));
    ExpectRefused(nul, 0, QStringLiteral("NUL"));

    const QString sparse = dir.filePath(QStringLiteral("sparse.ncx"));
    WriteBytes(sparse, "<ncx><navMap/></ncx>\n");
    ASSERT_TRUE(QFile::resize(sparse, 952));
    ExpectRefused(sparse, 0, QStringLiteral("NUL"));

    // UTF-16 text is full of zero bytes and loads.
    const QString utf16 = dir.filePath(QStringLiteral("utf16.xml"));
    QByteArray bytes("\xFF\xFE", 2);
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\u00E9</r>");
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    WriteBytes(utf16, bytes);
    CXmlDomDoc doc;
    ASSERT_GT(doc.Load(utf16), 0);
    EXPECT_EQ(doc.GetText(doc.GetDocumentElement()), QStringLiteral("\u00E9 "));
}

// A file larger than the parser's limit is refused as too large without being read.
TEST(HostileInput, FileOverTheSizeLimitIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.smil"));
    WriteBytes(path, "<smil><body>");
    // A hole: the size without the disc space.
    if (!QFile::resize(path, qint64(1) << 31))
        GTEST_SKIP() << "the file system has no room for a 2 GB file";
    ExpectRefused(path, 0, QStringLiteral("too large"));
}

// A book file, or a folder of the book, that is a symbolic link out of the book is read through the link,
// but a save through it fails, says why and leaves the file outside as it was. A link that stays inside
// the book is followed.
TEST(HostileInput, SavesThroughLinksStayInTheBook)
{
    QTemporaryDir root;
    const QString book = root.filePath(QStringLiteral("book"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(book + QStringLiteral("/inner")));
    ASSERT_TRUE(QDir().mkpath(outside));
    WriteBytes(outside + QStringLiteral("/a.xml"), kGood);
    WriteBytes(book + QStringLiteral("/inner/b.xml"), kGood);
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/a.xml"), book + QStringLiteral("/a.xml")));
    ASSERT_TRUE(QFile::link(outside, book + QStringLiteral("/audio")));
    ASSERT_TRUE(QFile::link(book + QStringLiteral("/inner/b.xml"), book + QStringLiteral("/b.xml")));
    // The book is open, as the document layer tells.
    int bookObject = 0;
    auto* openBook = reinterpret_cast<CLektoDoc*>(&bookObject);
    TheAppCore().SetActiveBookHook([openBook] { return openBook; },
                                   [book](const CLektoDoc&) { return book + QLatin1Char('/'); });

    for (const char* name : {"a.xml", "audio/a.xml"})
    {
        SCOPED_TRACE(name);
        const QString path = book + QLatin1Char('/') + QLatin1String(name);
        CXmlDomDoc doc;
        ASSERT_GT(doc.Load(path), 0) << "reading through the link is allowed";
        doc.SetAttribute(doc.GetDocumentElement(), QStringLiteral("changed"), QStringLiteral("yes"));
        CRecordingPrompt prompt;
        EXPECT_EQ(doc.Save(), 0);
        ASSERT_EQ(prompt.Texts().size(), 1);
        EXPECT_TRUE(prompt.Texts().front().contains(QStringLiteral("symbolic link")))
            << prompt.Texts().front().toStdString();
        EXPECT_EQ(ReadBytes(outside + QStringLiteral("/a.xml")), kGood);
        EXPECT_TRUE(TempFiles(outside).isEmpty());
    }

    CXmlDomDoc inside;
    ASSERT_GT(inside.Load(book + QStringLiteral("/b.xml")), 0);
    inside.SetAttribute(inside.GetDocumentElement(), QStringLiteral("changed"), QStringLiteral("yes"));
    EXPECT_EQ(inside.Save(), 1);
    EXPECT_TRUE(QFileInfo(book + QStringLiteral("/b.xml")).isSymLink());
    EXPECT_TRUE(ReadBytes(book + QStringLiteral("/inner/b.xml")).contains("changed"));
    TheAppCore().SetActiveBookHook({}, {});
}

// A save killed part-way leaves a temporary file that tells what it is; the next save of that file removes
// it, and so does opening the book. Temporary files of writers at work are left alone.
TEST(HostileInput, TemporaryFilesOfAKilledSaveAreRemoved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.opf"));
    WriteBytes(path, kGood);

    const auto killedSave = [](const QString& target)
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            CSafeFileWriter writer(target);
            if (writer.Open() && writer.Write(QByteArray(100000, ' ')))
                ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };
    ASSERT_TRUE(killedSave(path));
    QStringList left = TempFiles(dir.path());
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.front().startsWith(QStringLiteral(".book.opf."))) << left.front().toStdString();

    // A writer of this process at work keeps its file while the same file is saved by another.
    CSafeFileWriter working(path);
    ASSERT_TRUE(working.Open());
    CXmlDomDoc doc;
    ASSERT_GT(doc.Load(path), 0);
    doc.SetModified(true);
    ASSERT_EQ(doc.Save(), 1);
    left = TempFiles(dir.path());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(dir.filePath(left.front()), working.TempPath());
    working.Cancel();

    // Opening the book removes those of its files and of its subfolders.
    const QString package = dir.filePath(QStringLiteral("pkg.opf"));
    WriteBytes(package, "<package xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\"><metadata/>"
                        "<manifest/><spine/></package>");
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("audio"))));
    const QString audio = dir.filePath(QStringLiteral("audio/a.wav"));
    WriteBytes(audio, "RIFF");
    ASSERT_TRUE(killedSave(audio));
    ASSERT_TRUE(killedSave(dir.filePath(QStringLiteral("other.smil"))));
    EXPECT_EQ(TempFiles(dir.filePath(QStringLiteral("audio"))).size(), 1);
    EXPECT_EQ(TempFiles(dir.path()).size(), 1);
    CRecordingPrompt prompt;
    CDTBook3Package opened;
    ASSERT_GT(opened.Load(package), 0) << prompt.Texts().join('\n').toStdString();
    EXPECT_TRUE(TempFiles(dir.path()).isEmpty());
    EXPECT_TRUE(TempFiles(dir.filePath(QStringLiteral("audio"))).isEmpty());
}

// A save on a full disc says what the system says.
TEST(HostileInput, FullDiscIsNamed)
{
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "no small file system could be mounted for the test (needs root)";
    const QString path = mountPoint + QStringLiteral("/big.xml");
    {
        CXmlDomDoc doc;
        ASSERT_EQ(
            doc.LoadXml(QStringLiteral("<r>") + QString(200000, QLatin1Char('x')) + QStringLiteral("</r>")),
            1);
        CRecordingPrompt prompt;
        EXPECT_EQ(doc.Save(path), 0);
        ASSERT_EQ(prompt.Texts().size(), 1);
        EXPECT_TRUE(prompt.Texts().front().contains(QStringLiteral("No space left on device")))
            << prompt.Texts().front().toStdString();
        EXPECT_FALSE(prompt.Texts().front().contains(QStringLiteral("Unknown error")));
        EXPECT_TRUE(TempFiles(mountPoint).isEmpty());
    }
    ::umount(QFile::encodeName(mountPoint).constData());
}

// What is no regular file is never opened for reading, by plain path or by file URL, and the user hears why:
// a FIFO would hold the reader for ever, a device feed it without end.
TEST(HostileInput, ReadersRefuseWhatIsNoRegularFile)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("book.opf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("book.ncx"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct
    {
        const char* name;
        QString address;
        QString shown;
        const char* reason;
    } cases[] = {
        {"FifoByPath", fifo, fifo, "FIFO (named pipe), not a regular file"},
        {"FifoByFileUrl", QUrl::fromLocalFile(fifo).toString(), fifo,
         "FIFO (named pipe), not a regular file"},
        {"Folder", folder, folder, "it is a folder"},
        {"EndlessDevice", QStringLiteral("/dev/zero"), QStringLiteral("/dev/zero"),
         "a device, not a regular file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto expectOneMessage = [&c](CRecordingPrompt& prompt)
        {
            ASSERT_EQ(prompt.Texts().size(), 1);
            EXPECT_TRUE(prompt.Texts().front().contains(c.shown)) << prompt.Texts().front().toStdString();
            EXPECT_TRUE(prompt.Texts().front().contains(QLatin1String(c.reason)))
                << prompt.Texts().front().toStdString();
        };
        {
            CRecordingPrompt prompt;
            CDTBook3Package package;
            const qint64 cpuStart = CpuMilliseconds();
            EXPECT_EQ(package.Load(c.address), 0);
            EXPECT_LT(CpuMilliseconds() - cpuStart, 2000);
            expectOneMessage(prompt);
        }
        {
            CRecordingPrompt prompt;
            CDTBook3NCX ncx;
            CNavMap map;
            EXPECT_EQ(ncx.Load(&map, c.address), 0);
            expectOneMessage(prompt);
        }
    }
}
