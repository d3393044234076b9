#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <vector>

#include "model/nav/navmap.h"

class CNavPoint;

// The nav points of a map by the SMIL element they refer to, and by id, for walks that look a point up once
// per SMIL element: a hash look-up instead of a scan of every point. The key of a point is the file-name
// part of its content file, "#" and its fragment, so "ch1.smil#p1" finds a point whose content is
// "smil/ch1.smil#p1" and never one of "ch1.smil#p12". The index holds while the map's revision is the one it
// was made at (IsCurrentFor); points the map takes meanwhile are added with AddLinked. Links are not part of
// it: the last child it remembers for a parent is checked on every use.
struct SNavRefIndex
{
    explicit SNavRefIndex(const CNavMap& navMap);
    // Whether the index still describes the map: nothing joined or left it, and no id or content changed.
    bool IsCurrentFor(const CNavMap& navMap) const { return navMap.GetRevision() == m_nRevision; }
    // Takes the point's reference (unless an earlier point has it: the first in map order wins) and id.
    void Add(CNavPoint* point);
    // A point the map took last, when the index was current just before (the map then at revisionBefore):
    // added, and the index current again. Otherwise the index stays behind the map.
    void AddLinked(CNavPoint* point, const CNavMap& navMap, quint64 revisionBefore);
    // The first point referring to "file#id"; null when none.
    CNavPoint* Find(const QString& reference) const;
    // The first point whose id is exactly the text. Null when none, and when an earlier point has the id in
    // other letter case (which only a search of the map settles).
    CNavPoint* FindById(const QString& id) const;
    // Whether a point has the id, ignoring case.
    bool HasId(const QString& id) const;
    // The parent's last child (null without children): walked from the one found last time, so that a run
    // of points appended under one parent costs each point a step, not the whole run.
    CNavPoint* LastChildOf(CNavPoint* parent);
    // "file#id" of a content reference (its file reduced to the file name); empty without a fragment. A
    // content without a folder is its own key and is shared, not copied.
    static QString KeyOf(const QString& content);

private:
    // Points by the hash of a key of theirs; the keys are not stored but read from the points, so adding a
    // point allocates nothing but the doubling of the slot array. Open addressing with linear probing, at
    // most half full.
    struct SPointSlots
    {
        struct SSlot
        {
            size_t hash = 0;
            CNavPoint* point = nullptr;
        };
        // The slot of the first point with this hash whose key matches (matches(point)), else the empty
        // slot where such a point would go.
        template <class Matches> const SSlot& Probe(size_t hash, Matches&& matches) const;
        // Puts a point whose key no point here has.
        void Insert(size_t hash, CNavPoint* point);
        void Reserve(size_t count);

        std::vector<SSlot> m_slots;
        size_t m_nCount = 0;
    };
    static size_t HashOf(QStringView key);
    // The hash of an id with its letters case-folded: alike for ids that differ in letter case only.
    static size_t CaselessHashOf(QStringView id);
    // The point of the id by case-insensitive match; null when none.
    CNavPoint* FindIdIgnoringCase(const QString& id) const;

    SPointSlots m_byReference;
    SPointSlots m_byId;
    QHash<const CNavPoint*, CNavPoint*> m_lastChild;
    quint64 m_nRevision = 0;
};
