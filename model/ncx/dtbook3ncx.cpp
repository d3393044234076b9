#include "model/ncx/dtbook3ncx.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/nav/navlistcollection.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/ncx/readingorder.h"
#include "model/records/customtest.h"
#include "model/xml/bstrarray.h"

#include <QAnyStringView>
#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUtf8StringView>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{
constexpr int kNcxTemplate = 8508;
const QLatin1String kNcx2005Namespace("http://www.daisy.org/z3986/2005/ncx/");

QString Attr(const QString& name, const QString& value)
{
    return name + QLatin1Char('=') + value;
}

// The name=value list of the attributes that have a value, in order.
CBstrArray Attributes(std::initializer_list<std::pair<const char*, QString>> pairs)
{
    CBstrArray list;
    for (const auto& [name, value] : pairs)
        if (!value.isEmpty())
            list << Attr(QLatin1String(name), value);
    return list;
}

// The number a text is when it is written as the program writes a positive number (digits without a
// leading zero, no larger than an int holds), else 0.
int PlainNumber(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 10 || text.front() == '0')
        return 0;
    qint64 value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value <= std::numeric_limits<int>::max() ? static_cast<int>(value) : 0;
}

bool TypeHas(const QString& type, const char* word)
{
    return type.toLower().contains(QLatin1String(word));
}

} // namespace

struct CDTBook3NCX::SNavItem
{
    CXmlNode element;
    // The content source as written.
    QString src;
    bool bNavPoint = false;
    // Place in reading order: the element's reading position, then a count of the targets placed right
    // after it because their own position is unknown.
    qint64 position = -1;
    int after = 0;
    // The playOrder value the element holds (0 for none), then the one it is given.
    int read = 0;
    // The value the element holds when its text is the number as it would be written (no sign, space or
    // leading zero), else 0.
    int written = 0;
};

CDTBook3NCX::CDTBook3NCX()
{
    LoadTemplate(kNcxTemplate);
    SetModified(false);
}

int CDTBook3NCX::Load(CNavMap* navMap, const QString& path, int flags)
{
    if (g_bTrace)
        theLog << "Loading " << path << ".\n";
    const int result = CXmlDomDoc::Load(path, flags);
    if (!result)
        return 0;
    if (navMap)
        BuildNavMap(navMap);
    SetModified(false);
    return result;
}

int CDTBook3NCX::Save(CNavMap* navMap, const QString& path)
{
    m_nDepthWritten = 0;
    // The navPoints are gathered as they are written; without a nav map to write they are walked.
    std::vector<SNavItem> points;
    m_pWrittenPoints = navMap && TopElement("navMap") ? &points : nullptr;
    UpdateNavMap(navMap);
    std::vector<SNavItem>* pPoints = m_pWrittenPoints;
    m_pWrittenPoints = nullptr;
    SetDepth(m_nDepthWritten);
    if (IsNcx2005())
        WritePlayOrder(pPoints);
    else
        WriteMapRefs(pPoints);
    // The working attributes of clips are dropped as the file is written.
    static const std::vector<const char*> kWorking = {"dur", "startTime"};
    return SaveWithoutAttributes(path, kWorking);
}

// ---- Element helpers ------------------------------------------------------------------------------------

CXmlNode CDTBook3NCX::ChildElement(const CXmlNode& parent, const char* name) const
{
    return FirstChildElement(parent, name);
}

CXmlNode CDTBook3NCX::ChildElementOrNew(const CXmlNode& parent, const char* name)
{
    CXmlNode child = ChildElement(parent, name);
    return child ? child : InsertChildNode(parent, QString::fromLatin1(name));
}

CXmlNode CDTBook3NCX::FirstDescendant(const CXmlNode& node, const char* name) const
{
    // Pre-order walk bounded by the node's subtree.
    CXmlNode current = GetFirstChild(node);
    while (current)
    {
        if (IsElementNamed(current, name))
            return current;
        CXmlNode next = GetFirstChild(current);
        while (!next && current != node)
        {
            next = GetNextSibling(current);
            if (!next)
            {
                current = GetParentNode(current);
                if (current == node)
                    return CXmlNode();
            }
        }
        current = next;
    }
    return CXmlNode();
}

QString CDTBook3NCX::ElementText(const CXmlNode& element) const
{
    QString text;
    for (CXmlNode child = GetFirstChild(element); child; child = GetNextSibling(child))
    {
        const EXmlNodeType type = GetNodeType(child);
        if (type == EXmlNodeType::Text || type == EXmlNodeType::CData)
            text += GetNodeValue(child);
    }
    return text;
}

CXmlNode CDTBook3NCX::TopElement(const char* name) const
{
    return ChildElement(GetDocumentElement(), name);
}

CXmlNode CDTBook3NCX::PageListElement(bool& pageListForm) const
{
    for (CXmlNode child = GetFirstChild(GetDocumentElement()); child; child = GetNextSibling(child))
    {
        const bool bPageList = IsElementNamed(child, "pageList");
        if (bPageList || (IsElementNamed(child, "navList") &&
                          GetAttribute(child, QStringLiteral("class")) == QLatin1String("pagenum")))
        {
            pageListForm = bPageList;
            return child;
        }
    }
    return CXmlNode();
}

CXmlNode CDTBook3NCX::HeadMeta(const QString& name) const
{
    const CXmlNode head = TopElement("head");
    for (CXmlNode child = FirstChildElement(head, "meta"); child; child = NextSiblingElement(child, "meta"))
        if (GetAttribute(child, QStringLiteral("name")) == name)
            return child;
    return CXmlNode();
}

QString CDTBook3NCX::GetNcxMeta(const QString& name)
{
    if (!TopElement("head"))
        return GetMeta(name);
    return GetAttribute(HeadMeta(name), QStringLiteral("content"));
}

void CDTBook3NCX::SetNcxMeta(const QString& name, const QString& value)
{
    const CXmlNode head = TopElement("head");
    if (!head || value.isEmpty())
    {
        SetMeta(name, value);
        return;
    }
    CXmlNode meta = HeadMeta(name);
    if (!meta)
    {
        // A new meta goes first in the head, as the document's own meta writer places it.
        const CBstrArray attributes{Attr(QStringLiteral("name"), name)};
        meta = InsertChildNode(head, QStringLiteral("meta"), &attributes, GetFirstChild(head));
    }
    SetAttribute(meta, QStringLiteral("content"), value);
}

QString CDTBook3NCX::GetContentSrc(const CXmlNode& element) const
{
    return GetAttribute(ChildElement(element, "content"), QStringLiteral("src"));
}

void CDTBook3NCX::SetContent(const CXmlNode& element, const QString& src)
{
    const CXmlNode content = ChildElementOrNew(element, "content");
    if (src.isEmpty())
        RemoveAttribute(content, QStringLiteral("src"));
    else
        SetAttribute(content, QStringLiteral("src"), src);
}

// ---- Nav map ----------------------------------------------------------------------------------------------

int CDTBook3NCX::BuildNavMap(CNavMap* navMap)
{
    if (!navMap)
        return 0;
    navMap->DeleteAll();
    auto root = std::make_unique<CNavPoint>();
    CXmlNode title;
    if ((title = TopElement("docTitle")))
    {
        const CXmlNode text = ChildElement(title, "text");
        if (text)
            root->m_label.m_bstrText = ElementText(text);
        else
            ThePrompt().Ask(QStringLiteral("Error, failed to find title text.\n"));
        const CXmlNode audio = ChildElement(title, "audio");
        if (audio)
        {
            root->m_label.m_audio.m_bstrSrc = GetAttribute(audio, QStringLiteral("src"));
            root->m_label.m_audio.m_nClipBegin =
                ClockTextToMs(GetAttribute(audio, QStringLiteral("clipBegin")));
            root->m_label.m_audio.m_nClipEnd = ClockTextToMs(GetAttribute(audio, QStringLiteral("clipEnd")));
        }
    }
    navMap->SetRootNavPoint(std::move(root));

    CXmlNode mapElement;
    if (!(mapElement = TopElement("navMap")))
    {
        m_pNavMap = nullptr;
        if (g_bTrace)
            theLog << "ERROR! Nav map was not found.\n";
        return 0;
    }
    m_pNavMap = navMap;
    if (g_bTrace)
        theLog << "Adding map points.\n";
    // The depth meta is raised once at the end to the deepest level read, not at every point.
    const int declared = GetDepth();
    int deepest = declared;
    m_strFolder = GetFolderPart(GetPath());
    m_strClassAdded.clear();
    ReadNavPoints(navMap->GetRootNavPoint(), mapElement, deepest);
    if (deepest > declared)
        SetDepth(deepest);
    if (g_bTrace)
        theLog << "The nav map contains " << navMap->GetSize() << " points and has a depth of " << GetDepth()
               << ".\n";
    return 1;
}

void CDTBook3NCX::ReadNavPoints(CNavPoint* parent, const CXmlNode& parentElement, int& deepest)
{
    CNavPoint* previous = nullptr;
    for (CXmlNode child = FirstChildElement(parentElement, "navPoint"); child;
         child = NextSiblingElement(child, "navPoint"))
    {
        CNavPoint* point = m_pNavMap->AppendNavPoint(std::unique_ptr<CNavPoint>(ReadNavPoint(child)));
        point->m_nLevel = parent->m_nLevel + 1;
        point->m_pParent = parent;
        point->m_pPrevSibling = previous;
        if (previous)
            previous->m_pNextSibling = point;
        else
            parent->m_pFirstChild = point;
        previous = point;
        ReadNavPoints(point, child, deepest);
        deepest = std::max(deepest, point->m_nLevel);
    }
}

CNavPoint* CDTBook3NCX::ReadNavPoint(const CXmlNode& element)
{
    auto* point = new CNavPoint;
    point->m_bInNcx = true;
    point->m_bstrId = GetAttribute(element, QStringLiteral("id"));
    point->m_bstrClass = GetAttribute(element, QStringLiteral("class"));
    point->m_bstrPageRef = GetAttribute(element, QStringLiteral("pageRef"));
    // Neighbouring headings mostly share a class: the map's list of names is searched only for a new one.
    if (point->m_bstrClass != m_strClassAdded)
    {
        m_pNavMap->AddClassName(point->m_bstrClass);
        m_strClassAdded = point->m_bstrClass;
    }
    point->m_bstrContent = GetContentSrc(element);
    const CXmlNode text = FirstDescendant(element, "text");
    point->m_label.m_bstrText = text ? ElementText(text) : point->m_bstrId;
    const CXmlNode audio = ChildElement(ChildElement(element, "navLabel"), "audio");
    if (audio)
    {
        AUDIOINFO& clip = point->m_label.m_audio;
        clip.m_bstrSrc = m_strFolder + GetAttribute(audio, QStringLiteral("src"));
        clip.m_nClipBegin = ClockTextToMs(GetAttribute(audio, QStringLiteral("clipBegin")));
        clip.m_nClipEnd = ClockTextToMs(GetAttribute(audio, QStringLiteral("clipEnd")));
    }
    return point;
}

int CDTBook3NCX::UpdateNavMap(CNavMap* navMap)
{
    if (!navMap)
        return 0;
    const bool saved = IsModified();
    m_nDepthWritten = 0;
    m_pNavMap = navMap;
    const CXmlNode mapElement = TopElement("navMap");
    if (mapElement)
    {
        CNavPoint* root = navMap->GetRootNavPoint();
        if (root)
            SetTitle(root->m_label.m_bstrText, &root->m_label.m_audio);
        // The navPoint elements of the file are reused by id, so what the model does not hold of them
        // (content ids, a second label, label images and languages) stays with its heading; the ones left
        // over are removed. Ids missing in the file pair up in document order.
        SNavPointElements byId;
        byId.mapElement = mapElement;
        CXmlNode cursor = NextNavPointElement(GetFirstChild(mapElement));
        const int written =
            root && root->m_pFirstChild ? WriteNavPoints(root->m_pFirstChild, mapElement, cursor, byId) : 1;
        RemoveNavPointsFrom(mapElement, cursor, byId);
        // After a failed write the navMap may hold elements that were not gathered.
        if (!written)
            m_pWrittenPoints = nullptr;
        if (written && root && root->m_pFirstChild)
            SetDepth(m_nDepthWritten);
    }
    SetModified(saved);
    return saved ? 1 : 0;
}

CXmlNode CDTBook3NCX::NextNavPointElement(CXmlNode node) const
{
    return !node || IsElementNamed(node, "navPoint") ? node : NextSiblingElement(node, "navPoint");
}

void CDTBook3NCX::RemoveNavPointsFrom(const CXmlNode& parentElement, CXmlNode cursor,
                                      SNavPointElements& elements)
{
    // Elements left over may still be taken by a later point: they go into the table before they leave.
    if (cursor && !elements.bTable)
        FillNavPointTable(cursor, elements);
    while (cursor)
    {
        const CXmlNode next = NextNavPointElement(GetNextSibling(cursor));
        if (!RemoveChild(parentElement, cursor))
            ThePrompt().Ask(QStringLiteral("Remove failed.\n"));
        cursor = next;
    }
}

void CDTBook3NCX::SetAttributeIfChanged(const CXmlNode& element, const char* name, const QString& value)
{
    // The value is compared with the file's UTF-8 in place: a save that changes nothing makes no text.
    QByteArray joined;
    const QByteArrayView current = GetAttributeUtf8(element, name, joined);
    if (value.isEmpty())
    {
        if (!current.isNull())
            RemoveAttribute(element, QLatin1String(name));
    }
    else if (current.isNull() ||
             !QAnyStringView::equal(QUtf8StringView(current.data(), current.size()), value))
        SetAttribute(element, QLatin1String(name), value);
}

void CDTBook3NCX::WriteClip(const CXmlNode& audio, const AUDIOINFO& clip)
{
    if (GetClockAttribute(audio, QStringLiteral("clipBegin")) == clip.m_nClipBegin &&
        GetClockAttribute(audio, QStringLiteral("clipEnd")) == clip.m_nClipEnd &&
        GetAttribute(audio, QStringLiteral("src")) == GetRelativePath(clip.m_bstrSrc))
        return;
    SetAudioClip(audio, clip);
}

void CDTBook3NCX::FillNavPointTable(const CXmlNode& from, SNavPointElements& elements)
{
    elements.bTable = true;
    // Every navPoint element from the node on, in document order: those not written yet.
    const CXmlNode end = GetFollowingElement(elements.mapElement);
    for (CXmlNode node = from; node && node != end;)
    {
        if (IsElementNamed(node, "navPoint"))
        {
            elements.table.Add(GetAttribute(node, QStringLiteral("id")), node);
            node = GetNextElement(node);
        }
        else
            node = GetFollowingElement(node);
    }
}

CXmlNode CDTBook3NCX::TakeNavPointElement(const QString& id, const CXmlNode& parentElement,
                                          const CXmlNode& cursor, SNavPointElements& elements)
{
    if (!elements.bTable)
    {
        // While the file's elements come in the order of the map, every element before the cursor is
        // written: the cursor is the first element of the id not yet taken when it has the id.
        QByteArray joined;
        const QByteArrayView cursorId = cursor ? GetAttributeUtf8(cursor, "id", joined) : QByteArrayView();
        if (cursor && cursorId.size() >= id.size() &&
            QAnyStringView::equal(QUtf8StringView(cursorId.data(), cursorId.size()), id))
            return cursor;
        // Otherwise the elements not written yet are those from the cursor on, or after the parent's.
        FillNavPointTable(cursor ? cursor : GetFollowingElement(parentElement), elements);
    }
    return elements.table.Take(id);
}

int CDTBook3NCX::WriteNavPoints(CNavPoint* first, const CXmlNode& parentElement, CXmlNode& cursor,
                                SNavPointElements& byId)
{
    const bool b2005 = IsNcx2005();
    for (CNavPoint* point = first; point; point = point->m_pNextSibling)
    {
        if (!point->m_bInNcx || IsLeftOut(point->m_bstrContent))
        {
            // Children of a point outside the NCX (or not written yet) go under the element of its nearest
            // written NCX ancestor.
            if (point->m_pFirstChild && !WriteNavPoints(point->m_pFirstChild, parentElement, cursor, byId))
                return 0;
            continue;
        }
        // The depth players and validators read is how deep the navPoints nest: a heading that skips a
        // level (an h3 right under an h1) hangs one step below its parent, whatever its level says.
        m_nDepthWritten = std::max(m_nDepthWritten, m_nNestingWritten + 1);
        CXmlNode element = TakeNavPointElement(point->m_bstrId, parentElement, cursor, byId);
        const QString pageRef =
            m_leftOutPages.contains(point->m_bstrPageRef) ? QString() : point->m_bstrPageRef;
        if (element)
        {
            // An element already in its place stays; any other is moved here.
            if (element != cursor)
                InsertBefore(parentElement, element, cursor);
            SetAttributeIfChanged(element, "id", point->m_bstrId);
            SetAttributeIfChanged(element, "class", point->m_bstrClass);
            // The 2005 navPoint has no pageRef: one read from such a file stays as it was.
            if (!b2005)
                SetAttributeIfChanged(element, "pageRef", pageRef);
        }
        else
        {
            const CBstrArray attributes = Attributes({{"id", point->m_bstrId},
                                                      {"class", point->m_bstrClass},
                                                      {"pageRef", b2005 ? QString() : pageRef}});
            element = InsertChildNode(parentElement, QStringLiteral("navPoint"), &attributes, cursor);
            if (!element)
            {
                if (g_bTrace)
                    theLog << "Error, failed to create nav point node:\n" << point->Describe() << "\n";
                return 0;
            }
        }

        CXmlNode label = ChildElement(element, "navLabel");
        if (!label)
            label = InsertChildNode(element, QStringLiteral("navLabel"), nullptr, GetFirstChild(element));
        CXmlNode text = ChildElement(label, "text");
        if (!text)
            text = InsertChildNode(label, QStringLiteral("text"), nullptr, GetFirstChild(label));
        if (ElementText(text) != point->m_label.m_bstrText)
            SetNodeText(text, point->m_label.m_bstrText);
        const AUDIOINFO& clip = point->m_label.m_audio;
        CXmlNode audio = ChildElement(label, "audio");
        if (!clip.m_bstrSrc.isEmpty() && clip.m_nClipEnd > clip.m_nClipBegin)
        {
            if (!audio)
                audio = InsertChildNode(label, QStringLiteral("audio"), nullptr, GetNextSibling(text));
            WriteClip(audio, clip);
        }
        else if (audio)
            RemoveChild(label, audio);

        CXmlNode content = ChildElement(element, "content");
        if (!content)
            content = InsertChildNode(element, QStringLiteral("content"), nullptr,
                                      NextNavPointElement(GetFirstChild(element)));
        SetAttributeIfChanged(content, "src", point->m_bstrContent);
        if (m_pWrittenPoints)
        {
            SNavItem item;
            item.element = element;
            item.src = point->m_bstrContent;
            item.bNavPoint = true;
            m_pWrittenPoints->push_back(std::move(item));
        }

        CXmlNode childCursor = NextNavPointElement(GetFirstChild(element));
        ++m_nNestingWritten;
        const bool bChildrenWritten =
            !point->m_pFirstChild || WriteNavPoints(point->m_pFirstChild, element, childCursor, byId);
        --m_nNestingWritten;
        if (!bChildrenWritten)
            return 0;
        RemoveNavPointsFrom(element, childCursor, byId);
        // The next element is found again after the children were written: one of them may have been the
        // element that followed this one.
        cursor = NextNavPointElement(GetNextSibling(element));
    }
    return 1;
}

// ---- Fingerprint of what is written ----------------------------------------------------------------------

namespace
{

// Fields are fed with their lengths, so that no two different sequences of fields give the same bytes; the
// bytes go to the digest in large blocks.
class CFingerprint
{
public:
    CFingerprint() { m_buffer.reserve(kBlock + 1024); }
    void Add(qint64 value)
    {
        m_buffer.append(reinterpret_cast<const char*>(&value), sizeof value);
        Flush(false);
    }
    void Add(QStringView text)
    {
        Add(text.size());
        m_buffer.append(reinterpret_cast<const char*>(text.utf16()),
                        text.size() * qsizetype(sizeof(char16_t)));
        Flush(false);
    }
    void Add(const LABELINFO& label)
    {
        Add(label.m_bstrText);
        Add(label.m_audio.m_bstrSrc);
        Add(label.m_audio.m_nClipBegin);
        Add(label.m_audio.m_nClipEnd);
    }
    // A set in a stable order.
    void Add(const QSet<QString>& set)
    {
        QStringList sorted(set.begin(), set.end());
        sorted.sort();
        Add(sorted.size());
        for (const QString& item : sorted)
            Add(item);
    }
    quint64 Result()
    {
        Flush(true);
        const QByteArray digest = m_hash.result();
        quint64 value = 0;
        std::memcpy(&value, digest.constData(), sizeof value);
        return value;
    }

private:
    static constexpr qsizetype kBlock = 1 << 16;
    void Flush(bool bAll)
    {
        if (!bAll && m_buffer.size() < kBlock)
            return;
        m_hash.addData(m_buffer);
        m_buffer.clear();
    }
    QCryptographicHash m_hash{QCryptographicHash::Blake2b_256};
    QByteArray m_buffer;
};

void AddNavPoints(CFingerprint& print, const CNavPoint* first)
{
    // The nesting is part of the file: each chain of children is closed.
    for (const CNavPoint* point = first; point; point = point->m_pNextSibling)
    {
        print.Add(point->m_bInNcx ? 1 : 0);
        print.Add(point->m_bstrId);
        print.Add(point->m_bstrClass);
        print.Add(point->m_bstrPageRef);
        print.Add(point->m_bstrContent);
        print.Add(point->m_label);
        AddNavPoints(print, point->m_pFirstChild);
    }
    print.Add(-1);
}

} // namespace

quint64 CDTBook3NCX::WrittenFingerprint(const CNavMap& navMap, const CPageMap& pageMap,
                                        const CNavListCollection& lists, quint64 value,
                                        quint64 valueKind) const
{
    CFingerprint print;
    print.Add(qint64(valueKind));
    print.Add(qint64(value));
    print.Add(GetPath());
    print.Add(m_pLeftOut ? 1 : 0);
    if (m_pLeftOut)
        print.Add(*m_pLeftOut);
    print.Add(m_leftOutPages);

    const CNavPoint* root = navMap.GetRootNavPoint();
    print.Add(root ? 1 : 0);
    if (root)
    {
        print.Add(root->m_label);
        AddNavPoints(print, root->m_pFirstChild);
    }

    print.Add(pageMap.m_label);
    print.Add(pageMap.GetSize());
    for (const auto& page : pageMap)
    {
        print.Add(page->m_bstrId);
        print.Add(page->m_bstrType);
        print.Add(page->m_nValue);
        print.Add(page->m_bstrMapRef);
        print.Add(page->m_bstrClass);
        print.Add(page->m_bstrContent);
        print.Add(page->m_label);
    }

    print.Add(lists.GetSize());
    for (const CNavList& list : lists)
    {
        print.Add(list.m_bstrId);
        print.Add(list.m_bstrClass);
        print.Add(list.m_label);
        print.Add(list.GetSize());
        for (const CNavTarget& target : list)
        {
            print.Add(target.m_bstrId);
            print.Add(target.m_bstrClass);
            print.Add(target.m_bstrMapRef);
            print.Add(target.m_nValue);
            print.Add(target.m_bstrContent);
            print.Add(target.m_label);
        }
    }
    return print.Result();
}

// ---- Title, author, metadata ------------------------------------------------------------------------------

int CDTBook3NCX::GetDepth()
{
    return StringToLong(GetNcxMeta(QStringLiteral("dtb:depth")));
}

void CDTBook3NCX::SetDepth(int depth)
{
    SetNcxMeta(QStringLiteral("dtb:depth"), QString::number(depth));
}

QString CDTBook3NCX::GetGenerator()
{
    return GetNcxMeta(QStringLiteral("dtb:generator"));
}

void CDTBook3NCX::SetGenerator(const QString& generator)
{
    SetNcxMeta(QStringLiteral("dtb:generator"), generator);
}

void CDTBook3NCX::SetTitle(const QString& text, const AUDIOINFO* clip)
{
    if (!HasDocument())
        return;
    if (g_bTrace)
        theLog << "Setting ncx title info.\n";
    CXmlNode title;
    if (!(title = TopElement("docTitle")))
        return;
    bool changed = false;
    const CXmlNode textElement = ChildElement(title, "text");
    if (!text.isEmpty() && textElement)
    {
        if (g_bTrace)
            theLog << "Title=" << text << ".\n";
        if (text != GetText(textElement))
        {
            SetNodeText(textElement, text);
            changed = true;
        }
    }
    CXmlNode audio = ChildElement(title, "audio");
    if (!clip)
    {
        if (audio)
        {
            RemoveChild(title, audio);
            changed = true;
        }
    }
    else if (clip->GetDuration() > 0)
    {
        if (g_bTrace)
            theLog << "Setting title audio info:\n";
        if (!audio)
            audio = InsertChildNode(title, QStringLiteral("audio"), nullptr,
                                    textElement ? GetNextSibling(textElement) : CXmlNode());
        WriteClip(audio, *clip);
        if (g_bTrace)
            theLog << clip->Describe();
        changed = true;
    }
    if (changed)
        SetModified(true);
}

void CDTBook3NCX::SetAuthor(const QString& text, const AUDIOINFO* clip)
{
    if (!HasDocument())
        return;
    if (g_bTrace)
        theLog << "Setting ncx author info.\n";
    CXmlNode author;
    if (!(author = TopElement("docAuthor")))
        return;
    if (!text.isNull())
    {
        const CXmlNode textElement = ChildElement(author, "text");
        if (textElement)
            SetNodeText(textElement, text);
        if (g_bTrace)
            theLog << "Author=" << text << ".\n";
    }
    if (!clip)
        return;
    CXmlNode audio = ChildElement(author, "audio");
    if (!audio && clip->GetDuration() > 0)
    {
        // The audio follows the text, before any image.
        const CXmlNode textElement = ChildElement(author, "text");
        audio = InsertChildNode(author, QStringLiteral("audio"), nullptr,
                                textElement ? GetNextSibling(textElement) : CXmlNode());
    }
    if (!audio)
        return;
    if (clip->GetDuration() > 0)
        WriteClip(audio, *clip);
    else
        RemoveChild(author, audio);
}

int CDTBook3NCX::GetTitleAudio(AUDIOINFO& clip)
{
    if (g_bTrace)
        theLog << "Getting title audio.\n";
    clip.m_bstrSrc.clear();
    clip.m_bstrSmilId.clear();
    clip.m_nClipBegin = 0;
    clip.m_nClipEnd = 0;
    const CXmlNode audio = ChildElement(TopElement("docTitle"), "audio");
    if (audio)
        GetAudioClip(audio, clip);
    return 1;
}

int CDTBook3NCX::GetAuthorAudio(AUDIOINFO& clip)
{
    if (g_bTrace)
        theLog << "Getting title audio.\n";
    clip.m_bstrSrc.clear();
    clip.m_bstrSmilId.clear();
    clip.m_nClipBegin = 0;
    clip.m_nClipEnd = 0;
    const CXmlNode audio = ChildElement(TopElement("docAuthor"), "audio");
    if (audio)
        GetAudioClip(audio, clip);
    return 1;
}

// ---- Page list
// ---------------------------------------------------------------------------------------------

int CDTBook3NCX::BuildPageMap(CPageMap* pageMap)
{
    if (!HasDocument() || !pageMap)
        return 0;
    if (g_bTrace)
        theLog << "Building page map.\n";
    m_pPageMap = pageMap;
    pageMap->DeleteAll();
    bool pageListForm = false;
    const CXmlNode list = PageListElement(pageListForm);
    // The list's own label as the file has it; the default where the file has none.
    pageMap->m_label = CPageMap().m_label;
    if (list)
    {
        ReadNavLabel(list, pageMap->m_label);
        for (CXmlNode child = GetFirstChild(list); child; child = GetNextSibling(child))
            if (IsElementNamed(child, "navTarget") || IsElementNamed(child, "pageTarget"))
                ReadPagePoint(child, *pageMap);
    }
    // A 2005 file types each pageTarget; an NCX 1.1.0 file counts its front pages in the head instead.
    if (!IsNcx2005())
    {
        const int front =
            std::min(StringToLong(GetNcxMeta(QStringLiteral("dtb:pageFront"))), pageMap->GetSize());
        for (int i = 0; i < front; ++i)
            pageMap->GetAt(i)->m_bstrType = QStringLiteral("front");
    }
    pageMap->SetPagePositions();
    return pageMap->GetSize();
}

void CDTBook3NCX::ReadPagePoint(const CXmlNode& element, CPageMap& pageMap)
{
    if (g_bTrace)
        theLog << "Creating page point.\n";
    auto page = std::make_unique<CPagePoint>();
    // The label is the producer's: renumbering the map around a new page leaves it as it is.
    page->m_bAutoNumber = 0;
    page->m_bstrMapRef = GetAttribute(element, QStringLiteral("mapRef"));
    page->m_bstrClass = GetAttribute(element, QStringLiteral("class"));
    page->m_bstrId = GetAttribute(element, QStringLiteral("id"));
    const QString type = GetAttribute(element, QStringLiteral("type"));
    if (!type.isEmpty())
        page->m_bstrType = type;
    page->m_nValue = StringToLong(GetAttribute(element, QStringLiteral("value")));
    page->m_bstrContent = GetContentSrc(element);
    const CXmlNode text = FirstDescendant(element, "text");
    page->m_label.m_bstrText = text ? ElementText(text) : page->GetContentFragment();
    const CXmlNode audio = ChildElement(ChildElement(element, "navLabel"), "audio");
    if (audio)
    {
        page->m_label.m_audio.m_bstrSrc = GetAttribute(audio, QStringLiteral("src"));
        page->m_label.m_audio.m_nClipBegin = ClockTextToMs(GetAttribute(audio, QStringLiteral("clipBegin")));
        page->m_label.m_audio.m_nClipEnd = ClockTextToMs(GetAttribute(audio, QStringLiteral("clipEnd")));
    }
    pageMap.Add(std::move(page));
}

void CDTBook3NCX::WritePageList(CPageMap* pageMap)
{
    if (!pageMap)
        return;
    const bool saved = IsModified();
    const bool b2005 = IsNcx2005();
    // The pages written: those whose par the save writes.
    std::vector<const CPagePoint*> pages;
    m_leftOutPages.clear();
    for (const auto& page : *pageMap)
    {
        if (IsLeftOut(page->m_bstrContent))
            m_leftOutPages.insert(page->m_bstrId);
        else
            pages.push_back(page.get());
    }
    // Pages go into the list the reader finds first: the first navList of class "pagenum" or pageList.
    bool pageListForm = false;
    CXmlNode list = PageListElement(pageListForm);
    if (!list)
    {
        const CXmlNode ncx = GetDocumentElement();
        if (!IsElementNamed(ncx, "ncx"))
            return;
        const CBstrArray attributes{Attr(QStringLiteral("class"), QStringLiteral("pagenum")),
                                    Attr(QStringLiteral("id"), QStringLiteral("pages"))};
        if (b2005)
        {
            // The 2005 form keeps its pages in a pageList right after the navMap.
            list = InsertChildNode(ncx, QStringLiteral("pageList"), &attributes, TopElement("navList"));
            pageListForm = true;
        }
        else
            list = InsertChildNode(ncx, QStringLiteral("navList"), &attributes);
    }

    if (pages.empty())
    {
        if (list)
            RemoveNode(list);
    }
    else if (list)
    {
        WriteNavLabel(list, pageMap->m_label);
        const QString targetName = pageListForm ? QStringLiteral("pageTarget") : QStringLiteral("navTarget");
        // Each page is written into the target element of its id, so what the model does not hold of it
        // stays.
        SElementsById targets;
        DetachTargets(list, targets);
        for (const CPagePoint* written : pages)
        {
            const CPagePoint& page = *written;
            // Only a pageTarget has a type, one of the three words; a navTarget of an NCX 1.1.0 file has a
            // heading to lie under (mapRef, filled in on save where it is missing), one of a 2005 file none.
            const QString type = pageListForm ? page.GetTypeWord() : QString();
            const int number = page.GetWrittenValue();
            const CXmlNode target =
                AppendElement(list, targetName, page.m_bstrId, targets,
                              {{"value", number != 0 ? QString::number(number) : QString()},
                               {"mapRef", pageListForm || b2005 ? QString() : page.m_bstrMapRef},
                               {"class", page.m_bstrClass},
                               {"type", type}});
            WriteNavLabel(target, page.m_label);
            SetContent(target, GetRelativePath(page.m_bstrContent));
        }
    }

    if (b2005)
    {
        // The 2005 head counts every page and names the highest page number; it has no per-type counts.
        int maxValue = 0;
        for (const CPagePoint* page : pages)
            maxValue = std::max(maxValue, page->GetWrittenValue());
        for (const char* name : {"dtb:maxPageNormal", "dtb:pageNormal", "dtb:pageFront", "dtb:pageSpecial"})
            RemoveHeadMeta(QString::fromLatin1(name));
        SetNcxMeta(QStringLiteral("dtb:totalPageCount"), QString::number(pages.size()));
        SetNcxMeta(QStringLiteral("dtb:maxPageNumber"), QString::number(maxValue));
    }
    else
    {
        int normal = 0;
        int front = 0;
        int special = 0;
        int maxNormal = 0;
        for (const CPagePoint* page : pages)
        {
            if (TypeHas(page->m_bstrType, "normal"))
            {
                ++normal;
                maxNormal = std::max(maxNormal, page->m_nValue);
            }
            else if (TypeHas(page->m_bstrType, "front"))
                ++front;
            else
                ++special;
        }
        SetNcxMeta(QStringLiteral("dtb:maxPageNormal"), QString::number(maxNormal));
        SetNcxMeta(QStringLiteral("dtb:pageNormal"), QString::number(normal));
        SetNcxMeta(QStringLiteral("dtb:pageFront"), QString::number(front));
        SetNcxMeta(QStringLiteral("dtb:pageSpecial"), QString::number(special));
    }
    SetModified(saved);
}

QString CDTBook3NCX::LeftOutKey(const QString& src)
{
    const qsizetype hash = src.lastIndexOf(QLatin1Char('#'));
    if (hash < 0)
        return GetFileNamePart(src);
    return GetFileNamePart(src.left(hash)) + src.mid(hash);
}

void CDTBook3NCX::RemoveHeadMeta(const QString& name)
{
    const CXmlNode meta = HeadMeta(name);
    if (meta)
        RemoveNode(meta);
}

// ---- Navigation lists
// ---------------------------------------------------------------------------------------

void CDTBook3NCX::ReadNavLabel(const CXmlNode& element, LABELINFO& label)
{
    const CXmlNode navLabel = ChildElement(element, "navLabel");
    if (!navLabel)
        return;
    const CXmlNode text = ChildElement(navLabel, "text");
    if (text)
        label.m_bstrText = ElementText(text);
    const CXmlNode audio = ChildElement(navLabel, "audio");
    if (audio)
        GetAudioClip(audio, label.m_audio);
}

int CDTBook3NCX::ReadNavLists(CNavListCollection& lists)
{
    lists.RemoveAll();
    for (CXmlNode element = GetFirstChild(GetDocumentElement()); element; element = GetNextSibling(element))
    {
        if (!IsElementNamed(element, "navList") ||
            GetAttribute(element, QStringLiteral("class")) == QLatin1String("pagenum"))
            continue;
        CNavList list;
        list.m_bstrId = GetAttribute(element, QStringLiteral("id"));
        list.m_bstrClass = GetAttribute(element, QStringLiteral("class"));
        ReadNavLabel(element, list.m_label);
        if (ReadNavTargets(element, list) > 0)
            lists.Add(list);
    }
    return lists.GetSize();
}

int CDTBook3NCX::ReadNavTargets(const CXmlNode& listElement, CNavList& list)
{
    for (CXmlNode child = FirstChildElement(listElement, "navTarget"); child;
         child = NextSiblingElement(child, "navTarget"))
    {
        CNavTarget target;
        target.m_bstrId = GetAttribute(child, QStringLiteral("id"));
        target.m_bstrClass = GetAttribute(child, QStringLiteral("class"));
        target.m_bstrMapRef = GetAttribute(child, QStringLiteral("mapRef"));
        target.m_nValue = StringToLong(GetAttribute(child, QStringLiteral("value")));
        ReadNavLabel(child, target.m_label);
        target.m_bstrContent = GetContentSrc(child);
        list.Add(target);
    }
    return list.GetSize();
}

void CDTBook3NCX::WriteNavLists(const CNavListCollection& lists)
{
    const bool saved = IsModified();
    const CXmlNode root = GetDocumentElement();
    if (!root)
        return;
    // The lists and their targets are written into the elements of the same id, so what the model does
    // not hold of them stays; the ones no list of the collection names are gone.
    SElementsById listElements;
    SElementsById targetElements;
    for (CXmlNode element = GetFirstChild(root); element;)
    {
        const CXmlNode next = GetNextSibling(element);
        if (IsElementNamed(element, "navList") &&
            GetAttribute(element, QStringLiteral("class")) != QLatin1String("pagenum"))
        {
            RemoveChild(root, element);
            listElements.Add(GetAttribute(element, QStringLiteral("id")), element);
            DetachTargets(element, targetElements);
        }
        element = next;
    }
    // A navList holds at least one navTarget: a list without targets is not written (the model keeps it
    // until targets come to it).
    for (const CNavList& list : lists)
        if (std::any_of(list.begin(), list.end(),
                        [this](const CNavTarget& target) { return !IsLeftOut(target.m_bstrContent); }))
            WriteNavList(root, list, listElements, targetElements);
    SetModified(saved);
}

void CDTBook3NCX::SElementsById::Add(const QString& id, const CXmlNode& element)
{
    const auto position = static_cast<qsizetype>(m_entries.size());
    m_entries.push_back({element, -1});
    const auto known = m_chains.find(id);
    if (known == m_chains.end())
        m_chains.insert(id, {position, position});
    else
    {
        // Appended to the chain of its id, which another element of the id may have emptied already.
        if (known->second >= 0)
            m_entries[static_cast<size_t>(known->second)].next = position;
        else
            known->first = position;
        known->second = position;
    }
}

CXmlNode CDTBook3NCX::SElementsById::Take(const QString& id)
{
    const auto known = m_chains.find(id);
    if (known == m_chains.end() || known->first < 0)
        return CXmlNode();
    // Elements of one id are handed out in document order.
    SEntry& entry = m_entries[static_cast<size_t>(known->first)];
    known->first = entry.next;
    if (known->first < 0)
        known->second = -1;
    return std::exchange(entry.element, CXmlNode());
}

void CDTBook3NCX::DetachTargets(const CXmlNode& list, SElementsById& targets)
{
    for (CXmlNode child = GetFirstChild(list); child;)
    {
        const CXmlNode next = GetNextSibling(child);
        if (IsElementNamed(child, "navTarget") || IsElementNamed(child, "pageTarget"))
        {
            RemoveChild(list, child);
            targets.Add(GetAttribute(child, QStringLiteral("id")), child);
        }
        child = next;
    }
}

CXmlNode CDTBook3NCX::AppendElement(const CXmlNode& parent, const QString& name, const QString& id,
                                    SElementsById& reusable,
                                    std::initializer_list<std::pair<const char*, QString>> attributes)
{
    CXmlNode element = reusable.Take(id);
    if (element)
        element = InsertBefore(parent, element);
    else
        element = InsertChildNode(parent, name);
    if (!element)
        return element;
    SetAttributeIfChanged(element, "id", id);
    for (const auto& [attribute, value] : attributes)
        SetAttributeIfChanged(element, attribute, value);
    return element;
}

void CDTBook3NCX::WriteNavList(const CXmlNode& root, const CNavList& list, SElementsById& lists,
                               SElementsById& targets)
{
    const CXmlNode element =
        AppendElement(root, QStringLiteral("navList"), list.m_bstrId, lists, {{"class", list.m_bstrClass}});
    if (!element)
        return;
    WriteNavLabel(element, list.m_label);
    // A 2005 navTarget has no mapRef; one of an NCX 1.1.0 file gets its heading on save where it is missing.
    const bool b2005 = IsNcx2005();
    for (const CNavTarget& target : list)
    {
        if (IsLeftOut(target.m_bstrContent))
            continue;
        const CXmlNode targetElement =
            AppendElement(element, QStringLiteral("navTarget"), target.m_bstrId, targets,
                          {{"class", target.m_bstrClass},
                           {"mapRef", b2005 ? QString() : target.m_bstrMapRef},
                           {"value", target.m_nValue != 0 ? QString::number(target.m_nValue) : QString()}});
        WriteNavLabel(targetElement, target.m_label);
        SetContent(targetElement, GetRelativePath(target.m_bstrContent));
    }
}

void CDTBook3NCX::WriteNavLabel(const CXmlNode& element, const LABELINFO& label)
{
    if (!element)
        return;
    const CXmlNode navLabel = ChildElementOrNew(element, "navLabel");
    // A label holds a text, then audio, then an image; a label of audio alone keeps without a text.
    CXmlNode text = ChildElement(navLabel, "text");
    CXmlNode audio = ChildElement(navLabel, "audio");
    const bool hasAudio = label.m_audio.GetDuration() > 0;
    if (text || !label.m_bstrText.isEmpty() || !hasAudio)
    {
        if (!text)
            text = InsertChildNode(navLabel, QStringLiteral("text"), nullptr, GetFirstChild(navLabel));
        if (ElementText(text) != label.m_bstrText)
            SetNodeText(text, label.m_bstrText);
    }
    if (!audio && hasAudio)
        audio = InsertChildNode(navLabel, QStringLiteral("audio"), nullptr,
                                text ? GetNextSibling(text) : GetFirstChild(navLabel));
    if (!audio)
        return;
    if (hasAudio)
        WriteClip(audio, label.m_audio);
    else
        RemoveChild(navLabel, audio);
}

// ---- Custom tests
// ------------------------------------------------------------------------------------------

int CDTBook3NCX::ReadCustomTests(CCustomTestList& tests)
{
    tests.RemoveAll();
    // Anywhere in the file, matched by local name like every other NCX element.
    for (const CXmlNode& element : ElementsNamed("smilCustomTest"))
    {
        CCustomTest test;
        test.SetTitle(GetAttribute(element, QStringLiteral("title")));
        test.SetId(GetAttribute(element, QStringLiteral("id")));
        test.SetDefaultStateText(GetAttribute(element, QStringLiteral("defaultState")));
        tests.Add(test);
    }
    return tests.GetSize();
}

void CDTBook3NCX::WriteCustomTests(const CCustomTestList& tests)
{
    if (!HasDocument())
        return;
    CXmlNode head;
    if (!(head = TopElement("head")))
        return;
    bool changed = false;
    const bool b2005 = IsNcx2005();
    for (CXmlNode child = GetFirstChild(head); child;)
    {
        const CXmlNode next = GetNextSibling(child);
        if (IsElementNamed(child, "smilCustomTest") &&
            tests.FindById(GetAttribute(child, QStringLiteral("id"))) < 0)
        {
            RemoveChild(head, child);
            changed = true;
        }
        child = next;
    }
    for (const CCustomTest& test : tests)
    {
        CXmlNode existing;
        for (CXmlNode child = FirstChildElement(head, "smilCustomTest"); child;
             child = NextSiblingElement(child, "smilCustomTest"))
            if (GetAttribute(child, QStringLiteral("id")) == test.GetId())
            {
                existing = child;
                break;
            }
        const QString state = test.GetDefaultStateText();
        if (existing)
        {
            if (GetAttribute(existing, QStringLiteral("defaultState")) != state)
            {
                SetAttribute(existing, QStringLiteral("defaultState"), state);
                changed = true;
            }
        }
        else
        {
            CBstrArray attributes{Attr(QStringLiteral("id"), test.GetId()),
                                  Attr(QStringLiteral("defaultState"), state),
                                  Attr(QStringLiteral("override"), QStringLiteral("visible"))};
            // A 2005 NCX names the kind of structure, by which players and resource files know the test.
            const QString bookStruct = b2005 ? BookStructOf(test.GetId()) : QString();
            if (!bookStruct.isEmpty())
                attributes << Attr(QStringLiteral("bookStruct"), bookStruct);
            InsertChildNode(head, QStringLiteral("smilCustomTest"), &attributes);
            changed = true;
        }
    }
    if (changed)
        SetModified(true);
}

QString CDTBook3NCX::BookStructOf(const QString& testId)
{
    // The structures the program names its tests after (the classes of their SMIL elements).
    static const struct
    {
        const char* id;
        const char* bookStruct;
    } kinds[] = {
        {"pagenum", "PAGE_NUMBER"},
        {"note", "NOTE"},
        {"noteref", "NOTE_REFERENCE"},
        {"annotation", "ANNOTATION"},
        {"linenum", "LINE_NUMBER"},
        {"sidebar", "OPTIONAL_SIDEBAR"},
        {"prodnote", "OPTIONAL_PRODUCER_NOTE"},
    };
    for (const auto& kind : kinds)
        if (testId == QLatin1String(kind.id))
            return QString::fromLatin1(kind.bookStruct);
    return QString();
}

// ---- Play order -------------------------------------------------------------------------------------------

bool CDTBook3NCX::IsNcx2005()
{
    const CXmlNode root = GetDocumentElement();
    return GetAttribute(root, QStringLiteral("version")).startsWith(QLatin1String("2005")) ||
           GetNamespaceUri(root) == kNcx2005Namespace;
}

std::vector<CDTBook3NCX::SNavItem> CDTBook3NCX::NavItemsInReadingOrder(std::vector<SNavItem>* pPoints)
{
    std::vector<SNavItem> items;
    const QString folder = GetFolderPart(GetPath());
    const bool bTemplate = GetPath().startsWith(QLatin1Char('#'));
    // The item that placed each source first (its index in items, plus 1): the others of the source go
    // where it went. One look-up an item, in a table sized for the navMap at once.
    QHash<QString, size_t> placed;
    if (pPoints)
        placed.reserve(static_cast<qsizetype>(pPoints->size()));
    QByteArray joined;
    // Each list is in reading order within itself: a target whose place is not known comes right after the
    // one before it in its list (the first ones of a list before everything else).
    qint64 previousPosition = -1;
    int previousAfter = 0;
    const auto place = [&](SNavItem&& item)
    {
        const QByteArrayView playOrder = GetAttributeUtf8(item.element, "playOrder", joined);
        item.read = std::max(playOrder.isNull() ? 0 : StringToLong(QString::fromLatin1(playOrder)), 0);
        item.written = PlainNumber(playOrder);
        size_t* first = item.src.isEmpty() ? nullptr : &placed[item.src];
        if (first && *first)
        {
            const SNavItem& placer = items[*first - 1];
            item.position = placer.position;
            item.after = placer.after;
        }
        else
        {
            if (m_pReadingOrder)
            {
                QString file;
                QString fragment;
                SplitFragment(item.src, file, fragment);
                const QString path = QDir::isAbsolutePath(file) || bTemplate ? file : folder + file;
                item.position = m_pReadingOrder->Position(path, fragment);
            }
            else if (item.read > 0)
                item.position = item.read;
            if (item.position < 0)
            {
                item.position = previousPosition;
                item.after = previousAfter + 1;
            }
            if (first)
                *first = items.size() + 1;
        }
        previousPosition = item.position;
        previousAfter = item.after;
        items.push_back(std::move(item));
    };
    std::vector<CXmlNode> stack;
    for (CXmlNode top = GetFirstChild(GetDocumentElement()); top; top = GetNextSibling(top))
    {
        const bool bMap = IsElementNamed(top, "navMap");
        if (!bMap && !IsElementNamed(top, "pageList") && !IsElementNamed(top, "navList"))
            continue;
        previousPosition = -1;
        previousAfter = 0;
        if (bMap && pPoints)
        {
            for (SNavItem& point : *pPoints)
                place(std::move(point));
            pPoints = nullptr; // a second navMap is walked
            continue;
        }
        // Pre-order walk of the nested items, with an explicit stack of the next sibling to visit.
        stack.assign(1, GetFirstChild(top));
        while (!stack.empty())
        {
            const CXmlNode node = stack.back();
            stack.pop_back();
            if (!node)
                continue;
            stack.push_back(GetNextSibling(node));
            const bool bNavPoint = IsElementNamed(node, "navPoint");
            if (!bNavPoint && !IsElementNamed(node, "navTarget") && !IsElementNamed(node, "pageTarget"))
                continue;
            if (bNavPoint)
                stack.push_back(GetFirstChild(node));
            SNavItem item;
            item.element = node;
            item.src = GetContentSrc(node);
            item.bNavPoint = bNavPoint;
            place(std::move(item));
        }
    }
    return items;
}

void CDTBook3NCX::WritePlayOrder(std::vector<SNavItem>* pPoints)
{
    // Without the book's reading order the numbers the file holds place the items; one without a number
    // (a page or target added since) has no place of its own there. Then the reading order comes from the
    // SMIL files the NCX names, in the order it first names them.
    CReadingOrder own;
    const CReadingOrder* given = m_pReadingOrder;
    if (!m_pReadingOrder && !GetPath().startsWith(QLatin1Char('#')))
    {
        // One walk over the whole file, to the first item without a number.
        if (HasElementWithAnyAttribute(GetDocumentNode(), {{"navPoint", "playOrder", nullptr, true},
                                                           {"pageTarget", "playOrder", nullptr, true},
                                                           {"navTarget", "playOrder", nullptr, true}}))
        {
            const QString folder = GetFolderPart(GetPath());
            QSet<QString> seen;
            for (const CXmlNode& content : ElementsNamed("content"))
            {
                const QString file =
                    GetAttribute(content, QStringLiteral("src")).section(QLatin1Char('#'), 0, 0);
                if (file.isEmpty() || seen.contains(file))
                    continue;
                seen.insert(file);
                own.AppendSmilFile(QDir::isAbsolutePath(file) ? file : folder + file);
            }
            if (!own.IsEmpty())
                m_pReadingOrder = &own;
        }
    }
    std::vector<SNavItem> items = NavItemsInReadingOrder(pPoints);
    m_pReadingOrder = given;
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) {
                         return std::tie(items[a].position, items[a].after) <
                                std::tie(items[b].position, items[b].after);
                     });
    // Every target is numbered from 1 in reading order, targets of one source sharing one number; where
    // nothing moved the numbers are those the file holds already. The targets of one source share their
    // place too, so they stand together among those of the place: a source is looked for only there, in a
    // table when the place has many.
    constexpr size_t kScannedPlace = 8;
    QHash<QString, int> sources;
    int next = 0;
    for (size_t run = 0; run < order.size();)
    {
        const SNavItem& head = items[order[run]];
        size_t end = run + 1;
        while (end < order.size() && items[order[end]].position == head.position &&
               items[order[end]].after == head.after)
            ++end;
        const bool bTable = end - run > kScannedPlace;
        if (bTable)
            sources.clear();
        for (size_t i = run; i < end; ++i)
        {
            SNavItem& item = items[order[i]];
            item.read = 0;
            if (item.src.isEmpty())
                item.read = ++next;
            else if (bTable)
            {
                int& number = sources[item.src];
                item.read = number ? number : (number = ++next);
            }
            else
            {
                for (size_t j = run; j < i && !item.read; ++j)
                    if (items[order[j]].src == item.src)
                        item.read = items[order[j]].read;
                if (!item.read)
                    item.read = ++next;
            }
        }
        run = end;
    }
    // Compared with the number the file held as its own text: an unchanged order makes no text.
    const QString playOrder = QStringLiteral("playOrder");
    for (const SNavItem& item : items)
        if (item.written != item.read)
            SetAttribute(item.element, playOrder, QString::number(item.read));
}

void CDTBook3NCX::WriteMapRefs(std::vector<SNavItem>* pPoints)
{
    const std::vector<SNavItem> items = NavItemsInReadingOrder(pPoints);
    QSet<QString> pointIds;
    // The headings by reading position (those whose own position is known), and the first of each file.
    std::vector<std::pair<qint64, const SNavItem*>> byPosition;
    QHash<QString, const SNavItem*> byFile;
    const SNavItem* firstPoint = nullptr;
    for (const SNavItem& item : items)
    {
        if (!item.bNavPoint)
            continue;
        pointIds.insert(GetAttribute(item.element, QStringLiteral("id")));
        if (!firstPoint)
            firstPoint = &item;
        if (item.after == 0)
            byPosition.emplace_back(item.position, &item);
        QString file;
        QString fragment;
        SplitFragment(item.src, file, fragment);
        byFile.insert(file, byFile.value(file, &item));
    }
    if (!firstPoint)
        return;
    std::stable_sort(byPosition.begin(), byPosition.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const QString mapRef = QStringLiteral("mapRef");
    for (const SNavItem& item : items)
    {
        if (item.bNavPoint || !IsElementNamed(item.element, "navTarget"))
            continue;
        const QString current = GetAttribute(item.element, mapRef);
        if (!current.isEmpty() && pointIds.contains(current))
            continue;
        // The last heading at or before the target in reading order; without a known reading order the
        // first heading of the target's SMIL file; else the first heading.
        const SNavItem* heading = nullptr;
        if (m_pReadingOrder && item.after == 0)
        {
            const auto next =
                std::upper_bound(byPosition.begin(), byPosition.end(), item.position,
                                 [](qint64 position, const auto& entry) { return position < entry.first; });
            if (next != byPosition.begin())
                heading = std::prev(next)->second;
        }
        if (!heading)
        {
            QString file;
            QString fragment;
            SplitFragment(item.src, file, fragment);
            heading = byFile.value(file, firstPoint);
        }
        SetAttribute(item.element, mapRef, GetAttribute(heading->element, QStringLiteral("id")));
    }
}
