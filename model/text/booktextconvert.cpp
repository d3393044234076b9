// The repairs that make a text imported from XHTML a dtbook of its own: its links into SMIL files, its
// levels, its page marks and its head.
#include "model/text/booktext.h"

#include "model/common/helpers.h"
#include "model/xml/bstrarray.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace
{

// "book" counts as a matter here, so a caller that means only the three parts of a book has to
// rule it out itself, as AddMissingLevels does. LiftLevels relies on it: its climb from a level
// stops at the book.
bool IsMatterName(const QString& name)
{
    return name == QLatin1String("frontmatter") || name == QLatin1String("bodymatter") ||
           name == QLatin1String("rearmatter") || name == QLatin1String("book");
}

// The rank of a level element: 1 to 6 for level1 to level6; 0 for another name.
int LevelRank(const QString& name)
{
    // The length test keeps out "level" (5 letters) and "levelhd" (7), which start the same way
    // but have no rank.
    if (name.size() != 6 || !name.startsWith(QLatin1String("level")))
        return 0;
    // digitValue() gives -1 for a character that is no digit, which the range test turns into 0.
    const int rank = name.at(5).digitValue();
    return rank >= 1 && rank <= 6 ? rank : 0;
}

// The rank of a heading element: 1 to 6 for h1 to h6; 0 for another name.
int HeadingRank(const QString& name)
{
    // "hr" and "hd" pass this test and get their 0 from the digit below.
    if (name.size() != 2 || name.at(0) != QLatin1Char('h'))
        return 0;
    const int rank = name.at(1).digitValue();
    return rank >= 1 && rank <= 6 ? rank : 0;
}

// A plain "level" is a level without a rank: it is true here although LevelRank gives 0 for it.
bool IsLevelName(const QString& name)
{
    return LevelRank(name) > 0 || name == QLatin1String("level");
}

// Puts the children of an element in its place, in order, and removes it.
void GiveContentToParent(CXmlDomDoc& doc, const CXmlNode& element)
{
    const CXmlNode parent = doc.GetParentNode(element);
    if (!parent)
        return;
    // The first child is asked for anew each round, because moving a child out changes its
    // siblings. The loop ends when the element is empty.
    for (CXmlNode child = doc.GetFirstChild(element); child; child = doc.GetFirstChild(element))
        doc.InsertBefore(parent, child, element);
    doc.RemoveChild(parent, element);
}

// A new element of the name in the place of an element, with its id, class and language and its content.
CXmlNode RenameElement(CXmlDomDoc& doc, const CXmlNode& element, const QString& name)
{
    const CXmlNode parent = doc.GetParentNode(element);
    if (!parent)
        return CXmlNode();
    // Each entry is "name=value". Attributes other than these three are dropped with the old
    // element.
    CBstrArray attributes;
    for (const char* attribute : {"id", "class", "xml:lang"})
    {
        const QString value = doc.GetAttribute(element, QLatin1String(attribute));
        if (!value.isEmpty())
            attributes << QLatin1String(attribute) + QLatin1Char('=') + value;
    }
    // The id moves to the new element: it is freed first, so the new element may take it.
    const QString id = doc.GetAttribute(element, QStringLiteral("id"));
    doc.RemoveAttribute(element, QStringLiteral("id"));
    const CXmlNode renamed = doc.InsertChildNode(parent, name, &attributes, element, doc.GetNamespaceUri(element));
    if (!renamed)
    {
        // Without the new element the old one stays, so it gets its id back and links to it still
        // find it.
        if (!id.isEmpty())
            doc.SetAttribute(element, QStringLiteral("id"), id);
        return CXmlNode();
    }
    // The content has to move before the old element is removed, or it would leave the tree with
    // it.
    doc.MoveChildren(renamed, element);
    doc.RemoveChild(parent, element);
    return renamed;
}

} // namespace

// Puts text and inline elements that lie straight in a div, blockquote, level or matter into
// paragraphs. A div with nothing but such content becomes a paragraph or line itself; in other
// containers each unbroken run gets a p of its own. So h1, "Some ", em, p in a level1 becomes h1,
// p("Some ", em), p.
void CBookText::WrapLooseInline()
{
    static const QSet<QString> kBlocks{
        QStringLiteral("p"),        QStringLiteral("list"),     QStringLiteral("dl"),      QStringLiteral("div"),
        QStringLiteral("blockquote"), QStringLiteral("hr"),     QStringLiteral("img"),     QStringLiteral("imggroup"),
        QStringLiteral("table"),    QStringLiteral("address"),  QStringLiteral("line"),    QStringLiteral("author"),
        QStringLiteral("notice"),   QStringLiteral("prodnote"), QStringLiteral("sidebar"), QStringLiteral("note"),
        QStringLiteral("annotation")};
    // Inline elements that dtbook takes among the blocks of a div or a level.
    static const QSet<QString> kInBlocks{QStringLiteral("a"),       QStringLiteral("cite"),
                                         QStringLiteral("caption"), QStringLiteral("samp"),
                                         QStringLiteral("kbd"),     QStringLiteral("pagenum"),
                                         QStringLiteral("doctitle"), QStringLiteral("docauthor")};
    // Decides whether a child may stay straight in a container. The inline names of kInBlocks pass
    // in a div or a level, but not in a blockquote; of the matters only frontmatter takes any, and
    // just doctitle and docauthor. A pagenum straight in bodymatter is therefore wrapped.
    const auto allowed = [&](const QString& container, const QString& child)
    {
        // Headings and levels are placed by the levels.
        if (kBlocks.contains(child) || HeadingRank(child) > 0 || IsLevelName(child) ||
            child == QLatin1String("hd") || child == QLatin1String("levelhd"))
            return true;
        if (IsMatterName(container))
            return container == QLatin1String("frontmatter") &&
                   (child == QLatin1String("doctitle") || child == QLatin1String("docauthor"));
        return container != QLatin1String("blockquote") && kInBlocks.contains(child);
    };
    // The containers are gathered before anything changes, since the loop below renames elements
    // and adds new ones. The divs come first: one that has become a p or line is then an allowed
    // block when the level around it is looked at.
    std::vector<CXmlNode> containers;
    for (const char* name : {"div", "blockquote", "level", "level1", "level2", "level3", "level4", "level5",
                             "level6", "frontmatter", "bodymatter", "rearmatter"})
        for (const CXmlNode& node : ElementsNamed(name))
            containers.push_back(node);
    bool bChanged = false;
    for (const CXmlNode& container : containers)
    {
        const QString name = GetLocalName(container);
        const auto isLoose = [&](const CXmlNode& child)
        {
            // Blank text between blocks is not loose, so indentation alone makes no paragraph;
            // neither do comments.
            const EXmlNodeType type = GetNodeType(child);
            return (type == EXmlNodeType::Element && !allowed(name, GetLocalName(child))) ||
                   (type == EXmlNodeType::Text && !GetNodeValue(child).trimmed().isEmpty());
        };
        bool bLoose = false;
        bool bOther = false;
        for (CXmlNode child = GetFirstChild(container); child; child = GetNextSibling(child))
        {
            if (isLoose(child))
                bLoose = true;
            else if (GetNodeType(child) == EXmlNodeType::Element)
                bOther = true;
        }
        if (!bLoose)
            continue;
        bChanged = true;
        // With no allowed element inside, the div needs no extra paragraph: <div
        // class="line">Roses</div> becomes a line, and a div of another class becomes a p. One
        // allowed child, even a pagenum, leads to the runs below instead.
        if (name == QLatin1String("div") && !bOther)
        {
            const bool bLine = GetAttribute(container, QStringLiteral("class")) == QLatin1String("line");
            RenameElement(*this, container, bLine ? QStringLiteral("line") : QStringLiteral("p"));
            continue;
        }
        // The paragraph being filled, null while none is open. An allowed element closes it; blank
        // text or a comment after loose content joins it, so the space between two inline elements
        // is kept.
        CXmlNode run;
        for (CXmlNode child = GetFirstChild(container); child;)
        {
            // Taken before the child moves: afterwards its next sibling would be looked for inside
            // the paragraph, not in the container.
            const CXmlNode next = GetNextSibling(child);
            if (isLoose(child))
            {
                if (!run)
                {
                    // The paragraph goes in before the first loose child, so the run keeps its
                    // place among the blocks.
                    const CBstrArray attributes{QStringLiteral("id=") + MakeUniqueId(QStringLiteral("p"))};
                    run = InsertChildNode(container, QStringLiteral("p"), &attributes, child,
                                          GetNamespaceUri(container));
                }
                if (run)
                    InsertBefore(run, child);
            }
            else if (run && GetNodeType(child) != EXmlNodeType::Element)
                InsertBefore(run, child);
            else
                run = CXmlNode();
            child = next;
        }
    }
    if (bChanged)
    {
        // A renamed div has left the tree, and the current node may have been that div.
        DropDetachedCurrentNode();
        SetModified(true);
    }
}

// Takes out the links that lead into SMIL files but keeps their content, and returns how many were
// replaced. A link with an id, class or language becomes a span that carries them; one without
// gives its content to its parent.
int CBookText::ReplaceSmilLinks()
{
    int replaced = 0;
    for (const CXmlNode& link : ElementsNamed("a"))
    {
        QString file;
        QString fragment;
        SplitFragment(NormalizeSeparators(GetAttribute(link, QStringLiteral("href"))), file, fragment);
        const CXmlNode parent = GetParentNode(link);
        // Only the file part is tested, so "ch1.smil#par_3" matches by "ch1.smil", in any letter
        // case. A link within the text, such as "#note1", has no file part and stays.
        if (!parent || !file.endsWith(QLatin1String(".smil"), Qt::CaseInsensitive))
            continue;
        CBstrArray attributes;
        for (const char* name : {"id", "class", "xml:lang"})
        {
            const QString value = GetAttribute(link, QLatin1String(name));
            if (!value.isEmpty())
                attributes << QLatin1String(name) + QLatin1Char('=') + value;
        }
        if (attributes.isEmpty())
            GiveContentToParent(*this, link);
        else
        {
            // The id moves to the span: it is freed first, so the new element may take it.
            const QString id = GetAttribute(link, QStringLiteral("id"));
            RemoveAttribute(link, QStringLiteral("id"));
            const CXmlNode span =
                InsertChildNode(parent, QStringLiteral("span"), &attributes, link, GetNamespaceUri(link));
            if (!span)
            {
                // The link stays as it was, with its id, and is not counted.
                if (!id.isEmpty())
                    SetAttribute(link, QStringLiteral("id"), id);
                continue;
            }
            MoveChildren(span, link);
            RemoveChild(parent, link);
        }
        ++replaced;
    }
    if (replaced > 0)
    {
        DropDetachedCurrentNode();
        SetModified(true);
    }
    return replaced;
}

// Removes the elements that stand between a level and the level or matter it belongs to. From each
// level the climb notes every ancestor up to the nearest level, matter, book or dtbook: for
// bodymatter > div > div > level2 both divs go, and level2 lies straight in bodymatter. All of a
// wrapper's content moves up, so text from it may then lie loose, which is the case
// WrapLooseInline handles.
void CBookText::LiftLevels()
{
    // Gathered first and dissolved afterwards, so no tree is changed while it is being climbed.
    // The search keeps a wrapper around several levels from being listed more than once.
    std::vector<CXmlNode> wrappers;
    for (const char* name : {"level", "level1", "level2", "level3", "level4", "level5", "level6"})
        for (const CXmlNode& level : ElementsNamed(name))
            for (CXmlNode up = GetParentNode(level);
                 up && GetNodeType(up) == EXmlNodeType::Element && !IsMatterName(GetLocalName(up)) &&
                 !IsLevelName(GetLocalName(up)) && GetLocalName(up) != QLatin1String("dtbook");
                 up = GetParentNode(up))
                if (std::find(wrappers.begin(), wrappers.end(), up) == wrappers.end())
                    wrappers.push_back(up);
    // A div around a heading gives way too: the heading's level is made in its place.
    for (const char* name : {"h1", "h2", "h3", "h4", "h5", "h6"})
        for (const CXmlNode& heading : ElementsNamed(name))
            for (CXmlNode up = GetParentNode(heading); up && IsElementNamed(up, "div"); up = GetParentNode(up))
                if (std::find(wrappers.begin(), wrappers.end(), up) == wrappers.end())
                    wrappers.push_back(up);
    // Each wrapper's children move up a step; the order does not matter, nodes keep their identity.
    for (const CXmlNode& wrapper : wrappers)
        GiveContentToParent(*this, wrapper);
    if (!wrappers.empty())
    {
        DropDetachedCurrentNode();
        SetModified(true);
    }
}

// Gives each heading that stands straight in a matter, or in a level too shallow for it, the
// levels it lacks. They are nested from the parent's rank + 1 to the heading's own: an h3 in a
// level1 gets a level2 with a level3 in it, an h3 in bodymatter gets level1, level2 and level3.
// Heading and following content go into the innermost.
void CBookText::AddMissingLevels()
{
    bool bChanged = false;
    // The shallow headings first: a deeper one then finds the levels made for them.
    for (int rank = 1; rank <= 6; ++rank)
    {
        const QByteArray name = QStringLiteral("h%1").arg(rank).toLatin1();
        for (const CXmlNode& heading : ElementsNamed(name.constData()))
        {
            const CXmlNode parent = GetParentNode(heading);
            const QString parentName = GetLocalName(parent);
            // A heading straight in the book is not handled: it has neither a matter nor a ranked
            // level as parent. The same holds for one in a plain "level".
            const bool bMatter = IsMatterName(parentName) && parentName != QLatin1String("book");
            const int depth = bMatter ? 0 : LevelRank(parentName);
            // A heading in its own level is in place; one in a paragraph or a table is left where it is.
            if (!parent || (!bMatter && depth == 0) || depth >= rank)
                continue;
            std::vector<CXmlNode> moved{heading};
            // The heading takes along what follows it, text included, up to the next heading or
            // level of whatever rank.
            for (CXmlNode next = GetNextSibling(heading); next; next = GetNextSibling(next))
            {
                const QString nextName = GetLocalName(next);
                if (GetNodeType(next) == EXmlNodeType::Element &&
                    (HeadingRank(nextName) > 0 || IsLevelName(nextName)))
                    break;
                moved.push_back(next);
            }
            CXmlNode inner;
            for (int level = depth + 1; level <= rank; ++level)
            {
                const QString levelName = QStringLiteral("level%1").arg(level);
                const CBstrArray attributes{QStringLiteral("id=") + MakeUniqueId(levelName)};
                // The outermost new level goes in before the heading, to hold its place; each
                // further one goes into the level just made.
                inner = inner ? InsertChildNode(inner, levelName, &attributes, CXmlNode(),
                                                GetNamespaceUri(heading))
                              : InsertChildNode(parent, levelName, &attributes, heading,
                                                GetNamespaceUri(heading));
                if (!inner)
                    break;
            }
            if (!inner)
                continue;
            // Moved only when the innermost level exists: until then the heading marks where the
            // outermost one belongs.
            for (const CXmlNode& node : moved)
                InsertBefore(inner, node);
            bChanged = true;
        }
    }
    // Nodes were added and moved but none removed, so the current node needs no check here.
    if (bChanged)
        SetModified(true);
}

// Turns an element whose class starts with "page" into a pagenum and returns that. A pagenum comes
// back as it is, whatever the type says; a null node means the element was refused or could not be
// replaced.
CXmlNode CBookText::MakePageNumber(const CXmlNode& element, const QString& type)
{
    if (!element || GetNodeType(element) != EXmlNodeType::Element)
        return CXmlNode();
    if (IsElementNamed(element, "pagenum"))
        return element;
    const QString kind = GetAttribute(element, QStringLiteral("class"));
    const CXmlNode parent = GetParentNode(element);
    const QString parentName = GetLocalName(parent);
    // dtbook takes no page number straight in a matter or in a table's cells and rows.
    static const QSet<QString> kRefused{QStringLiteral("frontmatter"), QStringLiteral("bodymatter"),
                                        QStringLiteral("rearmatter"),  QStringLiteral("book"),
                                        QStringLiteral("table"),       QStringLiteral("tr"),
                                        QStringLiteral("td"),          QStringLiteral("th"),
                                        QStringLiteral("thead"),       QStringLiteral("tbody"),
                                        QStringLiteral("tfoot")};
    // Headings and levels are refused whatever their class, because only the plain text of the
    // element survives the change.
    if (!parent || !kind.startsWith(QLatin1String("page"), Qt::CaseInsensitive) || kRefused.contains(parentName) ||
        HeadingRank(GetLocalName(element)) > 0 || IsLevelName(GetLocalName(element)))
        return CXmlNode();
    // The class wins over the type: "page-front" with the type "special" gives "front". The type
    // counts only when it is exactly "front" or "special"; anything else gives "normal".
    const QString page = kind.contains(QLatin1String("front"), Qt::CaseInsensitive)     ? QStringLiteral("front")
                         : kind.contains(QLatin1String("special"), Qt::CaseInsensitive) ? QStringLiteral("special")
                         : type == QLatin1String("front") || type == QLatin1String("special")
                             ? type
                             : QStringLiteral("normal");
    const QString id = GetAttribute(element, QStringLiteral("id"));
    // Read while the element still has its content. simplified() trims the text and turns each run
    // of white space into one blank, so a number broken over two lines ends up on one.
    const QString text = GetTextContent(element).simplified();
    CBstrArray attributes;
    if (!id.isEmpty())
        attributes << QStringLiteral("id=") + id;
    attributes << QStringLiteral("page=") + page;
    // Freed before the pagenum is made, which takes the same id; on failure it is put back below.
    RemoveAttribute(element, QStringLiteral("id"));
    const CXmlNode number =
        InsertChildNode(parent, QStringLiteral("pagenum"), &attributes, element, GetNamespaceUri(element));
    if (!number)
    {
        if (!id.isEmpty())
            SetAttribute(element, QStringLiteral("id"), id);
        return CXmlNode();
    }
    SetNodeText(number, text);
    RemoveChild(parent, element);
    DropDetachedCurrentNode();
    SetModified(true);
    return number;
}

// Writes the title and the given metas into the head, making the head if the text has none. Old
// metas with one of the given names are removed first, all of them, and metas with other names
// stay.
void CBookText::SetHeadMetadata(const QString& title, const QList<std::pair<QString, QString>>& metas)
{
    const CXmlNode root = GetDocumentElement();
    if (!root)
        return;
    const QString uri = GetNamespaceUri(root);
    CXmlNode head = FirstChildElement(root, "head");
    if (!head)
        head = InsertChildNode(root, QStringLiteral("head"), nullptr, GetFirstChildElement(root), uri);
    if (!head)
        return;
    CXmlNode titleNode = FirstChildElement(head, "title");
    // A 2005 text keeps no title element in its head, and the title parameter has no effect on it:
    // a title for the head has to come in among the metas.
    if (IsDtbook2005())
    {
        if (titleNode)
            RemoveChild(head, titleNode);
    }
    else
    {
        if (!titleNode)
            titleNode =
                InsertChildNode(head, QStringLiteral("title"), nullptr, GetFirstChildElement(head), uri);
        // An empty title leaves the text of an existing title element alone.
        if (titleNode && !title.isEmpty())
            SetNodeText(titleNode, title);
    }
    // The removal is finished before anything is added, so a name that is given twice, such as two
    // creators, yields two metas. Names are compared with their letter case.
    QSet<QString> names;
    for (const auto& meta : metas)
        names.insert(meta.first);
    for (CXmlNode meta = FirstChildElement(head, "meta"); meta;)
    {
        // Fetched before the removal, after which the meta has no siblings to go on from.
        const CXmlNode next = NextSiblingElement(meta, "meta");
        if (names.contains(GetAttribute(meta, QStringLiteral("name"))))
            RemoveChild(head, meta);
        meta = next;
    }
    for (const auto& meta : metas)
    {
        // An empty value thus deletes a meta: the old one is gone and no new one is made.
        if (meta.second.isEmpty())
            continue;
        const CBstrArray attributes{QStringLiteral("name=") + meta.first,
                                    QStringLiteral("content=") + meta.second};
        InsertChildNode(head, QStringLiteral("meta"), &attributes, CXmlNode(), uri);
    }
    SetModified(true);
}

// Adds an xml-stylesheet instruction ahead of the root element, where XML expects it. A second
// call with the same href adds nothing, even if its media type differs.
void CBookText::LinkStylesheet(const QString& mediaType, const QString& href)
{
    const CXmlNode root = GetDocumentElement();
    if (!root)
        return;
    const QString data = QStringLiteral("type=\"%1\" href=\"%2\"").arg(mediaType, href);
    // The instructions are children of the document node, not of the root, so the search runs over
    // the root's siblings.
    for (CXmlNode x = GetFirstChild(GetDocumentNode()); x; x = GetNextSibling(x))
        if (GetNodeType(x) == EXmlNodeType::ProcessingInstruction &&
            GetNodeName(x) == QLatin1String("xml-stylesheet") &&
            QString::fromUtf8(GetNodeValueUtf8(x)).contains(QStringLiteral("href=\"%1\"").arg(href)))
            return;
    if (const CXmlNode pi = CreateProcessingInstruction(QStringLiteral("xml-stylesheet"), data);
        pi && InsertBefore(GetDocumentNode(), pi, root))
        SetModified(true);
}

// Fills in what a dtbook must have and an imported text may lack. Dead links and prodnotes are
// handled for either version; front matter, body and levels only for a 2005 text with a book.
// ImportHtml calls it after its levels are made, with the file's base name as the fallback title.
void CBookText::CompleteStructure(const QString& fallbackTitle)
{
    const CXmlNode root = GetDocumentElement();
    if (!root)
        return;
    const QString uri = GetNamespaceUri(root);
    bool bChanged = false;
    // A link to an id the text does not have leads nowhere: a reader could not follow it.
    QSet<QString> ids;
    // The whole text is walked before any link is judged, since a link may point forward.
    for (CXmlNode x = root; x; x = GetNextElement(x))
        if (const QString id = GetAttribute(x, QStringLiteral("id")); !id.isEmpty())
            ids.insert(id);
    for (const CXmlNode& link : ElementsNamed("a"))
    {
        const QString href = GetAttribute(link, QStringLiteral("href"));
        // A bare "#" loses its href too, as empty ids are not collected. Links with a file name
        // before the '#' are not looked at. The a element itself stays, with its content.
        if (href.startsWith(QLatin1Char('#')) && !ids.contains(href.mid(1)))
        {
            RemoveAttribute(link, QStringLiteral("href"));
            bChanged = true;
        }
    }
    for (const CXmlNode& note : ElementsNamed("prodnote"))
        if (GetAttribute(note, QStringLiteral("render")).isEmpty())
        {
            SetAttribute(note, QStringLiteral("render"), QStringLiteral("optional"));
            bChanged = true;
        }

    const CXmlNode book = FirstChildElement(root, "book");
    if (IsDtbook2005() && book)
    {
        // The front matter opens with the doctitle.
        CXmlNode front = FirstChildElement(book, "frontmatter");
        if (!front)
            front = InsertChildNode(book, QStringLiteral("frontmatter"), nullptr, GetFirstChildElement(book), uri);
        if (front && !IsElementNamed(GetFirstChildElement(front), "doctitle"))
        {
            // A doctitle further down in the front matter is moved to the start; a new one is made
            // only when there is none.
            CXmlNode doctitle = FirstChildElement(front, "doctitle");
            if (doctitle)
                InsertBefore(front, doctitle, GetFirstChild(front));
            else
            {
                // The title the text already has goes before the fallback.
                const QString title = GetTitle().isEmpty() ? fallbackTitle : GetTitle();
                doctitle = InsertChildNode(front, QStringLiteral("doctitle"), nullptr, GetFirstChild(front), uri);
                if (doctitle)
                    SetNodeText(doctitle, title);
            }
            bChanged = true;
        }
        // The body holds levels, at least one.
        CXmlNode body = FirstChildElement(book, "bodymatter");
        if (!body)
        {
            // Placed before the rearmatter, if there is one, to keep the order front, body, rear.
            body = InsertChildNode(book, QStringLiteral("bodymatter"), nullptr,
                                   FirstChildElement(book, "rearmatter"), uri);
            bChanged = true;
        }
        // Only level1 and level count as the body's own levels: a body that starts at level2 gets
        // a level1 around all of its content.
        if (body && !FirstChildElement(body, "level1") && !FirstChildElement(body, "level"))
        {
            const CBstrArray attributes{QStringLiteral("id=") + MakeUniqueId(QStringLiteral("level1"))};
            const CXmlNode level = InsertChildNode(body, QStringLiteral("level1"), &attributes, CXmlNode(), uri);
            if (level)
            {
                // The new level was added as the last child, so moving the first child again and
                // again ends when the level itself is the first.
                for (CXmlNode child = GetFirstChild(body); child && child != level; child = GetFirstChild(body))
                    InsertBefore(level, child);
                // Reached for a body that held no element. Text alone does not count as content
                // here.
                if (!GetFirstChildElement(level))
                    InsertChildNode(level, QStringLiteral("p"), nullptr, CXmlNode(), uri);
            }
            bChanged = true;
        }
        // A level is its heading and what follows it: one with nothing after its heading gets an empty
        // paragraph.
        for (const char* name : {"level", "level1", "level2", "level3", "level4", "level5", "level6"})
            for (const CXmlNode& level : ElementsNamed(name))
            {
                const CXmlNode first = GetFirstChildElement(level);
                const QString firstName = GetLocalName(first);
                // True when the level's only element is a heading: a level2 with just its h2 gets
                // a paragraph, a level1 with an h1 and a level2 does not.
                const bool bHeadingAlone =
                    first && !GetNextSiblingElement(first) &&
                    (HeadingRank(firstName) > 0 || firstName == QLatin1String("hd") ||
                     firstName == QLatin1String("levelhd"));
                if (first && !bHeadingAlone)
                    continue;
                // Added at the end, so it follows the heading. A level without any element gets
                // its paragraph here too.
                InsertChildNode(level, QStringLiteral("p"), nullptr, CXmlNode(), uri);
                bChanged = true;
            }
    }
    if (bChanged)
    {
        DropDetachedCurrentNode();
        SetModified(true);
    }
}
