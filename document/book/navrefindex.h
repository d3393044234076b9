#pragma once

#include <QHash>
#include <QSet>
#include <QString>

class CLektoDoc;
class CNavMap;
class CNavPoint;

// The nav points of a map by the SMIL element they refer to, and the ids in use, for walks that look a
// point up once per SMIL element: a hash look-up instead of a scan of every point. The key of a point is
// the file-name part of its content file, "#" and its fragment, so "ch1.smil#p1" finds a point whose
// content is "smil/ch1.smil#p1" and never one of "ch1.smil#p12". Points added to the map while the index
// is in use must be added here too.
struct SNavRefIndex
{
    explicit SNavRefIndex(const CNavMap& navMap);
    // Takes the point's reference (unless an earlier point has it: the first in map order wins) and id.
    void Add(CNavPoint* point);
    // The first point referring to "file#id"; null when none.
    CNavPoint* Find(const QString& reference) const;
    // Whether a point has the id, ignoring case.
    bool HasId(const QString& id) const;
    // "file#id" of a content reference (its file reduced to the file name); empty without a fragment.
    static QString KeyOf(const QString& content);

    QHash<QString, CNavPoint*> m_byReference;
    QSet<QString> m_ids;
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
