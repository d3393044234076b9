#pragma once

#include "model/package/manifestitem.h"

#include <QList>
#include <QString>

// The manifest rows in manifest order, held by value.
class CManifestList : public QList<CManifestItem>
{
public:
    using QList<CManifestItem>::QList;

    // Index of the first row whose id equals id exactly (letter case counts), or -1.
    int FindById(const QString& id) const;
};
