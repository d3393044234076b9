/*
 * Splits a bookmark's URI into file and fragment through the navref helpers.
 */
#include "model/nav/bookmark.h"

#include "model/nav/navref.h"

QString BOOKMARK::GetUriFile() const
{
    return ContentFileOf(m_bstrUri);
}

QString BOOKMARK::GetUriFragment() const
{
    return ContentFragmentOf(m_bstrUri);
}
