#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <vector>

class CLektoDoc;
class CNavMap;
class CNavPoint;

// The nav points of a map by the SMIL element they refer to, and the ids in use, for walks that look a
// point up once per SMIL element: a hash look-up instead of a scan of every point. The key of a point is
// the file-name part of its content file, "#" and its fragment, so "ch1.smil#p1" finds a point whose
// content is "smil/ch1.smil#p1" and never one of "ch1.smil#p12". Points added to the map while the index
// is in use must be added here too; no point may be removed, relinked or given another content or id by
// others meanwhile (the index reads the points' own texts and remembers the last child of parents the
// mapping appended to).
struct SNavRefIndex
{
    explicit SNavRefIndex(const CNavMap& navMap);
    // Takes the point's reference (unless an earlier point has it: the first in map order wins) and id.
    void Add(CNavPoint* point);
    // The first point referring to "file#id"; null when none.
    CNavPoint* Find(const QString& reference) const;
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

    SPointSlots m_byReference;
    SPointSlots m_byId;
    QHash<const CNavPoint*, CNavPoint*> m_lastChild;
};

// While it lives, the document's SMIL mappings (CLektoDoc::UpdateSmilMap) share one index of its nav map
// instead of each indexing the whole map again: for mapping the SMIL files of a book one after the other,
// while nothing but the mapping changes the nav map.
class CSmilMapBatch
{
public:
    explicit CSmilMapBatch(CLektoDoc& doc);
    ~CSmilMapBatch();
    CSmilMapBatch(const CSmilMapBatch&) = delete;
    CSmilMapBatch& operator=(const CSmilMapBatch&) = delete;

private:
    CLektoDoc& m_doc;
    SNavRefIndex m_index;
    SNavRefIndex* m_pPrevious;
};
