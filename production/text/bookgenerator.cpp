// The generation of a new book around a dtbook text: the package and its metadata, the walk over the
// levels and their content that makes the SMIL file, the nav points and the page points, and the images
// of the manifest. The division of paragraphs into sentences is in bookgenerator_sentences.cpp.

#include "production/text/bookgenerator.h"

#include "document/book/dochost.h"
#include "document/book/lektodoc.h"
#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/profilekeys.h"
#include "model/common/progress.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/records/customtest.h"
#include "model/records/textinfo.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"

#include <QDir>
#include <QSet>

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace
{

const QString kId = QStringLiteral("id");
const QString kSmilRef = QStringLiteral("smilref");
const QString kSeq = QStringLiteral("seq");
const QString kCustomTest = QStringLiteral("customTest");
const QString kPageNum = QStringLiteral("pagenum");
const QString kMainSequence = QStringLiteral("main-sequence");

// The elements that open a level of the book: "level" and "level1" to "level6" (not "levelhd", the heading
// of a "level", which is text like any heading).
bool IsLevelName(const QString& name)
{
    if (name == QLatin1String("level"))
        return true;
    return name.size() == 6 && name.startsWith(QLatin1String("level")) && name.at(5) >= QLatin1Char('1') &&
           name.at(5) <= QLatin1Char('6');
}

// The media type of an image by the extension of its file name: the registered type of the common kinds
// (letter case ignored), else "image/" and the extension as written. Empty for a name without extension.
QString ImageMediaType(const QString& src)
{
    const QString name = GetFileNamePart(src);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot + 1 >= name.size())
        return QString();
    const QString extension = name.mid(dot + 1);
    static const struct
    {
        const char* extension;
        const char* type;
    } kTypes[] = {
        {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"jpe", "image/jpeg"},
        {"png", "image/png"},  {"gif", "image/gif"},   {"svg", "image/svg+xml"},
    };
    for (const auto& known : kTypes)
        if (extension.compare(QLatin1String(known.extension), Qt::CaseInsensitive) == 0)
            return QLatin1String(known.type);
    return QStringLiteral("image/") + extension;
}

// The Dublin Core name as a package writes it ("dc:Title"), for a name in any letter case; empty for a name
// that is no Dublin Core element.
QString DublinCoreName(const QString& name)
{
    static const char* const kNames[] = {"Title",       "Creator",  "Subject",  "Description", "Publisher",
                                         "Contributor", "Date",     "Type",     "Format",      "Identifier",
                                         "Source",      "Language", "Relation", "Coverage",    "Rights"};
    if (!name.startsWith(QLatin1String("dc:"), Qt::CaseInsensitive))
        return QString();
    const QStringView local = QStringView(name).mid(3);
    for (const char* known : kNames)
        if (local.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return QStringLiteral("dc:") + QLatin1String(known);
    return QString();
}

// The skippable structures of a text, which a player may leave out: each gets a time container of its own in
// the SMIL file, marked with the custom test named after its element (the name the standard gives the test),
// and the title the program shows for the test. A producer's note and a sidebar are skippable only where
// the text renders them optionally; rendered as required, they are read like the text around them.
struct SSkippable
{
    const char* name;
    const char* title;
    bool bOptionalOnly;
};
constexpr SSkippable kSkippables[] = {
    {"pagenum", "Page Numbers", false},
    {"noteref", "Note References", false},
    {"note", "Notes", false},
    {"annotation", "Annotations", false},
    {"linenum", "Line Numbers", false},
    {"sidebar", "Sidebars", true},
    {"prodnote", "Producer Notes", true},
};
constexpr int kSkippableCount = static_cast<int>(std::size(kSkippables));
static_assert(kSkippableCount <= 32, "the kinds a text holds are a bit set of 32");

// The index in kSkippables of the element's kind, or -1 for an element that is no skippable structure.
// Makes no text: it is asked of every element below every element the walk reaches.
int SkippableKind(const CXmlDomDoc& text, const CXmlNode& element)
{
    for (int kind = 0; kind < kSkippableCount; ++kind)
        if (text.IsElementNamed(element, kSkippables[kind].name))
        {
            if (kSkippables[kind].bOptionalOnly &&
                text.GetAttribute(element, QStringLiteral("render")) != QLatin1String("optional"))
                return -1;
            return kind;
        }
    return -1;
}

// The class of an element's par: the element's name, but for a producer's note or a sidebar the text renders
// as required. A SMIL file's tests mark every element of their class (the book's optional notes make one of
// that name), and a player leaves out what they mark.
QString ParClass(const CXmlDomDoc& text, const CXmlNode& element, const QString& name)
{
    for (const SSkippable& kind : kSkippables)
        if (kind.bOptionalOnly && name == QLatin1String(kind.name))
            return SkippableKind(text, element) < 0 ? name + QStringLiteral("-required") : name;
    return name;
}

// A reference to a note or an annotation, whose par links to what it refers to.
bool IsReference(const CXmlDomDoc& text, const CXmlNode& element)
{
    return text.IsElementNamed(element, "noteref") || text.IsElementNamed(element, "annoref");
}

// True when an element below the node needs a time container of its own: a skippable structure, a
// reference (whose par holds the link), a list or a table (which a player escapes from). For a list item
// (bItem), its own lists are left out with all they hold: they become seqs inside the list's seq anyway.
bool HoldsStructureOfItsOwn(const CXmlDomDoc& text, const CXmlNode& node, bool bItem = false)
{
    const CXmlNode end = text.GetFollowingElement(node);
    for (CXmlNode x = text.GetNextElement(node); x && x != end;)
    {
        if (bItem && text.IsElementNamed(x, "list") && text.GetParentNode(x) == node)
        {
            x = text.GetFollowingElement(x);
            continue;
        }
        if (SkippableKind(text, x) >= 0 || IsReference(text, x) || text.IsElementNamed(x, "list") ||
            text.IsElementNamed(x, "table"))
            return true;
        x = text.GetNextElement(x);
    }
    return false;
}

bool SamePath(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() &&
           QDir::cleanPath(NormalizeSeparators(a)) == QDir::cleanPath(NormalizeSeparators(b));
}

} // namespace

bool CBookGenerator::IsTextNode(const CXmlDomDoc& doc, const CXmlNode& node)
{
    const EXmlNodeType type = doc.GetNodeType(node);
    return type == EXmlNodeType::Text || type == EXmlNodeType::CData;
}

CBookGenerator::SHeadMetadata CBookGenerator::ApplyHeadMetadata(CBookText& text, CDTBook3Package& package)
{
    SHeadMetadata head;
    QString identifier;
    QStringList subjects;
    QStringList contributors;
    QSet<QString> written;
    for (const auto& [name, content] : text.GetHeadMetadata())
    {
        if (name.compare(QLatin1String("dtb:uid"), Qt::CaseInsensitive) == 0)
        {
            if (head.strUid.isEmpty())
                head.strUid = content;
            continue;
        }
        const QString dc = DublinCoreName(name);
        // The format is the book's own (its version); the identifier is written as the book's unique one.
        if (dc.isEmpty() || dc == QLatin1String("dc:Format"))
            continue;
        if (dc == QLatin1String("dc:Identifier"))
        {
            if (identifier.isEmpty())
                identifier = content;
        }
        else if (dc == QLatin1String("dc:Creator"))
            head.creators.append(content);
        else if (dc == QLatin1String("dc:Subject"))
            subjects.append(content);
        else if (dc == QLatin1String("dc:Contributor"))
            contributors.append(content);
        else if (!written.contains(dc))
        {
            written.insert(dc);
            if (dc == QLatin1String("dc:Title"))
                head.strTitle = content;
            else
                package.SetDcElement(dc, content);
        }
    }
    if (head.strUid.isEmpty())
        head.strUid = identifier;
    if (!subjects.isEmpty())
        package.SetSubjects(subjects);
    if (!contributors.isEmpty())
        package.SetContributors(contributors);
    return head;
}

CBookGenerator::CBookGenerator(CLektoDoc& doc)
    : m_doc(doc), m_bSentences(ReadSetting(kSentences)), m_strLevelClass(ReadSetting(kDefaultLevel1))
{
}

QString CBookGenerator::SmilRef(const QString& id) const
{
    return m_strSmilName + QLatin1Char('#') + id;
}

int CBookGenerator::MakeBookFromText()
{
    CLektoDoc& doc = m_doc;
    if (!doc.m_pText)
        return 0;
    CBookText& text = *doc.m_pText;
    const QString textPath = text.GetPath();
    const QString folder = GetFolderPart(textPath);
    m_strName = GetFileNamePart(textPath);
    m_strName.remove(QStringLiteral(".xml"), Qt::CaseInsensitive);
    m_strSmilName = m_strName + QStringLiteral(".smil");

    // Any earlier synchronisation is forgotten: every par is made anew.
    text.RemoveAttributesEverywhere(CBstrArray{kSmilRef});

    // The book is of the version its text is: a dtbook of 2005 makes a Z39.86-2005 book (package, NCX and
    // SMIL of 2005), a dtbook 1.1.0 (the HTML and plain-text imports) a Z39.86-2002 one.
    const bool b2005 = text.IsDtbook2005();
    doc.m_pPackage = std::make_unique<CDTBook3Package>();
    CDTBook3Package& package = *doc.m_pPackage;
    if (b2005 && !package.StartAsZ3986Of2005())
        return 0;
    if (!package.HasDocument())
        return 0;
    package.SetPath(folder + m_strName + QStringLiteral(".opf"));
    const SHeadMetadata head = ApplyHeadMetadata(text, package);
    // The format names the version the files are written in, whatever "Defaults" says: a package of one
    // version around files of the other is no valid book.
    package.SetFormat(b2005 ? QStringLiteral("ANSI/NISO Z39.86-2005")
                            : QStringLiteral("ANSI/NISO Z39.86-2002"));
    // "Defaults" fills only what the text's head does not say.
    const auto fill = [](const QString& current, const QString& value)
    { return current.isEmpty() ? value : current; };
    // The language the text itself is written in comes before the default one.
    package.SetLanguage(fill(
        fill(package.GetLanguage(), text.GetAttribute(text.GetDocumentElement(), QStringLiteral("xml:lang"))),
        ReadSetting(kDefaultLanguage)));
    package.SetRecordingAgency(ReadSetting(kDefaultRecordingAgency));
    package.SetProducer(ReadSetting(kDefaultVerozara));
    package.SetRights(fill(package.GetRights(), ReadSetting(kDefaultRights)));
    // What every book must have and neither the text nor "Defaults" gives (a publisher, today's date for a
    // new package, a language) is filled as for any new book.
    package.FillRequiredMetadata();
    const QString xmlType = QStringLiteral("text/xml");
    package.AddManifestItem(QStringLiteral("opf"), GetFileNamePart(package.GetPath()), xmlType);
    package.AddManifestItem(QStringLiteral("text"), GetFileNamePart(textPath),
                            b2005 ? QStringLiteral("application/x-dtbook+xml") : xmlType);
    package.SetMultimediaType(QStringLiteral("textNCX"));

    doc.m_pSmil = std::make_unique<CSmil>();
    CSmil& smil = *doc.m_pSmil;
    if (b2005 && !smil.LoadTemplate(kSmil2005TemplateId))
        return 0;
    if (!smil.HasDocument())
        return 0;
    smil.SetPath(folder + m_strSmilName);
    package.AddSmilToSpine(smil, QString());
    // The template's seq "main-sequence" is the one taken.
    const CXmlNode mainSeq = smil.InsertSeqNode(CXmlNode(), kMainSequence, QString(), 0, QString());
    if (mainSeq.IsNull())
        return 0;

    doc.m_pNcx = std::make_unique<CDTBook3NCX>();
    CDTBook3NCX& ncx = *doc.m_pNcx;
    if (b2005 && !ncx.LoadTemplate(kNcx2005TemplateId))
        return 0;
    if (!ncx.HasDocument())
        return 0;
    ncx.SetModified(false);
    ncx.SetPath(folder + m_strName + QStringLiteral(".ncx"));
    package.AddManifestItem(QStringLiteral("ncx"), GetFileNamePart(ncx.GetPath()),
                            b2005 ? QStringLiteral("application/x-dtbncx+xml") : xmlType);

    AddImagesToManifest();

    auto newRoot = std::make_unique<CNavPoint>();
    newRoot->m_bstrContent = SmilRef(kMainSequence);
    doc.m_navMap.SetRootNavPoint(std::move(newRoot));
    CNavPoint* root = doc.m_navMap.GetRootNavPoint();
    if (!root)
        return 0;
    m_levelSeqs.clear();
    m_levelSeqs.insert(root, mainSeq);
    m_lastLevels.clear();
    // Pages of an earlier book would name a SMIL file that is gone.
    doc.m_pageMap.DeleteAll();
    m_pages.emplace(doc.m_pageMap);

    // A text without any title is named after its file, so that the book never goes without a title and
    // an identifier.
    QString title = text.GetTitle();
    if (title.isEmpty())
        title = head.strTitle;
    if (title.isEmpty())
        title = m_strName;
    doc.SetBookTitle(title, nullptr);
    // The head's own title and authors are the book's when it gives them.
    package.SetTitle(head.strTitle.isEmpty() ? doc.GetBookTitle() : head.strTitle);
    QStringList names = head.creators;
    QStringList roles;
    if (names.isEmpty())
        text.GetAuthors(names, roles);
    else
        for (qsizetype i = 0; i < names.size(); ++i)
            roles.append(QStringLiteral("aut"));
    package.SetCreators(names, roles);
    if (!names.isEmpty())
        ncx.SetAuthor(names.first(), nullptr);

    // An identifier the New Book dialog gave (a plain text's import asks for one) is kept, and so is the one
    // the text's head declares; otherwise the title makes it.
    if (doc.m_bstrUid.isEmpty() && !head.strUid.isEmpty())
        doc.m_bstrUid = head.strUid;
    else
    {
        QString base = doc.m_bstrUid.isEmpty() ? doc.GetBookTitle() : doc.m_bstrUid;
        base.replace(QLatin1Char(' '), QLatin1Char('_'));
        doc.m_bstrUid = MakeUniqueUid(base, package.GetPath());
    }
    doc.m_bstrUidElementId = QStringLiteral("uid");
    package.SetIdentifier(doc.m_bstrUid, doc.m_bstrUidElementId);
    // A dtbook 2005 names the book's identifier and title in its head, as the package does.
    if (b2005)
    {
        QString uid;
        bool bTitle = false;
        for (const auto& [name, content] : text.GetHeadMetadata())
        {
            if (name.compare(QLatin1String("dtb:uid"), Qt::CaseInsensitive) == 0 && uid.isEmpty())
                uid = content;
            bTitle = bTitle || name.compare(QLatin1String("dc:Title"), Qt::CaseInsensitive) == 0;
        }
        QList<std::pair<QString, QString>> metas;
        if (uid != doc.m_bstrUid)
            metas.append({QStringLiteral("dtb:uid"), doc.m_bstrUid});
        if (!bTitle)
            metas.append({QStringLiteral("dc:Title"), package.GetTitle()});
        if (!metas.isEmpty())
            text.SetHeadMetadata(QString(), metas);
    }
    // The SMIL file's metas that the save writes (in the order it writes them) while the file is still
    // empty: the save then finds them at the top of its head, where it would otherwise search the whole
    // book's pars for metas the file does not have yet.
    smil.SetUid(doc.m_bstrUid);
    smil.SetMeta(QStringLiteral("dtb:generator"), CLektoDoc::GetGeneratorText());

    ShowProgress(true);
    AddProgressText(QStringLiteral("Adding sections to NCX and SMIL.\n"));
    SetProgress(0, 0);

    // The tests of the skippable structures the text holds ("Page Numbers" for its page numbers) are
    // declared while the SMIL file is still empty, where that costs nothing; each structure's time container
    // is marked with its test as it is made. A test that marks nothing in the end (a note without text has
    // no par) goes again.
    quint32 held = 0;
    for (CXmlNode x = text.GetDocumentElement(); x; x = text.GetNextElement(x))
        if (const int kind = SkippableKind(text, x); kind >= 0)
            held |= 1U << kind;
    m_usedTests = 0;
    m_references.clear();
    if (held != 0)
    {
        CCustomTestList declared = SkippableTests(held);
        smil.WriteCustomTests(declared);
    }

    doc.m_navMap.SetCurrentNavPoint(root);
    // The matter elements where dtbook has them (children of "book"); anywhere in a text without "book".
    const CXmlNode book = text.FirstChildElement(text.GetDocumentElement(), "book");
    for (const char* matter : {"frontmatter", "bodymatter", "rearmatter"})
    {
        CXmlNode matterNode = text.FirstChildElement(book, matter);
        if (matterNode.IsNull() && book.IsNull())
            text.SelectSingleNode(QStringLiteral("//") + QLatin1String(matter), matterNode);
        if (matterNode.IsNull())
            continue;
        if (g_bTrace)
            theLog << "Processing \"" << matter << "\".\n";
        // Its "level" children and every "level1" below it, in document order.
        std::vector<CXmlNode> levels;
        const CXmlNode end = text.GetFollowingElement(matterNode);
        for (CXmlNode x = text.GetNextElement(matterNode); x && x != end; x = text.GetNextElement(x))
            if (text.IsElementNamed(x, "level1") ||
                (text.IsElementNamed(x, "level") && text.GetParentNode(x) == matterNode))
                levels.push_back(x);
        for (const CXmlNode& level : levels)
            AddLevelNavPoint(level, root);
    }
    m_pages.reset();
    // The root and the levels: the SMIL map adds the points of the pars and sentence seqs below.
    const int made = doc.m_navMap.GetSize();

    LinkReferences();

    CCustomTestList tests = SkippableTests(m_usedTests);
    if (m_usedTests != held)
        smil.WriteCustomTests(tests);
    if (!tests.IsEmpty())
        ncx.WriteCustomTests(tests);
    if (!doc.m_pageMap.IsEmpty())
    {
        AddProgressText(QStringLiteral("Adding custom test for page numbers.\n"));
        doc.MapNavPointsToSeq(doc.m_navMap, &smil);
    }

    AddProgressText(QStringLiteral("Updating SMIL map.\n"));
    doc.m_navMap.SetCurrentNavPoint(root);
    doc.UpdateSmilMap(&smil);
    doc.m_navMap.SetCurrentNavPoint(root);

    ShowProgress(false);
    // The marks of an earlier generation of this book name pars that are made anew.
    doc.RemoveBookshelfEntry();
    return made;
}

QString CBookGenerator::MakeUniqueUid(const QString& base, const QString& packagePath) const
{
    CBookShelf* shelf = TheDocApplication().GetBookShelf();
    if (!shelf)
        return base;
    const auto takenByAnother = [&](const QString& uid)
    {
        // The entry of this very book (made from this text before) is its own.
        for (int i = 0; i < shelf->m_items.GetSize(); ++i)
        {
            const CBookShelfItem* item = shelf->m_items.GetAt(i);
            if (item->m_bstrUid == uid && SamePath(item->m_bstrPath, packagePath))
                return false;
        }
        return shelf->HoldsUid(uid);
    };
    QString uid = base;
    for (int number = 2; takenByAnother(uid); ++number)
        uid = base + QLatin1Char('_') + QString::number(number);
    if (uid != base && g_bTrace)
        theLog << "Identifier \"" << base << "\" belongs to another book on the shelf; the book takes \""
               << uid << "\".\n";
    return uid;
}

void CBookGenerator::AddLevelNavPoint(const CXmlNode& level, CNavPoint* parent)
{
    CLektoDoc& doc = m_doc;
    if (!parent || !doc.m_pText || !doc.m_pSmil || !doc.m_pNcx)
        return;
    CBookText& text = *doc.m_pText;
    CSmil& smil = *doc.m_pSmil;
    CNavMap& map = doc.m_navMap;
    CNavPoint* remembered = map.GetCurrentNavPoint();

    auto point = std::make_unique<CNavPoint>();
    const int depth = parent->m_nLevel + 1;
    point->m_bstrId = QStringLiteral("np_%1").arg(map.GetSize(), 4, 10, QLatin1Char('0'));
    point->m_nLevel = depth;
    point->m_bInNcx = true;
    point->m_bstrClass = m_strLevelClass;
    if (const CPagePoint* page = doc.m_pageMap.GetCurrentPage())
        point->m_bstrPageRef = page->m_bstrId;
    if (doc.m_pNcx->GetDepth() < depth)
        doc.m_pNcx->SetDepth(depth);

    // The first heading of the level's rank (a doctitle too at level 1) or levelhd below the level, in
    // document order.
    const QByteArray rankHeading = "h" + QByteArray::number(depth);
    const CXmlNode end = text.GetFollowingElement(level);
    for (CXmlNode x = text.GetNextElement(level); x && x != end; x = text.GetNextElement(x))
        if (text.IsElementNamed(x, rankHeading.constData()) || text.IsElementNamed(x, "levelhd") ||
            (depth == 1 && text.IsElementNamed(x, "doctitle")))
        {
            point->m_label.m_bstrText = text.GetText(x);
            break;
        }
    // A level of the front matter without a heading of its own (the one that follows the doctitle and
    // docauthor) is the title part of the book: it takes the doctitle as its label.
    if (point->m_label.m_bstrText.trimmed().isEmpty())
    {
        bool bFront = false;
        for (CXmlNode above = text.GetParentNode(level); above && !bFront; above = text.GetParentNode(above))
            bFront =
                text.GetNodeType(above) == EXmlNodeType::Element && text.IsElementNamed(above, "frontmatter");
        if (bFront)
            for (const CXmlNode& doctitle : text.ElementsNamed("doctitle"))
            {
                point->m_label.m_bstrText = text.GetText(doctitle);
                break;
            }
    }
    if (point->m_label.m_bstrText.trimmed().isEmpty())
    {
        TraceLog(QStringLiteral("Error. No text for heading found in text content.\n"));
        point->m_label.m_bstrText = QStringLiteral("(NO HEADING TEXT)");
    }

    // A parent this generation did not make: its seq is matched as a value, never spliced into an
    // expression.
    CXmlNode parentSeq = m_levelSeqs.value(parent);
    if (parentSeq.IsNull() || !smil.IsNodeOf(parentSeq))
        parentSeq = smil.FindElementByAttribute("id", parent->GetContentFragment());
    if (parentSeq.IsNull() || !smil.IsElementNamed(parentSeq, "seq"))
        return;
    // The ids of a new SMIL file's level seqs are those of new nav points: none is in the file yet.
    const CXmlNode seq = smil.InsertChildNode(parentSeq, kSeq);
    if (seq.IsNull())
    {
        MessageBoxById(kIdsSmilInsertSeqFailed, point->m_bstrId);
        return;
    }
    smil.SetAttribute(seq, kId, point->m_bstrId);
    point->m_bstrContent = SmilRef(point->m_bstrId);
    const QString label = point->m_label.m_bstrText;
    // After the level made last under the same parent: a walk over the parent's children to find its last
    // would cost a book of many headings the square of their number.
    CNavPoint* added = map.AddNavPoint(point.get(), parent, nullptr, true, m_lastLevels.value(parent));
    if (!added)
    {
        smil.RemoveNode(seq);
        return;
    }
    point.release();
    m_levelSeqs.insert(added, seq);
    m_lastLevels.insert(parent, added);
    smil.SetAttribute(seq, QStringLiteral("navRef"), added->m_bstrId);

    for (CXmlNode child = text.GetFirstChild(level); child;)
    {
        // A child may be replaced while it is worked on: the next one is taken first.
        const CXmlNode next = text.GetNextSibling(child);
        if (IsLevelName(text.GetLocalName(child)) && text.GetNodeType(child) == EXmlNodeType::Element)
            AddLevelNavPoint(child, added);
        else if (!IsTextNode(text, child) && text.HasNonBlankText(child))
            AddElementSmil(child, seq, 0);
        child = next;
    }

    map.SetCurrentNavPoint(remembered);
    AddProgressText(QStringLiteral("Level %1 nav point: %2\n").arg(depth).arg(label));
}

void CBookGenerator::AddElementSmil(const CXmlNode& node, const CXmlNode& seq, int leafOnly)
{
    CLektoDoc& doc = m_doc;
    if (!doc.m_pText || !doc.m_pSmil)
        return;
    CBookText& text = *doc.m_pText;
    // Text nodes get their element from WrapTextInSpan; comments and the like hold no text to read.
    if (text.GetNodeType(node) != EXmlNodeType::Element || !text.HasNonBlankText(node))
        return;
    CSmil& smil = *doc.m_pSmil;
    CNavMap& map = doc.m_navMap;
    CNavPoint* remembered = map.GetCurrentNavPoint();
    const QString name = text.GetLocalName(node);
    if (name == QLatin1String("list"))
    {
        AddListSmil(node, seq);
        return;
    }
    // A skippable structure (a page number, a note reference ...), a reference, a list or a table needs a
    // time container of its own: an element that holds one is read child by child, as one holding a page
    // number always was.
    const bool bHoldsStructure = HoldsStructureOfItsOwn(text, node);
    const bool bDescend =
        bHoldsStructure || (!leafOnly && (name == QLatin1String("tr") || name == QLatin1String("thead") ||
                                          name == QLatin1String("dl") || name == QLatin1String("div") ||
                                          !text.FirstChildElement(node, "imggroup").IsNull()));
    if (bDescend)
    {
        // A table, and a skippable structure (a note holding a page number), read child by child is a seq
        // of its own that its "smilref" names: a player finds the table to escape from, or the note to skip.
        const int kind = SkippableKind(text, node);
        const bool bOwnSeq = kind >= 0 || name == QLatin1String("table");
        const CXmlNode own = bOwnSeq ? AddSeq(seq, name, kind) : CXmlNode();
        AddChildrenSmil(node, own ? own : seq);
        // Named once its content is read: text below an element with a "smilref" counts as read.
        if (own)
        {
            ElementId(node, name);
            text.SetAttribute(node, kSmilRef, SmilRef(smil.GetAttribute(own, kId)));
        }
    }
    else if (name == QLatin1String("p") && m_bSentences)
        AddParagraphSmil(node, name, seq);
    else if (AddPar(node, name, seq) && name == kPageNum)
        AddPagePoint(node);
    map.SetCurrentNavPoint(remembered);
}

void CBookGenerator::AddChildrenSmil(const CXmlNode& node, const CXmlNode& seq)
{
    CBookText& text = *m_doc.m_pText;
    for (CXmlNode child = text.GetFirstChild(node); child;)
    {
        // A child may be replaced while it is worked on: the next one is taken first.
        const CXmlNode next = text.GetNextSibling(child);
        if (text.GetNodeType(child) == EXmlNodeType::Element && IsLevelName(text.GetLocalName(child)))
            AddLevelNavPoint(child, m_doc.m_navMap.GetCurrentNavPoint());
        else if (IsTextNode(text, child))
        {
            if (text.HasNonBlankText(child))
                WrapTextInSpan(child, seq, 1);
        }
        else
            AddElementSmil(child, seq, 0);
        child = next;
    }
}

CXmlNode CBookGenerator::AddSeq(const CXmlNode& seq, const QString& cls, int kind)
{
    CSmil& smil = *m_doc.m_pSmil;
    const CXmlNode made = smil.InsertChildNode(seq, kSeq);
    if (made.IsNull())
        return made;
    smil.SetAttribute(made, QStringLiteral("class"), cls);
    smil.SetAttribute(made, kId, smil.MakeUniqueId(kSeq));
    if (kind >= 0)
    {
        smil.SetAttribute(made, kCustomTest, QLatin1String(kSkippables[kind].name));
        m_usedTests |= 1U << kind;
    }
    return made;
}

void CBookGenerator::LinkReferences()
{
    if (m_references.empty())
        return;
    CBookText& text = *m_doc.m_pText;
    CSmil& smil = *m_doc.m_pSmil;
    // What each reference names ("#fn1", or "07-dtbook.xml#fn1": the book has one text), found in one walk
    // of the text: a search per reference would cost a text of many notes the square of their number.
    QHash<QString, QString> targets;
    for (const SReference& reference : m_references)
        targets.insert(reference.strTarget, QString());
    for (CXmlNode x = text.GetDocumentElement(); x; x = text.GetNextElement(x))
    {
        const QString id = text.GetAttribute(x, kId);
        if (!id.isEmpty())
            if (const auto at = targets.find(id); at != targets.end() && at->isEmpty())
                *at = text.GetAttribute(x, kSmilRef).section(QLatin1Char('#'), 1);
    }
    for (const SReference& reference : m_references)
    {
        // The par plays its reference inside a link to the note, which a player follows on request; a
        // reference to nothing the book reads stays a plain par.
        const QString fragment = targets.value(reference.strTarget);
        if (fragment.isEmpty())
        {
            if (g_bTrace)
                theLog << "The reference to \"" << reference.strTarget << "\" leads to no par of the book.\n";
            continue;
        }
        const CBstrArray attributes{QStringLiteral("external=false"), QStringLiteral("href=#") + fragment};
        smil.InsertChildNode(reference.par, QStringLiteral("a"), &attributes);
    }
    m_references.clear();
}

CCustomTestList CBookGenerator::SkippableTests(quint32 kinds)
{
    CCustomTestList tests;
    for (int kind = 0; kind < kSkippableCount; ++kind)
        if (kinds & (1U << kind))
        {
            CCustomTest test;
            test.SetTitle(QLatin1String(kSkippables[kind].title));
            test.SetId(QLatin1String(kSkippables[kind].name));
            // Everything plays unless the listener chooses otherwise: the book reads as its text does.
            test.SetDefaultState(1);
            test.m_bCreateNavList = 0;
            tests.Add(test);
        }
    return tests;
}

QString CBookGenerator::ElementId(const CXmlNode& element, const QString& name)
{
    CBookText& text = *m_doc.m_pText;
    QString id = text.GetAttribute(element, kId);
    if (id.isEmpty())
    {
        id = text.MakeUniqueId(name);
        text.SetAttribute(element, kId, id);
    }
    return id;
}

CXmlNode CBookGenerator::AddPar(const CXmlNode& element, const QString& name, const CXmlNode& seq)
{
    CBookText& text = *m_doc.m_pText;
    CSmil& smil = *m_doc.m_pSmil;
    const QString parId = smil.MakeUniqueId(QStringLiteral("par"));
    TEXTINFO reference;
    reference.m_bstrSrc = text.GetPath();
    reference.m_bstrId = ElementId(element, name);
    if (!smil.InsertParNode(seq, parId, ParClass(text, element, name), nullptr, &reference))
        return CXmlNode();
    text.SetAttribute(element, kSmilRef, SmilRef(parId));
    const CXmlNode par = smil.GetCurrentNode();
    if (const int kind = SkippableKind(text, element); kind >= 0)
    {
        smil.SetAttribute(par, kCustomTest, QLatin1String(kSkippables[kind].name));
        m_usedTests |= 1U << kind;
    }
    if (IsReference(text, element))
    {
        const QString target = text.GetAttribute(element, QStringLiteral("idref"));
        const qsizetype hash = target.lastIndexOf(QLatin1Char('#'));
        m_references.push_back({par, hash < 0 ? target : target.mid(hash + 1)});
    }
    return par;
}

void CBookGenerator::AddParagraphSmil(const CXmlNode& paragraph, const QString& name, const CXmlNode& seq)
{
    CBookText& text = *m_doc.m_pText;
    CSmil& smil = *m_doc.m_pSmil;
    if (!IsParagraphNode(paragraph) || seq.IsNull())
    {
        AddPar(paragraph, name, seq);
        return;
    }
    // The ids are taken as for the par of the whole paragraph, which a divided paragraph never keeps: its
    // par's id before the paragraph's own, that before its sentences'.
    const QString parId = smil.MakeUniqueId(QStringLiteral("par"));
    TEXTINFO reference;
    reference.m_bstrSrc = text.GetPath();
    reference.m_bstrId = ElementId(paragraph, name);
    DivideParagraphText(paragraph);
    const QString cls = ParClass(text, paragraph, name);
    if (PiecesToRead(paragraph) >= 2)
    {
        smil.ReserveId(parId);
        if (AddSentenceSeq(seq, CXmlNode(), cls, nullptr, paragraph))
            return;
    }
    if (smil.InsertParNode(seq, parId, cls, nullptr, &reference))
        text.SetAttribute(paragraph, kSmilRef, SmilRef(parId));
}

void CBookGenerator::AddPagePoint(const CXmlNode& pagenum)
{
    CBookText& text = *m_doc.m_pText;
    auto page = std::make_unique<CPagePoint>();
    // Without the blank the text rule adds: a page's label is its number as printed.
    page->m_label.m_bstrText = text.GetText(pagenum).trimmed();
    page->m_bstrType = text.GetAttribute(pagenum, QStringLiteral("page"));
    if (page->m_bstrType == QLatin1String("normal"))
    {
        bool bNumber = false;
        const int number = page->m_label.m_bstrText.toInt(&bNumber, 10);
        if (bNumber && number > 0)
        {
            page->m_nValue = number;
            page->m_bAutoNumber = 0;
        }
        else
            page->m_bAutoNumber = 1;
    }
    else
    {
        page->m_nValue = 0;
        page->m_bAutoNumber = 0;
    }
    if (m_pages)
        m_doc.AppendPagePoint(std::move(page), *m_pages);
    else
        m_doc.SetPagePoint(std::move(page));
}

void CBookGenerator::WrapTextInSpan(const CXmlNode& textNode, const CXmlNode& seq, int leafOnly)
{
    if (!m_doc.m_pText || !m_doc.m_pSmil)
        return;
    CBookText& text = *m_doc.m_pText;
    // Text below an element that has its par is read with that par already.
    for (CXmlNode above = text.GetParentNode(textNode); above; above = text.GetParentNode(above))
        if (text.GetNodeType(above) == EXmlNodeType::Element && text.HasAttribute(above, kSmilRef))
            return;
    const CXmlNode parent = text.GetParentNode(textNode);
    if (parent.IsNull())
        return;
    const CXmlNode span =
        text.InsertChildNode(parent, QStringLiteral("span"), nullptr, textNode, text.GetNamespace());
    if (span.IsNull())
        return;
    text.SetAttribute(span, kId, text.MakeUniqueId(QStringLiteral("span_")));
    text.SetNodeText(span, text.GetText(textNode));
    text.RemoveChild(parent, textNode);
    AddElementSmil(span, seq, leafOnly);
}

void CBookGenerator::AddListSmil(const CXmlNode& list, const CXmlNode& seq)
{
    if (list.IsNull() || seq.IsNull() || !m_doc.m_pText || !m_doc.m_pSmil)
        return;
    CBookText& text = *m_doc.m_pText;
    CSmil& smil = *m_doc.m_pSmil;
    const CXmlNode listSeq = AddSeq(seq, QStringLiteral("list"), -1);
    if (listSeq.IsNull())
        return;

    for (CXmlNode item = text.GetFirstChild(list); item; item = text.GetNextSibling(item))
    {
        // Items are elements: the white space between them, and an item without text, get no par.
        if (text.GetNodeType(item) != EXmlNodeType::Element || !text.HasNonBlankText(item))
            continue;
        const QString name = text.GetLocalName(item);
        // An item that holds a skippable structure, a reference or a table (a note reference, a page
        // number) is read child by child, so that the structure has a time container of its own.
        if (name != kPageNum && HoldsStructureOfItsOwn(text, item, true))
        {
            AddChildrenSmil(item, listSeq);
            continue;
        }
        if (AddPar(item, name, listSeq).IsNull())
            continue;
        // A page number among the items is a page like any other.
        if (name == kPageNum)
            AddPagePoint(item);
        if (text.FirstChildElement(item, "list").IsNull())
            continue;

        // An item with a list of its own: its own text goes into a "div", the first of which takes the
        // item's id and reference, and the nested lists become seqs inside this one.
        bool bFirst = true;
        for (CXmlNode child = text.GetFirstChild(item); child;)
        {
            const CXmlNode next = text.GetNextSibling(child);
            if (IsTextNode(text, child) && text.HasNonBlankText(child))
            {
                const CXmlNode div =
                    text.InsertChildNode(item, QStringLiteral("div"), nullptr, child, text.GetNamespace());
                if (!div.IsNull())
                {
                    if (bFirst)
                    {
                        const QString id = text.GetAttribute(item, kId);
                        const QString ref = text.GetAttribute(item, kSmilRef);
                        text.RemoveAttribute(item, kId);
                        text.RemoveAttribute(item, kSmilRef);
                        text.SetAttribute(div, kId, id);
                        text.SetAttribute(div, kSmilRef, ref);
                        bFirst = false;
                    }
                    text.SetNodeText(div, text.GetText(child));
                    text.RemoveChild(item, child);
                }
            }
            child = next;
        }
        for (CXmlNode nested = text.FirstChildElement(item, "list"); nested;
             nested = text.NextSiblingElement(nested, "list"))
            AddListSmil(nested, listSeq);
    }
    text.FixBreaks(list);
    // The list names its seq once its items are read (text below an element with a "smilref" counts as
    // read): a player finds the list to escape from.
    ElementId(list, QStringLiteral("list"));
    text.SetAttribute(list, kSmilRef, SmilRef(smil.GetAttribute(listSeq, kId)));
}

void CBookGenerator::AddImagesToManifest()
{
    if (!m_doc.m_pText || !m_doc.m_pPackage)
        return;
    CBookText& text = *m_doc.m_pText;
    CDTBook3Package& package = *m_doc.m_pPackage;
    // The images the manifest lacks, each once, found while the manifest is unchanged (its index of hrefs
    // stays valid), then added in one pass: an item added per image, each one searched for among all the
    // items before it, made a text with thousands of images cost the square of their number.
    QSet<QString> seen;
    std::vector<std::pair<QString, QString>> missing;
    for (const CXmlNode& image : text.ElementsNamed("img"))
    {
        const QString src = text.GetAttribute(image, QStringLiteral("src"));
        const QString type = ImageMediaType(src);
        if (src.isEmpty() || type.isEmpty() || seen.contains(src) || !package.GetItemIdByHref(src).isEmpty())
            continue;
        seen.insert(src);
        missing.emplace_back(src, type);
    }
    CXmlNode manifest;
    if (missing.empty() || !package.SelectSingleNode(QStringLiteral("//manifest"), manifest))
        return;
    for (const auto& [src, type] : missing)
    {
        const CBstrArray attributes{QStringLiteral("id=") + package.MakeUniqueId(QStringLiteral("image")),
                                    QStringLiteral("href=") + src, QStringLiteral("media-type=") + type};
        package.InsertChildNode(manifest, QStringLiteral("item"), &attributes);
    }
}
