#pragma once

#include "app/cmdtarget.h"
#include "app/dialogs/aboutdlg.h"
#include "app/updater.h"
#include "document/book/dochost.h"
#include "model/common/appcore.h"

#include <QObject>
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class CUnattendedPrompt;
class CAudioCtl;
class CBookShelf;
class CBookShelfDlg;
class CBookShelfItem;
class CHtmlCleanUpAhead;
class CLektoDoc;
class CMainFrame;
class CRecentFileList;
class CTidy;
class CVxCmdLineInfo;
class QDialog;
class QLockFile;
class QSocketNotifier;

// The outside components start-up checks and starts. The program hands in the objects main() made;
// tests hand in fakes. A component whose wrapper is not part of the program yet is a null function,
// which counts as present and started.
struct CLektoAppComponents
{
    // The HTML clean-up wrapper; null when it could not be made.
    CTidy* tidy = nullptr;
    // The audio control; null runs without one.
    CAudioCtl* audioCtl = nullptr;
    // Whether the braille translator's component exists.
    std::function<bool()> translatorCreated;
    // Starts the speech engine when the main frame is made; false ends the program.
    std::function<bool()> startSpeechEngine;
};

// What start-up and exit ask of the commands of other areas (documents, bookshelf, update check, portable
// player). Each is a null function until its area fills it in, and a null function does nothing.
struct CLektoAppHooks
{
    // Registers the book document template.
    std::function<void()> registerDocTemplate;
    // The portable-player export of a whole book and of a title, with the parsed command line; true when
    // the export succeeded.
    std::function<bool(const CVxCmdLineInfo&)> exportBook;
    std::function<bool(const CVxCmdLineInfo&)> exportTitle;
    // The update check, after the main frame exists and before it is shown.
    std::function<void()> checkForUpdates;
    // Loads the bookshelf file at start-up and saves it at exit.
    std::function<void(CBookShelf&)> loadBookshelf;
    std::function<void(CBookShelf&)> saveBookshelf;
    // A new empty book document ("create"), null when none could be made.
    std::function<CLektoDoc*()> newDocument;
    // Opens an audio file as a new book in the document; false when it cannot.
    std::function<bool(CLektoDoc&, const QString&)> openAudioAsBook;
    // Opens a file (or "file#id") as the application's document; null when it did not open.
    std::function<CLektoDoc*(const QString&)> openDocumentFile;
    // A disc or other removable volume was mounted at root while the main window was active (scan it for
    // books and open what it holds), and one was removed (close and forget the books under root).
    std::function<void(const QString&)> discArrived;
    std::function<void(const QString&)> forgetBooksUnder;
    // Every open document, in the order they were opened; null gives the active book alone.
    std::function<QList<CLektoDoc*>()> openDocuments;
    // Closes a document whose volume went away; null clears its interactive flag and runs its close.
    std::function<void(CLektoDoc&)> closeDocument;
    // The Book Shelf dialog on the shelf, starting at a path; true after OK with the chosen book's path.
    // Null: the dialog answers Cancel.
    std::function<bool(CBookShelf&, const QString&, QString&)> runBookShelfDialog;
    // Creates the files of a new book in the document from the New Book dialog's values; false when it
    // cannot.
    std::function<bool(CLektoDoc&, const SNewBookData&)> createBookFiles;

    // The names of the hooks left empty that have no default of the application's own (start-up traces
    // them; what needs them is disabled).
    QStringList EmptyHooks() const;
};

// The document's key state over the keyboard's modifier keys as they are now.
class CQtKeyState : public CDocKeyState
{
public:
    bool IsCtrlDown() const override;
    bool IsShiftDown() const override;
};

// A mounted file system as the removable-media scan sees it.
struct SMountInfo
{
    // The mount point, ending in '/'.
    QString root;
    // The file system type ("iso9660", "udf", ...) and the device ("/dev/sr0").
    QString fsType;
    QString device;
    // Whether its medium can be read (a disc is in the drive).
    bool ready = false;
};
// The mounts of the system (QStorageInfo::mountedVolumes()).
QList<SMountInfo> SystemMounts();
// An optical or removable disc mount: "iso9660" or "udf", or a "/dev/sr" device.
bool IsDiscMount(const SMountInfo& mount);
// Whether the path is the folder or lies under it, by whole path components.
bool IsPathUnder(const QString& path, const QString& folder);

// The application object: brings the program up in a fixed order, owns what the whole program shares (work
// folders, element-name lists, display font, version strings, bookshelf, recent files) and takes it down
// again. There is one, theApp, made by main() after the QApplication; it installs itself as the model's
// CAppCore and as the document's application.
class CLektoApp : public CAppCore, public CDocApplication, public CCmdTarget
{
public:
    // Makes the single-instance lock file (not locked yet).
    CLektoApp();
    ~CLektoApp();
    CLektoApp(const CLektoApp&) = delete;
    CLektoApp& operator=(const CLektoApp&) = delete;

    // The start-up sequence over the process's arguments (the program's path first). True to run the event
    // loop; false ends the program with ExitStatus().
    bool InitInstance(const QStringList& arguments);
    // The exit sequence; returns 0.
    int ExitInstance();
    // InitInstance, the event loop while it succeeded, ExitInstance; the process's exit status.
    int Run(const QStringList& arguments);
    // 0 after a start-up that ended as it should (a registration, an export, a normal run), 1 after one
    // that failed.
    int ExitStatus() const { return m_nExitStatus; }

    // "RegServer" / "UnregServer" as the whole last argument: writes or removes the program's desktop
    // entries. False when the program is not to go on; m_nExitStatus then says whether that was a success.
    bool InitComServer(const QStringList& arguments);
    // Sets m_strExeName and m_strProgramPath from the running program; returns m_strProgramFolder.
    QString GetProgramFolder();
    // Creates the recent-file list and reads it; on the first run writes the "Defaults" values.
    void LoadRecentAndDefaults();
    void LoadVersionInfo();
    // Writes the "Open With" desktop entry that makes a new book from a file ("--create").
    void CreateSendToShortcut();
    // Writes the recent-file list.
    void SaveProgramSettings();
    // Runs the Exit command of the main window; quits at once without one.
    void OnAppExit();
    // SIGTERM (a logout, a shutdown): nobody may be there to answer, so from now on no question is shown,
    // the dialogs open are cancelled, and then Exit runs.
    void OnTermRequest();
    // The portable-player exports of "pxn" and "pxt" (parloxcmds.cpp): the book or its title, as the command
    // line gives them; true when the export succeeded.
    bool ExportBookToParlox(const CVxCmdLineInfo& cmdInfo) const;
    bool ExportTitleToParlox(const CVxCmdLineInfo& cmdInfo) const;

    CLektoAppComponents m_components;
    CLektoAppHooks m_hooks;

    // The single-instance lock in $XDG_RUNTIME_DIR; waited for once, released at exit.
    std::unique_ptr<QLockFile> m_pMutex;
    // The display font: Verdana, 14 pixels, at every start; the Font command changes it for the run.
    QFont m_font;
    // "h1" to "h6".
    QStringList m_headingTags;
    // "frontmatter", "bodymatter", "rearmatter", "level", "level1" to "level6".
    QStringList m_structureTags;
    // "p", "blockquote", "li", "dt", "dd", "tr", "line", "address", "doctitle", "docauthor", "div", "notice".
    QStringList m_blockTags;
    QString m_strCopyright;
    QString m_strFileVersion;
    QString m_strProductName;
    // "Version " and the product version.
    QString m_strVersion;
    std::unique_ptr<CBookShelf> m_pBookShelf;
    std::unique_ptr<CRecentFileList> m_pRecentFileList;
    // File name of the running program, and its whole path (the target of the desktop entries).
    QString m_strExeName;
    QString m_strProgramPath;
    QString m_strFontFace;
    int m_nFontHeight = 0;
    // major << 16 | minor, patch << 16 | build.
    quint32 m_dwFileVersionMS = 0;
    quint32 m_dwFileVersionLS = 0;
    bool m_bComServer = false;

    std::unique_ptr<CMainFrame> m_pMainFrame;
    CMainFrame* GetMainWnd() const { return m_pMainFrame.get(); }

    // ---- The bookshelf
    // ------------------------------------------------------------------------------------- Loads
    // "bookshelf.xml" of the user data folder; 0 when an existing file did not load (the user is told, and
    // the file is kept: it is never saved over).
    int LoadBookshelf();
    // LoadBookshelf as the program starts: the scan of the books folder and the search paths reads the books
    // on a worker thread and is completed from the event loop (CBookShelf::LoadWithScanInBackground), so
    // that the window answers while a slow or hostile book file is read.
    int LoadBookshelfAtStart();
    // Saves the bookshelf to its own path; nothing without a bookshelf. (Finding and removing items are
    // CDocApplication's.)
    void SaveBookshelf() override;
    // LoadBookshelf, then every open book finds its entry in the new items.
    bool ReloadBookshelf() override;
    // Puts the item at the top of the shelf; 0 for a null item.
    int AddBookshelfItem(std::unique_ptr<CBookShelfItem> item);
    // The number of books found at a folder, distInfo file or address and added to the shelf.
    int CountBooksAt(const QString& location);
    // Adds the ready disc mounts (only the one whose root is the filter, when it is not empty) as the last
    // search paths and returns the number of books found on them.
    int ScanCdDrives(const QString& rootFilter = QString());
    // A volume went away: closes every open document under the root and drops the root from the search
    // paths.
    void ForgetBooksUnder(const QString& root);
    // The Open Book command: the Book Shelf dialog, then the chosen book.
    void OnOpenBook() override;
    // The Book Shelf dialog for a location that holds several books, starting at the path; true after OK
    // with the chosen book's path.
    bool ChooseBookOnShelf(const QString& startPath, QString& chosen);
    // A disc mounted at root while the main window is active: its books are found; one is opened, between
    // several the Book Shelf dialog chooses.
    void OnDiscArrived(const QString& root);
    // A volume went away while the main window shows: its books are let go (the Book Shelf dialog follows
    // the mounts itself while it is shown).
    void OnDiscRemoved(const QString& root);
    // While a navigation of the active book waits for another of its volumes: once that volume's folder is
    // there (CLektoDoc::FindWaitedVolume), its package is opened, which carries the navigation out there.
    // A package whose open failed is not tried again until another opens. True when one was opened.
    bool OpenWaitedVolume();
    // The system's mounts; tests put a table of their own here.
    std::function<QList<SMountInfo>()> m_mountTable = SystemMounts;
    // Runs the Book Shelf dialog of Open Book (null: modally); tests answer it themselves.
    std::function<int(CBookShelfDlg&)> m_runBookShelfDlg;
    // The Book Shelf dialog while Open Book shows it (disc arrivals and removals go to it); else null.
    CBookShelfDlg* m_pBookShelfDlg = nullptr;
    // The waited volume's package whose open failed last (OpenWaitedVolume); empty after one opened.
    QString m_strWaitedVolumeFailed;

    // CDocApplication: the bookshelf exists from the start of InitInstance to the end of ExitInstance.
    CBookShelf* GetBookShelf() override { return m_pBookShelf.get(); }
    // A close that waited for busy audio buffers has finished: the document and its frames go, from the event
    // loop, since the call comes from inside the document.
    void OnDocumentClosed(CLektoDoc& doc) override;

    // The application's commands, last on the command route (lektoapp_commands.cpp).
    bool OnCmdMsg(int id) override;
    bool OnUpdateCmdUI(int id, SCmdState& state) override;
    // Self Voicing (33201): switches g_bSelfVoicing, stores it as "Allow MSAA", tells the speech engine and
    // announces "Voice" "On" or "Off".
    void OnSelfVoicing();
    void OnUpdateSelfVoicing(SCmdState& state) const;

    // ---- Settings and Help commands (settingscmds.cpp, updatecheck.cpp) ----------------------------------
    // The yes/no toggles 33012 ("Auto Advance", spoken), 33014 ("Sentences") and 33269 ("Automark on Audio
    // Insert"), each checked while its value is yes. While a book is open the document answers 33012 and
    // 33014 first.
    void OnAutoAdvance();
    void OnSentences();
    void OnAutomarkImportedAudio();
    // The speech engine's own settings dialog.
    void OnSetSpeech();
    // The Publisher Defaults dialog on the "Defaults" values.
    void OnDefaultMetadata();
    // The Shuttle Settings dialog; after OK the skip values, the engine's pre/post roll and the skip
    // settings of every open document.
    void OnShuttle();
    // The audio control's wave-format dialog on the format of new recordings; the three values are written
    // back whatever it answered.
    void OnDefaultWaveFormat();
    // The font dialog on the display font (kept for this run only); the open books' views take the new one.
    void OnFont();
    // The Auto Save Settings dialog.
    void OnAutoSave();
    // The About box.
    void OnAppAbout();
    // The update check (32799 and the switch "cu"): the updater is told who the program is; the answer
    // "none" says so, an update is carried out and ends the program, a failed step is reported with its
    // number. Without an updater nothing happens.
    void OnCheckForUpdates();
    // The program's version texts as the About box reads them.
    CVersionBlock VersionBlock() const;
    // Runs the dialogs of these commands (null: modally); tests answer them themselves.
    std::function<int(QDialog&)> m_runSettingsDlg;
    // Makes the updater of a check (null or an empty answer: none).
    UpdaterFactory m_createUpdater;
    // ---- Opening documents, new books, recent files (opendocument.cpp) ----------------------------------
    // Opens a book file, folder, "distinfo.dinf" or http(s) package, optionally followed by "#" and an
    // element id; an empty path lets the new document ask. The new document, or null when nothing opened
    // (the old book then stays open, stopped). With m_bCleanHtmlAhead an HTML page or an ncc.html is first
    // cleaned on a worker thread while the window answers: the call stops the old book and returns null at
    // once, and the book opens from the event loop when the clean-up ends. whenOpened, if given, hears the
    // new document (or null) once the open has ended either way; not when a pending open is dropped.
    CLektoDoc* OpenDocumentFile(const QString& path, std::function<void(CLektoDoc*)> whenOpened = {});
    // Whether an open waits for the clean-up of its file.
    bool IsOpenPending() const { return m_pPendingOpen != nullptr; }
    // Drops an open that waits for its clean-up, which stops at once: another open or a new book was asked
    // for, or the program ends. Nothing is said; the open book stays as it is.
    void DropPendingOpen();
    // HTML pages and ncc.html files on this computer are cleaned away from the window before they open
    // (the program with its window); otherwise every open runs in place.
    bool m_bCleanHtmlAhead = false;
    // Open File (57601), New (57600) and the recent-file entries (57616 to 57631; index 0 the first).
    void OnFileOpen();
    void OnFileNew();
    void OnOpenRecentFile(int index);
    void AddToRecentFileList(const QString& path) override;
    // Asked before quitting; false keeps the program running (the user cancelled while audio was busy).
    bool SaveAllModified();
    // The book documents, oldest first; the last one is the active book.
    const std::vector<std::unique_ptr<CLektoDoc>>& Documents() const { return m_documents; }
    // A new empty document through the template hook, else one of the application's own; null when none.
    CLektoDoc* CreateBookDocument();
    // Closes the document (its close operation) and lets it go once the close has finished.
    void CloseBookDocument(CLektoDoc* doc);

private:
    // An open that waits for the clean-up of its file.
    struct SPendingOpen
    {
        QString path;
        QString fragment;
        std::function<void(CLektoDoc*)> whenOpened;
        std::unique_ptr<CHtmlCleanUpAhead> cleanUp;
    };
    // The second half of OpenDocumentFile: the book file found, the old book is stopped and replaced by a
    // new document with the book, when it opens.
    CLektoDoc* OpenFoundBook(const QString& path, const QString& fragment);
    // From the event loop once the pending open's clean-up has ended: the open goes on, when no dialog,
    // long operation or program end is in the way (else it waits).
    void ContinuePendingOpen();
    // Destroys the document's frames, then the document; nothing for a document not held.
    void ReleaseDocument(CLektoDoc* doc);
    // Owns the deferred calls of OnDocumentClosed, so that none runs after the application is gone.
    QObject m_deferredCalls;
    // Runs the Book Shelf dialog on the shelf, following the mounts while it is shown; its result.
    int RunBookShelfDlg(CBookShelfDlg& dialog);
    int RunSettingsDlg(QDialog& dialog);
    bool CheckTempFolder();
    // Lets every document go, the frames that show it first.
    void ReleaseDocuments();
    void InstallTermHandler();

    int m_nExitStatus = 0;
    std::vector<std::unique_ptr<CLektoDoc>> m_documents;
    CQtKeyState m_keyState;
    std::unique_ptr<QSocketNotifier> m_pTermNotifier;
    std::unique_ptr<CUnattendedPrompt> m_pUnattendedPrompt;
    // The open that waits for its file's clean-up; at most one (a later request replaces it).
    std::unique_ptr<SPendingOpen> m_pPendingOpen;
};

// The application object; null before main() made it and after it is gone.
extern CLektoApp* theApp;
// The application's display font; Verdana of 14 pixels without an application.
QFont AppDisplayFont();
// Self-voicing: 0 at every start, toggled by the Self Voicing command (kept beside the speech engine,
// which reads it).
extern int g_bSelfVoicing;

// The "Voxtrel Verozara" desktop entry of the "Open With" menu, and the program's own application entry.
QString SendToEntryPath();
QString ApplicationEntryPath();
// A program path quoted for the Exec key of a desktop entry.
QString QuoteExecArgument(const QString& argument);
