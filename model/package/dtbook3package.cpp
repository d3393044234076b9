/*
 * Reads and edits the package document of a DTBook: its metadata, its manifest of files and its
 * spine. After a load, InitNamespaces binds the prefixes that the XPath selections of the metadata
 * methods rely on, and picks the namespace new dc: elements are made in. Look-ups of manifest
 * items by id or href and the walk along the spine go through hash tables instead, which Index()
 * builds on demand and builds again once the document's change count has moved. The spine walk
 * keeps its position in m_nSpineIndex between calls. Setters mostly compare or select first, so
 * that a value already in place does not count as a change.
 */
#include "model/package/dtbook3package.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/package/manifestlist.h"
#include "model/package/packagestrings.h"
#include "model/xml/xpathtext.h"
#include "platform/file/safefilewriter.h"

#include <QDate>
#include <QDir>
#include <QHash>

#include <type_traits>
#include <vector>

namespace
{
const QString kOebPackageNamespace = QStringLiteral("http://openebook.org/namespaces/oeb-package/1.0/");
const QString kDublinCore10Namespace = QStringLiteral("http://purl.org/dc/elements/1.0/");
const QString kAuthorRole = QStringLiteral("aut");

// "xmlns:prefix='uri' " for the selection namespaces; a URI from a book that holds an apostrophe is put
// between double quotes instead.
QString Declaration(const QString& prefix, const QString& uri)
{
    const QChar quote = uri.contains(QLatin1Char('\'')) ? QLatin1Char('"') : QLatin1Char('\'');
    return QStringLiteral("xmlns:") + prefix + QLatin1Char('=') + quote + uri + quote + QLatin1Char(' ');
}

// A step with the predicate [@attribute=value], the value quoted as an XPath literal.
QString ByAttribute(const QString& step, const QString& attribute, const QString& value)
{
    return step + QStringLiteral("[@") + attribute + QLatin1Char('=') + XPathLiteral(value) +
           QLatin1Char(']');
}

// An href as the manifest look-ups compare it: '/' separators, letter case folded.
QString HrefKey(const QString& href)
{
    return NormalizeSeparators(href).toCaseFolded();
}

// ASCII text (UTF-8 bytes or UTF-16 units) as UTF-8 in key, made without a text, folded as HrefKey folds
// it when asked ('\\' to '/', A-Z to a-z). False, key unchanged, when a unit is not ASCII.
template <class Unit> bool AsciiKey(const Unit* units, qsizetype size, bool bFold, QByteArray& key)
{
    // The cast to unsigned matters where char is signed: the UTF-8 byte 0xC3 would be negative
    // there and pass as ASCII. The whole text is checked before key is resized, which is what
    // keeps key unchanged on false.
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<std::make_unsigned_t<Unit>>(units[i]) > 0x7f)
            return false;
    key.resize(size);
    char* out = key.data();
    for (qsizetype i = 0; i < size; ++i)
    {
        const auto unit = static_cast<char>(units[i]);
        // Folded, "Audio\Ch1.MP3" becomes "audio/ch1.mp3". This has to agree with HrefKey for
        // ASCII, or the same href would get different keys depending on the path it takes.
        out[i] = !bFold                       ? unit
                 : unit == '\\'               ? '/'
                 : unit >= 'A' && unit <= 'Z' ? static_cast<char>(unit - 'A' + 'a')
                                              : unit;
    }
    return true;
}

// The key of a manifest item's href (UTF-8 as read from the tree): the href itself when folding leaves it as
// it is, else its fold kept in keys (a QByteArray's bytes stay where they are when the array moves).
QByteArrayView ItemHrefKey(QByteArrayView href, std::vector<QByteArray>& keys)
{
    // A byte above 0x7f counts as not folded even when the text is in lower case already, since
    // only the full Unicode folding can tell.
    bool bFolded = true;
    for (const char unit : href)
    {
        const auto u = static_cast<unsigned char>(unit);
        if (u > 0x7f || u == '\\' || (u >= 'A' && u <= 'Z'))
        {
            bFolded = false;
            break;
        }
    }
    if (bFolded)
        return href;
    QByteArray key;
    // Plain ASCII is folded byte by byte; anything else takes the slower way through QString. The
    // result is the same kind of key either way, so both can share one table.
    if (!AsciiKey(href.data(), href.size(), true, key))
        key = HrefKey(QString::fromUtf8(href)).toUtf8();
    keys.push_back(std::move(key));
    return QByteArrayView(keys.back());
}

// The UTF-8 key a text is looked up with (folded as HrefKey for an href, as it is for an id), in buffer.
// False for a text that is not valid UTF-16: no value read from a tree equals it.
bool LookupKey(const QString& text, bool bHref, QByteArray& buffer)
{
    if (AsciiKey(text.utf16(), text.size(), bHref, buffer))
        return true;
    // toUtf8 would turn a lone surrogate into a replacement character, and the key could then
    // match an href or id that really holds that character.
    if (!text.isValidUtf16())
        return false;
    buffer = (bHref ? HrefKey(text) : text).toUtf8();
    return true;
}

// A key of the look-up tables: UTF-8 bytes with their hash, so that a probe compares the bytes (which lie
// far apart in the tree) only where the hashes agree.
struct SKey
{
    SKey() = default;
    // The bytes are not copied: whoever makes a key for a table must keep them alive and unchanged
    // as long as the table.
    explicit SKey(QByteArrayView key) : bytes(key), hash(qHash(key)) {}
    QByteArrayView bytes;
    size_t hash = 0;

    friend bool operator==(const SKey& a, const SKey& b) { return a.hash == b.hash && a.bytes == b.bytes; }
};
size_t qHash(const SKey& key, size_t seed = 0)
{
    // The hash is worked out once, without the table's seed, and the seed is only mixed in here.
    // Growing a table therefore never reads the key bytes again.
    return key.hash ^ seed;
}
} // namespace

// The look-up tables over manifest and spine. They are filled together by Index() and replaced as
// a whole, never updated in place, so that positions, views and nodes in them always belong to the
// same state of the tree.
struct CDTBook3Package::SIndex
{
    // The document element and its change count when the tables were made.
    CXmlNode root;
    quint64 changes = 0;
    // The tables hold positions in items: a node handle costs a reference count to copy. The bytes of their
    // keys, and of ids and hrefs, are UTF-8 views of the attribute values in the tree, which hold while the
    // change count stays (and so for as long as the tables are used), or of the byte arrays in keys.
    CXmlNodeList items;                // the manifest's items in file order
    std::vector<QByteArrayView> ids;   // the id of each item (null when it has none)
    std::vector<QByteArrayView> hrefs; // the href of each item (null when it has none)
    QHash<SKey, qsizetype> itemById;   // the first item of each id
    QHash<SKey, qsizetype> itemByHref; // the first item of each non-empty href (HrefKey)
    std::vector<QByteArray> keys;      // folded hrefs that differ from the href, values joined from parts
    std::vector<CXmlNode> itemrefs;    // the spine's itemrefs in order
    std::vector<qsizetype> spineItems; // the item each of them names (-1 when none has its idref)
    // The package folder, for the document path it was worked out for.
    QString folderOf;
    QString folder;
    // The bytes of the key of the latest look-up, kept for its capacity.
    QByteArray lookup;

    // Takes the -1 of a failed look-up as well and gives a null node for it, so callers need not
    // test the position first.
    CXmlNode Item(qsizetype position) const { return position >= 0 ? items[position] : CXmlNode(); }
    // The empty text stands for a position of -1 as well as for an attribute the item does not
    // have.
    static QString Text(const std::vector<QByteArrayView>& values, qsizetype position)
    {
        return position >= 0 ? QString::fromUtf8(values[static_cast<size_t>(position)]) : QString();
    }
};

// Starts as an empty book from the template. The total time is written through the ordinary
// setter, which edits the document, so the modified flag is cleared last: a new package does not
// count as changed.
CDTBook3Package::CDTBook3Package()
{
    if (LoadTemplate(kTemplateId))
    {
        InitNamespaces();
        SetTotalTime(QStringLiteral("00:00:00.000"));
    }
    SetSelectionLanguage(1);
    SetModified(false);
}

// In a package whose format names 2005, the content item is derived from the type: "textNCX" gives
// "text", "audioNCX" gives "audio", and any other type "audio,text". The format is read from the
// document, so it has to be set before this is called. An empty value removes the type but leaves
// the content item as it is.
void CDTBook3Package::SetMultimediaType(const QString& value)
{
    SetMetaContent(QStringLiteral("dtb:multimediaType"), value);
    if (!GetFormat().contains(QLatin1String("2005")) || value.isEmpty())
        return;
    const QString type = value.toLower();
    const QString content = type == QLatin1String("textncx")    ? QStringLiteral("text")
                            : type == QLatin1String("audioncx") ? QStringLiteral("audio")
                                                                 : QStringLiteral("audio,text");
    SetMetaContent(QStringLiteral("dtb:multimediaContent"), content);
}

// Replaces the document by the 2005 template. When the template does not load, the method returns
// before it touches the index, the namespaces or the modified flag.
bool CDTBook3Package::StartAsZ3986Of2005()
{
    if (!LoadTemplate(kTemplate2005Id))
        return false;
    // The tables hold nodes and byte views of the document just replaced, so they are dropped at
    // once rather than at the next look-up.
    m_pIndex.reset();
    InitNamespaces();
    SetTotalTime(QStringLiteral("00:00:00.000"));
    SetModified(false);
    return true;
}

CDTBook3Package::~CDTBook3Package()
{
    // The tables refer into the tree, so they are released before the base class is torn down.
    m_pIndex.reset();
    TraceLog(QStringLiteral("Destroying package object.\n"));
}

// Passes on the result of the base class, 0 meaning failure. The message box and the log line come
// only while tracing is on; otherwise the caller has to act on the result itself.
int CDTBook3Package::Load(const QString& path, int flags)
{
    const int nResult = CXmlDomDoc::Load(path, flags);
    if (nResult != 0 && HasDocument())
    {
        // The selection prefixes depend on what this very file declares, so they are set up again
        // for each loaded document, before anyone asks for metadata.
        InitNamespaces();
        SetModified(false);
        // The book is opened: temporary files of saves that were killed go.
        if (FileExists(GetPath()) == 1)
            CSafeFileWriter::RemoveStaleTemporaryFilesIn(GetFolderPart(GetPath()));
    }
    else if (g_bTrace)
    {
        theLog << QStringLiteral("Error, failed to load \"") + path + QStringLiteral("\" .\n");
        MessageBoxById(kIdsPackageLoadFailed, path);
    }
    return nResult;
}

int CDTBook3Package::LoadXml(const QString& text, int flags)
{
    const int nResult = CXmlDomDoc::LoadXml(text, flags);
    if (nResult != 0 && HasDocument())
    {
        InitNamespaces();
        SetModified(false);
    }
    return nResult;
}

int CDTBook3Package::Save(const QString& path)
{
    // A failed write returns before the namespaces are touched. After a successful one they are
    // worked out again from the document as it now stands.
    if (!CXmlDomDoc::Save(path))
        return 0;
    InitNamespaces();
    return 1;
}

// Finds out which namespace the book uses for dc: and declares it for XPath, together with "nmsp"
// for the package namespace. Books differ in the Dublin Core URI they bind, and a selection such
// as "//dc:Creator" finds nothing when the prefix is bound to another URI than the one in the
// file.
void CDTBook3Package::InitNamespaces()
{
    if (!HasDocument())
    {
        TraceLog(QStringLiteral("Error, no document to declare the package namespaces on.\n"));
        return;
    }
    QString declarations = Declaration(QStringLiteral("nmsp"), kOebPackageNamespace);
    QString dcNamespace = kDublinCore10Namespace;
    const CXmlNode dcMetadata = FindDcMetadata();
    if (dcMetadata)
    {
        // The binding in scope at dc-metadata; failing that, the namespace the file's own dc: elements carry
        // (some files declare the prefix on every element only).
        QString uri = LookupNamespaceUri(dcMetadata, QStringLiteral("dc"));
        // The loop does not run when the look-up above found a binding. Otherwise it ends at the
        // first child element with a dc: name that has a namespace; comments and text in between
        // are passed over.
        for (CXmlNode child = GetFirstChild(dcMetadata); uri.isEmpty() && child;
             child = GetNextSibling(child))
        {
            if (GetNodeType(child) == EXmlNodeType::Element &&
                GetNodeName(child).startsWith(QLatin1String("dc:")))
                uri = GetNamespaceUri(child);
        }
        if (!uri.isEmpty())
            dcNamespace = uri;
        declarations += Declaration(QStringLiteral("dc"), dcNamespace);
    }
    // Kept for InsertDcElement, so that new elements land in the namespace the selections look in.
    // Without a dc-metadata element, or without any binding there, it is the Dublin Core 1.0 URI.
    m_strDcNamespace = dcNamespace;
    if (!SetSelectionNamespaces(declarations))
        ThePrompt().Ask(FormatMessageById(kIdsPackageNamespaceFailed, declarations), EPromptButtons::Ok,
                        EPromptIcon::Error);
    TraceLog(QStringLiteral("Initialization of package complete.\n"));
}

CXmlNode CDTBook3Package::FindDcMetadata() const
{
    // The first in document order that "//dc-metadata" selects: without a namespace, or in the one bound to
    // "nmsp". A walk that ends there, as it sits near the top, where the expression would visit every node
    // of a large manifest.
    const QString nmsp = GetNamespace();
    for (CXmlNode element = GetDocumentElement(); element; element = GetNextElement(element))
    {
        if (!IsElementNamed(element, "dc-metadata"))
            continue;
        const QString uri = GetNamespaceUri(element);
        if (uri.isEmpty() || uri == nmsp)
            return element;
    }
    return CXmlNode();
}

// ---- Metadata --------------------------------------------------------------------------------------------

QString CDTBook3Package::ElementText(const CXmlNode& node)
{
    CXmlNodeList texts;
    SelectNodes(QStringLiteral("descendant-or-self::text()"), texts, node);
    QString text;
    for (const CXmlNode& part : texts)
        text += GetNodeValue(part);
    return text.trimmed();
}

QString CDTBook3Package::Today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

QString CDTBook3Package::PackageFolder() const
{
    // Callers join an href directly to this folder, so they count on it ending with a separator.
    return GetFolderPart(GetPath());
}

// The expression is run over the whole document, but only direct children of parent are removed;
// matches elsewhere stay. The nodes are collected before the first removal, so removing one does
// not disturb the selection. True when at least one went; the modified flag is left to the caller.
bool CDTBook3Package::RemoveChildrenOf(const CXmlNode& parent, const QString& xpath)
{
    CXmlNodeList nodes;
    SelectNodes(xpath, nodes);
    bool bRemoved = false;
    for (const CXmlNode& node : nodes)
    {
        if (GetParentNode(node) == parent && RemoveChild(parent, node))
            bRemoved = true;
    }
    return bRemoved;
}

// Gives the text of the first element of that name in document order. The name includes its
// prefix, as in "dc:Title", and is put into the XPath as it is, so it must be a plain element
// name. A missing element and an empty one both give an empty text.
QString CDTBook3Package::GetDcElement(const QString& name)
{
    if (g_bTrace)
    {
        theLog << QStringLiteral("Getting dc meta item \"") + name + QStringLiteral("\".\n");
        theLog << QStringLiteral("Getting dc meta item \"//") + name + QStringLiteral("\".\n");
    }
    CXmlNode node;
    QString text;
    if (SelectSingleNode(QStringLiteral("//") + name, node))
        text = ElementText(node);
    if (text.isEmpty())
        TraceLog(QStringLiteral("Error, failed to get dc meta item.\n"));
    else
        TraceLog(QStringLiteral("Content = \"") + text + QStringLiteral("\".\n"));
    return text;
}

// Replaces rather than edits: the matches beside the first one are removed, then a single new
// element is added under dc-metadata. Attributes of the old elements go with them, which is why
// the identifier, found by its id attribute, has a setter of its own that keeps the element. An
// empty value only removes.
void CDTBook3Package::SetDcElement(const QString& name, const QString& value)
{
    CXmlNodeList nodes;
    if (SelectNodes(QStringLiteral("//") + name, nodes) > 0)
    {
        // The parent is taken from the first match and not assumed to be dc-metadata, so an
        // element that sits elsewhere is replaced too.
        const CXmlNode parent = GetParentNode(nodes[0]);
        if (RemoveChildrenOf(parent, QStringLiteral("//") + name))
            SetModified(true);
    }
    if (value.isEmpty())
        return;
    CXmlNode dcMetadata;
    if (!SelectSingleNode(QStringLiteral("//dc-metadata"), dcMetadata))
        return;
    const CXmlNode element = InsertDcElement(dcMetadata, name);
    if (!element)
        return;
    SetNodeText(element, value);
    SetModified(true);
}

// Matches any element with that name attribute, whatever the element is called or its namespace.
// The first in document order counts.
QString CDTBook3Package::GetMetaContent(const QString& name)
{
    CXmlNode meta;
    if (name.isEmpty() ||
        !SelectSingleNode(ByAttribute(QStringLiteral("//*"), QStringLiteral("name"), name), meta))
        return QString();
    return GetAttribute(meta, QStringLiteral("content"));
}

// Four cases: an item that exists is updated, or removed when the value is empty; one that does
// not exist is added under x-metadata, or left out when the value is empty. Setting an empty value
// is thus the way to delete an item.
void CDTBook3Package::SetMetaContent(const QString& name, const QString& value)
{
    if (name.isEmpty())
        return;
    CXmlNode meta;
    if (!SelectSingleNode(ByAttribute(QStringLiteral("//*"), QStringLiteral("name"), name), meta))
    {
        if (value.isEmpty())
            return;
        CXmlNode xMetadata;
        if (!SelectSingleNode(QStringLiteral("//x-metadata"), xMetadata))
        {
            // A value that has nowhere to go is reported to the user, as the method has no result
            // to tell the caller.
            ThePrompt().Ask(FormatMessageById(kIdsPackageNoMetaParent, name), EPromptButtons::Ok,
                            EPromptIcon::Error);
            return;
        }
        const CBstrArray attributes{QStringLiteral("name=") + name, QStringLiteral("content=") + value};
        InsertChildNode(xMetadata, QStringLiteral("meta"), &attributes);
        return;
    }
    if (value.isEmpty())
    {
        if (RemoveChild(GetParentNode(meta), meta))
            SetModified(true);
        return;
    }
    // An equal value is not written again, so calling the setter with what is already there leaves
    // the tree alone.
    if (GetAttribute(meta, QStringLiteral("content")) != value)
        SetAttribute(meta, QStringLiteral("content"), value);
}

// Today's date is only the answer given here; it is not written to the document. SetDate with an
// empty text does that.
QString CDTBook3Package::GetDate()
{
    const QString date = GetDcElement(QStringLiteral("dc:Date"));
    return date.isEmpty() ? Today() : date;
}

namespace
{
// The setting's value, else the value the first run writes for it.
QString DefaultOrFirstRun(const CStringSetting& setting)
{
    // The setting is read first; one that holds only white space counts as not set.
    const QString value = ReadSetting(setting).trimmed();
    if (!value.isEmpty())
        return value;
    for (const CFirstRunValue& first : kFirstRunDefaults)
        if (first.setting == &setting)
            return QString::fromLatin1(first.value);
    return QString();
}
} // namespace

// Completes format, language, date and publisher before they are needed, leaving alone what the
// book already has. The publisher falls back from one setting to the next and ends with "unknown",
// so it is never left empty; format and language stay empty when neither the setting nor the
// first-run table has a value.
void CDTBook3Package::FillRequiredMetadata()
{
    // The first candidate with a text, for an item that has none.
    const auto fill = [](const QString& current, std::initializer_list<QString> candidates)
    {
        // White space alone counts as no value here. An empty result means there is nothing to
        // write, either because the item is filled or because no candidate had a text.
        if (current.trimmed().isEmpty())
            for (const QString& candidate : candidates)
                if (!candidate.isEmpty())
                    return candidate;
        return QString();
    };
    if (const QString value = fill(GetFormat(), {DefaultOrFirstRun(kDefaultFormat)}); !value.isEmpty())
        SetFormat(value);
    if (const QString value = fill(GetLanguage(), {DefaultOrFirstRun(kDefaultLanguage)}); !value.isEmpty())
        SetLanguage(value);
    // The empty text asks for today's date, and only where the book has none.
    SetDate(QString());
    if (const QString value = fill(GetPublisher(), {DefaultOrFirstRun(kDefaultPublisher),
                                                    DefaultOrFirstRun(kDefaultRecordingAgency),
                                                    DefaultOrFirstRun(kDefaultVerozara), QStringLiteral("unknown")});
        !value.isEmpty())
        SetPublisher(value);
}

// An empty value does not clear the date: it makes sure there is one, writing today's only when
// none is found.
void CDTBook3Package::SetDate(const QString& value)
{
    if (!value.isEmpty())
        SetDcElement(QStringLiteral("dc:Date"), value);
    else if (GetDcElement(QStringLiteral("dc:Date")).isEmpty())
        SetDcElement(QStringLiteral("dc:Date"), Today());
}

// Works like SetDate, on the dtb:producedDate item: empty means today unless a date is there
// already.
void CDTBook3Package::SetProducedDate(const QString& value)
{
    if (!value.isEmpty())
        SetMetaContent(QStringLiteral("dtb:producedDate"), value);
    else if (GetProducedDate().isEmpty())
        SetMetaContent(QStringLiteral("dtb:producedDate"), Today());
}

// Appends to both lists in step, so names[i] goes with roles[i] as long as they came in equally
// long. The lists are not cleared, and the result counts what names held before as well. A creator
// without a role is reported as "aut".
int CDTBook3Package::GetCreators(QStringList& names, QStringList& roles)
{
    CXmlNodeList creators;
    SelectNodes(QStringLiteral("//dc:Creator"), creators);
    for (const CXmlNode& creator : creators)
    {
        const QString name = ElementText(creator);
        // Skipped before either list grows, which keeps the two in step.
        if (name.isEmpty())
            continue;
        const QString role = GetAttribute(creator, QStringLiteral("role"));
        names.append(name);
        roles.append(role.isEmpty() ? kAuthorRole : role);
    }
    return static_cast<int>(names.size());
}

// Replaces the creators by the given names. An empty role is filled with "aut" in the caller's
// list too. A name beyond the end of roles gets no role attribute and is read back by GetCreators
// as "aut". The result is the number of names passed in.
int CDTBook3Package::SetCreators(const QStringList& names, QStringList& roles)
{
    CXmlNodeList creators;
    if (SelectNodes(QStringLiteral("//dc:Creator"), creators) > 0 &&
        RemoveChildrenOf(GetParentNode(creators[0]), QStringLiteral("//dc:Creator")))
        SetModified(true);
    CXmlNode dcMetadata;
    if (!SelectSingleNode(QStringLiteral("//dc-metadata"), dcMetadata))
        return static_cast<int>(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
    {
        CBstrArray attributes;
        if (i < roles.size())
        {
            if (roles[i].isEmpty())
                roles[i] = kAuthorRole;
            attributes.append(QStringLiteral("role=") + roles[i]);
        }
        const CXmlNode creator = InsertDcElement(dcMetadata, QStringLiteral("dc:Creator"), &attributes);
        if (creator)
            SetNodeText(creator, names[i]);
    }
    return static_cast<int>(names.size());
}

// Prefers the first element with the role "aut": with an illustrator listed first and an author
// second, the author is returned. Only when no element has that role does the first creator stand
// in.
QString CDTBook3Package::GetAuthor()
{
    CXmlNode node;
    if (SelectSingleNode(ByAttribute(QStringLiteral("//*"), QStringLiteral("role"), kAuthorRole), node) ||
        SelectSingleNode(QStringLiteral("//dc:Creator"), node))
        return ElementText(node);
    return QString();
}

// Appends the non-empty texts to values without clearing it, so several names can be collected in
// one list.
void CDTBook3Package::GetDcList(const QString& name, QStringList& values)
{
    CXmlNodeList nodes;
    SelectNodes(QStringLiteral("//") + name, nodes);
    for (const CXmlNode& node : nodes)
    {
        const QString value = ElementText(node);
        if (!value.isEmpty())
            values.append(value);
    }
}

void CDTBook3Package::GetContributors(QStringList& values)
{
    GetDcList(QStringLiteral("dc:Contributor"), values);
}

void CDTBook3Package::GetSubjects(QStringList& values)
{
    GetDcList(QStringLiteral("dc:Subject"), values);
}

void CDTBook3Package::SetContributors(const QStringList& values)
{
    SetDcList(QStringLiteral("dc:Contributor"), values);
}

void CDTBook3Package::SetSubjects(const QStringList& values)
{
    SetDcList(QStringLiteral("dc:Subject"), values);
}

// Sets a repeatable element to the given values, in their order. An empty list, or one of empty
// texts only, leaves none. The document counts as modified only when something was removed or
// added.
void CDTBook3Package::SetDcList(const QString& name, const QStringList& values)
{
    CXmlNode dcMetadata;
    if (!SelectSingleNode(QStringLiteral("//dc-metadata"), dcMetadata))
        return;
    // The removal has to come first, as it would take the new elements along otherwise: they match
    // the same expression.
    bool bChanged = RemoveChildrenOf(dcMetadata, QStringLiteral("//") + name);
    for (const QString& value : values)
    {
        if (value.isEmpty())
            continue;
        const CXmlNode element = InsertDcElement(dcMetadata, name);
        if (element)
        {
            SetNodeText(element, value);
            bChanged = true;
        }
    }
    if (bChanged)
        SetModified(true);
}

CXmlNode CDTBook3Package::InsertDcElement(const CXmlNode& dcMetadata, const QString& name,
                                          const CBstrArray* attributes)
{
    // One declaration for all of them, on the element that holds the metadata.
    DeclareNamespace(dcMetadata, QStringLiteral("dc"), m_strDcNamespace);
    // Made in the namespace InitNamespaces chose, not a fixed one. An element in another Dublin
    // Core namespace would be written but not found by the "dc:" selections afterwards.
    return InsertChildNode(dcMetadata, name, attributes, CXmlNode(), m_strDcNamespace);
}

void CDTBook3Package::GetNarrators(QStringList& values)
{
    // Starts afresh, unlike GetDcList, which adds to what the list holds.
    values.clear();
    CXmlNodeList metas;
    SelectNodes(ByAttribute(QStringLiteral("//*"), QStringLiteral("name"), QStringLiteral("dtb:narrator")),
                metas);
    for (const CXmlNode& meta : metas)
    {
        const QString content = GetAttribute(meta, QStringLiteral("content"));
        if (!content.isEmpty())
            values.append(content);
    }
}

// Narrators are repeated meta items of the same name, so SetMetaContent, which handles a single
// one, cannot write them. The old ones directly under x-metadata are removed and one item is added
// for each non-empty name.
void CDTBook3Package::SetNarrators(const QStringList& values)
{
    CXmlNode xMetadata;
    if (!SelectSingleNode(QStringLiteral("//x-metadata"), xMetadata))
        return;
    if (RemoveChildrenOf(xMetadata, ByAttribute(QStringLiteral("//*"), QStringLiteral("name"),
                                                QStringLiteral("dtb:narrator"))))
        SetModified(true);
    for (const QString& value : values)
    {
        if (value.isEmpty())
            continue;
        const CBstrArray attributes{QStringLiteral("name=dtb:narrator"), QStringLiteral("content=") + value};
        InsertChildNode(xMetadata, QStringLiteral("meta"), &attributes);
    }
}

// Kept only for a book whose identifier marks it as an NLS book. For any other the empty text is
// passed on, which removes the item, so the identifier has to be set before this.
void CDTBook3Package::SetRecordingAgency(const QString& value)
{
    SetMetaContent(QStringLiteral("nls:recordingAgency"), IsNlsBook() ? value : QString());
}

// -1 tells a book without a total time from one whose time is zero.
int CDTBook3Package::GetTotalTimeMs()
{
    const QString text = GetTotalTime();
    return text.isEmpty() ? -1 : ClockTextToMs(text);
}

void CDTBook3Package::SetTotalTime(const QString& text)
{
    TraceLog(QStringLiteral("Setting length to \"") + text + QStringLiteral("\".\n"));
    SetMetaContent(QStringLiteral("dtb:totalTime"), text);
    if (g_bTrace)
        theLog << QStringLiteral("OK, new length is ") + QString::number(GetTotalTimeMs()) +
                      QStringLiteral(".\n");
}

void CDTBook3Package::SetTotalTimeMs(int ms)
{
    SetTotalTime(MsToClockText(ms));
}

// The result is the number of characters in the three texts together, so 0 means the book has no
// revision data at all.
int CDTBook3Package::GetRevision(QString& revision, QString& date, QString& description)
{
    revision = GetMetaContent(QStringLiteral("dtb:revision"));
    date = GetMetaContent(QStringLiteral("dtb:revisionDate"));
    description = GetMetaContent(QStringLiteral("dtb:revisionDescription"));
    return static_cast<int>(revision.size() + date.size() + description.size());
}

void CDTBook3Package::SetRevision(const QString& revision, const QString& date, const QString& description)
{
    // Each part is set on its own; an empty one removes its item.
    SetMetaContent(QStringLiteral("dtb:revision"), revision);
    SetMetaContent(QStringLiteral("dtb:revisionDate"), date);
    SetMetaContent(QStringLiteral("dtb:revisionDescription"), description);
}

// The book's identifier is the element whose id the package names in unique-identifier; where that
// leads nowhere, the first dc:Identifier is used. The id returned is always the one the package
// names, even if the text came from the fallback. False when there is no package element or no
// identifier.
bool CDTBook3Package::GetIdentifier(QString& text, QString& id)
{
    CXmlNode package;
    if (!SelectSingleNode(QStringLiteral("/package"), package))
        return false;
    id = GetAttribute(package, QStringLiteral("unique-identifier"));
    CXmlNode identifier;
    if (!(!id.isEmpty() &&
          SelectSingleNode(ByAttribute(QStringLiteral("//*"), QStringLiteral("id"), id), identifier)) &&
        !SelectSingleNode(QStringLiteral("//dc:Identifier"), identifier))
        return false;
    text = ElementText(identifier);
    return true;
}

// Changes the text in place, so the element keeps its id and other attributes. No element is
// created: when none carries the id, only the package's unique-identifier attribute is updated.
void CDTBook3Package::SetIdentifier(const QString& text, const QString& id)
{
    CXmlNode package;
    if (!SelectSingleNode(QStringLiteral("/package"), package))
        return;
    if (GetAttribute(package, QStringLiteral("unique-identifier")) != id)
        SetAttribute(package, QStringLiteral("unique-identifier"), id);
    CXmlNode identifier;
    if (id.isEmpty() ||
        !SelectSingleNode(ByAttribute(QStringLiteral("//*"), QStringLiteral("id"), id), identifier))
        return;
    if (ElementText(identifier) != text)
    {
        SetNodeText(identifier, text);
        SetModified(true);
    }
}

bool CDTBook3Package::IsNlsBook()
{
    QString text, id;
    if (!GetIdentifier(text, id))
        return false;
    // Compared without regard to letter case, so "US-NLS-..." passes as well as "us-nls-...".
    return text.startsWith(QLatin1String("us-nls"), Qt::CaseInsensitive);
}

// Turns an href from a book into a full path, or gives an empty text when it would lead out of the
// folder. For the folder "/books/a", "audio/../x.mp3" becomes "/books/a/x.mp3", while "../b/x.mp3"
// cleans to "/books/b/x.mp3" and is refused. The work is done on the text alone; whether the file
// exists is not asked.
QString CDTBook3Package::ResolveInsideFolder(const QString& folder, const QString& href)
{
    const QString relative = NormalizeSeparators(href);
    if (relative.isEmpty() || folder.isEmpty() || relative.startsWith(QLatin1Char('/')))
        return QString();
    // A drive letter or a scheme ("C:", "file:", "http:") before the first separator.
    const qsizetype nColon = relative.indexOf(QLatin1Char(':'));
    // A colon after the first separator belongs to a name, so "audio/a:b.mp3" goes on while
    // "C:/x.mp3" stops here.
    if (nColon >= 0 &&
        (relative.indexOf(QLatin1Char('/')) < 0 || nColon < relative.indexOf(QLatin1Char('/'))))
        return QString();
    const QString base = QDir::cleanPath(NormalizeSeparators(folder));
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + relative);
    // The separator at the end keeps "/books/ab/x" from passing as inside "/books/a". A root
    // folder such as "/" has one already and must not get a second.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    // The size test matters for a root folder, where the path of the folder itself equals the
    // prefix.
    return path.startsWith(prefix) && path.size() > prefix.size() ? path : QString();
}

QString CDTBook3Package::GetHelpFile()
{
    const QString value = GetMetaContent(QStringLiteral("prod:helpFile"));
    if (value.isEmpty())
        return QString();
    // The value comes from the book, so it is only used when it stays in the book's folder;
    // otherwise the result is empty, as if no help file were named.
    const QString path = ResolveInsideFolder(PackageFolder(), value);
    if (path.isEmpty())
        TraceLog(QStringLiteral("Help file \"") + value +
                 QStringLiteral("\" is not inside the book folder.\n"));
    return path;
}

// ---- Manifest --------------------------------------------------------------------------------------------

bool CDTBook3Package::IsIndexCurrent() const
{
    // All of these have to hold, as the tables keep views of attribute bytes in the tree: after
    // another document or any counted change the views may point at bytes that are gone.
    return m_pIndex && IsNodeOf(m_pIndex->root) && m_pIndex->root == GetDocumentElement() &&
           m_pIndex->changes == GetChangeCount();
}

// Returns the tables, built anew when the document has changed. The reference, and views taken
// from it, hold only until the next change to the document, so callers must not keep them across
// an edit.
CDTBook3Package::SIndex& CDTBook3Package::Index()
{
    if (IsIndexCurrent())
        return *m_pIndex;
    // Built on the side and put in place at the end, so m_pIndex never shows half-filled tables.
    // The cached folder starts empty again with it.
    auto index = std::make_unique<SIndex>();
    index->root = GetDocumentElement();
    index->changes = GetChangeCount();
    // Positions in this list are what the tables store; the parallel arrays ids and hrefs are
    // indexed the same way.
    index->items = ElementsNamed("item");
    const CXmlNodeList& items = index->items;
    const auto nItems = static_cast<size_t>(items.size());
    index->ids.resize(nItems);
    index->hrefs.resize(nItems);
    index->itemById.reserve(items.size());
    index->itemByHref.reserve(items.size());
    // A value of several nodes is joined into this buffer: one read so is kept in keys (the copy shares the
    // bytes, which the next value then leaves alone).
    QByteArray joined;
    const auto keep = [&](QByteArrayView value)
    {
        if (!value.isEmpty() && value.data() == joined.constData())
            index->keys.push_back(joined);
        return value;
    };
    // From the last item to the first, so that the first of each id or href is the one that stays; one
    // look-up for each.
    for (qsizetype i = items.size() - 1; i >= 0; --i)
    {
        const CXmlNode item = items[i];
        const auto position = static_cast<size_t>(i);
        const QByteArrayView id = keep(GetAttributeUtf8(item, "id", joined));
        index->ids[position] = id;
        // An item without an id attribute is not entered, while an empty id is. If items 0 and 3
        // share an id, 3 goes in first and 0 then takes its place.
        if (!id.isNull())
            index->itemById.insert(SKey(id), i);
        // The id has been put aside by keep before this call, which may fill joined again and
        // overwrite it.
        const QByteArrayView href = keep(GetAttributeUtf8(item, "href", joined));
        index->hrefs[position] = href;
        // The folded key may be new bytes, which ItemHrefKey then stores in keys; the unfolded
        // href stays in hrefs for building paths.
        if (!href.isEmpty())
            index->itemByHref.insert(SKey(ItemHrefKey(href, index->keys)), i);
    }
    // The spine's itemrefs in document order, as "//spine/itemref" selects them.
    const CXmlNodeList itemrefs = ElementsNamed("itemref");
    index->itemrefs.reserve(static_cast<size_t>(itemrefs.size()));
    index->spineItems.reserve(static_cast<size_t>(itemrefs.size()));
    for (const CXmlNode& itemref : itemrefs)
    {
        // Only an itemref directly inside a spine counts; others are left out of both arrays,
        // which must stay equally long.
        if (!IsElementNamed(GetParentNode(itemref), "spine"))
            continue;
        // The idref is used for this one probe and not stored, so it can stay in joined without a
        // copy in keys.
        index->spineItems.push_back(
            index->itemById.value(SKey(GetAttributeUtf8(itemref, "idref", joined)), -1));
        index->itemrefs.push_back(itemref);
    }
    m_pIndex = std::move(index);
    return *m_pIndex;
}

// The position of the first item with that id or href, or -1. An href is compared folded, so
// "Audio\A.mp3" finds "audio/a.mp3"; an id has to match exactly.
qsizetype CDTBook3Package::FindItem(const QString& key, bool bByHref)
{
    SIndex& index = Index();
    // The key's bytes live in index.lookup, which the next look-up overwrites; they are needed
    // only until the probe below is done.
    if (!LookupKey(key, bByHref, index.lookup))
        return -1;
    return (bByHref ? index.itemByHref : index.itemById).value(SKey(index.lookup), -1);
}

CXmlNode CDTBook3Package::GetManifestItem(const QString& id)
{
    if (g_bTrace)
        TraceLog(QStringLiteral("Getting manifest item ") + id + QStringLiteral(".\n"));
    // FindItem and this line work on the same tables, as nothing changes the document in between.
    // An unknown id gives a null node.
    return Index().Item(FindItem(id, false));
}

// Empty for an empty or unknown href, and also when the item found has no id.
QString CDTBook3Package::GetItemIdByHref(const QString& href)
{
    if (href.isEmpty())
        return QString();
    const qsizetype position = FindItem(href, true);
    return SIndex::Text(Index().ids, position);
}

// Goes from the path to the href relative to the package, to the id, to the item. An item without
// an id therefore has no type here.
QString CDTBook3Package::GetMediaType(const QString& path)
{
    const QString id = GetItemIdByHref(GetRelativePath(path));
    if (id.isEmpty())
        return QString();
    return GetAttribute(GetManifestItem(id), QStringLiteral("media-type"));
}

// The result is the length of the item's id, so it is to be tested against 0 and not against 1.
// Only the file name is looked up: "/books/a/x.smil" asks for the href "x.smil".
int CDTBook3Package::IsInManifest(const QString& path)
{
    if (path.isEmpty())
        return 0;
    return static_cast<int>(GetItemIdByHref(GetFileNamePart(path)).size());
}

// Full paths in document order, made by putting the folder before each href. The files are not
// checked for existence, and items without an href are left out.
int CDTBook3Package::GetManifestFiles(QStringList& paths)
{
    paths.clear();
    const QString folder = PackageFolder();
    CXmlNodeList items;
    SelectNodes(QStringLiteral("//item"), items);
    for (const CXmlNode& item : items)
    {
        const QString href = GetAttribute(item, QStringLiteral("href"));
        if (!href.isEmpty())
            paths.append(folder + NormalizeSeparators(href));
    }
    return static_cast<int>(paths.size());
}

// One row for each item, in document order, including items that lack an attribute; the text for
// it comes from GetAttribute.
int CDTBook3Package::GetManifest(CManifestList& list)
{
    list.clear();
    CXmlNodeList items;
    SelectNodes(QStringLiteral("//item"), items);
    for (const CXmlNode& item : items)
        list.append(CManifestItem(GetAttribute(item, QStringLiteral("id")),
                                  GetAttribute(item, QStringLiteral("media-type")),
                                  GetAttribute(item, QStringLiteral("href"))));
    return static_cast<int>(list.size());
}

// Brings the manifest into line with the list, matching by id: items whose id is not in the list
// go, known ones are updated, new ones are added. Items that stay are edited in place, so their
// other attributes survive and their order does not follow the list.
void CDTBook3Package::SetManifest(const CManifestList& list)
{
    CXmlNode manifest;
    if (!HasDocument() || !SelectSingleNode(QStringLiteral("//manifest"), manifest))
        return;
    bool bChanged = false;
    CXmlNodeList items;
    SelectNodes(QStringLiteral("child::item"), items, manifest);
    for (const CXmlNode& item : items)
    {
        if (list.FindById(GetAttribute(item, QStringLiteral("id"))) < 0 && RemoveChild(manifest, item))
            bChanged = true;
    }
    const QString hrefName = QStringLiteral("href");
    const QString typeName = QStringLiteral("media-type");
    for (const CManifestItem& row : list)
    {
        // Without an id a row can neither be matched to an item nor be named by the spine.
        if (row.m_strId.isEmpty())
            continue;
        CXmlNode item;
        if (SelectSingleNode(ByAttribute(QStringLiteral("child::*"), QStringLiteral("id"), row.m_strId), item,
                             manifest))
        {
            // Compared first, so that saving an unchanged list leaves the document unmodified.
            if (GetAttribute(item, hrefName) != row.m_strHref)
            {
                SetAttribute(item, hrefName, row.m_strHref);
                bChanged = true;
            }
            if (GetAttribute(item, typeName) != row.m_strMediaType)
            {
                SetAttribute(item, typeName, row.m_strMediaType);
                bChanged = true;
            }
            continue;
        }
        const CBstrArray attributes{QStringLiteral("id=") + row.m_strId,
                                    QStringLiteral("href=") + row.m_strHref,
                                    QStringLiteral("media-type=") + row.m_strMediaType};
        if (InsertChildNode(manifest, QStringLiteral("item"), &attributes))
            bChanged = true;
    }
    if (bChanged)
        SetModified(true);
}

// 1 when the item was added; 0 when there is no document or manifest, or when an element already
// has that href. The href is compared exactly here, letter case included. The id is not checked,
// so the caller has to bring one that is free.
int CDTBook3Package::AddManifestItem(const QString& id, const QString& href, const QString& mediaType)
{
    if (!HasDocument())
        return 0;
    TraceLog(QStringLiteral("Adding manifest item ") + id + QStringLiteral(".\n"));
    CXmlNode manifest;
    if (!SelectSingleNode(QStringLiteral("//manifest"), manifest))
        return 0;
    CXmlNode existing;
    if (SelectSingleNode(ByAttribute(QStringLiteral("//*"), QStringLiteral("href"), href), existing,
                         manifest))
        return 0;
    const CBstrArray attributes{QStringLiteral("id=") + id, QStringLiteral("href=") + href,
                                QStringLiteral("media-type=") + mediaType};
    return InsertChildNode(manifest, QStringLiteral("item"), &attributes) ? 1 : 0;
}

// ---- Spine -----------------------------------------------------------------------------------------------

QString CDTBook3Package::GetSpineItem(int code)
{
    // Only itemrefs are positions: a comment (or any other node) in the spine must not end the walk.
    if (!HasDocument())
        return QString();
    // Moves a position kept in m_nSpineIndex and returns the path of the file there; any other
    // code reads the current one again. An empty text means there is nothing at that position.
    // Whoever walks the spine moves the same position, so two walks cannot be mixed.
    SIndex& index = Index();
    const std::vector<CXmlNode>& itemrefs = index.itemrefs;
    const int nCount = static_cast<int>(itemrefs.size());
    if (nCount == 0)
        return QString();
    const int nLast = nCount - 1;
    // The spine may have shrunk since the last call, or the last step went past the end. With 3
    // itemrefs, a next from 2 goes to 3 and gives an empty text; another next is first brought
    // back to 2, steps to 3 and is empty again.
    if (m_nSpineIndex > nLast)
        m_nSpineIndex = nLast;
    switch (code)
    {
    case kPosFirst:
        m_nSpineIndex = 0;
        break;
    case kPosPrior:
        --m_nSpineIndex;
        break;
    case kPosNext:
        ++m_nSpineIndex;
        break;
    case kPosLast:
        m_nSpineIndex = nLast;
        break;
    default:
        break;
    }
    if (m_nSpineIndex < 0)
    {
        // A step before the first itemref gives an empty text and leaves the position at the first
        // one.
        m_nSpineIndex = 0;
        return QString();
    }
    if (m_nSpineIndex > nLast)
        return QString();
    const auto position = static_cast<size_t>(m_nSpineIndex);
    if (g_bTrace)
        TraceLog(QStringLiteral("Getting manifest item ") +
                 GetAttribute(itemrefs[position], QStringLiteral("idref")) + QStringLiteral(".\n"));
    // The tables already link each itemref to its item, so a step costs no search. An itemref with
    // no matching item has -1 here and gives an empty text, as does an item without an href.
    const QString href = SIndex::Text(index.hrefs, index.spineItems[position]);
    if (href.isEmpty())
        return QString();
    if (index.folderOf.isNull() || index.folderOf != GetPath())
    {
        // A null text in folderOf means the folder was not worked out yet. A document without a
        // path would look the same, so its null path is stored as an empty text that is not null,
        // and the folder is not computed at each step.
        index.folderOf = GetPath().isNull() ? QString(QLatin1String("")) : GetPath();
        index.folder = PackageFolder();
    }
    return index.folder + NormalizeSeparators(href);
}

// Puts a file into the spine right after the itemref with the given idref, and into the manifest
// if it is not listed there. 1 also when the spine holds the file already, in which case nothing
// is changed or moved; 0 when there is no spine or the insertion fails.
int CDTBook3Package::AddSpineItem(const QString& href, const QString& mediaType, const QString& afterIdref)
{
    TraceLog(QStringLiteral("Adding spine item ") + href + QStringLiteral(" before ") + afterIdref +
             QStringLiteral(".\n"));
    CXmlNode after;
    CXmlNode before;
    // InsertChildNode takes the node to insert before, so the sibling after the named itemref is
    // looked up. It stays null when that itemref is the last or does not exist.
    if (SelectSingleNode(ByAttribute(QStringLiteral("//itemref"), QStringLiteral("idref"), afterIdref),
                         after))
        before = GetNextSibling(after);
    CXmlNode item;
    const bool bListed =
        SelectSingleNode(ByAttribute(QStringLiteral("//item"), QStringLiteral("href"), href), item);
    if (bListed)
    {
        CXmlNode itemref;
        if (SelectSingleNode(ByAttribute(QStringLiteral("//itemref"), QStringLiteral("idref"),
                                         GetAttribute(item, QStringLiteral("id"))),
                             itemref))
            return 1;
    }
    CXmlNode spine;
    if (!SelectSingleNode(QStringLiteral("//spine"), spine))
        return 0;
    // A listed file keeps the id it has, so other references to it still hold; a new one gets an
    // id not yet in use, which the itemref and the manifest item then share.
    const QString idref =
        bListed ? GetAttribute(item, QStringLiteral("id")) : MakeUniqueId(QStringLiteral("smil"));
    const CBstrArray attributes{QStringLiteral("idref=") + idref};
    if (!InsertChildNode(spine, QStringLiteral("itemref"), &attributes, before))
        return 0;
    // Only after the itemref is in, so a failed insertion leaves no manifest item behind.
    if (!bListed)
        AddManifestItem(idref, href, mediaType);
    return 1;
}

// Only the file name becomes the href, so the SMIL file has to lie in the same folder as the
// package.
int CDTBook3Package::AddSmilToSpine(const CXmlDomDoc& smil, const QString& afterIdref)
{
    return AddSpineItem(GetFileNamePart(smil.GetPath()), QStringLiteral("application/smil"), afterIdref);
}
