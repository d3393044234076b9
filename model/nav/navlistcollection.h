#pragma once

#include "model/nav/navlist.h"
#include "model/records/valuearray.h"

#include <QString>

// Every navigation list of a book, in NCX order; it owns its lists and each list its targets.
class CNavListCollection : public CValueArray<CNavList>
{
public:
    // Index of the first list whose class equals the text exactly; -1 when none.
    int FindListByClass(const QString& className) const;
    // "list%2.2d" from 1 up, the first id no list has.
    QString MakeUniqueListId() const;
};
