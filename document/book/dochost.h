#pragma once

#include "model/package/manifestlist.h"
#include "model/records/customtest.h"

#include <QMap>
#include <QString>
#include <QStringList>

class CBookShelf;
class CBookShelfItem;
class CCustomTestList;
class CDTBTagSet;
class CDTBook3Package;
class CLektoDoc;
class CNavList;
class CPageMap;

// What the book document needs of the user interface, as interfaces app/ implements: the views (kept in the
// document's own view list), the frame (status line, view frames, commands to the main window, wait cursor),
// the dialogs over plain data records, speech, and the application (recent files, Open Book). Each base class
// is also the headless backend: it does nothing and answers the neutral value, so a document without a window
// (tests, command-line conversions) runs unchanged. Message boxes go through the prompt interface
// (model/common/prompt.h). Nothing here includes a widget header.

// ---- Views ------------------------------------------------------------------------------------------------

// A view of a document. The document tells it every change through OnUpdate; it never deletes a view.
class CDocView
{
public:
    virtual ~CDocView() = default;
    // A change the document reports. sender is the view that caused it (not told) or null; hint is the
    // update hint (docids.h); hintObject an object the hint names, or null.
    virtual void OnUpdate(CDocView* sender, quint32 hint, void* hintObject) = 0;
    // The view's kind as ShowView numbers it: 0 text, 1 XML source, 2 braille, 3 audio, 4 contents,
    // 5 waveform, 6 navigation lists.
    virtual int GetViewKind() const = 0;
    // The view's bit of m_nOpenViews (kViewText ... kViewWave of profilekeys.h), recorded when the document
    // closes; 0 for none.
    virtual int GetOpenViewBit() const = 0;
};

// ---- Frame ------------------------------------------------------------------------------------------------

class CDocFrame
{
public:
    virtual ~CDocFrame() = default;
    // Whether a main window exists (the status line is set only then).
    virtual bool HasMainWindow() const { return false; }
    // The main window's status-line message.
    virtual void SetMessageText(const QString& text) { (void)text; }
    // The status-line message, also told to a screen reader as it comes: for a change that moves no focus
    // (the navigation level), which the user would otherwise not hear of.
    virtual void AnnounceMessageText(const QString& text) { SetMessageText(text); }
    // Sends a command to the main window, which routes it to the active view and the document; it runs
    // before this returns.
    virtual void SendCommand(int commandId) { (void)commandId; }
    // A new child frame holding a new view of the kind (see CDocView::GetViewKind) for the document; false
    // when none can be made.
    virtual bool CreateViewFrame(CLektoDoc& doc, int kind)
    {
        (void)doc;
        (void)kind;
        return false;
    }
    // Brings the view's frame to the front.
    virtual void ActivateView(CDocView* view) { (void)view; }
    // The document's title changed (the window captions show it).
    virtual void OnTitleChanged(CLektoDoc& doc) { (void)doc; }
    // The wait cursor; calls nest.
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    // The view of the main window's active child frame; null without a main window, an active child frame or
    // a view in it.
    virtual CDocView* GetActiveView() const { return nullptr; }
    // Whether the main window has an active child frame.
    virtual bool HasActiveChildFrame() const { return false; }
    // Destroys the child frame holding the view, and the view with it (the view leaves its document's list
    // as it goes).
    virtual void CloseViewFrame(CDocView* view) { (void)view; }
};

// The wait cursor of the frame in force, for a scope.
class CDocWaitCursor
{
public:
    CDocWaitCursor();
    ~CDocWaitCursor();
    CDocWaitCursor(const CDocWaitCursor&) = delete;
    CDocWaitCursor& operator=(const CDocWaitCursor&) = delete;
};

// ---- Dialogs ----------------------------------------------------------------------------------------------

// The New Book dialog: title and identifier in and out; the base file name, the folder to create the book in
// and the book type (its position in the dialog's list) out, with what to show first in.
struct SNewBookData
{
    QString strTitle;
    QString strUid;
    QString strBaseName = QString();
    QString strFolder = QString();
    int nBookType = 0;
};

// The About the Book dialog, shown modally; nothing is written back.
struct SAboutBookData
{
    QString strGenerator;
    QString strTitle;
    QString strUid;
    QString strAuthor;
    QString strRole;
    QString strPublisher;
    QString strDescription;
    QString strDate;
    QString strLanguage;
    QString strMultimediaType;
    QString strRights;
    QString strProducer;
    QString strProducedDate;
    QString strFormat;
    QString strAudioFormat;
    QString strTotalTime;
};

// The platform's save-file dialog: the proposed name, default extension and filter in, the chosen path out.
struct SSaveFileData
{
    QString strDefaultExtension;
    QString strFileName;
    QString strFilter;
    QString strPath;
};

// The Properties sheet: the Manifest page's rows and the custom-test page's tests (with the create-nav-list
// flags), in and out; the tag set is the document's, for the page's choice of classes.
struct SPropertiesData
{
    CManifestList manifest;
    CCustomTestList tests;
    CDTBTagSet* pTags = nullptr;
    // The package's folder, which the manifest's hrefs are relative to; in only.
    QString strPackageFolder;
    // The ids of the package's elements other than its manifest items (a manifest id must differ from
    // them); in only.
    QStringList otherIds;
};

// The Meta Data sheet, one member per page in the order the pages are added; every value in and out.
struct SMetaDataSheet
{
    // Publication page.
    QString strTitle;
    QString strUid;
    QString strPublisher;
    QString strDescription;
    QString strDate;
    QString strLanguage;
    QString strRights;
    QString strMultimediaType;
    QString strProducer;
    QString strProducedDate;
    // Clock text.
    QString strTotalTime;
    QString strRevision;
    QString strRevisionDate;
    QString strRevisionDescription;
    // Source page.
    QString strSourceTitle;
    QString strSource;
    QString strSourceRights;
    QString strSourcePublisher;
    QString strSourceDate;
    QString strSourceEdition;
    // Creators page: two parallel arrays.
    QStringList creatorNames;
    QStringList creatorRoles;
    // Subjects, contributors and narrators pages.
    QStringList subjects;
    QStringList contributors;
    QStringList narrators;
    // The recording-agency page, added last and only for an NLS book.
    bool bNlsPage = false;
    QString strRecordingAgency;

    int GetPageCount() const { return bNlsPage ? 7 : 6; }
};

class CDocDialogs
{
public:
    virtual ~CDocDialogs() = default;
    // True when closed with OK (data then holds the user's values).
    virtual bool RunNewBook(SNewBookData& data)
    {
        (void)data;
        return false;
    }
    virtual void RunAboutBook(const SAboutBookData& data) { (void)data; }
    // The Optional Content dialog over the current SMIL file's custom tests; true after OK, and the list then
    // holds the user's choices.
    virtual bool RunOptionalContent(CCustomTestList& tests)
    {
        (void)tests;
        return false;
    }
    // The Edit Page Info dialog on the main window, editing the page map in place; true after OK. After
    // Cancel the document reads the page map back itself.
    virtual bool RunPageInfo(CLektoDoc& doc, CPageMap& pageMap)
    {
        (void)doc;
        (void)pageMap;
        return false;
    }
    // True when closed with OK (data.strPath then holds the chosen path).
    virtual bool RunSaveFile(SSaveFileData& data)
    {
        (void)data;
        return false;
    }
    // The file-open dialog of Open Book over the filter ("text|patterns|" pairs, ending in "|"); true after
    // OK with the chosen file in the path.
    virtual bool RunOpenBookFile(const QString& filter, const QString& defaultExtension, QString& path)
    {
        (void)filter;
        (void)defaultExtension;
        (void)path;
        return false;
    }
    // The property sheets, shown modally; true when closed with OK (data then holds the user's values).
    virtual bool RunProperties(SPropertiesData& data)
    {
        (void)data;
        return false;
    }
    virtual bool RunMetaData(SMetaDataSheet& data)
    {
        (void)data;
        return false;
    }
    // The Go To Time dialog over the time text (at most 15 characters): the current time in, the typed text
    // out; true after OK. The document reads the text.
    virtual bool RunGotoTime(QString& text)
    {
        (void)text;
        return false;
    }
    // The Go To Page dialog; true after OK with the typed page label.
    virtual bool RunGotoPage(QString& label)
    {
        (void)label;
        return false;
    }
    // The Book Mark List dialog over display lines by key (keys are not 0) with the key to select first;
    // true after OK, with the lines the user kept and the key to go to (0: none).
    virtual bool RunBookmarkList(QMap<int, QString>& lines, int& key)
    {
        (void)lines;
        (void)key;
        return false;
    }
    // The pick dialog of a navigation list, opening on the target of the index; true after OK with the
    // index of the target chosen (-1: none).
    virtual bool RunNavList(const CNavList& list, int& target)
    {
        (void)list;
        (void)target;
        return false;
    }
    // Whether the dialog of the resource id (kDlg... of docids.h) can be shown; the commands that show it
    // are disabled while it cannot. The headless base has none.
    virtual bool HasDialog(int dialogId) const
    {
        (void)dialogId;
        return false;
    }
};

// ---- Speech -----------------------------------------------------------------------------------------------

class CDocSpeech
{
public:
    virtual ~CDocSpeech() = default;
    // Whether a speech engine is there to speak.
    virtual bool IsAvailable() const { return false; }
    // Whether the program speaks its own interface (self-voicing), so that labels without audio are read.
    virtual bool IsSelfVoicing() const { return false; }
    virtual void Speak(const QString& text) { (void)text; }
    virtual void Stop() {}
    // Word-progress notifications go out as this message id (to the main window).
    virtual void SetWordNotify(int messageId) { (void)messageId; }
};

// ---- Application ------------------------------------------------------------------------------------------

class CDocApplication
{
public:
    virtual ~CDocApplication() = default;
    virtual void AddToRecentFileList(const QString& path) { (void)path; }
    // The Open Book command (the bookshelf dialog).
    virtual void OnOpenBook() {}
    // The application's bookshelf; null without one.
    virtual CBookShelf* GetBookShelf() { return nullptr; }
    // The shelf entry of the book of that identifier and title (null and empty count as equal); null when
    // there is none or no shelf.
    virtual CBookShelfItem* FindBookshelfItem(const QString& title, const QString& uid);
    // Takes the entry off the shelf and deletes it; an entry the shelf does not hold is left alone.
    virtual void RemoveBookshelfItem(CBookShelfItem* item);
    // Writes the shelf file.
    virtual void SaveBookshelf();
    // Reads the shelf file again: its items are replaced, so every open book finds its entry anew. False
    // without a shelf or when the file did not load.
    virtual bool ReloadBookshelf();
    // The document's close has finished: the application destroys its views and the document (later, not
    // inside this call).
    virtual void OnDocumentClosed(CLektoDoc& doc) { (void)doc; }
};

// ---- Production tools -------------------------------------------------------------------------------------

// The production tools (production/) that the document runs: commands, and the books made from text when
// a file is loaded; the document never links them, app/ installs them. The headless base has none, so their
// commands stay disabled and a book from text is refused.
class CDocProduction
{
public:
    virtual ~CDocProduction() = default;
    // Whether the distribution build (command 32924) and the page it shows are installed.
    virtual bool HasDistributionBuild() const { return false; }
    // Builds a distribution copy of the document's book.
    virtual void BuildDistribution(CLektoDoc& doc) { (void)doc; }
    // Whether books are made from text (a dtbook or plain text file opened).
    virtual bool HasBookFromText() const { return false; }
    // Builds a new book around the document's text, which already carries its final path: the package,
    // one SMIL file, the NCX, the nav map, the page map and the "pagenum" custom test, in memory until the
    // document is saved. The number of nav points made (the root included, so at least 1); 0 on failure.
    virtual int MakeBookFromText(CLektoDoc& doc)
    {
        (void)doc;
        return 0;
    }
    // Whether the book's text can be spoken into its audio (command 32920), and that narration: every text
    // element of the current SMIL file into a WAV file that becomes its par's clip, the NCX labels, the
    // title and the author; the book becomes "audioFullText" with WAV audio.
    virtual bool HasNarration() const { return false; }
    virtual void GenerateAudioFromText(CLektoDoc& doc) { (void)doc; }
    // Whether the outside validators and their report dialog are installed (commands 33421, 33422, 33243).
    virtual bool HasValidators() const { return false; }
    // ZedVal on a package (null: the document's own); the number of messages in the document's list after.
    virtual int RunZedVal(CLektoDoc& doc, CDTBook3Package* package)
    {
        (void)doc;
        (void)package;
        return 0;
    }
    // The NLS validators on a package of an NLS book (null: the document's own).
    virtual void RunNlsValidators(CLektoDoc& doc, CDTBook3Package* package)
    {
        (void)doc;
        (void)package;
    }
    // The validators on the package in the destination folder of the document's build parameters.
    virtual void ValidateBuiltCopy(CLektoDoc& doc) { (void)doc; }
};

// ---- Keyboard -----------------------------------------------------------------------------------------
// The modifier keys held now; app/ answers from the keyboard, tests set them.
class CDocKeyState
{
public:
    virtual ~CDocKeyState() = default;
    virtual bool IsCtrlDown() const { return false; }
    virtual bool IsShiftDown() const { return false; }
};

// ---- The interfaces in force ------------------------------------------------------------------------------
// --------------------------------------------------------------------------------- Never null: without an
// installed one the headless base answers. Installed objects are not owned and must outlive their
// installation; nullptr restores the headless one.
CDocFrame& TheDocFrame();
void SetDocFrame(CDocFrame* frame);
CDocDialogs& TheDocDialogs();
void SetDocDialogs(CDocDialogs* dialogs);
CDocSpeech& TheDocSpeech();
void SetDocSpeech(CDocSpeech* speech);
CDocApplication& TheDocApplication();
void SetDocApplication(CDocApplication* application);
CDocKeyState& TheDocKeyState();
void SetDocKeyState(CDocKeyState* keyState);
CDocProduction& TheDocProduction();
void SetDocProduction(CDocProduction* production);

// Announces a toggle's new state: when "Settings" "Allow MSAA" is yes (default yes), stops the speech and
// speaks the string-table text of the id; otherwise nothing.
void SpeakStatus(int stringId);
// The same for a text of its own.
void SpeakStatusText(const QString& text);
