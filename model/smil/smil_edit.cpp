// CSmil: the operations that change a loaded SMIL file (structure, clips, navigation remapping, text
// references). Reading, moves and saving are in smil.cpp.
#include "model/smil/smil.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/records/audioinfo.h"
#include "model/records/textinfo.h"
#include "model/smil/audiomarks.h"
#include "model/smil/smilnames.h"
#include "model/xml/xpathtext.h"

#include <QDir>

#include <algorithm>
#include <functional>
#include <vector>

namespace
{
using smilnames::kClass;
using smilnames::kCustomTest;
using smilnames::kId;
using smilnames::kSeq;
using smilnames::kText;
const QString kSrc = QStringLiteral("src");
const QString kAudio = QStringLiteral("audio");
// The region the program's own SMIL files define for text references.
const QString kTextRegion = QStringLiteral("text");

// Clips this short or shorter are no audio worth keeping (ms).
constexpr int kShortestClipMs = 10;
// Tolerance in ms around a clip begin when its structure mark is looked up.
constexpr int kMarkSlackMs = 5;

QString ById(const QString& id)
{
    return QStringLiteral("//*[@id=%1]").arg(XPathLiteral(id));
}

// The same file: resolved paths compared whole (two folders may each hold a "01.wav"), letter case
// counting.
bool SameFile(const QString& a, const QString& b)
{
    return !a.isEmpty() && QDir::cleanPath(NormalizeSeparators(a)) == QDir::cleanPath(NormalizeSeparators(b));
}

void TraceText(const QString& text)
{
    if (g_bTrace)
        theLog << text;
}
} // namespace

// Old seqs of a remap and what took their place, so that what no point took over can follow the element
// it followed before.
struct CSmil::SRemap
{
    struct SOld
    {
        CXmlNode seq;
        CXmlNode replacement;    // the seq's copy, or the par that stands for it
        bool bContainer = false; // the replacement is a copy that holds children
        std::vector<CXmlNode> children;
    };
    std::vector<SOld> olds;

    const SOld* Find(const CXmlNode& node) const
    {
        for (const SOld& old : olds)
            if (old.seq == node)
                return &old;
        return nullptr;
    }
};

bool CSmil::IsInDocument(const CXmlNode& node) const
{
    return IsInTree(node);
}

int CSmil::BufferOfClip(const AUDIOINFO& clip) const
{
    CAudioMarks* audio = TheAudioMarks();
    return audio && !clip.m_bstrSrc.isEmpty() ? audio->FindBufferByFileName(clip.m_bstrSrc) : -1;
}

// ---- Structure
// -------------------------------------------------------------------------------------------------

CXmlNode CSmil::InsertSeqNode(const CXmlNode& parent, const QString& id, const QString& cls, int levelStep,
                              const QString& refId)
{
    CXmlNode container;
    CXmlNode refChild;
    const bool bParentGiven = parent && IsInDocument(parent);
    if (bParentGiven)
    {
        TraceText(QStringLiteral("We have a parent..\n"));
        container = parent;
    }
    else
    {
        TraceText(QStringLiteral("Finding parent node for seq...\n"));
        if (IsInDocument(m_pCurrent))
        {
            TraceText(QStringLiteral("Stepping through levels...\n"));
            CXmlNode node = m_pCurrent;
            for (int step = levelStep; step <= -1; ++step)
            {
                if (g_bTrace)
                    theLog << "Level " << step << ".\n";
                CXmlNode up = GetParentElement(node);
                if (!up)
                    break;
                node = up;
            }
            container = GetParentElement(node);
            if (refId.isEmpty())
                refChild = GetNextSibling(node);
        }
        else
        {
            SelectSingleNode(QStringLiteral("//body"), container);
        }
    }
    if (!container)
    {
        TraceText(QStringLiteral("ERROR! Failed to get a parent for new seq node.\n"));
        return CXmlNode();
    }

    if (!refId.isEmpty())
    {
        SelectSingleNode(QStringLiteral("descendant::node()[@id=%1]").arg(XPathLiteral(refId)), refChild);
        if (!refChild)
        {
            const QString text =
                QStringLiteral("Error. Failed to match \"%1\" for reference child.\n").arg(refId);
            TraceText(text);
            ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Error);
        }
    }

    // An existing seq of the id is used; an id another element holds is not taken twice.
    CXmlNode seq;
    QString seqId = id;
    if (!id.isEmpty())
    {
        CXmlNode found;
        SelectSingleNode(QStringLiteral("descendant::node()[@id=%1]").arg(XPathLiteral(id)), found);
        if (found && IsElementNamed(found, "seq"))
            seq = found;
        else if (found)
            seqId = MakeUniqueId(id);
    }
    if (!seq)
    {
        if (g_bTrace)
            theLog << "InsertChildNode( " << GetAttribute(container, kId) << ", seq, " << refId << ")\n";
        seq = InsertChildNode(container, kSeq, nullptr, refChild);
    }
    if (!seq)
    {
        MessageBoxById(kIdsSmilInsertSeqFailed, id);
        return CXmlNode();
    }
    SetAttribute(seq, kId, seqId);
    if (!cls.isEmpty())
        SetAttribute(seq, kClass, cls);

    // Only a seq that follows the current node takes over what follows it: one placed before the current node
    // would put those siblings ahead of the node.
    CXmlNode following;
    if (bParentGiven && IsInDocument(m_pCurrent))
        SelectSingleNode(QStringLiteral("following::*[@id=%1]").arg(XPathLiteral(seqId)), following,
                         m_pCurrent);
    if (bParentGiven && IsInDocument(m_pCurrent) && following == seq)
    {
        CXmlNodeList siblings;
        SelectNodes(QStringLiteral("following-sibling::node()"), siblings, m_pCurrent);
        for (const CXmlNode& sibling : siblings)
        {
            if ((!cls.isEmpty() && GetAttribute(sibling, kClass) == cls) ||
                (!refId.isEmpty() && GetAttribute(sibling, kId) == refId))
                break;
            // The seq never goes into itself.
            bool bHoldsSeq = false;
            for (CXmlNode x = seq; x && !bHoldsSeq; x = GetParentNode(x))
                bHoldsSeq = x == sibling;
            if (bHoldsSeq)
                continue;
            if (g_bTrace)
                theLog << "Copying child " << GetAttribute(sibling, kId) << ".\n";
            if (!InsertBefore(seq, sibling))
                TraceText(QStringLiteral("Error, failed to append new node.\n"));
        }
    }
    TraceText(QStringLiteral("OK. Seq node added.\n"));
    SetModified(true);
    return seq;
}

int CSmil::InsertParNode(const CXmlNode& parent, const QString& id, const QString& cls, const AUDIOINFO* clip,
                         const TEXTINFO* text, const CXmlNode& refChild)
{
    if (g_bTrace)
        theLog << "InsertParNode( " << GetAttribute(parent, kId) << ", " << id << ", " << cls << ")\n";
    if (!parent || !IsInDocument(parent))
        return 0;
    CXmlNode par = InsertChildNode(parent, QStringLiteral("par"), nullptr, refChild);
    if (!par)
    {
        MessageBoxById(kIdsSmilInsertParFailed, id);
        return 0;
    }
    SetAttribute(par, kId, id);
    if (!cls.isEmpty())
        SetAttribute(par, kClass, cls);
    if (text)
    {
        // The attributes are set one by one: a book made from a text inserts a par for every sentence.
        const CXmlNode textRef = InsertChildNode(par, kText);
        if (DefinesRegion(kTextRegion))
            SetAttribute(textRef, QStringLiteral("region"), kTextRegion);
        const QStringView file = FileNamePartOf(text->m_bstrSrc);
        QString src;
        src.reserve(file.size() + 1 + text->m_bstrId.size());
        src.append(file).append(QLatin1Char('#')).append(text->m_bstrId);
        SetAttribute(textRef, kSrc, src);
    }
    if (clip)
    {
        const CBstrArray attributes{QStringLiteral("src=") + GetFileNamePart(clip->m_bstrSrc),
                                    QStringLiteral("clipBegin=") + MsToClockText(clip->m_nClipBegin),
                                    QStringLiteral("clipEnd=") + MsToClockText(clip->m_nClipEnd)};
        InsertChildNode(par, kAudio, &attributes);
    }
    SetCurrentNode(par);
    SetModified(true);
    return 1;
}

int CSmil::RemoveParNode(const QString& id, int buffer)
{
    CXmlNode target;
    if (id.isEmpty() || !SelectSingleNode(ById(id), target))
    {
        TraceText(QStringLiteral("Target not found.\n"));
        return 0;
    }
    CXmlNode par;
    if (!SelectSingleNode(QStringLiteral("descendant-or-self::par"), par, target))
    {
        TraceText(QStringLiteral("Error, no par node to remove.\n"));
        return 0;
    }
    const CXmlNode parent = GetParentNode(par);
    if (!parent)
    {
        TraceText(QStringLiteral("Parent of target not found.\n"));
        return 0;
    }
    CXmlNode next;
    if (SelectSingleNode(QStringLiteral("following::par"), next, par))
        SetCurrentNode(next);
    CXmlNode before;
    SelectSingleNode(QStringLiteral("preceding::par[1]"), before, par);

    RemoveAudioWithMarks(par, buffer);
    RemoveChild(parent, par);
    // An emptied seq goes with its par; the body stays, even empty.
    if (!GetFirstChild(parent) && IsElementNamed(parent, "seq"))
        RemoveNode(parent);
    if (!IsInDocument(m_pCurrent))
    {
        // No par follows: the one before becomes current, or none.
        m_pCurrent.Reset();
        if (before)
            SetCurrentNode(before);
    }
    TraceText(QStringLiteral("OK, node was removed.\n"));
    SetModified(true);
    return 1;
}

int CSmil::RemoveSeqNode(const QString& id)
{
    TraceText(QStringLiteral("Removing SEQ node id=") + id + QStringLiteral(".\n"));
    CXmlNode seq;
    if (id.isEmpty() || !SelectSingleNode(QStringLiteral("//seq[@id=%1]").arg(XPathLiteral(id)), seq))
        return 0;
    const CXmlNode parent = GetParentNode(seq);
    if (!parent)
        return 0;
    const CXmlNode firstChild = GetFirstChildElement(seq);
    for (CXmlNode child = GetFirstChild(seq); child; child = GetFirstChild(seq))
        if (!InsertBefore(parent, child, seq))
            break;
    RemoveChild(parent, seq);
    if (!IsInDocument(m_pCurrent))
    {
        m_pCurrent.Reset();
        if (firstChild)
            SetCurrentNode(firstChild);
    }
    SetModified(true);
    return 1;
}

// ---- Clips
// -----------------------------------------------------------------------------------------------------

void CSmil::SetAudioInfo(const CXmlNode& node, const AUDIOINFO& clipIn)
{
    if (g_bTrace)
        theLog << "Setting audio info for " << GetAttribute(node, kId) << ".\n";
    if (!node || !IsInDocument(node))
        return;
    CAudioMarks* marks = TheAudioMarks();
    CXmlNode audio;
    SelectSingleNode(QStringLiteral("descendant-or-self::audio"), audio, node);
    if (audio)
    {
        AUDIOINFO old;
        GetNodeAudioInfo(audio, old, -1);
        old.m_nBuffer = BufferOfClip(old);
        if (marks && old.m_nBuffer >= 0)
            marks->ClearClipMarks(&old);
    }
    if (clipIn.GetDuration() == 0)
    {
        RemoveAudio(node);
        return;
    }
    if (!audio)
    {
        // A par whose link holds no media yet (a note reference's, made with the par) plays its audio
        // inside the link: what the link holds is what a player offers to follow.
        CXmlNode into = node;
        if (const CXmlNode link = FirstChildElement(node, "a"); link && !GetFirstChildElement(link))
            into = link;
        audio = InsertChildNode(into, kAudio);
    }
    if (audio)
    {
        AUDIOINFO clip = clipIn;
        if (clip.m_nBuffer < 0)
            clip.m_nBuffer = BufferOfClip(clip);
        if (marks)
            marks->SetClipMarks(&clip);
        SetAudioClip(audio, clip);
    }
    SetModified(true);
    if (g_bTrace)
        theLog << "OK, " << GetAttribute(node, kId) << " set.\n";
}

void CSmil::SetAudioFromList(const CXmlNode& node, CAudioInfoList& list)
{
    TraceText(QStringLiteral("Setting audio info from list.\n"));
    if (!node || !IsInDocument(node))
        return;
    CAudioMarks* marks = TheAudioMarks();
    if (marks)
    {
        // A clip without a mark type keeps the structure mark its begin has now (a split keeps the heading
        // mark of its first part), read before the marks of the old clips go.
        for (const auto& clip : list)
        {
            const int buffer = clip->m_nBuffer >= 0 ? clip->m_nBuffer : BufferOfClip(*clip);
            if (clip->m_dwMarkType != 0 || buffer < 0)
                continue;
            const int begin = std::max(clip->m_nClipBegin, 0);
            const int type = marks->FindMark(buffer, kMarkClipBegins, std::max(begin - kMarkSlackMs, 0),
                                             begin + kMarkSlackMs);
            if (type > 0)
                clip->m_dwMarkType = static_cast<quint32>(type);
        }
        // The clips that go lose their marks as well as their elements.
        CXmlNodeList audios;
        SelectNodes(QStringLiteral("descendant-or-self::audio"), audios, node);
        for (const CXmlNode& audio : audios)
        {
            AUDIOINFO old;
            GetNodeAudioInfo(audio, old, -1);
            old.m_nBuffer = BufferOfClip(old);
            if (old.m_nBuffer >= 0)
                marks->ClearClipMarks(&old);
        }
    }
    RemoveAudio(node);
    for (int i = list.GetUpperBound(); i >= 0; --i)
        if (list[i]->GetDuration() <= kShortestClipMs)
            list.RemoveAt(i);
    if (list.IsEmpty())
        return;
    if (list.GetSize() == 1)
    {
        TraceText(QStringLiteral("Adding 1 new audio node...\n"));
        SetAudioInfo(node, *list[0]);
    }
    else
    {
        TraceText(QStringLiteral("Adding new seq node.\n"));
        const CBstrArray attributes{QStringLiteral("id=") + MakeUniqueId(kSeq)};
        CXmlNode seq = InsertChildNode(node, kSeq, &attributes);
        if (!seq)
            return;
        if (g_bTrace)
            theLog << "Adding " << list.GetSize() << " new audio nodes.\n";
        for (int i = 0; i < list.GetSize(); ++i)
        {
            if (g_bTrace)
                theLog << "Index " << i << ".\n";
            CXmlNode audio = InsertChildNode(seq, kAudio);
            if (audio)
                SetAudioInfo(audio, *list[i]);
        }
    }
    SetModified(true);
    TraceText(QStringLiteral("OK. Set audio from list complete.\n"));
}

int CSmil::RemoveAudio(const CXmlNode& node)
{
    if (!node || !IsInDocument(node))
        return 1;
    if (g_bTrace)
        theLog << "Removing audio from <" << GetNodeName(node) << " id=\"" << GetAttribute(node, kId)
               << "\">.\n";
    bool bRemoved = false;
    std::vector<CXmlNode> children;
    // A link (a note reference's) loses the audio it holds and stays: new audio goes into it again.
    for (CXmlNode child = GetFirstChildElement(node); child; child = GetNextSiblingElement(child))
        if (IsElementNamed(child, "audio") || IsElementNamed(child, "seq") || IsElementNamed(child, "a"))
            children.push_back(child);
    for (const CXmlNode& child : children)
    {
        if (IsElementNamed(child, "audio"))
        {
            RemoveNode(child);
            bRemoved = true;
        }
        else
        {
            RemoveAudio(child);
        }
    }
    // A seq that held only audio goes with it.
    const CXmlNode seq = FirstChildElement(node, "seq");
    if (seq && !GetFirstChild(seq))
    {
        RemoveNode(seq);
        bRemoved = true;
    }
    if (bRemoved)
        SetModified(true);
    return 1;
}

void CSmil::RemoveAudioWithMarks(const CXmlNode& nodeIn, int buffer)
{
    const CXmlNode node = nodeIn ? nodeIn : m_pCurrent;
    if (!node || !IsInDocument(node))
        return;
    CAudioMarks* marks = TheAudioMarks();
    CXmlNodeList audios;
    SelectNodes(QStringLiteral("descendant::audio"), audios, node);
    bool bRemoved = false;
    for (const CXmlNode& audio : audios)
    {
        if (!GetParentNode(audio))
            continue;
        AUDIOINFO clip;
        GetNodeAudioInfo(audio, clip, buffer);
        // Marks are cleared where the clip's file is: a par may hold clips of several files.
        clip.m_nBuffer = BufferOfClip(clip);
        if (marks && clip.m_nBuffer >= 0)
            marks->ClearClipMarks(&clip);
        RemoveNode(audio);
        bRemoved = true;
    }
    if (bRemoved)
        SetModified(true);
}

void CSmil::SplitParAudio(const CXmlNode& firstIn, const CXmlNode& secondIn, int index, int splitMs)
{
    CXmlNode first = IsElementNamed(firstIn, "audio") ? GetParentElement(firstIn) : firstIn;
    CXmlNode second = IsElementNamed(secondIn, "audio") ? GetParentElement(secondIn) : secondIn;
    if (!first || !second || !IsInDocument(first) || !IsInDocument(second))
        return;
    CAudioInfoList clipsA;
    CAudioInfoList clipsB;
    GetAudioList(first, clipsA, -1);
    if (index < 0 || index >= clipsA.GetSize())
    {
        TraceText(QStringLiteral("Error, no clip to split.\n"));
        return;
    }
    // Any audio the second par had follows the part it takes over.
    GetAudioList(second, clipsB, -1);
    for (const auto& clip : clipsB)
        clipsA.AddCopy(*clip);
    CAudioInfoList rest;
    for (int i = index; i < clipsA.GetSize(); ++i)
        rest.AddCopy(*clipsA[i]);
    while (clipsA.GetSize() > index + 1)
        clipsA.RemoveAt(clipsA.GetUpperBound());
    clipsA[index]->m_nClipEnd = splitMs;
    rest[0]->m_nClipBegin = splitMs;
    SetAudioFromList(first, clipsA);
    SetAudioFromList(second, rest);
}

void CSmil::AdjustClipsForEdit(const AUDIOINFO& edit, int bInsert)
{
    const int length = edit.GetDuration();
    const int at = edit.m_nClipBegin;
    bool bChanged = IsModified();
    CXmlNodeList audios;
    if (!SelectNodes(QStringLiteral("//audio"), audios))
        return;
    CAudioMarks* marks = TheAudioMarks();
    for (const CXmlNode& audio : audios)
    {
        AUDIOINFO clip;
        GetNodeAudioInfo(audio, clip, edit.m_nBuffer);
        if (!SameFile(clip.m_bstrSrc, edit.m_bstrSrc))
            continue;
        AUDIOINFO old = clip;
        if (bInsert)
        {
            if (clip.m_nClipBegin > at)
                clip.m_nClipBegin += length;
            if (clip.m_nClipEnd > at)
                clip.m_nClipEnd += length;
        }
        else
        {
            if (clip.m_nClipBegin > at)
                clip.m_nClipBegin -= std::min(length, clip.m_nClipBegin - at);
            if (clip.m_nClipEnd > at)
                clip.m_nClipEnd -= std::min(length, clip.m_nClipEnd - at);
            clip.m_nClipEnd = std::max(clip.m_nClipEnd, clip.m_nClipBegin);
        }
        if (g_bTrace)
            theLog << "Clip Adjusted:\n" << old.Describe() << clip.Describe() << " \n";
        if (marks)
            marks->MoveClipMarks(&old, &clip);
        // Clips that did not move are left as they are written.
        if (clip.m_nClipBegin != old.m_nClipBegin || clip.m_nClipEnd != old.m_nClipEnd)
        {
            bChanged = true;
            SetAudioClip(audio, clip);
        }
    }
    CalcTotalElapsedTime();
    SetModified(bChanged);
}

std::vector<std::pair<QString, QString>> CSmil::RemoveEmptyTimeContainers()
{
    std::vector<std::pair<QString, QString>> moved;
    const CXmlNode root = GetDocumentElement();
    if (!root)
        return moved;
    std::vector<CXmlNode> elements;
    for (CXmlNode x = root; x; x = GetNextElement(x))
        elements.push_back(x);
    const auto isContainer = [this](const CXmlNode& x)
    { return IsElementNamed(x, "par") || IsElementNamed(x, "seq"); };
    // A container is empty when every element it holds is an empty container; the walk stops at the first
    // element that stays, so a file of whole pars costs one look per container.
    std::function<bool(const CXmlNode&)> empty = [&](const CXmlNode& x)
    {
        if (!isContainer(x))
            return false;
        for (CXmlNode child = GetFirstChildElement(x); child; child = GetNextSiblingElement(child))
            if (!empty(child))
                return false;
        return true;
    };
    std::vector<bool> gone(elements.size(), false);
    bool bAny = false;
    for (size_t i = 0; i < elements.size(); ++i)
    {
        gone[i] = empty(elements[i]);
        bAny = bAny || gone[i];
    }
    if (!bAny)
        return moved;
    const auto standIn = [&](size_t i) -> CXmlNode
    {
        for (size_t k = i + 1; k < elements.size(); ++k)
            if (!gone[k] && IsElementNamed(elements[k], "par"))
                return elements[k];
        for (size_t k = i; k-- > 0;)
            if (!gone[k] && IsElementNamed(elements[k], "par"))
                return elements[k];
        return CXmlNode();
    };
    const QString idName = QStringLiteral("id");
    bool bCurrentGone = false;
    size_t currentAt = 0;
    for (size_t i = 0; i < elements.size(); ++i)
    {
        if (!gone[i])
            continue;
        const CXmlNode place = standIn(i);
        const QString id = GetAttribute(elements[i], idName);
        if (!id.isEmpty())
            moved.emplace_back(id, place ? GetAttribute(place, idName) : QString());
        if (elements[i] == m_pCurrent)
        {
            bCurrentGone = true;
            currentAt = i;
        }
    }
    // Only the outermost of the containers that go is taken from its parent.
    for (size_t i = 0; i < elements.size(); ++i)
        if (gone[i] && !empty(GetParentNode(elements[i])))
            RemoveNode(elements[i]);
    if (bCurrentGone)
        m_pCurrent = standIn(currentAt);
    SetModified(true);
    return moved;
}

void CSmil::ShiftClips(const AUDIOINFO& reference, int deltaMs)
{
    CXmlNodeList audios;
    if (!SelectNodes(QStringLiteral("//audio"), audios))
        return;
    if (g_bTrace)
        theLog << "Adjusting " << audios.size() << " audio nodes.\n";
    CAudioMarks* marks = TheAudioMarks();
    bool bMoved = false;
    for (const CXmlNode& audio : audios)
    {
        AUDIOINFO clip;
        GetNodeAudioInfo(audio, clip, reference.m_nBuffer);
        const bool bReference = clip.m_bstrSmilId == reference.m_bstrSmilId &&
                                clip.m_nClipBegin == reference.m_nClipBegin &&
                                clip.m_nClipEnd == reference.m_nClipEnd;
        if (bReference || !SameFile(clip.m_bstrSrc, reference.m_bstrSrc) ||
            clip.m_nClipBegin < reference.m_nClipBegin)
            continue;
        AUDIOINFO old = clip;
        clip.m_nClipBegin = std::max(0, clip.m_nClipBegin + deltaMs);
        clip.m_nClipEnd = std::max(0, clip.m_nClipEnd + deltaMs);
        if (g_bTrace)
            theLog << "Changed clip begin from " << old.m_nClipBegin << " to " << clip.m_nClipBegin << ".\n"
                   << "Changed clip end from " << old.m_nClipEnd << " to " << clip.m_nClipEnd << ".\n";
        SetAudioClip(audio, clip);
        if (marks)
            marks->MoveClipMarks(&old, &clip);
        bMoved = true;
    }
    // Nothing moved: the flag stays as the edits before left it.
    if (bMoved)
    {
        CalcTotalElapsedTime();
        SetModified(true);
    }
}

// ---- Navigation remapping
// --------------------------------------------------------------------------------------

void CSmil::RemapNavPoint(CNavPoint* point)
{
    if (!point)
        return;
    TraceText(QStringLiteral("Remapping nav point \"") + point->m_bstrId + QStringLiteral("\".\n"));
    CXmlNode old;
    const QString fragment = point->GetContentFragment();
    if (fragment.isEmpty() || !SelectSingleNode(ById(fragment), old))
    {
        TraceText(QStringLiteral("Error, faile to get node for nav point.\nRemapping complete.\n"));
        return;
    }
    if (!IsElementNamed(old, "seq"))
    {
        TraceText(QStringLiteral("Error, not a seq.\nRemapping complete.\n"));
        return;
    }
    const CXmlNode parent = GetParentNode(old);
    CXmlNode copy = CloneNode(old, false);
    if (!copy || !parent)
    {
        TraceText(QStringLiteral("Error, failed to copy seq node.\n"));
        return;
    }
    TraceText(QStringLiteral("Created new node:\n%1\n").arg(GetXml(copy)));
    // The copy takes its place first, so that what moves into it stays in the tree.
    if (!InsertBefore(parent, copy, old))
        return;
    SRemap remap;
    SRemap::SOld entry{old, copy, true, {}};
    for (CXmlNode child = GetFirstChildElement(old); child; child = GetNextSiblingElement(child))
        entry.children.push_back(child);
    remap.olds.push_back(entry);
    if (point->m_pParent)
    {
        const CXmlNode par = FirstChildElement(old, "par");
        if (par)
            InsertBefore(copy, par);
    }
    for (CNavPoint* child = point->m_pFirstChild; child; child = child->m_pNextSibling)
        RemapChild(child, copy, remap);
    FinishRemap(remap);
    TraceText(QStringLiteral("Remapping complete.\n"));
}

void CSmil::RemapChildNavPoint(CNavPoint* point, const CXmlNode& parent)
{
    SRemap remap;
    RemapChild(point, parent, remap);
    FinishRemap(remap);
}

void CSmil::RemapChild(CNavPoint* point, const CXmlNode& parent, SRemap& remap)
{
    if (!point || !parent || !IsInDocument(parent))
        return;
    TraceText(QStringLiteral("Remapping child nav point \"") + point->m_bstrId + QStringLiteral("\".\n"));
    CXmlNode element;
    const QString fragment = point->GetContentFragment();
    if (fragment.isEmpty() || !SelectSingleNode(ById(fragment), element))
        return;
    // An element never moves into itself.
    for (CXmlNode x = parent; x; x = GetParentNode(x))
        if (x == element)
            return;
    const bool bHasChildren = point->m_pFirstChild != nullptr;
    if (IsElementNamed(element, "seq"))
    {
        SRemap::SOld entry{element, CXmlNode(), false, {}};
        for (CXmlNode child = GetFirstChildElement(element); child; child = GetNextSiblingElement(child))
            entry.children.push_back(child);
        const CXmlNode par = FirstChildElement(element, "par");
        if (!par)
            TraceText(QStringLiteral("Error, no par children.\n"));
        if (bHasChildren || point->m_bInNcx)
        {
            CXmlNode seq = CloneNode(element, false);
            if (!seq || !InsertBefore(parent, seq))
                return;
            entry.replacement = seq;
            entry.bContainer = true;
            remap.olds.push_back(entry);
            if (par)
                InsertBefore(seq, par);
            for (CNavPoint* child = point->m_pFirstChild; child; child = child->m_pNextSibling)
                RemapChild(child, seq, remap);
        }
        else if (par)
        {
            // A leaf outside the NCX: the par stands for the seq and the point names it.
            entry.replacement = par;
            remap.olds.push_back(entry);
            point->SetContentSrc(point->GetContentFile(), GetAttribute(par, kId));
            InsertBefore(parent, par);
        }
        else
        {
            // A seq without a par moves whole.
            InsertBefore(parent, element);
        }
    }
    else if (IsElementNamed(element, "par"))
    {
        CXmlNode target = parent;
        if (bHasChildren)
        {
            CXmlNode seq = CreateNode(EXmlNodeType::Element, kSeq);
            if (seq && InsertBefore(parent, seq))
            {
                const QString seqId = MakeUniqueId(QStringLiteral("np"));
                SetAttribute(seq, kId, seqId);
                point->SetContentSrc(point->GetContentFile(), seqId);
                for (const QString& name : {kClass, kCustomTest})
                {
                    const QString value = GetAttribute(element, name);
                    if (value.isEmpty())
                        continue;
                    SetAttribute(seq, name, value);
                    RemoveAttribute(element, name);
                }
                target = seq;
            }
        }
        InsertBefore(target, element);
        for (CNavPoint* child = point->m_pFirstChild; child; child = child->m_pNextSibling)
            RemapChild(child, target, remap);
    }
}

void CSmil::FinishRemap(SRemap& remap)
{
    // What no point took over follows, in order, the element it followed (or opens its seq's replacement).
    for (const SRemap::SOld& old : remap.olds)
    {
        for (size_t i = 0; i < old.children.size(); ++i)
        {
            const CXmlNode& child = old.children[i];
            if (GetParentNode(child) != old.seq || remap.Find(child))
                continue;
            CXmlNode after;
            for (size_t j = i; j-- > 0 && !after;)
            {
                const CXmlNode& before = old.children[j];
                if (const SRemap::SOld* mapped = remap.Find(before))
                    after = mapped->replacement;
                else if (GetParentNode(before) != old.seq && IsInDocument(before))
                    after = before;
            }
            bool bInside = false;
            for (CXmlNode x = after; x && !bInside; x = GetParentNode(x))
                bInside = x == child;
            if (bInside)
                continue;
            if (after)
                InsertBefore(GetParentNode(after), child, GetNextSibling(after));
            else if (old.bContainer)
                InsertBefore(old.replacement, child, GetFirstChild(old.replacement));
            else
                InsertBefore(GetParentNode(old.replacement), child, old.replacement);
        }
    }
    for (const SRemap::SOld& old : remap.olds)
    {
        if (GetParentNode(old.seq))
            RemoveNode(old.seq);
        if (m_pCurrent == old.seq)
        {
            m_pCurrent.Reset();
            SetCurrentNode(old.replacement);
        }
    }
    if (m_pCurrent && !IsInDocument(m_pCurrent))
        m_pCurrent.Reset();
    if (!remap.olds.empty())
        SetModified(true);
}

// ---- Text references
// -------------------------------------------------------------------------------------------

void CSmil::SetTextInfo(const CXmlNode& nodeIn, const TEXTINFO& text)
{
    const CXmlNode node = nodeIn ? nodeIn : m_pCurrent;
    if (g_bTrace)
        theLog << "Setting text info in " << GetAttribute(node, kId) << ".\n";
    if (!node || !IsInDocument(node))
        return;
    CXmlNodeList texts;
    SelectNodes(QStringLiteral("child::text"), texts, node);
    for (const CXmlNode& old : texts)
        RemoveNode(old);
    CBstrArray attributes{QStringLiteral("src=") + GetFileNamePart(text.m_bstrSrc) + QLatin1Char('#') +
                          text.m_bstrId};
    // A region the file does not define would leave the reference invalid (another producer's files often
    // have no layout).
    if (DefinesRegion(kTextRegion))
        attributes.append(QStringLiteral("region=") + kTextRegion);
    InsertChildNode(node, kText, &attributes);
    SetModified(true);
}

bool CSmil::DefinesRegion(const QString& id) const
{
    // Asked for every par a book made from a text gets: the ids are compared as UTF-8, without a text made
    // for each region.
    const QByteArray wanted = id.toUtf8();
    QByteArray buffer;
    const CXmlNode head = FirstChildElement(GetDocumentElement(), "head");
    const CXmlNode layout = head ? FirstChildElement(head, "layout") : CXmlNode();
    for (CXmlNode region = layout ? FirstChildElement(layout, "region") : CXmlNode(); region;
         region = NextSiblingElement(region, "region"))
        if (const QByteArrayView value = GetAttributeUtf8(region, "id", buffer);
            !value.isNull() && value == wanted)
            return true;
    return false;
}

int CSmil::RemoveTextBySrc(const QString& src)
{
    CXmlNode text;
    if (SelectSingleNode(QStringLiteral("//text[@src=%1]").arg(XPathLiteral(src)), text) && RemoveNode(text))
        SetModified(true);
    return 1;
}

void CSmil::RemoveAllText()
{
    CXmlNodeList texts;
    SelectNodes(QStringLiteral("//text"), texts);
    for (const CXmlNode& text : texts)
        RemoveNode(text);
    if (!texts.empty())
        SetModified(true);
}

void CSmil::ClearBody()
{
    CXmlNode body;
    if (SelectSingleNode(QStringLiteral("//body"), body))
        for (CXmlNode child = GetFirstChild(body); child; child = GetFirstChild(body))
            RemoveChild(body, child);
    m_pCurrent.Reset();
    SetModified(true);
}

int CSmil::RenameTextFile(const QString& newName, const QString& oldNameIn)
{
    QString oldName = oldNameIn;
    CXmlNodeList texts;
    SelectNodes(QStringLiteral("//text"), texts);
    for (const CXmlNode& text : texts)
    {
        const QString src = GetAttribute(text, kSrc);
        // Only the file part changes: "book.xml#book_1" keeps its fragment.
        const qsizetype hash = src.indexOf(QLatin1Char('#'));
        QString file = hash < 0 ? src : src.left(hash);
        const QString rest = hash < 0 ? QString() : src.mid(hash);
        if (oldName.isEmpty())
        {
            const qsizetype xml = file.indexOf(QLatin1String(".xml"));
            if (xml < 0)
                continue;
            oldName = file.left(xml);
            if (oldName.isEmpty())
                continue;
        }
        file.replace(oldName, newName);
        if (file + rest != src)
            SetAttribute(text, kSrc, file + rest);
    }
    return 0;
}
