#include "app/programwiring.h"
#include "app/views/textaccessible.h"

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
#include "app/views/codeview.h"
#include "app/views/navlistview.h"
#include "app/views/navview.h"
#include "app/views/waveview.h"
#include "app/views/vxaudioview.h"
#include "app/views/vxbrlview.h"
#include "app/views/vxtxtview.h"
#include "document/audio/audioctl.h"
#include "document/book/lektodoc.h"
#include "document/braille/translator.h"
#include "document/speech/enginedocspeech.h"
#include "document/speech/speechengine.h"
#include "platform/audio/audioengine.h"
#include "platform/tidy/tidy.h"
#include "production/productiontools.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

struct CProgramWiring::SParts
{
    CDialogPrompt prompt;
    std::unique_ptr<CTidy> tidy;
    std::unique_ptr<CAppSpeechWindows> speechWindows;
    std::unique_ptr<CEngineDocSpeech> docSpeech;
    CProductionTools production;
    CAppDocDialogs dialogs;
};

CProgramWiring::CProgramWiring(bool bWithWindows) : m_pParts(std::make_unique<SParts>())
{
    if (!bWithWindows)
        return;
    SetPrompt(&m_pParts->prompt);
    InstallProgressDialog();
    // The one find dialog the text, contents and source views share.
    FindDialog::Install();
}

CProgramWiring::~CProgramWiring()
{
    SetPrompt(nullptr);
}

void CProgramWiring::Install(CLektoApp& app)
{
    SParts& parts = *m_pParts;
    // A screen reader hears the caret and selection of the focused text view only.
    InstallTextViewEventFilter();
    // The audio control over PortAudio, or the silent device without a sound card.
    theAudioCtl.AttachEngine(CreateAudioEngine());
    parts.tidy = std::make_unique<CTidy>();
    // Speech never sounds together with the book: every playback stops it first.
    parts.speechWindows = std::make_unique<CAppSpeechWindows>(theSpeechEngine);
    theSpeechEngine.SetWindows(parts.speechWindows.get());
    theAudioCtl.SetSpeechStop([] { theSpeechEngine.Stop(); });
    parts.docSpeech = std::make_unique<CEngineDocSpeech>(theSpeechEngine);
    SetDocSpeech(parts.docSpeech.get());
    // The production tools with the pages they show.
    parts.production.m_runBuildPage = RunBuildPage;
    // Narration speaks through the program's speech engine into WAV files.
    parts.production.m_speakIntoFile = SpeakIntoFileWith(theSpeechEngine);
    // The outside validators' report is shown on the main window.
    parts.production.m_pValidators = std::make_unique<CValidators>(
        [](const QString& path, CVxErrorInfoList& messages, int& current)
        {
            RunValidationReport(theApp ? static_cast<QWidget*>(theApp->GetMainWnd()) : nullptr, path,
                                messages, current);
        },
        OpenWithDesktopViewer);
    SetDocProduction(&parts.production);
    // The document's dialogs, modal on the main window: those not built answer HasDialog false, and their
    // commands stay disabled.
    parts.dialogs.m_parent = [] { return theApp ? static_cast<QWidget*>(theApp->GetMainWnd()) : nullptr; };
    SetDocDialogs(&parts.dialogs);

    app.m_components.tidy = parts.tidy.get();
    app.m_components.audioCtl = &theAudioCtl;
    app.m_components.translatorCreated = [] { return CTranslator::ComponentExists(); };
    // The engine speaks through audio of its own; it needs no window. It starts once the main window is up
    // (or at a first use before that): its libraries and device are not needed to show the window. A start
    // that fails ends the program, as it would at once.
    app.m_components.startSpeechEngine = []
    {
        theSpeechEngine.InitializeWhenNeeded(nullptr, QStringLiteral("Voxtrel Verozara"),
                                             []
                                             {
                                                 QMetaObject::invokeMethod(
                                                     QCoreApplication::instance(),
                                                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
                                             });
        QTimer::singleShot(0, QCoreApplication::instance(), [] { theSpeechEngine.StartPending(); });
        return true;
    };

    CLektoApp* lekto = &app;
    app.m_hooks.loadBookshelf = [lekto](CBookShelf&) { lekto->LoadBookshelfAtStart(); };
    app.m_hooks.saveBookshelf = [lekto](CBookShelf&) { lekto->SaveBookshelf(); };
    app.m_hooks.discArrived = [lekto](const QString& root) { lekto->OnDiscArrived(root); };
    app.m_hooks.forgetBooksUnder = [lekto](const QString& root) { lekto->OnDiscRemoved(root); };
    // Every way of opening a book (command line, open requests, recent files) ends in OpenDocumentFile.
    app.m_hooks.openDocumentFile = [lekto](const QString& path) { return lekto->OpenDocumentFile(path); };
    // The window answers while an HTML page or an ncc.html opened is cleaned.
    app.m_bCleanHtmlAhead = true;
    // A folder or distInfo file of several books: the Book Shelf chooses.
    app.m_hooks.runBookShelfDialog = [lekto](CBookShelf&, const QString& path, QString& chosen)
    { return lekto->ChooseBookOnShelf(path, chosen); };
    // The portable-player exports (-pxn, -pxt).
    app.m_hooks.exportBook = [lekto](const CVxCmdLineInfo& info) { return lekto->ExportBookToParlox(info); };
    app.m_hooks.exportTitle = [lekto](const CVxCmdLineInfo& info)
    { return lekto->ExportTitleToParlox(info); };
    // The update check (-cu, Help > Check for Updates) finds no updater here: the system's package tools
    // install and update the program.
    app.m_hooks.checkForUpdates = [lekto] { lekto->OnCheckForUpdates(); };
    app.m_createUpdater = CreateRegisteredUpdater;
    // Default Wave Format asks in a dialog on the main window.
    theAudioCtl.SetWaveFormatChooser(
        [lekto](int& sampleSize, int& sampleRate, int& channels)
        { ChooseWaveFormatInDialog(sampleSize, sampleRate, channels, lekto->GetMainWnd()); });
    // --create and the "Open With" entry: the file is opened as a book, which makes a book of an audio file
    // (its recorded set, else through the New Book dialog). A file that is not there is said on stderr and
    // fails the start, before any dialog could ask about it.
    app.m_hooks.openAudioAsBook = [](CLektoDoc& doc, const QString& path)
    {
        if (FileExists(path) != 1)
        {
            const QByteArray text =
                QStringLiteral("voxtrel: the file \"%1\" was not found.\n").arg(path).toUtf8();
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.constData(), text.size());
            TraceLog(QString::fromUtf8(text));
            return false;
        }
        return doc.OpenBook(path);
    };
    // New: the empty book of the New Book dialog's values.
    app.m_hooks.createBookFiles = [](CLektoDoc& doc, const SNewBookData& data)
    {
        doc.CreateBookFiles(data.strTitle, data.strUid, data.strBaseName, data.strFolder,
                            3001 + data.nBookType);
        return doc.m_pPackage != nullptr;
    };
    CVxAudioView::Register();
    CVxTxtView::Register();
    CVxBrlView::Register();
    CCodeView::Register();
    CNavListView::Register();
    CNavView::Register();
    CWaveView::Register();
}

void CProgramWiring::Uninstall(CLektoApp& app)
{
    // An open find dialog closes while its views still exist.
    if (FindDialog::IsInstalled())
        FindDialog::Uninstall();
    // Speech goes while the application and the audio control still exist.
    theSpeechEngine.Load(false);
    theSpeechEngine.SetWindows(nullptr);
    theAudioCtl.SetSpeechStop(nullptr);
    theAudioCtl.SetWaveFormatChooser(nullptr);
    SetDocSpeech(nullptr);
    SetDocProduction(nullptr);
    SetDocDialogs(nullptr);
    app.m_components.tidy = nullptr;
    m_pParts->tidy.reset();
    theAudioCtl.AttachEngine(nullptr);
    m_pParts->docSpeech.reset();
    m_pParts->speechWindows.reset();
}
