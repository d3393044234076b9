// Times typed by the user into the go-to-time fields, in each display format.
#include "fuzz/fuzzsupport.h"
#include "model/common/timestring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CTimeString formatter;
    formatter.SetFormat(data[0] & 1, data[0] & 2, data[0] & 4);
    const QString text = FuzzText(data + 1, size - 1);
    const int ms = formatter.Parse(text);
    formatter.ParseRelative(text, 3723004);
    formatter.Format(ms);
    return 0;
}
