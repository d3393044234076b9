// Navigation beyond the par steps: by SMIL reference, nav point, book text, label, level, book time, page and
// bookmark, and the handlers of the navigate commands (32950 to 32979), the Book Mark List and the
// navigation lists. A handler stops playback before it moves, tells the views with the command id in the
// hint, and plays on or plays the new phrase afterwards.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/timestring.h"
#include "model/nav/navpoint.h"
#include "model/nav/navref.h"
#include "model/nav/pagepoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"

#include <QHash>
#include <QMap>

#include <algorithm>

namespace
{

// Level codes of NavigateLevel beyond the levels 1 to 6.
constexpr int kLevelTellViews = 13;
constexpr int kLevelDeeper = 18;
constexpr int kLevelShallower = 19;
constexpr int kDeepestLevel = 6;
// The longest time text Go To Time reads.
constexpr int kTimeTextLimit = 15;
// The pending volume navigation of a SMIL reference (CAppCore::m_nPendingNavigation).
constexpr int kPendingSmilRef = 1;
// The flags of the hint every navigate command ends with: clip, text content and text element.
constexpr quint32 kHintNavigated = kHintAudioClip | kHintTextContent | kHintTextElement;

bool IsLevelCommand(int id)
{
    return id >= kCmdPriorNavPoint && id <= kCmdLevelUp;
}

// The pars before a book's first heading (its front matter: title page, copyright) hang right under the root,
// where the first level's headings are. They are the title's section: the level walk takes them as one level
// below it, as the pars of a level-1 heading are, so that the first level goes from the book's start (the
// root) to the first heading. A book with no heading at all has no front matter: its pars are all it has.
CNavPoint* AdjacentLevelPoint(const CNavMap& map, int n, bool bForward)
{
    constexpr int kFrontMatterLevel = 2;
    const CNavPoint* root = map.GetRootNavPoint();
    // Whether the root has a heading among its children: asked once, at the first point under it.
    int hasHeading = -1;
    const auto isFrontMatter = [&](const CNavPoint* point)
    {
        if (n >= kFrontMatterLevel || point->m_bInNcx || point->m_pParent != root)
            return false;
        if (hasHeading < 0)
        {
            hasHeading = 0;
            for (const CNavPoint* child = root->m_pFirstChild; child && !hasHeading;
                 child = child->m_pNextSibling)
                hasHeading = child->m_bInNcx ? 1 : 0;
        }
        return hasHeading == 1;
    };
    CNavPoint* point = map.GetCurrentNavPoint();
    do
        point = bForward ? map.GetNextNavPointFrom(point, n) : map.GetPriorNavPointFrom(point, n);
    while (point && isFrontMatter(point));
    return point;
}

} // namespace

// ---- Moves ------------------------------------------------------------------------------------------------

int CLektoDoc::NavigateSmilByRef(const QString& ref)
{
    if (ref.isEmpty())
        return 0;
    TraceLog(QStringLiteral("Navigating SMIL by ref: \"") + ref + QStringLiteral("\".\n"));
    // The place before the move, for a fragment the file turns out not to hold.
    const QString startRef = CurrentSmilRef();
    const int startSpineIndex = m_nSpineIndex;
    if (ReadSmil(ref))
    {
        QString file;
        QString fragment;
        SplitFragment(ref, file, fragment);
        if (fragment.isEmpty() || m_pSmil->GetParNode(fragment))
            return NavigateSmil(kPosCurrent);
        // A reading of another file leaves its first par current: the place the move started from comes
        // back, so that a broken reference moves nothing.
        TraceLog(QStringLiteral("Error, the SMIL file holds no \"") + fragment + QStringLiteral("\".\n"));
        m_nSpineIndex = startSpineIndex;
        ReadSmil(startRef);
        return 0;
    }
    if (IsPlaying())
        UpdateAllViews(nullptr, kHintStop);
    if (CheckVolume())
        return 0;
    CAppCore& app = TheAppCore();
    app.m_strPendingSmilRef = PendingRefOf(ref);
    app.m_nPendingNavigation = kPendingSmilRef;
    if (m_nTransport != 0 && m_nTransport2 != 0)
    {
        UpdateAllViews(nullptr, kHintStop);
        PromptForVolume();
    }
    return 0;
}

int CLektoDoc::NavigateNcx(CNavPoint* point)
{
    if (!m_navMap.ContainsNavPoint(point))
        return 0;
    if (g_bTrace)
        theLog << "Navigating NCX:\n" << point->Describe();
    const bool bWasPlaying = IsPlaying();
    // A point without an id has no par of its own to go to.
    if (point->m_bstrId.isEmpty())
        return 0;
    if (NavigateSmilByRef(point->m_bstrContent))
    {
        if (bWasPlaying)
        {
            UpdateAllViews(nullptr, kHintStop);
            UpdateAllViews(nullptr, kHintPlay);
        }
        if (!CheckVolume())
        {
            m_navMap.SetCurrentNavPoint(point);
            m_pageMap.SetCurrentPage(nullptr);
            UpdateLastMark(point->m_bstrContent);
        }
        return 1;
    }
    m_navMap.SetCurrentNavPoint(point);
    UpdateLastMark(point->m_bstrContent);
    return 0;
}

int CLektoDoc::NavigateToTextElement(const QString& text, bool bForward, bool bMatchCase)
{
    if (!m_pText || !m_pText->FindText(text, QString(), bForward, bMatchCase))
        return 0;
    NavigateSmilByRef(m_pText->GetSmilRef(m_pText->GetCurrentNode()));
    return 1;
}

CNavPoint* CLektoDoc::GoToAdjacentNavPoint(const QString& label, bool bForward)
{
    CNavPoint* point = m_navMap.FindNavPointByLabel(label, bForward ? CNavMap::kNext : CNavMap::kPrior);
    if (point)
        NavigateNcx(point);
    return point;
}

int CLektoDoc::NavigateLevel(int code)
{
    if (m_navMap.GetSize() == 0 || !m_navMap.GetCurrentNavPoint())
        return 0;
    const QString label = LoadString(kIdsLevel).trimmed();
    const int depth = m_pNcx ? m_pNcx->GetDepth() : 0;
    // A level move changes nothing else the user could notice: the level is shown, told to a screen reader
    // and spoken.
    const auto speakLevel = [&]
    {
        const QString text = QStringLiteral("%1 %2").arg(label).arg(m_nNavLevel);
        AnnounceStatusLine(text);
        TheDocSpeech().Speak(text);
    };
    CNavPoint* target = nullptr;
    switch (code)
    {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case kDeepestLevel:
        if (depth >= code)
        {
            m_nNavLevel = code;
            NavigateLevel(TheDocKeyState().IsShiftDown() ? kPosPrior : kPosNext);
        }
        return 0;
    case kLevelTellViews:
        UpdateAllViews(nullptr, kHintNavPoint);
        return 0;
    case kPosFirst:
        target = m_navMap.GetFirstNavPoint(m_nNavLevel);
        break;
    case kPosPrior:
    case kPosNext:
        target = AdjacentLevelPoint(m_navMap, m_nNavLevel, code == kPosNext);
        break;
    case kPosLast:
        target = m_navMap.GetLastNavPoint(m_nNavLevel);
        break;
    case kLevelDeeper:
        if (m_nNavLevel < depth)
        {
            ++m_nNavLevel;
            speakLevel();
        }
        return 0;
    case kLevelShallower:
        if (m_nNavLevel >= 2)
        {
            --m_nNavLevel;
            speakLevel();
        }
        return 0;
    default:
        return NavigateNcx(m_navMap.GetCurrentNavPoint());
    }
    return target ? NavigateNcx(target) : 0;
}

int CLektoDoc::GoToTime()
{
    CTimeString clock;
    clock.SetFormat(true, true, true);
    const int now = GetPosition();
    QString text = clock.Format(now);
    if (!TheDocDialogs().RunGotoTime(text))
        return 0;
    const bool bTime = text.size() <= kTimeTextLimit && CTimeString::IsTimeText(text);
    const int target = bTime ? clock.ParseRelative(text.trimmed(), now) : -1;
    // Without "dtb:totalTime" the package's total reads -1: the spine's files tell the length then.
    qint64 total = m_pPackage ? m_pPackage->GetTotalTimeMs() : -1;
    if (total <= 0)
        total = SpineDuration(m_spine);
    if (target < 0 || target > total)
    {
        MessageBoxById(kIdsTimeOutOfRange);
        return 0;
    }
    if (!m_pSmil)
        return 0;
    // The very end of the book is the last moment of its last clip.
    const int wanted = static_cast<int>(std::min<qint64>(target, std::max<qint64>(total - 1, 0)));

    // The file whose clips play at the time: back through the spine while the file starts after it, then
    // on while the file holds no clip then. A time no clip plays at (a gap) leaves the place as it was.
    const QString startRef = CurrentSmilRef();
    const int startSpineIndex = m_nSpineIndex;
    bool bMoved = true;
    while (bMoved && ClockTextToMs(m_pSmil->GetTotalElapsedTimeMeta()) > wanted)
        bMoved = NavigateSpine(kPosPrior) != 0;
    CXmlNode par = m_pSmil->GetParNodeAtTime(wanted);
    while (!par && NavigateSpine(kPosNext))
        par = m_pSmil->GetParNodeAtTime(wanted);
    if (!par)
    {
        m_nSpineIndex = startSpineIndex;
        ReadSmil(startRef);
        return 0;
    }
    const QString ref = GetFileNamePart(m_pSmil->GetPath()) + QLatin1Char('#') +
                        m_pSmil->GetAttribute(par, QStringLiteral("id"));
    if (!NavigateSmilByRef(ref))
        return 0;

    for (AUDIOINFO* clip = GetClip(kPosFirst); clip;)
    {
        const qint64 clipEnd = qint64(clip->m_nPosition) + clip->GetDuration();
        const bool bInside = wanted < clipEnd;
        if (g_bTrace)
            theLog << MsToClockText(clip->m_nPosition) << (bInside ? " < " : " + ") << MsToClockText(wanted)
                   << "\n";
        if (bInside)
        {
            clip->m_nOffset = std::max(0, wanted - clip->m_nPosition);
            theAudioCtl.SetPosition(m_nMainBuffer, clip->m_nClipBegin + clip->m_nOffset);
            UpdateAllViews(nullptr, kHintAudioClip);
            return 1;
        }
        clip = GetClip(kPosNext);
        if (!clip)
            break;
        UpdateAllViews(nullptr, kHintAudioClip);
    }
    return 1;
}

void CLektoDoc::GoToPagePoint(CPagePoint* page)
{
    if (!page)
        return;
    m_pageMap.SetCurrentPage(page);
    CNavPoint* point = FindNavPointById(page->m_bstrMapRef);
    if (point)
        m_navMap.SetCurrentNavPoint(point);
    NavigateSmilByRef(page->m_bstrContent);
    // The move takes the page of the par it reached, which is this page: a par without a page reference of
    // its own would otherwise leave no page current, and the next page move would start from the first.
    m_pageMap.SetCurrentPage(page);
    if (CheckVolume(GetFileNamePart(ContentFileOf(page->m_bstrContent))))
    {
        PlayPageAudio();
        UpdateStatusLine();
        return;
    }
    m_pageMap.SetCurrentPage(page);
    if (point)
        m_navMap.SetCurrentNavPoint(point);
    UpdateLastMark();
}

void CLektoDoc::GoToNextPage()
{
    GoToAdjacentPage(true);
}

void CLektoDoc::GoToPriorPage()
{
    GoToAdjacentPage(false);
}

void CLektoDoc::GoToAdjacentPage(bool bNext)
{
    TraceLog(bNext ? QStringLiteral("Going to next page.\n") : QStringLiteral("Going to prior page.\n"));
    if (m_pageMap.IsEmpty())
    {
        TraceLog(QStringLiteral("Page map is empty.\n"));
        return;
    }
    // A move that does not pass through the pages (Go to Time, a nav point) may leave none current, and a
    // heading before the first page of its section holds that page as its own: the pages go on from the one
    // the current par lies on, not from the first nor from one still ahead.
    const int atPar = PageIndexAtCurrentPar();
    if (!m_pageMap.GetCurrentPage() || m_pageMap.m_nCurrent > atPar)
        m_pageMap.m_nCurrent = atPar;
    if (g_bTrace)
        theLog << "Current page: " << m_pageMap.m_nCurrent << ".\n";
    if (CPagePoint* page = bNext ? m_pageMap.GetNextPage() : m_pageMap.GetPriorPage())
        GoToPagePoint(page);
    else
        TraceLog(QStringLiteral("Failed.\n"));
    if (g_bTrace)
        theLog << "Current page: " << m_pageMap.m_nCurrent << ".\n";
}

int CLektoDoc::PageIndexAtCurrentPar() const
{
    if (!m_pSmil || m_pSmil->GetCurrentNode().IsNull())
        return -1;
    // The spine index by file name, looked up without a trace: the command states ask it at every refresh.
    const auto spineIndexOf = [this](const QString& name)
    {
        for (int i = 0; i < m_spine.size(); ++i)
            if (GetFileNamePart(m_spine.at(i).m_strHref).compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    const int here = spineIndexOf(GetFileNamePart(m_pSmil->GetPath()));
    // The pars of the current file in reading order, by id, read once for all its pages.
    QHash<QString, int> parOrder;
    int current = -1;
    for (const CXmlNode& par : m_pSmil->ElementsNamed("par"))
    {
        if (par == m_pSmil->GetCurrentNode())
            current = int(parOrder.size());
        parOrder.insert(m_pSmil->GetAttribute(par, QStringLiteral("id")), int(parOrder.size()));
    }
    // The last page whose par comes at or before the current one, the page the reader is on; before the
    // first page, -1 (the first page is next).
    int found = -1;
    for (int i = 0; i < m_pageMap.GetSize(); ++i)
    {
        const QString content = m_pageMap.GetAt(i)->m_bstrContent;
        const int file = spineIndexOf(GetFileNamePart(ContentFileOf(content)));
        bool bAtOrBefore = file >= 0 && here >= 0 && file < here;
        if (file >= 0 && file == here)
        {
            const auto at = parOrder.constFind(ContentFragmentOf(content));
            bAtOrBefore = at != parOrder.constEnd() && at.value() <= current;
        }
        if (!bAtOrBefore && file >= 0)
            break;
        if (bAtOrBefore)
            found = i;
    }
    return found;
}

int CLektoDoc::GoToPage(const QString& label)
{
    if (m_pageMap.IsEmpty())
        return 0;
    QString text = label;
    if (text.isEmpty() && !TheDocDialogs().RunGotoPage(text))
        return 0;
    CPagePoint* page = m_pageMap.GetPageByNumber(text.trimmed());
    if (!page)
    {
        // Nothing moves, and the reader hears that no page has the label.
        TraceLog(QStringLiteral("No page \"") + text + QStringLiteral("\".\n"));
        PlayOffSound();
        return 0;
    }
    GoToPagePoint(page);
    return 1;
}

int CLektoDoc::GoToMark(BOOKMARK* mark)
{
    if (!mark)
        return 0;
    if (NavigateSmilByRef(mark->m_bstrUri))
    {
        SeekElapsedTime(mark->m_nTimeOffset);
        UpdateStatusLine();
        return 1;
    }
    // The exact place is gone: its heading and its page are the nearest the reader gets.
    if (CNavPoint* point = mark->m_bstrNavRef.isEmpty() ? nullptr : FindNavPointById(mark->m_bstrNavRef))
        NavigateNcx(point);
    CPagePoint* page = mark->m_bstrPageRef.isEmpty() ? nullptr : m_pageMap.GetPageById(mark->m_bstrPageRef);
    if (page && page != m_pageMap.GetCurrentPage())
        GoToPagePoint(page);
    return 0;
}

int CLektoDoc::GoToBookmark(int index)
{
    if (index == -1 || index == -2 || !m_pShelfItem || m_pShelfItem->m_bookmarks.IsEmpty())
        return 0;
    CBookmarkList& marks = m_pShelfItem->m_bookmarks;
    index = std::clamp(index, 0, marks.GetSize() - 1);
    marks.m_nCurBookmark = index;
    return GoToMark(marks.GetAt(index));
}

// ---- Command handlers -------------------------------------------------------------------------------------

QString CLektoDoc::CurrentSmilRef() const
{
    if (!m_pSmil || m_pSmil->GetPath().isEmpty())
        return QString();
    const QString id = m_pSmil->GetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("id"));
    return id.isEmpty() ? m_pSmil->GetPath() : m_pSmil->GetPath() + QLatin1Char('#') + id;
}

QString CLektoDoc::PendingRefOf(const QString& ref) const
{
    const QString folder = m_pPackage ? GetFolderPart(m_pPackage->GetPath()) : QString();
    const QString path = NormalizeSeparators(ref);
    return !folder.isEmpty() && path.startsWith(folder) ? path.mid(folder.size()) : ref;
}

bool CLektoDoc::IsPlaying() const
{
    return m_nTransport == kTransportStatePlaying || m_nTransport2 == 1;
}

void CLektoDoc::StopCueBuffer()
{
    if (m_nCueBuffer >= 0 && theAudioCtl.IsPlaying(m_nCueBuffer))
        theAudioCtl.StopBuffer(m_nCueBuffer);
}

void CLektoDoc::OnNavigateCommand(int id)
{
    m_bCuePlayed = false;
    m_bBoundary = false;
    TraceLog(QStringLiteral("Processing navigate cmd.\n"));
    const bool bWasPlaying = IsPlaying();
    const bool bRecording = m_nTransport == kTransportStateRecording;
    const int position = m_nMainBuffer >= 0 ? theAudioCtl.GetPosition(m_nMainBuffer) : 0;
    const CNavPoint* pointBefore = m_navMap.GetCurrentNavPoint();
    StopCueBuffer();
    if (bRecording)
        UpdateAllViews(nullptr, kHintStop);

    // A move that fails ends the handler; one that ran into either end of the book has played its cue and
    // goes on to the hint.
    const auto failed = [this](int result) { return result == 0 && !m_bBoundary && !m_bCuePlayed; };
    switch (id)
    {
    case kCmdClipStartA:
    case kCmdClipStartB:
        UpdateAllViews(nullptr, kHintStop);
        GoToFirstIfCtrl();
        break;
    case kCmdClipEndA:
    case kCmdClipEndB:
        UpdateAllViews(nullptr, kHintStop);
        GoToLastIfCtrl();
        break;
    case kCmdPriorNavPoint:
        if (failed(NavigateLevel(kPosPrior)))
            return;
        break;
    case kCmdNextNavPoint:
        if (failed(NavigateLevel(kPosNext)))
            return;
        break;
    case kCmdLevelDown:
        NavigateLevel(kLevelDeeper);
        return;
    case kCmdLevelUp:
        NavigateLevel(kLevelShallower);
        return;
    case kCmdPreviousPage:
        UpdateAllViews(nullptr, kHintStop);
        GoToPriorPage();
        break;
    case kCmdNextPage:
        UpdateAllViews(nullptr, kHintStop);
        GoToNextPage();
        break;
    case kCmdGotoPage:
        UpdateAllViews(nullptr, kHintStop);
        GoToPage(QString());
        break;
    case kCmdGoToBookmark:
        UpdateAllViews(nullptr, kHintStop);
        OnBookmarkList();
        break;
    case kCmdNextMark:
        UpdateAllViews(nullptr, kHintStop);
        GoToBookmark(NextBookmark());
        break;
    case kCmdPriorMark:
        UpdateAllViews(nullptr, kHintStop);
        GoToBookmark(PriorBookmark());
        break;
    case kCmdPriorParagraph:
        UpdateAllViews(nullptr, kHintStop);
        if (failed(NavigateSmil(kPosPrior)))
            return;
        break;
    case kCmdNextParagraph:
        UpdateAllViews(nullptr, kHintStop);
        if (bRecording)
            if (const AUDIOINFO* clip = GetClip(kPosCurrent))
            {
                // The recording into this par ends where the command came.
                AUDIOINFO ended = *clip;
                ended.m_nClipEnd = position;
                ApplyClipTimes(&ended, 0);
            }
        if (failed(NavigateSmil(kPosNext)))
            return;
        break;
    default:
        // Phrase moves and the contents view's find: the views act on the hint.
        break;
    }

    UpdateAllViews(nullptr, HintWithCommand(kHintNavigated, id));
    if (m_bBoundary || m_bCuePlayed)
        return;
    if (id == kCmdNextParagraph && bRecording)
    {
        TraceLog(QStringLiteral("Restarting record mode.\n"));
        if (const AUDIOINFO* clip = GetClip(kPosCurrent))
        {
            AUDIOINFO started = *clip;
            started.m_nClipBegin = position;
            theAudioCtl.SetPosition(m_nMainBuffer, position);
            ApplyClipTimes(&started, 0);
        }
        OnAudioCommand(kCmdAudioRecord);
        return;
    }
    const CNavPoint* pointAfter = m_navMap.GetCurrentNavPoint();
    const bool bHeadingDue = pointAfter && pointAfter != pointBefore && m_nClip == 0 &&
                             pointAfter->m_label.m_audio.GetDuration() > 0;
    if (bWasPlaying)
    {
        theAudioCtl.Stop();
        UpdateAllViews(nullptr, kHintPlay);
    }
    else if (!IsLevelCommand(id) && !bHeadingDue)
        UpdateAllViews(nullptr, kHintPlayPhrase);
    if (g_bTrace && m_pSmil)
        TraceLog(QStringLiteral("Now at \"") + GetFileNamePart(m_pSmil->GetPath()) + QLatin1Char('#') +
                 m_pSmil->GetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("id")) +
                 QStringLiteral("\".\n"));
    TraceLog(QStringLiteral("Navigate cmd complete.\n"));
}

void CLektoDoc::OnBookmarkList()
{
    if (!m_pShelfItem)
        return;
    CBookmarkList& marks = m_pShelfItem->m_bookmarks;
    QHash<const BOOKMARK*, QString> byMark;
    MakeBookmarkList(byMark, marks);
    // The dialog's keys are the bookmarks' places in the list plus one (a key is never 0).
    QMap<int, QString> lines;
    for (int i = 0; i < marks.GetSize(); ++i)
        lines.insert(i + 1, byMark.value(marks.GetAt(i)));
    int first = marks.GetSize() - 1;
    if (m_bHasAudio)
    {
        const qint64 now = qint64(GetElapsedTime()) + GetPosition();
        for (int i = 0; i < marks.GetSize(); ++i)
            if (qint64(marks.GetAt(i)->m_nTime) + marks.GetAt(i)->m_nTimeOffset > now)
            {
                first = i;
                break;
            }
    }
    int key = first + 1;
    if (!TheDocDialogs().RunBookmarkList(lines, key))
        return;
    // The chosen bookmark is held by itself: the removals below move the places of those after it.
    const BOOKMARK* chosen =
        key > 0 && key <= marks.GetSize() && lines.contains(key) ? marks.GetAt(key - 1) : nullptr;
    for (int i = marks.GetSize() - 1; i >= 0; --i)
        if (!lines.contains(i + 1))
            marks.RemoveAt(i);
    if (marks.GetSize() != static_cast<int>(byMark.size()))
        MarkBookmarksInSmil();
    for (int i = 0; chosen && i < marks.GetSize(); ++i)
        if (marks.GetAt(i) == chosen)
        {
            GoToBookmark(i);
            return;
        }
}

void CLektoDoc::OnNavList(int id)
{
    const int index = id - kCmdNavListFirst;
    if (!IsNavListCommand(id) || index >= m_navLists.GetSize())
        return;
    const CNavList& list = m_navLists.GetAt(index);
    int target = 0;
    if (!TheDocDialogs().RunNavList(list, target) || target < 0 || target >= list.GetSize())
        return;
    if (NavigateSmilByRef(list.GetAt(target).m_bstrContent))
        OnAudioCommand(kCmdAudioPlay);
}

void CLektoDoc::OnUpdateNavList(int id, SCmdState& state) const
{
    state.bEnabled = IsNavListCommand(id) && id - kCmdNavListFirst < m_navLists.GetSize() &&
                     TheDocDialogs().HasDialog(kDlgNavList);
}

void CLektoDoc::OnUpdateBookmarkList(SCmdState& state) const
{
    OnUpdateNeedsBookmarks(state);
    state.bEnabled = state.bEnabled && TheDocDialogs().HasDialog(kDlgBookmarkList);
}

void CLektoDoc::OnUpdateGotoPage(SCmdState& state) const
{
    OnUpdateNeedsPages(state);
    state.bEnabled = state.bEnabled && TheDocDialogs().HasDialog(kDlgGotoPage);
}

void CLektoDoc::OnUpdatePageInfo(SCmdState& state) const
{
    OnUpdateNeedsPages(state);
    state.bEnabled = state.bEnabled && TheDocDialogs().HasDialog(kDlgPageInfo);
}
