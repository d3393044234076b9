#pragma once

#include "model/package/dtbook3package.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A package written to a temporary book folder and loaded from there.
struct SPackageFile
{
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<CDTBook3Package> package;

    // Writes the text as "book.opf" into the folder and loads it; package stays null when that fails.
    explicit SPackageFile(const QString& text);
    // The file as it is on disc.
    QString ReadBack() const;
};

// A Z39.86-2005 package whose dc-metadata binds "dc" to Dublin Core 1.1, with a comment and white space
// between the itemrefs of the spine.
extern const char kDc11Package[];
// An older package binding "dc" to Dublin Core 1.0.
extern const char kDc10Package[];

// Counts the occurrences of needle in text.
int CountOf(const QString& text, const QString& needle);
