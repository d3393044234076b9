#pragma once

#include <QString>

// One book of a distInfo file as the last load read it.
class CDistInfoItem
{
public:
    // The book's uid (the text of its package identifier).
    QString m_bstrUid;
    // The package path, resolved against the distInfo file's folder unless it is an address or absolute; of
    // a distInfo file read from an address, always an http(s) address.
    QString m_bstrPkgRef;
    // The number of media of the book ("media" y), and of this medium (x); 0 when not given.
    int m_nTotalMedia = 0;
    int m_nCurrentMedia = 0;
};
