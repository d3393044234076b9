#include "fuzz/fuzzsupport.h"

#include <QCoreApplication>

#include <cstdlib>

QString FuzzText(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Every target runs inside a QCoreApplication, as the program does, with a private HOME so nothing the
// readers write lands in the real one.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static char home[] = "/tmp/vx-fuzz-home-XXXXXX";
    if (mkdtemp(home))
    {
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", home, 1);
        setenv("XDG_CACHE_HOME", home, 1);
        setenv("XDG_DATA_HOME", home, 1);
    }
    static QCoreApplication app(*argc, *argv);
    return 0;
}
