// An HTML file imported into a book's text: pre-cleaned, cleaned, transformed into dtbook and repaired.
#include "fuzz/fuzzsupport.h"
#include "model/text/booktext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFile(data, size, QStringLiteral("import.html"));
    CBookText text;
    if (text.ImportHtml(path) > 0)
        text.GetTitle();
    return 0;
}
