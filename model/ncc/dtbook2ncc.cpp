/*
 * Loads an HTML navigation document from a path or URL and turns the direct children of its body
 * into a tree of headings and a list of print pages. Load reads the bytes, has them cleaned up
 * into XML, parses that, and then calls BuildTree, which fills the two maps through member
 * pointers Load has just set. ReadHeading and ReadPage make the single points, and TextOf supplies
 * their labels. The title, identifier, time and audio getters and SetMeta query the parsed
 * document instead of the maps, so they need a successful Load first.
 */
#include "model/ncc/dtbook2ncc.h"

#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/package/packagestrings.h"
#include "model/records/audioinfo.h"
#include "model/smil/smil.h"
#include "model/text/htmlcleanupahead.h"
#include "model/xml/xpathtext.h"
#include "platform/net/vxinternetsession.h"

#include <QStringView>

#include <array>
#include <vector>

namespace
{
constexpr int kIdsOpeningSessionFailed = 4102;
constexpr int kIdsTidyMissing = 4101;
constexpr int kIdsCleanUpFailed = 4103;
// Headings go no deeper than h6.
constexpr int kMaxHeadingLevel = 6;

const QString kOebPackageNamespace = QStringLiteral("http://openebook.org/namespaces/oeb-package/1.0/");

// 1 to 6 for "h1" to "h6" in any letter case, else 0.
int HeadingLevel(const QString& name)
{
    if (name.size() != 2 || (name[0] != QLatin1Char('h') && name[0] != QLatin1Char('H')))
        return 0;
    // Any second character may arrive here; the range test below turns the wrong ones into 0. "h3"
    // gives 3, "h7" gives 7 and is refused, and "hr" gives 114 - 48 = 66 and is refused too.
    const int level = name[1].unicode() - '0';
    return level >= 1 && level <= kMaxHeadingLevel ? level : 0;
}

// A label that is a plain page number ("201"), as opposed to a roman or lettered one ("ii", "A-3").
bool IsPageNumber(const QString& label, int& value)
{
    // Nine digits keep the value inside an int: 999999999 fits, while a ten-digit number might
    // not.
    if (label.isEmpty() || label.size() > 9)
        return false;
    // QChar::isDigit also accepts the digits of other scripts, so the upper bound '9' is what
    // limits the label to ASCII digits.
    for (const QChar c : label)
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    value = label.toInt();
    // A label of zeros passes the digit test but is no page number, so ReadPage leaves such a page
    // automatically numbered.
    return value > 0;
}
} // namespace

CDTBook2NCC::CDTBook2NCC()
{
    // XHTML is text: white space between inline elements is part of the labels.
    SetContentKind(EXmlContent::Mixed);
}

bool CDTBook2NCC::IsPageClass(const QString& spanClass)
{
    // Only the start of the trimmed class counts: " Page-Front" matches, but "note page-front"
    // does not.
    return spanClass.trimmed().startsWith(QLatin1String("page-"), Qt::CaseInsensitive);
}

int CDTBook2NCC::LeadingNumber(const QString& text)
{
    return text.isEmpty() ? 0 : StringToLong(text);
}

// Returns 0 on failure, else the result of LoadXml; with either map null the document is loaded
// but no map is touched. The nav map is emptied only once the document has been parsed, so an
// earlier failure keeps its old points, while a failure inside BuildTree leaves them gone. The
// page map is not emptied: new pages join those it already holds.
int CDTBook2NCC::Load(const QString& pathIn, CNavMap* navMap, CPageMap* pageMap)
{
    if (pathIn.isEmpty())
        return 0;
    TraceLog(QStringLiteral("Loading \"") + pathIn + QStringLiteral("\".\n"));
    QString path = pathIn;
    if (!ResolvePath(path))
        return 0;

    TraceLog(QStringLiteral("Opening internet session.\n"));
    QByteArray bytes;
    {
        CVxInternetSession session;
        QString error;
        // Read to the end of the stream: a Content-Length header (or its absence, with a chunked body) never
        // sizes the text.
        if (!session.ReadUrl(path, bytes, error))
        {
            TraceLog(error + QLatin1Char('\n'));
            // Why it was not read (no such file, a FIFO, a device, the server's answer).
            ThePrompt().Ask(LoadString(kIdsOpeningSessionFailed) + QLatin1Char('\n') + error,
                            EPromptButtons::Ok, EPromptIcon::Error);
            return 0;
        }
    }
    SetPath(path);
    if (bytes.isEmpty())
    {
        TraceLog(QStringLiteral("File \"") + path + QStringLiteral("\" has 0 length.\n"));
        return 0;
    }
    TraceLog(QStringLiteral("Reading ") + QString::number(bytes.size()) + QStringLiteral(" bytes.\n"));
    TraceLog(QStringLiteral("Loading.\n"));

    SHtmlCleanUp cleanUp = CleanUpHtml(HtmlTextToClean(bytes, EHtmlReader::Ncc));
    bytes.clear();
    // Two failures are kept apart: a missing clean-up component gets a fixed message, while a
    // clean-up that ran but produced no text reports the path and its own messages.
    if (!cleanUp.bComponent)
    {
        MessageBoxById(kIdsTidyMissing);
        return 0;
    }
    if (cleanUp.cleaned.isEmpty())
    {
        TraceLog(cleanUp.messages + QLatin1Char('\n'));
        ThePrompt().Ask(FormatMessageById(kIdsCleanUpFailed, path, cleanUp.messages), EPromptButtons::Ok,
                        EPromptIcon::Error);
        return 0;
    }
    const QString cleaned = std::move(cleanUp.cleaned);

    SetPath(path);
    const int loaded = LoadXml(cleaned, 0);
    if (!loaded)
        return 0;
    if (g_bTrace)
    {
        // A path that ends in a folder, as a URL may, has no file name, so the trace copy needs a
        // name of its own.
        QString name = GetFileNamePart(path);
        if (name.isEmpty())
            name = QStringLiteral("ncc.html");
        DumpToFile(TheAppCore().m_strTempFolder + name);
    }
    SetSelectionLanguage(1);
    SetNamespace();

    if (!pageMap || !navMap)
        return loaded;
    m_pNavMap = navMap;
    m_pPageMap = pageMap;
    navMap->DeleteAll();
    return BuildTree() ? loaded : 0;
}

// Works in three passes: forward to collect the children and find the title, backward to find the
// next page for each child, and forward again to build both maps. Returns 0 without a body, or
// without both a title child and an h1 child.
int CDTBook2NCC::BuildTree()
{
    TraceLog(QStringLiteral("Adding map points.\n"));
    const CXmlNodeList bodies = ElementsNamed("body");
    if (bodies.empty())
    {
        TraceLog(QStringLiteral("Error, failed to find \"body\" node.\n"));
        return 0;
    }
    const CXmlNode body = bodies[0];

    // The body's element children in document order; text and comments between them change nothing.
    std::vector<CXmlNode> children;
    CXmlNode title;
    CXmlNode firstH1;
    for (CXmlNode child = GetFirstChildElement(body); child; child = GetNextSiblingElement(child))
    {
        children.push_back(child);
        const QString spanClass = GetAttribute(child, QStringLiteral("class"));
        // The class test is made on any element and takes just these two spellings of the whole
        // attribute. The first match wins, and the first h1 serves only when there is none.
        if (!title && (spanClass == QLatin1String("title") || spanClass == QLatin1String("Title")))
            title = child;
        if (!firstH1 && HeadingLevel(GetLocalName(child)) == 1)
            firstH1 = child;
    }
    if (!title)
        title = firstH1;
    if (!title)
        return 0;

    const QString setInfo = GetMeta(QStringLiteral("ncc:setInfo"));
    // The title is read at level 0 as the root. It also stays in children, so an h1 used as the
    // title appears twice: as the root and as a level 1 point below it.
    std::unique_ptr<CNavPoint> rootPoint = ReadHeading(title, 0, setInfo);
    rootPoint->m_nIndex = 0;
    m_pNavMap->SetRootNavPoint(std::move(rootPoint));
    // Ownership has moved into the map, so the pointer has to be fetched back from it.
    CNavPoint* root = m_pNavMap->GetRootNavPoint();

    // The id of the first page span at or after each child: the page a heading falls on when no page
    // precedes it. One pass from the end instead of a search per heading.
    std::vector<QString> nextPageId(children.size() + 1);
    std::vector<bool> isPage(children.size(), false);
    // The decrement inside the test lets the unsigned index reach 0 without wrapping, and skips
    // the loop when there are no children. The extra last entry stays empty. For an h1, a page
    // span "p1" and an h2, the entries become "p1", "p1", "" and "".
    for (size_t i = children.size(); i-- > 0;)
    {
        const CXmlNode& child = children[i];
        isPage[i] = GetLocalName(child).compare(QLatin1String("span"), Qt::CaseInsensitive) == 0 &&
                    IsPageClass(GetAttribute(child, QStringLiteral("class")));
        nextPageId[i] = isPage[i] ? GetAttribute(child, QStringLiteral("id")) : nextPageId[i + 1];
    }

    TraceLog(QStringLiteral("Adding nav points to map.\n"));
    m_pNavMap->SetCurrentNavPoint(root);
    // The last point read at each level; a heading hangs under the latest of the shallower ones, which is
    // the last point of that level or above in document order.
    std::array<CNavPoint*, kMaxHeadingLevel + 1> lastAtLevel{};
    lastAtLevel[0] = root;
    std::array<CNavPoint*, kMaxHeadingLevel + 1> lastChildOf{};
    CPageMap& pages = *m_pPageMap;
    // With a current page at index 4 the first new page goes to index 5; without one, new pages go
    // in front of those already in the map.
    int insertAt = pages.GetCurrentPage() ? pages.m_nCurrent + 1 : 0;
    bool bPagesInserted = false;
    for (size_t i = 0; i < children.size(); ++i)
    {
        const CXmlNode& child = children[i];
        const int level = HeadingLevel(GetLocalName(child));
        if (level > 0)
        {
            std::unique_ptr<CNavPoint> heading = ReadHeading(child, level, setInfo);
            // The following page is only a fallback. Once a page is current, whether read in this
            // loop or already current before it, its id replaces this one.
            heading->m_bstrPageRef = nextPageId[i + 1];
            if (const CPagePoint* current = pages.GetCurrentPage())
                heading->m_bstrPageRef = current->m_bstrId;
            heading->m_nIndex = m_pNavMap->GetSize();
            CNavPoint* point = m_pNavMap->AppendNavPoint(std::move(heading));
            // Skipped levels are climbed over: an h3 straight after an h1 finds level 2 empty and
            // hangs under the h1. Level 0 holds the root, so the search ends with a parent in
            // every case.
            int parentLevel = level - 1;
            while (parentLevel > 0 && !lastAtLevel[parentLevel])
                --parentLevel;
            CNavPoint* parent = lastAtLevel[parentLevel];
            point->m_pParent = parent;
            // The last child of a parent is tracked per level of the parent; a parent replaced at its level
            // starts with no children.
            CNavPoint* previous = lastChildOf[parentLevel];
            // Entries of lastChildOf are not cleared, so the parent has to be compared. For h1 A,
            // h2 B, h1 C, h2 D, the entry for level 1 is still B when D arrives; B's parent is A,
            // not C, so D becomes C's first child instead of B's sibling.
            if (previous && previous->m_pParent == parent)
            {
                previous->m_pNextSibling = point;
                point->m_pPrevSibling = previous;
            }
            else
                parent->m_pFirstChild = point;
            lastChildOf[parentLevel] = point;
            lastAtLevel[level] = point;
            // Deeper levels belong to the previous branch. Without this reset, an h3 directly
            // after a new h1 would hang under an h2 of the h1 before it.
            for (int deeper = level + 1; deeper <= kMaxHeadingLevel; ++deeper)
                lastAtLevel[deeper] = nullptr;
            // Pages that follow take their m_bstrMapRef from the current point; pages ahead of the
            // first heading get the id of the root.
            m_pNavMap->SetCurrentNavPoint(point);
        }
        else if (isPage[i])
        {
            std::unique_ptr<CPagePoint> page = ReadPage(child);
            page->m_bstrMapRef = m_pNavMap->GetCurrentNavPoint()->m_bstrId;
            // Inserted after the current page, which it becomes; the map is renumbered once at the end,
            // which gives what renumbering after every insertion would.
            pages.InsertAt(insertAt, std::move(page));
            // The old value becomes the current index and the next page goes right behind it,
            // which keeps document order. The current page must be updated here on every turn,
            // because the heading branch reads it.
            pages.m_nCurrent = insertAt++;
            bPagesInserted = true;
        }
    }
    // Numbers already in the map stay untouched when the document brought no pages, but the
    // positions are computed either way.
    if (bPagesInserted)
        pages.Renumber();
    pages.SetPagePositions();
    TraceLog(QStringLiteral("Nav map contains ") + QString::number(m_pNavMap->GetSize()) +
             QStringLiteral(" points.\n"));
    return 1;
}

// Looks at every child element, whatever its name, and each one overwrites the content, so the
// last child's href is the one kept. A child without a rel takes the volume from setInfo; when
// that is empty too, the volume stays as it was.
std::unique_ptr<CNavPoint> CDTBook2NCC::ReadHeading(const CXmlNode& heading, int level,
                                                    const QString& setInfo)
{
    auto point = std::make_unique<CNavPoint>();
    point->m_bInNcx = true;
    point->m_nLevel = level;
    for (CXmlNode link = GetFirstChildElement(heading); link; link = GetNextSiblingElement(link))
    {
        QString rel = GetAttribute(link, QStringLiteral("rel"));
        if (rel.isEmpty())
            rel = setInfo;
        if (!rel.isEmpty())
            point->m_nVolume = LeadingNumber(rel);
        point->m_bstrContent = GetAttribute(link, QStringLiteral("href"));
    }
    point->m_label.m_bstrText = TextOf(heading);
    point->m_bstrId = GetAttribute(heading, QStringLiteral("id"));
    return point;
}

std::unique_ptr<CPagePoint> CDTBook2NCC::ReadPage(const CXmlNode& span)
{
    auto page = std::make_unique<CPagePoint>();
    page->m_bstrId = GetAttribute(span, QStringLiteral("id"));
    page->m_bstrClass = GetAttribute(span, QStringLiteral("class"));
    // The class is stored as the type unchanged, for example "page-front"; CPagePoint::GetTypeWord
    // later finds the word inside it.
    if (!page->m_bstrClass.isEmpty())
        page->m_bstrType = page->m_bstrClass;
    for (CXmlNode link = GetFirstChildElement(span); link; link = GetNextSiblingElement(link))
    {
        const QString rel = GetAttribute(link, QStringLiteral("rel"));
        // Unlike ReadHeading, there is no setInfo to fall back on: a page whose links have no rel
        // keeps volume 0.
        if (!rel.isEmpty())
            page->m_nVolume = LeadingNumber(rel);
        page->m_bstrContent = GetAttribute(link, QStringLiteral("href"));
    }
    page->m_label.m_bstrText = TextOf(span);
    // A printed number is the page's own: a volume that starts at page 201 keeps 201. Other labels
    // (roman front matter, "A-3") stay as they are and take their place in the sequence as their value.
    int number = 0;
    if (IsPageNumber(page->m_label.m_bstrText, number))
    {
        // Clearing the flag makes Renumber set its counter from this value instead of overwriting
        // it: "201" is kept as 201, while "ii", "0" or a ten-digit label leaves the page
        // automatic.
        page->m_bAutoNumber = 0;
        page->m_nValue = number;
    }
    return page;
}

// Joins the text and CDATA of all descendants in document order with nothing put between them,
// then trims the ends and reduces each run of white space to one space. A link "Part", a line
// break and a span "1" give "Part 1"; without the white-space node they would give "Part1".
QString CDTBook2NCC::TextOf(const CXmlNode& node) const
{
    QString text;
    // A lambda cannot call itself by name while its type is still being deduced, so it receives
    // itself as an argument.
    const auto collect = [&](const CXmlNode& parent, const auto& self) -> void
    {
        for (CXmlNode n = GetFirstChild(parent); n; n = GetNextSibling(n))
        {
            const EXmlNodeType type = GetNodeType(n);
            if (type == EXmlNodeType::Text || type == EXmlNodeType::CData)
                text += GetNodeValue(n);
            else if (type == EXmlNodeType::Element)
                self(n, self);
        }
    };
    collect(node, collect);
    return text.simplified();
}

CXmlNode CDTBook2NCC::FirstHeading1()
{
    CXmlNode h1;
    // XPath names are case-sensitive, hence both spellings. The node stays null when neither is
    // found, and callers test for that.
    SelectSingleNode(QStringLiteral("//h1 | //H1"), h1);
    return h1;
}

QString CDTBook2NCC::GetIdentifier()
{
    CXmlNode meta;
    // Attribute values are compared exactly, so only the six listed spellings are found; the
    // result is empty when none is present.
    if (!SelectSingleNode(QStringLiteral("//*[@name='DC:identifier'] | //*[@name='DC:Identifier'] | "
                                         "//*[@name='dc:identifier'] | //*[@name='NCC:identifier'] | "
                                         "//*[@name='NCC:Identifier'] | //*[@name='ncc:identifier']"),
                          meta))
        return QString();
    return GetAttribute(meta, QStringLiteral("content"));
}

QString CDTBook2NCC::GetTitle()
{
    CXmlNode meta;
    QString title;
    if (SelectSingleNode(QStringLiteral("//*[@name=\"dc:title\"] | //*[@name=\"dc:Title\"]"), meta))
        title = GetAttribute(meta, QStringLiteral("content"));
    // The first h1 stands in both when there is no title entry and when its content is empty.
    if (title.isEmpty())
    {
        const CXmlNode h1 = FirstHeading1();
        if (h1)
            title = TextOf(h1);
    }
    return title;
}

// The clip is written only in the last step, so each early return leaves the caller's value as it
// was.
void CDTBook2NCC::GetTitleAudio(AUDIOINFO& clip)
{
    TraceLog(QStringLiteral("Getting title audio.\n"));
    const CXmlNode h1 = FirstHeading1();
    if (!h1)
        return;
    CXmlNode link;
    // Only direct children of the h1 are looked at, and the loop stops at the first link.
    for (CXmlNode child = GetFirstChildElement(h1); child && !link; child = GetNextSiblingElement(child))
        if (GetLocalName(child).compare(QLatin1String("a"), Qt::CaseInsensitive) == 0)
            link = child;
    const QString href = GetAttribute(link, QStringLiteral("href"));
    if (href.isEmpty())
        return;
    CSmil smil;
    // The href is taken as relative to the folder of the loaded document and is passed on whole,
    // including any "#" part.
    if (!smil.Open(GetFolderPart(GetPath()) + href))
        return;
    CAudioInfoList clips;
    if (!smil.GetAudioList(CXmlNode(), clips) || clips.IsEmpty())
        return;
    // The clip is copied out because the list is local and ends with this method.
    clip = *clips.GetAt(0);
}

int CDTBook2NCC::GetSetInfo()
{
    return LeadingNumber(GetMeta(QStringLiteral("ncc:setInfo")));
}

QString CDTBook2NCC::GetTotalTime()
{
    return GetMeta(QStringLiteral("ncc:totalTime"));
}

// An existing entry gets the new value, or with an empty value is removed, though only when it
// lies directly under the dc-metadata node found; elsewhere it stays unchanged. A missing entry is
// created under x-metadata, unless the value is empty, which changes nothing.
void CDTBook2NCC::SetMeta(const QString& name, const QString& value)
{
    if (name.isEmpty())
        return;
    CXmlNode meta;
    // The name goes through XPathLiteral because a quote inside it would otherwise end the string
    // in the expression. The match is on the name attribute of any element, not just meta.
    if (SelectSingleNode(QStringLiteral("//*[@name=") + XPathLiteral(name) + QLatin1Char(']'), meta))
    {
        if (!value.isEmpty())
        {
            SetAttribute(meta, QStringLiteral("content"), value);
            return;
        }
        CXmlNode parent;
        if (SelectSingleNode(QStringLiteral("//dc-metadata | //nmsp:dc-metadata"), parent) &&
            GetParentNode(meta) == parent)
            RemoveChild(parent, meta);
        return;
    }
    if (value.isEmpty())
        return;
    CXmlNode parent;
    // Without an x-metadata element there is no place for a new entry, so the user is told and the
    // document stays as it is.
    if (!SelectSingleNode(QStringLiteral("//x-metadata | //nmsp:x-metadata"), parent))
    {
        MessageBoxById(kIdsPackageNoMetaParent, name);
        return;
    }
    const CXmlNode created =
        InsertChildNode(parent, QStringLiteral("meta"), nullptr, CXmlNode(), kOebPackageNamespace);
    SetAttribute(created, QStringLiteral("name"), name);
    SetAttribute(created, QStringLiteral("content"), value);
}
