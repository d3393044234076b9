#pragma once

#include "model/records/owninglist.h"

#include <QString>

// One text reference of a SMIL par.
struct TEXTINFO
{
    // The text document: the part of the "src" before '#', with the folder the reader was asked to use.
    QString m_bstrSrc;
    // Id of the element in that document (the part after '#').
    QString m_bstrId;
};

// An ordered list of text references that owns them.
class CTextInfoList : public COwningList<TEXTINFO>
{
};
