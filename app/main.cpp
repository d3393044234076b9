// The program: the QApplication first, then the global objects in a fixed order; they go in reverse.
#include "app/dialogs/buildppg.h"
#include "app/dialogs/dialogprompt.h"
#include "app/dialogs/docdialogs.h"
#include "app/dialogs/finddlg.h"
#include "app/dialogs/progressdlg.h"
#include "app/dialogs/speechwindows.h"
#include "app/dialogs/waveformatdlg.h"
#include "app/dialogs/zverrordlg.h"
#include "app/lektoapp.h"
#include "app/mainframe.h"
#include "app/vxcmdlineinfo.h"
#include "app/views/navlistview.h"
#include "app/views/navview.h"
#include "app/views/vxaudioview.h"
#include "app/views/vxbrlview.h"
#include "app/views/vxtxtview.h"
#include "document/audio/audioctl.h"
#include "document/braille/translator.h"
#include "document/speech/enginedocspeech.h"
#include "document/speech/speechengine.h"
#include "platform/audio/audioengine.h"
#include "platform/tidy/tidy.h"
#include "production/productiontools.h"

#include <QApplication>

namespace
{
// The portable-player exports run during start-up and end the program before any window exists: they need
// no display, and what they have to say goes to stderr instead of into message boxes.
bool RunsWithoutWindow(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CVxCmdLineInfo cmdInfo;
    cmdInfo.ParseCommandLine(arguments);
    return cmdInfo.m_bExportBook || cmdInfo.m_bExportTitle;
}
} // namespace

int main(int argc, char** argv)
{
    const bool bWithoutWindow = RunsWithoutWindow(argc, argv);
    if (bWithoutWindow)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    CDialogPrompt prompt;
    if (!bWithoutWindow)
    {
        SetPrompt(&prompt);
        InstallProgressDialog();
        // The one find dialog the text, contents and source views share.
        FindDialog::Install();
    }

    // The application object makes the single-instance lock. The trace log is a static object that the
    // trace switch opens.
    auto app = std::make_unique<CLektoApp>();
    // The audio control over PortAudio, or the silent device without a sound card.
    theAudioCtl.AttachEngine(CreateAudioEngine());
    auto tidy = std::make_unique<CTidy>();
    // Speech never sounds together with the book: every playback stops it first.
    CAppSpeechWindows speechWindows(theSpeechEngine);
    theSpeechEngine.SetWindows(&speechWindows);
    theAudioCtl.SetSpeechStop([] { theSpeechEngine.Stop(); });
    CEngineDocSpeech docSpeech(theSpeechEngine);
    SetDocSpeech(&docSpeech);
    // The production tools with the pages they show.
    CProductionTools production;
    production.m_runBuildPage = RunBuildPage;
    production.m_pValidators =
        std::make_unique<CValidators>([&app](const QString& path, CVxErrorInfoList& messages, int& current)
                                      { RunValidationReport(app->GetMainWnd(), path, messages, current); },
                                      OpenWithDesktopViewer);
    SetDocProduction(&production);

    app->m_components.tidy = tidy.get();
    app->m_components.audioCtl = &theAudioCtl;
    app->m_components.translatorCreated = [] { return theTranslator.HasComponent(); };
    // The engine speaks through audio of its own; it needs no window.
    app->m_components.startSpeechEngine = []
    { return theSpeechEngine.Initialize(nullptr, QStringLiteral("Voxtrel Verozara")) == 0; };
    CLektoApp* lekto = app.get();
    // The document's dialogs, modal on the main window.
    CAppDocDialogs docDialogs;
    docDialogs.m_parent = [lekto]() -> QWidget* { return lekto->GetMainWnd(); };
    SetDocDialogs(&docDialogs);
    app->m_hooks.loadBookshelf = [lekto](CBookShelf&) { lekto->LoadBookshelf(); };
    app->m_hooks.saveBookshelf = [lekto](CBookShelf&) { lekto->SaveBookshelf(); };
    app->m_hooks.discArrived = [lekto](const QString& root) { lekto->OnDiscArrived(root); };
    app->m_hooks.forgetBooksUnder = [lekto](const QString& root) { lekto->OnDiscRemoved(root); };
    // Every way of opening a book (command line, open requests, recent files) ends in OpenDocumentFile.
    CLektoApp* theApplication = app.get();
    app->m_hooks.openDocumentFile = [theApplication](const QString& path)
    { return theApplication->OpenDocumentFile(path); };
    app->m_hooks.exportBook = [lekto](const CVxCmdLineInfo& info) { return lekto->ExportBookToParlox(info); };
    app->m_hooks.exportTitle = [lekto](const CVxCmdLineInfo& info)
    { return lekto->ExportTitleToParlox(info); };
    // The update check finds no updater here: the system's package tools install and update the program.
    app->m_hooks.checkForUpdates = [lekto] { lekto->OnCheckForUpdates(); };
    app->m_createUpdater = CreateRegisteredUpdater;
    theAudioCtl.SetWaveFormatChooser(
        [lekto](int& sampleSize, int& sampleRate, int& channels)
        { ChooseWaveFormatInDialog(sampleSize, sampleRate, channels, lekto->GetMainWnd()); });
    CVxAudioView::Register();
    CVxTxtView::Register();
    CVxBrlView::Register();
    CNavListView::Register();
    CNavView::Register();
    const int status = app->Run(QCoreApplication::arguments());
    FindDialog::Uninstall();

    // Speech goes while the application and the audio control still exist.
    theSpeechEngine.Load(false);
    theSpeechEngine.SetWindows(nullptr);
    theAudioCtl.SetSpeechStop(nullptr);
    theAudioCtl.SetWaveFormatChooser(nullptr);
    SetDocSpeech(nullptr);
    SetDocProduction(nullptr);
    SetDocDialogs(nullptr);
    tidy.reset();
    theAudioCtl.AttachEngine(nullptr);
    app.reset();
    SetPrompt(nullptr);
    return status;
}
