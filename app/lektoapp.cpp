#include "app/lektoapp.h"

#include "app/mainframe.h"
#include "app/recentfilelist.h"
#include "app/vxcmdlineinfo.h"
#include "document/audio/audioctl.h"
#include "document/book/lektodoc.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/profilekeys.h"
#include "model/common/progress.h"
#include "model/common/prompt.h"
#include "model/text/htmlcleanupahead.h"
#include "platform/file/safefilewriter.h"
#include "platform/tidy/tidy.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

CLektoApp* theApp = nullptr;

namespace
{
// The lock's name stands for the program whatever its file is called.
constexpr const char* kMutexName = "Voxtrel Verozara-8d3f0c52-5b7e-4f0a-9c61-2e47a1d9b6f3.lock";
constexpr const char* kSendToName = "Voxtrel Verozara.desktop";
constexpr const char* kApplicationEntryName = "voxtrel.desktop";
// What a new book is made from.
constexpr const char* kCreateMimeTypes = "audio/x-wav;audio/wav;audio/mpeg;";

// Ends of the pipe that carries SIGTERM from its handler into the event loop.
int g_termPipe[2] = {-1, -1};

void OnTermSignal(int)
{
    // Long steps before the event loop runs (a book's open) look at the flag; the pipe wakes the loop.
    RequestProgramEnd();
    const char byte = 1;
    // Nothing to do when the pipe is full: an exit is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(g_termPipe[1], &byte, 1);
}

void Trace(const char* text)
{
    TraceLog(QString::fromLatin1(text));
}

// A command-line switch whose work is not part of this program: said on stderr, for the script that ran it.
void ReportSwitchNotBuilt(const char* name)
{
    const QByteArray text = QByteArrayLiteral("voxtrel: the switch \"") + name +
                            QByteArrayLiteral("\" is not available in this version.\n");
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.constData(), text.size());
    TraceLog(QString::fromLatin1(text));
}

QString ApplicationsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/");
}

bool WriteDesktopEntry(const QString& path, const QString& text)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    const QByteArray bytes = text.toUtf8();
    // An entry (a file of its own, not a link) that already says this stays as it is: writing it again at
    // every start would wait on the disk for the same bytes.
    const QFileInfo current(path);
    if (current.isFile() && !current.isSymLink() && current.size() == bytes.size())
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
            return true;
    }
    CSafeFileWriter writer(path);
    return writer.Open() && writer.Write(bytes) && writer.Commit();
}

// Whether the last argument is "-name", "--name" or "/name", ignoring case.
bool LastArgumentIs(const QStringList& arguments, const char* name)
{
    if (arguments.size() < 2)
        return false;
    QStringView last = arguments.last();
    if (last.startsWith(QLatin1String("--")))
        last = last.mid(2);
    else if (last.startsWith(QLatin1Char('-')) || last.startsWith(QLatin1Char('/')))
        last = last.mid(1);
    else
        return false;
    return last.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Why a folder that MakePrivateFolder refused cannot be used.
QString RefusalReason(const QString& folder)
{
    struct stat st;
    const QByteArray local = QFile::encodeName(folder.chopped(1));
    if (::lstat(local.constData(), &st) != 0)
        return QStringLiteral("it cannot be made");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is not a folder");
    if (st.st_uid != ::getuid())
        return QStringLiteral("it belongs to another user");
    return QStringLiteral("its permissions cannot be set");
}
} // namespace

QString SendToEntryPath()
{
    return ApplicationsFolder() + QLatin1String(kSendToName);
}

QString ApplicationEntryPath()
{
    return ApplicationsFolder() + QLatin1String(kApplicationEntryName);
}

QString QuoteExecArgument(const QString& argument)
{
    // Inside the double quotes of an Exec argument '"', '`', '$' and '\' take a backslash; the key's value
    // is then a string, whose own escapes double every backslash. A '%' would start a field code.
    QString quoted;
    for (const QChar ch : argument)
    {
        if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + ch;
        else if (ch == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (ch == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else if (ch == QLatin1Char('\n'))
            quoted += QStringLiteral("\\n");
        else if (ch == QLatin1Char('\t'))
            quoted += QStringLiteral("\\t");
        else if (ch == QLatin1Char('\r'))
            quoted += QStringLiteral("\\r");
        else
            quoted += ch;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QStringList CLektoAppHooks::EmptyHooks() const
{
    // Only the hooks without a default of the application's own: an empty one leaves a command, a switch or
    // a start-up step with nothing to do.
    const std::pair<const char*, bool> hooks[] = {
        {"exportBook", bool(exportBook)},
        {"exportTitle", bool(exportTitle)},
        {"checkForUpdates", bool(checkForUpdates)},
        {"loadBookshelf", bool(loadBookshelf)},
        {"saveBookshelf", bool(saveBookshelf)},
        {"openAudioAsBook", bool(openAudioAsBook)},
        {"openDocumentFile", bool(openDocumentFile)},
        {"discArrived", bool(discArrived)},
        {"forgetBooksUnder", bool(forgetBooksUnder)},
        {"runBookShelfDialog", bool(runBookShelfDialog)},
        {"createBookFiles", bool(createBookFiles)},
    };
    QStringList empty;
    for (const auto& [name, installed] : hooks)
        if (!installed)
            empty << QLatin1String(name);
    return empty;
}

CLektoApp::CLektoApp()
{
    theApp = this;
    SetAppCore(this);
    SetDocApplication(this);
    // The active book is the newest of the application's documents.
    SetActiveBookHook([this]() { return m_documents.empty() ? nullptr : m_documents.back().get(); },
                      [](const CLektoDoc& doc) { return doc.m_bstrBookFolder; });
    SetDocKeyState(&m_keyState);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    m_pMutex = std::make_unique<QLockFile>((runtime.isEmpty() ? QDir::tempPath() : runtime) +
                                           QLatin1Char('/') + QLatin1String(kMutexName));
}

CLektoApp::~CLektoApp()
{
    if (m_pTermNotifier)
    {
        std::signal(SIGTERM, SIG_DFL);
        m_pTermNotifier.reset();
        ::close(g_termPipe[0]);
        ::close(g_termPipe[1]);
        g_termPipe[0] = g_termPipe[1] = -1;
    }
    if (&TheDocApplication() == this)
        SetDocApplication(nullptr);
    SetActiveBookHook(nullptr, nullptr);
    SetDocKeyState(nullptr);
    ReleaseDocuments();
    SetAppCore(nullptr);
    if (theApp == this)
        theApp = nullptr;
}

void CLektoApp::InstallTermHandler()
{
    if (m_pTermNotifier || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_termPipe) != 0)
        return;
    m_pTermNotifier = std::make_unique<QSocketNotifier>(g_termPipe[0], QSocketNotifier::Read);
    QObject::connect(m_pTermNotifier.get(), &QSocketNotifier::activated,
                     [this]
                     {
                         char byte;
                         [[maybe_unused]] const ssize_t got = ::read(g_termPipe[0], &byte, 1);
                         OnTermRequest();
                     });
    struct sigaction action = {};
    action.sa_handler = OnTermSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

void CLektoApp::OnAppExit()
{
    if (m_pMainFrame)
        m_pMainFrame->close();
    else
        QCoreApplication::quit();
}

void CLektoApp::OnTermRequest()
{
    if (m_pUnattendedPrompt)
        return;
    Trace("Ending at the system's request.\n");
    m_pUnattendedPrompt = std::make_unique<CUnattendedPrompt>();
    // A book still being cleaned is not opened any more: its clean-up stops now.
    DropPendingOpen();
    // A dialog left open would keep its own event loop running: each is cancelled, which changes nothing.
    // Hiding one takes it off the modal stack, so the next is the one below it.
    for (int i = 0; i < 32; ++i)
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog whose parent window is not the active one (one opened from a menu's pop-up) is not on
        // the modal stack the application reports, but its loop runs all the same.
        if (!modal)
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
                {
                    modal = dialog;
                    break;
                }
        if (!modal)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    // After the dialogs' loops have returned, so that no caller of a dialog runs on a closed book.
    QTimer::singleShot(0, &m_deferredCalls, [this] { OnAppExit(); });
}

int CLektoApp::Run(const QStringList& arguments)
{
    InstallTermHandler();
    int status = m_nExitStatus;
    if (InitInstance(arguments))
        status = QCoreApplication::exec();
    else
        status = m_nExitStatus;
    ExitInstance();
    return status;
}

bool CLektoApp::InitInstance(const QStringList& arguments)
{
    // A start-up that ends early has failed unless the step that ends it says otherwise.
    m_nExitStatus = 1;

    // 1. The bookshelf object.
    m_pBookShelf = std::make_unique<CBookShelf>();
    m_strExeName.clear();
    m_strProgramPath.clear();

    // 2. Display font.
    m_strFontFace = QStringLiteral("Verdana");
    m_nFontHeight = 14;
    m_font = QFont(m_strFontFace);
    m_font.setPixelSize(m_nFontHeight);
    m_font.setWeight(QFont::Normal);
    m_font.setStyleHint(QFont::SansSerif);

    // 5. Required components.
    if (!m_components.tidy || !m_components.tidy->IsCreated())
    {
        MessageBoxById(2043, QStringLiteral("tidy"));
        return false;
    }
    if (m_components.translatorCreated && !m_components.translatorCreated())
    {
        MessageBoxById(2043, QStringLiteral("Translator"));
        return false;
    }

    // 6. Element-name lists (the URL schemes, inline and paragraph names are the model's).
    m_headingTags.clear();
    for (int level = 1; level <= 6; ++level)
        m_headingTags << QStringLiteral("h%1").arg(level);
    m_structureTags = {QStringLiteral("frontmatter"), QStringLiteral("bodymatter"),
                       QStringLiteral("rearmatter"), QStringLiteral("level")};
    for (int level = 1; level <= 6; ++level)
        m_structureTags << QStringLiteral("level%1").arg(level);
    m_blockTags = {QStringLiteral("p"),         QStringLiteral("blockquote"), QStringLiteral("li"),
                   QStringLiteral("dt"),        QStringLiteral("dd"),         QStringLiteral("tr"),
                   QStringLiteral("line"),      QStringLiteral("address"),    QStringLiteral("doctitle"),
                   QStringLiteral("docauthor"), QStringLiteral("div"),        QStringLiteral("notice")};

    // 7. The profile is "twk" / "Voxtrel Verozara".
    QCoreApplication::setOrganizationName(QStringLiteral("twk"));
    QCoreApplication::setApplicationName(LoadString(57344));

    // 8. Recent files, and the defaults of a first run.
    Trace("Loading settings from the registry.\n");
    LoadRecentAndDefaults();

    // 9. Channel volumes.
    if (m_components.audioCtl)
        m_components.audioCtl->SetVolume(ReadSetting(kLeftVolume, this), ReadSetting(kRightVolume, this));

    // 10. Clean-up settings.
    GetProgramFolder();
    Trace("Setting configuration for TIDY.\n");
    m_components.tidy->LoadConfig(m_strProgramFolder + QStringLiteral("tidy.cnf"));

    // 11. The book document template.
    Trace("Registering document template(s).\n");
    if (m_hooks.registerDocTemplate)
        m_hooks.registerDocTemplate();

    // 12. Registration.
    if (!InitComServer(arguments))
    {
        if (m_nExitStatus != 0)
            MessageBoxById(2024);
        return false;
    }

    // 13. The audio engine.
    if (m_components.audioCtl && m_components.audioCtl->InitEngine() == 0)
    {
        MessageBoxById(2025);
        return false;
    }

    // 14. Work folders.
    if (!CheckTempFolder())
        return false;
    if (m_components.audioCtl)
        m_components.audioCtl->SetTempFolder(m_strTempFolder);
    GetProgramFolder();
    GetSharedBooksFolder();

    // 15. Normal speed.
    if (m_components.audioCtl)
        m_components.audioCtl->SetDefaultSpeed(0);

    // 16. The command line.
    CVxCmdLineInfo cmdInfo;
    cmdInfo.ParseCommandLine(arguments);
    if (cmdInfo.m_bTrace)
        StartTraceLog();

    // 17.
    LoadVersionInfo();

    // 18. Portable-player exports run without a window and end the program.
    if (cmdInfo.m_bExportBook || cmdInfo.m_bExportTitle)
    {
        const auto& exporter = cmdInfo.m_bExportBook ? m_hooks.exportBook : m_hooks.exportTitle;
        if (!exporter)
            ReportSwitchNotBuilt(cmdInfo.m_bExportBook ? "pxn" : "pxt");
        const bool ok = exporter && exporter(cmdInfo);
        m_pBookShelf.reset();
        m_nExitStatus = ok ? 0 : 1;
        return false;
    }

    // A switch whose work this program cannot do fails before any window shows, so that a script can tell.
    if ((cmdInfo.m_bCreate && !m_hooks.openAudioAsBook) ||
        (cmdInfo.m_bCheckUpdates && !m_hooks.checkForUpdates))
    {
        ReportSwitchNotBuilt(cmdInfo.m_bCreate && !m_hooks.openAudioAsBook ? "create" : "cu");
        m_pBookShelf.reset();
        m_nExitStatus = 1;
        return false;
    }

    // 19.
    CreateSendToShortcut();

    // 20. A second copy starts normally: the outcome is not used.
    m_pMutex->tryLock(100);

    // 22. The main window.
    Trace("Creating main MDI frame window.\n");
    m_pMainFrame = std::make_unique<CMainFrame>();
    if (!m_pMainFrame->LoadFrame())
    {
        m_pMainFrame.reset();
        return false;
    }

    // 23.
    if (cmdInfo.m_bCheckUpdates && m_hooks.checkForUpdates)
        m_hooks.checkForUpdates();

    // 24.
    Trace("Showing main window.\n");
    m_pMainFrame->showMaximized();
    m_pMainFrame->raise();
    m_pMainFrame->activateWindow();

    // 25.
    if (cmdInfo.m_bUpdated)
        MessageBoxById(2137, m_strFileVersion);

    // 26.
    Trace("Loading bookshelf.\n");
    if (m_hooks.loadBookshelf)
        m_hooks.loadBookshelf(*m_pBookShelf);

    // 27. Started by another program: no file, no drops.
    m_nExitStatus = 0;
    if (cmdInfo.m_bRunEmbedded || cmdInfo.m_bRunAutomated)
        return true;

    // A file named relative to the folder the program was started in: the opening code takes full paths.
    if (!cmdInfo.m_strFileName.isEmpty() && !IsAddress(cmdInfo.m_strFileName) &&
        QDir::isRelativePath(cmdInfo.m_strFileName))
        cmdInfo.m_strFileName = QDir::cleanPath(QDir::current().absoluteFilePath(cmdInfo.m_strFileName));

    // 28. A new book from the file.
    if (cmdInfo.m_bCreate)
    {
        CLektoDoc* doc = CreateBookDocument();
        if (doc && GetActiveBook() && !m_hooks.openAudioAsBook(*doc, cmdInfo.m_strFileName))
        {
            m_nExitStatus = 1;
            return false;
        }
    }

    // 29. The file argument.
    if (!GetActiveBook() && !cmdInfo.m_strFileName.isEmpty())
    {
        QString path = cmdInfo.m_strFileName;
        if (!cmdInfo.m_strTextId.isEmpty())
            path += QLatin1Char('#') + cmdInfo.m_strTextId;
        if (m_hooks.openDocumentFile)
            m_hooks.openDocumentFile(path);
    }

    // 30.
    m_pMainFrame->setAcceptDrops(true);
    g_bSelfVoicing = 0;
    for (const QString& hook : m_hooks.EmptyHooks())
        TraceLog(QStringLiteral("The hook \"") + hook +
                 QStringLiteral("\" is not installed: what needs it is disabled.\n"));
    Trace("Init instance OK.\n");
    return true;
}

bool CLektoApp::InitComServer(const QStringList& arguments)
{
    m_bComServer = true;
    const bool unregister = LastArgumentIs(arguments, "UnregServer");
    const bool reg = !unregister && LastArgumentIs(arguments, "RegServer");
    if (!unregister && !reg)
        return true;
    m_bComServer = false;
    bool ok = true;
    if (reg)
    {
        GetProgramFolder();
        const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %f\n"
                                            "Terminal=false\nCategories=AudioVideo;Audio;\n")
                                 .arg(LoadString(57344), QuoteExecArgument(m_strProgramPath));
        ok = WriteDesktopEntry(ApplicationEntryPath(), text);
        CreateSendToShortcut();
        ok = ok && QFileInfo::exists(SendToEntryPath());
    }
    else
    {
        for (const QString& path : {ApplicationEntryPath(), SendToEntryPath()})
            ok = (!QFileInfo::exists(path) || QFile::remove(path)) && ok;
    }
    m_nExitStatus = ok ? 0 : 1;
    return false;
}

bool CLektoApp::CheckTempFolder()
{
    const QString usual = UsualTempFolder();
    const QString made = m_strTempFolder;
    const bool ok = MakePrivateFolder(usual);
    // The model falls back to a fresh folder of its own where the usual one is not safe; the program
    // refuses to start instead, so that its work files are always where the user expects them.
    if (made != usual && !made.isEmpty())
        QDir().rmdir(made);
    if (!ok)
    {
        m_strTempFolder.clear();
        ThePrompt().Ask(QStringLiteral("The work folder %1 cannot be used: %2. Exiting.\n")
                            .arg(usual.chopped(1), RefusalReason(usual)),
                        EPromptButtons::Ok, EPromptIcon::Error);
        return false;
    }
    m_strTempFolder = usual;
    return true;
}

QString CLektoApp::GetProgramFolder()
{
    m_strProgramPath = QCoreApplication::applicationFilePath();
    m_strExeName = QFileInfo(m_strProgramPath).fileName();
    return m_strProgramFolder;
}

void CLektoApp::LoadRecentAndDefaults()
{
    m_pRecentFileList = std::make_unique<CRecentFileList>(QLatin1String(kProfileRecentFiles),
                                                          QStringLiteral("FILE%d"), kMaxRecentFiles, 30);
    m_pRecentFileList->ReadList(*this);
    if (!HasDefaultSettings(this))
        WriteDefaultSettings(this);
}

void CLektoApp::LoadVersionInfo()
{
    m_dwFileVersionMS = (quint32(VX_VERSION_MAJOR) << 16) | quint32(VX_VERSION_MINOR);
    m_dwFileVersionLS = (quint32(VX_VERSION_PATCH) << 16) | quint32(VX_VERSION_TWEAK);
    m_strProductName = LoadString(57344);
    m_strCopyright = QStringLiteral("Copyright (C) twk");
    m_strVersion = QStringLiteral("Version ") + QStringLiteral(VX_PRODUCT_VERSION);
    m_strFileVersion = QStringLiteral("%1.%2.%3.%4")
                           .arg(VX_VERSION_MAJOR)
                           .arg(VX_VERSION_MINOR)
                           .arg(VX_VERSION_PATCH)
                           .arg(VX_VERSION_TWEAK);
}

void CLektoApp::CreateSendToShortcut()
{
    if (m_strProgramPath.isEmpty())
        GetProgramFolder();
    if (m_strProgramPath.isEmpty())
        return;
    const QString text =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 --create %f\n"
                       "MimeType=%3\nNoDisplay=true\nTerminal=false\n")
            .arg(LoadString(57344), QuoteExecArgument(m_strProgramPath), QLatin1String(kCreateMimeTypes));
    // Silent on failure, as a missing menu entry is no reason to stop.
    WriteDesktopEntry(SendToEntryPath(), text);
}

void CLektoApp::SaveProgramSettings()
{
    Trace("Saving Program settings.\n");
    if (m_pRecentFileList)
        m_pRecentFileList->WriteList(*this);
}

void CLektoApp::ReleaseDocuments()
{
    if (m_pMainFrame)
        for (const auto& doc : m_documents)
            m_pMainFrame->CloseDocumentFrames(*doc);
    m_documents.clear();
}

int CLektoApp::ExitInstance()
{
    Trace("Exiting instance.\n");
    DropPendingOpen();
    // A scan still reading its books is not waited for: the shelf keeps the search paths it stored.
    if (m_pBookShelf)
        m_pBookShelf->CancelScan();
    QThread::msleep(100);
    ShowProgress(false);
    // The documents go while the shelf their entries live on and the audio control still exist, after the
    // frames that show them.
    ReleaseDocuments();
    SaveProgramSettings();
    if (m_pBookShelf)
    {
        if (m_hooks.saveBookshelf)
            m_hooks.saveBookshelf(*m_pBookShelf);
        m_pBookShelf.reset();
    }
    m_bComServer = false;
    m_pMainFrame.reset();
    if (m_pMutex->isLocked())
        m_pMutex->unlock();
    return 0;
}
