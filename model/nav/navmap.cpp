/*
 * Keeps the navigation points of a book as a tree and walks it in reading order. Storage and order
 * are separate: m_points owns the points in the order they were added, while the parent, sibling
 * and first-child links form the tree. AddNavPoint places a point relative to the current one and
 * makes it current, so points added in reading order with their levels build the tree by
 * themselves. The editing methods relink first and then call Relevel, which derives the levels
 * from the links. The walks take a level n and pass over points deeper than it.
 */
#include "model/nav/navmap.h"

#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/nav/navref.h"

namespace
{
constexpr int kMsgLevelOutOfRange = 2040;
} // namespace

CNavMap::CNavMap()
{
    // Saves regrowth while a book loads. Growth would not invalidate the tree links, since the
    // vector holds pointers and the points themselves do not move.
    m_points.reserve(1000);
    // The nine fixed names take positions 0 to 8, so the producer's Level1 to Level6 land at 9 to
    // 14.
    m_arrClassNames << QStringLiteral("level") << QStringLiteral("level1") << QStringLiteral("level2")
                    << QStringLiteral("level3") << QStringLiteral("level4") << QStringLiteral("level5")
                    << QStringLiteral("level6") << QStringLiteral("title") << QStringLiteral("main-sequence");
    // The producer's own level names; an absent value leaves an empty entry so that the positions hold.
    for (int level = 1; level <= 6; ++level)
        m_arrClassNames << TheAppCore().GetProfileString(QStringLiteral("Defaults"),
                                                         QStringLiteral("Level%1").arg(level));
}

CNavMap::~CNavMap()
{
    DeleteAll();
}

void CNavMap::SetRootNavPoint(std::unique_ptr<CNavPoint> point)
{
    if (g_bTrace)
        theLog << "Setting root point.\n";
    // Runs before the null test, so a null point simply empties the map.
    DeleteAll();
    if (!point)
        return;
    point->m_bInNcx = true;
    point->m_bstrId = QStringLiteral("_root");
    point->m_nLevel = 0;
    point->m_pParent = point->m_pPrevSibling = point->m_pNextSibling = point->m_pFirstChild = nullptr;
    // Taken before the move below, which leaves the unique_ptr empty.
    m_pRoot = point.get();
    point->m_nIndex = 0;
    m_points.push_back(std::move(point));
    m_pCurrent = nullptr;
    NoteChanged();
}

// Stores and numbers the point but sets no links: the caller has to tie it into the tree, and
// Relevel can then work out its level.
CNavPoint* CNavMap::AppendNavPoint(std::unique_ptr<CNavPoint> point)
{
    CNavPoint* raw = point.get();
    if (raw)
    {
        raw->m_nIndex = GetSize();
        m_points.push_back(std::move(point));
        NoteChanged();
    }
    return raw;
}

// Walks the whole sibling chain, which is why AdoptChain accepts a known last child as a shortcut.
CNavPoint* CNavMap::LastChild(CNavPoint* point)
{
    CNavPoint* child = point->m_pFirstChild;
    while (child && child->m_pNextSibling)
        child = child->m_pNextSibling;
    return child;
}

// Hangs a chain of siblings, given by its first point, behind the last child of the parent. The
// chain must already be cut from its old neighbours. Levels are not touched; the callers leave
// them to Relevel.
void CNavMap::AdoptChain(CNavPoint* parent, CNavPoint* first, CNavPoint* lastChild)
{
    if (!first)
        return;
    // The hint counts only if it really is the last child of this parent; a stale one costs a walk
    // but cannot split the chain.
    CNavPoint* last = lastChild && lastChild->m_pParent == parent && !lastChild->m_pNextSibling
                          ? lastChild
                          : LastChild(parent);
    if (last)
        last->m_pNextSibling = first;
    else
        parent->m_pFirstChild = first;
    first->m_pPrevSibling = last;
    // Only the top row of the chain gets a new parent; the points below keep theirs.
    for (CNavPoint* p = first; p; p = p->m_pNextSibling)
        p->m_pParent = parent;
}

void CNavMap::LinkAfter(CNavPoint* point, CNavPoint* before)
{
    // The new point is tied to both neighbours before the old next link of "before" is
    // overwritten, as that link is the only way to the rest of the chain.
    point->m_pParent = before->m_pParent;
    point->m_pPrevSibling = before;
    point->m_pNextSibling = before->m_pNextSibling;
    if (before->m_pNextSibling)
        before->m_pNextSibling->m_pPrevSibling = point;
    before->m_pNextSibling = point;
}

// Takes the point out of its sibling row. Its children stay with it, and its parent pointer is
// left for the caller to clear or replace.
void CNavMap::Unlink(CNavPoint* point)
{
    if (point->m_pPrevSibling)
        point->m_pPrevSibling->m_pNextSibling = point->m_pNextSibling;
    else if (point->m_pParent && point->m_pParent->m_pFirstChild == point)
        point->m_pParent->m_pFirstChild = point->m_pNextSibling;
    if (point->m_pNextSibling)
        point->m_pNextSibling->m_pPrevSibling = point->m_pPrevSibling;
    point->m_pPrevSibling = point->m_pNextSibling = nullptr;
}

// Places a point by the given parent or, without one, by its own level relative to the current
// point. Levels 1, 2, 2, 1 added in turn give A under the root, B and C under A, and D after A. A
// null result means that nothing was linked and the caller still owns the point. The first point
// of an empty map becomes the root and is owned by the map, whatever bAppend says.
CNavPoint* CNavMap::AddNavPoint(CNavPoint* point, CNavPoint* parent, CNavPoint* nextSibling, bool bAppend,
                                CNavPoint* lastChild)
{
    if (!point)
        return nullptr;
    if (ContainsNavPoint(point))
    {
        ThePrompt().Ask(QStringLiteral("Error, nav point already part of map.\n"));
        return nullptr;
    }
    CNavPoint* ref = m_pCurrent ? m_pCurrent : m_pRoot;
    if (!ref)
    {
        point->m_pParent = point->m_pPrevSibling = point->m_pNextSibling = point->m_pFirstChild = nullptr;
        SetRootNavPoint(std::unique_ptr<CNavPoint>(point));
        return point;
    }

    const int level = point->m_nLevel;
    if (!parent)
    {
        // A point may go one level deeper than the reference and no more: after level 2, level 3
        // is accepted and level 4 refused.
        if (level > ref->m_nLevel + 1)
        {
            MessageBoxById(kMsgLevelOutOfRange);
            return nullptr;
        }
        // A point needs a place under the root: a level of 0 or less has none.
        if (level < 1 || (level == ref->m_nLevel && !ref->m_pParent))
            return nullptr;
    }

    // Old links are cleared only after the checks, so a refused point comes back unchanged.
    point->m_pParent = point->m_pPrevSibling = point->m_pNextSibling = point->m_pFirstChild = nullptr;
    if (parent)
    {
        // With a parent given, the level the point came with is replaced. It goes before
        // nextSibling if that is a child of this parent, otherwise to the end.
        point->m_pParent = parent;
        point->m_nLevel = parent->m_nLevel + 1;
        if (!parent->m_pFirstChild)
            parent->m_pFirstChild = point;
        else if (nextSibling && nextSibling->m_pParent == parent)
        {
            point->m_pNextSibling = nextSibling;
            point->m_pPrevSibling = nextSibling->m_pPrevSibling;
            if (nextSibling->m_pPrevSibling)
                nextSibling->m_pPrevSibling->m_pNextSibling = point;
            else
                parent->m_pFirstChild = point;
            nextSibling->m_pPrevSibling = point;
        }
        else
            AdoptChain(parent, point, lastChild);
    }
    else if (level == ref->m_nLevel)
        LinkAfter(point, ref);
    else if (level == ref->m_nLevel + 1)
    {
        // One level deeper: the point goes ahead of the children already there, because it follows
        // the reference directly in reading order.
        if (g_bTrace)
            theLog << "Adding as child of " << ref->m_bstrId << ".\n";
        point->m_pParent = ref;
        point->m_pNextSibling = ref->m_pFirstChild;
        if (ref->m_pFirstChild)
            ref->m_pFirstChild->m_pPrevSibling = point;
        ref->m_pFirstChild = point;
    }
    else
    {
        // Everything that followed the reference point inside the subtree of its ancestor at the new level
        // moves under the new point, which then follows that ancestor.
        CNavPoint* x = ref;
        // Say G (1) holds P (2) and then Q (2), P holds the reference (3) and then S (3). A new
        // point of level 1 takes S on the first step and Q on the second, then follows G; S ends
        // at level 2 beside Q.
        while (x->m_nLevel > level)
        {
            CNavPoint* following = x->m_pNextSibling;
            if (following)
            {
                // Cut here, or the old row would still run into the points that move.
                x->m_pNextSibling = nullptr;
                AdoptChain(point, following);
            }
            x = x->m_pParent;
        }
        // The root has no siblings, so a climb that ends there puts the point last among the
        // root's children.
        if (x->m_pParent)
            LinkAfter(point, x);
        else
            AdoptChain(x, point);
    }

    if (bAppend)
    {
        // From here the map owns the point. It is stored at the end even when it was linked into
        // the middle of the tree, so storage order is not reading order.
        m_points.emplace_back(point);
        point->m_nIndex = GetSize() - 1;
        NoteChanged();
    }
    m_pCurrent = point;
    // Points moved under the new one still carry their old levels until this call.
    Relevel(point);
    return point;
}

// Removes the point with its whole subtree and deletes those the map owns; pointers to them are
// invalid afterwards. The root is refused with 0; DeleteAll removes it.
int CNavMap::RemoveNavPoint(CNavPoint* point)
{
    if (!point || point == m_pRoot)
        return 0;
    Unlink(point);
    point->m_pParent = nullptr;

    // Detach the children first: they must not reach back into a point that is already deleted.
    CNavPointList children;
    point->GetChildren(&children);
    for (CNavPoint* child : children)
        child->m_pParent = child->m_pPrevSibling = child->m_pNextSibling = nullptr;
    point->m_pFirstChild = nullptr;

    const int index = IndexOfNavPoint(point);
    if (index >= 0)
    {
        // Deletes the point, so nothing below may use it. Those behind it move up one place and
        // are renumbered, because IndexOfNavPoint relies on m_nIndex being the position.
        m_points.erase(m_points.begin() + index);
        for (size_t i = static_cast<size_t>(index); i < m_points.size(); ++i)
            m_points[i]->m_nIndex = static_cast<int>(i);
        NoteChanged();
    }
    // Reset even if another point was current, since that one may lie in the subtree being
    // removed.
    m_pCurrent = nullptr;
    for (CNavPoint* child : children)
        RemoveNavPoint(child);
    return 1;
}

void CNavMap::DeleteAll()
{
    m_points.clear();
    m_pCurrent = nullptr;
    m_pRoot = nullptr;
    NoteChanged();
}

void CNavMap::PromoteNavPoint(CNavPoint* point)
{
    if (!point)
        point = m_pCurrent;
    // A child of the root cannot rise, as it would end up beside the root.
    if (!point || point == m_pRoot || !point->m_pParent || point->m_pParent == m_pRoot ||
        !point->m_pParent->m_pParent)
        return;
    // With A, X and B under P, promoting X leaves A under P, puts X after P and makes B the last
    // child of X. Reading order stays the same, and so does the level of B.
    CNavPoint* parent = point->m_pParent;
    CNavPoint* following = point->m_pNextSibling;
    if (point->m_pPrevSibling)
        point->m_pPrevSibling->m_pNextSibling = nullptr;
    else
        parent->m_pFirstChild = nullptr;
    point->m_pPrevSibling = point->m_pNextSibling = nullptr;
    if (following)
    {
        following->m_pPrevSibling = nullptr;
        AdoptChain(point, following);
    }
    LinkAfter(point, parent);
    Relevel(point);
}

void CNavMap::DemoteNavPoint(CNavPoint* point)
{
    if (!point)
        point = m_pCurrent;
    if (!point || !point->m_pPrevSibling)
        return;
    // The point becomes the last child of the sibling before it and takes its own children along,
    // each one level deeper.
    CNavPoint* previous = point->m_pPrevSibling;
    // Needed before AdoptChain: it clears the next link, so the point moves alone and not with the
    // siblings behind it.
    Unlink(point);
    AdoptChain(previous, point);
    Relevel(point);
}

void CNavMap::Relevel(CNavPoint* point)
{
    // Null means the whole map, counted from 0 at the root. A point without a parent keeps its
    // level as the base for its subtree.
    if (!point)
    {
        point = m_pRoot;
        if (!point)
            return;
        point->m_nLevel = 0;
    }
    else if (point->m_pParent)
        point->m_nLevel = point->m_pParent->m_nLevel + 1;
    // Iterative pre-order walk of the subtree: a deep tree must not exhaust the stack.
    CNavPoint* top = point;
    CNavPoint* parent = point;
    CNavPoint* p = point->m_pFirstChild;
    while (p)
    {
        // The parent link is set again on the way down, so first-child and next-sibling links are
        // enough for the walk.
        p->m_pParent = parent;
        p->m_nLevel = parent->m_nLevel + 1;
        if (p->m_pFirstChild)
        {
            parent = p;
            p = p->m_pFirstChild;
            continue;
        }
        // Climbs until a point has a next sibling. Reaching the top ends the walk, so siblings of
        // the starting point are not renumbered.
        while (!p->m_pNextSibling)
        {
            p = parent;
            if (p == top)
                return;
            parent = p->m_pParent;
        }
        p = p->m_pNextSibling;
    }
}

CNavPoint* CNavMap::NextAfterSubtree(CNavPoint* point, int n)
{
    // Tries the later siblings of the point, then those of each ancestor. The ancestors themselves
    // are no candidates, since they come before the point in reading order.
    for (CNavPoint* x = point; x; x = x->m_pParent)
    {
        for (CNavPoint* sibling = x->m_pNextSibling; sibling; sibling = sibling->m_pNextSibling)
            if (sibling->m_nLevel <= n)
                return sibling;
        if (x->m_pParent && x->m_pParent->m_nLevel == 0)
            return nullptr;
    }
    return nullptr;
}

// Goes down through the last child that is not deeper than n until there is none. Without such a
// child the point itself is the answer, so GetLastNavPoint can return the root.
CNavPoint* CNavMap::LastWithin(CNavPoint* point, int n)
{
    for (;;)
    {
        CNavPoint* child = LastChild(point);
        while (child && child->m_nLevel > n)
            child = child->m_pPrevSibling;
        if (!child)
            return point;
        point = child;
    }
}

// Levels grow from a point to its children (by one in an NCX; by more where a book skips a level, as an
// ncc.html may: an h3 right under an h1), so a point deeper than n has nothing at level n or above below it.
// Both walks move strictly through document order and skip such subtrees whole.
CNavPoint* CNavMap::NextFrom(CNavPoint* point, int n, bool bTrace)
{
    if (!point)
        return nullptr;
    if (point->m_nLevel < n)
    {
        // With n = 2, a level 3 child right under a level 1 point is passed over together with its
        // subtree.
        for (CNavPoint* child = point->m_pFirstChild; child; child = child->m_pNextSibling)
            if (child->m_nLevel <= n)
            {
                if (bTrace && g_bTrace)
                    theLog << "Returning first child.\n";
                return child;
            }
        if (bTrace && g_bTrace)
            theLog << "No first child, returning next sibling.\n";
    }
    return NextAfterSubtree(point, n);
}

CNavPoint* CNavMap::PriorFrom(CNavPoint* point, int n)
{
    if (!point || !point->m_pParent)
        return nullptr;
    // The nearest earlier sibling's subtree is read just before the point, so its last fitting
    // member comes first; the parent follows when no sibling fits. With n = 2, going back from a
    // level 1 point whose previous sibling has two level 2 children gives the second child.
    for (CNavPoint* x = point; x->m_pParent; x = x->m_pParent)
    {
        for (CNavPoint* sibling = x->m_pPrevSibling; sibling; sibling = sibling->m_pPrevSibling)
            if (sibling->m_nLevel <= n)
                return LastWithin(sibling, n);
        if (x->m_pParent->m_nLevel <= n)
            return x->m_pParent;
    }
    return nullptr;
}

CNavPoint* CNavMap::GetNextNavPoint(int n) const
{
    return GetNextNavPointFrom(m_pCurrent, n);
}

CNavPoint* CNavMap::GetPriorNavPoint(int n) const
{
    return GetPriorNavPointFrom(m_pCurrent, n);
}

CNavPoint* CNavMap::GetNextNavPointFrom(CNavPoint* point, int n) const
{
    return NextFrom(point, n, true);
}

CNavPoint* CNavMap::GetPriorNavPointFrom(CNavPoint* point, int n) const
{
    if (point == m_pRoot)
        return nullptr;
    return PriorFrom(point, n);
}

CNavPoint* CNavMap::GetFirstNavPoint(int n) const
{
    return m_pRoot ? NextFrom(m_pRoot, n, true) : nullptr;
}

CNavPoint* CNavMap::GetLastNavPoint(int n) const
{
    return m_pRoot ? LastWithin(m_pRoot, n) : nullptr;
}

// Climbs from a point outside the NCX to the nearest one in it. SetRootNavPoint marks the root as
// in the NCX, so the climb ends there at the latest for a linked point.
CNavPoint* CNavMap::GetNcxAncestor(CNavPoint* point) const
{
    while (point && !point->m_bInNcx)
        point = point->m_pParent;
    return point;
}

int CNavMap::GetNavLevel() const
{
    if (g_bTrace)
        theLog << "Getting nav level.\n";
    if (!m_pCurrent)
        return 0;
    // A point in the NCX counts one more than its own level: level 2 gives 3 there and 2 outside
    // the NCX.
    const int level = m_pCurrent->m_bInNcx ? m_pCurrent->m_nLevel + 1 : m_pCurrent->m_nLevel;
    if (g_bTrace)
        theLog << m_pCurrent->Describe() << "Level = " << level << ".\n";
    return level;
}

CNavPoint* CNavMap::GetNavPointById(const QString& id) const
{
    if (g_bTrace)
        theLog << "Getting nav point " << id << ".\n";
    // An empty id is refused, as it would otherwise match a point that has none.
    if (m_points.empty() || id.isEmpty())
        return nullptr;
    for (const std::unique_ptr<CNavPoint>& point : m_points)
        if (point->m_bstrId == id)
            return point.get();
    return nullptr;
}

CNavPoint* CNavMap::GetNavPointBySmilRef(const QString& reference) const
{
    if (reference.isNull())
        return nullptr;
    if (g_bTrace)
        theLog << "GetNavPointBySmilRef( " << reference << ")\n";
    // Searches in storage order, so of several matches the one added first wins, not the first in
    // reading order.
    for (const std::unique_ptr<CNavPoint>& point : m_points)
        if (ContentHoldsReference(point->m_bstrContent, reference))
            return point.get();
    if (g_bTrace)
        theLog << "Failed.\n";
    return nullptr;
}

CNavPoint* CNavMap::FindNavPointByLabel(const QString& text, int direction) const
{
    // Both sides are lowered and a part of the label is enough; an empty text therefore matches
    // the first point the walk meets.
    const QString key = text.toLower();
    auto matches = [&key](const CNavPoint* p) { return p->m_label.m_bstrText.toLower().contains(key); };
    CNavPoint* p = nullptr;
    switch (direction)
    {
    case kFirst:
        for (p = m_pRoot ? NextFrom(m_pRoot, kAnyLevel, false) : nullptr; p;
             p = NextFrom(p, kAnyLevel, false))
            if (matches(p))
                return p;
        return nullptr;
    case kNext:
        // Starts behind the current point, so a repeated search moves on only if the caller makes
        // the hit current. Without a current point the result is null.
        for (p = NextFrom(m_pCurrent, kAnyLevel, false); p; p = NextFrom(p, kAnyLevel, false))
            if (matches(p))
                return p;
        return nullptr;
    case kPrior:
        // PriorFrom can reach the root; it has no parent, so the next step gives null and ends the
        // loop.
        for (p = m_pCurrent == m_pRoot ? nullptr : PriorFrom(m_pCurrent, kAnyLevel); p;
             p = PriorFrom(p, kAnyLevel))
            if (matches(p))
                return p;
        return nullptr;
    case kLast:
        for (p = GetLastNavPoint(kAnyLevel); p; p = PriorFrom(p, kAnyLevel))
            if (matches(p))
                return p;
        return nullptr;
    default:
        return nullptr;
    }
}

QString CNavMap::MakeUniqueId(const QString& prefix, bool bCheck) const
{
    // With four points and prefix "nav" the first try is "nav_5". After a removal that id may
    // still be in use, and the check goes on to "nav_6"; without bCheck the first try is returned
    // untested.
    for (int number = GetSize() + 1;; ++number)
    {
        const QString candidate = prefix + QLatin1Char('_') + QString::number(number);
        if (!bCheck)
            return candidate;
        bool used = false;
        // Ignores case, although GetNavPointById does not, so two ids never differ by case alone
        // when they come from here with bCheck.
        for (const std::unique_ptr<CNavPoint>& point : m_points)
            if (point->m_bstrId.compare(candidate, Qt::CaseInsensitive) == 0)
            {
                used = true;
                break;
            }
        if (!used)
            return candidate;
    }
}

void CNavMap::AddClassName(const QString& name)
{
    // Compared without case. New names go to the end, so the fixed positions set by the
    // constructor hold.
    if (name.isEmpty() || m_arrClassNames.contains(name, Qt::CaseInsensitive))
        return;
    m_arrClassNames << name;
}

// The children arrive through the list; the result is 0 in every case and is no count.
int CNavMap::GetChildren(CNavPointList* list, CNavPoint* point) const
{
    if (point)
        point->GetChildren(list);
    return 0;
}

CNavPoint* CNavMap::GetNavPointAt(int index) const
{
    if (index < 0 || index >= GetSize())
        return nullptr;
    return m_points[static_cast<size_t>(index)].get();
}

int CNavMap::IndexOfNavPoint(const CNavPoint* point) const
{
    if (!point)
        return -1;
    // Checks the slot the point claims instead of searching. A point of another map may carry a
    // valid number, so the slot must also hold this very point. The point is read here, so a
    // deleted one must not be passed.
    if (point->m_nIndex >= 0 && point->m_nIndex < GetSize() &&
        m_points[static_cast<size_t>(point->m_nIndex)].get() == point)
        return point->m_nIndex;
    return -1;
}
