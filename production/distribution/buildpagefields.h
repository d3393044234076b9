#pragma once

#include "document/book/dtbbuildinfo.h"

#include <QString>

// The fields of the Build Parameters page: one for each build parameter, under the same name (the output
// path is m_strDestination), and the page's own. The build fills them before it shows the page and reads
// them back after Finish; the page edits nothing else.
struct SBuildPageFields : public CDtbBuildInfo
{
    // The level 1, every other build field 0, false or empty; no type chosen, a source rate of 44100.
    SBuildPageFields();

    // The book's type text ("dtb:multimediaType"), only to preselect the type list.
    QString m_strDtbType;
    // Position in the type list (0 "audioNCX" to 4 "textNCX", string id 3001 + it); -1 none.
    int m_nDtbType = -1;
    // The first part of every file name of the copy.
    QString m_strFilePrefix;
    // Sample rate of the book's audio in Hz: the resample list offers no rate above it.
    int m_nSourceRate = 44100;
    // The book's folder (ending in '/'), which the output path may neither be nor hold.
    QString m_strBookFolder;
};

// ---- Rules the page and the build share ------------------------------------------------------------------

// String ids of the book types: the type list's position p stands for kIdsBookTypeFirst + p; no type (-1)
// is kIdsBookTypeNone.
constexpr int kIdsBookTypeNone = 3000; // "audioOnly"
constexpr int kIdsBookTypeFirst = 3001;
constexpr int kBookTypeCount = 5;
// The type list's position of a type text (letter case counts); -1 for a text that is not in the list.
int BookTypePosition(const QString& type);

// The output folder of a typed path: cleaned, '/' separators, ending in '/'; a relative path lies in the
// book's folder. Empty for an empty path.
QString ResolveBuildDestination(const QString& bookFolder, const QString& path);
// Why the copy cannot be written to the folder: it is the book's folder or holds it (the copy would write
// over the book, and its clean-up deletes files the copy does not list), compared after symbolic links are
// followed; or it is missing and so is the folder it would lie in. Empty when it can.
QString CheckBuildDestination(const QString& bookFolder, const QString& destination);
// Why the prefix cannot begin the copy's file names (empty, or naming another folder); empty when it can.
QString CheckFilePrefix(const QString& prefix);
// Why the encoder cannot encode the copy (AMR-WB+, position 2 and above, has no encoder here); empty when
// it can.
QString CheckEncoder(int encoder);
