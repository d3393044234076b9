#pragma once

#include "model/xml/bstrarray.h"
#include "model/xml/xmlnode.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>

struct AUDIOINFO;
struct _xmlAttr;
struct SXmlParseOutcome;
class CXslStylesheet;

// Load flags of CXmlDomDoc::Load and CXmlDomDoc::LoadXml (a bit set).
constexpr int kXmlLoadValidate = 0x1;         // validate against the document's DTD; invalid fails the load
constexpr int kXmlLoadResolveExternals = 0x2; // read the DTD (only the DTDs the program ships are ever read)
constexpr int kXmlLoadAsync = 0x4;            // accepted; loading is always synchronous

// How whitespace-only text is kept when a document is loaded.
enum class EXmlContent
{
    // Element-only formats (package, NCX, SMIL, distInfo, bookshelf): whitespace-only text between elements
    // is dropped, so child walks see the elements only. Saving writes a line break between the tags.
    ElementOnly,
    // Text formats (dtbook, XHTML): every text node is kept as it is.
    Mixed,
};

// One XML document, the base of every XML book file format. Parsing never reaches the network, reads only
// the DTDs the program ships (DAISY public identifiers map to them) and never expands external entities of
// a book. XPath expressions name elements without a prefix: when a selection finds nothing it runs once more
// with "nmsp:" before every element name test, "nmsp" being bound to the document's default namespace.
// Nodes are handed out as CXmlNode handles that never dangle (see xmlnode.h).
// The tree a document holds and the changes made to it since it was parsed: two equal stamps of a document
// mean the same text. A load, a copy and every change through the document move it; a document without a
// tree has the empty stamp.
struct SXmlStamp
{
    quint64 tree = 0;
    quint64 changes = 0;
    bool operator==(const SXmlStamp&) const = default;
};

class CXmlDomDoc
{
public:
    CXmlDomDoc();
    virtual ~CXmlDomDoc();
    CXmlDomDoc(const CXmlDomDoc&) = delete;
    CXmlDomDoc& operator=(const CXmlDomDoc&) = delete;

    // ---- Loading and saving
    // ---------------------------------------------------------------------------------

    // Loads a file. On success the number of characters of the loaded text (> 0), the namespace bound, the
    // modified flag clear and the path the full path of the file. On failure 0 and the document keeps its
    // earlier content and path: a missing file (traced), a parse or validation error (reported through the
    // prompt with file, line and column). http(s) addresses are read through the URL reader.
    virtual int Load(const QString& path, int flags = 0);
    // Parses a text. 1 on success (the path is not changed), 0 for an empty text or a parse error (reported;
    // the earlier content stays).
    virtual int LoadXml(const QString& text, int flags = 0);
    // Makes this document's tree a deep copy of another document's, declaration included; the path stays and
    // the modified flag is cleared. False (nothing changed) when the other has no tree or copying failed.
    bool CopyDocument(const CXmlDomDoc& source);
    // Parses the XML template resource of an id (FindResource(id, "xml")); the path becomes "#" and the id.
    // 0 without a message when the resource is missing; 0 after a report for a parse error.
    int LoadTemplate(int resourceId);
    // Loads one of the program's own stylesheets (a ":/" resource or a file of the installed data folder)
    // into an object of its own; this document is not changed. Null for any other address or on failure.
    virtual std::unique_ptr<CXslStylesheet> LoadXslt(const QString& address);
    // Writes the document (empty path: the current path) as UTF-8 with a line break between the tags of
    // element-only content, through a temporary file renamed over the old one. 1 on success (the path is
    // then the written one and the modified flag clear); 0 without a path or when writing fails (reported),
    // and then the content, the path, the modified flag and any old file are unchanged.
    virtual int Save(const QString& path = QString());
    // Save after taking the attributes of these names (without a prefix) from every element, in the one walk
    // that writes the document (RemoveAttributesEverywhere and Save would take two). The attributes are gone
    // also when the writing fails, and the document is then marked modified.
    int SaveWithoutAttributes(const QString& path, const std::vector<const char*>& names);
    // Save without the attributes of names (without a prefix) on any element and of elementNames on the
    // elements of the local name element, which stay in the tree: the one walk that writes the document
    // leaves them out.
    int SaveLeavingOut(const QString& path, const std::vector<const char*>& names, const char* element,
                       const std::vector<const char*>& elementNames);
    // Writes the text Save would write, followed by "\n", to a file (a debug copy).
    void DumpToFile(const QString& path);

    virtual void SetModified(bool bModified);
    virtual bool IsModified() const;
    // A null path is ignored.
    void SetPath(const QString& path);
    QString GetPath() const { return m_bstrDocPath; }

    // Binds "nmsp" to a namespace URI; a null URI binds the default namespace of the document element.
    virtual void SetNamespace(const QString& uri = QString());
    // The namespace URI bound to "nmsp"; empty when none.
    QString GetNamespace() const { return m_bstrNamespace; }
    virtual QString GetNamespaceUri(const CXmlNode& node) const;
    // The namespace URI a prefix has in scope at a node (an empty prefix: the default namespace); empty when
    // the prefix is not declared there.
    QString LookupNamespaceUri(const CXmlNode& node, const QString& prefix) const;
    // Declares a prefix for a URI on an element (nothing when the prefix has that URI in scope there
    // already), so that elements made below it with that prefix and URI need no declaration of their own.
    // False for a non-element, an empty or invalid prefix, or a prefix the element itself declares otherwise.
    bool DeclareNamespace(const CXmlNode& element, const QString& prefix, const QString& uri);
    // Binds the prefixes of a declaration text "xmlns:p='uri' xmlns:q='uri' " for XPath: "nmsp" through
    // SetNamespace, any other prefix beside it, in place of the prefixes an earlier call bound. False, with
    // nothing changed, when the text is not such a list.
    bool SetSelectionNamespaces(const QString& declarations);
    // XPath is the only selection language here: 1 traces the switch, anything else changes nothing.
    void SetSelectionLanguage(int language);

    // The "content" of the first element whose "name" is the name; empty when there is none.
    virtual QString GetMeta(const QString& name);
    // Creates (as the first child of "head"), changes or (with an empty value, inside "dc-metadata") removes
    // the metadata element of a name.
    virtual void SetMeta(const QString& name, const QString& value);

    // How whitespace-only text is kept at the next load (ElementOnly unless a format says otherwise).
    void SetContentKind(EXmlContent kind) { m_eContent = kind; }
    EXmlContent GetContentKind() const { return m_eContent; }

    bool HasDocument() const { return m_pTree != nullptr; }
    // A number that changes whenever the tree does (a load gives a new tree, whose count starts again): what
    // a caller worked out from the tree holds while this number and the document element stay the same.
    quint64 GetChangeCount() const;
    SXmlStamp GetChangeStamp() const;
    // True when the node belongs to the tree this document holds now.
    bool IsNodeOf(const CXmlNode& node) const;
    // True when the node belongs to that tree and is in it: below the document node, not detached or made
    // and not yet inserted (an attribute: on such an element).
    bool IsInTree(const CXmlNode& node) const;
    CXmlNode GetDocumentNode() const;
    CXmlNode GetDocumentElement() const;

    // ---- Selection
    // --------------------------------------------------------------------------------------------

    // The first node an expression selects. Without a context the expression runs from the document node.
    // 1 when a node was found (node set), else 0 (node reset).
    virtual int SelectSingleNode(const QString& xpath, CXmlNode& node, const CXmlNode& context = CXmlNode());
    // Every node an expression selects, in document order. Without a context the expression runs from the
    // document element. The number of nodes; with 0 the list is empty.
    virtual int SelectNodes(const QString& xpath, CXmlNodeList& list, const CXmlNode& context = CXmlNode());
    // The first element of a name anywhere ("//" + name, run once without the namespace retry), or null.
    CXmlNode SelectByName(const QString& name);
    // Every element of the document whose name without its prefix is the ASCII name, in document order; makes
    // no text, like IsElementNamed.
    CXmlNodeList ElementsNamed(const char* localName) const;
    // The first element whose attribute of an ASCII name without prefix has exactly the value: after the
    // node in document order and not below it (the following axis), or anywhere with a null node; null when
    // there is none, and after an attribute. Makes no text on the way, for searches of large trees.
    CXmlNode FindElementByAttribute(const char* name, const QString& value,
                                    const CXmlNode& after = CXmlNode()) const;
    // Runs an expression once, without the namespace retry, and inserts a new element under the first node
    // found (InsertChildNode); null when nothing was found.
    CXmlNode CreateElementAt(const QString& xpath, const QString& name,
                             const CBstrArray* attributes = nullptr, const CXmlNode& refChild = CXmlNode(),
                             const QString& namespaceUri = QString());

    // ---- Creation and structure
    // -----------------------------------------------------------------------------

    // A new node not yet in the tree (element, attribute or text), or null. An element with a namespace URI
    // and a qualified name "p:n" declares the prefix p for it.
    CXmlNode CreateNode(EXmlNodeType type, const QString& name, const QString& namespaceUri = QString());
    // A new processing instruction not yet in the tree, or null when the target is no XML name or the data
    // holds "?>".
    CXmlNode CreateProcessingInstruction(const QString& target, const QString& data);
    // Sets a new empty attribute (no namespace, or the namespace of its prefix in scope) on an element.
    CXmlNode CreateAttribute(const CXmlNode& element, const QString& name);
    // Inserts a node (a new one, or one moved from elsewhere in this document) under a parent before a
    // reference child, or last without one. An element without a namespace takes the default namespace in
    // scope at its new place, as it would after saving and reloading. The inserted node, or null.
    CXmlNode InsertBefore(const CXmlNode& parent, const CXmlNode& newChild,
                          const CXmlNode& refChild = CXmlNode());
    // Creates an element (empty URI: no namespace before insertion) with the attributes of a name=value list,
    // inserts it under the parent before the reference child (or last) and sets the modified flag. A prefix
    // bound to the URI in scope at the parent is used as it is, without a declaration on the new element.
    CXmlNode InsertChildNode(const CXmlNode& parent, const QString& name,
                             const CBstrArray* attributes = nullptr, const CXmlNode& refChild = CXmlNode(),
                             const QString& namespaceUri = QString());
    // Removes a node from its parent; it stays valid, detached, for as long as the document lives. The node,
    // or null when it had no parent.
    CXmlNode RemoveChild(const CXmlNode& parent, const CXmlNode& child);
    CXmlNode RemoveNode(const CXmlNode& node);
    // Puts a new child in the place of an old one (the old one is detached as by RemoveChild).
    CXmlNode ReplaceChild(const CXmlNode& parent, const CXmlNode& newChild, const CXmlNode& oldChild);
    // A copy of a node (with its subtree when deep), not yet in the tree.
    CXmlNode CloneNode(const CXmlNode& node, bool bDeep = true);
    // A copy of a node of another document (with its subtree when deep), made for this one and not yet in
    // its tree; the namespaces the copy uses are declared on it. Null for a null node, a document, a
    // document type or an attribute, and when this document holds no tree.
    CXmlNode ImportNode(const CXmlDomDoc& source, const CXmlNode& node, bool bDeep = true);
    // Moves every child node of the source, in order, to the end of the target.
    void MoveChildren(const CXmlNode& target, const CXmlNode& source);
    CXmlNode GetParentNode(const CXmlNode& node) const;
    // The next node in document order: the first child, else the next sibling, else the next sibling of the
    // nearest ancestor that has one; null at the end.
    CXmlNode GetNextNode(const CXmlNode& node) const;
    CXmlNode GetFirstChild(const CXmlNode& node) const;
    CXmlNode GetNextSibling(const CXmlNode& node) const;
    CXmlNode GetPreviousSibling(const CXmlNode& node) const;
    // The same moves over elements only, other nodes passed over; null where there is none.
    CXmlNode GetParentElement(const CXmlNode& node) const;
    CXmlNode GetFirstChildElement(const CXmlNode& node) const;
    CXmlNode GetLastChildElement(const CXmlNode& node) const;
    CXmlNode GetNextSiblingElement(const CXmlNode& node) const;
    CXmlNode GetPreviousSiblingElement(const CXmlNode& node) const;
    // The first element after the node's subtree (the following axis), and the next element in document
    // order (its first child element, else that).
    CXmlNode GetFollowingElement(const CXmlNode& node) const;
    CXmlNode GetNextElement(const CXmlNode& node) const;

    // ---- Names, attributes, text
    // ----------------------------------------------------------------------------

    EXmlNodeType GetNodeType(const CXmlNode& node) const;
    // The qualified name ("dc:Title"); "#text", "#comment", "#cdata-section", "#document" for those nodes;
    // empty for a null node.
    QString GetNodeName(const CXmlNode& node) const;
    // The name without its prefix.
    QString GetLocalName(const CXmlNode& node) const;
    // True when the node is an element whose name without its prefix is the ASCII name; makes no text, for
    // walks over large trees.
    bool IsElementNamed(const CXmlNode& node, const char* localName) const;
    // The first child element of a node, and the first element after a node among its siblings, whose name
    // without its prefix is the ASCII name; null when there is none. Make no text, like IsElementNamed.
    CXmlNode FirstChildElement(const CXmlNode& parent, const char* localName) const;
    CXmlNode NextSiblingElement(const CXmlNode& node, const char* localName) const;
    // True when an element at or below the node, of the ASCII local name, has the attribute (an ASCII name
    // without prefix), and with values given (null-terminated), has it with one of them in any letter case
    // (a value with letters beyond ASCII counts as one of them).
    // Makes no text, like IsElementNamed: a check over a whole large tree.
    bool HasElementWithAttribute(const CXmlNode& top, const char* localName, const char* attribute,
                                 const char* const* values = nullptr) const;
    // One test of HasElementWithAnyAttribute: an element's ASCII local name, its attribute and, when not
    // null, the values it may have, as HasElementWithAttribute takes them. With bAbsent the test is passed
    // by an element of the name that lacks the attribute instead (values are then not looked at).
    struct SAttributeTest
    {
        const char* localName;
        const char* attribute;
        const char* const* values = nullptr;
        bool bAbsent = false;
    };
    // True when an element at or below the node passes any of the tests: several checks in one walk.
    bool HasElementWithAnyAttribute(const CXmlNode& top, std::initializer_list<SAttributeTest> tests) const;
    // False only when no element of the document can have the local name: its tree is as the parser made it,
    // and the parser's dictionary, which holds every name it read, lacks the name. Looks at no node, so it
    // spares a search of a large tree for a name it seldom has; true tells nothing.
    bool MayHaveElementNamed(const char* localName) const;
    // 1 when the node's name equals the name exactly (letter case counts).
    int IsNodeName(const CXmlNode& node, const QString& name) const;
    // The attribute's text; empty when the node, the name or the attribute is missing.
    QString GetAttribute(const CXmlNode& node, const QString& name) const;
    // The same value for an ASCII name without prefix, as UTF-8 read in place (a value of several nodes, such
    // as entity references, is joined into buffer): the view holds while GetChangeCount stays the same and
    // buffer is not touched. A null view when the node, the name or the attribute is missing; an empty, not
    // null, view for an empty value. Makes no text, for tables over large trees.
    QByteArrayView GetAttributeUtf8(const CXmlNode& node, const char* name, QByteArray& buffer) const;
    // Visits each element at or below top that has the attribute (an ASCII name without prefix), in
    // document order, with the value GetAttributeUtf8 gives, until visit answers false. Makes no text and no
    // handle of the elements without it: a walk of a large tree. visit must leave the tree as it is.
    void VisitAttribute(const CXmlNode& top, const char* name,
                        const std::function<bool(const CXmlNode&, QByteArrayView)>& visit) const;
    bool HasAttribute(const CXmlNode& node, const QString& name) const;
    // The attribute is there with a value that is not empty.
    bool HasAttributeValue(const CXmlNode& node, const QString& name) const;
    // Sets an attribute; an empty value removes it instead (result 0). 1 when set; sets the modified flag.
    int SetAttribute(const CXmlNode& node, const QString& name, const QString& value);
    // Removes an attribute; sets the modified flag whenever the node is an element.
    void RemoveAttribute(const CXmlNode& node, const QString& name);
    // ParseClock of an attribute's value, and SetAttribute of a time as clock text (MsToClockText): the clip
    // times of SMIL files, read and written without making texts on the way.
    int GetClockAttribute(const CXmlNode& node, const QString& name) const;
    int SetClockAttribute(const CXmlNode& node, const QString& name, qint64 ms);
    // Removes each named attribute from every element of the document.
    virtual void RemoveAttributesEverywhere(const CBstrArray& names);
    // The first text node at or below the node gets the text; without one a text node is appended. Does not
    // touch the modified flag.
    void SetNodeText(const CXmlNode& node, const QString& text);
    // The same for a UTF-8 text, which need not end with a NUL: a piece of a node's value, this node's too.
    void SetNodeTextUtf8(const CXmlNode& node, QByteArrayView text);
    // The text nodes at or below the node, each followed by one blank unless the text then ends with one;
    // then " \n", " \r" and "\n" become " " and "\r" is dropped.
    QString GetText(const CXmlNode& node) const;
    // The values of the text and CDATA nodes at or below the node joined with nothing between, line breaks
    // and blanks as they stand; empty when there are none.
    QString GetTextContent(const CXmlNode& node) const;
    // Whether a text or CDATA node at or below the node holds a character other than XML white space (blank,
    // tab, line feed, carriage return): false for the white space that lays out mixed content. Makes no text.
    bool HasNonBlankText(const CXmlNode& node) const;
    // Whether an element of the ASCII local name lies below the node (the node itself not counted). Makes no
    // text.
    bool HasElementBelow(const CXmlNode& node, const char* localName) const;
    // The elements below top, in document order, that are named one of the containers' ASCII local names and
    // hold no element but such containers that hold nothing else in turn (an empty one too), each taken
    // with what it holds. The search goes down through containers only (the other elements and what they
    // hold are passed over), and except is never taken itself (what it holds is searched). In a SMIL body
    // with "par" and "seq": the time containers that hold nothing to play.
    CXmlNodeList HollowContainersBelow(const CXmlNode& top, std::initializer_list<const char*> containers,
                                       const CXmlNode& except = CXmlNode()) const;
    // The value of a text, comment, attribute or CDATA node; empty for other nodes.
    QString GetNodeValue(const CXmlNode& node) const;
    // The same for a text, CDATA, comment or instruction node as UTF-8 read in place: the view holds while
    // GetChangeCount stays the same. A null view for other nodes. Makes no text.
    QByteArrayView GetNodeValueUtf8(const CXmlNode& node) const;
    // The XML text of a node (null: the whole document, as Save writes it).
    QString GetXml(const CXmlNode& node = CXmlNode()) const;
    qsizetype GetXmlLength(const CXmlNode& node = CXmlNode()) const;
    // The XML text of the whole document laid out for reading and editing as source, one tag a line only
    // where a line break is no text: parsed again as it stands, it gives back the same text in every element
    // of mixed content, and the insides of comments, CDATA sections and instructions are never touched. An
    // element-only document reads as Save writes it. A text document (Mixed) breaks only between the children
    // of the elements its DTD declares to hold elements alone (the DTD it was read with, else the program's
    // copy of the one its document type names), and nowhere without such a DTD.
    QString GetSourceXml() const;

    // ---- Identifiers, paths, transforms, clips, clock values
    // -------------------------------------------------

    // "prefix_NNNN" (at least four digits) not used as an "id" in the document; empty without a document.
    QString MakeUniqueId(const QString& prefix);
    // Counts the id as used although no element holds it: MakeUniqueId gives it no more, as it would not
    // after an element that held it was removed.
    void ReserveId(const QString& id);
    // The path relative to the document's folder, with '/' separators and its letter case kept; a path
    // outside the folder is written with "../" steps. For a document read from an address, an address of the
    // same scheme and host is made relative as a URL (RelativeAddress); other addresses, and the paths of a
    // document without a folder, stay as they are.
    virtual QString GetRelativePath(const QString& path) const;
    static void SplitFragment(const QString& text, QString& path, QString& fragment);
    // Transforms a node (null: the document) with one of the program's stylesheets; empty on failure.
    QString TransformNode(const QString& stylesheetAddress, const CXmlNode& node = CXmlNode());
    QString TransformNode(const CXslStylesheet& stylesheet, const CXmlNode& node = CXmlNode());
    // Fills a clip from the attributes "src", "type", "clipBegin", "clipEnd", "startTime". A relative source
    // resolves against the document's folder (as a URL for a document read from an address); a missing time
    // gives -1.
    virtual void GetAudioClip(const CXmlNode& node, AUDIOINFO& clip);
    // Writes a clip with a duration into "src" (relative path), "clipBegin", "clipEnd", "dur", "startTime";
    // a clip without duration removes the node from its parent instead.
    virtual void SetAudioClip(const CXmlNode& node, const AUDIOINFO& clip);
    virtual QString FormatClock(int ms) const;
    // -1 for an empty or missing text.
    virtual int ParseClock(const QString& text) const;

protected:
    // Per prefix, the last identifier issued ("par_0012") and its number.
    struct SIdCounter
    {
        int number = 0;
        QString last;
    };
    QHash<QString, SIdCounter> m_idCounters;
    QString m_bstrNamespace; // the URI bound to "nmsp"; empty when none
    QString m_bstrVersion;   // version text; formats fill it
    QString m_bstrDocPath;   // path or address; "#" and the id after a template load
    bool m_bModified = false;

private:
    // Prefixes bound for XPath besides "nmsp" (SetSelectionNamespaces), as prefix and URI.
    QList<QPair<QString, QString>> m_selectionPrefixes;

    friend class CXmlAccess;
    int Parse(const QByteArray& bytes, const QString& url, int flags, const QString& reportPath);
    // The tree of a parse of sourceBytes bytes becomes the document's; a failed parse is reported (as coming
    // from reportPath) and leaves the document as it was. 1 when adopted.
    int AdoptParsed(SXmlParseOutcome&& outcome, qsizetype sourceBytes, const QString& reportPath);
    void Adopt(std::shared_ptr<CXmlTree> tree);
    _xmlNode* Own(const CXmlNode& node) const;
    // InsertChildNode's short way for an element of a plain name without a namespace under an element; null
    // (nothing done) where it does not apply.
    CXmlNode InsertNewElement(const CXmlNode& parent, const QString& name, const CXmlNode& refChild);
    CXmlNode Wrap(_xmlNode* node) const;
    int Select(const QString& xpath, _xmlNode* start, bool bRetry, std::vector<_xmlNode*>& found,
               bool bFirstOnly);
    // The text of the document; attributes named in pDropNames are left out and gathered into pDropped.
    // With a sink, the text goes to it a piece at a time as it is made, and only the rest is returned.
    // bSourceLayout: as GetSourceXml lays it out.
    QByteArray Serialize(const std::vector<const char*>* pDropNames = nullptr,
                         std::vector<_xmlAttr*>* pDropped = nullptr, const char* element = nullptr,
                         const std::vector<const char*>* pElementDropNames = nullptr,
                         const std::function<bool(const QByteArray&)>* pSink = nullptr,
                         bool bSourceLayout = false) const;
    // Writes the text made by text (given a sink for its pieces, see Serialize) through a temporary file.
    int Write(const QString& path,
              const std::function<QByteArray(const std::function<bool(const QByteArray&)>*)>& text);

    int ClockValue(_xmlAttr* attr) const;
    // The file a clip's "src" names, resolved against this document; the last one is kept, as most clips of
    // a file name the same audio.
    QString ClipSource(_xmlAttr* attr) const;
    struct SClipSource
    {
        QByteArray raw;
        QString docPath;
        QString resolved;
    };
    mutable SClipSource m_lastClipSource;

    std::shared_ptr<CXmlTree> m_pTree;
    EXmlContent m_eContent = EXmlContent::ElementOnly;
    // The folder of the document path (empty for a template), for relative paths and clip sources.
    const QString& DocumentFolder() const;
    mutable QString m_folderOf; // the document path m_folder was worked out for
    mutable QString m_folder;
};

// IsParagraphTag of a node's qualified name ("p", "span"; letter case ignored): 0 for a null node and for
// nodes other than elements. The node may belong to any document.
int IsParagraphNode(const CXmlNode& node);
