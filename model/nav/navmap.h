#pragma once

#include "model/nav/navpoint.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The book's navigation tree: every point of one book linked under a single root (the title). The array
// holds the points, the root first; a map built by a reader is in document order, points added later by
// AddNavPoint with its append flag go to the end. The map owns the points in its array. Every lookup is a
// linear scan; the walkers follow the links in document order (pre-order).
class CNavMap
{
public:
    // Level limit that visits every point.
    static constexpr int kAnyLevel = 12;
    // Direction codes of the label search.
    static constexpr int kFirst = 14;
    static constexpr int kPrior = 15;
    static constexpr int kNext = 16;
    static constexpr int kLast = 17;

    CNavMap();
    virtual ~CNavMap();
    CNavMap(const CNavMap&) = delete;
    CNavMap& operator=(const CNavMap&) = delete;

    // Empties the map, then makes the point the root ("_root", in the NCX, level 0, no links) and takes it.
    void SetRootNavPoint(std::unique_ptr<CNavPoint> point);
    // Appends a point to the array as it is (links untouched; m_nIndex its place) and takes it; readers use
    // it while they link the tree themselves.
    CNavPoint* AppendNavPoint(std::unique_ptr<CNavPoint> point);
    // Links a new point into the tree: under the given parent (before the given child of it, else last),
    // or, without a parent, by its level relative to the current point. With the append flag the map takes
    // the point into its array; otherwise it stays the caller's. The point becomes current; none (nothing
    // changed, the point still the caller's) when refused. A caller that knows the parent's last child may
    // name it (lastChild, a point linked in this map) to spare the walk along the parent's children where
    // the point goes last; a point that is not the parent's last child is passed over.
    CNavPoint* AddNavPoint(CNavPoint* point, CNavPoint* parent = nullptr, CNavPoint* nextSibling = nullptr,
                           bool bAppend = true, CNavPoint* lastChild = nullptr);
    // Unlinks the point and deletes it with its whole subtree (points outside the array are only unlinked).
    // 0 for none or the root.
    int RemoveNavPoint(CNavPoint* point);
    // Deletes every point and clears the current point and the root.
    void DeleteAll();
    // Move a point (none: the current one) one level up or down.
    void PromoteNavPoint(CNavPoint* point = nullptr);
    void DemoteNavPoint(CNavPoint* point = nullptr);
    // Recomputes levels and parent links below a point; none: the whole tree from the root.
    void Relevel(CNavPoint* point = nullptr);

    CNavPoint* SetCurrentNavPoint(CNavPoint* point)
    {
        m_pCurrent = point;
        return point;
    }
    CNavPoint* GetCurrentNavPoint() const { return m_pCurrent; }
    CNavPoint* GetRootNavPoint() const { return m_pRoot; }

    // The next and the previous point in document order at level n or above (level <= n) from the current
    // point; the root counts as the point before the first level-1 point. n must be 1 or more. Levels a
    // book skips (an h3 right under the title) are no obstacle: such points are passed over.
    CNavPoint* GetNextNavPoint(int n) const;
    CNavPoint* GetPriorNavPoint(int n) const;
    // The same walks from the given point (a point of this map; the root has no point before it).
    CNavPoint* GetNextNavPointFrom(CNavPoint* point, int n) const;
    CNavPoint* GetPriorNavPointFrom(CNavPoint* point, int n) const;
    // The first and the last point at level n or above; the last is the root when it has no children.
    CNavPoint* GetFirstNavPoint(int n) const;
    CNavPoint* GetLastNavPoint(int n) const;
    // The point itself when it is in the NCX, else its nearest ancestor that is.
    CNavPoint* GetNcxAncestor(CNavPoint* point) const;
    // The level for a point placed after the current one: one deeper after an NCX point.
    int GetNavLevel() const;
    // The first point whose id equals the text exactly.
    CNavPoint* GetNavPointById(const QString& id) const;
    // The first point (the root included) whose content holds the reference as a whole piece
    // (ContentHoldsReference); an empty reference finds the root, a null one nothing.
    CNavPoint* GetNavPointBySmilRef(const QString& reference) const;
    // The first point, in the direction given, whose label holds the text, ignoring case.
    CNavPoint* FindNavPointByLabel(const QString& text, int direction) const;
    // prefix + "_" + number, counting from the array size + 1; with the check, skipping ids in use (any
    // case).
    QString MakeUniqueId(const QString& prefix, bool bCheck) const;
    // Adds a class name unless it is empty or known (any case).
    void AddClassName(const QString& name);
    int GetChildren(CNavPointList* list, CNavPoint* point) const;

    int GetSize() const { return static_cast<int>(m_points.size()); }
    CNavPoint* GetNavPointAt(int index) const;
    int IndexOfNavPoint(const CNavPoint* point) const;
    int ContainsNavPoint(const CNavPoint* point) const { return IndexOfNavPoint(point) >= 0 ? 1 : 0; }

    // Moves on whenever points join or leave the array, and when NoteChanged is called: what an index of
    // the points' ids and contents compares to know it still holds. Whoever gives a point of the array
    // another id or content calls NoteChanged.
    quint64 GetRevision() const { return m_nRevision; }
    void NoteChanged() { ++m_nRevision; }

    QStringList m_arrClassNames;

private:
    static CNavPoint* NextFrom(CNavPoint* point, int n, bool bTrace);
    static CNavPoint* PriorFrom(CNavPoint* point, int n);
    // The first point after the point's subtree at level n or above: a next sibling of the point or of an
    // ancestor, stopping at the root.
    static CNavPoint* NextAfterSubtree(CNavPoint* point, int n);
    // The last point in document order of the point's subtree at level n or above (the point itself when
    // none below it is).
    static CNavPoint* LastWithin(CNavPoint* point, int n);
    static CNavPoint* LastChild(CNavPoint* point);
    // Appends a chain of siblings after the parent's last child, as the parent's children; lastChild is
    // taken for that child when it is one of the parent's children without a next sibling.
    static void AdoptChain(CNavPoint* parent, CNavPoint* first, CNavPoint* lastChild = nullptr);
    // Links the point right after another, under that one's parent.
    static void LinkAfter(CNavPoint* point, CNavPoint* before);
    // Unlinks the point from its parent and siblings.
    static void Unlink(CNavPoint* point);

    // Every point of the array knows its place there (m_nIndex, kept in step by every insertion and
    // removal): the membership test of every insertion is that place holding the point.
    std::vector<std::unique_ptr<CNavPoint>> m_points;
    CNavPoint* m_pCurrent = nullptr;
    CNavPoint* m_pRoot = nullptr;
    quint64 m_nRevision = 0;
};
