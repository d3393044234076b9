/*
 * Sets a target's content and reads back its fragment through the shared content reference
 * helpers.
 */
#include "model/nav/navtarget.h"

#include "model/nav/navref.h"

QString CNavTarget::SetContentSrc(const QString& smilFile, const QString& fragment)
{
    return SetContentReference(m_bstrContent, smilFile, fragment);
}

QString CNavTarget::GetContentFragment() const
{
    return ContentFragmentOf(m_bstrContent);
}
