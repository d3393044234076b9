// The import of HTML and plain-text files into the dtbook text of a CBookText.
#include "model/text/booktext.h"

#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/progress.h"
#include "model/common/prompt.h"
#include "model/common/textdecoding.h"
#include "model/text/htmlcleanupahead.h"
#include "model/xml/bstrarray.h"
#include "model/xml/xslstylesheet.h"
#include "platform/file/regularfile.h"
#include "platform/net/vxinternetsession.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <vector>

namespace
{
const QString kDtbook110Doctype =
    QStringLiteral("<!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook v1.1.0//EN\" \"dtbook110.dtd\">");
const QString kDtbook2005Doctype =
    QStringLiteral("<!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook 2005-2//EN\" \"dtbook-2005-2.dtd\">");
const QString kDtbook2005Namespace = QStringLiteral("http://www.daisy.org/z3986/2005/dtbook/");
const char* const kMatters[] = {"frontmatter", "bodymatter", "rearmatter"};

// A line for the progress window, and a step that lets it handle what waits (the result is not looked
// at: Stop does not stop an import).
void ProgressLine(const QString& text)
{
    if (CProgressWindow* window = GetProgressDlg())
    {
        window->AddText(text);
        window->Step(0, 0);
    }
}

// The work-folder copy of an import stage: the source's file name with its ".htm" replaced, in the
// private temporary folder, never beside the source.
QString DumpPath(const QString& source, const QString& replacement)
{
    QString name = GetFileNamePart(source);
    const qsizetype htm = name.lastIndexOf(QStringLiteral(".htm"), -1, Qt::CaseInsensitive);
    if (htm >= 0)
        name.replace(htm, 4, replacement);
    else
        name += replacement;
    return TheAppCore().m_strTempFolder + name;
}

} // namespace

int CBookText::ImportHtml(const QString& pathIn)
{
    const QString transformPath = TheAppCore().m_strCommonDataFolder + QStringLiteral("res/impXhtml2005.xsl");
    if (!m_pImportTransform)
        m_pImportTransform = LoadXslt(transformPath);
    ProgressLine(QStringLiteral("Importing and converting HTML"));

    m_strImportFailure.clear();
    QString path = pathIn;
    ResolvePath(path);
    TraceLog(QStringLiteral("Loading HTML from ") + path + QStringLiteral(".\n"));
    QByteArray bytes;
    QString error;
    CVxInternetSession session;
    if (!session.ReadUrl(path, bytes, error) || bytes.isEmpty())
    {
        m_strImportFailure = error.isEmpty() ? QStringLiteral("The file is empty.") : error;
        TraceLog(m_strImportFailure + QLatin1Char('\n'));
        return 0;
    }
    TraceLog(QStringLiteral("Reading %1 bytes of data.\n").arg(bytes.size()));
    SHtmlCleanUp cleanUp = CleanUpHtml(HtmlTextToClean(bytes, EHtmlReader::Import));
    bytes.clear();

    SetPath(path);
    if (cleanUp.cleaned.isEmpty())
    {
        // The component's own words, never the markup: it may be anything the file held.
        m_strImportFailure = cleanUp.messages.isEmpty()
                                 ? QStringLiteral("The HTML could not be cleaned into well-formed markup.")
                                 : cleanUp.messages;
        TraceLog(m_strImportFailure + QLatin1Char('\n'));
        return 0;
    }
    const QString cleaned = std::move(cleanUp.cleaned);
    // A cleaned text that does not parse is reported by the parser, with the place.
    if (!LoadXml(cleaned, 0))
        return 0;
    const int length = static_cast<int>(qMin<qsizetype>(cleaned.size(), INT_MAX));
    if (g_bTrace)
        DumpToFile(DumpPath(path, QStringLiteral("_.xhtm")));

    SetSelectionLanguage(1);
    TraceLog(QStringLiteral("Performing transformation.\n"));
    QString dtbook = m_pImportTransform ? m_pImportTransform->Transform(*this, CXmlNode()) : QString();
    if (dtbook.isEmpty())
    {
        // Without its transform the program imports no HTML at all: the message names what is missing.
        m_strImportFailure =
            m_pImportTransform
                ? QStringLiteral("The transformation into dtbook failed.")
                : QStringLiteral("The transform into dtbook could not be read from '%1'.").arg(transformPath);
        TraceLog(m_strImportFailure + QLatin1Char('\n'));
        return 0;
    }
    // The text is a dtbook 2005-2: in the dtbook 2005 namespace, under the document type of that version
    // (a 1.1.0 document type declares no namespace, so such a text would be valid under neither).
    const qsizetype root = dtbook.indexOf(QStringLiteral("<dtbook"));
    if (root >= 0)
    {
        dtbook.insert(root + 7, QStringLiteral(" xmlns=\"") + kDtbook2005Namespace + QLatin1Char('"'));
        dtbook.insert(root, kDtbook2005Doctype + QStringLiteral("\r\n"));
    }
    TraceLog(QStringLiteral("Loading transformed XHTML.\n"));
    if (!LoadXml(dtbook, 0))
        return 0;
    SetPath(path);
    if (g_bTrace)
        DumpToFile(DumpPath(path, QStringLiteral(".txml")));

    CXmlNode book;
    if (!SelectSingleNode(QStringLiteral("//book"), book))
    {
        // A transform that made no book made nothing the program can use.
        m_strImportFailure = QStringLiteral("The transformed HTML holds no book.");
        TraceLog(m_strImportFailure + QLatin1Char('\n'));
        return 0;
    }
    ProgressLine(QStringLiteral("Fixing lists.\n"));
    FixImages();
    FixLists(book);
    ProgressLine(QStringLiteral("Adding ID's to block text.\n"));
    AddIdsToElements(book, 0);
    ProgressLine(QStringLiteral("Fixing Breaks.\n"));
    FixBreaks(book);

    TraceLog(QStringLiteral("Adding level nodes to imported HTML.\n"));
    AddProgressText(QStringLiteral("Adding \"level\" sections.\n"));
    for (const char* matter : kMatters)
    {
        CXmlNode node;
        const QString xpath = QStringLiteral("//") + QLatin1String(matter);
        if (SelectSingleNode(xpath, node))
        {
            TraceLog(QStringLiteral("Processing ") + xpath + QStringLiteral(".\n"));
            CloseHeadingGaps(node);
            AddLevels(node, QStringLiteral("h1"), QStringLiteral("level1"));
        }
    }
    MoveLeadingContentToFront();
    CompleteStructure(QFileInfo(path).completeBaseName());
    SetModified(true);
    TraceLog(QStringLiteral("OK.\n"));
    AddProgressText(QStringLiteral("OK. HTML document loaded and converted.\n"));
    return length;
}

void CBookText::MoveLeadingContentToFront()
{
    // What a page holds before its first heading (a page number, an opening paragraph) lies in the body
    // outside every level, where a book has no place to read it from: it becomes a level of the front
    // matter, which the book reads under the doctitle.
    CXmlNode body;
    if (!SelectSingleNode(QStringLiteral("//bodymatter"), body))
        return;
    std::vector<CXmlNode> leading;
    bool bText = false;
    for (CXmlNode node = GetFirstChild(body); node; node = GetNextSibling(node))
    {
        if (GetNodeType(node) == EXmlNodeType::Element && GetLocalName(node).startsWith(QLatin1String("level")))
            break;
        bText = bText || HasNonBlankText(node);
        leading.push_back(node);
    }
    if (!bText)
        return;
    CXmlNode front;
    if (!SelectSingleNode(QStringLiteral("//frontmatter"), front))
        front = InsertChildNode(GetParentNode(body), QStringLiteral("frontmatter"), nullptr, body,
                                GetNamespaceUri(body));
    const CBstrArray attributes{QStringLiteral("id=") + MakeUniqueId(QStringLiteral("level1"))};
    const CXmlNode level =
        front ? InsertChildNode(front, QStringLiteral("level1"), &attributes, CXmlNode(), GetNamespaceUri(body))
              : CXmlNode();
    if (!level)
        return;
    for (const CXmlNode& node : leading)
        InsertBefore(level, node);
    // A body that held nothing else keeps a paragraph: dtbook wants content in it.
    if (!GetFirstChildElement(body))
        InsertChildNode(body, QStringLiteral("p"), nullptr, CXmlNode(), GetNamespaceUri(body));
    SetModified(true);
}

void CBookText::CloseHeadingGaps(const CXmlNode& matter)
{
    // A level holds headings of its own rank only: a heading more than one rank below the one before it (an
    // h3 right after an h1, an h2 as the first heading) would be left outside any level of its rank, where
    // dtbook has no place for it. Such a heading takes the rank one below the one before it.
    std::vector<std::pair<CXmlNode, int>> renamed;
    int previous = 0;
    const CXmlNode end = GetFollowingElement(matter);
    for (CXmlNode x = GetNextElement(matter); x && x != end; x = GetNextElement(x))
    {
        const QString name = GetLocalName(x);
        if (name.size() != 2 || name.at(0) != QLatin1Char('h') || name.at(1) < QLatin1Char('1') ||
            name.at(1) > QLatin1Char('6'))
            continue;
        const int rank = name.at(1).digitValue();
        const int allowed = std::min(rank, previous + 1);
        if (allowed != rank)
            renamed.emplace_back(x, allowed);
        previous = allowed;
    }
    for (const auto& [heading, rank] : renamed)
    {
        const CXmlNode parent = GetParentNode(heading);
        const CXmlNode replacement =
            CreateNode(EXmlNodeType::Element, QStringLiteral("h%1").arg(rank), GetNamespaceUri(heading));
        if (!parent || !replacement || !InsertBefore(parent, replacement, heading))
            continue;
        for (const char* attribute : {"id", "class", "xml:lang"})
        {
            const QString value = GetAttribute(heading, QLatin1String(attribute));
            if (!value.isEmpty())
                SetAttribute(replacement, QLatin1String(attribute), value);
        }
        MoveChildren(replacement, heading);
        RemoveChild(parent, heading);
    }
    if (!renamed.empty())
        SetModified(true);
}

void CBookText::FixImages()
{
    TraceLog(QStringLiteral("Fixing HTML images.\n"));
    const CXmlNodeList images = ElementsNamed("img");
    for (const CXmlNode& img : images)
    {
        const CXmlNode parent = GetParentNode(img);
        if (!parent)
            continue;
        const QString alt = GetAttribute(img, QStringLiteral("alt"));
        const QString uri = GetNamespaceUri(img);
        const CXmlNode group = CreateNode(EXmlNodeType::Element, QStringLiteral("imggroup"), uri);
        const CXmlNode note = CreateNode(EXmlNodeType::Element, QStringLiteral("prodnote"), uri);
        if (!group || !note)
            continue;
        TraceLog(alt + QLatin1Char('\n'));
        SetNodeText(note, alt);
        InsertBefore(parent, group, img);
        // The image itself moves into the group: the same node, so handles to it stay good.
        InsertBefore(group, img);
        InsertBefore(group, note);
    }
    if (!images.empty())
        SetModified(true);
}

void CBookText::FixLists(const CXmlNode& element)
{
    for (CXmlNode node = GetFirstChild(element); node; node = GetNextSibling(node))
    {
        if (IsElementNamed(node, "ul") || IsElementNamed(node, "ol"))
        {
            CBstrArray attributes;
            attributes << QStringLiteral("type=") + GetLocalName(node);
            const struct
            {
                const char* from;
                const char* to;
            } kept[] = {{"type", "enum"}, {"start", "start"}, {"class", "class"}, {"id", "id"}};
            for (const auto& attribute : kept)
            {
                const QString value = GetAttribute(node, QLatin1String(attribute.from));
                if (!value.isEmpty())
                    attributes << QLatin1String(attribute.to) + QLatin1Char('=') + value;
            }
            // The old list's id moves to the new one: free it first so the new element may take it.
            RemoveAttribute(node, QStringLiteral("id"));
            const CXmlNode list =
                InsertChildNode(element, QStringLiteral("list"), &attributes, node, GetNamespaceUri(node));
            if (list)
            {
                MoveChildren(list, node);
                RemoveChild(element, node);
                node = list;
            }
        }
        FixLists(node);
    }
}

int CBookText::AddIdsToElements(const CXmlNode& element, int counter)
{
    for (CXmlNode node = GetFirstChild(element); node; node = GetNextSibling(node))
    {
        if (GetNodeType(node) != EXmlNodeType::Element)
            continue;
        if (!HasAttribute(node, QStringLiteral("id")))
        {
            if (IsElementNamed(node, "br"))
                continue;
            SetAttribute(node, QStringLiteral("id"), MakeUniqueId(GetLocalName(node)));
            ++counter;
        }
        counter = AddIdsToElements(node, counter);
    }
    return counter;
}

int CBookText::AddIdsToTextContainers(const QString& xpathIn)
{
    TraceLog(QStringLiteral("Enumerating paragraphs.\n"));
    const QString xpath = xpathIn.isEmpty() ? QStringLiteral("descendant::text()") : xpathIn;
    CXmlNode book;
    CXmlNodeList nodes;
    if (!SelectSingleNode(QStringLiteral("//book"), book) || !SelectNodes(xpath, nodes, book))
    {
        TraceLog(QStringLiteral("ERROR! Failed to get list of paragraph nodes.\n"));
        return 0;
    }
    TraceLog(QStringLiteral("Getting list of text nodes.\n"));
    const int total = static_cast<int>(nodes.size());
    if (CProgressWindow* window = GetProgressDlg())
    {
        window->AddText(QStringLiteral("Adding ID's to %1 text containers.\n").arg(total));
        window->Step(0, total);
    }
    TraceLog(QStringLiteral("Adding ID's to %1nodes.\n").arg(total));
    int count = 0;
    for (const CXmlNode& text : nodes)
    {
        if (count % 100 == 0)
            PlayOffSound();
        if (CProgressWindow* window = GetProgressDlg())
            window->Step(count, total);
        CXmlNode container = GetParentNode(text);
        while (container && IsInlineTag(GetLocalName(container)))
            container = GetParentNode(container);
        if (!container || GetNodeType(container) != EXmlNodeType::Element ||
            HasAttribute(container, QStringLiteral("id")))
            continue;
        const QString id = MakeUniqueId(GetLocalName(container));
        SetAttribute(container, QStringLiteral("id"), id);
        TraceLog(id + QLatin1Char('\n'));
        ++count;
    }
    TraceLog(QStringLiteral("Added %1 paragraphs.\n").arg(count));
    return count;
}

void CBookText::AddLevels(const CXmlNode& element, const QString& headingName, const QString& levelName)
{
    TraceLog(QStringLiteral("Adding ") + levelName + QStringLiteral(" nodes.\n"));
    const QString xpath = QStringLiteral("descendant::") + headingName;
    TraceLog(QStringLiteral("Searching for ") + xpath + QStringLiteral(".\n"));
    CXmlNodeList headings;
    if (!SelectNodes(xpath, headings, element))
    {
        TraceLog(QStringLiteral("Failed to find any heading nodes.\n"));
        return;
    }
    const QByteArray heading = headingName.toLatin1();
    // Whether a node is, or holds, a heading of this rank: the place where the level ends.
    const auto holdsHeading = [&](const CXmlNode& node)
    {
        if (GetNodeType(node) != EXmlNodeType::Element)
            return false;
        const CXmlNode end = GetFollowingElement(node);
        for (CXmlNode inner = node; inner && inner != end; inner = GetNextElement(inner))
            if (IsElementNamed(inner, heading.constData()))
                return true;
        return false;
    };

    const int rank = headingName.mid(1).toInt();
    for (const CXmlNode& h : headings)
    {
        const CXmlNode parent = GetParentNode(h);
        if (!parent)
            continue;
        if (g_bTrace)
            theLog << QStringLiteral("Inserting a new child of ") << GetNodeName(parent)
                   << QStringLiteral("#") << GetAttribute(parent, QStringLiteral("id"))
                   << QStringLiteral(" before ") << GetNodeName(h) << QStringLiteral("#")
                   << GetAttribute(h, QStringLiteral("id")) << QStringLiteral(".\n");
        const CBstrArray attributes{QStringLiteral("id=") + MakeUniqueId(levelName)};
        const CXmlNode level = InsertChildNode(parent, levelName, &attributes, h, GetNamespaceUri(h));
        if (!level)
            continue;
        // The heading and what follows it up to the next heading of its rank move into the level.
        InsertBefore(level, h);
        for (CXmlNode node = GetNextSibling(level); node && !holdsHeading(node);)
        {
            const CXmlNode next = GetNextSibling(node);
            InsertBefore(level, node);
            node = next;
        }
        if (rank >= 1 && rank <= 5)
            AddLevels(level, QStringLiteral("h%1").arg(rank + 1), QStringLiteral("level%1").arg(rank + 1));
    }
}

int CBookText::ImportRawText(const QString& path)
{
    SetCurrentNode(CXmlNode());
    QByteArray bytes;
    QString cause;
    // Only a regular file of a bounded size: a FIFO would wait for ever, "/dev/zero" never end.
    if (!ReadRegularFile(path, kMaxRawTextBytes, bytes, cause))
    {
        const QString text = QStringLiteral("The text file \"%1\" cannot be imported: %2.").arg(path, cause);
        TraceLog(text + QLatin1Char('\n'));
        ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Error);
        return 0;
    }
    QString text = DecodePlainTextBytes(bytes);
    bytes.clear();

    // Control characters become blanks; line ends and every printable character stay. What XML cannot hold
    // (the non-characters U+FFFE and U+FFFF, a surrogate without its pair) becomes the replacement
    // character: the text would not load at all.
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        QChar& ch = text[i];
        if (ch.unicode() < 0x20 && ch != QLatin1Char('\n') && ch != QLatin1Char('\r'))
            ch = QLatin1Char(' ');
        else if (ch.unicode() == 0xFFFE || ch.unicode() == 0xFFFF)
            ch = QChar::ReplacementCharacter;
        else if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (ch.isSurrogate())
            ch = QChar::ReplacementCharacter;
    }

    TraceLog(QStringLiteral("Replacing lf/cr and cr/lf pairs to single lf.\n"));
    const struct
    {
        const char* from;
        const char* to;
    } steps[] = {
        {"\r\n", "\n"},      {"\n\r", "\n"}, {"\r", "\n"},    {" \n", "\n"},      {"   ", "  "},
        {"&", " "},          {"<", "&lt;"},  {">", "&gt;"},   {"\n\n\n", "\n\n"}, {"\n\n", "</p><p>"},
        {"\n  ", "</p><p>"}, {"\n", " "},    {"<p> ", "<p>"}, {"<p></p>", ""},    {"</p>", "</p>\n"},
    };
    for (const auto& step : steps)
        text.replace(QLatin1String(step.from), QLatin1String(step.to));

    const QString document = QStringLiteral("<?xml version=\"1.0\"?>\n") + kDtbook110Doctype +
                             QStringLiteral("\n<dtbook version=\"1.1.0\">\n<head><title></title></head>\n"
                                            "<book>\n<bodymatter>\n<p>") +
                             text + QStringLiteral("</p>\n</bodymatter>\n</book>\n</dtbook>");
    // A text that does not load is no import (the parser has said why): it would be an empty book.
    if (!LoadXml(document, 0))
        return 0;
    SetPath(path);

    TraceLog(QStringLiteral("Setting first paragraph as the heading/title.\n"));
    CXmlNode first;
    CXmlNode heading;
    if (SelectSingleNode(QStringLiteral("//p"), first))
    {
        const CBstrArray attributes{QStringLiteral("id=h1_1")};
        heading = InsertChildNode(GetParentNode(first), QStringLiteral("h1"), &attributes, first,
                                  GetNamespaceUri(first));
        if (heading)
            SetNodeText(heading, GetText(first).trimmed());
    }
    AddIdsToTextContainers(QString());

    TraceLog(QStringLiteral("Adding level nodes to imported text.\n"));
    for (const char* matter : kMatters)
    {
        CXmlNode node;
        if (!SelectSingleNode(QStringLiteral("//") + QLatin1String(matter), node))
            continue;
        for (int rank = 1; rank <= 6; ++rank)
            AddLevels(node, QStringLiteral("h%1").arg(rank), QStringLiteral("level%1").arg(rank));
    }
    SetCurrentNode(heading);
    return 1;
}
