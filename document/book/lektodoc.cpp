/*
 * Forms the core of the open book document: it sets up and frees the audio buffers and book parts,
 * runs commands and spreads changes to the views. A command is looked up in the command table
 * first and then in the id ranges, and handlers such as OnAutoSync report their change through
 * UpdateAllViews. That call may load the current clip's audio into the main buffer before it tells
 * the views, and it ends by refreshing the status line. CNavTreeHold delays nav tree hints over a
 * series of changes, so that the views hear of them once. The view list, the clip list,
 * m_nMainBuffer and m_nTransport are shared by these steps.
 */
#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "document/book/navrefindex.h"
#include "model/common/profilekeys.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/distinfo/distinfo.h"
#include "model/nav/highlite.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/ncc/dtbook2ncc.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "model/xml/xmlreadahead.h"

#include <QFile>

#include <algorithm>

namespace
{

// The message id the speech engine sends its word-progress notifications with.
constexpr int kSpeechWordNotify = 8003;

} // namespace

CLektoDoc::CLektoDoc()
{
    m_bAllowTts = ReadSetting(kTtsAllow);
    m_bAutoAdvance = ReadSetting(kAutoAdvance);
    m_bAutoPlay = ReadSetting(kAutoPlay);
    m_bAutoSave = ReadSetting(kAutoSave);
    m_nAutoSaveLevel = ReadSetting(kAutoSaveLevel);
    m_nOpenViews = ReadSetting(kViews);
    m_nNavLevel = 1;
    m_nVolume = 0;
    m_nPlaybackMode = kPlaybackAudioWithTts;
    // -1 stands for no buffer yet. The edit and cue buffers are created at once, the main one when
    // LoadCurrentClipAudio or OnShowMeter first needs it.
    m_nMainBuffer = -1;
    m_nEditBuffer = theAudioCtl.CreateBuffer();
    m_nCueBuffer = theAudioCtl.CreateBuffer();
    m_bstrUidElementId = QStringLiteral("uid");
    LoadSkipSettings();
    m_bLocked = false;
    m_bWritable = true;
    // The temp folder outlives the document, so a file left there by an earlier one is removed
    // before this one can come upon it.
    QFile::remove(TheAppCore().m_strTempFolder + QStringLiteral("TitleAuthor.mp3"));
    m_bOpenComplete = false;
    TheDocSpeech().SetWordNotify(kSpeechWordNotify);
    // The connection is kept because the lambda captures this and no receiver object is given
    // whose end would break it; the destructor has to disconnect it.
    m_audioNotifyConnection = QObject::connect(&theAudioCtl, &CAudioCtl::AudioNotify,
                                               [this](int buffer, int lowWord, int lParam)
                                               { OnAudioNotify(buffer, lowWord, lParam); });
}

CLektoDoc::~CLektoDoc()
{
    TraceLog(QStringLiteral("Destroying document.\n"));
    // Comes before the buffers are closed: a notification raised by the closing would otherwise
    // run OnAudioNotify on a document that is being taken apart.
    QObject::disconnect(m_audioNotifyConnection);
    theAudioCtl.CloseBuffer(m_nEditBuffer);
    theAudioCtl.CloseBuffer(m_nCueBuffer);
    theAudioCtl.CloseBuffer(m_nMainBuffer);
    m_clips.DeleteAll();
    m_texts.DeleteAll();
    if (m_navMap.GetSize() > 0)
        m_navMap.DeleteAll();
    if (!m_pageMap.IsEmpty())
        m_pageMap.DeleteAll();
    m_pPackage.reset();
    m_pSmil.reset();
    m_pNcx.reset();
    m_pNcc.reset();
    m_pText.reset();
    m_pDistInfo.reset();
    TraceLog(QStringLiteral("Destroying document, OK\n"));
}

std::unique_ptr<CLektoDoc> CLektoDoc::CreateObject()
{
    return std::make_unique<CLektoDoc>();
}

// ---- The framework document's part ------------------------------------------------------------------------

void CLektoDoc::SetTitle(const QString& title)
{
    m_strTitle = title;
    TheDocFrame().OnTitleChanged(*this);
}

// Null and a view already listed are ignored, so a view gets each hint once even if it is added
// twice.
void CLektoDoc::AddView(CDocView* view)
{
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

// May be called while UpdateAllViews is walking its copy of the list; that loop looks here again
// before it calls a view. A view that is not listed changes nothing.
void CLektoDoc::RemoveView(CDocView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

// The table goes before the ranges. The page command 32960 lies inside the navigate range 32950 to
// 32979, so a table entry with a handler keeps it from OnNavigateCommand. False means that the id
// is not the document's. The command's enabled state is not asked for here.
bool CLektoDoc::OnCommand(int id)
{
    // A command may need the whole map (a move, an edit, a save): the mapping after the open is completed.
    FinishSpineMapping();
    // An entry without a handler only answers the command's state (the command runs elsewhere).
    for (const SDocCommand& command : GetCommandMap())
        if (command.nId == id && command.pRun)
        {
            (this->*command.pRun)();
            return true;
        }
    if (IsAudioCommand(id))
    {
        OnAudioCommand(id);
        return true;
    }
    if (IsNavigateCommand(id))
    {
        OnNavigateCommand(id);
        return true;
    }
    if (IsNavListCommand(id))
    {
        OnNavList(id);
        return true;
    }
    if (IsNewNavPointCommand(id))
    {
        OnNewNavPoint(id);
        return true;
    }
    return false;
}

namespace
{
// The commands that show a dialog of the user interface, with that dialog (kDlg... of docids.h).
struct SDialogCommand
{
    int nId;
    int nDialog;
};
// OnUpdateCommand disables a command listed here when its dialog is not available. A command
// without a row keeps the state its own updater gave.
constexpr SDialogCommand kDialogCommands[] = {
    {kCmdAboutBook, kDlgAboutBook}, {kCmdOptionalContent, kDlgOptionalContent},
    {kCmdSaveAs, kDlgSaveFile},     {kCmdProperties, kDlgProperties},
    {kCmdMetaData, kDlgMetaData},
};
} // namespace

// Makes the same tests as OnCommand without running anything, so a new range or a changed order
// belongs in both. Whether the command is enabled at the moment is OnUpdateCommand's answer.
bool CLektoDoc::HasCommandHandler(int id)
{
    // An entry that only answers the state leaves the running to the command ranges below.
    for (const SDocCommand& command : GetCommandMap())
        if (command.nId == id && command.pRun)
            return true;
    return IsAudioCommand(id) || IsNavigateCommand(id) || IsNavListCommand(id) || IsNewNavPointCommand(id);
}

// Here a table entry counts even without a run handler: it gives the state of a command that one
// of the ranges runs. For an unknown id the result is false and the state stays untouched.
bool CLektoDoc::OnUpdateCommand(int id, SCmdState& state) const
{
    for (const SDocCommand& command : GetCommandMap())
        if (command.nId == id)
        {
            // Reset first, so that an entry without an updater gives the default state and not
            // what the caller's variable held before.
            state = SCmdState();
            if (command.pUpdate)
                (this->*command.pUpdate)(state);
            // A command whose dialog the program lacks would show nothing and do nothing.
            for (const SDialogCommand& shown : kDialogCommands)
                if (shown.nId == id && !TheDocDialogs().HasDialog(shown.nDialog))
                    state.bEnabled = false;
            return true;
        }
    if (IsAudioCommand(id))
    {
        OnUpdateAudioCommand(id, state);
        return true;
    }
    if (IsNavigateCommand(id))
    {
        // The navigate commands have no conditions of their own; those that need one take it from
        // a table entry above.
        state = SCmdState();
        return true;
    }
    if (IsNavListCommand(id))
    {
        OnUpdateNavList(id, state);
        return true;
    }
    if (IsNewNavPointCommand(id))
    {
        OnUpdateNewNavPoint(id, state);
        return true;
    }
    return false;
}

// A null third member means that the command keeps the default state. ZedVal and NlsVal share one
// updater because both need the validators and a package.
std::vector<CLektoDoc::SDocCommand> CLektoDoc::CoreCommands()
{
    return {
        {kCmdFileClose, &CLektoDoc::OnFileClose, nullptr},
        {kCmdLockBook, &CLektoDoc::OnLockBook, &CLektoDoc::OnUpdateLockBook},
        {kCmdShowMeter, &CLektoDoc::OnShowMeter, nullptr},
        {kCmdAutoSync, &CLektoDoc::OnAutoSync, &CLektoDoc::OnUpdateAutoSync},
        {kCmdAboutBook, &CLektoDoc::OnAboutBook, nullptr},
        {kCmdBuildDistribution, &CLektoDoc::OnBuildDistribution, &CLektoDoc::OnUpdateBuildDistribution},
        {kCmdZedVal, &CLektoDoc::OnZedVal, &CLektoDoc::OnUpdateValidatePackage},
        {kCmdNlsVal, &CLektoDoc::OnNlsVal, &CLektoDoc::OnUpdateValidatePackage},
        {kCmdValidateBuiltCopy, &CLektoDoc::OnValidateBuiltCopy, &CLektoDoc::OnUpdateValidateBuiltCopy},
    };
}

// ---- Opening ----------------------------------------------------------------------------------------------

bool CLektoDoc::OnNewDocument()
{
    TraceLog(QStringLiteral("Creating new document.\n"));
    m_bOpenComplete = false;
    m_strSpeechText.clear();
    // While this is false UpdateAllViews loads no clip audio, so hints sent now only reach the
    // views.
    m_bComplete = false;
    m_bClosing = false;
    m_nFirstClipOffset = 0;
    m_nFirstClipBase = 0;
    m_clips.DeleteAll();
    // -1 stands for no current clip. The old index would point into the list just emptied.
    m_nClip = -1;
    m_nFileKind = kFileKindOpf;
    m_pShelfItem = nullptr;
    // The framework's own step: a fresh, unmodified document.
    SetModifiedFlag(false);
    // Set last, when the fields above have their new values.
    m_bOpenComplete = true;
    TraceLog(QStringLiteral("New document created.\n"));
    return true;
}

void CLektoDoc::LoadSkipSettings()
{
    m_nFrSkipInterval = ReadSetting(kFrSkipInterval);
    m_nFrSkipPlay = ReadSetting(kFrSkipPlay);
    m_nScrubSkipInterval = ReadSetting(kScrubSkipInterval);
    m_nScrubSkipPlay = ReadSetting(kScrubSkipPlay);
}

// ---- Update hints -----------------------------------------------------------------------------------------

void CLektoDoc::UpdateAllViews(CDocView* sender, quint32 hint, void* hintObject)
{
    if (!m_bAlive)
        return;
    if (hint & kHintNavTree)
    {
        // While a hold is open the nav tree flag is taken out and remembered. A hint of 0x11 goes
        // on as 0x1. A hint of 0x10 ends here, even with a command id in its high 16 bits, because
        // only the low 16 are tested.
        if (m_nNavTreeHolds > 0)
        {
            m_bNavTreeHeld = true;
            hint &= ~kHintNavTree;
            if ((hint & kHintFlagMask) == 0)
                return;
        }
        else
            m_bNavTreeHeld = false;
    }
    if (m_bComplete)
    {
        if (g_bTrace)
            theLog << QStringLiteral("UpdateAllViews( NULL, %1)\n").arg(hint, 8, 16, QLatin1Char('0'));
        // The audio is put in place before the views hear of the clip, so that they find the right
        // file in the main buffer. No file is switched while recording. A failed load ends the
        // call: no view is told, whatever other flags the hint carries.
        if ((hint & kHintAudioClip) && m_bHasAudio && !m_clips.IsEmpty() &&
            m_nTransport != kTransportStateRecording && !LoadCurrentClipAudio())
            return;
    }
    // A view may close itself while told: walk a copy.
    const std::vector<CDocView*> views = m_views;
    // The second test skips a view that an earlier view's OnUpdate removed; its pointer in the
    // copy may no longer be valid. A view added meanwhile is told from the next call on.
    for (CDocView* view : views)
        if (view != sender && std::find(m_views.begin(), m_views.end(), view) != m_views.end())
            view->OnUpdate(sender, hint, hintObject);
    UpdateStatusLine();
}

// Holds are counted, so they can be nested, and the inner one ending does not release the outer
// one's delay.
CLektoDoc::CNavTreeHold::CNavTreeHold(CLektoDoc& doc) : m_pDoc(&doc)
{
    ++doc.m_nNavTreeHolds;
}

CLektoDoc::CNavTreeHold::~CNavTreeHold()
{
    End();
}

// The last hold to end sends one hint, and only if a change was held back. With two nested holds
// and three tree changes the count goes from 2 to 1 to 0 and the views are told once.
void CLektoDoc::CNavTreeHold::End()
{
    if (!m_pDoc)
        return;
    CLektoDoc& doc = *m_pDoc;
    // Cleared before the views are told, so that the destructor's later call, or one made by a
    // view meanwhile, does not lower the count a second time.
    m_pDoc = nullptr;
    // The count has to be 0 before UpdateAllViews runs, or the hint would be held back again.
    if (--doc.m_nNavTreeHolds == 0 && doc.m_bNavTreeHeld)
        doc.UpdateAllViews(nullptr, kHintNavTree);
}

// For a caller that tells the views itself or has nothing to tell. An inner hold leaves the
// remembered change alone, so the outer one can still send it.
void CLektoDoc::CNavTreeHold::EndUntold()
{
    if (!m_pDoc)
        return;
    if (--m_pDoc->m_nNavTreeHolds == 0)
        m_pDoc->m_bNavTreeHeld = false;
    m_pDoc = nullptr;
}

// Brings the current clip's file into the main buffer and places the buffer at the clip's begin.
// No current clip counts as success. False means that changed audio could not be saved, or that
// the buffer or the file could not be had.
bool CLektoDoc::LoadCurrentClipAudio()
{
    AUDIOINFO* clip = GetClip(kPosCurrent);
    if (!clip)
        return true;
    const QString oldFile = m_nMainBuffer >= 0 ? theAudioCtl.GetBufferPath(m_nMainBuffer) : QString();
    const QString newFile = clip->m_bstrSrc;
    if (g_bTrace)
        theLog << "Checking for new file.\nOld file: " << GetFileNamePart(oldFile)
               << "\nNew file: " << GetFileNamePart(newFile) << "\n";
    // Auto play is off while the file is exchanged. Each return below puts the old value back; a
    // new return has to do so too.
    const bool bAutoPlay = m_bAutoPlay;
    m_bAutoPlay = false;
    // The whole path decides: "a/01.wav" and "b/01.wav" are two files.
    if (!newFile.isEmpty() && NormalizeSeparators(newFile) != NormalizeSeparators(oldFile))
    {
        if (g_bTrace)
            theLog << "Loading new audio file \"" << GetFileNamePart(newFile) << "\".\n";
        // A pause, not a stop: the book's audio halts while the other file loads, and the transport stays
        // playing, so that the audio view plays on from the new clip.
        if (m_nTransport == kTransportStatePlaying && m_nMainBuffer >= 0)
            theAudioCtl.StopBuffer(m_nMainBuffer);
        if (m_nMainBuffer >= 0 && theAudioCtl.IsBufferModified(m_nMainBuffer))
        {
            // Unsaved audio is never dropped for another file: when it cannot be saved the switch stops.
            if (!theAudioCtl.SaveBuffer(m_nMainBuffer, false))
            {
                TraceLog(
                    QStringLiteral("Error, the changed audio could not be saved; the file stays loaded.\n"));
                m_bAutoPlay = bAutoPlay;
                return false;
            }
            // Done only once the save has succeeded. The path was read at the top, before LoadClip
            // can give the buffer another one.
            AddAudioToManifest(oldFile);
        }
        if (m_nMainBuffer < 0)
            m_nMainBuffer = theAudioCtl.CreateBuffer();
        if (m_nMainBuffer < 0)
        {
            m_bAutoPlay = bAutoPlay;
            return false;
        }
        // LoadClip is given only the clip, so the clip has to name its buffer beforehand.
        clip->m_nBuffer = m_nMainBuffer;
        if (!theAudioCtl.LoadClip(clip))
        {
            // The clip keeps its times (a later write-back stores them, not zeros); it is only unavailable.
            clip->m_nFlags |= kClipUnavailable;
            // Hints for the same clip try the load again each time, but the message comes once per
            // path, until a different file fails.
            if (clip->m_bstrSrc != m_strAudioMissingSaid)
            {
                // Said as playback reaches it: the silence that follows is not the recording's.
                m_strAudioMissingSaid = clip->m_bstrSrc;
                const QString text =
                    (FileExists(clip->m_bstrSrc) == 1 ? QStringLiteral("Audio file cannot be played: %1")
                                                      : QStringLiteral("Audio file missing: %1"))
                        .arg(GetFileNamePart(clip->m_bstrSrc));
                TraceLog(text + QLatin1Char('\n'));
                UpdateStatusLine(text);
                TheDocSpeech().Speak(text);
            }
            m_bstrLoadedAudio.clear();
            // With the path empty, the next call finds old and new path different and tries to
            // load again. With the path left in place, the failed file could pass for loaded.
            theAudioCtl.SetBufferPath(m_nMainBuffer, QString());
            m_bAutoPlay = bAutoPlay;
            return false;
        }
    }
    clip->m_nFlags &= ~kClipUnavailable;
    m_bstrLoadedAudio = clip->m_bstrSrc;
    m_bAutoPlay = bAutoPlay;
    // The position is set only when the clip changes. A repeated hint for the same clip would
    // otherwise throw playback back to the clip's begin.
    if (clip->m_bstrSmilId != m_bstrPositionedClipId)
    {
        theAudioCtl.SetPosition(m_nMainBuffer, clip->m_nClipBegin);
        m_bstrPositionedClipId = clip->m_bstrSmilId;
    }
    // An open end becomes the file's length: begin 1500, end 0 and length 60000 give the end
    // 60000. A clip with begin 0 and end 0 is left as it is.
    if (clip->m_nClipBegin > 0 && clip->m_nClipEnd <= 0)
        clip->m_nClipEnd = theAudioCtl.GetLength(m_nMainBuffer);
    return true;
}

// ---- Status line ------------------------------------------------------------------------------------------

QString CLektoDoc::MakeStatusText() const
{
    // For class "h1", id "n3", page "12" and content file "ch1.xml" the text becomes "h1#n3
    // Page#12 ch1.xml". Without a nav point or a page that part is left out.
    QString text;
    const CNavPoint* point = m_navMap.GetCurrentNavPoint();
    if (point)
        text += point->m_bstrClass + QLatin1Char('#') + point->m_bstrId + QLatin1Char(' ');
    if (const CPagePoint* page = m_pageMap.GetCurrentPage())
        text += QStringLiteral(" Page#") + page->m_label.m_bstrText + QLatin1Char(' ');
    if (point)
        text += GetFileNamePart(point->GetContentFile());
    // The index may be -1 or past the end after the list was emptied, so it is tested before use.
    if (m_nClip >= 0 && m_nClip < m_clips.GetSize())
    {
        const AUDIOINFO* clip = m_clips.GetAt(m_nClip);
        if (clip->GetDuration() == 0 || (clip->m_nFlags & kClipUnavailable))
            text += QStringLiteral(" (Audio not available)");
    }
    return text;
}

void CLektoDoc::UpdateStatusLine(const QString& text)
{
    CDocFrame& frame = TheDocFrame();
    if (!frame.HasMainWindow())
        return;
    // Null asks for the built text; an empty text that is not null is shown as it is and blanks
    // the line.
    frame.SetMessageText(text.isNull() ? MakeStatusText() : text);
}

void CLektoDoc::AnnounceStatusLine(const QString& text)
{
    CDocFrame& frame = TheDocFrame();
    if (frame.HasMainWindow())
        frame.AnnounceMessageText(text);
}

void CLektoDoc::TellStatus(const QString& text)
{
    AnnounceStatusLine(text);
    SpeakStatusText(text);
}

// ---- Validation messages ----------------------------------------------------------------------------------

bool CLektoDoc::GetErrorInfo(int code, CVxErrorInfo& out)
{
    if (g_bTrace)
        theLog << "Getting error info.\n"
               << "Current index = " << m_nError << "\n";
    // The output is written only when the result is true, so the caller has to test the result
    // before using it.
    if (m_errors.IsEmpty())
        return false;
    const int last = m_errors.GetSize() - 1;
    int index = 0;
    switch (code)
    {
    case kPosCurrent:
        index = m_nError;
        break;
    case kPosFirst:
        index = 0;
        break;
    case kPosPrior:
        index = m_nError - 1;
        break;
    case kPosNext:
        index = m_nError + 1;
        break;
    case kPosLast:
        index = last;
        break;
    default:
        return false;
    }
    // Running off either end leaves the index on the nearest message and returns false. With three
    // messages and index 2, a step to the next asks for 3, stays at 2 and fails, so the caller can
    // tell that the end was reached.
    if (index < 0)
    {
        m_nError = 0;
        return false;
    }
    if (index > last)
    {
        m_nError = last;
        return false;
    }
    if (index != m_nError)
    {
        m_nError = index;
        if (g_bTrace)
            theLog << "Error list index set to _T(" << index << ".\n";
    }
    out = m_errors.GetAt(index);
    return true;
}

// ---- Title ------------------------------------------------------------------------------------------------

void CLektoDoc::NoteBookTitle(const QString& title, const AUDIOINFO* titleAudio)
{
    // Null means that no title is given and the present one stays. An empty title is taken over.
    if (!title.isNull())
    {
        SetTitle(title);
        m_bstrTitle = title;
    }
    if (titleAudio)
    {
        m_titleAudio = *titleAudio;
        // The root nav point's label holds its own copy of the title audio, so both have to change
        // together. The label's text is left to SetBookTitle.
        if (m_navMap.GetSize() > 0)
            if (CNavPoint* root = m_navMap.GetRootNavPoint())
                root->m_label.m_audio = *titleAudio;
    }
}

// Goes further than NoteBookTitle: the title also reaches the root nav point's text and the NCX. A
// book without a nav map or an NCX skips that part.
void CLektoDoc::SetBookTitle(const QString& title, const AUDIOINFO* titleAudio)
{
    NoteBookTitle(title, titleAudio);
    if (m_navMap.GetSize() > 0)
        if (CNavPoint* root = m_navMap.GetRootNavPoint())
        {
            // The nav tree hint goes out only when the root's text really changes, so setting the
            // same title again does not make the views renew their tree.
            if (!title.isNull() && title != root->m_label.m_bstrText)
            {
                root->m_label.m_bstrText = GetBookTitle();
                UpdateAllViews(nullptr, kHintNavTree);
            }
        }
    if (m_pNcx)
    {
        // The NCX drops its title audio for a null clip; no clip given means the audio stays as it is.
        AUDIOINFO kept;
        if (!titleAudio)
            m_pNcx->GetTitleAudio(kept);
        // With no clip given, the NCX's own audio is read out and handed back. If its duration is
        // 0 there is nothing to keep and null is passed.
        m_pNcx->SetTitle(title, titleAudio ? titleAudio : (kept.GetDuration() > 0 ? &kept : nullptr));
    }
}

// ---- Commands ---------------------------------------------------------------------------------------------

void CLektoDoc::OnFileClose()
{
    // The framework's close-file step: the save prompt, then the close.
    if (!SaveModified())
        return;
    OnCloseDocument();
    // From here on no member of this document is used, only objects of the application, as the
    // document has just been closed.
    if (!TheAppCore().GetActiveBook())
        TheDocApplication().OnOpenBook();
}

void CLektoDoc::OnLockBook()
{
    if (m_bLocked)
    {
        PlayOffSound();
        m_bLocked = false;
    }
    else
    {
        PlayOnSound();
        m_bLocked = true;
    }
}

void CLektoDoc::OnUpdateLockBook(SCmdState& state) const
{
    state.bChecked = m_bLocked;
}

void CLektoDoc::OnBuildDistribution()
{
    if (TheDocProduction().HasDistributionBuild())
        TheDocProduction().BuildDistribution(*this);
}

void CLektoDoc::OnUpdateBuildDistribution(SCmdState& state) const
{
    // The build needs the package, the current SMIL file and the NCX of a Z39.86 book.
    state.bEnabled = TheDocProduction().HasDistributionBuild() && m_pPackage && m_pSmil && m_pNcx;
}

void CLektoDoc::OnZedVal()
{
    // Tested again although the updater disables the command, because OnCommand runs a handler
    // without asking for its state.
    if (TheDocProduction().HasValidators() && m_pPackage)
        TheDocProduction().RunZedVal(*this, nullptr);
}

void CLektoDoc::OnNlsVal()
{
    if (TheDocProduction().HasValidators() && m_pPackage)
        TheDocProduction().RunNlsValidators(*this, nullptr);
}

void CLektoDoc::OnUpdateValidatePackage(SCmdState& state) const
{
    state.bEnabled = TheDocProduction().HasValidators() && m_pPackage;
}

void CLektoDoc::OnValidateBuiltCopy()
{
    if (TheDocProduction().HasValidators())
        TheDocProduction().ValidateBuiltCopy(*this);
}

void CLektoDoc::OnUpdateValidateBuiltCopy(SCmdState& state) const
{
    // Needs no package, unlike the two commands above: what is validated is the distribution copy,
    // not the open book.
    state.bEnabled = TheDocProduction().HasValidators();
}

void CLektoDoc::OnShowMeter()
{
    // The meter is shown only when there is a main buffer, so one is created if no audio has been
    // loaded yet. LoadCurrentClipAudio later loads into the same buffer. If creation fails,
    // nothing is shown.
    if (m_nMainBuffer == -1)
        m_nMainBuffer = theAudioCtl.CreateBuffer();
    if (m_nMainBuffer >= 0)
        theAudioCtl.ShowMeter(1);
}

void CLektoDoc::OnAutoSync()
{
    // Switched first, so that the spoken word and the views, which hear of it through the settings
    // hint, go by the new value.
    m_bAutoSync = !m_bAutoSync;
    SpeakStatus(m_bAutoSync ? kIdsOn : kIdsOff);
    UpdateAllViews(nullptr, kHintSettings);
}

void CLektoDoc::OnUpdateAutoSync(SCmdState& state) const
{
    state.bChecked = m_bAutoSync;
}

void CLektoDoc::OnAboutBook()
{
    if (!m_pPackage)
        return;
    CDTBook3Package& package = *m_pPackage;
    SAboutBookData data;
    // The generator comes from the NCX and is empty without one. The unique id is the document's
    // own and the role is the fixed code for an author; the other fields come from the package,
    // which is why a book without a package shows no dialog.
    data.strGenerator = m_pNcx ? m_pNcx->GetGenerator() : QString();
    data.strTitle = package.GetTitle();
    data.strUid = m_bstrUid;
    data.strAuthor = package.GetAuthor();
    data.strRole = QStringLiteral("aut");
    data.strPublisher = package.GetPublisher();
    data.strDescription = package.GetDescription();
    data.strDate = package.GetDate();
    data.strLanguage = package.GetLanguage();
    data.strMultimediaType = package.GetMultimediaType();
    data.strRights = package.GetRights();
    data.strProducer = package.GetProducer();
    data.strProducedDate = package.GetProducedDate();
    data.strFormat = package.GetFormat();
    data.strAudioFormat = package.GetAudioFormat();
    data.strTotalTime = package.GetTotalTime();
    TheDocDialogs().RunAboutBook(data);
}
