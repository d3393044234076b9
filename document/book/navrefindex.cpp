#include "document/book/navrefindex.h"

#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/nav/navmap.h"
#include "model/nav/navref.h"

SNavRefIndex::SNavRefIndex(const CNavMap& navMap)
{
    m_byReference.reserve(navMap.GetSize());
    m_ids.reserve(navMap.GetSize());
    for (int i = 0; i < navMap.GetSize(); ++i)
        Add(navMap.GetNavPointAt(i));
}

void SNavRefIndex::Add(CNavPoint* point)
{
    if (!point)
        return;
    m_ids.insert(point->m_bstrId.toLower());
    const QString key = KeyOf(point->m_bstrContent);
    if (!key.isEmpty() && !m_byReference.contains(key))
        m_byReference.insert(key, point);
}

CNavPoint* SNavRefIndex::Find(const QString& reference) const
{
    return m_byReference.value(KeyOf(reference), nullptr);
}

bool SNavRefIndex::HasId(const QString& id) const
{
    return m_ids.contains(id.toLower());
}

QString SNavRefIndex::KeyOf(const QString& content)
{
    const QString fragment = ContentFragmentOf(content);
    if (fragment.isEmpty())
        return QString();
    return GetFileNamePart(ContentFileOf(content)) + QLatin1Char('#') + fragment;
}

CSmilMapBatch::CSmilMapBatch(CLektoDoc& doc)
    : m_doc(doc), m_index(doc.m_navMap), m_pPrevious(doc.m_pNavRefIndex)
{
    m_doc.m_pNavRefIndex = &m_index;
}

CSmilMapBatch::~CSmilMapBatch()
{
    m_doc.m_pNavRefIndex = m_pPrevious;
}
