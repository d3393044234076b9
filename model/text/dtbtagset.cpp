/*
 * Flattens the XML table into a list at construction, so lookups by index copy from that list
 * without querying the document again.
 */
#include "model/text/dtbtagset.h"

#include <stdexcept>
#include <string>

CDTBTagSet::CDTBTagSet()
{
    if (LoadTemplate(kDTBTagTableId))
        ReadRows();
}

CDTBTag& CDTBTagSet::GetAt(CDTBTag& row, int index) const
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("text element table: no row " + std::to_string(index));
    row = m_tags[index];
    return row;
}

void CDTBTagSet::ReadRows()
{
    m_tags.clear();
    CXmlNodeList rows;
    // The leading "//" finds rows at any depth, with or without a tbody around them.
    SelectNodes(QStringLiteral("//tr"), rows, GetDocumentNode());
    for (const CXmlNode& tr : rows)
    {
        CXmlNodeList cells;
        // Relative to tr: only its direct td children count, so a header row of th cells is
        // skipped.
        if (!SelectNodes(QStringLiteral("td"), cells, tr))
            continue;
        CDTBTag tag;
        tag.m_strTag = GetTextContent(cells[0]);
        tag.m_strName = GetTextContent(cells[1]);
        tag.m_strDescription = GetTextContent(cells[2]);
        if (!tag.m_strTag.isEmpty())
            m_tags.append(tag);
    }
}
