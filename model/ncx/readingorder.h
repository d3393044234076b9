#pragma once

#include <QHash>
#include <QString>

class CDTBook3Package;
class CXmlDomDoc;

// Where each SMIL element of a book comes in reading order: the files in spine order, the elements of a
// file in document order. The NCX numbers its playOrder by it. Elements are known by the cleaned path of
// their file and their id; a file named without a fragment stands for its first element.
class CReadingOrder
{
public:
    // Appends the elements with an id of a loaded SMIL document (known by its path) after those added
    // before. A file added twice keeps its first place.
    void AppendSmil(const CXmlDomDoc& smil);
    // Loads a SMIL file and appends it; false when it does not load.
    bool AppendSmilFile(const QString& path);
    // Appends the package's spine, file by file; the number of files read.
    int AppendSpine(CDTBook3Package& package);

    // The position of an element (fragment empty: of the file's first element); -1 when unknown.
    qint64 Position(const QString& path, const QString& fragment) const;
    bool IsEmpty() const { return m_files.isEmpty(); }

private:
    // Position of the first element of each file, by cleaned path.
    QHash<QString, qint64> m_files;
    // Position of each element, by cleaned path, "#" and id.
    QHash<QString, qint64> m_elements;
    qint64 m_nNext = 0;
};
