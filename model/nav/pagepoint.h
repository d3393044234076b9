#pragma once

#include "model/records/labelinfo.h"

#include <QString>

// One print page of the book: its number, label, type and the SMIL element where it begins.
class CPagePoint
{
public:
    CPagePoint();

    // Sets the content to file + "#" + fragment and returns it; a null text (content unchanged) when either
    // is empty.
    QString SetContentSrc(const QString& smilFile, const QString& fragment);
    // The content after its last "#"; empty without "#".
    QString GetContentFragment() const;
    // One trace line: value, label, id, type, map reference, content, auto-number.
    QString Describe() const;
    // The number a page list gives the page: the number of its label, else its own number from 1 on; 0 for
    // none.
    int GetWrittenValue() const;
    // The page list's word for the type ("normal", "front" or "special"), whatever a file wrote for it
    // ("page-normal").
    QString GetTypeWord() const;

    // The page takes its number from renumbering; 0: the number in m_nValue is fixed.
    int m_bAutoNumber = 1;
    // Volume (set member) that holds the content.
    int m_nVolume = 0;
    // Computed by CPageMap::SetPagePositions: front matter counts backwards from the first normal page.
    int m_nPosition = 0;
    // Page number.
    int m_nValue = 0;
    // "page_%d" for ids the map makes.
    QString m_bstrId;
    // Id of the nav point (heading) the page lies under.
    QString m_bstrMapRef;
    // "normal", "front" or "special"; a type read from a file is kept as it is, and every test looks for
    // the type word inside the lower-cased text.
    QString m_bstrType;
    QString m_bstrClass;
    // SMIL file, "#", id of the element where the page begins.
    QString m_bstrContent;
    LABELINFO m_label;
};
