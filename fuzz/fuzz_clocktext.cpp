// Clock text from books ("npt=12.5s", "01:02:03.004", "5min") to milliseconds and back.
#include "fuzz/fuzzsupport.h"
#include "model/common/helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);
    const int ms = ClockTextToMs(text);
    const QString back = MsToClockText(ms);
    if (ms >= 0 && ClockTextToMs(back) != ms)
        __builtin_trap(); // a written clock value must read back as itself
    return 0;
}
