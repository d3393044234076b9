#pragma once

#include <libxml/parserInternals.h>

// libxml2's own loader of external resources. The XML wrapper installs a loader that opens only the program's
// own DTDs, for the whole process, and so also for xmlReadFile; the raw reference of a benchmark reads its
// files with the stock loader, as a program on plain libxml2 does. Take it in main before any document is
// made.
inline xmlExternalEntityLoader StockEntityLoader()
{
    static const xmlExternalEntityLoader loader = xmlGetExternalEntityLoader();
    return loader;
}

// The stock loader for the time of a scope.
class CStockEntityLoader
{
public:
    CStockEntityLoader() : m_previous(xmlGetExternalEntityLoader())
    {
        xmlSetExternalEntityLoader(StockEntityLoader());
    }
    ~CStockEntityLoader() { xmlSetExternalEntityLoader(m_previous); }
    CStockEntityLoader(const CStockEntityLoader&) = delete;
    CStockEntityLoader& operator=(const CStockEntityLoader&) = delete;

private:
    xmlExternalEntityLoader m_previous;
};
