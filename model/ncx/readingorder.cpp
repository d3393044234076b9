#include "model/ncx/readingorder.h"

#include "model/common/positioncodes.h"
#include "model/package/dtbook3package.h"

#include <QDir>

void CReadingOrder::AppendSmil(const CXmlDomDoc& smil)
{
    const QString path = QDir::cleanPath(smil.GetPath());
    if (m_files.contains(path))
        return;
    m_files.insert(path, m_nNext);
    const QString prefix = path + QLatin1Char('#');
    const QString idName = QStringLiteral("id");
    for (CXmlNode element = smil.GetDocumentElement(); element; element = smil.GetNextElement(element))
    {
        const QString id = smil.GetAttribute(element, idName);
        if (!id.isEmpty())
            m_elements.insert(prefix + id, m_nNext++);
    }
    // A file without any id still takes a place of its own.
    if (m_files.value(path) == m_nNext)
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
    for (QString path = package.GetSpineItem(kPosFirst); !path.isEmpty();
         path = package.GetSpineItem(kPosNext))
        if (AppendSmilFile(path))
            ++count;
    return count;
}

qint64 CReadingOrder::Position(const QString& path, const QString& fragment) const
{
    const QString clean = QDir::cleanPath(path);
    if (fragment.isEmpty())
        return m_files.value(clean, -1);
    return m_elements.value(clean + QLatin1Char('#') + fragment, -1);
}
