/*
 * Starts an audio selection with both character offsets at "0", not empty.
 */
#include "model/nav/highlite.h"

CHighlite::CHighlite()
{
    m_start.m_bstrCharOffset = QStringLiteral("0");
    m_end.m_bstrCharOffset = QStringLiteral("0");
}
