#pragma once

#include <QString>

// One row of the manifest as the Manifest page edits it.
class CManifestItem
{
public:
    CManifestItem() = default;
    CManifestItem(const QString& strId, const QString& strMediaType, const QString& strHref)
        : m_strId(strId), m_strMediaType(strMediaType), m_strHref(strHref)
    {
    }

    bool operator==(const CManifestItem& other) const = default;

    QString m_strId;
    QString m_strMediaType;
    // A path relative to the package, or whatever the user typed or browsed.
    QString m_strHref;
};
