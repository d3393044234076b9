// Nav point editing: a heading, paragraph, special segment or page begun at the play position (a nav point, a
// par in the current SMIL file, for a heading a seq grouping its section, the par's audio split there and
// marked), the removal of a nav point, moving one a level up or down, and merging a text element into its
// neighbour.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "model/xml/xpathtext.h"

#include <QDir>
#include <QSet>

#include <algorithm>

namespace
{
// A mark this close to the end of the main buffer (ms) comes at its end: nothing is left to split off.
constexpr int kEndMarginMs = 50;
constexpr quint32 kMarkLevel1 = 0x20; // shifted left by the level - 1 for levels 2 to 6
constexpr quint32 kMarkParagraph = 0x800;
constexpr quint32 kMarkSpecial = 0x1000;
constexpr quint32 kMarkPage = 0x2000;
const QString kNoneElement = QStringLiteral("(none)");

// What a new-nav-point command makes: the point's fields before insertion and the mark of its first clip.
struct SNewPoint
{
    bool bInNcx = false;
    int nLevel = 0;
    QString cls;
    QString name;
    QString elementType;
    QString label;
    QString idPrefix;
    quint32 mark = 0;
    const char* trace = nullptr;
};

// False for the ids of the range that make nothing. The level of a segment is the current point's, looked up
// (and traced) only when bLevel is set: a command's state asks only whether it makes anything, several times
// a second.
bool DescribeNewPoint(int id, const CNavMap& navMap, SNewPoint& out, bool bLevel = true)
{
    if (id >= kCmdNewLevel1 && id <= kCmdNewLevel6)
    {
        const int level = id - kCmdNewLevel1 + 1;
        out.bInNcx = true;
        out.nLevel = level;
        if (const CStringSetting* setting = DefaultLevelSetting(level))
            out.cls = ReadSetting(*setting);
        out.idPrefix = QStringLiteral("np");
        out.mark = kMarkLevel1 << (level - 1);
        return true;
    }
    const auto segment = [&](const QString& cls, const QString& name, const QString& elementType,
                             quint32 mark, const char* trace)
    {
        out.nLevel = bLevel ? navMap.GetNavLevel() : 0;
        out.cls = cls;
        out.name = name;
        out.elementType = elementType;
        out.label = name;
        out.idPrefix = QStringLiteral("par");
        out.mark = mark;
        out.trace = trace;
    };
    switch (id)
    {
    case kCmdNewParagraph:
        segment(QStringLiteral("p"), QStringLiteral("paragraph"), QString(), kMarkParagraph,
                "Adding new paragraph.\n");
        return true;
    case kCmdNewSpecial:
        segment(QStringLiteral("special"), QStringLiteral("special"), QStringLiteral("special"), kMarkSpecial,
                "Adding new special\n");
        return true;
    case kCmdNewPage:
        segment(QStringLiteral("pagenum"), QStringLiteral("pagenum"), QStringLiteral("pagenum"), kMarkPage,
                "Adding new pagenum\n");
        return true;
    default:
        return false;
    }
}

// A heading's label that a listener can use: its level's name from "Defaults" ("level2" unless the producer
// named it otherwise) and its number among the headings of that level, "level2 3"; an id such as "np_7"
// says nothing when a reader speaks it.
QString HeadingLabel(const CNavMap& navMap, int level, const QString& levelName)
{
    int count = 0;
    for (int i = 0; i < navMap.GetSize(); ++i)
        if (const CNavPoint* other = navMap.GetNavPointAt(i); other->m_bInNcx && other->m_nLevel == level)
            ++count;
    const QString name = levelName.isEmpty() ? QStringLiteral("level%1").arg(level) : levelName;
    return QStringLiteral("%1 %2").arg(name).arg(count + 1);
}

// Whether the SMIL file's current node (the new par) comes after the par in reading order: only then does it
// take over the rest of that par's audio.
bool ParFollows(CSmil& smil, const CXmlNode& par)
{
    const QString id = smil.GetAttribute(smil.GetCurrentNode(), QStringLiteral("id"));
    CXmlNode found;
    return !id.isEmpty() &&
           smil.SelectSingleNode(QStringLiteral("following::*[@id=%1]").arg(XPathLiteral(id)), found, par) &&
           found == smil.GetCurrentNode();
}

// The point and every point below it, the point first.
void CollectSubtree(CNavPoint* point, std::vector<CNavPoint*>& out)
{
    out.push_back(point);
    for (CNavPoint* child = point->m_pFirstChild; child; child = child->m_pNextSibling)
        CollectSubtree(child, out);
}
} // namespace

std::vector<CLektoDoc::SDocCommand> CLektoDoc::NavEditCommands()
{
    return {
        {kCmdMergeBack, &CLektoDoc::OnMergeBack, &CLektoDoc::OnUpdateNeedsNavPoint},
        {kCmdMergeForward, &CLektoDoc::OnMergeForward, &CLektoDoc::OnUpdateNeedsNavPoint},
        {kCmdNavPointUp, &CLektoDoc::OnNavPointUp, &CLektoDoc::OnUpdateNeedsNavPoint},
        {kCmdNavPointDown, &CLektoDoc::OnNavPointDown, &CLektoDoc::OnUpdateNeedsNavPoint},
    };
}

void CLektoDoc::OnUpdateNewNavPoint(int id, SCmdState& state) const
{
    SNewPoint unused;
    state = SCmdState();
    state.bEnabled =
        DescribeNewPoint(id, m_navMap, unused, false) && m_pSmil && m_navMap.GetCurrentNavPoint();
}

void CLektoDoc::OnUpdateNeedsNavPoint(SCmdState& state) const
{
    state = SCmdState();
    state.bEnabled = m_pSmil && m_navMap.GetCurrentNavPoint();
}

// ---- New nav points ---------------------------------------------------------------------------------------

void CLektoDoc::OnNewNavPoint(int id)
{
    CDocWaitCursor wait;
    const bool bReading = m_nTransport2 == 1;
    const bool bPlaying = m_nTransport == kTransportStatePlaying;
    const bool bRecording = m_nTransport == kTransportStateRecording;
    const bool bAutoPlay = m_bAutoPlay;
    const bool bAutoAdvance = m_bAutoAdvance;
    // No hint may restart playback halfway through the edit.
    m_bAutoPlay = false;
    m_bAutoAdvance = false;
    // A recording is only divided at the record position: its capture never stops, so no second of it is
    // lost however long the edit takes.
    m_bSplitRecording = bRecording;
    m_nRecordSplitMs = -1;
    UpdateAllViews(nullptr, kHintStop);
    const auto restore = [&]
    {
        m_bAutoPlay = bAutoPlay;
        m_bAutoAdvance = bAutoAdvance;
    };
    const auto goOnRecording = [&]
    {
        if (bRecording)
        {
            TraceLog(QStringLiteral("Continuing to record.\n"));
            OnAudioCommand(kCmdAudioRecord);
        }
        m_bSplitRecording = false;
        m_nRecordSplitMs = -1;
    };
    if (m_bLocked)
    {
        restore();
        goOnRecording();
        MessageBoxById(kIdsBookLocked);
        return;
    }

    SNewPoint made;
    if (!DescribeNewPoint(id, m_navMap, made))
    {
        restore();
        goOnRecording();
        return;
    }
    if (made.trace)
        TraceLog(QString::fromLatin1(made.trace));
    // The par the play position lies in, its clip and the position (ms in the main buffer's file).
    const CXmlNode par = m_pSmil ? m_pSmil->GetCurrentNode() : CXmlNode();
    const int clipIndex = m_nClip;
    AUDIOINFO notedClip;
    if (clipIndex >= 0 && clipIndex < m_clips.GetSize())
        notedClip = *m_clips.GetAt(clipIndex);
    // While recording, the mark divides the audio where the take was ended, not where the capture is now.
    const int position = bRecording && m_nRecordSplitMs >= 0 ? m_nRecordSplitMs
                         : m_nMainBuffer >= 0                ? theAudioCtl.GetPosition(m_nMainBuffer)
                                                             : 0;

    auto point = std::make_unique<CNavPoint>();
    point->m_bInNcx = made.bInNcx;
    point->m_nLevel = made.nLevel;
    point->m_bstrClass = made.cls;
    point->m_bstrName = made.name;
    point->m_bstrElementType = made.elementType;
    point->m_bstrId = MakeUniqueNavId(made.idPrefix, false);
    if (made.label.isEmpty() && made.bInNcx)
        made.label = HeadingLabel(m_navMap, made.nLevel, made.cls);
    point->m_label.m_bstrText = made.label.isEmpty() ? point->m_bstrId : made.label;
    std::unique_ptr<CPagePoint> page;
    if (id == kCmdNewPage)
        page = std::make_unique<CPagePoint>();

    // Only a position inside the noted clip divides it (any other would give a clip that ends before it
    // begins), and a mark at the very end of the audio has nothing left to split off.
    const int length = m_nMainBuffer != -1 ? theAudioCtl.GetLength(m_nMainBuffer) : 0;
    const bool bAtEnd = m_nMainBuffer != -1 && position > length - kEndMarginMs;
    const bool bCanSplit =
        m_nMainBuffer != -1 && !bAtEnd && par && m_pSmil->GetParentNode(par) &&
        notedClip.m_nClipBegin < position && position < notedClip.m_nClipEnd &&
        QDir::cleanPath(notedClip.m_bstrSrc) == QDir::cleanPath(theAudioCtl.GetBufferPath(m_nMainBuffer));
    // A par must hold audio or text. While recording (or when a recording starts into it) the recording
    // fills it; otherwise its audio is what the split hands it. Where nothing can be split off (at the very
    // end of the audio, at a clip's edge, in a book without audio), a book with text gives it the text
    // reference of the current element, so that the point is made all the same and saves valid; in a book
    // without text the point waits for the audio the next recording into it gives (a save leaves it out
    // until then).
    const bool bFilledByRecording = bRecording || m_bRecordStarting;
    // The current element's reference as the noted par writes it (its src, and its region where it has one).
    CBstrArray textRef;
    CXmlNode notedText;
    if (!bFilledByRecording && !bCanSplit && par &&
        m_pSmil->SelectSingleNode(QStringLiteral("child::text[@src]"), notedText, par))
        for (const QString& name : {QStringLiteral("src"), QStringLiteral("region")})
            if (const QString value = m_pSmil->GetAttribute(notedText, name); !value.isEmpty())
                textRef.append(name + QLatin1Char('=') + value);
    const bool bTextOnly = !bFilledByRecording && !bCanSplit && !textRef.isEmpty();
    const bool bWaits = !bFilledByRecording && !bCanSplit && !bTextOnly;
    if (bWaits)
        TraceLog(QStringLiteral("Nothing to split off into the new nav point's par: it waits for a "
                                "recording.\n"));
    const bool bInserted =
        InsertLevelNavPoint(std::move(point), bCanSplit && !bFilledByRecording ? par : CXmlNode()) != 0;
    if (bInserted && bTextOnly)
    {
        m_pSmil->InsertChildNode(m_pSmil->GetCurrentNode(), QStringLiteral("text"), &textRef);
        m_pSmil->SetModified(true);
    }
    if (bInserted && m_nMainBuffer != -1 && !bTextOnly)
    {
        if (bAtEnd)
        {
            // While the device records, the position is the record position already.
            if (!theAudioCtl.IsRecording(m_nMainBuffer))
                theAudioCtl.SetPosition(m_nMainBuffer, length);
        }
        else if (bCanSplit && ParFollows(*m_pSmil, par))
        {
            m_pSmil->SplitParAudio(par, m_pSmil->GetCurrentNode(), clipIndex, position);
            m_pSmil->GetAudioList(m_pSmil->GetCurrentNode(), m_clips, -1);
            m_nClip = 0;
            if (AUDIOINFO* first = m_clips.IsEmpty() ? nullptr : m_clips.GetAt(0))
            {
                first->m_dwMarkType = made.mark;
                first->m_nBuffer = m_nMainBuffer;
                theAudioCtl.SetClipMarks(first);
            }
        }
    }
    if (page && bInserted)
    {
        SetPagePoint(std::move(page));
        // The page's par names the "pagenum" custom test: the files declare it now that a page exists.
        UpdatePageMap();
    }

    restore();
    UpdateTextInfo();
    // The user hears and reads what became of the mark (after the text info, which the status line
    // follows): the "on" sound alone says nothing of a mark that holds no audio yet, and a mark that was
    // not made has the "off" sound.
    if (bInserted && bWaits)
        TellStatus(QStringLiteral("The mark waits for audio: record into it (F6). It is saved once it holds "
                                  "audio."));
    else if (!bInserted)
        TellStatus(QStringLiteral("The mark was not made here."));
    // A mark that waits stays current, so that F6 records into it: playback does not go on past it.
    if (bRecording)
        goOnRecording();
    else if ((bPlaying || bReading) && !(bInserted && bWaits))
        OnAudioCommand(kCmdAudioPlay);
    if (bInserted)
        PlayOnSound();
    else
        PlayOffSound();
}

int CLektoDoc::InsertLevelNavPoint(std::unique_ptr<CNavPoint> owned, const CXmlNode& follows)
{
    if (!owned)
        return 0;
    TraceLog(QStringLiteral("Inserting new level %1 nav point.\n").arg(owned->m_nLevel));
    CNavPoint* noted = m_navMap.GetCurrentNavPoint();
    if (!noted)
    {
        TraceLog(QStringLiteral("Error, failed to get current nav point.\n"));
        return 0;
    }
    const int notedLevel = noted->m_nLevel;
    const CXmlNode currentPar = m_pSmil ? m_pSmil->GetCurrentNode() : CXmlNode();
    // A point needs a par of its own: with no SMIL file, or nowhere to put a paragraph or page (no current
    // par outside the root), nothing is inserted.
    if (!m_pSmil || (!owned->m_bInNcx && !currentPar && noted != m_navMap.GetRootNavPoint()))
    {
        TraceLog(QStringLiteral("Error, no place for the new nav point's par.\n"));
        return 0;
    }

    CNavPoint* point = owned.get();
    if (!m_navMap.AddNavPoint(point, nullptr, nullptr, true))
    {
        TraceLog(QStringLiteral("Failed.\n"));
        m_navMap.SetCurrentNavPoint(noted);
        return 0;
    }
    owned.release();
    if (m_pNcx)
        m_pNcx->SetModified(true);
    const auto fail = [&](const CXmlNode& madeSeq)
    {
        if (madeSeq)
            m_pSmil->RemoveSeqNode(m_pSmil->GetAttribute(madeSeq, QStringLiteral("id")));
        m_navMap.RemoveNavPoint(point);
        m_navMap.SetCurrentNavPoint(noted);
        return 0;
    };
    if (const CPagePoint* current = m_pageMap.GetCurrentPage())
        point->m_bstrPageRef = current->m_bstrId;

    const QString smilName = GetFileNamePart(m_pSmil->GetPath());
    // The element of a reference into this SMIL file; null for one into another file.
    const auto elementOf = [&](const CNavPoint* other)
    {
        CXmlNode node;
        if (other && GetFileNamePart(other->GetContentFile()).compare(smilName, Qt::CaseInsensitive) == 0 &&
            !other->GetContentFragment().isEmpty())
            m_pSmil->SelectSingleNode(
                QStringLiteral("descendant::node()[@id=%1]").arg(XPathLiteral(other->GetContentFragment())),
                node);
        return node;
    };

    CXmlNode seq;
    if (point->m_bInNcx)
    {
        CXmlNode parentSeq;
        const QString parentFragment = point->m_pParent ? point->m_pParent->GetContentFragment() : QString();
        if (const CXmlNode parentNode = elementOf(point->m_pParent);
            parentNode && m_pSmil->IsElementNamed(parentNode, "seq"))
            parentSeq = parentNode;
        if (!parentSeq)
        {
            TraceLog(QStringLiteral("Error. Parent ") + parentFragment + QStringLiteral(" not found.\n"));
            parentSeq = m_pSmil->GetTopContainer();
        }
        // The section ends where the next point at its level or above begins (its next sibling, else an
        // ancestor's): the seq goes before the child of the parent seq that holds that point's element (last
        // when it lies in another file or outside the seq).
        QString refId;
        const CNavPoint* sectionEnd = m_navMap.GetNextNavPoint(point->m_nLevel);
        for (CXmlNode node = elementOf(sectionEnd); node; node = m_pSmil->GetParentNode(node))
            if (m_pSmil->GetParentNode(node) == parentSeq)
            {
                refId = m_pSmil->GetAttribute(node, QStringLiteral("id"));
                break;
            }
        if (parentSeq)
            seq = m_pSmil->InsertSeqNode(parentSeq, point->m_bstrId, QString(),
                                         point->m_nLevel - notedLevel - 1, refId);
        if (!seq)
        {
            TraceLog(QStringLiteral("Failed to add seq node.\n"));
            return fail(CXmlNode());
        }
        point->SetContentSrc(smilName, m_pSmil->GetAttribute(seq, QStringLiteral("id")));
    }

    // Where the new par goes: first in the new seq; at the top for a point after the root; else right after
    // the current par.
    CXmlNode container;
    CXmlNode before;
    if (seq)
    {
        container = seq;
        before = m_pSmil->GetFirstChild(seq);
    }
    else if (noted == m_navMap.GetRootNavPoint())
    {
        container = m_pSmil->GetTopContainer();
        before = container ? m_pSmil->GetFirstChild(container) : CXmlNode();
    }
    else
    {
        container = m_pSmil->GetParentNode(currentPar);
        before = m_pSmil->GetNextSibling(currentPar);
    }
    const QString parId = m_pSmil->MakeUniqueId(QStringLiteral("par"));
    // A par's class names a dtbook element, which validators check: a special segment's "special" names
    // none, so its par goes without a class (the nav point keeps its type).
    const QString parClass =
        point->m_bstrElementType == QLatin1String("special") ? QString() : point->m_bstrElementType;
    if (!container || !m_pSmil->InsertParNode(container, parId, parClass, nullptr, nullptr, before))
    {
        TraceLog(QStringLiteral("Failed to insert new par node.\n"));
        return fail(seq);
    }
    const CXmlNode newPar = m_pSmil->GetCurrentNode();
    if (follows && !ParFollows(*m_pSmil, follows))
    {
        TraceLog(QStringLiteral("The new par would come before the play position.\n"));
        m_pSmil->RemoveNode(newPar);
        m_pSmil->SetCurrentNode(currentPar);
        return fail(seq);
    }
    m_pSmil->SetAttribute(newPar, QStringLiteral("navRef"), point->m_bstrId);
    CXmlNode preceding;
    if (!currentPar && !m_pSmil->SelectSingleNode(QStringLiteral("preceding::par"), preceding, newPar) &&
        m_nMainBuffer >= 0)
        theAudioCtl.SetPosition(m_nMainBuffer, 0);
    if (!seq)
        point->SetContentSrc(smilName, parId);
    m_navMap.NoteChanged();

    if (seq && point->m_pParent)
        MapNavToSmil(point->m_pParent, seq, m_pSmil.get());
    m_navMap.SetCurrentNavPoint(point);
    UpdateAllViews(nullptr, kHintNavTree | kHintNavPoint | kHintWaveform);
    NavigateNcx(point);
    UpdatePageMap();
    return 1;
}

// ---- Removal ----------------------------------------------------------------------------------------------

int CLektoDoc::DeleteNavPoint(CNavPoint* point, CNavPoint* next)
{
    if (!m_pSmil)
        return 0;
    if (!point)
        point = m_navMap.GetCurrentNavPoint();
    if (!point || point == m_navMap.GetRootNavPoint() || !m_navMap.ContainsNavPoint(point))
        return 0;
    const QString fragment = point->GetContentFragment();
    if (fragment.isEmpty())
        return 0;
    if (!next)
    {
        // The next point at the point's level or above, passing over its own descendants.
        CNavPoint* const current = m_navMap.GetCurrentNavPoint();
        m_navMap.SetCurrentNavPoint(point);
        next = m_navMap.GetNextNavPoint(std::max(1, point->m_nLevel));
        if (!next)
            next = m_navMap.GetPriorNavPoint(std::max(1, point->m_nLevel));
        m_navMap.SetCurrentNavPoint(current);
    }
    std::vector<CNavPoint*> removed;
    CollectSubtree(point, removed);
    for (CNavPoint* gone : removed)
        if (gone == next)
            next = nullptr;
    if (!m_pSmil->RemoveParNode(fragment, m_nMainBuffer))
        return 0;
    // The pars and pages of the points below it go too: no par may keep a reference to a point that is no
    // longer there, and no page may begin in a par that is.
    const QString smilName = GetFileNamePart(m_pSmil->GetPath());
    QSet<QString> fragments;
    QSet<QString> elementTypes;
    QSet<QString> ids;
    for (CNavPoint* gone : removed)
    {
        ids.insert(gone->m_bstrId);
        elementTypes.insert(gone->m_bstrElementType);
        if (gone->GetContentFragment().isEmpty())
            continue;
        fragments.insert(gone->GetContentFragment());
        if (gone != point &&
            GetFileNamePart(gone->GetContentFile()).compare(smilName, Qt::CaseInsensitive) == 0)
            m_pSmil->RemoveParNode(gone->GetContentFragment(), m_nMainBuffer);
    }
    CXmlNodeList referring;
    m_pSmil->SelectNodes(QStringLiteral("//*[@navRef]"), referring);
    for (const CXmlNode& node : referring)
        if (ids.contains(m_pSmil->GetAttribute(node, QStringLiteral("navRef"))))
            m_pSmil->RemoveAttribute(node, QStringLiteral("navRef"));

    if (m_navMap.GetCurrentNavPoint() && ids.contains(m_navMap.GetCurrentNavPoint()->m_bstrId))
        m_navMap.SetCurrentNavPoint(nullptr);
    m_navMap.RemoveNavPoint(point);
    for (const QString& gone : fragments)
        if (const CPagePoint* page = m_pageMap.GetPageBySmilRef(gone))
            m_pageMap.RemovePage(page);
    for (const QString& type : elementTypes)
        if (const int list = type.isEmpty() ? -1 : m_navLists.FindListByClass(type); list >= 0)
            UpdateNavList(m_navLists.ElementAt(list), m_navMap);
    UpdateAllViews(nullptr, kHintNavTree | kHintWaveform);
    if (next && m_navMap.ContainsNavPoint(next))
        NavigateNcx(next);
    else
        NavigateSmil(kPosFirst);
    m_pSmil->SetModified(true);
    if (m_pNcx)
        m_pNcx->SetModified(true);
    return 1;
}

int CLektoDoc::ConfirmRemoveNavPoint()
{
    if (ThePrompt().Ask(LoadString(kIdsConfirmRemoveNavPoint), EPromptButtons::YesNo,
                        EPromptIcon::Question) == EPromptAnswer::No)
        return 0;
    CNavPoint* current = m_navMap.GetCurrentNavPoint();
    if (!current || current == m_navMap.GetRootNavPoint())
    {
        PlayOffSound();
        return 0;
    }
    if (m_bLocked)
    {
        MessageBoxById(kIdsBookLocked);
        return 0;
    }
    if (m_pNcx)
        m_pNcx->SetModified(true);
    return DeleteNavPoint(current);
}

// ---- Levels -----------------------------------------------------------------------------------------------

void CLektoDoc::MoveNavPointLevel(CNavPoint* point, bool bUp)
{
    if (m_bLocked)
    {
        MessageBoxById(kIdsBookLocked);
        return;
    }
    if (point)
        NavigateNcx(point);
    else
        point = m_navMap.GetCurrentNavPoint();
    if (!point || !m_navMap.ContainsNavPoint(point) || point == m_navMap.GetRootNavPoint())
        return;
    m_navMap.SetCurrentNavPoint(point);
    CNavPoint* parent = nullptr;
    if (bUp)
    {
        m_navMap.PromoteNavPoint(point);
        parent = point->m_pParent;
    }
    else
    {
        parent = point->m_pParent;
        m_navMap.DemoteNavPoint(point);
    }
    if (m_pSmil && parent)
        m_pSmil->RemapNavPoint(parent);
    m_navMap.NoteChanged();
    UpdatePageMap();
    m_navMap.SetCurrentNavPoint(nullptr);
    UpdateAllViews(nullptr, kHintNavTree);
    if (!NavigateNcx(point))
        ThePrompt().Ask(point->Describe(), EPromptButtons::Ok);
    if (m_pNcx)
        m_pNcx->SetModified(true);
    if (m_pSmil)
        m_pSmil->SetModified(true);
}

// ---- Merging ----------------------------------------------------------------------------------------------

void CLektoDoc::OnMergeBack()
{
    const bool bAutoPlay = m_bAutoPlay;
    const bool bAutoAdvance = m_bAutoAdvance;
    m_bAutoPlay = false;
    m_bAutoAdvance = false;
    UpdateAllViews(nullptr, kHintStop);
    const CXmlNode element = m_pText ? m_pText->FindNodeById(m_currentText.m_bstrId) : CXmlNode();
    if (element && ConfirmRemoveNavPoint())
    {
        m_pText->MergeText(CXmlNode(), element, 1);
        m_currentText.m_bstrId.clear();
        UpdateAllViews(nullptr, kHintTextElement);
        UpdateTextInfo();
    }
    m_bAutoPlay = bAutoPlay;
    m_bAutoAdvance = bAutoAdvance;
}

void CLektoDoc::OnMergeForward()
{
    const CXmlNode element = m_pText ? m_pText->FindNodeById(m_currentText.m_bstrId) : CXmlNode();
    if (element && ConfirmRemoveNavPoint())
        m_pText->MergeText(CXmlNode(), element, 0);
}

// ---- The Edit Nav Point dialog's OK -----------------------------------------------------------------------

void CLektoDoc::EditNavPoint(CNavPoint* point, const SNavPointEdit& edit)
{
    if (!point || !m_navMap.ContainsNavPoint(point))
        return;
    const QString elementType = edit.elementType == kNoneElement ? QString() : edit.elementType;
    const QString oldType = point->m_bstrElementType;
    if (edit.bInNcx == point->m_bInNcx)
    {
        point->m_bstrElementType = elementType;
        point->m_bstrClass = elementType;
        point->m_label.m_bstrText = elementType;
    }
    else
        WrapParInSeq(point);
    point->m_bInNcx = edit.bInNcx;
    if (edit.bInNcx)
    {
        point->m_label.m_bstrText = edit.label;
        point->m_bstrClass = edit.cls;
        point->m_bstrElementType = elementType;
    }
    // The SMIL element follows a changed type only: applying the same type again would make its page anew.
    if (point->m_bstrElementType != oldType)
        SetTextLabel(point->GetContentFragment(),
                     point->m_bstrElementType.isEmpty() ? kNoneElement : point->m_bstrElementType);
    m_navMap.NoteChanged();
    UpdateStatusLine();
    if (m_pNcx)
        m_pNcx->SetModified(true);
}
