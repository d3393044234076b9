// A plain text file imported into a book's text: decoded, cut into paragraphs under a heading and levels.
// Whatever it holds, the import either fails or gives a text that loads.
#include "fuzz/fuzzsupport.h"
#include "model/text/booktext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFile(data, size, QStringLiteral("import.txt"));
    CBookText text;
    if (text.ImportRawText(path) == 0)
        return 0;
    CBookText again;
    if (!again.LoadXml(text.GetXml()))
        abort();
    return 0;
}
