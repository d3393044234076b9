/*
 * Cuts an entry at its first '=' only: "a=b=c" gives "a" and "b=c".
 */
#include "model/xml/bstrarray.h"

QString CBstrArray::GetName(const QString& entry)
{
    const qsizetype pos = entry.indexOf(QLatin1Char('='));
    // Position 0 ("=x") gives a null name, as -1 does.
    return pos <= 0 ? QString() : entry.left(pos);
}

QString CBstrArray::GetValue(const QString& entry)
{
    const qsizetype pos = entry.indexOf(QLatin1Char('='));
    return pos < 0 ? entry : entry.mid(pos + 1);
}
