// XML text through the document wrapper, as a format reader hands it over: without a DTD, with the DTD read,
// and validated. A document that loads must serialise to text that loads again.
#include "fuzz/fuzzsupport.h"
#include "model/xml/xmldomdoc.h"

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
    if (flags == 0 && !again.LoadXml(saved, 0))
        __builtin_trap(); // what a document writes must read back
    return 0;
}
