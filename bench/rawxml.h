#pragma once

#include <QByteArray>

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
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

// libxml2's lenient HTML parser over a page (UTF-8), reporting its elements and text to handlers that do
// nothing: the reference of what finding a page's elements costs at the least.
inline void RawHtmlEvents(const QByteArray& page)
{
    htmlParserCtxtPtr parser = htmlCreateMemoryParserCtxt(page.constData(), static_cast<int>(page.size()));
    if (!parser)
        return;
    htmlSAXHandler& sax = *parser->sax;
    sax = htmlSAXHandler();
    sax.initialized = 1;
    sax.startElement = [](void*, const xmlChar*, const xmlChar**) {};
    sax.endElement = [](void*, const xmlChar*) {};
    sax.characters = [](void*, const xmlChar*, int) {};
    if (xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8"))
        xmlSwitchToEncoding(parser, utf8);
    htmlCtxtUseOptions(parser,
                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_RECOVER);
    htmlParseDocument(parser);
    htmlFreeParserCtxt(parser);
}
