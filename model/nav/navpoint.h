#pragma once

#include "model/records/labelinfo.h"

#include <QString>

#include <vector>

class CNavPointList;

// One point of the navigation tree: a heading of the NCX (levels 1 to 6), the root that stands for the
// title, or a paragraph, special-content or page-number point the document places between the headings.
// The links are plain references; the map that holds the point in its array owns it.
class CNavPoint
{
public:
    CNavPoint();
    CNavPoint(const CNavPoint& other);
    CNavPoint& operator=(const CNavPoint& other);
    virtual ~CNavPoint() = default;
    // Points come from blocks of their own, apart from the many small blocks of the XML trees read meanwhile:
    // a book's points live as long as the book, and mixed among short-lived blocks they leave the heap
    // fragmented for every tree read after them.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    // The audio mark bits of the point: 0x20 to 0x400 for NCX levels 1 to 6 (0x400 also for any other
    // level), outside the NCX 0x1 for a page number, 0x1000 for special content, 0x800 for a paragraph.
    quint32 GetMarkType() const;
    // Fills the list with the children in sibling order; 0 (list untouched) without children or list.
    int GetChildren(CNavPointList* list) const;
    // Sets the content to file + "#" + fragment; a null text (content unchanged) when either is empty.
    QString SetContentSrc(const QString& smilFile, const QString& fragment);
    // The content before its last "#" (all of it without "#"), and after it (empty without "#").
    QString GetContentFile() const;
    QString GetContentFragment() const;
    // Multi-line dump for the trace log.
    QString Describe() const;

    // Set for the root and for every point read from an NCX.
    bool m_bInNcx = false;
    // Volume (set member) that holds the content.
    int m_nVolume = 0;
    // Position in the array of the map that holds the point; -1 for a point no map holds.
    int m_nIndex = -1;
    // Depth in the tree: root 0, headings 1 to 6; a point outside the NCX has the depth of its place.
    int m_nLevel = 0;
    // Kind name given by the creator ("paragraph", "special", "pagenum"); empty for NCX points.
    QString m_bstrName;
    CNavPoint* m_pParent = nullptr;
    CNavPoint* m_pPrevSibling = nullptr;
    CNavPoint* m_pNextSibling = nullptr;
    CNavPoint* m_pFirstChild = nullptr;
    // "_root" for the root.
    QString m_bstrId;
    // NCX class ("level1", "p", "special", "pagenum" and whatever the book holds).
    QString m_bstrClass;
    // Dtbook element type of the content; "pagenum" marks a page-number point.
    QString m_bstrElementType;
    // Id of the custom test (skippable structure) the content belongs to.
    QString m_bstrSpecial;
    // SMIL file, "#", element id.
    QString m_bstrContent;
    QString m_bstrPageRef;
    LABELINFO m_label;
};

// An ordered list of points that owns none of them (the children of a point, for instance).
class CNavPointList : public std::vector<CNavPoint*>
{
public:
    int GetSize() const { return static_cast<int>(size()); }
    CNavPoint* GetAt(int index) const { return at(static_cast<size_t>(index)); }
    void Add(CNavPoint* point) { push_back(point); }
    void RemoveAll() { clear(); }
};
