#pragma once

#include "model/nav/navtarget.h"
#include "model/records/labelinfo.h"
#include "model/records/valuearray.h"

#include <QString>

// One navigation list of the NCX other than the page list: its targets by value, in NCX order.
class CNavList : public CValueArray<CNavTarget>
{
public:
    // class + number with at least four digits ("note0003"), counting from the target count + 1 past ids in
    // use; empty when the numbers run out at 9999.
    QString MakeUniqueTargetId() const;
    // Index of the first target whose content holds the file-name part of the reference as a whole piece
    // (an empty or null reference: the first target); -1 when none does or the list is empty.
    int FindTargetBySmilRef(const QString& reference) const;

    // list01, list02... for lists the program makes.
    QString m_bstrId;
    // The dtbook element name of the targets, or the id of the custom test the list was made for.
    QString m_bstrClass;
    LABELINFO m_label;
};
