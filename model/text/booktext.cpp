#include "model/text/booktext.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/xml/xpathtext.h"
#include "model/xml/xslstylesheet.h"

#include <QFileInfo>

namespace
{
// A box that only a trace run shows (refused edits that a user run passes over silently).
void TraceBox(const QString& text)
{
    if (!g_bTrace)
        return;
    theLog.Write(text);
    ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Warning);
}

bool IsBlankText(CXmlDomDoc& doc, const CXmlNode& node)
{
    return doc.GetNodeType(node) == EXmlNodeType::Text && doc.GetNodeValue(node).trimmed().isEmpty();
}

// A text node with something in it besides white space.
bool IsFilledText(CXmlDomDoc& doc, const CXmlNode& node)
{
    return doc.GetNodeType(node) == EXmlNodeType::Text && !doc.GetNodeValue(node).trimmed().isEmpty();
}
} // namespace

CBookText::CBookText()
{
    // dtbook is mixed content: the white space between inline elements is text.
    SetContentKind(EXmlContent::Mixed);
    SetSelectionLanguage(1);
    LoadTemplate(kDtbook2005TemplateId);
    SetModified(false);
}

CBookText::~CBookText() = default;

// ==== Opening and saving
// ======================================================================================

int CBookText::Open(const QString& path, int flags)
{
    m_pCurrentNode.Reset();
    const QString lower = path.toLower();
    int result = 0;
    if (lower.endsWith(QLatin1String("tml")) || lower.endsWith(QLatin1String("htm")))
    {
        result = ImportHtml(path);
        if (!result)
        {
            ThePrompt().Ask(FormatMessageById(kMsgHtmlImportFailed, path) + GetImportFailure(),
                            EPromptButtons::Ok, EPromptIcon::Error);
            return 0;
        }
        // The view's own name, never written by itself (SaveText): nothing to ask about a file of that
        // name, which the view leaves alone.
        m_strHtmlSource = GetPath();
        QString base = NormalizeSeparators(path);
        RemoveExtension(base);
        SetPath(base + QStringLiteral(".xml"));
    }
    else
    {
        result = Load(path, flags);
        if (!result)
            return 0;
        m_strHtmlSource.clear();
    }
    // A text read as it stands holds a pre only where its parser met the name (an imported page, a
    // transform's output, is always searched).
    if (!m_strHtmlSource.isEmpty() || MayHaveElementNamed("pre"))
        ConvertPreElements();
    ReadVersion();
    SetModified(false);
    return result;
}

int CBookText::LoadXml(const QString& text, int flags)
{
    if (!CXmlDomDoc::LoadXml(text, flags))
        return 0;
    m_pCurrentNode.Reset();
    ReadVersion();
    return 1;
}

void CBookText::ReadVersion()
{
    m_bstrVersion.clear();
    CXmlNode root;
    if (SelectSingleNode(QStringLiteral("/dtbook"), root))
        m_bstrVersion = GetAttribute(root, QStringLiteral("version"));
}

bool CBookText::IsDtbook()
{
    const CXmlNode root = GetDocumentElement();
    return root && GetLocalName(root) == QLatin1String("dtbook");
}

bool CBookText::IsDtbook2005()
{
    const CXmlNode root = GetDocumentElement();
    if (!root)
        return false;
    return GetAttribute(root, QStringLiteral("version")).startsWith(QLatin1String("2005")) ||
           GetNamespaceUri(root) == QLatin1String("http://www.daisy.org/z3986/2005/dtbook/");
}

QList<std::pair<QString, QString>> CBookText::GetHeadMetadata()
{
    QList<std::pair<QString, QString>> metadata;
    const CXmlNode head = FirstChildElement(GetDocumentElement(), "head");
    for (CXmlNode meta = FirstChildElement(head, "meta"); meta; meta = NextSiblingElement(meta, "meta"))
    {
        const QString name = GetAttribute(meta, QStringLiteral("name")).trimmed();
        const QString content = GetAttribute(meta, QStringLiteral("content")).trimmed();
        if (!name.isEmpty() && !content.isEmpty())
            metadata.append({name, content});
    }
    return metadata;
}

QString CBookText::ImportedTextPath(const QString& htmlPath)
{
    QString base = NormalizeSeparators(htmlPath);
    RemoveExtension(base);
    // The book's files are named after the text, and their references in the book take the name as it is:
    // blanks and the like in the HTML file's name become "_".
    const QString folder = GetFolderPart(base);
    QString name = BookFileNamePart(base.mid(folder.size()));
    if (name.isEmpty())
        name = QStringLiteral("book");
    base = folder + name;
    const QString path = base + QStringLiteral(".xml");
    if (!QFileInfo::exists(path))
        return path;
    const QString question =
        QStringLiteral("The file \"%1\" exists already. Replace it with the imported text "
                       "when the text is saved?")
            .arg(path);
    if (ThePrompt().Ask(question, EPromptButtons::YesNo, EPromptIcon::Question) == EPromptAnswer::Yes)
        return path;
    for (int n = 2;; ++n)
    {
        const QString candidate = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".xml");
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

void CBookText::MakeOwnText(const QString& path)
{
    m_strHtmlSource.clear();
    SetPath(path);
    SetModified(true);
}

int CBookText::SaveText(const QString& path)
{
    // A text built from a template carries its resource name ("#8529") as path, which is no file to write.
    if (path.isEmpty() && GetPath().startsWith(QLatin1Char('#')))
        return 0;
    if (IsHtmlView() && path.isEmpty())
        return 0;
    return Save(path);
}

// ==== The current text element
// ================================================================================

void CBookText::DropDetachedCurrentNode()
{
    if (m_pCurrentNode && !IsInTree(m_pCurrentNode))
        m_pCurrentNode.Reset();
}

QString CBookText::GetCurrentText() const
{
    return GetTextContent(m_pCurrentNode);
}

void CBookText::SetCurrentNode(const CXmlNode& node)
{
    // The search starts from the element current until now: playback moves to the next element, and a
    // search from the start of a long text at every move would cost the whole text each time.
    m_pCurrentNode = node ? FindNodeById(GetAttribute(node, QStringLiteral("id"))) : CXmlNode();
}

CXmlNode CBookText::FindNodeById(const QString& id)
{
    if (id.isEmpty())
        return CXmlNode();
    TraceLog(QStringLiteral("Getting text node with ID ") + id + QStringLiteral(".\n"));
    // Forward from the current element first, then anywhere; a walk, for playback follows every par.
    CXmlNode node;
    if (m_pCurrentNode)
        node = FindElementByAttribute("id", id, m_pCurrentNode);
    if (!node)
        node = FindElementByAttribute("id", id);
    const QString name = GetLocalName(node);
    if (node && name.startsWith(QLatin1String("level")) && name != QLatin1String("levelhd"))
    {
        // A level stands for its first child; the white space the text keeps before it is no child of
        // its own.
        CXmlNode child = GetFirstChild(node);
        while (child && IsBlankText(*this, child))
            child = GetNextSibling(child);
        if (child)
            node = child;
    }
    return node;
}

QString CBookText::GetSmilRef(const CXmlNode& node)
{
    CXmlNode owner;
    // The nearest element with a reference: [1] counts along the reverse axis.
    SelectSingleNode(QStringLiteral("ancestor-or-self::*[@smilref][1]"), owner, node);
    return GetAttribute(owner, QStringLiteral("smilref"));
}

// ==== Finding and editing
// =====================================================================================

int CBookText::FindText(const QString& text, const QString& smilRef, bool bForward, bool bMatchCase)
{
    if (text.isEmpty())
        return 0;
    CXmlNode start = m_pCurrentNode;
    if (!smilRef.isEmpty())
    {
        CXmlNode named;
        if (SelectSingleNode(QStringLiteral("//*[@smilref=") + XPathLiteral(smilRef) + QLatin1Char(']'),
                             named))
            start = named;
    }
    CXmlNodeList candidates;
    if (start)
        SelectNodes(bForward ? QStringLiteral("following::text()") : QStringLiteral("preceding::text()"),
                    candidates, start);
    else
        // No place to start from: the whole text, from its beginning (forward) or its end.
        SelectNodes(QStringLiteral("//text()"), candidates, GetDocumentNode());
    const Qt::CaseSensitivity cs = bMatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype count = candidates.size();
    CXmlNode hit;
    // The list is in document order: a backward search takes it from its end, nearest first.
    for (qsizetype i = 0; i < count && !hit; ++i)
    {
        const CXmlNode candidate = candidates[bForward ? i : count - 1 - i];
        if (GetNodeValue(candidate).contains(text, cs))
            hit = candidate;
    }
    if (!hit)
        return 0;
    CXmlNode owner;
    if (SelectSingleNode(QStringLiteral("ancestor-or-self::*[@smilref][1]"), owner, hit))
    {
        // The element of the reference becomes current even without an id, so that the next search goes
        // on from it.
        if (HasAttributeValue(owner, QStringLiteral("id")))
            SetCurrentNode(owner);
        else
            m_pCurrentNode = owner;
    }
    return 1;
}

void CBookText::SetElementText(const QString& text, const CXmlNode& element)
{
    const CXmlNode target = element ? element : m_pCurrentNode;
    if (!target || !IsNodeOf(target))
        return;
    const CXmlNode first = GetFirstChild(target);
    CXmlNode textNode;
    SelectSingleNode(QStringLiteral("text()"), textNode, target);
    if (!textNode)
    {
        const CXmlNode made = CreateNode(EXmlNodeType::Text, QString());
        if (!made)
        {
            ThePrompt().Ask(QStringLiteral("Text node not created!"), EPromptButtons::Ok, EPromptIcon::Error);
            return;
        }
        textNode = InsertBefore(target, made, first);
        if (!textNode)
        {
            ThePrompt().Ask(QStringLiteral("ERROR! There is no text node."), EPromptButtons::Ok,
                            EPromptIcon::Error);
            return;
        }
    }
    SetNodeText(textNode, text);
    SetModified(true);
}

void CBookText::DeleteNodeById(const QString& id)
{
    const CXmlNode node = FindNodeById(id);
    const CXmlNode parent = GetParentNode(node);
    if (!node || !parent)
        return;
    RemoveChild(parent, node);
    if (m_pCurrentNode && GetAttribute(m_pCurrentNode, QStringLiteral("id")) == id)
        m_pCurrentNode.Reset();
    // Deleting the element that holds the current one takes the current one with it.
    DropDetachedCurrentNode();
    SetModified(true);
}

int CBookText::MergeText(const CXmlNode& targetIn, const CXmlNode& source, int direction)
{
    if (!IsInTree(source) || GetNodeType(source) != EXmlNodeType::Element)
        return 0;
    CXmlNodeList texts;
    if (!SelectNodes(QStringLiteral("descendant::text()"), texts, source))
        TraceBox(QStringLiteral("Error, failed to find source text.\n"));
    const QString sourceText = GetTextContent(source);
    const auto inSource = [&](const CXmlNode& node)
    {
        for (CXmlNode n = node; n; n = GetParentNode(n))
            if (n == source)
                return true;
        return false;
    };
    if (targetIn && (!IsInTree(targetIn) || inSource(targetIn)))
        return 0;

    CXmlNode joined; // the element that took the text
    if (direction == 1)
    {
        // Back: the nearest text before the source that holds more than the white space between elements.
        CXmlNode textNode;
        if (targetIn)
            SelectSingleNode(QStringLiteral("descendant-or-self::text()[normalize-space()][last()]"),
                             textNode, targetIn);
        else
            SelectSingleNode(QStringLiteral("preceding::text()[normalize-space()][1]"), textNode, source);
        if (!textNode)
        {
            TraceBox(targetIn ? QStringLiteral("Error, failed to find target text node.\n")
                              : QStringLiteral("Error, failed to find target node.\n"));
            return 0;
        }
        SetNodeText(textNode, GetNodeValue(textNode) + QLatin1Char(' ') + sourceText);
        joined = GetParentNode(textNode);
    }
    else
    {
        CXmlNode target = targetIn;
        if (!target)
            SelectSingleNode(QStringLiteral("following::*"), target, source);
        if (!target)
        {
            TraceBox(QStringLiteral("Error, failed to find target node.\n"));
            return 0;
        }
        if (GetNodeName(target) == GetNodeName(source))
        {
            CXmlNode textNode;
            if (SelectSingleNode(QStringLiteral("descendant::text()[normalize-space()]"), textNode, target))
                SetNodeText(textNode, sourceText + GetNodeValue(textNode));
            else
                SetElementText(sourceText, target);
        }
        else
        {
            const CXmlNode copy = CloneNode(source, true);
            if (!copy || !InsertBefore(target, copy, GetFirstChild(target)))
            {
                TraceBox(QStringLiteral("Text insertion failed!"));
                return 0;
            }
        }
        joined = target;
    }

    const QString currentId = GetAttribute(m_pCurrentNode, QStringLiteral("id"));
    RemoveChild(GetParentNode(source), source);
    SetModified(true);
    if (m_pCurrentNode && !IsInTree(m_pCurrentNode))
    {
        // The current element went with the source: it is its copy where the source moved whole, else the
        // element that took its text.
        m_pCurrentNode.Reset();
        m_pCurrentNode = FindNodeById(currentId);
        if (!m_pCurrentNode)
            SetCurrentNode(joined);
    }
    return 1;
}

// ==== Title, authors, repairs
// =================================================================================

void CBookText::SetTitle(const QString& title, const QString& smilRef)
{
    CXmlNode headTitle;
    if (SelectSingleNode(QStringLiteral("/dtbook/head/title"), headTitle) &&
        GetTextContent(headTitle) != title)
    {
        SetNodeText(headTitle, title);
        SetModified(true);
    }
    CXmlNode doctitle;
    if (!SelectSingleNode(QStringLiteral("//doctitle"), doctitle))
    {
        CXmlNode front;
        if (SelectSingleNode(QStringLiteral("//frontmatter"), front))
        {
            const CXmlNode first = GetFirstChild(front);
            if (first)
                doctitle = InsertChildNode(front, QStringLiteral("doctitle"), nullptr, first, GetNamespace());
        }
    }
    if (!doctitle)
        return;
    SetNodeText(doctitle, title);
    if (!HasAttribute(doctitle, QStringLiteral("id")))
        SetAttribute(doctitle, QStringLiteral("id"), QStringLiteral("title"));
    if (smilRef.isEmpty())
        RemoveAttribute(doctitle, QStringLiteral("smilref"));
    else
        SetAttribute(doctitle, QStringLiteral("smilref"), smilRef);
    SetModified(true);
}

QString CBookText::GetTitle()
{
    CXmlNode node;
    for (const QString& xpath :
         {QStringLiteral("//doctitle"), QStringLiteral("/dtbook/head/title"), QStringLiteral("//h1")})
        if (SelectSingleNode(xpath, node))
            return GetText(node).trimmed();
    return QString();
}

int CBookText::GetAuthors(QStringList& names, QStringList& roles)
{
    CXmlNodeList authors;
    SelectNodes(QStringLiteral("//docauthor"), authors, GetDocumentNode());
    int added = 0;
    for (const CXmlNode& author : authors)
    {
        const QString name = GetText(author).trimmed();
        if (name.isEmpty())
            continue;
        names.append(name);
        roles.append(QStringLiteral("aut"));
        ++added;
    }
    return added;
}

void CBookText::FixBreaks(const CXmlNode& element)
{
    CXmlNodeList children;
    SelectNodes(QStringLiteral("child::node()"), children, element);
    for (const CXmlNode& child : children)
    {
        if (!IsElementNamed(child, "br"))
        {
            if (GetNodeType(child) == EXmlNodeType::Element)
                FixBreaks(child);
            continue;
        }
        // A break beside text stays; the white space between elements is not text here.
        CXmlNode before = GetPreviousSibling(child);
        while (before && IsBlankText(*this, before))
            before = GetPreviousSibling(before);
        if (IsFilledText(*this, before))
            continue;
        CXmlNode after;
        if (SelectSingleNode(QStringLiteral("following-sibling::text()[normalize-space()]"), after, child))
            continue;
        CXmlNode text;
        if (SelectSingleNode(QStringLiteral("preceding::text()[normalize-space()][1]"), text, child))
        {
            InsertBefore(GetParentNode(text), child, GetNextSibling(text));
            SetModified(true);
        }
        else if (SelectSingleNode(QStringLiteral("following::text()[normalize-space()]"), text, child))
        {
            InsertBefore(GetParentNode(text), child, text);
            SetModified(true);
        }
    }
}

CXmlNode CBookText::AppendElement(const CXmlNode& parent, const QString& name)
{
    return InsertChildNode(parent, name, nullptr, CXmlNode(), GetNamespace());
}

void CBookText::ConvertPreElements()
{
    CXmlNodeList pres;
    SelectNodes(QStringLiteral("//pre"), pres, GetDocumentNode());
    for (const CXmlNode& pre : pres)
    {
        const CXmlNode parent = GetParentNode(pre);
        if (!parent)
            break;
        const CXmlNode div = InsertChildNode(parent, QStringLiteral("div"), nullptr, pre, GetNamespace());
        if (!div)
            break;
        ConvertPreContent(pre, div);
        RemoveChild(parent, pre);
    }
    DropDetachedCurrentNode();
}

void CBookText::ConvertPreContent(const CXmlNode& element, const CXmlNode& target)
{
    const bool bPre = IsElementNamed(element, "pre");
    if (bPre || IsElementNamed(element, "code"))
    {
        // The block keeps every attribute of the element it replaces (id, smilref, xml:lang, ...) and is
        // marked by its class.
        CXmlNodeList attributes;
        SelectNodes(QStringLiteral("@*"), attributes, element);
        for (const CXmlNode& attribute : attributes)
            SetAttribute(target, GetNodeName(attribute), GetNodeValue(attribute));
        SetAttribute(target, QStringLiteral("class"), bPre ? QStringLiteral("pre") : QStringLiteral("code"));
    }
    CXmlNodeList children;
    SelectNodes(QStringLiteral("child::node()"), children, element);
    for (const CXmlNode& child : children)
    {
        if (GetNodeType(child) == EXmlNodeType::Text)
        {
            QString text = GetNodeValue(child).trimmed();
            while (!text.isEmpty())
            {
                const qsizetype end = text.indexOf(QLatin1Char('\n'));
                const QString piece = end < 0 ? text : text.left(end + 1);
                const CXmlNode line = AppendElement(target, QStringLiteral("line"));
                if (!line)
                    return;
                SetElementText(piece, line);
                text.remove(0, piece.size());
            }
        }
        else if (IsElementNamed(child, "code"))
        {
            const CXmlNode div = AppendElement(target, QStringLiteral("div"));
            if (!div)
                return;
            ConvertPreContent(child, div);
        }
        else
        {
            const CXmlNode copy = CloneNode(child, false);
            if (!copy || !InsertBefore(target, copy))
                return;
            ConvertPreContent(child, copy);
        }
    }
}
