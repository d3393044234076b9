// XML text through the document wrapper, as a format reader hands it over: without a DTD, with the DTD read,
// and validated. A document that loads must serialise to text that loads again (read the same way; whether
// it is valid does not matter here).
#include "fuzz/fuzzsupport.h"
#include "model/xml/xmldomdoc.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int kFlags[] = {0, kXmlLoadResolveExternals, kXmlLoadValidate | kXmlLoadResolveExternals};
    const QString text = FuzzText(data, size);
    const int flags = kFlags[size % 3];
    CXmlDomDoc doc;
    if (!doc.LoadXml(text, flags))
        return 0;
    CXmlNodeList nodes;
    doc.SelectNodes(QStringLiteral("//*[@id]"), nodes);
    const QString saved = doc.GetXml();
    CXmlDomDoc again;
    if (!again.LoadXml(saved, flags & ~kXmlLoadValidate))
    {
        // What a document writes must read back; the text goes with the report.
        fprintf(stderr, "Saved text that does not load again:\n%s\n", saved.toUtf8().constData());
        __builtin_trap();
    }
    return 0;
}
