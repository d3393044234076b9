#include "model/ncx/dtbook3ncx.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/nav/navlistcollection.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/records/customtest.h"
#include "model/xml/bstrarray.h"

#include <QHash>

#include <algorithm>
#include <memory>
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

bool TypeHas(const QString& type, const char* word)
{
    return type.toLower().contains(QLatin1String(word));
}
} // namespace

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
    UpdateNavMap(navMap);
    SetDepth(m_nDepthWritten);
    if (IsNcx2005())
        WritePlayOrder();
    RemoveAttributesEverywhere(CBstrArray{QStringLiteral("dur"), QStringLiteral("startTime")});
    return CXmlDomDoc::Save(path);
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
    m_pNavMap->AddClassName(point->m_bstrClass);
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
        // The navPoint elements already in the file are rewritten in place, in order, and the ones left over
        // are removed: a large map is written without rebuilding every element.
        CXmlNode cursor = NextNavPointElement(GetFirstChild(mapElement));
        const int written =
            root && root->m_pFirstChild ? WriteNavPoints(root->m_pFirstChild, mapElement, cursor) : 1;
        RemoveNavPointsFrom(mapElement, cursor);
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

void CDTBook3NCX::RemoveNavPointsFrom(const CXmlNode& parentElement, CXmlNode cursor)
{
    while (cursor)
    {
        const CXmlNode next = NextNavPointElement(GetNextSibling(cursor));
        if (!RemoveChild(parentElement, cursor))
            ThePrompt().Ask(QStringLiteral("Remove failed.\n"));
        cursor = next;
    }
}

void CDTBook3NCX::SetAttributeIfChanged(const CXmlNode& element, const QString& name, const QString& value)
{
    if (value.isEmpty())
    {
        if (HasAttribute(element, name))
            RemoveAttribute(element, name);
    }
    else if (GetAttribute(element, name) != value)
        SetAttribute(element, name, value);
}

int CDTBook3NCX::WriteNavPoints(CNavPoint* first, const CXmlNode& parentElement, CXmlNode& cursor)
{
    for (CNavPoint* point = first; point; point = point->m_pNextSibling)
    {
        if (!point->m_bInNcx)
        {
            // Children of a point outside the NCX go under the element of its nearest NCX ancestor.
            if (point->m_pFirstChild && !WriteNavPoints(point->m_pFirstChild, parentElement, cursor))
                return 0;
            continue;
        }
        m_nDepthWritten = std::max(m_nDepthWritten, point->m_nLevel);
        CXmlNode element = cursor;
        if (element)
        {
            cursor = NextNavPointElement(GetNextSibling(cursor));
            SetAttributeIfChanged(element, QStringLiteral("id"), point->m_bstrId);
            SetAttributeIfChanged(element, QStringLiteral("class"), point->m_bstrClass);
            SetAttributeIfChanged(element, QStringLiteral("pageRef"), point->m_bstrPageRef);
        }
        else
        {
            const CBstrArray attributes = Attributes(
                {{"id", point->m_bstrId}, {"class", point->m_bstrClass}, {"pageRef", point->m_bstrPageRef}});
            element = InsertChildNode(parentElement, QStringLiteral("navPoint"), &attributes);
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
            SetAudioClip(audio, clip);
        }
        else if (audio)
            RemoveChild(label, audio);

        CXmlNode content = ChildElement(element, "content");
        if (!content)
            content = InsertChildNode(element, QStringLiteral("content"), nullptr,
                                      NextNavPointElement(GetFirstChild(element)));
        SetAttributeIfChanged(content, QStringLiteral("src"), point->m_bstrContent);

        CXmlNode childCursor = NextNavPointElement(GetFirstChild(element));
        if (point->m_pFirstChild && !WriteNavPoints(point->m_pFirstChild, element, childCursor))
            return 0;
        RemoveNavPointsFrom(element, childCursor);
    }
    return 1;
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
            audio = InsertChildNode(title, QStringLiteral("audio"));
        SetAudioClip(audio, *clip);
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
        audio = InsertChildNode(author, QStringLiteral("audio"));
    if (!audio)
        return;
    if (clip->GetDuration() > 0)
        SetAudioClip(audio, *clip);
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
    if (list)
    {
        for (CXmlNode child = GetFirstChild(list); child; child = GetNextSibling(child))
            if (IsElementNamed(child, "navTarget") || IsElementNamed(child, "pageTarget"))
                ReadPagePoint(child, *pageMap);
    }
    const int front = std::min(StringToLong(GetNcxMeta(QStringLiteral("dtb:pageFront"))), pageMap->GetSize());
    for (int i = 0; i < front; ++i)
        pageMap->GetAt(i)->m_bstrType = QStringLiteral("front");
    pageMap->SetPagePositions();
    return pageMap->GetSize();
}

void CDTBook3NCX::ReadPagePoint(const CXmlNode& element, CPageMap& pageMap)
{
    if (g_bTrace)
        theLog << "Creating page point.\n";
    auto page = std::make_unique<CPagePoint>();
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
        if (IsNcx2005())
        {
            // The 2005 form keeps its pages in a pageList right after the navMap.
            list = InsertChildNode(ncx, QStringLiteral("pageList"), &attributes, TopElement("navList"));
            pageListForm = true;
        }
        else
            list = InsertChildNode(ncx, QStringLiteral("navList"), &attributes);
    }

    int frontCount = 0;
    for (const auto& page : *pageMap)
        if (!TypeHas(page->m_bstrType, "normal") && TypeHas(page->m_bstrType, "front"))
            ++frontCount;

    if (pageMap->IsEmpty())
    {
        if (list)
            RemoveNode(list);
    }
    else if (list)
    {
        WriteNavLabel(list, pageMap->m_label);
        const QString targetName = pageListForm ? QStringLiteral("pageTarget") : QStringLiteral("navTarget");
        for (CXmlNode child = GetFirstChild(list); child;)
        {
            const CXmlNode next = GetNextSibling(child);
            if (IsElementNamed(child, "navTarget") || IsElementNamed(child, "pageTarget"))
                RemoveChild(list, child);
            child = next;
        }
        for (int i = 0; i < pageMap->GetSize(); ++i)
        {
            const CPagePoint& page = *pageMap->GetAt(i);
            // The type is written where the reader would not restore it from dtb:pageFront and the default,
            // and always in a pageList, which requires it.
            const QString restored = i < frontCount ? QStringLiteral("front") : QStringLiteral("normal");
            const QString type = pageListForm || page.m_bstrType != restored ? page.m_bstrType : QString();
            const int labelNumber = StringToLong(page.m_label.m_bstrText);
            const QString value = labelNumber != 0     ? QString::number(labelNumber)
                                  : page.m_nValue >= 1 ? QString::number(page.m_nValue)
                                                       : QString();
            const CBstrArray attributes =
                Attributes({{"id", page.m_bstrId},
                            {"value", value},
                            {"mapRef", pageListForm ? QString() : page.m_bstrMapRef},
                            {"class", page.m_bstrClass},
                            {"type", type}});
            const CXmlNode target = InsertChildNode(list, targetName, &attributes);
            WriteNavLabel(target, page.m_label);
            SetContent(target, GetRelativePath(page.m_bstrContent));
        }
    }

    int normal = 0;
    int front = 0;
    int special = 0;
    int maxNormal = 0;
    for (const auto& page : *pageMap)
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
    SetModified(saved);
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
    for (CXmlNode element = GetFirstChild(root); element;)
    {
        const CXmlNode next = GetNextSibling(element);
        if (IsElementNamed(element, "navList") &&
            GetAttribute(element, QStringLiteral("class")) != QLatin1String("pagenum"))
            RemoveChild(root, element);
        element = next;
    }
    for (const CNavList& list : lists)
        WriteNavList(root, list);
    SetModified(saved);
}

void CDTBook3NCX::WriteNavList(const CXmlNode& root, const CNavList& list)
{
    const CBstrArray attributes = Attributes({{"id", list.m_bstrId}, {"class", list.m_bstrClass}});
    const CXmlNode element = InsertChildNode(root, QStringLiteral("navList"), &attributes);
    if (!element)
        return;
    WriteNavLabel(element, list.m_label);
    for (const CNavTarget& target : list)
    {
        const CBstrArray targetAttributes =
            Attributes({{"id", target.m_bstrId},
                        {"class", target.m_bstrClass},
                        {"mapRef", target.m_bstrMapRef},
                        {"value", target.m_nValue != 0 ? QString::number(target.m_nValue) : QString()}});
        const CXmlNode targetElement =
            InsertChildNode(element, QStringLiteral("navTarget"), &targetAttributes);
        WriteNavLabel(targetElement, target.m_label);
        SetContent(targetElement, GetRelativePath(target.m_bstrContent));
    }
}

void CDTBook3NCX::WriteNavLabel(const CXmlNode& element, const LABELINFO& label)
{
    if (!element)
        return;
    const CXmlNode navLabel = ChildElementOrNew(element, "navLabel");
    SetNodeText(ChildElementOrNew(navLabel, "text"), label.m_bstrText);
    CXmlNode audio = ChildElement(navLabel, "audio");
    const bool hasAudio = label.m_audio.GetDuration() > 0;
    if (!audio && hasAudio)
        audio = InsertChildNode(navLabel, QStringLiteral("audio"));
    if (!audio)
        return;
    if (hasAudio)
        SetAudioClip(audio, label.m_audio);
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
            const CBstrArray attributes{Attr(QStringLiteral("id"), test.GetId()),
                                        Attr(QStringLiteral("defaultState"), state),
                                        Attr(QStringLiteral("override"), QStringLiteral("visible"))};
            InsertChildNode(head, QStringLiteral("smilCustomTest"), &attributes);
            changed = true;
        }
    }
    if (changed)
        SetModified(true);
}

// ---- Play order -------------------------------------------------------------------------------------------

bool CDTBook3NCX::IsNcx2005()
{
    const CXmlNode root = GetDocumentElement();
    return GetAttribute(root, QStringLiteral("version")).startsWith(QLatin1String("2005")) ||
           GetNamespaceUri(root) == kNcx2005Namespace;
}

void CDTBook3NCX::WritePlayOrder()
{
    // Every navPoint, navTarget and pageTarget needs a playOrder: numbered in document order, where items
    // that point at the same content share the number of the first. Only the containers of such items are
    // walked, not their labels.
    QHash<QString, int> byContent;
    int next = 0;
    const QString playOrder = QStringLiteral("playOrder");
    auto number = [&](const CXmlNode& item)
    {
        const QString src = GetContentSrc(item);
        int order = 0;
        const auto known = src.isEmpty() ? byContent.cend() : byContent.constFind(src);
        if (known != byContent.cend())
            order = known.value();
        else
        {
            order = ++next;
            if (!src.isEmpty())
                byContent.insert(src, order);
        }
        const QString text = QString::number(order);
        if (GetAttribute(item, playOrder) != text)
            SetAttribute(item, playOrder, text);
    };
    std::vector<CXmlNode> stack;
    for (CXmlNode top = GetFirstChild(GetDocumentElement()); top; top = GetNextSibling(top))
    {
        if (!IsElementNamed(top, "navMap") && !IsElementNamed(top, "pageList") &&
            !IsElementNamed(top, "navList"))
            continue;
        // Pre-order walk of the nested items, with an explicit stack of the next sibling to visit.
        stack.assign(1, GetFirstChild(top));
        while (!stack.empty())
        {
            const CXmlNode item = stack.back();
            stack.pop_back();
            if (!item)
                continue;
            stack.push_back(GetNextSibling(item));
            if (IsElementNamed(item, "navPoint"))
            {
                number(item);
                stack.push_back(GetFirstChild(item));
            }
            else if (IsElementNamed(item, "navTarget") || IsElementNamed(item, "pageTarget"))
                number(item);
        }
    }
}
