#pragma once

#include <QString>

// One spine entry: a SMIL file of the book and its place in reading order.
class CSmilSequence
{
public:
    CSmilSequence() = default;
    CSmilSequence(int nIndex, const QString& strHref) : m_nIndex(nIndex), m_strHref(strHref) {}

    bool operator==(const CSmilSequence& other) const = default;

    // Position in reading order from 0; -1 until the spine is loaded.
    int m_nIndex = -1;
    // The SMIL file as the spine names it (the package folder and the manifest item's href).
    QString m_strHref;
};
