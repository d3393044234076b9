#pragma once

#include "model/records/labelinfo.h"
#include "model/records/owninglist.h"

#include <QString>

// A position in a book that survives between runs; also a bookshelf item's last position and either end of
// a highlight. Times are ms.
struct BOOKMARK
{
    // From the start of the book.
    int m_nTime = 0;
    // Play position inside the audio file; kept in memory only (the audio selection keeps its ends here).
    int m_nPosition = 0;
    QString m_bstrAudioSrc;
    // Id of the nav point and of the page in effect.
    QString m_bstrNavRef;
    QString m_bstrPageRef;
    // SMIL file, "#", id of the par.
    QString m_bstrUri;
    QString m_bstrTextRef;
    // Offset of the mark inside its clip.
    int m_nTimeOffset = 0;
    // Character offset in the text, as text.
    QString m_bstrCharOffset;
    LABELINFO m_note;

    // m_bstrUri up to its last "#" (all of it without "#"), and after it (empty without "#").
    QString GetUriFile() const;
    QString GetUriFragment() const;
};

// The bookmarks of one book, with the one Go To Bookmark last chose.
class CBookmarkList : public COwningList<BOOKMARK>
{
public:
    int m_nCurBookmark = 0;
};
