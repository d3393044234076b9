#pragma once

#include <QtGlobal>

// The numbers the book document shares with its views, menus, string table and files: update hints, view
// kinds, transport states, file kinds, command ids and string ids. Each group is one table; add new values
// to the group they belong to.

// ---- Update hints -----------------------------------------------------------------------------------------
// ------------------------------------------------------------------------------------------- The low 16 bits
// of a hint are flags; the high 16 bits may carry a command id for the views. kHintClosing and
// kHintDefaultLayout are exact values, not flags.
constexpr quint32 kHintNavPoint = 0x1;         // current nav point changed
constexpr quint32 kHintPlay = 0x4;             // play
constexpr quint32 kHintStop = 0x8;             // stop
constexpr quint32 kHintNavTree = 0x10;         // nav tree changed
constexpr quint32 kHintAudioClip = 0x20;       // audio clip changed: the current clip's audio is loaded first
constexpr quint32 kHintSettings = 0x40;        // settings and indicators changed
constexpr quint32 kHintTextContent = 0x80;     // text content changed (sent with kHintTextElement)
constexpr quint32 kHintTextElement = 0x100;    // current text element changed
constexpr quint32 kHintWaveform = 0x200;       // waveform changed
constexpr quint32 kHintXmlSource = 0x400;      // XML source changed
constexpr quint32 kHintNavLists = 0x800;       // navigation lists changed
constexpr quint32 kHintPlayPhrase = 0x1000;    // play phrase
constexpr quint32 kHintClosing = 0x2000;       // exactly: the document is closing
constexpr quint32 kHintDefaultLayout = 0x4000; // exactly: restore the default window layout
constexpr quint32 kHintFlagMask = 0xFFFF;
// A hint carrying a command id in its high 16 bits.
constexpr quint32 HintWithCommand(quint32 flags, int commandId)
{
    return (flags & kHintFlagMask) | (static_cast<quint32>(commandId) << 16);
}
constexpr int HintCommand(quint32 hint)
{
    return static_cast<int>(hint >> 16);
}

// ---- View kinds (ShowView, CloseViews, CDocView::GetViewKind) ---------------------------------------------
constexpr int kViewKindText = 0;
constexpr int kViewKindSource = 1;
constexpr int kViewKindBraille = 2;
constexpr int kViewKindAudio = 3;
constexpr int kViewKindContents = 4;
constexpr int kViewKindWave = 5;
constexpr int kViewKindNavLists = 6;

// ---- Status-bar panes; each is also the string id of its text ---------------------------------------------
constexpr int kPaneAutoAdvance = 2135; // "ADV"
constexpr int kPaneAutoSync = 2136;    // "SYNC"

// The view kind bits of m_nOpenViews ("Settings" "Views") are kViewText ... kViewWave of
// model/common/profilekeys.h.

// ---- Transport states (m_nTransport); each is also the string id of its name ------------------------------
constexpr int kTransportStateIdle = 0;
constexpr int kTransportStatePlaying = 1;
constexpr int kTransportStateRecording = 2;
constexpr int kTransportStateFastForward = 8;
constexpr int kTransportStateFastReverse = 12;

// ---- Kinds of the file a book was opened from (m_nFileKind) -----------------------------------------------
constexpr int kFileKindOther = 0;
constexpr int kFileKindOpf = 1;
constexpr int kFileKindNcc = 2;
constexpr int kFileKindPopf = 3;
constexpr int kFileKindText = 4;
constexpr int kFileKindWav = 5;
constexpr int kFileKindMp3 = 6;
constexpr int kFileKindHtml = 7;
constexpr int kFileKindXml = 8;
constexpr int kFileKindSmil = 10;

// ---- Results of CLektoDoc::NavigateSmil -------------------------------------------------------------------
constexpr int kNavSmilNone = 0; // nothing was moved to
constexpr int kNavSmilClip = 1; // another clip of the current par
constexpr int kNavSmilPar = 2;  // another (or the same) par became current

// ---- Book file kinds of the XML source view; each is also the string id of its display name ---------------
constexpr int kBookFilePackage = 2981;   // "Package File (.opf)"
constexpr int kBookFileNcx = 2982;       // "Navigation Control Center (.ncx)"
constexpr int kBookFileSmil = 2983;      // "SMIL File (.smil)", the current SMIL file
constexpr int kBookFileText = 2984;      // "Text Content File (.xml)"
constexpr int kBookFileBookmarks = 2985; // "Bookmark File (bookmark.xml)", the application's bookshelf
constexpr int kBookFileDistInfo = 2986;  // "Distribution Media Information File (.dinf)"

// ---- Playback modes (m_nPlaybackMode); each is the string id of its text ----------------------------------
constexpr int kPlaybackAudioOnly = 33051;
constexpr int kPlaybackAudioWithTts = 33052;
constexpr int kPlaybackNone = 33053;
constexpr int kPlaybackTtsWithAudio = 33054;
constexpr int kPlaybackTtsOnly = 33055;

// ---- Commands of the document -----------------------------------------------------------------------------
constexpr int kCmdFileClose = 57602;         // "&Close"
constexpr int kCmdLockBook = 33260;          // "&Lock Book\tAlt+Ctrl+L"
constexpr int kCmdShowMeter = 33160;         // "Show &Meter\tAlt+M"
constexpr int kCmdAutoSync = 33013;          // "Automatically Synchronize audio to SMIL and NCX\tShift+F5"
constexpr int kCmdAboutBook = 32797;         // "A&bout the Book..."
constexpr int kCmdBuildDistribution = 32924; // "&Build Distribution Copy..."
constexpr int kCmdZedVal = 33421;            // "ZedVal" (Tools, Validation Tools)
constexpr int kCmdNlsVal = 33422;            // "NlsVal" (Tools, Validation Tools)
constexpr int kCmdValidateBuiltCopy = 33243; // no menu item: the validators on the distribution copy
// Sent to the views in the high 16 bits of kHintXmlSource: the source view shows the file and place of the
// document's current validation message.
constexpr int kCmdGotoValidationMessage = 33301;
constexpr int kCmdPause = 33103; // the pause command sent to the main window before a new file loads
// Playback position, cues, views, bookmarks.
constexpr int kCmdCyclePlaybackMode = 32930;    // (Ctrl+Space)
constexpr int kCmdAllowTts = 33268;             // "Allow &TTS Playback"
constexpr int kCmdAutoAdvance = 33012;          // "Automatically Advance &SMIL"
constexpr int kCmdSentences = 33014;            // "Divide imported text and HTML to sentence level"
constexpr int kCmdOptionalContent = 33015;      // "Select &Optional Content..."
constexpr int kCmdPageInfo = 33204;             // "&Page Info\tCtrl+Shift+P"
constexpr int kCmdGotoPage = 32960;             // "&Go to Page\tG"
constexpr int kCmdNextPage = 32959;             // "Next Page\tPAGE_DOWN"
constexpr int kCmdPreviousPage = 32958;         // "&Previous page\tPAGE_UP"
constexpr int kCmdViewText = 32804;             // "&Text\tCtrl+T"
constexpr int kCmdViewSource = 32805;           // "&Edit Source\tCtrl+E"
constexpr int kCmdViewBraille = 32806;          // "&Braille\tCtrl+B"
constexpr int kCmdViewAudio = 32803;            // "A&udio\tCtrl+U"
constexpr int kCmdViewContents = 32808;         // "&Contents\tCtrl+Y"
constexpr int kCmdViewWave = 32807;             // "&Wave View\tCtrl+W"
constexpr int kCmdViewNavLists = 32809;         // "Nav &Lists\tCtrl+I"
constexpr int kCmdRestoreDefaultLayout = 33200; // "&Restore Default Layout"
constexpr int kCmdGenerateAudio = 32920;        // "&Generate Audio from Text"
constexpr int kCmdSelectAll = 57642;            // "Select A&ll\tCtrl+A"
constexpr int kCmdSetBookmark = 33001;          // "&Set Book Mark\tB"
constexpr int kCmdClearBookmark = 33002;        // "&Clear Book Mark"
constexpr int kCmdBookmarkList = 32961;         // "&Book Mark List..."
constexpr int kCmdPriorMark = 32963;            // "Prior Mark\tCtrl+Page-up"
constexpr int kCmdNextMark = 32962;             // "Next Mark\tCtrl+Page-down"

// ---- Commands of inserted audio -------------------------------------------------------------------------
constexpr int kCmdInsertAudioFile = 32792;       // "&Audio file" (Insert menu)
constexpr int kCmdMarkupUsingAudioMarks = 32926; // "&Markup Using Audio Marks" (Tools menu)

// ---- Commands of saving, closing and audio editing --------------------------------------------------------
constexpr int kCmdSave = 57603;               // "&Save\tCtrl+S"
constexpr int kCmdSaveAs = 57604;             // the Save As command
constexpr int kCmdSendToDevice = 32791;       // "&Send to Parlox"
constexpr int kCmdEditCopy = 57634;           // "&Copy\tCtrl+C"
constexpr int kCmdEditCut = 57635;            // "Cu&t\tCtrl+X"
constexpr int kCmdEditPaste = 57637;          // "&Paste\tCtrl+V"
constexpr int kCmdStartSelection = 32980;     // "Start Selection\t&["
constexpr int kCmdEndSelection = 32989;       // "End Selection\t&]"
constexpr int kCmdSelectionAsAuthor = 32985;  // "SetSelection as &Author\tCtrl+Shift+A"
constexpr int kCmdSelectionAsTitle = 32984;   // "Set Selection as &Title\tCtrl+Shift+T"
constexpr int kCmdSelectionAsHeading = 32992; // "Set Selection as &Heading\tCtrl+H"
constexpr int kCmdSelectionAsClip = 32993;    // "Set Selection as Clip"
constexpr int kCmdSelectionAsPage = 33207;    // "Set Selection as Page Number\tCtrl+Shift+N"
constexpr int kCmdAudioStart = 33081;         // "Audio Start\t{"
constexpr int kCmdAudioEnd = 33082;           // "Audio End\t}"
constexpr int kCmdClearTitleAudio = 32994;    // "Clear TitleAudio"
constexpr int kCmdClearAuthorAudio = 32995;   // "Clear Author Audio"
constexpr int kCmdClearHeadingAudio = 32996;  // "Clear Heading Audio"
constexpr int kCmdTightenClipTimes = 33423;   // "Tighten Audio Clip Times"
constexpr int kCmdAudioBack = 32083;          // "AudioBack\tCTRL+Backspace"
constexpr int kCmdAudioForward = 33084;       // "Audio Forward\tCtrl+Enter"
// The nearer clip edge nudged: by the scrub step (Ctrl+Shift+F9, F10) or the skip step (Shift+F9, F10).
constexpr int kCmdShiftBackFine = 33155;
constexpr int kCmdShiftForwardFine = 33156;
constexpr int kCmdShiftBack = 33157;
constexpr int kCmdShiftForward = 33158;
// Pages, nav lists, mapping and properties.
constexpr int kCmdAssociateHeadings = 32928; // "&Associate Navigation Headings with Content"
constexpr int kCmdProperties = 33203;        // "&Properties..."
constexpr int kCmdMetaData = 32786;          // "&Meta Data..."
constexpr int kCmdNavigateFirst = 32950;     // first of the navigate commands (32950 to 32979)

// ---- Navigation commands (32950 to 32979) and the lists ------------------------------------------------
constexpr int kCmdNavigateLast = 32979;
constexpr int kCmdClipStartA = 32950;     // (Home in the audio view)
constexpr int kCmdClipStartB = 32951;     // (Ctrl+Home in the audio view): the first par with Ctrl held
constexpr int kCmdClipEndA = 32952;       // (End in the audio view)
constexpr int kCmdClipEndB = 32953;       // (Ctrl+End in the audio view): the last par with Ctrl held
constexpr int kCmdPriorNavPoint = 32954;  // "&Prior\tShift+F8"
constexpr int kCmdNextNavPoint = 32955;   // "&Next\tF8"
constexpr int kCmdLevelDown = 32956;      // "Level &Down\tCtrl+F8"
constexpr int kCmdLevelUp = 32957;        // "Level &Up\tCtrl+Shift+F8"
constexpr int kCmdGoToBookmark = 32961;   // "Go To Book Mark..." (the menu's Book Mark List)
constexpr int kCmdPriorParagraph = 32965; // (Ctrl+Up)
constexpr int kCmdNextParagraph = 32968;  // (Ctrl+Down)
constexpr int kCmdNavListFirst = 33401;   // the navigation lists, one command each (33401 to 33420)
constexpr int kCmdNavListLast = 33420;
// Transport commands of the document (33101 to 33199) with work of their own.
constexpr int kCmdAudioStop = 33101;       // "&Stop\tF4"
constexpr int kCmdAudioPlay = 33102;       // "P&lay\tF5"
constexpr int kCmdClipBeginToZero = 33118; // (Ctrl+Shift+Home): the current clip from the file's start
constexpr int kCmdClipEndToLength = 33119; // (Ctrl+Shift+End): the current clip to the file's end
constexpr int kCmdAudioRecord = 33159;     // "&Record\tF6"
constexpr int kCmdGotoTime = 33168;        // "Goto Time\tShift+Ctrl+G"

// Nav point editing.
constexpr int kCmdNewNavPointFirst = 32931; // first of the new-nav-point commands (32931 to 32949)
constexpr int kCmdNewNavPointLast = 32949;
constexpr int kCmdNewLevel1 = 32932; // "&New nav point" (Ctrl+1); 32933 to 32937 start levels 2 to 6
constexpr int kCmdNewLevel6 = 32937;
constexpr int kCmdNewParagraph = 32938; // "Start Paragraph"
constexpr int kCmdNewSpecial = 32939;   // "Start Special"
constexpr int kCmdNewPage = 32940;      // "Start Page" (Ctrl+P)
constexpr int kCmdMergeBack = 32997;    // "Merge Back"
constexpr int kCmdMergeForward = 32998; // "MergeForward"
constexpr int kCmdNavPointUp = 33085;   // "Nav Point Up\tCtrl+<"
constexpr int kCmdNavPointDown = 33086; // "Nav Point Down\tCtrl+>"

// ---- Dialogs the document shows (CDocDialogs::HasDialog); each is its dialog resource --------------------
constexpr int kDlgGotoPage = 140;      // "Go To Page"
constexpr int kDlgBookmarkList = 8612; // "Book Marks"
constexpr int kDlgPageInfo = 8624;     // "Edit Page Info"
constexpr int kDlgNavList = 8627;      // the pick dialog of a navigation list
constexpr int kDlgGotoTime = 8628;     // "Go To Time"
constexpr int kDlgAboutBook = 155;     // "About The Book"
constexpr int kDlgNewBook = 8621;      // "New Book"
constexpr int kDlgOptionalContent = 8622; // "Optional Content"
// The property sheets and the file dialogs have no resource of their own: each takes the id of the command
// that shows it.
constexpr int kDlgMetaData = kCmdMetaData;
constexpr int kDlgProperties = kCmdProperties;
constexpr int kDlgSaveFile = kCmdSaveAs;
constexpr int kDlgOpenBookFile = 57601; // the Open File command

// ---- String ids -------------------------------------------------------------------------------------------
constexpr int kIdsOff = 2131;                // "Off\n"
constexpr int kIdsOn = 2132;                 // "On\n"
constexpr int kIdsBookLocked = 2058;         // the structure commands' refusal while the book is locked
constexpr int kIdsConfirmRemoveNavPoint = 2056; // "You are about to remove this nav point. Are you sure?"
constexpr int kIdsRemoveNavList = 2053;      // "You are about to permanently remove the %1 nav list ..."
constexpr int kIdsAutoAdvance = 2129;        // "Auto advance\n"
constexpr int kIdsConfirmDeleteAudio = 2057; // "You are about to permanently delete audio from this file..."
constexpr int kIdsConfirmDeleteText = 21972; // "You are about to permanently delete the text element %1 ..."
constexpr int kIdsEmptyNavList = 21973;      // "The %1 nav list has no targets yet. ..."
constexpr int kIdsNewPageValue = 21974;      // "Page %1 is already in this book: the new page has the number %2. ..."
constexpr int kIdsTimeOutOfRange = 2063;     // "Error, the time entered is out of range or invalid.\n"
constexpr int kIdsLevel = 2144;              // "Level\n", spoken before the level of a level change
constexpr int kIdsShelfItemFailed =
    2031; // "ERROR! An attempt to create a new bookshelf item for '%1' failed.\n"

// ---- DTD resources written beside a book ------------------------------------------------------------------
constexpr int kDtdOebPackage = 8518;  // "oebpkg101.dtd"
constexpr int kDtdOebEntities = 8519; // "oeb1.ent"
constexpr int kDtdNcx = 8520;         // "ncx110.dtd"
constexpr int kDtdSmil = 8521;        // "dtbsmil110.dtd"
constexpr int kDtdDtbook = 8522;      // "dtbook110.dtd"
