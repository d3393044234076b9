// The playback position inside the current SMIL file (clips of the current par, elapsed time, seeking, moving
// to an audio position, the text reference after every move), the spoken labels and book-end cues, the
// buffer notification and the playback toggles.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "document/book/dtbresource.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/records/customtest.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"

#include <algorithm>
#include <limits>

namespace
{

// The resource file of spoken cues in the program folder, and the items of the book ends.
constexpr const char* kCueFile = "vx.res";
constexpr const char* kBeginningOfBook = "beginning_of_book";
constexpr const char* kEndOfBook = "end_of_book";
// Pending navigation a book-end cue leaves for the volume change (CAppCore::m_nPendingNavigation).
constexpr int kPendingEndOfBook = 2;
constexpr int kPendingBeginningOfBook = 3;

} // namespace

// ---- Position and clips
// -------------------------------------------------------------------------------------

AUDIOINFO* CLektoDoc::GetClip(int code)
{
    if (m_clips.IsEmpty())
        return nullptr;
    const int last = m_clips.GetSize() - 1;
    int index = m_nClip;
    switch (code)
    {
    case kPosCurrent:
        break;
    case kPosFirst:
        index = 0;
        break;
    case kPosPrior:
        index = m_nClip - 1;
        break;
    case kPosNext:
        index = m_nClip + 1;
        break;
    case kPosLast:
        index = last;
        break;
    default:
        return nullptr;
    }
    if (index < 0)
    {
        m_nClip = 0;
        return nullptr;
    }
    if (index > last)
    {
        m_nClip = last;
        return nullptr;
    }
    SetClipIndex(index);
    if (g_bTrace)
        theLog << "Audio clip index set to " << index << ".\n";
    AUDIOINFO* clip = m_clips.GetAt(index);
    clip->m_nBuffer = m_nMainBuffer;
    if (clip->m_bstrMediaType.isEmpty() && m_pPackage)
        clip->m_bstrMediaType = m_pPackage->GetMediaType(clip->m_bstrSrc);
    return clip;
}

int CLektoDoc::SetClipIndex(int index)
{
    m_nClip = std::clamp(index, 0, std::max(0, m_clips.GetSize() - 1));
    return m_nClip;
}

void CLektoDoc::SetSpineIndex(int index)
{
    if (index >= 0 && index < m_spine.size())
        m_nSpineIndex = index;
}

int CLektoDoc::GetPosition() const
{
    if (m_nClip < 0 || m_nClip >= m_clips.GetSize())
        return 0;
    const AUDIOINFO* clip = m_clips.GetAt(m_nClip);
    return clip->m_nPosition + clip->m_nOffset;
}

int CLektoDoc::SetParClip(CAudioInfoList* list)
{
    if (!list || !m_pSmil || !m_pSmil->GetCurrentNode())
        return 0;
    m_pSmil->SetAudioFromList(m_pSmil->GetCurrentNode(), *list);
    UpdateAllViews(nullptr, kHintAudioClip);
    return 0;
}

bool CLektoDoc::OpenParText(const QString& path)
{
    const SFileStamp stamp = FileStampOf(path);
    const auto failed = m_textFailures.constFind(path);
    if (failed != m_textFailures.constEnd() && *failed == stamp)
    {
        TraceLog(QStringLiteral("The text file failed to open and has not changed since: ") + path +
                 QStringLiteral("\n"));
        return false;
    }
    if (m_pText->Open(path))
    {
        m_textFailures.remove(path);
        return true;
    }
    m_textFailures.insert(path, stamp);
    return false;
}

bool CLektoDoc::UpdateTextInfo()
{
    if (!m_pSmil || !m_pSmil->GetCurrentNode())
        return false;
    TraceLog(QStringLiteral("Updating text info.\n"));
    m_texts.DeleteAll();
    m_pSmil->GetTextList(m_texts, m_bstrBookFolder);
    if (!m_texts.IsEmpty())
    {
        m_bHasText = true;
        m_currentText = *m_texts.GetAt(0);
        if (!m_pText)
            m_pText = std::make_unique<CBookText>();
        bool bTextReady = true;
        // A view of an XHTML text is known by the XHTML file it shows: it is imported once, not at every par.
        if (m_currentText.m_bstrSrc != m_pText->GetSourcePath())
        {
            // Edits of the text shown so far are saved before another file replaces it; when they cannot be
            // saved that text stays (with its edits) and the move goes on without a text element.
            // A view of an XHTML text is never written: the book's text is the XHTML file.
            if (m_pText->IsModified() && !m_pText->IsHtmlView() && !m_pText->SaveText(m_pText->GetPath()))
            {
                TraceLog(QStringLiteral("Error, the changed text could not be saved; it stays open.\n"));
                bTextReady = false;
            }
            // Another XHTML text met during play is imported (and cleaned) here, on the window's thread: a
            // text whose repairs outgrow it is refused within tens of milliseconds of work, so the move
            // costs at most what cleaning an ordinary text of its size costs. A file that failed fails
            // again while it stays as it was: it was told of once, and every par into it goes on without it.
            else if (!OpenParText(m_currentText.m_bstrSrc))
            {
                m_bHasText = false;
                m_pText.reset();
                m_texts.DeleteAll();
                CloseViews(kViewKindText);
                bTextReady = false;
            }
        }
        if (bTextReady)
        {
            m_pText->SetCurrentNode(m_pText->FindNodeById(m_currentText.m_bstrId));
            m_currentText.m_bstrId = m_pText->GetAttribute(m_pText->GetCurrentNode(), QStringLiteral("id"));
        }
    }
    else
        TraceLog(QStringLiteral("Document has no text.\n"));
    UpdateAllViews(nullptr, kHintTextElement);
    UpdateAllViews(nullptr, kHintTextContent);
    TraceLog(QStringLiteral("Text node update completed.\n"));
    TraceLog(QStringLiteral("Updating audio info.\n"));
    if (!m_clips.IsEmpty())
    {
        if (m_nMainBuffer >= 0 && theAudioCtl.HasBuffer(m_nMainBuffer))
        {
            const AUDIOINFO* first = m_clips.GetAt(0);
            m_nFirstClipBase = first->m_nPosition;
            m_nFirstClipOffset = std::max(0, theAudioCtl.GetPosition(m_nMainBuffer) - first->m_nClipBegin);
        }
        m_clips.DeleteAll();
    }
    m_nClip = 0;
    m_bHasAudio = false;
    m_pSmil->GetAudioList(CXmlNode(), m_clips, m_nMainBuffer);
    if (!m_clips.IsEmpty())
    {
        m_bHasAudio = true;
        UpdateAllViews(nullptr, kHintAudioClip);
    }
    else if (m_texts.IsEmpty() || !m_bAllowTts)
        UpdateAllViews(nullptr, kHintStop);
    return m_bHasAudio || m_bHasText;
}

int CLektoDoc::GetElapsedTime() const
{
    const int position = theAudioCtl.GetPosition(m_nMainBuffer);
    if (theAudioCtl.GetLength(m_nMainBuffer) <= 0)
        return 0;
    qint64 elapsed = 0;
    const int current = std::min(m_nClip, m_clips.GetSize());
    for (int i = 0; i < current; ++i)
        elapsed += m_clips.GetAt(i)->GetDuration();
    if (m_nClip >= 0 && m_nClip < m_clips.GetSize())
        elapsed += position - m_clips.GetAt(m_nClip)->m_nClipBegin;
    return static_cast<int>(std::clamp<qint64>(elapsed, 0, std::numeric_limits<int>::max()));
}

int CLektoDoc::SeekElapsedTime(int ms)
{
    if (m_clips.IsEmpty())
        return 0;
    int remaining = ms == -1 ? m_clips.GetTotalDuration() : ms;
    int index = 0;
    while (index < m_clips.GetSize() && remaining >= m_clips.GetAt(index)->GetDuration())
        remaining -= m_clips.GetAt(index++)->GetDuration();
    m_nClip = std::min(index, m_clips.GetSize() - 1);
    UpdateAllViews(nullptr, kHintAudioClip);
    if (m_nClip >= 0 && m_nClip < m_clips.GetSize())
        theAudioCtl.SetPosition(m_nMainBuffer, m_clips.GetAt(m_nClip)->m_nClipBegin + remaining);
    return remaining;
}

bool CLektoDoc::NavigateSmilToPosition(int ms, int markType)
{
    if (g_bTrace)
        theLog << "Navigating SMIL to position " << ms << ", Mark type " << markType << ".\n";
    if (!m_pSmil)
        return false;
    const QString path = theAudioCtl.GetBufferPath(m_nMainBuffer);
    const CXmlNode par = m_pSmil->GetParNodeByAudioFilePosition(path, ms, markType);
    if (!par)
        return false;
    m_pSmil->SetCurrentNode(par);
    const QString navRef = m_pSmil->GetNavRef();
    if (!navRef.isEmpty())
        if (CNavPoint* point = m_navMap.GetNavPointById(navRef))
        {
            m_navMap.SetCurrentNavPoint(point);
            UpdateAllViews(nullptr, kHintNavPoint);
        }
    if (!m_pageMap.IsEmpty())
    {
        QString pageRef = m_pSmil->GetPageRef();
        if (pageRef.isEmpty())
            if (const CNavPoint* point = m_navMap.GetCurrentNavPoint())
                pageRef = point->m_bstrPageRef;
        if (pageRef.isEmpty())
            m_pageMap.ResetCurrentPage();
        else
            m_pageMap.SetCurrentPageById(pageRef);
    }
    UpdateTextInfo();
    const QString wanted = NormalizeSeparators(path);
    int found = -1;
    for (int i = 0; i < m_clips.GetSize() && found < 0; ++i)
    {
        const AUDIOINFO* clip = m_clips.GetAt(i);
        if (clip->GetDuration() == 0 ||
            NormalizeSeparators(clip->m_bstrSrc).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        if (g_bTrace)
            theLog << clip->Describe() << "\n";
        if (CSmil::ClipMatchesPosition(*clip, ms, markType))
            found = i;
    }
    if (found < 0)
        return false;
    UpdateTextInfo();
    SetClipIndex(found);
    theAudioCtl.SetPosition(m_nMainBuffer, ms);
    UpdateAllViews(nullptr, kHintAudioClip);
    return true;
}

QString CLektoDoc::FormatDuration(int ms, int noneValue, const QString& fallback)
{
    if (ms == noneValue)
        return fallback.isNull() ? QStringLiteral("") : fallback;
    // One of a unit is said in the singular ("1 hour"), any other number in the plural ("0 minutes").
    const auto count = [](int n, QLatin1String one, QLatin1String more)
    { return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : more); };
    return QStringLiteral("%1, %2 and %3.")
        .arg(count(ms / 3600000, QLatin1String("hour"), QLatin1String("hours")),
             count(ms % 3600000 / 60000, QLatin1String("minute"), QLatin1String("minutes")),
             count(ms % 3600000 % 60000 / 1000, QLatin1String("second"), QLatin1String("seconds")));
}

int CLektoDoc::GetBookHtml(QString& html)
{
    html.clear();
    if (!m_pText)
        return 0;
    return m_pText->GetBookHtml(html);
}

// ---- Labels and cues
// ----------------------------------------------------------------------------------------

bool CLektoDoc::PlayLabel(AUDIOINFO& clip, bool bTraceLoadFailure)
{
    if (clip.GetDuration() == 0)
        return false;
    if (m_nCueBuffer < 0 || !theAudioCtl.HasBuffer(m_nCueBuffer))
        m_nCueBuffer = theAudioCtl.CreateBuffer();
    if (m_nCueBuffer < 0)
        return true;
    const QString mainPath = m_nMainBuffer >= 0 ? theAudioCtl.GetBufferPath(m_nMainBuffer) : QString();
    clip.m_nBuffer = !mainPath.isEmpty() && clip.m_bstrSrc == mainPath ? m_nMainBuffer : m_nCueBuffer;
    if (theAudioCtl.GetBufferPath(clip.m_nBuffer) != clip.m_bstrSrc)
    {
        if (m_pPackage)
            clip.m_bstrMediaType = m_pPackage->GetMediaType(clip.m_bstrSrc);
        // A label replaces whatever cue still plays in the buffer (the engine loads no file into a busy one).
        if (clip.m_nBuffer == m_nCueBuffer && theAudioCtl.IsBufferBusy(m_nCueBuffer))
            theAudioCtl.StopBuffer(m_nCueBuffer);
        if (!theAudioCtl.LoadClip(&clip))
        {
            if (bTraceLoadFailure)
                TraceLog(QStringLiteral("Error, failed to load audio file.\n"));
            return true;
        }
    }
    theAudioCtl.PlayClip(&clip, 0);
    return true;
}

void CLektoDoc::PlayTitleAudio()
{
    if (!m_pNcx)
        return;
    m_pNcx->GetTitleAudio(m_titleAudio);
    if (g_bTrace)
        theLog << "Playing title audio:\n" << m_titleAudio.Describe() << "\n";
    if (!m_bAlive)
        return;
    AUDIOINFO clip = m_titleAudio;
    if (!PlayLabel(clip) && m_pPackage)
        TheDocSpeech().Speak(m_pPackage->GetTitle());
}

void CLektoDoc::PlayAuthorAudio()
{
    if (!m_pNcx)
        return;
    m_pNcx->GetAuthorAudio(m_authorAudio);
    if (!m_bAlive)
        return;
    AUDIOINFO clip = m_authorAudio;
    if (!PlayLabel(clip) && m_pPackage)
        TheDocSpeech().Speak(m_pPackage->GetAuthor());
}

void CLektoDoc::PlayNavHeading()
{
    if (m_navMap.GetSize() == 0 || !m_bAlive)
        return;
    TraceLog(QStringLiteral("Playing nav heading.\n"));
    const CNavPoint* point = m_navMap.GetCurrentNavPoint();
    if (!point)
    {
        TraceLog(QStringLiteral("Error, no current nav point.\n"));
        return;
    }
    AUDIOINFO clip = point->m_label.m_audio;
    if (clip.GetDuration() > 0)
    {
        TraceLog(QStringLiteral("Using audio.\n"));
        PlayLabel(clip, true);
        return;
    }
    TraceLog(QStringLiteral("Using text.\n"));
    // Without audio the heading is read only when the program speaks its own interface.
    if (TheDocSpeech().IsSelfVoicing())
        TheDocSpeech().Speak(point->m_label.m_bstrText);
}

void CLektoDoc::PlayPageAudio()
{
    if (m_pageMap.IsEmpty() || !m_bAlive)
        return;
    const CPagePoint* page = m_pageMap.GetCurrentPage();
    if (!page)
        return;
    AUDIOINFO clip = page->m_label.m_audio;
    if (!PlayLabel(clip))
        TheDocSpeech().Speak(page->m_label.m_bstrText);
}

std::unique_ptr<CDtbResource> CLektoDoc::GetResource(const QString& item)
{
    std::unique_ptr<CDtbResource> resource = CDtbResource::CreateObject();
    const qsizetype hash = item.lastIndexOf(QLatin1Char('#'));
    const QString file = hash < 0 ? item : item.left(hash);
    const QString xpath = hash < 0 ? QString() : item.mid(hash + 1);
    if (!file.isEmpty() && file != m_resources.GetPath())
    {
        QString resolved = file;
        // A file loaded once serves every later item: its path may be the resolved form of this one.
        if (!ResolvePath(resolved) || (resolved != m_resources.GetPath() && !m_resources.Load(resolved)))
        {
            ThePrompt().Ask(QStringLiteral("File not loaded."));
            return nullptr;
        }
    }
    if (!xpath.isEmpty())
    {
        CXmlNode node;
        if (m_resources.SelectSingleNode(xpath, node))
        {
            const CXmlNode text = m_resources.FirstChildElement(node, "text");
            if (text)
                resource->m_strText = m_resources.GetTextContent(text).trimmed();
            else
                ThePrompt().Ask(QStringLiteral("Text node not found."));
            const CXmlNode audio = m_resources.FirstChildElement(node, "audio");
            if (audio)
            {
                m_resources.GetAudioClip(audio, resource->m_audio);
                resource->m_audio.m_nBuffer = m_nCueBuffer;
            }
        }
        else
            ThePrompt().Ask(QStringLiteral("Resource not found."));
    }
    return resource;
}

void CLektoDoc::PlayBeginningOfBook()
{
    PlayBookEnd(kBeginningOfBook, kPendingBeginningOfBook);
}

void CLektoDoc::PlayEndOfBook()
{
    PlayBookEnd(kEndOfBook, kPendingEndOfBook);
}

void CLektoDoc::PlayBookEnd(const char* itemId, int pendingNavigation)
{
    if (!m_bAlive)
        return;
    if (!CheckVolume())
    {
        CAppCore& app = TheAppCore();
        app.m_nPendingNavigation = pendingNavigation;
        if (m_nSpineIndex >= 0 && m_nSpineIndex < m_spine.size())
            app.m_strPendingSmilRef = PendingRefOf(m_spine.at(m_nSpineIndex).m_strHref);
        theAudioCtl.Stop();
        PromptForVolume();
        return;
    }
    UpdateAllViews(nullptr, kHintStop);
    m_bCuePlayed = true;
    // A notification may have closed the cue buffer: the cue needs one to play in.
    if (m_nCueBuffer < 0 || !theAudioCtl.HasBuffer(m_nCueBuffer))
        m_nCueBuffer = theAudioCtl.CreateBuffer();
    const QString item = TheAppCore().GetProgramFolder() + QLatin1String(kCueFile) +
                         QStringLiteral("#//*[@id='%1']").arg(QLatin1String(itemId));
    std::unique_ptr<CDtbResource> resource = GetResource(item);
    if (!resource)
        return;
    theAudioCtl.PlayClip(&resource->m_audio, 0);
    TraceLog(resource->m_strText + QLatin1Char('\n'));
    UpdateStatusLine(resource->m_strText);
}

void CLektoDoc::OnAudioNotify(int buffer, int lowWord, int lParam)
{
    (void)lowWord;
    (void)lParam;
    // Every document hears every buffer's notification: only its own edit and cue buffers are closed here.
    // A buffer of another owner (the next book while this one closes, the Book Shelf's preview) is left
    // alone, or its owner would go on with the number of a buffer that is gone (or of a newer one).
    // Closing through the member itself leaves it at -1, so that no later play or close uses the id of a
    // buffer that is gone.
    if (buffer >= 0 && buffer == m_nEditBuffer)
        theAudioCtl.CloseBuffer(m_nEditBuffer);
    else if (buffer >= 0 && buffer == m_nCueBuffer)
        theAudioCtl.CloseBuffer(m_nCueBuffer);
    if (m_bClosing && !theAudioCtl.IsBufferBusy(-1))
        OnCloseDocument();
}

// ---- Playback commands
// --------------------------------------------------------------------------------------

std::vector<CLektoDoc::SDocCommand> CLektoDoc::PlayCommands()
{
    return {
        {kCmdCyclePlaybackMode, &CLektoDoc::OnCyclePlaybackMode, nullptr},
        {kCmdAllowTts, &CLektoDoc::OnAllowTts, &CLektoDoc::OnUpdateAllowTts},
        {kCmdAutoAdvance, &CLektoDoc::OnAutoAdvance, &CLektoDoc::OnUpdateAutoAdvance},
        {kCmdSentences, &CLektoDoc::OnSentences, &CLektoDoc::OnUpdateSentences},
        {kCmdOptionalContent, &CLektoDoc::OnSelectOptionalContent, nullptr},
        {kCmdPageInfo, &CLektoDoc::OnPageInfo, &CLektoDoc::OnUpdatePageInfo},
        {kCmdGotoPage, nullptr, &CLektoDoc::OnUpdateGotoPage},
        {kCmdNextPage, nullptr, &CLektoDoc::OnUpdateNextPage},
        {kCmdPreviousPage, nullptr, &CLektoDoc::OnUpdatePreviousPage},
    };
}

void CLektoDoc::OnCyclePlaybackMode()
{
    // Compared as unsigned: a negative stored mode counts as one above the range.
    unsigned mode = static_cast<unsigned>(m_nPlaybackMode);
    if (mode < static_cast<unsigned>(kPlaybackAudioOnly))
        mode = kPlaybackTtsOnly;
    else if (mode > static_cast<unsigned>(kPlaybackTtsOnly))
        mode = kPlaybackAudioOnly;
    m_nPlaybackMode =
        mode == static_cast<unsigned>(kPlaybackTtsOnly) ? kPlaybackAudioOnly : static_cast<int>(mode) + 1;
    UpdateAllViews(nullptr, kHintStop);
    SpeakStatus(m_nPlaybackMode);
    UpdateAllViews(nullptr, kHintPlay);
}

bool CLektoDoc::ReadsTextBySpeech() const
{
    // A producer checking narration against the text must hear the narration, not speech in its place.
    return m_bAllowTts &&
           (!m_bHasAudio || m_nPlaybackMode == kPlaybackTtsOnly || m_nPlaybackMode == kPlaybackTtsWithAudio);
}

void CLektoDoc::OnAllowTts()
{
    m_bAllowTts = !m_bAllowTts;
    SpeakStatus(m_bAllowTts ? kIdsOn : kIdsOff);
    WriteSetting(kTtsAllow, m_bAllowTts);
}

void CLektoDoc::OnUpdateAllowTts(SCmdState& state) const
{
    state.bChecked = m_bAllowTts;
}

void CLektoDoc::OnAutoAdvance()
{
    m_bAutoAdvance = ReadSetting(kAutoAdvance);
    SpeakStatus(kIdsAutoAdvance);
    m_bAutoAdvance = !m_bAutoAdvance;
    SpeakStatus(m_bAutoAdvance ? kIdsOn : kIdsOff);
    WriteSetting(kAutoAdvance, m_bAutoAdvance);
    UpdateAllViews(nullptr, kHintSettings);
}

void CLektoDoc::OnUpdateAutoAdvance(SCmdState& state) const
{
    state.bChecked = ReadSetting(kAutoAdvance);
}

void CLektoDoc::OnSentences()
{
    WriteSetting(kSentences, !ReadSetting(kSentences));
    UpdateAllViews(nullptr, kHintSettings);
}

void CLektoDoc::OnUpdateSentences(SCmdState& state) const
{
    state.bChecked = ReadSetting(kSentences);
}

void CLektoDoc::OnSelectOptionalContent()
{
    if (!m_pSmil)
        return;
    CCustomTestList tests;
    m_pSmil->ReadCustomTests(tests);
    if (TheDocDialogs().RunOptionalContent(tests))
        m_pSmil->WriteCustomTests(tests);
}

void CLektoDoc::OnPageInfo()
{
    if (!m_pNcx)
        return;
    m_pNcx->WritePageList(&m_pageMap);
    if (TheDocDialogs().RunPageInfo(*this, m_pageMap))
    {
        m_pNcx->WritePageList(&m_pageMap);
        m_pNcx->SetModified(true);
        return;
    }
    // Cancel drops what the dialog changed: the pages and the project file's page settings come back.
    m_pNcx->BuildPageMap(&m_pageMap);
    ReadProjectFile();
}

void CLektoDoc::OnUpdateNeedsPages(SCmdState& state) const
{
    state.bEnabled = !m_pageMap.IsEmpty();
}

void CLektoDoc::OnUpdateNextPage(SCmdState& state) const
{
    // With no page current the moves go on from the page the current par lies on.
    const int current = m_pageMap.GetCurrentPage() ? m_pageMap.m_nCurrent : PageIndexAtCurrentPar();
    state.bEnabled = !m_pageMap.IsEmpty() && current < m_pageMap.GetSize() - 1;
}

void CLektoDoc::OnUpdatePreviousPage(SCmdState& state) const
{
    const int current = m_pageMap.GetCurrentPage() ? m_pageMap.m_nCurrent : PageIndexAtCurrentPar();
    state.bEnabled = !m_pageMap.IsEmpty() && current > 0;
}
