#pragma once

#include "document/book/docids.h"
#include "document/book/dtbbuildinfo.h"
#include "model/common/helpers.h"
#include "model/nav/navlistcollection.h"
#include "model/nav/bookmark.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/package/smilsequencearray.h"
#include "model/records/customtest.h"
#include "model/records/audioinfo.h"
#include "model/records/textinfo.h"
#include "model/records/vxerrorinfo.h"
#include "model/text/dtbtagset.h"
#include "model/xml/xmldomdoc.h"

#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CBookShelfItem;
class CBookText;
class CDtbResource;
class CDistInfo;
class CDTBook2NCC;
class CDTBook3NCX;
class CDTBook3Package;
class CDocView;
class CHighlite;
class CNavPoint;
class CReadingOrder;
class CSmil;
class CXmlReadAhead;
class QObject;
struct SNavRefIndex;

// Enabled and checked state of a command, asked by the user interface before it shows the command.
struct SCmdState
{
    bool bEnabled = true;
    bool bChecked = false;
};

// The book document: one per open book. It owns every in-memory object of the book (package, current SMIL
// file, NCX, text, distInfo, spine, clips, navigation model, page map, navigation lists, validation messages,
// build parameters, audio selection) and three audio control buffers; it keeps the play, record and
// navigation state; and it is the only sender of update hints to its views. It reaches the user interface
// only through the interfaces of dochost.h and the prompt interface.
//
// The class is split by topic: each topic has its own section here and its own source file
// (lektodoc_<topic>.cpp). lektodoc.cpp holds construction, the update wrapper, the status line, validation
// messages, the title and the small commands; lektodoc_read.cpp reads the book files.
class CLektoDoc
{
public:
    CLektoDoc();
    virtual ~CLektoDoc();
    CLektoDoc(const CLektoDoc&) = delete;
    CLektoDoc& operator=(const CLektoDoc&) = delete;

    // The document template's creation by class name.
    static std::unique_ptr<CLektoDoc> CreateObject();

    // ==== The framework document's part ====================================================================
    // ========================================================================= Window title, path, modified
    // flag and the views (not owned; a view adds itself and removes itself).
    void SetTitle(const QString& title);
    QString GetTitle() const { return m_strTitle; }
    void SetPathName(const QString& path) { m_strPathName = path; }
    QString GetPathName() const { return m_strPathName; }
    void SetModifiedFlag(bool bModified = true) { m_bModified = bModified; }
    bool IsModified() const { return m_bModified; }
    void AddView(CDocView* view);
    void RemoveView(CDocView* view);
    const std::vector<CDocView*>& GetViews() const { return m_views; }

    // The command map: every document command with its handler and its enabled/checked query. app/ binds
    // the ids to actions.
    struct SDocCommand
    {
        int nId;
        void (CLektoDoc::*pRun)();
        // Null: always enabled, never checked.
        void (CLektoDoc::*pUpdate)(SCmdState&) const;
    };
    static const std::vector<SDocCommand>& GetCommandMap();
    // Whether the document runs the command itself, by its map entry or by its command family: false for a
    // command it does not know or only answers the state of.
    static bool HasCommandHandler(int id);
    // Runs the command; false when the document has no such command.
    bool OnCommand(int id);
    // Fills its state; false when the document has no such command.
    bool OnUpdateCommand(int id, SCmdState& state) const;
    // The transport commands (33101 to 33199) the command map has no entry of its own for.
    static bool IsAudioCommand(int id);
    void OnAudioCommand(int id);
    void OnUpdateAudioCommand(int id, SCmdState& state) const;

    // ==== Core (lektodoc.cpp) ==============================================================================
    // =================================================================================== The new-document
    // step: resets the open state; true on success.
    virtual bool OnNewDocument();
    // The book's title and title audio (a null title or clip leaves that part alone) in the document, the
    // nav tree's root and the NCX's docTitle.
    virtual void SetBookTitle(const QString& title, const AUDIOINFO* titleAudio);
    // The same in the document only (and the title audio on the root), as read from the book's files: the
    // NCX keeps its docTitle.
    void NoteBookTitle(const QString& title, const AUDIOINFO* titleAudio);
    virtual QString GetBookTitle() const { return m_bstrTitle; }
    // Every update of the views goes through here (see docids.h for hints). On kHintAudioClip, once the book
    // is complete, the current clip's audio is loaded into the main buffer first.
    virtual void UpdateAllViews(CDocView* sender, quint32 hint, void* hintObject = nullptr);
    // While a hold lives, the views are not told of nav tree changes (kHintNavTree) one by one: a long
    // operation that maps file after file, or inserts point after point, would otherwise have the contents
    // view rebuild its whole tree at every step, unseen, before the user interface gets to run again. The
    // rest of each hint goes through. When the last hold ends, the views are told once, if a change was held.
    class CNavTreeHold
    {
    public:
        explicit CNavTreeHold(CLektoDoc& doc);
        ~CNavTreeHold();
        CNavTreeHold(const CNavTreeHold&) = delete;
        CNavTreeHold& operator=(const CNavTreeHold&) = delete;
        // Ends the hold now, telling the views when it was the last one and a change was held.
        void End();
        // Ends the hold without telling: the caller tells the views of the whole tree itself at once.
        void EndUntold();

    private:
        CLektoDoc* m_pDoc;
    };
    // The status line: the text, or with a null text the text made from the current position.
    void UpdateStatusLine(const QString& text = QString());
    // The status text made from the current position (what UpdateStatusLine shows without a text).
    QString MakeStatusText() const;
    // The status line shows the text, and a screen reader is told of it as it comes.
    void AnnounceStatusLine(const QString& text);
    // Tells the user why a command did nothing: on the status line (announced) and, as statuses are, spoken.
    void TellStatus(const QString& text);
    void LoadSkipSettings();
    void SetErrorIndex(int index) { m_nError = index; }
    // Steps through m_errors by position code (13 current, 14 first, 15 prior, 16 next, 17 last) and copies
    // the message; false when the list is empty, for another code, or when the step leaves the list.
    bool GetErrorInfo(int code, CVxErrorInfo& out);

    // Commands of the core.
    void OnFileClose();
    void OnLockBook();
    void OnUpdateLockBook(SCmdState& state) const;
    void OnShowMeter();
    void OnAutoSync();
    void OnUpdateAutoSync(SCmdState& state) const;
    void OnAboutBook();
    // Build Distribution Copy: the installed production tools build it (dochost.h CDocProduction).
    void OnBuildDistribution();
    void OnUpdateBuildDistribution(SCmdState& state) const;
    // The outside validators on the book's package (33421, 33422) and on its distribution copy (33243).
    void OnZedVal();
    void OnNlsVal();
    void OnUpdateValidatePackage(SCmdState& state) const;
    void OnValidateBuiltCopy();
    void OnUpdateValidateBuiltCopy(SCmdState& state) const;

    // ==== Reading the book files (lektodoc_read.cpp) =======================================================
    // ============================================================ Replaces the package by the one at the
    // path; false (package null) when it does not load.
    bool ReadPackage(const QString& path, int flags = 0);
    // The first "*.dinf" of the folder, loaded; null when there is none or it does not load. Touches no
    // member.
    std::unique_ptr<CDistInfo> FindDistInfo(const QString& folder) const;
    // Loads m_pNcx (made when null) from the path and builds the nav map and page map; false (NCX null) when
    // it does not load.
    bool ReadNcx(const QString& path, int flags = 0);
    // A plain text file becomes the book's new dtbook text, saved in a new book folder; false when the file
    // cannot be read or the text cannot be placed.
    bool ImportRawText(const QString& path);
    QString GetTextTitle() const;
    // True when the SMIL file (file name; empty for the current spine entry) is on the mounted volume.
    bool CheckVolume(const QString& smilName = QString());
    void PromptForVolume();
    // The medium a pending volume navigation waits for: the one holding the current spine entry, as the
    // volume prompt asks for it; 0 when nothing is pending, the book has no distInfo or the entry is on this
    // medium.
    int WaitedVolume();
    // The package of the medium a pending navigation waits for, once that medium is there and its change
    // message has been heard: a folder beside this volume's folder, or this folder itself when the volume
    // was changed in place, whose distInfo names this book (its identifier) on that medium, with the package
    // inside that folder. The volumes of a copy are folders side by side; a disc in a drive is a folder too.
    // Empty while the medium is not there (or its message still plays).
    QString FindWaitedVolume();
    // For the XML source view, by book file kind (docids.h kBookFile...).
    QString GetFilePath(int kind) const;
    // The XML text of the kind's file, one tag a line wherever a line break is not text of the book
    // (CXmlDomDoc::GetSourceXml); empty when the book lacks the file.
    QString GetSourceText(int kind);
    // The state of the file GetSourceText makes the kind's text from: the text stays the same while the stamp
    // does (the empty stamp when the book lacks the file). The NCX's text is written from the nav map, the
    // page map and the navigation lists each time it is asked for: its stamp holds a fingerprint of those
    // and the stamp of what the file keeps as it is.
    std::optional<SXmlStamp> GetSourceStamp(int kind) const;
    QString GetPositionText(int kind) const;
    // The edited text of the source view into the book file of the kind (lektodoc_source.cpp): a text that
    // parses replaces that file's content and what is built from it; one that does not is reported with its
    // line and column and changes nothing. The current par is entered again either way. True when the file
    // of the kind took the text.
    bool UpdateFromSourceText(const QString& text, int kind);
    // Replaces every occurrence of search (case-sensitive); with bFromStart each search begins at the start.
    static void ReplaceAll(QString& text, const QString& search, const QString& replacement, bool bFromStart);
    // The summed duration of the spine's SMIL files in ms, stored in the package's "dtb:totalTime".
    int ComputeTotalTime(CDTBook3Package* package, const CSmilSequenceArray& spine);
    // The same sum without storing it; -1 when a file of the spine does not open.
    qint64 SpineDuration(const CSmilSequenceArray& spine);
    // The package's stored total, computed first when it is 0.
    int RecomputeTotalTime();
    // The DTD and entity files beside the book, with their manifest items; null: the document's package.
    // A 2005 book lists none (items of "text/dtd" are removed from its manifest).
    void WriteDtdFiles(CDTBook3Package* package = nullptr);
    // Writes beside the saved files the bundled DTD files their doctypes name by a plain file name, with
    // the files those DTDs name beside themselves, each only when it is missing. The number written.
    int WriteNamedDtdFiles(const QStringList& files);
    // A Z39.86-2005 book by its package's dc:Format.
    static bool IsZ3986Of2005(CDTBook3Package& package);
    static void RemoveDtdItems(CDTBook3Package& package);
    QString GetHelpFile() const;
    QString NextFreeTextName() const;
    void SetAuthor(const QString& text, const AUDIOINFO* authorAudio);
    // A new identifier into the package, the NCX and the current SMIL file; the spine's other SMIL files take
    // it when the book is saved (WritePendingUid).
    void ChangeUid(const QString& uid);
    // The save's part of ChangeUid, called before the current SMIL file is saved: the pending identifier into
    // the current SMIL file and every other SMIL file of the spine (written at once). Nothing for a locked or
    // read-only book (the identifier stays pending). The number of files written.
    int WritePendingUid();
    // The save's part of Properties: the custom tests the sheet gave into the current SMIL file and into
    // every other SMIL file of the spine whose elements use them (written at once). Nothing for a locked
    // or read-only book. The number of other files written.
    int WritePendingCustomTests();
    // Opens each SMIL file of the spine but the current one that lies inside the book's folder, hands it to
    // the edit and saves it when the edit says it changed; the number of files written.
    int EditOtherSmilFiles(const std::function<bool(CSmil&)>& edit);
    // The pending custom tests as one SMIL file is to declare them: with the titles it declares where the
    // sheet has none, and the tests it declares that the sheet never showed; with bUsedOnly a test none of
    // its elements uses is left out.
    CCustomTestList CustomTestsFor(CSmil& smil, bool bUsedOnly) const;

    // ==== Playback position, cues, views, bookmarks (lektodoc_play/_views/_marks.cpp) ============
    // -- Position and clips (lektodoc_play.cpp) --
    // The clip at the position code (13 current, 14 first, 15 prior, 16 next, 17 last), which becomes
    // current; null when the list is empty, for another code, or when the step leaves the list (the index
    // then stops at the end it passed).
    AUDIOINFO* GetClip(int code);
    int GetClipIndex() const { return m_nClip; }
    // Clamped to the list (0 for an empty list); the index set.
    int SetClipIndex(int index);
    // Takes the index only when it names a spine entry.
    void SetSpineIndex(int index);
    // Book time of the current clip's play position in ms; 0 without a current clip.
    int GetPosition() const;
    // The current par's audio becomes the clips of the list (see CSmil::SetAudioFromList); 0.
    int SetParClip(CAudioInfoList* list);
    // Refreshes the text reference, the text document and the clips after a move to another par; true when
    // the par has audio or text.
    bool UpdateTextInfo();
    // Time in ms from the start of the current par's first clip to the main buffer's play position.
    int GetElapsedTime() const;
    // Moves to the time in ms within the current par's clips (-1: their end); the time left inside the clip
    // reached.
    int SeekElapsedTime(int ms);
    // Makes current the par of the main buffer's file that plays at the position (ms in the file) as the
    // mark type says; true when one of its clips matched.
    bool NavigateSmilToPosition(int ms, int markType);
    // "H hours, M minutes and S seconds."; the fallback (empty when null) when ms is the value meaning none.
    static QString FormatDuration(int ms, int noneValue, const QString& fallback = QString());
    // The HTML of the text around the current text element; its length (0 without text document).
    int GetBookHtml(QString& html);
    int GetErrorIndex() const { return m_nError; }

    // -- Labels and cues (lektodoc_play.cpp) --
    // Reads the NCX's docTitle / docAuthor clip into m_titleAudio / m_authorAudio and plays it, or speaks
    // the package's title / author when the clip has no duration.
    void PlayTitleAudio();
    void PlayAuthorAudio();
    void PlayNavHeading();
    void PlayPageAudio();
    // The item of the resource file of spoken cues addressed by a file path, "#" and an XPath; null when
    // the file does not load. Problems are shown as message boxes.
    std::unique_ptr<CDtbResource> GetResource(const QString& item);
    void PlayBeginningOfBook();
    void PlayEndOfBook();
    // The audio control's buffer notification: a buffer stopped being busy.
    void OnAudioNotify(int buffer, int lowWord, int lParam);

    // -- Playback commands (lektodoc_play.cpp) --
    void OnCyclePlaybackMode();
    void OnAllowTts();
    void OnUpdateAllowTts(SCmdState& state) const;
    void OnAutoAdvance();
    void OnUpdateAutoAdvance(SCmdState& state) const;
    void OnSentences();
    void OnUpdateSentences(SCmdState& state) const;
    void OnSelectOptionalContent();
    void OnPageInfo();
    void OnUpdateNeedsPages(SCmdState& state) const;
    void OnUpdateNextPage(SCmdState& state) const;
    void OnUpdatePreviousPage(SCmdState& state) const;

    // -- Views and indicators (lektodoc_views.cpp) --
    // The first view of the document, in view order, of the kind (0 text ... 6 navigation lists); null when
    // none.
    CDocView* FindView(int kind) const;
    // Activates the view of the kind or creates one; kind 5 only over PCM audio. 1.
    int ShowView(int kind);
    // Closes every view of the kind. 1.
    int CloseViews(int kind);
    void OnViewText() { ShowView(kViewKindText); }
    void OnViewSource() { ShowView(kViewKindSource); }
    void OnViewBraille() { ShowView(kViewKindBraille); }
    void OnViewAudio() { ShowView(kViewKindAudio); }
    void OnViewContents() { ShowView(kViewKindContents); }
    void OnViewWave() { ShowView(kViewKindWave); }
    void OnViewNavLists() { ShowView(kViewKindNavLists); }
    void OnRestoreDefaultLayout();
    void OnUpdateViewText(SCmdState& state) const;
    void OnUpdateViewBraille(SCmdState& state) const;
    void OnUpdateViewAudio(SCmdState& state) const;
    void OnUpdateViewContents(SCmdState& state) const;
    void OnUpdateViewWave(SCmdState& state) const;
    void OnUpdateNeedsText(SCmdState& state) const;
    void OnUpdateSelectAll(SCmdState& state) const;
    // Whether the status-bar pane (kPaneAutoAdvance, kPaneAutoSync) shows enabled; false for another pane.
    bool IsIndicatorEnabled(int paneId) const;

    // -- Bookmarks and last position (lektodoc_marks.cpp) --
    // Finds the book's shelf entry into m_pShelfItem; false when there is none.
    bool GetBookmarkData();
    // Takes the book's entry off the shelf; m_pShelfItem becomes null.
    void RemoveBookshelfEntry();
    // The current position as a bookmark: a new one, or the one given filled in and returned.
    std::unique_ptr<BOOKMARK> MakeBookmark();
    BOOKMARK* MakeBookmark(BOOKMARK* bookmark);
    // Index of the next bookmark after the current position; -2 when none.
    int NextBookmark();
    // Index of the prior bookmark before the current position; -1 when none.
    int PriorBookmark();
    // The same searches without a trace, for the command states, which every refresh asks.
    int FindNextBookmark() const;
    int FindPriorBookmark() const;
    // The current SMIL file's pars get the "bookmark" index of the bookmarks that point to them.
    void MarkBookmarksInSmil();
    // Writes the current position as the entry's last position and saves the shelf; a text given is taken
    // as the position's SMIL reference.
    void UpdateLastMark(const QString& smilRef = QString());
    // A display line per bookmark of the list, keyed by the bookmark; the number of lines.
    int MakeBookmarkList(QHash<const BOOKMARK*, QString>& lines, const CBookmarkList& list) const;
    void OnSetBookmark();
    void OnClearBookmark();
    void OnUpdateNeedsBookmarks(SCmdState& state) const;
    void OnUpdatePriorMark(SCmdState& state) const;
    void OnUpdateNextMark(SCmdState& state) const;

    // ==== Clip times (lektodoc_clips.cpp) ==================================================================
    // Writes the changed clip (it may be the current clip itself) as the current par's current clip, with its
    // marks moved in the audio; with a shift (ms) the later clips of its file move by it, for a positive
    // shift the title, author and nav label clips of the file after its begin too, and the book's total time
    // takes the shift. The par written is current afterwards, the nav point and clip index as they were;
    // hint 0x220. 0 (nothing changed) without clip, SMIL file or current nav point.
    int ApplyClipTimes(AUDIOINFO* clip, int shift);
    // AudioBack and Audio Forward: the audio of the current clip before (after) the play position goes to
    // the prior (next) par, which stretches its clip of the same file or takes a new clip of another file.
    // Nothing without a current clip or with the position on or outside its edges.
    void OnAudioBack() { MoveBoundaryToPlayPosition(true); }
    void OnAudioForward() { MoveBoundaryToPlayPosition(false); }
    void MoveBoundaryToPlayPosition(bool bBack);
    // The main buffer's selection becomes the current clip; the selection is cleared either way.
    void OnSetSelectionAsClip();
    // Moves the clip edge nearer the play position (the begin before the clip's middle, else the end) by
    // the step in ms (negative: back) and plays 2000 ms from the new begin or up to the new end. The edge
    // stays inside the file and the clip keeps more than 10 ms (a par drops shorter clips). 0 without a
    // current clip, else 1.
    int ShiftClipEdge(bool bForward, int step);
    void OnShiftEdgeBackFine() { ShiftClipEdge(false, -m_nScrubSkipInterval); }
    void OnShiftEdgeForwardFine() { ShiftClipEdge(true, m_nScrubSkipInterval); }
    void OnShiftEdgeBack() { ShiftClipEdge(false, -m_nFrSkipInterval); }
    void OnShiftEdgeForward() { ShiftClipEdge(true, m_nFrSkipInterval); }
    // Tighten Audio Clip Times: every clip begin of the spine with a structure mark within 10 ms moves onto
    // the start of sound after that mark; every SMIL file changed is kept (the current one with the book,
    // the others written at once) and the book's total time is the sum of the files.
    void OnTightenAudioClipTimes();
    void OnUpdateNeedsClip(SCmdState& state) const;

    // ==== Structure from audio marks (lektodoc_automark.cpp) ===============================================
    // The marks of the clip's audio file (loaded in the main buffer, PCM) from the clip's begin on become
    // structure below the current nav point: heading, paragraph, special and page marks each start a nav
    // point with a par of its own (a page mark also a page), generic marks split the audio into clips of
    // the par, an end-of-clip mark closes one. Marks less than 100 samples after the one before (beyond
    // sample 100) are deleted; audio without marks gets a level-1 mark at 0. 1 when run, 0 for a null clip.
    int BuildFromAudioMarks(AUDIOINFO* clip);
    // The marks of the current audio file matched, in order, with the book's nav points in document order
    // (a book with text): each par whose class fits the mark gets the audio from that mark to the next. 1
    // after a complete run (or one stopped from the progress window), 0 when it did not start (no nav
    // points, clips, text or SMIL file), -1 after a heading mark met a heading of another level (message
    // 2035; the pars matched so far keep their audio).
    int SynchronizeAudioMarks();

    // ==== Saving, project file, audio editing (lektodoc_save.cpp, lektodoc_edit.cpp) =============
    // -- Saving and closing (lektodoc_save.cpp) --
    // Saves every file of the book; false for a read-only book and when any file failed.
    bool OnSave();
    // Ctrl+S: a locked book says so (message 2058) rather than writing nothing without a word.
    void OnSaveCommand();
    // Asks for a new package path in the book's folder; the next save writes the package there.
    void OnSaveAs();
    // The framework's save step (the path is not used: every file goes to its own path). False, with the
    // modified flag set again, when the book is locked or read-only, when the DAISY 2 question is answered
    // No, or when any file failed to save (the failed files are named to the user).
    virtual bool OnSaveDocument(const QString& path);
    // The framework's close step, with the save question and the closing cue. The document stays open when
    // an audio buffer is busy (a later close finishes), and when a save the user asked for failed.
    virtual void OnCloseDocument();
    // The close's question whether the changes are saved. Without anyone to answer: yes for a Z39.86 book
    // that is not locked (its save asks nothing), else no, said once.
    bool WantsChangesSaved();
    // The close step asks its own question; true.
    virtual bool SaveModified();
    // Whether the book holds edits not written yet: the document's own flag, a format object's (package,
    // current SMIL, text, NCX), a SMIL file kept aside with its edits, or unsaved audio of the main buffer.
    // What opening a book builds in memory (the package and NCX of a DAISY 2 book) is no edit.
    bool HasUnsavedChanges() const;
    // A book made from nothing that holds nothing yet: one SMIL file without a par that holds audio or
    // text (its marks, if any, wait for a recording). It is not saved (the files would not be valid).
    bool IsEmptyBook() const;
    // The SMIL elements of the held SMIL files that hold nothing yet ("a.smil#par_0003", the pars of nav
    // points waiting for the audio a recording gives them, and what lies in them): a save writes the book
    // without them and without the nav points, pages and targets that refer to them.
    QSet<QString> ElementsWaitingForAudio() const;
    // Lists an audio file in the package's manifest (once per file) with its media type.
    void AddAudioToManifest(const QString& path);
    // The project file beside the package: the package path without extension, then ".vxp"; empty without a
    // package.
    QString GetProjectFilePath() const;
    // The project file read again (Page Info's Cancel drops the dialog's changes); a missing file leaves
    // the values as they are.
    void ReadProjectFile();
    // Rewrites "Build Params", "Pages" and every "list." section whole; false when the file was not written.
    bool WriteProjectFile();
    // The "dtb:generator" text of saved files: the product name and the program's version.
    static QString GetGeneratorText();
    // Send to Parlox: the portable player's transfer component does not exist here, so the command stays
    // disabled and does nothing.
    void OnSendToDevice();
    void OnUpdateSendToDevice(SCmdState& state) const;
    // The close has finished (the application then destroys the document).
    bool IsClosed() const { return m_bClosed; }
    // Writes the SMIL files other than the current one before the package (its total time is read from
    // them). When a DAISY 2 book becomes a Z39.86 book (bToZ3986) every file of the spine is made a Z39.86
    // SMIL (the current one too, which its own step then writes), starts at the book time of the files
    // before it and lists its audio files in the manifest; then the documents kept aside are written. Each
    // file that could not be read or written is appended to failed.
    // The dtbook text that the XHTML text files of a DAISY 2.02 book become when it is saved as a Z39.86
    // book, made before anything is written.
    struct SDaisy2Text
    {
        // The text, named after the first XHTML file, unsaved.
        std::unique_ptr<CBookText> pText;
        // The XHTML files it was made from (cleaned paths), in reading order.
        QStringList sources;
        // The ids of a later file that met an id of a file before it, renamed: source path + "#" + old id.
        QHash<QString, QString> renamed;
        // The element of each id of the text.
        QHash<QString, CXmlNode> elements;
        // The image files the text shows.
        QStringList images;
        // The id in the text of an element of an XHTML file.
        QString NewId(const QString& source, const QString& id) const;
    };
    // Converts the XHTML files the spine's SMIL files point at into one dtbook text (the HTML import's
    // clean-up and transform, then links to SMIL files, levels, the NCC's pages as page numbers and the
    // book's metadata). Null without XHTML text, and null with the reason in failure when a SMIL file cannot
    // be read, a text file cannot be converted or an element a SMIL file points at has no place in the text.
    std::unique_ptr<SDaisy2Text> MakeDaisy2Text(QString& failure);
    // Appends the body and rear matter of a later XHTML file's text to the converted text, its ids that
    // the text has already renamed.
    void AppendDaisy2Text(SDaisy2Text& converted, CBookText& text, const QString& source);
    // Points a converted SMIL file's text elements at the converted text (each element they show then
    // points back at its par through "smilref"), and drops those that point at the NCC.
    void RepointTextReferences(CSmil& smil, SDaisy2Text* converted);
    // The NCX's points, pages and navigation targets that point at an element inside a par of a converted
    // SMIL file (a DAISY 2.02 NCC may name a par's text element) point at the par.
    void PointReferencesAtPars(CSmil& smil);
    // The pars of a converted SMIL file that the book's pages point at (directly or through their text
    // element) are page numbers: of the class "pagenum" (the customTest "pagenum" where they have another
    // class), the "Page Numbers" test declared in the file, as a player's skippable page numbers need.
    void MarkPagePars(CSmil& smil);
    // The converted text becomes the book's text (unsaved), and the text references the document holds
    // point at it.
    void AdoptDaisy2Text(std::unique_ptr<CBookText> text, const SDaisy2Text& converted);
    // The SMIL document of a spine entry: the current one (at index current), a kept one, else the file read
    // into other (null when it cannot be read).
    CSmil* SpineSmil(int index, int current, std::unique_ptr<CSmil>& other);
    void SaveSmilFiles(bool bToZ3986, const QString& generator, QStringList& failed,
                       SDaisy2Text* converted = nullptr);
    // What the pars of the SMIL files of a converted book hold.
    struct SMediaCount
    {
        int nPars = 0;
        int nParsWithText = 0;
        bool bAudio = false;
    };
    // Notes the text files a SMIL file's pars refer to (paths inside its folder) and counts its pars.
    void NoteTextReferences(CSmil& smil, QSet<QString>& texts, SMediaCount& media);
    // The manifest of a book converted from DAISY 2.02: the package itself, the text files the SMIL files
    // refer to with the stylesheets and images they link to, each with its media type; and the book's
    // multimedia type from what its pars hold.
    void ListConvertedBookFiles(const QSet<QString>& texts, const SMediaCount& media,
                                const SDaisy2Text* converted = nullptr);
    // Walks the spine once after the SMIL files are saved: appends every file to the reading order, and
    // gives each file whose "dtb:totalElapsedTime" no longer says where it starts the right one (a file the
    // document holds in memory takes it there, any other is written at once). The book's total time in ms;
    // -1 when a file could not be read (the times after it are then left as they are). A file out of the
    // book's folder keeps the time it says.
    qint64 WalkSpineForSave(CReadingOrder& order, QStringList& failed);
    // The book's own XML files: package, NCX, the spine's SMIL files and a dtbook text, those inside its
    // folder only (nothing is written beside a file the book names elsewhere).
    QStringList BookFilePaths() const;
    // The NCX's smilCustomTest elements: id and bookStruct of each.
    QList<std::pair<QString, QString>> NcxCustomTests() const;
    // Lists a resource file beside the package of a Z39.86-2005 book whose NCX declares tests and whose
    // manifest lists none (the standard asks one of a book with skippable structures). The package is
    // written after this; the file itself with the NCX (WriteResourceEntries).
    void ListResourceFile();
    // Gives every resource file of the manifest a nodeSet in the NCX scope for each smilCustomTest of the
    // NCX that none of its nodeSets names (the NCX tests of a 2005 book each need one), making a listed
    // file that is not there yet; a resource file that fails to save is appended to failed. The resource
    // files that are there after it.
    QStringList WriteResourceEntries(QStringList& failed);
    // The same for one loaded resource file and the tests (id, bookStruct); true when it changed.
    static bool AddResourceEntries(CXmlDomDoc& resources, const QList<std::pair<QString, QString>>& tests,
                                   const QString& language);

    // -- Audio selection and editing (lektodoc_edit.cpp) --
    // Points the nav points, pages and targets whose content names a removed element of the SMIL file
    // (its file name) at the element that stands in its place (pairs of removed id and new id).
    void RepointReferences(const QString& smilName, const std::vector<std::pair<QString, QString>>& moved);
    // Makes the selection record follow the main buffer's engine selection; the end position.
    int StartSelection();
    bool ExtendSelectionEnd();
    bool ExtendSelectionStart();
    void ClearSelection();
    bool CopyAudio();
    // The ms pasted at the main buffer's play position (0 when nothing was pasted).
    int PasteAudio();
    // Cut: the ms deleted (0 or less when nothing was).
    int DeleteSelectedAudio();
    void OnCopy() { CopyAudio(); }
    void OnPaste() { PasteAudio(); }
    void OnCut() { DeleteSelectedAudio(); }
    void OnStartSelection() { ExtendSelectionStart(); }
    void OnEndSelection() { ExtendSelectionEnd(); }
    void OnSelectAll();
    void OnSetSelectionAsAuthor();
    void OnAudioStart();
    void OnAudioEnd();
    void OnClearTitleAudio();
    void OnClearAuthorAudio();
    void OnClearHeadingAudio();
    void OnUpdateClearTitleAudio(SCmdState& state) const;
    void OnUpdateClearAuthorAudio(SCmdState& state) const;
    void OnUpdateClearHeadingAudio(SCmdState& state) const;
    void OnUpdateNeedsSelection(SCmdState& state) const;
    void OnUpdateEditPaste(SCmdState& state) const;
    void OnUpdateTightenAudioClipTimes(SCmdState& state) const;

    // -- Heading audio and new audio files (lektodoc_heading.cpp) --
    // The first clip below the SMIL file's current node, cut at the next mark of the mask or pause; its
    // duration in ms.
    int ExtractHeadingAudio(CSmil* smil, AUDIOINFO& clip, quint32 markMask);
    // Every nav point's label clip becomes the audio at the start of its par (the root takes the title
    // clip, when given).
    void MapHeadingAudio(CDTBook3Package* package, CSmil* smil, CNavMap* navMap, const AUDIOINFO* titleClip);
    // A new, empty main buffer named for the next audio file of the book; the main buffer id, or -1.
    int StartNewAudioFile(const QString& prefix);

    // The close sequence has finished.
    bool m_bClosed = false;

    // ==== Pages, nav lists, mapping, properties (lektodoc_pages.cpp, lektodoc_map.cpp) ===========
    // ==== lektodoc_props.cpp)
    // Places the page (taken over) at the SMIL current node, in the page map where that node lies in
    // reading order, and tags the node; 1.
    int SetPagePoint(std::unique_ptr<CPagePoint> page);
    // The same for a reader that makes the book's pages in reading order, each at a SMIL node after that
    // of every page the map holds: the page goes last, through the appender, which the map changes only
    // through meanwhile.
    int AppendPagePoint(std::unique_ptr<CPagePoint> page, CPageMap::CAppender& appender);
    // A new automatic page whose number another page of its type holds gets a fixed number of its own (the
    // highest of its type + 1), and the producer is told; the appender, when the page came through one,
    // knows the other pages' numbers.
    void GiveNewPageAValueOfItsOwn(CPagePoint* made, const CPageMap::CAppender* appender = nullptr);
    // The index a page of this content takes in the page map: before the first page whose place comes
    // after it (spine order, then document order in the current SMIL file); the page count when none does.
    int PageIndexInReadingOrder(const QString& content);
    // What SetPagePoint and AppendPagePoint do to the page (its id given) and its SMIL node before it goes
    // into the map.
    void PreparePagePoint(CPagePoint& page);
    // Drops pages whose place no nav point refers to, re-links pages and points, keeps the "pagenum"
    // custom test in step with the map and fills missing page audio from the current SMIL file.
    void UpdatePageMap();
    // Makes the list's targets agree with the nav points of the list's class.
    void UpdateNavList(CNavList& list, CNavMap& navMap);
    // Updates the list and adds a copy of it when no list of its class exists; hint kHintNavLists.
    void AddNavList(CNavList& list);
    // After the user confirms (message 2053): removes the list at the index; nothing outside the collection.
    void RemoveNavList(int index);
    // Gives the SMIL element of the id the class ("(none)" or empty: no class), with the page map or nav
    // lists that follow from it.
    void SetTextLabel(const QString& id, const QString& newClass);
    // Set Selection as Page Number, as Heading, as Title.
    void OnSetSelectionAsPageNumber();
    void OnSetSelectionAsHeading();
    void OnSetSelectionAsTitle();

    // Maps the SMIL node (and below) under the parent point; the number of new par points.
    int MapNavToSmil(CNavPoint* parent, const CXmlNode& node, CSmil* smil);
    // Maps every child of the SMIL body; the number of new par points.
    int UpdateSmilMap(CSmil* smil);
    // Points every nav point that refers to a seq at the seq's first par.
    void MapNavPointsToSeq(CNavMap& navMap, CSmil* smil);
    // Moves the point's par into a new seq carrying the point's id.
    void WrapParInSeq(CNavPoint* point);
    // The heading audio of every NCX point from its par.
    void AssociateHeadingsWithContent(CSmil* smil, CNavMap& navMap);
    void OnAssociateHeadingsWithContent();

    // Properties (manifest, custom tests and their nav lists) and Meta Data (the package's metadata).
    void OnProperties();
    void OnMetaData();
    // Deletes the book text's current element and its SMIL text reference.
    void DeleteTextElement();

    // ==== Nav point editing (lektodoc_navedit.cpp) ========================================================
    // The new-nav-point commands 32931 to 32949: 32932 to 32937 a heading of level 1 to 6, 32938 a
    // paragraph, 32939 a special segment, 32940 a page, each at the main buffer's play position (its par's
    // audio split there); the others do nothing.
    static bool IsNewNavPointCommand(int id)
    {
        return id >= kCmdNewNavPointFirst && id <= kCmdNewNavPointLast;
    }
    void OnNewNavPoint(int id);
    // Enabled for the commands that make something, once the book has a SMIL file and a current nav point.
    void OnUpdateNewNavPoint(int id, SCmdState& state) const;
    // Links a new point into the nav map by its level relative to the current point, with a seq for a
    // heading and a par of its own in the current SMIL file. 1 (the point in the map and current) or 0 (the
    // point deleted, the map and the SMIL file as they were). With follows given, the new par must come
    // after that par in reading order, to take over the rest of its audio; elsewhere nothing is inserted.
    int InsertLevelNavPoint(std::unique_ptr<CNavPoint> point, const CXmlNode& follows = CXmlNode());
    // Removes the point (null: the current one) with its descendants, their pars and pages, and goes to
    // next (null: the next point at its level or above, else the prior one). 1 when removed.
    int DeleteNavPoint(CNavPoint* point = nullptr, CNavPoint* next = nullptr);
    // Asks (message 2056) and removes the current point; 0 when refused, for the root, or when the removal
    // fails.
    int ConfirmRemoveNavPoint();
    // Moves the point (null: the current one) one level up (shallower) or down (deeper) and rebuilds the
    // SMIL grouping under its parent.
    void MoveNavPointLevel(CNavPoint* point, bool bUp);
    void OnNavPointUp() { MoveNavPointLevel(nullptr, true); }
    void OnNavPointDown() { MoveNavPointLevel(nullptr, false); }
    // Merge Back and Merge Forward: the current text element joins the one before (after) it, once its nav
    // point is removed.
    void OnMergeBack();
    void OnMergeForward();
    void OnUpdateNeedsNavPoint(SCmdState& state) const;
    // What the Edit Nav Point dialog hands back on OK ("(none)" for no element type).
    struct SNavPointEdit
    {
        QString label;
        QString cls;
        QString elementType;
        bool bInNcx = false;
    };
    // Applies the dialog's OK to the point: the label, class and element type (a point that stays outside
    // the NCX takes the element type for all three), its par wrapped in a seq when it joins or leaves the
    // NCX, the SMIL element following a changed type; the NCX is marked changed.
    void EditNavPoint(CNavPoint* point, const SNavPointEdit& edit);
    // The nav point of the id (the first with exactly that id), through the index.
    CNavPoint* FindNavPointById(const QString& id) const;

    // ==== Spine and SMIL reading, loading by kind (lektodoc_load.cpp) ============================
    // Reads or makes the book files for the file kind in m_nFileKind; false when the book is not in the
    // document.
    virtual bool LoadBook(const QString& path);
    // A new book around the document's text through the installed production tools (see
    // CDocProduction::MakeBookFromText): the number of nav points made, 0 on failure and, traced, when no
    // tools are installed.
    int MakeBookFromText();

    // ==== New books from audio and HTML, inserted audio files (lektodoc_newbook.cpp) =======================
    // An empty book of a type (string id 3001 "audioNCX" to 3005 "textNCX") in the folder (made when
    // missing): package "<base>.opf" with the "Defaults" metadata, one SMIL file, the root point and the NCX,
    // with its DTD files and a bookshelf entry naming the package. An empty identifier becomes a new GUID,
    // an empty title the first free "DTBook<n>" of the folder.
    void CreateBookFiles(const QString& title, const QString& uid, const QString& baseName,
                         const QString& folder, int typeId);
    // A WAV or MP3 file of a recorded set becomes a book named after the set's base name (identifier
    // "us-nls-<base>") holding every file of the set in order; a file of no set goes through
    // NewBookFromAudioFile. A book of that base name in the folder is opened instead. Another extension is
    // opened as a book. True when a book was made or opened.
    bool OpenAudioAsBook(const QString& path);
    // A book around one audio file, named through the New Book dialog, in the file's folder. False when the
    // dialog is cancelled, the name names an existing book the user keeps, or the file is not inserted.
    bool NewBookFromAudioFile(const QString& path);
    // The base name of an audio file of a recorded set ("xyzann.wav", "xyzs01.wav" give "xyz"; "xyzs00.wav"
    // "xyzs00"; a name without "ann." or a numbered "s" stays whole), its letter case kept.
    static QString AudioSetBaseName(const QString& fileName);
    // The files of the folder whose names are the base name, a set mark and the extension (any case): the
    // announcements ("ann", any case) first, then the sections "s00" to "s99" in number order. A file whose
    // section number is above 99 is appended to skipped (when given) and left out.
    static QStringList FindAudioSet(const QString& folder, const QString& baseName, const QString& extension,
                                    QStringList* skipped = nullptr);
    // Inserts an audio file at the current par (a book at its root gets a first level-1 section): message
    // 2064 for a file already in the manifest, 2019 for a missing one. With automark, a PCM file carrying
    // marks is marked into structure; otherwise the file is one clip and keeps its marks. False when nothing
    // was inserted.
    bool InsertAudioFile(const QString& path, bool bAutomark);
    // Inserts the recorded set of the base name from the book folder and finds the title and author clips
    // from the marks of its first file; the number of files inserted.
    int AddAudioFiles(const QString& baseName, const QString& extension);
    // Insert > Audio file (32792) and Tools > Markup Using Audio Marks (32926).
    void OnInsertAudioFile();
    void OnUpdateInsertAudioFile(SCmdState& state) const;
    bool OnMarkupUsingAudioMarks();
    void OnMarkupUsingAudioMarksCommand() { OnMarkupUsingAudioMarks(); }
    void OnUpdateMarkupUsingAudioMarks(SCmdState& state) const;
    // Tools > Generate Audio from Text (32920), through the installed production tools.
    void OnGenerateAudioFromText();
    void OnUpdateGenerateAudioFromText(SCmdState& state) const;
    // An HTML file becomes the text of a new book in its folder ("<name>.xml", its case kept), generated
    // from the text, with "twk_base.css" and "dtb2html.xsl" written beside it when missing and listed in the
    // manifest. 1 when the book was made; 0 after Stop, when the file does not import (message 2028, no
    // text) or the generation fails.
    int ReadHtmlFile(const QString& path);

    // ==== Navigation by reference, nav point, text, level, time, page and bookmark (lektodoc_nav.cpp) ====
    // Each move returns non-zero on success unless said otherwise.
    // Goes to the par of a SMIL reference (a path or file name, "#" and a fragment); 0 when it cannot (a
    // fragment the file does not hold leaves the place as it was). A file on a volume that is not mounted
    // becomes the pending navigation (kind 1) of the reference.
    int NavigateSmilByRef(const QString& ref);
    // Goes to the par of a nav point of the map; playback goes on at the new place when it was playing.
    int NavigateNcx(CNavPoint* point);
    // Finds the text in the book text from its current element and goes to the par of the element found.
    int NavigateToTextElement(const QString& text, bool bForward, bool bMatchCase);
    // Goes to the nav point after (before) the current one whose label holds the text; the point, or null.
    CNavPoint* GoToAdjacentNavPoint(const QString& label, bool bForward);
    // Level moves by code: 1 to 6 sets the level (and moves on, back with Shift held), 13 tells the views,
    // 14 to 17 go to the first, prior, next or last nav point at the level or above, 18 one level deeper,
    // 19 one shallower (both spoken); another code goes to the current nav point.
    int NavigateLevel(int code);
    // Asks a time with the Go To Time dialog and goes there; message 2063 for a text that is no time or a
    // time past the book's end.
    int GoToTime();
    // Goes to a page (null: nothing) and plays its label.
    void GoToPagePoint(CPagePoint* page);
    void GoToNextPage();
    void GoToPriorPage();
    // Goes to the page of a label (empty: asked with the Go To Page dialog); 0 when none was asked for or
    // no page has it.
    int GoToPage(const QString& label);
    // Goes to the position of a bookmark; 0 when its SMIL reference fails (the move then goes to its nav
    // point and page where it can).
    int GoToMark(BOOKMARK* mark);
    // Goes to the bookmark of the index, limited to the list (-1 and -2: none, 0); it becomes the current
    // bookmark.
    int GoToBookmark(int index);

    // Command handlers: the navigate range 32950 to 32979, the Book Mark List (32961) and the navigation
    // lists 33401 to 33420 (one per list of m_navLists).
    static bool IsNavigateCommand(int id) { return id >= kCmdNavigateFirst && id <= kCmdNavigateLast; }
    static bool IsNavListCommand(int id) { return id >= kCmdNavListFirst && id <= kCmdNavListLast; }
    void OnNavigateCommand(int id);
    void OnBookmarkList();
    void OnNavList(int id);
    void OnUpdateNavList(int id, SCmdState& state) const;
    void OnUpdateBookmarkList(SCmdState& state) const;
    void OnUpdateGotoPage(SCmdState& state) const;
    void OnUpdatePageInfo(SCmdState& state) const;

    // ==== Opening a book (lektodoc_open.cpp) ===============================================================
    // Turns a path (empty: ask with the file dialog) into the open book; the text id is the element the text
    // view shows first. False when no book was opened (the caller closes the document).
    virtual bool OpenBook(const QString& path, const QString& textId = QString());
    // The file types of the Open Book dialog.
    static QString OpenBookFilter();
    // Whether an active text view reads the text by speech instead of the audio playing: only where the
    // current par has no audio, or where the user chose a playback mode that reads the text.
    bool ReadsTextBySpeech() const;
    // Makes "file#fragment" (relative to the package folder unless absolute) the current SMIL file; with a
    // distInfo only a file on the mounted volume (else the pending navigation becomes 1 and false). A file
    // already loaded is not read again and does not update the SMIL map.
    bool ReadSmil(const QString& reference);
    // Rebuilds m_spine from the package, reading every SMIL file once; the number of entries (0 without a
    // package or root point). The first entry is current afterwards, and its file the one loaded unless the
    // last file read holds edits.
    int LoadSpine();
    // Maps the spine files an open left for after the book's first audio (m_pPendingSpine), in reading
    // order as LoadSpine maps them, then tells the views of the whole tree (with bTellViews) and warns of the
    // files the book opened without; the current nav point and page stay. Stops before the next file when
    // the program is asked to end. Nothing when no mapping waits.
    void FinishSpineMapping(bool bTellViews = true);
    // Whether spine files an open left for after the book's first audio are still to be mapped.
    bool IsSpineMappingPending() const;
    // Maps those files from the event loop, a few milliseconds at a time, so that the window answers while a
    // long book's map is completed; the views are told of the whole tree once at the end. Whatever needs the
    // whole map (a command, the user's input, a move into a file not mapped yet, a save) completes it first
    // through FinishSpineMapping.
    void MapSpineFromEventLoop();
    // Maps the pars of every spine file into a nav map just rebuilt from the NCX (whose points are all it
    // holds), as LoadSpine maps them: in reading order, each file from the root. The loaded and the kept
    // documents are mapped as they are in memory; the others are read from their files. Without a spine only
    // the current file is mapped. The current nav point is the root afterwards.
    void MapSpineAgain();
    // Reads the SMIL file at the position code (14 first, 15 prior, 16 next, 17 last); 0 when nothing was
    // read (13 and other codes, an empty spine, a step past either end, which clamps the index).
    int NavigateSpine(int code);
    // Carries out a pending volume navigation: the current nav point's SMIL reference is read.
    void ResumePendingNavigation();
    // Reads a DAISY 2.02 ncc.html into a new package "<safe id>.opf" in the book folder, the nav map, page
    // map and the spine from the headings.
    bool ReadNcc(const QString& path);
    // The NCC's metadata into the new package: Dublin Core (creators, date, language, publisher and the
    // rest), narrators and the source and production metas; a missing date becomes today's, a missing
    // language the NCC's document language, a missing publisher the default publisher.
    void CopyNccMetadata(CDTBook2NCC& reader);
    // The identifier (else the title) as a file-name piece: " _T(" and the characters "/\:?<>|*", quotes
    // and control characters become "_", then "__" becomes "_" in one pass and ".." cannot remain.
    static QString MakeSafeIdentifier(const QString& identifier, const QString& title);
    // The spine entry whose path is this one (compared as cleaned paths); -1 none.
    int FindSpineEntry(const QString& path) const;
    // Whether the path lies inside the book's folder as it stands ("." and ".." folded, links not followed).
    // A file the book names outside it ("../other/a.smil", an absolute path, an address) is read and played
    // but never written.
    bool IsInsideBookFolder(const QString& path) const;
    // The kind of the file at the path (kFileKind... of docids.h), by its file name and its extension.
    static int GetFileKind(const QString& path);
    // The file the book opens from again (its bookshelf entry, the recent-file list): the ncc.html of a
    // DAISY 2.02 book, whose package exists only in memory, else the package; empty without a package.
    QString GetBookFilePath() const;

    // ==== SMIL playback navigation (lektodoc_navsmil.cpp) ==================================================
    // Moves the current par by position code (13 current, 14 first, 15 prior, 16 next, 17 last):
    // kNavSmilPar after a move to a par (the SMIL file's current node), kNavSmilClip after a move between
    // the clips of the current par, kNavSmilNone when nothing was moved to (a book boundary, another code,
    // no par).
    int NavigateSmil(int code);
    // The first (last) par of the book, only while Ctrl is held.
    void GoToFirstIfCtrl();
    void GoToLastIfCtrl();
    // Plays the 5000 ms before and after the next (prior) change of audio file; the document stays where it
    // is.
    void PreviewPhraseBoundary(bool bForward);
    // The two clips the preview plays: A the 5000 ms up to the end of the earlier side, B the 5000 ms from
    // the begin of the later side, each in the buffer it plays in. False (nothing to play) when a move
    // fails, a side has no duration or no change of audio file was found. The document is left as it was.
    bool GetPhraseBoundaryPreview(bool bForward, AUDIOINFO& a, AUDIOINFO& b);

    // Modified SMIL documents ReadSmil moved away from while their files could not be saved (a read-only or
    // locked book, DAISY 2 files converted in memory); ReadSmil takes one back when its file is read again,
    // and a save writes them.
    std::vector<std::unique_ptr<CSmil>> m_keptSmil;

    // The kept document of the file; null when none.
    CSmil* FindKeptSmil(const QString& path) const;

private:
    // Opens the text file of the current par into m_pText, unless it failed before and has not changed.
    bool OpenParText(const QString& path);
    // The root current, with the first spine file's name as its content, and no current page: the state
    // every spine file is mapped from.
    void StartSpineMapping(const QString& firstFile);
    // The file a SMIL reference names, as ReadSmil reads it (a relative one from the package's folder, found
    // in any case); its fragment into pFragment when given.
    QString SmilFileOf(const QString& reference, QString* pFragment = nullptr) const;
    // While a book opens, its text is parsed ahead (m_pTextReadAhead): the text of the current par of the
    // file just read, when that is a local XML file.
    void ReadTextAhead();
    // The same for the package's dtbook text, when it lists one only, from before the NCX is read
    // (m_pPackageTextReadAhead): the first par most often shows it, and ReadTextAhead leaves that to it.
    void ReadPackageTextAhead();
    // The kept document of the file, removed from m_keptSmil; null when none.
    std::unique_ptr<CSmil> TakeKeptSmil(const QString& path);
    // The index in m_keptSmil of the file's document; -1 when none.
    int KeptSmilIndex(const QString& path) const;
    // FindSpineEntry's cleaned form of each spine entry's path, by index, with the path it was made of (an
    // entry whose path changed is cleaned again), and the index of the first entry of each cleaned path: the
    // spine is searched for every file read, and a search through the whole spine each time would make
    // reading a book's files cost the square of their number.
    struct SComparableEntry
    {
        QString href;
        QString comparable;
        static SComparableEntry Of(const QString& href);
        bool IsOf(const QString& path) const;
    };
    mutable std::vector<SComparableEntry> m_spineComparablePaths;
    mutable QHash<QString, int> m_spineEntryByPath;
    // The spine's storage when it was last indexed: entries appended since then are indexed alone; storage
    // replaced (another list assigned, a reallocation) has every entry checked.
    mutable const void* m_pIndexedSpine = nullptr;
    // Brings the cleaned paths and their index up to the spine; with bCheckAll every entry is compared with
    // the path it was cleaned from.
    void IndexSpineEntries(bool bCheckAll) const;
    // The nav map's root point, made (and made current) when missing.
    CNavPoint* EnsureRootNavPoint();
    bool LoadPackageBook(const QString& path);
    bool LoadPartialPackage(const QString& path);
    bool LoadNccBook(const QString& path);
    // A dtbook file, and a plain text file made a dtbook text, become new books around their text.
    bool LoadDtbookAsBook(const QString& path);
    bool LoadPlainTextAsBook(const QString& path);
    // The opened dtbook text becomes the book's own copy in a new folder beside its source, named after it
    // (with a name every reference takes as it is), with the images it shows; the book folder is that
    // folder. False, with a message, when the folder cannot be made or the user keeps an earlier book there.
    bool PlaceTextInOwnFolder(const QString& sourcePath);
    // An HTML file becomes a book around its text, with the WAV (else MP3) file of its name inserted.
    bool LoadHtmlAsBook(const QString& path);
    // A WAV or MP3 file becomes a book: its recorded set, else the New Book dialog once more.
    bool LoadAudioAsBook(const QString& path);

public:
    // ==== Members ==========================================================================================
    // -- Framework document --
    QString m_strTitle;
    QString m_strPathName;
    bool m_bModified = false;
    std::vector<CDocView*> m_views;

    // -- Open state and flags --
    // Bit set of the view kinds open (kViewText ... kViewWave of profilekeys.h); written to "Settings"
    // "Views" when closing.
    int m_nOpenViews;
    // The volume (medium) of a multi-volume book mounted now.
    int m_nVolume = 0;
    // Current level for level moves.
    int m_nNavLevel = 1;
    // Automatic saving before a new audio file is started ("Auto Save"), and its level ("Auto Save Level").
    bool m_bAutoSave;
    int m_nAutoSaveLevel;
    // Transport state (docids.h kTransport...) and the second play state (1 while the text is read aloud).
    int m_nTransport = 0;
    int m_nTransport2 = 0;
    // Text-to-speech playback allowed ("TTS Allow").
    bool m_bAllowTts;
    // A book-end cue was played / the last move ran past a book boundary.
    bool m_bCuePlayed = false;
    bool m_bBoundary = false;
    bool m_bAutoPlay;
    bool m_bAutoAdvance;
    // Audio edits are synchronised into SMIL and NCX (command Auto Sync, "SYNC").
    bool m_bAutoSync = true;
    // The book may be saved; cleared for read-only books.
    bool m_bWritable = true;
    // Edit lock (Lock Book): the structure commands refuse with kIdsBookLocked.
    bool m_bLocked = false;
    // Set by the audio view while it makes the first nav point of a recording that starts at once: the
    // point's par is filled by that recording, so it needs no audio split off.
    bool m_bRecordStarting = false;
    // Set while a mark made during a recording inserts its nav point: the audio view ends the take at the
    // record position but keeps the capture running, and goes on recording into the new par.
    bool m_bSplitRecording = false;
    // Where the audio view ended that take (ms in the main buffer); -1 when it did not.
    int m_nRecordSplitMs = -1;
    // The new-document step succeeded.
    bool m_bOpenComplete = false;
    // The book is fully loaded; gates the audio loading of the update wrapper, the closing steps and edits.
    bool m_bComplete = false;
    // The close sequence has run once.
    bool m_bClosing = false;
    // The document may talk to its views and the audio control; while false the update wrapper does nothing
    // and no cue plays (a document made without views).
    bool m_bAlive = true;
    // Next and prior par step into structures whose custom test is off too (a walk of the whole book that
    // decides itself what to do with them, as the portable player's export does).
    bool m_bStepIntoSkipped = false;
    bool m_bHasAudio = false;
    bool m_bHasText = false;
    int m_nReserved = 0;
    // Scrub state written by the audio view.
    int m_nScrub = 0;
    // Playback mode (docids.h kPlayback...).
    int m_nPlaybackMode;
    // Fast-forward/reverse and scrub step and play lengths, ms.
    int m_nFrSkipInterval = 500;
    int m_nFrSkipPlay = 500;
    int m_nScrubSkipInterval = 20;
    int m_nScrubSkipPlay = 20;
    // Total playing time of the book, ms.
    int m_nTotalTime = 0;

    // -- Book --
    CAudioInfoList m_viewClips;
    CDtbBuildInfo m_buildInfo;
    // Kind of the file the book was opened from (docids.h kFileKind...).
    int m_nFileKind = kFileKindOpf;
    // Folder of the book, ending in '/'.
    QString m_bstrBookFolder;
    QString m_bstrTitle;
    QString m_bstrUid;
    // Id of the package element holding the identifier.
    QString m_bstrUidElementId;
    // An identifier ChangeUid gave that the spine's SMIL files have yet to take; null when none.
    QString m_strPendingUid;
    // The custom tests Properties gave that the spine's SMIL files have yet to take, and the ids of those
    // the producer removed; none when none.
    struct SPendingTests
    {
        CCustomTestList tests;
        QSet<QString> removed;
    };
    std::optional<SPendingTests> m_pendingTests;
    // NCX docTitle and docAuthor clips.
    AUDIOINFO m_titleAudio;
    AUDIOINFO m_authorAudio;
    // SMIL files in reading order, and the current one's index.
    CSmilSequenceArray m_spine;
    int m_nSpineIndex = 0;
    // Clip record of the selection commands.
    AUDIOINFO m_selectionAudio;
    // Clips of the current par, in order, and the current clip's index (out of range: no current clip).
    CAudioInfoList m_clips;
    int m_nClip = 0;
    // Validation messages of the last validator run, and the current one's index.
    CVxErrorInfoList m_errors;
    int m_nError = 0;

    // -- Audio control buffers (ids, -1 none) --
    // The current audio file.
    int m_nMainBuffer = -1;
    // Recording, editing, title clips and previews.
    int m_nEditBuffer = -1;
    // Spoken cues and resource-file audio.
    int m_nCueBuffer = -1;
    // Source of the audio file the update wrapper last loaded into the main buffer.
    QString m_bstrLoadedAudio;
    // The audio file last said to be missing while playing: said once as playback reaches it.
    QString m_strAudioMissingSaid;
    // SMIL id of the clip whose begin was last handed to the audio control as play position.
    QString m_bstrPositionedClipId;
    // Offsets of the first clip (playback position topic).
    int m_nFirstClipOffset = 0;
    int m_nFirstClipBase = 0;

    // -- Text --
    // Text last handed to the speech engine.
    QString m_strSpeechText;
    // Text reference of the current par, and those of the current SMIL file.
    TEXTINFO m_currentText;
    CTextInfoList m_texts;
    // Each text file that could not be opened, with its stamp then: a move into it again tells nothing and
    // tries nothing until the file has changed.
    QHash<QString, SFileStamp> m_textFailures;
    // An element id the text view selects first once its page has loaded; emptied after use.
    QString m_strStartId;

    // -- Navigation --
    CNavListCollection m_navLists;
    CNavMap m_navMap;
    CDTBTagSet m_tags;
    CPageMap m_pageMap;
    QString m_strReserved;

    // -- Owned objects (null when the book has none; replacing one deletes the old one first) --
    std::unique_ptr<CHighlite> m_pSelection;
    // The book's bookshelf entry; owned by the application's bookshelf.
    CBookShelfItem* m_pShelfItem = nullptr;
    // The resource file of spoken cues.
    CXmlDomDoc m_resources;
    std::unique_ptr<CDistInfo> m_pDistInfo;
    std::unique_ptr<CDTBook3Package> m_pPackage;
    // The current SMIL file.
    std::unique_ptr<CSmil> m_pSmil;
    // The NCX of a Z39.86 book; for a DAISY 2.02 book m_pNcc holds the ncc.html reader instead.
    std::unique_ptr<CDTBook3NCX> m_pNcx;
    // What GetSourceText last wrote into the NCX tree: the tree's stamp after it, the fingerprint of the
    // models written and the source stamp they were written under. That write is no change of the text.
    struct SNcxSourceWrite
    {
        SXmlStamp tree;
        quint64 models = 0;
        SXmlStamp source;
    } m_ncxSourceWrite;
    std::unique_ptr<CDTBook2NCC> m_pNcc;
    std::unique_ptr<CBookText> m_pText;

    // -- Pages and mapping --
    // The look-up of nav points by SMIL reference and by id for the SMIL mapping and the par moves; made on
    // first use, and again whenever the nav map has moved on since (NavRefIndex).
    mutable std::unique_ptr<SNavRefIndex> m_pNavRefIndex;
    // The class of the SMIL element mapped last, shared by the points made for elements of the same class:
    // a book made from a text has a hundred thousand pars of a handful of classes.
    QString m_strMappedClass;
    // The book's text parsed on a thread of its own while an open goes on (ReadTextAhead); the open drops
    // it once it is done, taken or not.
    std::unique_ptr<CXmlReadAhead> m_pTextReadAhead;
    std::unique_ptr<CXmlReadAhead> m_pPackageTextReadAhead;
    QString m_strPackageTextAhead; // the file it parses
    // Set while OpenBook runs: the other loads of a spine (a new book's) read no text ahead.
    bool m_bReadTextAhead = false;
    // Set by an open of a live document that starts at its own first par or last mark: its LoadSpine maps
    // the spine files through the one the open starts in and leaves the rest for after the first audio.
    bool m_bDeferSpineMapping = false;
    // The spine files an open has not mapped yet, with what their mapping carries on from: the files still
    // parsed ahead, the page the mapping was at, and what the book opened without so far.
    struct SPendingSpine
    {
        SPendingSpine();
        ~SPendingSpine();
        SPendingSpine(const SPendingSpine&) = delete;
        SPendingSpine& operator=(const SPendingSpine&) = delete;
        QStringList hrefs;     // every spine file, resolved as LoadSpine read them
        qsizetype nNext = 0;   // the first not mapped
        int nMappingPage = -1; // m_pageMap.m_nCurrent as the last file mapped left it
        std::unique_ptr<CXmlReadAhead> readAhead;
        QStringList skipped;
        QSet<QString> audioChecked;
        QStringList audioMissing;
        QHash<QString, QHash<QString, QString>> folderNames; // of the folders of audio not found
    };
    std::unique_ptr<SPendingSpine> m_pPendingSpine;
    // Maps pending spine files in reading order until the time (ns; negative: no limit) is up; true when none
    // is left. The current nav point and page stay.
    bool MapPendingSpineFiles(qint64 budgetNs);
    // Ends a mapping of pending files: tells the views (with bTellViews) and warns of what the book opened
    // without.
    void EndSpineMapping(bool bTellViews);
    // The time a slice of the mapping from the event loop may take, in ns.
    static constexpr qint64 kSpineSliceNs = 4000000;
    // What the slices' timers run in: they end with the document.
    std::unique_ptr<QObject> m_pSpineSliceContext;
    // The spine entry the open starts in (the first, or the file of the book's last mark on the shelf);
    // the last entry when that is not known.
    qsizetype SpineEntryTheOpenStartsIn(const QStringList& hrefs) const;
    // The nav tree holds living (CNavTreeHold), and whether a tree change was held back from the views.
    int m_nNavTreeHolds = 0;
    bool m_bNavTreeHeld = false;
    // While SMIL files are mapped (m_nMappingPasses > 0, nested passes counted) the page map does not
    // change: the pages of its page-number pars are found through an index made at the first of them and
    // dropped as the outermost pass ends.
    int m_nMappingPasses = 0;
    std::unique_ptr<CPageContentIndex> m_pMappingPageIndex;
    class CMappingPass;

private:
    static std::vector<SDocCommand> CoreCommands();
    static std::vector<SDocCommand> PlayCommands();
    static std::vector<SDocCommand> ViewCommands();
    static std::vector<SDocCommand> MarkCommands();
    // Plays a label's clip (title, author, heading, page) through the main or the cue buffer; false when
    // the clip has no duration (the caller speaks the label instead).
    bool PlayLabel(AUDIOINFO& clip, bool bTraceLoadFailure = false);
    // The book-end cues: the resource item of the id, or the pending navigation of a volume change.
    void PlayBookEnd(const char* itemId, int pendingNavigation);
    QMetaObject::Connection m_audioNotifyConnection;
    static std::vector<SDocCommand> SaveCommands();
    static std::vector<SDocCommand> EditCommands();
    // Opening: the "pagenum" custom test for a book with pages, and the position where reading resumes.
    void AddPageNumTest();
    // Adds the "pagenum" custom test (title "pages", shown by default, no navigation list of its own), which
    // lets the reader switch the page numbers off.
    static void AddPageNumTestTo(CCustomTestList& tests);
    void ChooseResumePosition(int pendingKind);
    static std::vector<SDocCommand> PagesCommands();
    static std::vector<SDocCommand> NavEditCommands();
    static std::vector<SDocCommand> NewBookCommands();
    // CreateBookFiles without its DTD files, views, shelf entry and total time.
    void MakeEmptyBook(const QString& title, const QString& uid, const QString& baseName,
                       const QString& folder, int typeId);
    // A level-1 section under the root for audio to go into; true when inserted.
    bool InsertFirstSection();
    // The structure of the book from the marks of an inserted file loaded in the main buffer (the clip of the
    // whole file): a book with text has its pars matched with them, a book of audio only gets nav points,
    // pars and clips. True when that succeeded; the file is then listed in the manifest.
    bool AutomarkInsertedAudio(std::unique_ptr<AUDIOINFO> clip, const QString& path);
    // The title and author clips of a recorded set from the marks of its first file, then its headings file.
    void FindTitleAndAuthorAudio(const CXmlNode& firstAudio);
    // Gathers the audio of the book's labels into "<package base>hdgs.wav" beside the package: the title
    // clip (bTitle), the author clip (bAuthor) and the label clip of every NCX point (bHeadings), each of a
    // positive duration and in uncompressed audio. The clips gathered then name their stretch of that file,
    // the NCX follows, and the file is listed in the manifest. False, with nothing written, when no clip is
    // left or the file cannot be written.
    bool BuildHeadingsFile(CDTBook3Package* package, CNavMap* navMap, bool bTitle, bool bAuthor,
                           bool bHeadings, AUDIOINFO* titleClip, AUDIOINFO* authorClip);
    static std::vector<SDocCommand> ClipCommands();
    // The nav point that refers to the SMIL reference ("file#id").
    CNavPoint* FindNavPointBySmilRef(const QString& reference) const;
    // The index of the nav map as it is now: the one kept, or a new one when the map has changed since.
    SNavRefIndex& NavRefIndex() const;
    // A copy of the clip over the engine selection of its buffer, in the main buffer; false without one.
    bool MakeSelectionClip(const AUDIOINFO& clip, AUDIOINFO& out);
    // MapNavToSmil below its checks, with the SMIL file's name (the file part of every reference it makes).
    int MapSmilNode(CNavPoint* parent, const CXmlNode& node, CSmil& smil, const QString& fileName);
    // A nav point for a seq or par (name) of the SMIL file under the parent, not yet in the map; content is
    // its reference ("file#id"), empty when the file or the id is.
    std::unique_ptr<CNavPoint> MakeMappedPoint(CNavPoint* parent, const CXmlNode& node, CSmil& smil,
                                               const QString& name, const QString& content);
    // AddNavPoint(point, parent, nextSibling) of a mapped point, which the map and the index take; null
    // (the point deleted) when refused.
    CNavPoint* LinkMappedPoint(std::unique_ptr<CNavPoint> point, CNavPoint* parent, CNavPoint* nextSibling);
    // prefix + "_" + a number no point's id has (any case): from the point count + 1, or with bFourDigits
    // from the point count in four digits.
    QString MakeUniqueNavId(const QString& prefix, bool bFourDigits) const;
    // Fills a zero-length label clip from the first audio of the par of the content's fragment.
    void FillLabelAudio(const QString& content, AUDIOINFO& clip);
    // The update wrapper's audio loading for kHintAudioClip; false when the views must not be told.
    bool LoadCurrentClipAudio();
    // "Playing": audio plays or the text is read aloud.
    bool IsPlaying() const;
    // Stops the cue buffer while it plays.
    void StopCueBuffer();
    // The page after (before) the current one, GoToPagePoint'ed; traced.
    void GoToAdjacentPage(bool bNext);
    // The page the current par lies on (the last whose par comes at or before it), -1 before the first:
    // where the page moves start when no page is current.
    int PageIndexAtCurrentPar() const;
    // The current SMIL file's path, "#" and the current node's id (the path alone without an id); empty
    // without a SMIL file.
    QString CurrentSmilRef() const;
    // A SMIL reference as the pending navigation keeps it: relative to the package folder when it lies in
    // it, so that the volume that holds the file reads it from its own folder.
    QString PendingRefOf(const QString& ref) const;
};
