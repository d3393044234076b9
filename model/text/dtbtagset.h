#pragma once

#include "model/text/dtbtag.h"
#include "model/xml/xmldomdoc.h"

// The XML resource of the table of dtbook text container elements.
constexpr int kDTBTagTableId = 8516;

// The table of dtbook text container elements (tag, display name, description) read once from its
// resource. The book document owns one; the element dialogs read it by index.
class CDTBTagSet : public CXmlDomDoc
{
public:
    // Loads the table resource and reads its rows; a missing or unreadable resource leaves the table empty
    // (and the object without a document).
    CDTBTagSet();

    int GetCount() const { return static_cast<int>(m_tags.size()); }
    // Fills the row with a copy of row index (from 0) and returns it; throws std::out_of_range for an index
    // below 0 or not below the count.
    CDTBTag& GetAt(CDTBTag& row, int index) const;

    // Reads the rows of the table document this object holds, in place of the earlier ones: every "tr"
    // with "td" cells gives the tag, the name and the description of its first three cells (a missing cell
    // gives an empty text). Rows without "td" cells (the header) and rows with an empty tag are left out.
    void ReadRows();

private:
    CDTBTagList m_tags;
};
