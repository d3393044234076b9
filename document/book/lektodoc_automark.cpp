// Structure from the marks a narrator drops into the audio: a book without text gets nav points, pars, pages
// and clips from them (BuildFromAudioMarks); a book with text has its pars matched with them in order, each
// taking the audio from its mark to the next (SynchronizeAudioMarks).

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/common/progress.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"

#include <QDir>

#include <algorithm>

namespace
{
constexpr quint32 kMarkGeneric = 0x1;
constexpr quint32 kMarkLevel1 = 0x20;
constexpr quint32 kMarkLevel6 = 0x400;
constexpr quint32 kMarkParagraphType = 0x800;
constexpr quint32 kMarkSpecialType = 0x1000;
constexpr quint32 kMarkPageType = 0x2000;
constexpr quint32 kMarkEndOfClip = 0x4000;
// The marks read while building: every user mark (the program's own clip ends excluded).
constexpr quint32 kBuildMask = 0x7FE1;
// The marks read while synchronising: the structure and end marks and the generic mark.
constexpr quint32 kSyncMask = 0x1FFFFE1;
// Marks closer than this to the one accepted before are duplicates, samples; none at or before the same
// number of samples from the start is.
constexpr int64_t kBuildDuplicateSamples = 100;
constexpr int64_t kSyncDuplicateSamples = 50;
// A clip closed by the next mark ends this much before it, ms.
constexpr int kClipEndGapMs = 2;
constexpr int kStructureEndGapMs = 1;
// "ERROR! The SMIL class %1 does not match the audio mark for %2.\n"
constexpr int kIdsClassMismatch = 2035;

// The paragraph-like elements a generic or paragraph mark matches.
const QStringList kBlockTags = {
    QStringLiteral("p"),         QStringLiteral("blockquote"), QStringLiteral("li"),
    QStringLiteral("dt"),        QStringLiteral("dd"),         QStringLiteral("tr"),
    QStringLiteral("line"),      QStringLiteral("address"),    QStringLiteral("doctitle"),
    QStringLiteral("docauthor"), QStringLiteral("div"),        QStringLiteral("notice")};

// The one type a mark stands for: its first structure bit from level 1 to the end-of-clip mark, else the
// generic bit, else 0.
quint32 ReduceMarkType(quint32 mask)
{
    for (quint32 bit = kMarkLevel1; bit <= kMarkEndOfClip; bit <<= 1)
        if (mask & bit)
            return bit;
    return mask & kMarkGeneric;
}

// Heading level 1 to 6 of a reduced type; 0 for other types.
int HeadingLevel(quint32 type)
{
    int level = 1;
    for (quint32 bit = kMarkLevel1; bit <= kMarkLevel6; bit <<= 1, ++level)
        if (type == bit)
            return level;
    return 0;
}

// The class a par must have to take a mark of the reduced type (see SynchronizeAudioMarks).
QString TagOfMark(quint32 type, const QString& parClass)
{
    if (const int level = HeadingLevel(type))
        return QStringLiteral("h%1").arg(level);
    if (type == kMarkGeneric || type == kMarkParagraphType)
        return kBlockTags.contains(parClass, Qt::CaseInsensitive) ? parClass : QString();
    return QString();
}
} // namespace

// ---- Structure from marks ---------------------------------------------------------------------------------

int CLektoDoc::BuildFromAudioMarks(AUDIOINFO* marked)
{
    TraceLog(QStringLiteral("Building from audio marks.\n"));
    if (!marked)
        return 0;
    const int main = m_nMainBuffer;
    const bool bAutoPlay = m_bAutoPlay;
    const bool bAutoAdvance = m_bAutoAdvance;
    const bool bComplete = m_bComplete;
    m_bAutoPlay = false;
    m_bAutoAdvance = false;
    m_bComplete = false;
    // A point per mark: the contents view gets the whole tree once, at the end.
    CNavTreeHold treeHold(*this);

    theAudioCtl.SetPosition(main, marked->m_nClipBegin);
    if (!m_navMap.GetCurrentNavPoint())
        m_navMap.SetCurrentNavPoint(m_navMap.GetRootNavPoint());
    theAudioCtl.ClearAllMarks(main, kMarkClipEnd);

    // The par's clips before the marked one stay first in it, those after it follow the last stretch; the
    // marked clip itself is what the marks divide.
    CAudioInfoList pending;
    CAudioInfoList after;
    bool bMarkedInPar = false;
    if (m_pSmil && m_pSmil->GetCurrentNode())
    {
        CAudioInfoList clips;
        m_pSmil->GetAudioList(m_pSmil->GetCurrentNode(), clips, main);
        for (int i = 0; i < clips.GetSize(); ++i)
        {
            const AUDIOINFO* clip = clips.GetAt(i);
            if (!bMarkedInPar && clip->m_nClipBegin == marked->m_nClipBegin &&
                clip->m_nClipEnd == marked->m_nClipEnd &&
                QDir::cleanPath(clip->m_bstrSrc) == QDir::cleanPath(marked->m_bstrSrc))
                bMarkedInPar = true;
            else
                (bMarkedInPar ? after : pending).AddCopy(*clip);
        }
    }
    // The par that held the marked clip is written at the first structure mark, even with nothing left for
    // it: its old clip would otherwise play the whole stretch again.
    bool bRewriteFirstPar = bMarkedInPar;
    const AUDIOINFO source = *marked;

    quint32 type = theAudioCtl.GetMarkTypeAt(main, kBuildMask);
    if (!type)
        type = theAudioCtl.MoveToMark(main, kBuildMask, true);
    if (!type)
    {
        TraceLog(QStringLiteral("No marks, setting a level 1 mark at the start.\n"));
        theAudioCtl.SetMark(main, kMarkLevel1, 0, true);
        theAudioCtl.SetPosition(main, 0);
        type = kMarkLevel1;
    }

    int64_t previousAccepted = -51;
    std::unique_ptr<AUDIOINFO> open;
    CPagePoint* openPage = nullptr;
    quint32 previousType = 0;
    bool bPagesMade = false;
    const auto closeOpen = [&](int endMs)
    {
        open->m_nClipEnd = std::max(open->m_nClipBegin, endMs);
        theAudioCtl.SetMark(main, kMarkClipEnd, open->m_nClipEnd, false);
        pending.Add(std::move(open));
    };
    // The marks are walked with the cursor; every step moves it strictly forward, so the walk ends.
    while (type)
    {
        const int64_t p = theAudioCtl.GetCursor(main);
        const quint32 full = theAudioCtl.GetMarkTypeAt(main, kBuildMask);
        if (p > kBuildDuplicateSamples && p < previousAccepted + kBuildDuplicateSamples)
        {
            if (g_bTrace)
                theLog << "Skipping mark of type " << previousType << " at position " << p << ".\n";
            theAudioCtl.ClearMark(main, full);
            type = theAudioCtl.MoveToMark(main, kBuildMask, true);
            continue;
        }
        previousAccepted = p;
        const int positionMs = static_cast<int>(theAudioCtl.SamplesToMs(main, p));
        quint32 t = ReduceMarkType(full);
        if (openPage)
        {
            openPage->m_label.m_audio.m_nClipEnd = positionMs;
            if (t == kMarkGeneric)
                t = kMarkParagraphType;
            openPage = nullptr;
        }
        if (t == kMarkGeneric && (previousType == kMarkSpecialType || previousType == kMarkPageType))
            t = kMarkParagraphType;

        std::unique_ptr<CNavPoint> point;
        std::unique_ptr<CPagePoint> page;
        const int level = HeadingLevel(t);
        if (t == kMarkGeneric)
        {
            TraceLog(QStringLiteral("Generic mark.\n"));
            if (open)
                closeOpen(positionMs - kClipEndGapMs);
            else
                TraceLog(QStringLiteral("No current audio.\n"));
            open = std::make_unique<AUDIOINFO>(source);
            open->m_nClipBegin = positionMs;
            open->m_dwMarkType = kMarkGeneric;
        }
        else if (level > 0)
        {
            TraceLog(level == 1 ? QStringLiteral("Custom 1 mark\n")
                                : QStringLiteral("Custom %1 mark.\n").arg(level));
            point = std::make_unique<CNavPoint>();
            point->m_bInNcx = true;
            point->m_nLevel = level;
            if (const CStringSetting* setting = DefaultLevelSetting(level))
                point->m_bstrClass = ReadSetting(*setting);
            point->m_bstrId = m_navMap.MakeUniqueId(QStringLiteral("np"), true);
            m_navMap.AddClassName(point->m_bstrClass);
        }
        else if (t == kMarkParagraphType || t == kMarkSpecialType || t == kMarkPageType)
        {
            point = std::make_unique<CNavPoint>();
            point->m_nLevel = m_navMap.GetNavLevel();
            point->m_bstrId = m_navMap.MakeUniqueId(QStringLiteral("np"), true);
            if (t == kMarkParagraphType)
            {
                TraceLog(QStringLiteral("Custom 7, paragraph mark.\n"));
                point->m_bstrClass = QStringLiteral("p");
                point->m_bstrName = QStringLiteral("paragraph");
                point->m_label.m_bstrText = QStringLiteral("paragraph");
            }
            else if (t == kMarkSpecialType)
            {
                TraceLog(QStringLiteral("Custom 8, Special.\n"));
                point->m_bstrClass = QStringLiteral("special");
                point->m_bstrElementType = QStringLiteral("special");
                point->m_bstrName = QStringLiteral("special");
                point->m_label.m_bstrText = QStringLiteral("special");
            }
            else
            {
                page = std::make_unique<CPagePoint>();
                page->m_bstrId = m_pageMap.MakeUniquePageId();
                page->m_bstrClass = QStringLiteral("pagenum");
                page->m_bstrType = QStringLiteral("normal");
                point->m_bstrClass = QStringLiteral("pagenum");
                point->m_bstrElementType = QStringLiteral("pagenum");
                point->m_bstrName = QStringLiteral("pagenum");
                point->m_label.m_bstrText = QStringLiteral("page");
            }
        }
        else if (t == kMarkEndOfClip)
        {
            TraceLog(QStringLiteral("Custom 10 mark.\n"));
            if (open)
            {
                TraceLog(QStringLiteral("Setting clip end and adding audio to list.\n"));
                closeOpen(positionMs - kClipEndGapMs);
            }
            else
                TraceLog(QStringLiteral("No current audio, skipping.\n"));
        }

        const CNavPoint* ncxAncestor = m_navMap.GetNcxAncestor(m_navMap.GetCurrentNavPoint());
        if (point && level > 0 && ncxAncestor && ncxAncestor->m_nLevel < level - 1)
        {
            TraceLog(QStringLiteral("Dropping a heading that skips a level.\n"));
            point.reset();
        }
        if (point)
        {
            if (open)
            {
                TraceLog(QStringLiteral("Setting clip end and adding to list.\n"));
                closeOpen(positionMs - kStructureEndGapMs);
            }
            if (!pending.IsEmpty() || bRewriteFirstPar)
            {
                SetParClip(&pending);
                pending.DeleteAll();
                bRewriteFirstPar = false;
            }
            open = std::make_unique<AUDIOINFO>(source);
            open->m_nClipBegin = positionMs;
            open->m_dwMarkType = t;
            if (point->m_label.m_bstrText.isEmpty())
                point->m_label.m_bstrText = point->m_bstrId;
            CNavPoint* inserted = point.get();
            if (InsertLevelNavPoint(std::move(point)))
            {
                if (page)
                {
                    inserted->m_bstrPageRef = page->m_bstrId;
                    page->m_bstrContent = inserted->m_bstrContent;
                    page->m_label.m_audio = *open;
                    if (const CNavPoint* heading = m_navMap.GetNcxAncestor(inserted))
                        page->m_bstrMapRef = heading->m_bstrId;
                    if (m_pSmil && m_pSmil->GetCurrentNode())
                    {
                        m_pSmil->SetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("class"),
                                              QStringLiteral("pagenum"));
                        m_pSmil->SetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("customTest"),
                                              QStringLiteral("pagenum"));
                    }
                    openPage = m_pageMap.InsertPage(std::move(page));
                    bPagesMade = true;
                }
            }
            else
                TraceLog(QStringLiteral("The nav point was not inserted.\n"));
        }

        TraceLog(QStringLiteral("Getting next mark.\n"));
        previousType = t;
        theAudioCtl.SetCursor(main, previousAccepted);
        type = theAudioCtl.MoveToMark(main, kBuildMask, true);
    }

    if (open)
        closeOpen(theAudioCtl.GetLength(main) - kStructureEndGapMs);
    for (int i = 0; i < after.GetSize(); ++i)
        pending.AddCopy(*after.GetAt(i));
    if (!pending.IsEmpty() || bRewriteFirstPar)
        SetParClip(&pending);
    m_pageMap.Renumber();
    if (bPagesMade)
        UpdatePageMap();

    m_bAutoAdvance = bAutoAdvance;
    m_bAutoPlay = bAutoPlay;
    m_bComplete = bComplete;
    if (m_bComplete)
    {
        treeHold.EndUntold();
        UpdateAllViews(nullptr, kHintNavTree);
        NavigateSmil(kPosCurrent);
    }
    return 1;
}

// ---- Marks matched with the text --------------------------------------------------------------------------

int CLektoDoc::SynchronizeAudioMarks()
{
    TraceLog(QStringLiteral("Synchronizing audio marks with textual content.\n"));
    if (m_navMap.GetSize() == 0 || m_clips.IsEmpty() || !m_pText || !m_pSmil)
    {
        TraceLog(QStringLiteral("Audio or textual content is missing.\n"));
        return 0;
    }
    const AUDIOINFO* current = GetClip(kPosCurrent);
    if (!current)
    {
        TraceLog(QStringLiteral("Error, audio info is invalid.\n"));
        return 0;
    }
    AUDIOINFO a = *current;
    const bool bAutoPlay = m_bAutoPlay;
    const bool bAutoAdvance = m_bAutoAdvance;
    m_bAutoPlay = false;
    m_bAutoAdvance = false;
    const auto restore = [&]
    {
        m_bAutoPlay = bAutoPlay;
        m_bAutoAdvance = bAutoAdvance;
    };
    if (!m_navMap.GetCurrentNavPoint())
    {
        restore();
        return 0;
    }
    bool bHasParagraphs = false;
    CXmlNode found;
    if (m_pText->SelectSingleNode(QStringLiteral("//*[local-name()='p']"), found))
    {
        TraceLog(QStringLiteral("Document has paragraphs.\n"));
        bHasParagraphs = true;
    }
    if (m_pText->SelectSingleNode(QStringLiteral("//*[local-name()='h1']"), found))
        TraceLog(QStringLiteral("Document has headings.\n"));

    UpdateAllViews(nullptr, kHintStop);
    theAudioCtl.Stop();
    // A paragraph point per unmatched mark: the contents view gets the whole tree once, before the
    // position is shown again.
    CNavTreeHold treeHold(*this);
    const int main = m_nMainBuffer;
    const int64_t start = theAudioCtl.GetCursor(main);
    theAudioCtl.ClearAllMarks(main, kMarkClipEnd);
    a.m_nBuffer = main;
    // The cursor and the play position both go to a mark: the clip times are read from the position.
    const auto goTo = [&](int64_t samples)
    {
        theAudioCtl.SetPosition(main, static_cast<int>(theAudioCtl.SamplesToMs(main, samples)));
        theAudioCtl.SetCursor(main, samples);
    };
    const auto positionMs = [&] { return theAudioCtl.GetPosition(main); };

    TraceLog(QStringLiteral("Looking for first mark.\n"));
    goTo(0);
    quint32 full = theAudioCtl.GetMarkTypeAt(main, kMarkLevel1);
    if (full)
        full = theAudioCtl.GetMarkTypeAt(main, kSyncMask);
    else
        full = theAudioCtl.MoveToMark(main, kSyncMask, true);
    int64_t m = theAudioCtl.GetCursor(main);
    ShowProgress(true);

    CXmlNode pendingPar;
    CNavPoint* pendingPoint = nullptr;
    const auto writePending = [&](int endMs)
    {
        a.m_nClipEnd = std::max(a.m_nClipBegin, endMs);
        m_pSmil->SetAudioInfo(pendingPar, a);
    };
    const auto parOf = [&](const CNavPoint* point)
    { return point ? m_pSmil->GetParNode(point->GetContentFragment()) : CXmlNode(); };
    const auto finish = [&]
    {
        goTo(start);
        restore();
        TraceLog(QStringLiteral("Done synchronizing.\n"));
        ShowProgress(false);
        treeHold.End();
        NavigateSmil(kPosCurrent);
        return 1;
    };
    // Gives the current nav point's par the audio from the mark on and moves to the next nav point; false
    // when no nav point is left. A point whose par this file does not hold is passed over.
    const auto advance = [&](quint32 markMask)
    {
        if (const CXmlNode par = parOf(m_navMap.GetCurrentNavPoint()))
        {
            pendingPar = par;
            pendingPoint = m_navMap.GetCurrentNavPoint();
            a.m_nClipBegin = static_cast<int>(theAudioCtl.SamplesToMs(main, m));
            a.m_dwMarkType = markMask;
            a.m_nClipEnd = theAudioCtl.GetLength(main);
            m_pSmil->SetAudioInfo(par, a);
        }
        else
            TraceLog(QStringLiteral("No par for the nav point, going on with the next one.\n"));
        goTo(m);
        // The next point with a par in this file; the walk ends at the last point of the map.
        for (;;)
        {
            CNavPoint* next = m_navMap.GetNextNavPoint(CNavMap::kAnyLevel);
            if (!next)
                return false;
            m_navMap.SetCurrentNavPoint(next);
            if (const CXmlNode par = parOf(next))
            {
                m_pSmil->SetCurrentNode(par);
                return true;
            }
            TraceLog(QStringLiteral("No par for the nav point, going on with the next one.\n"));
        }
    };

    while (full)
    {
        const quint32 t = ReduceMarkType(full);
        theAudioCtl.ClearMark(main, t);
        if (t)
        {
            const QString text =
                QString::asprintf("Mark type %8.8X fount at position %lld.", t, static_cast<long long>(m));
            if (IsProgressCancelled())
                return finish();
            AddProgressText(text);
            TraceLog(text + QStringLiteral("\n"));
            // Each pass either leaves or advances to the next nav point, so the points bound the loop.
            for (;;)
            {
                if (pendingPar)
                    writePending(positionMs() - kClipEndGapMs);
                if (IsProgressCancelled())
                    break;
                const QString cls = m_pSmil->GetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("class"));
                AddProgressText(QStringLiteral("Matching with %1.\n").arg(cls));
                TraceLog(QStringLiteral("Matching with ") + cls + QStringLiteral(".\n"));
                if (t == kMarkEndOfClip)
                {
                    if (pendingPar)
                    {
                        const int end = std::max(a.m_nClipBegin, positionMs() - kClipEndGapMs);
                        theAudioCtl.SetMark(main, kMarkClipEnd, end, false);
                        writePending(end);
                        pendingPar = CXmlNode();
                    }
                    break;
                }
                const QString tag = TagOfMark(t, cls);
                if (cls == tag)
                {
                    if (!advance(full))
                        return finish();
                    break;
                }
                if (t == kMarkGeneric || t == kMarkParagraphType)
                {
                    if (bHasParagraphs && pendingPar && m_navMap.ContainsNavPoint(pendingPoint))
                    {
                        // A paragraph the text does not have: it follows the par matched last and takes the
                        // audio from this mark on, and the par expected still waits for its mark.
                        CNavPoint* const expected = m_navMap.GetCurrentNavPoint();
                        const CXmlNode expectedNode = m_pSmil->GetCurrentNode();
                        m_navMap.SetCurrentNavPoint(pendingPoint);
                        m_pSmil->SetCurrentNode(pendingPar);
                        auto point = std::make_unique<CNavPoint>();
                        point->m_nLevel = m_navMap.GetNavLevel();
                        point->m_bstrClass = QStringLiteral("p");
                        point->m_bstrName = QStringLiteral("paragraph");
                        point->m_label.m_bstrText = QStringLiteral("paragraph");
                        point->m_bstrId = m_navMap.MakeUniqueId(QStringLiteral("par"), true);
                        CNavPoint* made = point.get();
                        if (InsertLevelNavPoint(std::move(point)) && m_pSmil->GetCurrentNode())
                        {
                            pendingPar = m_pSmil->GetCurrentNode();
                            pendingPoint = made;
                            a.m_nClipBegin = static_cast<int>(theAudioCtl.SamplesToMs(main, m));
                            a.m_dwMarkType = full;
                            a.m_nClipEnd = theAudioCtl.GetLength(main);
                            m_pSmil->SetAudioInfo(pendingPar, a);
                        }
                        m_navMap.SetCurrentNavPoint(expected);
                        m_pSmil->SetCurrentNode(expectedNode);
                        goTo(m);
                    }
                    else if (bHasParagraphs)
                    {
                        OnNewNavPoint(kCmdNewParagraph);
                        goTo(m);
                    }
                    else if (pendingPar)
                        writePending(positionMs());
                    break;
                }
                if (!cls.isEmpty() && !tag.isEmpty() && cls.at(0) == tag.at(0))
                {
                    ShowProgress(false);
                    MessageBoxById(kIdsClassMismatch, cls, tag);
                    goTo(m);
                    restore();
                    treeHold.End();
                    NavigateSmil(kPosCurrent);
                    return -1;
                }
                // A par of another kind than the mark is passed over; it loses its audio at the next pass.
                if (!advance(full))
                    return finish();
            }
        }
        if (!m_navMap.GetCurrentNavPoint())
            break;
        goTo(m);
        full = theAudioCtl.MoveToMark(main, kSyncMask, true);
        while (full && theAudioCtl.GetCursor(main) < m + kSyncDuplicateSamples)
        {
            theAudioCtl.ClearMark(main, full);
            full = theAudioCtl.MoveToMark(main, kSyncMask, true);
        }
        if (full)
        {
            m = theAudioCtl.GetCursor(main);
            goTo(m);
        }
    }
    return finish();
}
