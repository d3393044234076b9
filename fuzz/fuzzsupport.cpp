#include "fuzz/fuzzsupport.h"

#include "model/common/prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>

namespace
{
// Reports of parse errors go nowhere: the fuzzer runs millions of inputs and only crashes matter.
class CSilentPrompt : public CPrompt
{
public:
    EPromptAnswer Ask(const QString&, EPromptButtons buttons, EPromptIcon, const QString&) override
    {
        return DefaultAnswer(buttons);
    }
};

QString g_folder;
} // namespace

QString FuzzText(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QByteArray FuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QString FuzzFolder()
{
    return g_folder;
}

QString FuzzFile(const uint8_t* data, size_t size, const QString& name)
{
    const QString path = g_folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort(); // the private folder must be writable, or every run would test nothing
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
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
    g_folder = QString::fromLocal8Bit(home) + QStringLiteral("/book");
    QDir().mkpath(g_folder);
    static CSilentPrompt prompt;
    SetPrompt(&prompt);
    return 0;
}
