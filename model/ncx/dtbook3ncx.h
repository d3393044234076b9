#pragma once

#include "model/ncx/navctrl.h"
#include "model/xml/xmlnode.h"

#include <QString>

struct AUDIOINFO;
struct LABELINFO;
class CCustomTestList;
class CNavList;
class CNavListCollection;
class CNavPoint;
class CPageMap;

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
    void WriteCustomTests(const CCustomTestList& tests);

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

    // Deepest level of the NCX points written by the last UpdateNavMap.
    int m_nDepthWritten = 0;

private:
    void ReadNavPoints(CNavPoint* parent, const CXmlNode& parentElement, int& deepest);
    CNavPoint* ReadNavPoint(const CXmlNode& element);
    void ReadPagePoint(const CXmlNode& element, CPageMap& pageMap);
    int ReadNavTargets(const CXmlNode& listElement, CNavList& list);
    void ReadNavLabel(const CXmlNode& element, LABELINFO& label);
    QString GetContentSrc(const CXmlNode& element) const;
    // Writes a chain of sibling points into the parent element, reusing its navPoint elements from the
    // cursor on (which moves past the ones used); 0 when an element could not be made.
    int WriteNavPoints(CNavPoint* first, const CXmlNode& parentElement, CXmlNode& cursor);
    // The node itself or the first navPoint element among its following siblings, or null.
    CXmlNode NextNavPointElement(CXmlNode node) const;
    // Removes the navPoint element at the cursor and every one after it.
    void RemoveNavPointsFrom(const CXmlNode& parentElement, CXmlNode cursor);
    // Sets an attribute only when its value differs; an empty value removes it.
    void SetAttributeIfChanged(const CXmlNode& element, const QString& name, const QString& value);
    void WriteNavList(const CXmlNode& root, const CNavList& list);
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
    // Whether the file follows the 2005-1 NCX, whose navPoint, navTarget and pageTarget need a playOrder.
    bool IsNcx2005();
    void WritePlayOrder();

    // The folder of this file while the nav map is read: label audio of nav points lies beside it.
    QString m_strFolder;
};
