/*
 * Finds navigation lists by class and makes new list ids, both by a linear search.
 */
#include "model/nav/navlistcollection.h"

#include <algorithm>

int CNavListCollection::FindListByClass(const QString& className) const
{
    for (int i = 0; i < GetSize(); ++i)
        if (GetAt(i).m_bstrClass == className)
            return i;
    return -1;
}

QString CNavListCollection::MakeUniqueListId() const
{
    // Counts from 1 on each call, so gaps are filled: beside "list01" and "list03" the result is
    // "list02".
    for (int number = 1;; ++number)
    {
        const QString candidate = QStringLiteral("list%1").arg(number, 2, 10, QLatin1Char('0'));
        const bool used = std::any_of(
            begin(), end(), [&candidate](const CNavList& list) { return list.m_bstrId == candidate; });
        if (!used)
            return candidate;
    }
}
