/*
 * Scans rows front to back, so duplicate ids yield the lowest index.
 */
#include "model/package/manifestlist.h"

int CManifestList::FindById(const QString& id) const
{
    for (int i = 0; i < size(); ++i)
    {
        if (at(i).m_strId == id)
            return i;
    }
    return -1;
}
