/*
 * Gives the SMIL elements of a book consecutive numbers in reading order and tells which number a
 * path and an id have. Files are appended first, singly or as a whole spine: their ids are copied
 * out of the document, hashed into a table, and the running counter m_nNext moves on. Position
 * then works from the cleaned path and the id alone, as the loaded documents are no longer needed.
 */
#include "model/ncx/readingorder.h"

#include "model/common/positioncodes.h"
#include "model/package/dtbook3package.h"
#include "model/xml/xmldomdoc.h"

#include <QDir>

namespace
{
// FNV-1a of the bytes of an id.
quint32 IdHash(QByteArrayView id)
{
    quint32 hash = 2166136261u;
    for (const char c : id)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}
} // namespace

void CReadingOrder::SFile::Index()
{
    // A table at most half full, its size a power of two.
    size_t size = 16;
    // 8 ids still fit 16 slots, 9 ids make it 32. The free slots left over are what ends the
    // probing loops here and in Find.
    while (size < 2 * starts.size())
        size *= 2;
    table.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t element = 0; element < starts.size(); ++element)
    {
        const QByteArrayView id(ids.constData() + starts[element]);
        for (size_t slot = IdHash(id) & mask;; slot = (slot + 1) & mask)
        {
            if (table[slot] == 0)
            {
                table[slot] = static_cast<quint32>(element + 1);
                break;
            }
            // The same id again: the later element takes the place.
            if (QByteArrayView(ids.constData() + starts[table[slot] - 1]) == id)
            {
                // With the ids a, b, a in a file, a is found at first + 2; the earlier element
                // still uses up its number.
                table[slot] = static_cast<quint32>(element + 1);
                break;
            }
        }
    }
}

qint64 CReadingOrder::SFile::Find(QByteArrayView id) const
{
    if (table.empty())
        return -1;
    const size_t mask = table.size() - 1;
    for (size_t slot = IdHash(id) & mask; table[slot] != 0; slot = (slot + 1) & mask)
    {
        const quint32 element = table[slot] - 1;
        if (QByteArrayView(ids.constData() + starts[element]) == id)
            return first + element;
    }
    return -1;
}

void CReadingOrder::AppendSmil(const CXmlDomDoc& smil)
{
    const QString path = QDir::cleanPath(smil.GetPath());
    if (m_files.contains(path))
        return;
    // An index is kept, not a pointer, since m_order may move its elements when a later file is
    // added.
    m_files.insert(path, static_cast<qsizetype>(m_order.size()));
    SFile& file = m_order.emplace_back();
    file.first = m_nNext;
    smil.VisitAttribute(smil.GetDocumentElement(), "id",
                        [&file](const CXmlNode&, QByteArrayView id)
                        {
                            if (!id.isEmpty())
                            {
                                file.starts.push_back(static_cast<quint32>(file.ids.size()));
                                file.ids.append(id.data(), id.size());
                                file.ids.append('\0');
                            }
                            return true;
                        });
    file.Index();
    // Files with 3, 0 and 2 ids begin at 0, 3 and 4, and m_nNext ends at 6.
    m_nNext += static_cast<qint64>(file.starts.size());
    // A file without any id still takes a place of its own.
    if (file.starts.empty())
        ++m_nNext;
}

bool CReadingOrder::AppendSmilFile(const QString& path)
{
    CXmlDomDoc smil;
    if (!smil.Load(path))
        return false;
    AppendSmil(smil);
    return true;
}

int CReadingOrder::AppendSpine(CDTBook3Package& package)
{
    int count = 0;
    // This moves the package's own spine position. A file that does not load is passed over and
    // not counted.
    for (QString path = package.GetSpineItem(kPosFirst); !path.isEmpty();
         path = package.GetSpineItem(kPosNext))
        if (AppendSmilFile(path))
            ++count;
    return count;
}

qint64 CReadingOrder::Position(const QString& path, const QString& fragment) const
{
    const auto it = m_files.constFind(QDir::cleanPath(path));
    if (it == m_files.constEnd())
        return -1;
    const SFile& file = m_order[static_cast<size_t>(*it)];
    if (fragment.isEmpty())
        return file.first;
    return file.Find(fragment.toUtf8());
}
