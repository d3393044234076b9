#pragma once

#include "model/ncx/navctrl.h"
#include "model/xml/xmlnode.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

struct AUDIOINFO;
struct LABELINFO;
class CCustomTestList;
class CNavList;
class CNavListCollection;
class CNavPoint;
class CPageMap;
class CReadingOrder;

// The XML template of a new Z39.86-2005 NCX.
constexpr int kNcx2005TemplateId = 8531;

// The NCX of a Z39.86 book (NCX 1.1.0; 2005-1 files are read and written too). It builds the nav point
// tree from the navMap, the page map from the page list, the navigation lists from the other navList
// elements and the custom tests from the head, and writes all of them back before the file is saved.
// Elements are matched by local name, so files with and without the NCX namespace read alike.
class CDTBook3NCX : public CNavCtrl
{
public:
    // Starts from the new-file template (resource 8508).
    CDTBook3NCX();
    ~CDTBook3NCX() override = default;

    using CXmlDomDoc::Load;
    using CXmlDomDoc::Save;
    // Loads the file and, with a map, builds the nav map from it; the modified flag is then clear. The load
    // result (0 on failure, the document unchanged).
    virtual int Load(CNavMap* navMap, const QString& path, int flags = 0);
    // Writes the nav map and the depth, drops the working attributes "dur" and "startTime" and saves. The
    // page list, the navigation lists and the custom tests are written by their own operations first.
    virtual int Save(CNavMap* navMap, const QString& path);

    // Empties the map and builds it anew under a root labelled with the title; 0 without a navMap.
    int BuildNavMap(CNavMap* navMap);
    // Replaces the navPoints of the file by the NCX points of the map and writes the title; the modified
    // flag as it was before, which is also the result.
    int UpdateNavMap(CNavMap* navMap);
    // Fills the page map from the page list (navList of class "pagenum" or pageList); the page count.
    int BuildPageMap(CPageMap* pageMap);
    void WritePageList(CPageMap* pageMap);
    int ReadNavLists(CNavListCollection& lists);
    void WriteNavLists(const CNavListCollection& lists);
    int ReadCustomTests(CCustomTestList& tests);
    // A test new to a 2005 file is written with the bookStruct of its id (BookStructOf) when it has one.
    void WriteCustomTests(const CCustomTestList& tests);
    // The 2005 bookStruct of a custom test the program names ("pagenum": "PAGE_NUMBER"); empty for others.
    static QString BookStructOf(const QString& testId);
    // Whether the file follows the 2005-1 NCX, whose navPoint, navTarget and pageTarget need a playOrder.
    bool IsNcx2005();

    // meta dtb:depth; 0 when absent.
    int GetDepth();
    void SetDepth(int depth);
    QString GetGenerator();
    void SetGenerator(const QString& generator);
    // A null text or clip leaves that part as it is (a null clip removes the title audio).
    void SetTitle(const QString& text, const AUDIOINFO* clip);
    void SetAuthor(const QString& text, const AUDIOINFO* clip);
    int GetTitleAudio(AUDIOINFO& clip);
    int GetAuthorAudio(AUDIOINFO& clip);

    // The book's reading order, which playOrder follows in a 2005 file and which places the navTargets of an
    // NCX 1.1.0 file under their heading (mapRef); not owned. Without one, the playOrder values the file
    // holds stand for the reading order and targets new to the file come right after the one before them in
    // their list.
    void SetReadingOrder(const CReadingOrder* order) { m_pReadingOrder = order; }
    // The SMIL elements the book's save leaves out of its SMIL files (file name and fragment,
    // "a.smil#par_0003"): they hold nothing yet. A nav point, page or navigation target that refers to one is
    // not written (a point's children go under its nearest written ancestor), nor a pageRef naming such a
    // page; the model keeps them all for the save after their audio came. Not owned; null: all are written.
    void SetLeftOut(const QSet<QString>* elements) { m_pLeftOut = elements; }
    // The key of a reference in that set: its file name without folder, "#" and its fragment.
    static QString LeftOutKey(const QString& src);

    // A fingerprint of all UpdateNavMap, WritePageList and WriteNavLists write from the models and of this
    // object's own state they write with (its path, the elements left out, the pages the last WritePageList
    // left out), taken by a walk of the models alone, with a value of the caller's and its kind mixed in
    // (none by default). Any change of what they write changes it (a 64-bit cut of a cryptographic digest).
    quint64 WrittenFingerprint(const CNavMap& navMap, const CPageMap& pageMap,
                               const CNavListCollection& lists, quint64 value = 0,
                               quint64 valueKind = 0) const;

    // Deepest level of the NCX points written by the last UpdateNavMap.
    int m_nDepthWritten = 0;
    // How many navPoint elements the nav point being written lies in.
    int m_nNestingWritten = 0;

private:
    // A navPoint, pageTarget or navTarget with its content and its place in reading order.
    struct SNavItem;
    void ReadNavPoints(CNavPoint* parent, const CXmlNode& parentElement, int& deepest);
    CNavPoint* ReadNavPoint(const CXmlNode& element);
    void ReadPagePoint(const CXmlNode& element, CPageMap& pageMap);
    int ReadNavTargets(const CXmlNode& listElement, CNavList& list);
    void ReadNavLabel(const CXmlNode& element, LABELINFO& label);
    QString GetContentSrc(const CXmlNode& element) const;
    // Writes a chain of sibling points into the parent element before the cursor, reusing the navPoint
    // elements of the file by id (moved where they belong); the cursor ends on the navPoint element after the
    // last one written. 0 when an element could not be made.
    struct SNavPointElements;
    int WriteNavPoints(CNavPoint* first, const CXmlNode& parentElement, CXmlNode& cursor,
                       SNavPointElements& byId);
    // Writes a label clip into an audio element, leaving its attributes as they are when they already say
    // the same (a clock value keeps the form it was written in).
    void WriteClip(const CXmlNode& audio, const AUDIOINFO& clip);
    // The node itself or the first navPoint element among its following siblings, or null.
    CXmlNode NextNavPointElement(CXmlNode node) const;
    // Removes the navPoint element at the cursor and every one after it.
    void RemoveNavPointsFrom(const CXmlNode& parentElement, CXmlNode cursor, SNavPointElements& elements);
    // Sets an attribute only when its value differs; an empty value removes it.
    void SetAttributeIfChanged(const CXmlNode& element, const char* name, const QString& value);
    // Elements of a file that a write may use again, by id (elements without an id pair up in order).
    struct SElementsById
    {
        void Add(const QString& id, const CXmlNode& element);
        // The first element of the id not yet taken, or null.
        CXmlNode Take(const QString& id);

    private:
        // The elements in the order they were added, each with the next one of its id (-1 for none).
        struct SEntry
        {
            CXmlNode element;
            qsizetype next = -1;
        };
        std::vector<SEntry> m_entries;
        // Per id, the first entry not yet taken and the last one (-1 and -1 once all are taken).
        QHash<QString, std::pair<qsizetype, qsizetype>> m_chains;
    };
    // The navPoint elements of the file that a write of the nav map may use again. No table is made while
    // the file's elements come in the order of the map (a save of an unchanged map walks the file once).
    struct SNavPointElements
    {
        CXmlNode mapElement;
        bool bTable = false;
        SElementsById table; // the elements not written yet, once the order differs
    };
    // Puts the navPoint elements from the node to the end of the navMap (document order) into the table.
    void FillNavPointTable(const CXmlNode& from, SNavPointElements& elements);
    // The element to write a point of the id into at the cursor (in parentElement), or null for a new one.
    CXmlNode TakeNavPointElement(const QString& id, const CXmlNode& parentElement, const CXmlNode& cursor,
                                 SNavPointElements& elements);
    // Removes the navTarget and pageTarget children of a list element and keeps them for use again.
    void DetachTargets(const CXmlNode& list, SElementsById& targets);
    // Appends the element of the id kept for use again, or a new one of the name, and brings its id and the
    // attributes to the values given (an empty value: no attribute). Null when it could not be made.
    CXmlNode AppendElement(const CXmlNode& parent, const QString& name, const QString& id,
                           SElementsById& reusable,
                           std::initializer_list<std::pair<const char*, QString>> attributes);
    void WriteNavList(const CXmlNode& root, const CNavList& list, SElementsById& lists,
                      SElementsById& targets);
    void WriteNavLabel(const CXmlNode& element, const LABELINFO& label);
    void SetContent(const CXmlNode& element, const QString& src);
    // The first child element of a local name, or null.
    CXmlNode ChildElement(const CXmlNode& parent, const char* name) const;
    CXmlNode ChildElementOrNew(const CXmlNode& parent, const char* name);
    // The first element of a local name below the node, in document order, or null.
    CXmlNode FirstDescendant(const CXmlNode& node, const char* name) const;
    // The NCX's top-level elements (head, docTitle, docAuthor, navMap, pageList, navList) are children of its
    // root element; they are found there by local name, without a search of the whole document.
    CXmlNode TopElement(const char* name) const;
    // The first navList of class "pagenum" or pageList, whichever comes first; the flag tells which.
    CXmlNode PageListElement(bool& pageListForm) const;
    // The head's meta of a name. GetNcxMeta and SetNcxMeta work in the head and fall back on the document's
    // own meta search only for a file without one.
    CXmlNode HeadMeta(const QString& name) const;
    QString GetNcxMeta(const QString& name);
    void SetNcxMeta(const QString& name, const QString& value);
    // The text of an element's text nodes, as stored.
    QString ElementText(const CXmlNode& element) const;
    // Every navPoint, pageTarget and navTarget of the file in document order, placed in reading order. The
    // navPoints come from pPoints when given (those UpdateNavMap wrote, in document order), else from a
    // walk of the navMap.
    std::vector<SNavItem> NavItemsInReadingOrder(std::vector<SNavItem>* pPoints = nullptr);
    void WritePlayOrder(std::vector<SNavItem>* pPoints = nullptr);
    // Gives each navTarget of an NCX 1.1.0 file whose mapRef is missing or names no navPoint the heading it
    // lies under.
    void WriteMapRefs(std::vector<SNavItem>* pPoints = nullptr);
    void RemoveHeadMeta(const QString& name);

    // The folder of this file while the nav map is read: label audio of nav points lies beside it.
    QString m_strFolder;
    // The class the last nav point read gave the map's class names (empty before the first).
    QString m_strClassAdded;
    const CReadingOrder* m_pReadingOrder = nullptr;
    const QSet<QString>* m_pLeftOut = nullptr;
    // The ids of the pages the last WritePageList left out, whose pageRefs go too.
    QSet<QString> m_leftOutPages;
    bool IsLeftOut(const QString& src) const { return m_pLeftOut && m_pLeftOut->contains(LeftOutKey(src)); }
    // While Save writes the nav map: the navPoint elements written, in document order (their content and
    // element), so that numbering them takes no second walk.
    std::vector<SNavItem>* m_pWrittenPoints = nullptr;
};
