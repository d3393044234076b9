#pragma once

#include "model/records/labelinfo.h"

#include <QString>

// One target of a navigation list (a note, a sidebar, a figure...): where it points in the SMIL files and
// its label. Copying copies every field.
class CNavTarget
{
public:
    // Sets the content to file + "#" + fragment and returns it; a null text (content unchanged) when either
    // is empty.
    QString SetContentSrc(const QString& smilFile, const QString& fragment);
    // The content after its last "#"; empty without "#".
    QString GetContentFragment() const;

    // The target takes its value from renumbering; 0: the value is fixed.
    int m_bAutoNumber = 0;
    QString m_bstrId;
    QString m_bstrClass;
    QString m_bstrMapRef;
    // 0 means none.
    int m_nValue = 0;
    LABELINFO m_label;
    // SMIL file, "#", element id.
    QString m_bstrContent;
};
