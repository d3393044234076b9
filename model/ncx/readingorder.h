#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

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

    // The position of an element (fragment empty: of the file's first element); -1 when unknown. An id a
    // file holds twice has the place of its last element.
    qint64 Position(const QString& path, const QString& fragment) const;
    bool IsEmpty() const { return m_files.isEmpty(); }

private:
    // The elements with an id of one file: the ids one after the other in a single array (a book's file may
    // hold a hundred thousand, which as texts of their own would cost an allocation each) and a table of
    // open addressing over them.
    struct SFile
    {
        qint64 first = 0;            // position of the file's first element
        QByteArray ids;              // the ids in document order, UTF-8, each ended by a zero byte
        std::vector<quint32> starts; // where each element's id begins in ids
        std::vector<quint32> table;  // 1 + the element of each used slot, 0 for a free one
        qint64 Find(QByteArrayView id) const;
        void Index();
    };
    // By cleaned path, in the order the files were added.
    QHash<QString, qsizetype> m_files;
    std::vector<SFile> m_order;
    qint64 m_nNext = 0;
};
