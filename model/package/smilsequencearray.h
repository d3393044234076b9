#pragma once

#include "model/package/smilsequence.h"

#include <QList>
#include <QString>

// The spine entries of a book in reading order, held by value.
class CSmilSequenceArray : public QList<CSmilSequence>
{
public:
    using QList<CSmilSequence>::QList;

    // Index of the entry whose href ends with url (letter case and the kind of separator ignored), or -1.
    // An entry where url starts at a folder boundary wins over one where url is only the tail of a longer
    // file name, so "1.smil" finds "1.smil" even when "a1.smil" comes first. An empty url finds nothing.
    int FindByUrl(const QString& url) const;
};
