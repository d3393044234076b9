#pragma once

#include <QByteArray>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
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

// libxml2's own parse of each file (8-bit paths) with the stock loader and no network, each document freed
// again: the reference of what reading a book's files costs at the least.
template <class Paths> void RawParseFiles(const Paths& paths)
{
    const CStockEntityLoader stock;
    for (const QByteArray& path : paths)
    {
        xmlDocPtr doc = xmlReadFile(path.constData(), nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}
