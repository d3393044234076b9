// The document's side of the book's bookshelf entry: the bookmarks in time order, the next and prior
// bookmark from the current position, the "bookmark" marks of the current SMIL file, the last position and
// the lines of the bookmark list.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/smil/smil.h"
#include "model/xml/bstrarray.h"

namespace
{

// The SMIL working attribute holding a bookmark's index in the entry's list.
const QString kBookmarkAttribute = QStringLiteral("bookmark");
// A bookmark counts as the next one only when it lies this much after the position (ms), and as the prior
// one only when it lies this much before it, so that a move to a bookmark does not find the same one again.
constexpr int kNextMarkSlackMs = 5;
constexpr int kPriorMarkSlackMs = 2000;
// With a volume change pending, a last position within this much of the par's end (ms) is stored as -1:
// the par was played to its end.
constexpr int kEndOfParSlackMs = 20;
// The heading column of the bookmark list, in characters.
constexpr int kHeadingColumnLength = 25;
// A list column whose value cannot be found.
const QString kNoValue = QStringLiteral(" - ");

} // namespace

std::vector<CLektoDoc::SDocCommand> CLektoDoc::MarkCommands()
{
    return {
        {kCmdSetBookmark, &CLektoDoc::OnSetBookmark, nullptr},
        {kCmdClearBookmark, &CLektoDoc::OnClearBookmark, &CLektoDoc::OnUpdateNeedsBookmarks},
        {kCmdBookmarkList, &CLektoDoc::OnBookmarkList, &CLektoDoc::OnUpdateBookmarkList},
        {kCmdPriorMark, nullptr, &CLektoDoc::OnUpdatePriorMark},
        {kCmdNextMark, nullptr, &CLektoDoc::OnUpdateNextMark},
    };
}

bool CLektoDoc::GetBookmarkData()
{
    if (g_bTrace)
        theLog << "Getting bookmark data for " << GetBookTitle() << " ID=" << m_bstrUid << ".\n";
    m_pShelfItem = TheDocApplication().FindBookshelfItem(GetBookTitle(), m_bstrUid);
    if (!m_pShelfItem)
    {
        TraceLog(QStringLiteral("Failed.\n"));
        return false;
    }
    if (g_bTrace)
        theLog << "Succeeded: " << m_pShelfItem->m_lastMark.m_bstrUri << "\n";
    return true;
}

void CLektoDoc::RemoveBookshelfEntry()
{
    if (GetBookmarkData())
        TheDocApplication().RemoveBookshelfItem(m_pShelfItem);
    m_pShelfItem = nullptr;
}

std::unique_ptr<BOOKMARK> CLektoDoc::MakeBookmark()
{
    auto bookmark = std::make_unique<BOOKMARK>();
    MakeBookmark(bookmark.get());
    return bookmark;
}

BOOKMARK* CLektoDoc::MakeBookmark(BOOKMARK* bookmark)
{
    TraceLog(QStringLiteral("Making new bookmark:\n"));
    if (!bookmark)
        return nullptr;
    bookmark->m_nTime = GetPosition();
    if (m_navMap.GetSize() > 0)
        if (const CNavPoint* point = m_navMap.GetCurrentNavPoint())
            bookmark->m_bstrNavRef = point->m_bstrId;
    if (!m_pageMap.IsEmpty())
        if (const CPagePoint* page = m_pageMap.GetCurrentPage())
            bookmark->m_bstrPageRef = page->m_bstrId;
    if (m_pSmil && m_pSmil->GetCurrentNode())
    {
        TraceLog(QStringLiteral("Saving SMIL ref.\n"));
        bookmark->m_bstrUri = GetFileNamePart(m_pSmil->GetPath()) + QLatin1Char('#') +
                              m_pSmil->GetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("id"));
    }
    if (AUDIOINFO* clip = GetClip(kPosCurrent))
    {
        bookmark->m_bstrAudioSrc = GetFileNamePart(clip->m_bstrSrc);
        bookmark->m_nPosition = theAudioCtl.GetPosition(clip->m_nBuffer);
        bookmark->m_nTimeOffset = GetElapsedTime();
    }
    bookmark->m_bstrCharOffset = QStringLiteral("0");
    return bookmark;
}

int CLektoDoc::NextBookmark()
{
    TraceLog(QStringLiteral("Moving to next bookmark:\n"));
    if (!m_pShelfItem || m_pShelfItem->m_bookmarks.IsEmpty())
        return -2;
    if (g_bTrace)
        theLog << "Current position = " << MsToClockText(GetPosition()) << ".\n";
    return FindNextBookmark();
}

int CLektoDoc::FindNextBookmark() const
{
    if (!m_pShelfItem || m_pShelfItem->m_bookmarks.IsEmpty())
        return -2;
    const CBookmarkList& marks = m_pShelfItem->m_bookmarks;
    if (!m_bHasAudio)
    {
        // The index comes from the file: one that the list no longer holds means none.
        const int index = m_pSmil ? m_pSmil->GetNextBookmark() : -1;
        return index >= 0 && index < marks.GetSize() ? index : -2;
    }
    const int position = GetPosition();
    for (int i = 0; i < marks.GetSize(); ++i)
        if (marks.GetAt(i)->m_nTime > position + kNextMarkSlackMs)
            return i;
    return -2;
}

int CLektoDoc::PriorBookmark()
{
    TraceLog(QStringLiteral("Moving to prior bookmark.\n"));
    if (!m_pShelfItem || m_pShelfItem->m_bookmarks.IsEmpty())
        return -1;
    if (g_bTrace)
        theLog << "Current position = " << MsToClockText(GetPosition()) << ".\n";
    return FindPriorBookmark();
}

int CLektoDoc::FindPriorBookmark() const
{
    if (!m_pShelfItem || m_pShelfItem->m_bookmarks.IsEmpty())
        return -1;
    const CBookmarkList& marks = m_pShelfItem->m_bookmarks;
    if (m_bHasAudio)
    {
        const int position = GetPosition();
        for (int i = marks.GetSize() - 1; i >= 0; --i)
            if (marks.GetAt(i)->m_nTime < position - kPriorMarkSlackMs)
                return i;
        return -1;
    }
    const int index = m_pSmil ? m_pSmil->GetPriorBookmark() : -1;
    if (index >= 0 && index < marks.GetSize())
        return index;
    for (int entry = std::min<int>(m_nSpineIndex, m_spine.size()) - 1; entry >= 0; --entry)
    {
        const QString name = GetFileNamePart(m_spine.at(entry).m_strHref);
        for (int i = marks.GetSize() - 1; i >= 0; --i)
            if (marks.GetAt(i)->GetUriFile() == name)
                return i;
    }
    return -1;
}

void CLektoDoc::MarkBookmarksInSmil()
{
    if (!m_pShelfItem || !m_pSmil)
        return;
    // The indexes shift with every insertion and removal: the marks of the old list go first. They are
    // working attributes, so the file's modified state stays as it was.
    const bool bWasModified = m_pSmil->IsModified();
    m_pSmil->RemoveAttributesEverywhere(CBstrArray{kBookmarkAttribute});
    m_pSmil->SetModified(bWasModified);
    const QString smilName = GetFileNamePart(m_pSmil->GetPath());
    const CBookmarkList& marks = m_pShelfItem->m_bookmarks;
    for (int i = 0; i < marks.GetSize(); ++i)
    {
        const BOOKMARK* mark = marks.GetAt(i);
        if (!mark)
            break;
        if (mark->GetUriFile().compare(smilName, Qt::CaseInsensitive) != 0)
            continue;
        const CXmlNode par = m_pSmil->GetParNode(mark->GetUriFragment());
        if (par)
            m_pSmil->SetAttribute(par, kBookmarkAttribute, QString::number(i));
    }
}

void CLektoDoc::OnSetBookmark()
{
    TraceLog(QStringLiteral("Setting new bookmark.\n"));
    if (!m_pShelfItem)
        return;
    std::unique_ptr<BOOKMARK> bookmark = MakeBookmark();
    CBookmarkList& marks = m_pShelfItem->m_bookmarks;
    const int index = NextBookmark();
    if (index < 0)
    {
        if (g_bTrace)
            theLog << "Adding bookmark to end at position" << marks.GetSize() << ".\n";
        marks.Add(std::move(bookmark));
    }
    else
    {
        if (g_bTrace)
            theLog << "Adding bookmark at position " << index << ".\n";
        marks.InsertAt(index, std::move(bookmark));
    }
    MarkBookmarksInSmil();
}

void CLektoDoc::OnClearBookmark()
{
    if (!m_pShelfItem || m_pShelfItem->m_bookmarks.IsEmpty())
        return;
    CBookmarkList& marks = m_pShelfItem->m_bookmarks;
    const int current = marks.m_nCurBookmark;
    if (g_bTrace)
        theLog << "Removing bookmark " << current << ".\n";
    // -1 and -2 mean none; an index the list no longer holds removes nothing either.
    if (current < 0 || current >= marks.GetSize())
        return;
    marks.RemoveAt(current);
    marks.m_nCurBookmark = PriorBookmark();
    MarkBookmarksInSmil();
}

void CLektoDoc::UpdateLastMark(const QString& smilRef)
{
    TraceLog(QStringLiteral("Updating lastmark information.\n"));
    if (!m_bAlive)
        return;
    GetBookmarkData();
    if (!m_bComplete || !m_pShelfItem)
    {
        TraceLog(QStringLiteral("Failed.\n"));
        return;
    }
    m_pShelfItem->m_bstrTitle = GetBookTitle();
    m_pShelfItem->m_bstrUid = m_bstrUid;
    BOOKMARK& mark = m_pShelfItem->m_lastMark;
    const CNavPoint* point = m_navMap.GetSize() > 0 ? m_navMap.GetCurrentNavPoint() : nullptr;
    mark.m_bstrNavRef = point ? point->m_bstrId : QString();
    const CPagePoint* page = m_pageMap.IsEmpty() ? nullptr : m_pageMap.GetCurrentPage();
    mark.m_bstrPageRef = page ? page->m_bstrId : QString();
    if (!smilRef.isEmpty())
        mark.m_bstrUri = smilRef;
    else if (m_pSmil && m_pSmil->GetCurrentNode())
        mark.m_bstrUri = QStringLiteral("%1#%2").arg(
            GetFileNamePart(m_pSmil->GetPath()),
            m_pSmil->GetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("id")));
    else if (m_nSpineIndex >= 0 && m_nSpineIndex < m_spine.size())
        mark.m_bstrUri = point ? point->m_bstrContent : GetFileNamePart(m_spine.at(m_nSpineIndex).m_strHref);
    if (!m_currentText.m_bstrSrc.isEmpty() && !m_currentText.m_bstrId.isEmpty())
        mark.m_bstrTextRef =
            QStringLiteral("%1#%2").arg(GetFileNamePart(m_currentText.m_bstrSrc), m_currentText.m_bstrId);
    if (m_clips.IsEmpty())
        mark.m_nTimeOffset = 0;
    else if (TheAppCore().m_nPendingNavigation != 0)
        mark.m_nTimeOffset = m_clips.GetTotalDuration() - kEndOfParSlackMs < GetElapsedTime() ? -1 : 0;
    else
        mark.m_nTimeOffset = GetElapsedTime();
    TraceLog(QStringLiteral("OK\n"));
    TheDocApplication().SaveBookshelf();
}

int CLektoDoc::MakeBookmarkList(QHash<const BOOKMARK*, QString>& lines, const CBookmarkList& list) const
{
    TraceLog(QStringLiteral("Making bookmark list.\n"));
    for (int i = 0; i < list.GetSize(); ++i)
    {
        const BOOKMARK* mark = list.GetAt(i);
        const QString time =
            m_bHasAudio ? MsToClockText(qint64(mark->m_nTimeOffset) + mark->m_nTime) : kNoValue;
        const CPagePoint* page =
            mark->m_bstrPageRef.isEmpty() ? nullptr : m_pageMap.GetPageById(mark->m_bstrPageRef);
        const QString pageText = page ? page->m_label.m_bstrText : kNoValue;
        const CNavPoint* point =
            mark->m_bstrNavRef.isEmpty() ? nullptr : m_navMap.GetNavPointById(mark->m_bstrNavRef);
        const QString heading = (point ? point->m_label.m_bstrText : kNoValue).left(kHeadingColumnLength);
        lines.insert(mark,
                     QStringLiteral("%1\t%2\t%3\t%4").arg(QString::number(i + 1), pageText, time, heading));
    }
    if (g_bTrace)
        theLog << "OK, bookmark list has " << lines.size() << " items.\n";
    return static_cast<int>(lines.size());
}

void CLektoDoc::OnUpdateNeedsBookmarks(SCmdState& state) const
{
    state.bEnabled = m_pShelfItem && !m_pShelfItem->m_bookmarks.IsEmpty();
}

// Enabled exactly when the move finds a mark from the current position: the index of the mark last moved to
// says nothing of the marks ahead once the reader has moved on by other means (and with one mark it would
// never let Next Mark go to it).
void CLektoDoc::OnUpdatePriorMark(SCmdState& state) const
{
    state.bEnabled = FindPriorBookmark() >= 0;
}

void CLektoDoc::OnUpdateNextMark(SCmdState& state) const
{
    state.bEnabled = FindNextBookmark() >= 0;
}
