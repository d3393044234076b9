#pragma once

#include "model/nav/bookmark.h"
#include "model/nav/highlite.h"
#include "model/records/audioinfo.h"
#include "model/records/owninglist.h"

#include <QString>

// One book on the shelf: where it is, its title and spoken title, the last reading position and the marks.
class CBookShelfItem
{
public:
    // Longest title the shelf file keeps, in characters; titles are compared by this much.
    static constexpr int kMaxTitleLength = 256;

    CBookShelfItem() = default;
    virtual ~CBookShelfItem() = default;
    CBookShelfItem(const CBookShelfItem&) = delete;
    CBookShelfItem& operator=(const CBookShelfItem&) = delete;

    QString m_bstrTitle;
    // Package identifier or DAISY 2.02 identifier meta; the shelf file keys the book's element by it.
    QString m_bstrUid;
    // Package file or ncc.html; empty when the book was not found on a search path in this run. Not stored.
    QString m_bstrPath;
    AUDIOINFO m_titleAudio;
    BOOKMARK m_lastMark;
    CBookmarkList m_bookmarks;
    CHighliteList m_highlights;
};

// The shelf's items in shelf order (index 0 is the top); owns them.
class CBookShelfItemList : public COwningList<CBookShelfItem>
{
};
