#include "model/smil/smil.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/records/audioinfo.h"
#include "model/records/textinfo.h"
#include "model/smil/audiomarks.h"
#include "model/smil/smilnames.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
using smilnames::kClass;
using smilnames::kCustomTest;
using smilnames::kId;
using smilnames::kSeq;
using smilnames::kText;
const QString kPar = QStringLiteral("par");
// Element names for tree walks.
constexpr const char* kParTag = "par";
constexpr const char* kSeqTag = "seq";
constexpr const char* kAudioTag = "audio";
constexpr const char* kTextTag = "text";
const QString kStartTime = QStringLiteral("startTime");
const QString kDur = QStringLiteral("dur");
const QString kClipBegin = QStringLiteral("clipBegin");
const QString kClipEnd = QStringLiteral("clipEnd");

// Tolerance in ms around a clip bound when a mark or a position is matched with it.
constexpr int kBoundSlackMs = 5;

// Moves through the element tree of one document in document order and its reverse. Only elements are
// visited: comments and processing instructions between pars are never a place to play.
class CWalk
{
public:
    explicit CWalk(const CXmlDomDoc& doc) : m_doc(doc) {}

    bool Is(const CXmlNode& node, const char* name) const { return m_doc.IsElementNamed(node, name); }
    CXmlNode Parent(const CXmlNode& node) const { return m_doc.GetParentElement(node); }
    CXmlNode FirstChild(const CXmlNode& node) const { return m_doc.GetFirstChildElement(node); }
    CXmlNode LastChild(const CXmlNode& node) const { return m_doc.GetLastChildElement(node); }
    CXmlNode NextSibling(const CXmlNode& node) const { return m_doc.GetNextSiblingElement(node); }
    CXmlNode PreviousSibling(const CXmlNode& node) const { return m_doc.GetPreviousSiblingElement(node); }
    // The first element after the node's subtree in document order (the following axis).
    CXmlNode AfterSubtree(const CXmlNode& node) const { return m_doc.GetFollowingElement(node); }
    // The next element in document order: the first child, else what follows the subtree.
    CXmlNode Next(const CXmlNode& node) const { return m_doc.GetNextElement(node); }
    // The element before the node in document order (its ancestors included).
    CXmlNode Previous(const CXmlNode& node) const
    {
        CXmlNode prev = PreviousSibling(node);
        if (!prev)
            return Parent(node);
        for (CXmlNode last = LastChild(prev); last; last = LastChild(prev))
            prev = last;
        return prev;
    }
    // The first element of a name at or below the node in document order.
    CXmlNode FirstAtOrBelow(const CXmlNode& node, const char* name) const
    {
        if (Is(node, name))
            return node;
        return FirstBelow(node, name);
    }
    CXmlNode FirstBelow(const CXmlNode& node, const char* name) const
    {
        CXmlNode end = AfterSubtree(node);
        for (CXmlNode x = FirstChild(node); x && x != end; x = Next(x))
            if (Is(x, name))
                return x;
        return CXmlNode();
    }
    // The ancestor of a name nearest the root (what a reverse axis without a position gives first).
    CXmlNode OutermostAncestor(const CXmlNode& node, const char* name) const
    {
        CXmlNode found;
        for (CXmlNode x = Parent(node); x; x = Parent(x))
            if (Is(x, name))
                found = x;
        return found;
    }
    // Elements before the node in reverse document order, its ancestors left out (the preceding axis),
    // until the predicate holds; null when it never does.
    template <class Pred> CXmlNode NearestPreceding(const CXmlNode& node, Pred pred) const
    {
        std::vector<CXmlNode> ancestors;
        for (CXmlNode x = Parent(node); x; x = Parent(x))
            ancestors.push_back(x);
        for (CXmlNode x = Previous(node); x; x = Previous(x))
        {
            if (std::find(ancestors.begin(), ancestors.end(), x) != ancestors.end())
                continue;
            if (pred(x))
                return x;
        }
        return CXmlNode();
    }
    template <class Pred> CXmlNode FirstFollowing(const CXmlNode& node, Pred pred) const
    {
        for (CXmlNode x = AfterSubtree(node); x; x = Next(x))
            if (pred(x))
                return x;
        return CXmlNode();
    }

private:
    const CXmlDomDoc& m_doc;
};

// The element has an audio or a text child of its own.
bool HoldsMedia(const CWalk& walk, const CXmlNode& node)
{
    for (CXmlNode child = walk.FirstChild(node); child; child = walk.NextSibling(child))
        if (walk.Is(child, kAudioTag) || walk.Is(child, kTextTag))
            return true;
    return false;
}

// Bytes that are ASCII, none of them "\\" or NUL: a path that reads the same as Latin-1 and that separator
// normalisation leaves as it is.
bool IsPlainAsciiPath(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\\' || c == '\0')
            return false;
    return true;
}

bool SamePath(const QString& a, const QString& b)
{
    QFileInfo fa(a);
    QFileInfo fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

int ClipLength(int beginMs, int endMs)
{
    // A clip without "clipBegin" starts at the beginning of its file.
    beginMs = std::max(beginMs, 0);
    return endMs > beginMs ? endMs - beginMs : 0;
}

// A SMIL clock value: a full or partial clock value or a timecount, after an optional "npt=".
bool IsClockText(const QString& text)
{
    static const QRegularExpression kClock(
        QStringLiteral("^\\s*(?:npt=)?(?:\\d+:\\d{1,2}:\\d{1,2}(?:\\.\\d*)?s?|\\d+:\\d{1,2}(?:\\.\\d*)?s?|"
                       "(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:h|min|s|ms)?)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return kClock.match(text).hasMatch();
}

// Whether the bounds read from an audio (ms, -1 when missing) make a clip: each bound that is there is a
// clock value, and the end does not lie before the begin. A value that does not parse reads as 0 or -1, so
// only those are looked at again as text.
bool ClipTimesValid(const CXmlDomDoc& doc, const CXmlNode& audio, int beginMs, int endMs)
{
    auto badText = [&](int ms, const QString& name)
    {
        if (ms > 0 || !doc.HasAttribute(audio, name))
            return false;
        const QString text = doc.GetAttribute(audio, name);
        return !text.trimmed().isEmpty() && !IsClockText(text);
    };
    if (beginMs >= 0 && endMs >= 0 && endMs < beginMs)
        return false;
    return !badText(beginMs, kClipBegin) && !badText(endMs, kClipEnd);
}

// The length of an audio's clip in ms; 0 for a clip whose bounds do not make one. bKnown turns false for a
// clip without an end (it lasts to the end of its file, which is not known here).
int AudioClipLength(const CXmlDomDoc& doc, const CXmlNode& audio, bool* bKnown = nullptr)
{
    const int begin = doc.GetClockAttribute(audio, kClipBegin);
    const int end = doc.GetClockAttribute(audio, kClipEnd);
    if (!ClipTimesValid(doc, audio, begin, end))
        return 0;
    if (end < 0 && bKnown)
        *bKnown = false;
    return ClipLength(begin, end);
}

// A time in the DAISY 2 form, seconds with three decimals ("12.345s").
QString Daisy2ClockText(qint64 ms)
{
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 3) + QLatin1Char('s');
}

// Undoes ConvertDaisy2Smil on a copy about to be written, so that the file stays a DAISY 2 SMIL under its
// SMIL 1.0 doctype: the metas get back the names they were read under, and the clip times go back into
// "clip-begin" and "clip-end" as "npt=" values. A time read in the DAISY 2 form is written as it was read;
// one set since (a clock text) in that form.
void RestoreDaisy2Smil(CXmlDomDoc& doc, const QHash<QString, QString>& metaNames)
{
    static const QString kClipAttributes[][2] = {
        {kClipBegin, QStringLiteral("clip-begin")},
        {kClipEnd, QStringLiteral("clip-end")},
    };
    const QString name = QStringLiteral("name");
    for (CXmlNode x = doc.GetDocumentElement(); x; x = doc.GetNextElement(x))
    {
        if (doc.IsElementNamed(x, "meta"))
        {
            const auto found = metaNames.constFind(doc.GetAttribute(x, name));
            if (found != metaNames.constEnd())
                doc.SetAttribute(x, name, found.value());
        }
        else if (doc.IsElementNamed(x, kAudioTag))
        {
            for (const auto& pair : kClipAttributes)
            {
                if (!doc.HasAttribute(x, pair[0]))
                    continue;
                QString value = doc.GetAttribute(x, pair[0]);
                if (!value.trimmed().endsWith(QLatin1Char('s')))
                {
                    const int ms = doc.GetClockAttribute(x, pair[0]);
                    if (ms >= 0)
                        value = Daisy2ClockText(ms);
                }
                doc.RemoveAttribute(x, pair[0]);
                doc.SetAttribute(x, pair[1], QStringLiteral("npt=") + value);
            }
        }
    }
}
// The custom test of a DAISY 2 skippable structure ("pagenumber-on"): the name of the structure without
// "-on", as the Z39.86 books name it (their page numbers are "pagenum", their notes "note").
QString Z3986TestOf(const QString& required)
{
    static const QString kRenamed[][2] = {
        {QStringLiteral("pagenumber"), QStringLiteral("pagenum")},
        {QStringLiteral("footnote"), QStringLiteral("note")},
    };
    QString name = required.trimmed();
    if (name.endsWith(QLatin1String("-on")))
        name.chop(3);
    for (const auto& pair : kRenamed)
        if (name == pair[0])
            return pair[1];
    return name;
}
} // namespace

CSmil::CSmil()
{
    SetSelectionLanguage(1);
    LoadTemplate(kSmilTemplateId);
    SetModified(false);
}

CSmil::~CSmil()
{
    m_pCurrent.Reset();
}

// ---- Opening and saving
// -------------------------------------------------------------------------------------

bool CSmil::IsLoadedFile(const QString& file) const
{
    if (m_bstrDocPath.isEmpty() || m_bstrDocPath.startsWith(QLatin1Char('#')))
        return false;
    if (GetFileNamePart(file) != GetFileNamePart(m_bstrDocPath))
        return false;
    // A bare file name means the loaded book's file; a path must name the same file, so that a file of the
    // same name in another book is read.
    return GetFolderPart(file).isEmpty() || SamePath(file, m_bstrDocPath);
}

int CSmil::Open(const QString& path, int bKeepUnsaved, int flags)
{
    if (path.isEmpty())
    {
        if (g_bTrace)
            theLog << "ERROR! Path to SMIL has 0 length.\n";
        return 0;
    }
    QString file;
    QString fragment;
    SplitFragment(path, file, fragment);

    int result = 0;
    if (IsLoadedFile(file))
    {
        if (g_bTrace)
            theLog << "SMIL file " << path << " already loaded.\n";
        result = 1;
    }
    else
    {
        // Unsaved changes are written before another file replaces them; when that fails the file stays. A
        // file converted from DAISY 2 is never written unasked: only the book's own save decides whether it
        // stays a DAISY 2 file or becomes a Z39.86 one.
        const bool bSave = !bKeepUnsaved && IsModified() && !m_bstrDocPath.isEmpty() &&
                           !m_bstrDocPath.startsWith(QLatin1Char('#'));
        if (bSave && m_bDaisy2)
        {
            if (g_bTrace)
                theLog << "SMIL file " << m_bstrDocPath << " was converted from DAISY 2 and is not saved.\n";
        }
        else if (bSave)
        {
            if (!Save())
            {
                ReadCustomTests(m_tests);
                return 0;
            }
        }
        result = Load(file, flags);
        if (!result)
        {
            // The earlier file stays loaded, and so does its current node.
            ReadCustomTests(m_tests);
            return 0;
        }
        m_pCurrent.Reset();
        PrepareLoaded();
    }

    if (!fragment.isEmpty())
    {
        // An id the file does not have leaves the current node as it was (none in a file just read).
        const CXmlNode before = m_pCurrent;
        CXmlNode par = GetParNode(fragment);
        if (par)
            SetCurrentNode(par);
        else
        {
            m_pCurrent = before;
            if (g_bTrace)
                theLog << "Error, no par of " << file << " for the fragment \"" << fragment << "\".\n";
            result = kSmilFragmentNotFound;
        }
    }
    else
    {
        SetCurrentNode(GetFirstLeafContainer());
    }
    ReadCustomTests(m_tests);
    return result;
}

int CSmil::LoadXml(const QString& text, int flags)
{
    const QString currentId = m_pCurrent ? GetAttribute(m_pCurrent, QStringLiteral("id")) : QString();
    if (!CXmlDomDoc::LoadXml(text, flags))
        return 0;
    m_pCurrent.Reset();
    PrepareLoaded();
    ReadCustomTests(m_tests);
    const CXmlNode par = currentId.isEmpty() ? CXmlNode() : GetParNode(currentId);
    SetCurrentNode(par ? par : GetFirstLeafContainer());
    return 1;
}

void CSmil::PrepareLoaded()
{
    // A DAISY 2 file is converted first: its clip times are read under the new names.
    CWalk walk(*this);
    const CXmlNode root = GetDocumentElement();
    const CXmlNode smil = walk.FirstAtOrBelow(root, "smil");
    m_bDaisy2 = false;
    m_bZ3986FromDaisy2 = false;
    m_daisy2MetaNames.clear();
    if (smil)
        ConvertDaisy2Smil(smil);
    WriteElapsedTimes(true);
    // Ids, conversions and working attributes added while opening are not edits.
    SetModified(false);
}

void CSmil::ConvertDaisy2Smil(const CXmlNode& node)
{
    static const QString kMetaNames[][2] = {
        {QStringLiteral("ncc:totalElapsedTime"), QStringLiteral("dtb:totalElapsedTime")},
        {QStringLiteral("dc:identifier"), QStringLiteral("dtb:uid")},
        {QStringLiteral("ncc:generator"), QStringLiteral("dtb:generator")},
    };
    static const QString kClipAttributes[][2] = {
        {QStringLiteral("clip-begin"), kClipBegin},
        {QStringLiteral("clip-end"), kClipEnd},
    };
    // Most files hold nothing to convert: a check of the raw tree spares them the walk.
    static const char* const kDaisy2MetaNamesOnly[] = {"ncc:totalElapsedTime", "dc:identifier",
                                                       "ncc:generator", nullptr};
    if (!HasElementWithAnyAttribute(
            node, {{"audio", "clip-begin"}, {"audio", "clip-end"}, {"meta", "name", kDaisy2MetaNamesOnly}}))
        return;
    const bool bWasModified = IsModified();
    CWalk walk(*this);
    const CXmlNode end = walk.AfterSubtree(node);
    CXmlNode x = walk.FirstChild(node);
    while (x && x != end)
    {
        const bool bMeta = walk.Is(x, "meta");
        const bool bAudio = !bMeta && walk.Is(x, kAudioTag);
        if (bMeta)
        {
            const QString metaName = GetAttribute(x, QStringLiteral("name"));
            for (const auto& pair : kMetaNames)
                if (metaName.compare(pair[0], Qt::CaseInsensitive) == 0)
                {
                    CXmlDomDoc::SetAttribute(x, QStringLiteral("name"), pair[1]);
                    m_daisy2MetaNames.insert(pair[1], metaName);
                    m_bDaisy2 = true;
                }
        }
        else if (bAudio)
        {
            for (const auto& pair : kClipAttributes)
            {
                QString value = GetAttribute(x, pair[0]);
                if (value.isEmpty())
                    continue;
                value.remove(QStringLiteral("npt="));
                CXmlDomDoc::RemoveAttribute(x, pair[0]);
                CXmlDomDoc::SetAttribute(x, pair[1], value);
                m_bDaisy2 = true;
            }
        }
        // A renamed meta and an audio hold nothing to convert.
        x = (bMeta || bAudio) ? walk.AfterSubtree(x) : walk.Next(x);
    }
    SetModified(bWasModified);
}

bool CSmil::ConvertToZ3986()
{
    if (!m_bDaisy2)
        return false;
    // SMIL 1.0 attributes of DAISY 2 files that the Z39.86 SMIL does not declare on a seq or a par (nor
    // "dur" on a par).
    static const QString kDropped[] = {QStringLiteral("region"), QStringLiteral("endsync"),
                                       QStringLiteral("system-required")};
    const QString name = QStringLiteral("name");
    const QString systemRequired = QStringLiteral("system-required");
    CWalk walk(*this);
    std::vector<CXmlNode> elements;
    for (CXmlNode x = GetDocumentElement(); x; x = walk.Next(x))
        elements.push_back(x);
    CXmlNode layout;
    for (const CXmlNode& x : elements)
    {
        if (walk.Is(x, "meta"))
        {
            const QString metaName = GetAttribute(x, name);
            // The DAISY 2 format and timing metas describe the file as it was; the Z39.86 ones are set by the
            // book's save.
            if (metaName.compare(QLatin1String("dc:format"), Qt::CaseInsensitive) == 0 ||
                metaName.startsWith(QLatin1String("ncc:"), Qt::CaseInsensitive))
            {
                RemoveNode(x);
                continue;
            }
            if (HasAttribute(x, QStringLiteral("scheme")))
                CXmlDomDoc::RemoveAttribute(x, QStringLiteral("scheme"));
            // A Z39.86 head holds its metas before the layout.
            if (layout && GetParentElement(x) == GetParentElement(layout))
                InsertBefore(GetParentElement(layout), x, layout);
        }
        else if (walk.Is(x, "layout"))
        {
            layout = x;
            for (CXmlNode child = walk.FirstChild(x); child;)
            {
                const CXmlNode next = walk.NextSibling(child);
                if (!walk.Is(child, "region"))
                    RemoveNode(child);
                child = next;
            }
        }
        else if (walk.Is(x, kSeqTag) || walk.Is(x, kParTag))
        {
            const bool bPar = walk.Is(x, kParTag);
            if (!HasAttributeValue(x, kId))
                CXmlDomDoc::SetAttribute(x, kId, MakeUniqueId(bPar ? kPar : kSeq));
            // A skippable structure ("pagenumber-on"): its Z39.86 name becomes the class and the custom test.
            const QString test = Z3986TestOf(GetAttribute(x, systemRequired));
            if (!test.isEmpty() && !test.contains(QLatin1Char(' ')))
            {
                if (!HasAttributeValue(x, kClass))
                    CXmlDomDoc::SetAttribute(x, kClass, test);
                if (GetAttribute(x, kClass) == test && m_tests.FindById(test) < 0)
                {
                    CCustomTest custom;
                    custom.SetId(test);
                    m_tests.Add(custom);
                }
            }
            for (const QString& attribute : kDropped)
                if (HasAttribute(x, attribute))
                    CXmlDomDoc::RemoveAttribute(x, attribute);
            if (bPar && HasAttribute(x, kDur))
                CXmlDomDoc::RemoveAttribute(x, kDur);
        }
        else if (walk.Is(x, kAudioTag))
        {
            // "12.345s" is a clock value too, but the program's own files write the full form.
            for (const QString& attribute : {kClipBegin, kClipEnd})
            {
                const int ms = GetClockAttribute(x, attribute);
                if (ms >= 0)
                    SetClockAttribute(x, attribute, ms);
            }
        }
    }
    m_bDaisy2 = false;
    m_bZ3986FromDaisy2 = true;
    m_daisy2MetaNames.clear();
    SetModified(true);
    return true;
}

bool CSmil::PrepareToWrite(bool bKeepSeqDur, bool bApply)
{
    CWalk walk(*this);
    // A test stays while some element is of its class or is marked with it. The values are compared as
    // they stand in the tree, and the walk ends once every test is known to stay.
    QHash<QByteArray, bool> usedIds;
    for (const CCustomTest& test : m_tests)
        if (!test.GetId().isEmpty())
            usedIds.insert(test.GetId().toUtf8(), false);
    qsizetype unknown = usedIds.size();
    for (const char* name : {"class", "customTest"})
        if (unknown > 0)
            VisitAttribute(GetDocumentElement(), name,
                           [&](const CXmlNode&, QByteArrayView value)
                           {
                               const auto it =
                                   usedIds.find(QByteArray::fromRawData(value.data(), value.size()));
                               if (!value.isEmpty() && it != usedIds.end() && !it.value())
                               {
                                   it.value() = true;
                                   --unknown;
                               }
                               return unknown > 0;
                           });
    CCustomTestList kept;
    for (const CCustomTest& test : m_tests)
        if (usedIds.value(test.GetId().toUtf8()))
            kept.Add(test);
    if (kept.GetSize() != m_tests.GetSize())
    {
        if (!bApply)
            return true;
        m_tests = kept;
    }
    const bool bChanged = MatchCustomTests(m_tests, bApply);
    if (bChanged && !bApply)
        return true;

    // Players read the main seq's "dur" as the length of the file: the clips it holds, one after the other.
    // Left alone when a clip lasts to the end of its file, whose length is not known here.
    const CXmlNode body = walk.FirstAtOrBelow(GetDocumentElement(), "body");
    const CXmlNode seq = body ? FirstChildElement(body, kSeqTag) : CXmlNode();
    if (bKeepSeqDur || !seq || !HasAttribute(seq, kDur))
        return bChanged;
    qint64 sum = 0;
    bool bKnown = true;
    const CXmlNode end = walk.AfterSubtree(seq);
    for (CXmlNode x = walk.FirstChild(seq); x && x != end && bKnown; x = walk.Next(x))
        if (walk.Is(x, kAudioTag))
            sum += AudioClipLength(*this, x, &bKnown);
    if (!bKnown || GetClockAttribute(seq, kDur) == sum)
        return bChanged;
    if (bApply)
    {
        if (m_bDaisy2)
            SetAttribute(seq, kDur, Daisy2ClockText(sum));
        else
            SetClockAttribute(seq, kDur, sum);
    }
    return true;
}

std::vector<CXmlNode> CSmil::ElementsLeftOutOnSave() const
{
    std::vector<CXmlNode> out;
    if (!HasDocument())
        return out;
    // The pars and seqs with nothing a player can play or show: no child element, or only such pars and
    // seqs. The main seq stays even when empty. Below a par only a seq can hold a par again: its text, audio
    // and images are passed over.
    const CWalk walk(*this);
    const CXmlNode body = walk.FirstAtOrBelow(GetDocumentElement(), "body");
    if (!body)
        return out;
    const CXmlNodeList hollow =
        HollowContainersBelow(body, {kParTag, kSeqTag}, FirstChildElement(body, kSeqTag));
    out.assign(hollow.begin(), hollow.end());
    return out;
}

int CSmil::Save(const QString& pathIn)
{
    const QString path = pathIn.isEmpty() ? m_bstrDocPath : pathIn;
    if (path.isEmpty() || !HasDocument())
        return 0;
    const std::vector<CXmlNode> leftOut = ElementsLeftOutOnSave();
    // The text is made on a copy, so that a save that fails leaves this tree, its custom tests and the
    // modified flag exactly as they were; only a written file brings the same changes here.
    //
    // A file converted from DAISY 2 is written back as the DAISY 2 SMIL it was, under its own doctype: its
    // clip attributes and meta names as read, and its pars' "endsync", which DAISY 2 players expect. Its
    // main seq's "dur" (seconds) is kept until the file is edited; only then does it follow the clips.
    const bool bKeepSeqDur = m_bDaisy2 && !IsModified();
    // A Z39.86 file whose tree a save would not change is written from the tree itself (see SaveZ3986).
    if (!m_bDaisy2 && !m_bZ3986FromDaisy2 && leftOut.empty() && !PrepareToWrite(false, false))
        return SaveZ3986(path);
    CSmil copy;
    copy.SetPath(m_bstrDocPath);
    if (!copy.CopyDocument(*this))
        return 0;
    if (!leftOut.empty())
    {
        // The copy holds the same elements, found the same way.
        for (const CXmlNode& element : copy.ElementsLeftOutOnSave())
            copy.RemoveNode(element);
    }
    copy.m_tests = m_tests;
    copy.m_bDaisy2 = m_bDaisy2;
    copy.PrepareToWrite(bKeepSeqDur);

    // The working attributes (and, in a Z39.86 file, "endsync") are not part of the file.
    static const QString kStripped[] = {
        QStringLiteral("navRef"),   QStringLiteral("pageRef"), kDur, kStartTime,
        QStringLiteral("bookmark"), QStringLiteral("endsync")};
    CWalk walk(copy);
    for (CXmlNode x = copy.GetDocumentElement(); x; x = walk.Next(x))
        for (const QString& name : kStripped)
            if ((copy.IsWorkingAttribute(x, name) || (name == QLatin1String("endsync") && !m_bDaisy2)) &&
                copy.HasAttribute(x, name))
                copy.CXmlDomDoc::RemoveAttribute(x, name);
    if (m_bDaisy2)
        RestoreDaisy2Smil(copy, m_daisy2MetaNames);
    if (m_bZ3986FromDaisy2)
    {
        // The Z39.86-2005 template holds the doctype and the root in the SMIL namespace: the converted
        // head and body take the place of its own, and each element put there takes that namespace.
        CSmil out;
        if (!out.LoadTemplate(kSmil2005TemplateId))
            return 0;
        const CXmlNode root = out.GetDocumentElement();
        for (CXmlNode child = out.GetFirstChild(root); child; child = out.GetFirstChild(root))
            if (!out.RemoveChild(root, child))
                return 0;
        const CXmlNode from = copy.GetDocumentElement();
        for (CXmlNode child = copy.GetFirstChild(from); child; child = copy.GetNextSibling(child))
        {
            const CXmlNode imported = out.ImportNode(copy, child);
            if (!imported || !out.InsertBefore(root, imported))
                return 0;
        }
        if (!out.CXmlDomDoc::Save(path))
            return 0;
    }
    else if (!copy.CXmlDomDoc::Save(path))
        return 0;

    PrepareToWrite(bKeepSeqDur);
    m_bstrDocPath = path;
    SetModified(false);
    return 1;
}

int CSmil::SaveZ3986(const QString& path)
{
    // Written from this tree, without a copy of a tree that may hold a whole book: its custom tests and main
    // seq's "dur" are as a save makes them already, and the working attributes and "endsync" are left out
    // by the writer. A write that fails leaves the tree and the modified flag as they were.
    static const std::vector<const char*> kAnywhere{"navRef", "pageRef", "bookmark", "endsync"};
    static const std::vector<const char*> kOnAudio{"dur", "startTime"};
    if (!CXmlDomDoc::SaveLeavingOut(path, kAnywhere, "audio", kOnAudio))
        return 0;
    m_bstrDocPath = path;
    SetModified(false);
    return 1;
}

// ---- Attributes
// -----------------------------------------------------------------------------------------------

bool CSmil::IsWorkingAttribute(const CXmlNode& node, const QString& name) const
{
    if (name == QLatin1String("navRef") || name == QLatin1String("pageRef") ||
        name == QLatin1String("bookmark"))
        return true;
    // On a seq "dur" is the file's own duration, not a working attribute.
    return (name == kStartTime || name == kDur) && IsElementNamed(node, kAudioTag);
}

int CSmil::SetAttribute(const CXmlNode& node, const QString& name, const QString& value)
{
    if (!IsWorkingAttribute(node, name))
        return CXmlDomDoc::SetAttribute(node, name, value);
    const bool bWasModified = IsModified();
    const int result = CXmlDomDoc::SetAttribute(node, name, value);
    SetModified(bWasModified);
    return result;
}

void CSmil::RemoveAttribute(const CXmlNode& node, const QString& name)
{
    if (!IsWorkingAttribute(node, name))
        return CXmlDomDoc::RemoveAttribute(node, name);
    const bool bWasModified = IsModified();
    CXmlDomDoc::RemoveAttribute(node, name);
    SetModified(bWasModified);
}

void CSmil::SetQuietly(const CXmlNode& node, const QString& name, const QString& value)
{
    const bool bWasModified = IsModified();
    CXmlDomDoc::SetAttribute(node, name, value);
    SetModified(bWasModified);
}

// ---- Current node and moves -----------------------------------------------------------------------------

CXmlNode CSmil::SetCurrentNode(const CXmlNode& node)
{
    if (node.IsNull() || !IsNodeOf(node) || GetNodeType(node) != EXmlNodeType::Element)
        return CXmlNode();
    if (node == m_pCurrent)
        return m_pCurrent;
    m_pCurrent.Reset();
    // An id given while playing is no edit, like the ids given while opening.
    if (!HasAttributeValue(node, kId))
        SetQuietly(node, kId, MakeUniqueId(kPar));
    m_pCurrent = node;
    return m_pCurrent;
}

CXmlNode CSmil::GetParNode(const QString& id)
{
    if (id.isEmpty())
        return CXmlNode();
    if (g_bTrace)
        theLog << "Getting par node from " << m_bstrDocPath << ".\n"
               << "ID=" << id << ".\n";
    CWalk walk(*this);
    if (!m_pCurrent || !IsNodeOf(m_pCurrent))
    {
        CXmlNode first;
        for (CXmlNode x = GetDocumentElement(); x && !first; x = walk.Next(x))
            if (walk.Is(x, kSeqTag) || walk.Is(x, kParTag))
                first = x;
        if (!first)
        {
            if (g_bTrace)
                theLog << "Error, failed to find the first seq/par/audio node.\n";
            return CXmlNode();
        }
        m_pCurrent = first;
    }

    // Ids are compared whole: "np_1" never finds "np_12".
    auto hasId = [&](const CXmlNode& x) { return GetAttribute(x, kId) == id; };
    CXmlNode found = walk.FirstFollowing(m_pCurrent, hasId);
    if (!found)
    {
        // Before the current node, first in document order, its ancestors left out.
        std::vector<CXmlNode> ancestors;
        for (CXmlNode x = walk.Parent(m_pCurrent); x; x = walk.Parent(x))
            ancestors.push_back(x);
        for (CXmlNode x = GetDocumentElement(); x && x != m_pCurrent && !found; x = walk.Next(x))
            if (hasId(x) && std::find(ancestors.begin(), ancestors.end(), x) == ancestors.end())
                found = x;
    }
    if (!found)
    {
        for (CXmlNode x = GetDocumentElement(); x && !found; x = walk.Next(x))
            if (hasId(x))
                found = x;
    }
    if (!found)
    {
        if (g_bTrace)
            theLog << "Failed to find node with target ID.\n";
        return CXmlNode();
    }

    const QString foundName = GetLocalName(found);
    CXmlNode result = found;
    if (foundName == kSeq)
    {
        CXmlNode par = walk.FirstBelow(found, kParTag);
        if (par)
            result = par;
    }
    else if (foundName == kText)
    {
        result = walk.OutermostAncestor(found, kParTag);
        if (!result)
            return CXmlNode();
    }
    if (!HasAttributeValue(result, kId))
        SetQuietly(result, kId, MakeUniqueId(foundName));
    return result;
}

CXmlNode CSmil::GetNextParNode()
{
    if (g_bTrace)
        theLog << "Getting next par node: ";
    CWalk walk(*this);
    auto traceResult = [&](const CXmlNode& node)
    {
        if (g_bTrace)
        {
            if (node)
                theLog << GetNodeName(node) << "#" << GetAttribute(node, kId) << "\n";
            else
                theLog << "NULL\n";
        }
        return node;
    };
    if (!m_pCurrent || !IsNodeOf(m_pCurrent))
        return traceResult(CXmlNode());

    CXmlNode found;
    if (walk.Is(m_pCurrent, kParTag))
    {
        found = walk.NextSibling(m_pCurrent);
        CXmlNode from = m_pCurrent;
        while (!found)
        {
            CXmlNode seq = walk.Parent(from);
            if (!walk.Is(seq, kSeqTag))
                return traceResult(CXmlNode());
            found = walk.AfterSubtree(seq);
            from = seq;
        }
    }
    else
    {
        auto isContainer = [&](const CXmlNode& x) { return walk.Is(x, kParTag) || walk.Is(x, kSeqTag); };
        found = walk.FirstFollowing(m_pCurrent, isContainer);
        if (!found)
        {
            for (CXmlNode child = walk.FirstChild(m_pCurrent); child && !found;
                 child = walk.NextSibling(child))
                if (isContainer(child))
                    found = child;
        }
        if (!found)
            return traceResult(CXmlNode());
    }
    if (!walk.Is(found, kSeqTag))
        return traceResult(found);

    // Enter the seq: the first par in reading order, or the first container whose media (an audio or a text
    // child) come before any par child. A section that begins with an empty or nested seq is entered too,
    // not passed over.
    for (CXmlNode x = found; x; x = walk.Next(x))
    {
        if (walk.Is(x, kParTag))
            return traceResult(x);
        for (CXmlNode child = walk.FirstChild(x); child; child = walk.NextSibling(child))
        {
            if (walk.Is(child, kParTag))
                break;
            if (walk.Is(child, kAudioTag) || walk.Is(child, kTextTag))
                return traceResult(x);
        }
    }
    return traceResult(CXmlNode());
}

CXmlNode CSmil::GetPreviousParNode()
{
    if (!m_pCurrent || !IsNodeOf(m_pCurrent))
        return CXmlNode();
    CWalk walk(*this);
    CXmlNode audio =
        walk.NearestPreceding(m_pCurrent, [&](const CXmlNode& x) { return walk.Is(x, kAudioTag); });
    if (audio)
    {
        CXmlNode par = walk.OutermostAncestor(audio, kParTag);
        return par ? par : audio;
    }
    CXmlNode par = walk.NearestPreceding(m_pCurrent, [&](const CXmlNode& x) { return walk.Is(x, kParTag); });
    if (par)
        return par;
    return walk.NearestPreceding(m_pCurrent, [&](const CXmlNode& x) { return walk.Is(x, kSeqTag); });
}

CXmlNode CSmil::GetFirstLeafContainer()
{
    CWalk walk(*this);
    CXmlNode node = walk.FirstAtOrBelow(GetDocumentElement(), kSeqTag);
    if (!node)
        node = walk.FirstAtOrBelow(GetDocumentElement(), kParTag);
    if (!node)
    {
        MessageBoxById(kIdsSmilNoTopSeq);
        return CXmlNode();
    }
    // Down to the first container in reading order that holds audio or text itself.
    const CXmlNode end = walk.AfterSubtree(node);
    for (CXmlNode x = node; x && x != end; x = walk.Next(x))
        if ((walk.Is(x, kSeqTag) || walk.Is(x, kParTag)) && HoldsMedia(walk, x))
            return x;
    return CXmlNode();
}

CXmlNode CSmil::GetTopContainer()
{
    CWalk walk(*this);
    CXmlNode node = walk.FirstAtOrBelow(GetDocumentElement(), kSeqTag);
    return node ? node : walk.FirstAtOrBelow(GetDocumentElement(), "body");
}

CXmlNode CSmil::GetLastParOrAudio()
{
    CWalk walk(*this);
    CXmlNode root = GetDocumentElement();
    if (!root)
        return CXmlNode();
    CXmlNode last = root;
    for (CXmlNode child = walk.LastChild(last); child; child = walk.LastChild(last))
        last = child;
    // In reverse document order the last audio and the last par each appear once; of the two, the one met
    // second comes first in the file.
    CXmlNode lastPar;
    CXmlNode lastAudio;
    CXmlNode firstOfTwo;
    for (CXmlNode x = last; x; x = walk.Previous(x))
    {
        if (!lastPar && walk.Is(x, kParTag))
        {
            lastPar = x;
            firstOfTwo = x;
        }
        else if (!lastAudio && walk.Is(x, kAudioTag))
        {
            lastAudio = x;
            firstOfTwo = x;
        }
        if (lastPar && lastAudio)
            break;
    }
    return firstOfTwo;
}

QString CSmil::GetFirstSeqId()
{
    CWalk walk(*this);
    for (CXmlNode x = GetDocumentElement(); x; x = walk.Next(x))
        if (walk.Is(x, kSeqTag) && HasAttribute(x, kId))
            return GetAttribute(x, kId);
    return QString();
}

// ---- Clips and text
// -------------------------------------------------------------------------------------------

void CSmil::GetNodeAudioInfo(const CXmlNode& node, AUDIOINFO& clip, int buffer)
{
    ReadNodeAudioInfo(node, clip, buffer, true);
}

void CSmil::ReadNodeAudioInfo(const CXmlNode& node, AUDIOINFO& clip, int buffer, bool bHolderId)
{
    if (!node || !IsNodeOf(node))
        return;
    CWalk walk(*this);
    CXmlNode audio = walk.FirstAtOrBelow(node, kAudioTag);
    if (!audio)
        return;
    GetAudioClip(audio, clip);
    // Bounds that make no clip (traced when the file was opened) give an empty one.
    if (!ClipTimesValid(*this, audio, clip.m_nClipBegin, clip.m_nClipEnd))
        clip.m_nClipBegin = clip.m_nClipEnd = std::max(clip.m_nClipBegin, 0);
    if (bHolderId)
    {
        CXmlNode holder = walk.OutermostAncestor(audio, kParTag);
        if (!holder)
            holder = walk.OutermostAncestor(audio, kSeqTag);
        clip.m_bstrSmilId = GetAttribute(holder, kId);
    }
    if (buffer >= 0)
    {
        clip.m_nBuffer = buffer;
        if (CAudioMarks* marks = TheAudioMarks())
        {
            const int begin = std::max(clip.m_nClipBegin, 0);
            const int type = marks->FindMark(buffer, kMarkClipBegins, std::max(begin - kBoundSlackMs, 0),
                                             begin + kBoundSlackMs);
            if (type > 0)
                clip.m_dwMarkType = static_cast<quint32>(type);
        }
    }
}

int CSmil::GetAudioList(const CXmlNode& nodeIn, CAudioInfoList& list, int buffer)
{
    CXmlNode node = nodeIn ? nodeIn : m_pCurrent;
    if (!node || !IsNodeOf(node))
        return 0;
    if (g_bTrace)
        theLog << "Getting list of audio nodes.\n";
    list.DeleteAll();
    CWalk walk(*this);
    QString smilId = GetAttribute(node, kId);
    if (smilId.isEmpty())
        smilId = GetAttribute(walk.Parent(node), kId);
    CXmlNode root = walk.Is(node, kAudioTag) ? walk.Parent(node) : node;
    const CXmlNode end = walk.AfterSubtree(root);
    for (CXmlNode x = walk.FirstChild(root); x && x != end; x = walk.Next(x))
    {
        if (!walk.Is(x, kAudioTag))
            continue;
        auto clip = std::make_unique<AUDIOINFO>();
        // Every clip of the list takes the SMIL id found above.
        ReadNodeAudioInfo(x, *clip, buffer, false);
        clip->m_nBuffer = buffer;
        clip->m_bstrSmilId = smilId;
        list.Add(std::move(clip));
    }
    if (list.IsEmpty())
    {
        if (g_bTrace)
            theLog << "Failed to get list of audio nodes.\n";
        return 0;
    }
    return 1;
}

bool CSmil::ClipMatchesPosition(const AUDIOINFO& clip, int positionMs, int markType)
{
    if (markType == kMarkClipEnd)
        return std::abs(positionMs - clip.m_nClipEnd) <= kBoundSlackMs;
    if (markType < 0)
        return clip.m_nClipBegin <= positionMs && positionMs <= clip.m_nClipEnd;
    return std::abs(positionMs - clip.m_nClipBegin) <= kBoundSlackMs;
}

CXmlNode CSmil::GetParNodeByAudioFilePosition(const QString& path, int positionMs, int markType)
{
    if (g_bTrace)
        theLog << "CSmil::GetParNodeByAudioFilePosition( " << path << "," << positionMs << ", " << markType
               << ")\n";
    const QString wanted = NormalizeSeparators(path);
    CWalk walk(*this);
    CXmlNodeList audios;
    SelectNodes(QStringLiteral("//audio"), audios);
    for (const CXmlNode& audio : audios)
    {
        AUDIOINFO clip;
        GetNodeAudioInfo(audio, clip, -1);
        if (clip.GetDuration() == 0 ||
            NormalizeSeparators(clip.m_bstrSrc).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        if (!ClipMatchesPosition(clip, positionMs, markType))
            continue;
        CXmlNode par = walk.OutermostAncestor(audio, kParTag);
        if (par)
            return par;
    }
    return CXmlNode();
}

int CSmil::GetTextList(CTextInfoList& list, const QString& prefix)
{
    if (g_bTrace)
        theLog << "Getting list of text nodes.\n";
    if (!m_pCurrent || !IsNodeOf(m_pCurrent))
    {
        if (g_bTrace)
            theLog << "No current par node.\n";
        return 0;
    }
    CWalk walk(*this);
    const CXmlNode end = walk.AfterSubtree(m_pCurrent);
    CXmlNode first = walk.FirstChild(m_pCurrent);
    while (first && first != end && !walk.Is(first, kTextTag))
        first = walk.Next(first);
    if (!first || first == end)
    {
        if (g_bTrace)
            theLog << "Failed to get list of text nodes.\n";
        return 0;
    }
    list.DeleteAll();
    QByteArray buffer;
    for (CXmlNode text = first; text && text != end; text = walk.Next(text))
    {
        if (!walk.Is(text, kTextTag))
            continue;
        QString file;
        QString fragment;
        // A source of plain ASCII without "\\" (the usual "text.xml#id") is split in place, as SplitFragment
        // splits it; any other goes the general way.
        const QByteArrayView raw = GetAttributeUtf8(text, "src", buffer);
        if (!raw.isEmpty() && IsPlainAsciiPath(raw))
        {
            const qsizetype hash = raw.lastIndexOf('#');
            if (hash >= 0 && hash > raw.lastIndexOf('/'))
            {
                file = QString::fromLatin1(raw.first(hash));
                fragment = QString::fromLatin1(raw.sliced(hash + 1));
            }
            else
                file = QString::fromLatin1(raw);
        }
        else
            SplitFragment(GetAttribute(text, QStringLiteral("src")), file, fragment);
        auto info = std::make_unique<TEXTINFO>();
        info->m_bstrSrc = prefix.isEmpty() ? file : prefix + file;
        info->m_bstrId = fragment;
        if (g_bTrace)
            theLog << GetAttribute(text, QStringLiteral("src")) << "\n";
        list.Add(std::move(info));
    }
    if (g_bTrace)
        theLog << list.GetSize() << " nodes in list.\n";
    return list.GetSize();
}

int CSmil::GetPreviousClipEnd()
{
    if (!m_pCurrent || !IsNodeOf(m_pCurrent))
        return 0;
    CWalk walk(*this);
    CXmlNode audio =
        walk.NearestPreceding(m_pCurrent, [&](const CXmlNode& x) { return walk.Is(x, kAudioTag); });
    if (!audio)
        return 0;
    return GetClockAttribute(audio, kClipEnd);
}

int CSmil::GetPreviousClipBookEnd()
{
    const int fileStart = std::max(ParseClock(GetTotalElapsedTimeMeta()), 0);
    if (!m_pCurrent || !IsNodeOf(m_pCurrent))
        return fileStart;
    CWalk walk(*this);
    const CXmlNode audio =
        walk.NearestPreceding(m_pCurrent, [&](const CXmlNode& x) { return walk.Is(x, kAudioTag); });
    if (!audio || !HasAttribute(audio, kStartTime))
        return fileStart;
    const qint64 end = qint64(GetClockAttribute(audio, kStartTime)) + GetClockAttribute(audio, kDur);
    return static_cast<int>(std::min<qint64>(end, std::numeric_limits<int>::max()));
}

int CSmil::GetMediaKinds(const CXmlNode& nodeIn)
{
    CXmlNode node = nodeIn ? nodeIn : GetDocumentElement();
    if (!node || !IsNodeOf(node))
        return 0;
    CWalk walk(*this);
    int kinds = 0;
    const CXmlNode end = walk.AfterSubtree(node);
    for (CXmlNode x = node; x && x != end && kinds != 3; x = walk.Next(x))
    {
        if (walk.Is(x, kAudioTag))
            kinds |= 1;
        else if (walk.Is(x, kTextTag))
            kinds |= 2;
    }
    return kinds;
}

// ---- Working attributes
// ---------------------------------------------------------------------------------------

QString CSmil::GetInheritedRef(const QString& name)
{
    if (!m_pCurrent || !IsNodeOf(m_pCurrent))
        return QString();
    QString ref = GetAttribute(m_pCurrent, name);
    if (!ref.isEmpty())
        return ref;
    CWalk walk(*this);
    for (CXmlNode x = walk.Parent(m_pCurrent); x; x = walk.Parent(x))
        if (HasAttribute(x, name))
            return GetAttribute(x, name);
    CXmlNode before =
        walk.NearestPreceding(m_pCurrent, [&](const CXmlNode& x) { return HasAttribute(x, name); });
    return GetAttribute(before, name);
}

QString CSmil::GetNavRef()
{
    return GetInheritedRef(QStringLiteral("navRef"));
}

QString CSmil::GetPageRef()
{
    return GetInheritedRef(QStringLiteral("pageRef"));
}

int CSmil::GetPriorBookmark()
{
    if (!m_pCurrent || !IsNodeOf(m_pCurrent))
        return -1;
    const QString kBookmark = QStringLiteral("bookmark");
    CWalk walk(*this);
    CXmlNode x =
        walk.NearestPreceding(m_pCurrent, [&](const CXmlNode& n) { return HasAttribute(n, kBookmark); });
    return x ? StringToLong(GetAttribute(x, kBookmark)) : -1;
}

int CSmil::GetNextBookmark()
{
    if (!m_pCurrent || !IsNodeOf(m_pCurrent))
        return -1;
    const QString kBookmark = QStringLiteral("bookmark");
    CWalk walk(*this);
    CXmlNode x =
        walk.FirstFollowing(m_pCurrent, [&](const CXmlNode& n) { return HasAttribute(n, kBookmark); });
    return x ? StringToLong(GetAttribute(x, kBookmark)) : -1;
}

// ---- Time and identity
// ----------------------------------------------------------------------------------------

QString CSmil::GetTotalElapsedTimeMeta()
{
    // The first element of either name in document order: normally a meta near the top of the file.
    static const QString kName = QStringLiteral("name");
    CWalk walk(*this);
    for (CXmlNode x = GetDocumentElement(); x; x = walk.Next(x))
    {
        const QString name = GetAttribute(x, kName);
        if (name == QLatin1String("dtb:totalElapsedTime") || name == QLatin1String("ncc:totalElapsedTime"))
            return GetAttribute(x, QStringLiteral("content"));
    }
    return QString();
}

void CSmil::SetTotalElapsedTimeMeta(const QString& clockText)
{
    SetMeta(QStringLiteral("dtb:totalElapsedTime"), clockText);
}

void CSmil::SetUid(const QString& uid)
{
    SetMeta(QStringLiteral("dtb:uid"), uid);
}

int CSmil::CalcTotalElapsedTime()
{
    return WriteElapsedTimes(false);
}

int CSmil::WriteElapsedTimes(bool bNamePars)
{
    if (g_bTrace)
        theLog << "Calculating total elapsed time:\n";
    // Without the meta (or with a value that does not read) the file starts the book.
    const qint64 start = std::max(ParseClock(GetTotalElapsedTimeMeta()), 0);
    const bool bWasModified = IsModified();
    CWalk walk(*this);
    qint64 sum = 0;
    int pars = 0;
    std::vector<std::pair<CXmlNode, int>> unnamed; // pars without an id, with their place in the file
    for (CXmlNode x = GetDocumentElement(); x; x = walk.Next(x))
    {
        if (bNamePars && walk.Is(x, kParTag))
        {
            ++pars;
            if (!HasAttributeValue(x, kId))
                unnamed.emplace_back(x, pars);
            continue;
        }
        if (!walk.Is(x, kAudioTag))
            continue;
        const int begin = GetClockAttribute(x, kClipBegin);
        const int end = GetClockAttribute(x, kClipEnd);
        int length = ClipLength(begin, end);
        if (!ClipTimesValid(*this, x, begin, end))
        {
            length = 0;
            if (g_bTrace)
                theLog << "Error, the clip of " << GetAttribute(x, QStringLiteral("src")) << " in "
                       << m_bstrDocPath << " runs from \"" << GetAttribute(x, kClipBegin) << "\" to \""
                       << GetAttribute(x, kClipEnd) << "\": it is taken as empty.\n";
        }
        SetClockAttribute(x, kStartTime, start + sum);
        SetClockAttribute(x, kDur, length);
        sum += length;
    }
    if (!unnamed.empty())
    {
        // A par without an id gets the one of its place in the file, unless an element has that already.
        QSet<QString> ids;
        for (CXmlNode x = GetDocumentElement(); x; x = walk.Next(x))
            if (HasAttribute(x, kId))
                ids.insert(GetAttribute(x, kId));
        for (const auto& [par, place] : unnamed)
        {
            QString id = QStringLiteral("par_%1").arg(place, 4, 10, QLatin1Char('0'));
            if (ids.contains(id))
                id = MakeUniqueId(kPar);
            ids.insert(id);
            CXmlDomDoc::SetAttribute(par, kId, id);
        }
    }
    SetModified(bWasModified);
    return static_cast<int>(std::min<qint64>(sum, std::numeric_limits<int>::max()));
}

CXmlNode CSmil::AudioAtTime(int timeMs, bool bStartIncluded)
{
    CXmlNodeList audios;
    SelectNodes(QStringLiteral("//audio"), audios);
    for (const CXmlNode& audio : audios)
    {
        const int length = AudioClipLength(*this, audio);
        if (length == 0)
            continue;
        const qint64 startTime = GetClockAttribute(audio, kStartTime);
        const bool bAfterStart = bStartIncluded ? startTime <= timeMs : startTime < timeMs;
        if (bAfterStart && timeMs < startTime + length)
            return audio;
    }
    return CXmlNode();
}

void CSmil::GetSmilRefAtTime(int timeMs, QString& ref)
{
    ref.clear();
    const CXmlNode audio = AudioAtTime(timeMs, false);
    if (!audio)
        return;
    CWalk walk(*this);
    CXmlNode holder;
    for (CXmlNode x = walk.Parent(audio); x; x = walk.Parent(x))
        if (HasAttribute(x, QStringLiteral("navRef")))
            holder = x;
    if (holder)
        ref = QStringLiteral("%1#%2").arg(m_bstrDocPath, GetAttribute(holder, kId));
}

CXmlNode CSmil::GetParNodeAtTime(int timeMs)
{
    const CXmlNode audio = AudioAtTime(timeMs, true);
    if (!audio)
        return CXmlNode();
    CWalk walk(*this);
    CXmlNode holder;
    for (CXmlNode x = walk.Parent(audio); x; x = walk.Parent(x))
    {
        if (walk.Is(x, kParTag))
            return x;
        if (!holder && HasAttributeValue(x, kId))
            holder = x;
    }
    return holder;
}

// ---- Custom tests
// ---------------------------------------------------------------------------------------------

int CSmil::ReadCustomTests(CCustomTestList& list)
{
    list.RemoveAll();
    CWalk walk(*this);
    // Tests are declared in the head: the body, nearly all of the file, is passed over.
    const auto next = [&](const CXmlNode& x)
    { return walk.Is(x, "body") ? walk.AfterSubtree(x) : walk.Next(x); };
    for (CXmlNode x = GetDocumentElement(); x; x = next(x))
    {
        if (!walk.Is(x, "customTest"))
            continue;
        CCustomTest test;
        test.SetTitle(GetAttribute(x, QStringLiteral("title")));
        test.SetId(GetAttribute(x, kId));
        test.SetDefaultStateText(GetAttribute(x, QStringLiteral("defaultState")));
        list.Add(test);
    }
    return list.GetSize();
}

void CSmil::WriteCustomTests(CCustomTestList& list)
{
    MatchCustomTests(list, true);
}

bool CSmil::MatchCustomTests(CCustomTestList& list, bool bApply)
{
    static const QString kDefaultState = QStringLiteral("defaultState");
    static const QString kTitle = QStringLiteral("title");
    CWalk walk(*this);
    bool bChanged = false;
    // Each step looks its elements up in tables made in one walk: a file may declare thousands of tests.
    QSet<QString> listed;
    for (const CCustomTest& test : list)
        listed.insert(test.GetId());

    CXmlNode attributes;
    SelectSingleNode(QStringLiteral("//customAttributes"), attributes);
    if (attributes)
    {
        QSet<QString> droppedIds;
        std::vector<CXmlNode> dropped;
        for (CXmlNode child = walk.FirstChild(attributes); child; child = walk.NextSibling(child))
            if (walk.Is(child, "customTest") && !listed.contains(GetAttribute(child, kId)))
                dropped.push_back(child);
        if (!dropped.empty() && !bApply)
            return true;
        for (const CXmlNode& child : dropped)
        {
            droppedIds.insert(GetAttribute(child, kId));
            RemoveNode(child);
            bChanged = true;
        }
        if (!droppedIds.isEmpty())
            for (CXmlNode x = GetDocumentElement(); x; x = walk.Next(x))
                if (HasAttribute(x, kCustomTest) && droppedIds.contains(GetAttribute(x, kCustomTest)))
                    CXmlDomDoc::RemoveAttribute(x, kCustomTest);
        if (list.IsEmpty())
        {
            if (!bApply)
                return true;
            RemoveNode(attributes);
            attributes.Reset();
        }
    }
    else if (!list.IsEmpty())
    {
        CXmlNode head;
        if (SelectSingleNode(QStringLiteral("//head"), head))
        {
            if (!bApply)
                return true;
            attributes = InsertChildNode(head, QStringLiteral("customAttributes"));
            bChanged = true;
        }
    }

    if (attributes)
    {
        // The first declaration of each id, and the elements of each class, in file order.
        QHash<QString, CXmlNode> declarations;
        for (CXmlNode child = walk.FirstChild(attributes); child; child = walk.NextSibling(child))
            if (HasAttribute(child, kId) && !declarations.contains(GetAttribute(child, kId)))
                declarations.insert(GetAttribute(child, kId), child);
        // Only the classes of listed tests are looked at again, read in place: most elements are of other
        // classes ("sent", "p").
        QSet<QByteArray> listedUtf8;
        for (const QString& id : listed)
            listedUtf8.insert(id.toUtf8());
        QHash<QString, std::vector<CXmlNode>> ofClass;
        if (!listedUtf8.isEmpty())
            VisitAttribute(GetDocumentElement(), "class",
                           [&](const CXmlNode& x, QByteArrayView cls)
                           {
                               if (listedUtf8.contains(QByteArray::fromRawData(cls.data(), cls.size())))
                                   ofClass[QString::fromUtf8(cls)].push_back(x);
                               return true;
                           });

        for (const CCustomTest& test : list)
        {
            const QString id = test.GetId();
            const CXmlNode decl = declarations.value(id);
            if (decl && !bApply)
            {
                if (GetAttribute(decl, kDefaultState) != test.GetDefaultStateText() ||
                    GetAttribute(decl, kTitle) != test.GetTitle())
                    return true;
            }
            else if (decl)
            {
                if (GetAttribute(decl, kDefaultState) != test.GetDefaultStateText())
                {
                    CXmlDomDoc::SetAttribute(decl, kDefaultState, test.GetDefaultStateText());
                    bChanged = true;
                }
                if (GetAttribute(decl, kTitle) != test.GetTitle())
                {
                    CXmlDomDoc::SetAttribute(decl, kTitle, test.GetTitle());
                    bChanged = true;
                }
            }
            else if (!bApply)
                return true;
            else
            {
                CBstrArray attrs{kId + QLatin1Char('=') + id,
                                 kDefaultState + QLatin1Char('=') + test.GetDefaultStateText(),
                                 QStringLiteral("override=visible")};
                if (!test.GetTitle().isEmpty())
                    attrs.append(kTitle + QLatin1Char('=') + test.GetTitle());
                const CXmlNode made = InsertChildNode(attributes, kCustomTest, &attrs);
                if (made && !id.isEmpty())
                    declarations.insert(id, made);
                bChanged = true;
            }
            const auto marked = ofClass.constFind(id);
            if (marked != ofClass.constEnd())
                for (const CXmlNode& x : *marked)
                    if (GetAttribute(x, kCustomTest) != id)
                    {
                        if (!bApply)
                            return true;
                        CXmlDomDoc::SetAttribute(x, kCustomTest, id);
                    }
        }
    }

    if (bChanged)
    {
        ReadCustomTests(m_tests);
        SetModified(true);
    }
    return bChanged;
}

int CSmil::IsTestOff(const QString& id)
{
    if (id.isEmpty())
        return 0;
    const int index = m_tests.FindById(id);
    return index >= 0 && m_tests[index].GetDefaultState() == 0 ? 1 : 0;
}

int CSmil::IsSkipped(const CXmlNode& node)
{
    if (!node || !IsNodeOf(node))
        return 0;
    // A structure is skipped when any test it lies in is off, the inner ones included.
    CWalk walk(*this);
    for (CXmlNode x = node; x; x = walk.Parent(x))
        if (IsTestOff(GetAttribute(x, kCustomTest)))
            return 1;
    return 0;
}
