/*
 * Makes new target ids for a navigation list and finds targets by SMIL reference, both by a linear
 * search.
 */
#include "model/nav/navlist.h"

#include "model/common/helpers.h"
#include "model/nav/navref.h"

#include <algorithm>

QString CNavList::MakeUniqueTargetId() const
{
    int number = GetSize() + 1;
    for (;;)
    {
        // Class "note" and number 12 give "note0012".
        const QString candidate = m_bstrClass + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
        const bool used = std::any_of(
            begin(), end(), [&candidate](const CNavTarget& target) { return target.m_bstrId == candidate; });
        if (!used)
            return candidate;
        if (++number == 9999)
            return QString();
    }
}

int CNavList::FindTargetBySmilRef(const QString& reference) const
{
    if (IsEmpty())
        return -1;
    // Only the file name is compared, so folders in the reference do not matter.
    const QString key = reference.isEmpty() ? QString() : GetFileNamePart(reference);
    for (int i = 0; i < GetSize(); ++i)
        if (ContentHoldsReference(GetAt(i).m_bstrContent, key))
            return i;
    return -1;
}
