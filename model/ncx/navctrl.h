#pragma once

#include "model/xml/xmldomdoc.h"

class CNavMap;
class CPageMap;

// The XML document of a navigation control file (the NCX, or a DAISY 2.02 ncc.html), over the book's nav
// map and page map. Both maps belong to the book document; this object only refers to them.
class CNavCtrl : public CXmlDomDoc
{
public:
    CNavCtrl() = default;
    ~CNavCtrl() override = default;

    // The nav map last built or written; not owned.
    CNavMap* m_pNavMap = nullptr;
    // The page map; not owned.
    CPageMap* m_pPageMap = nullptr;
};
