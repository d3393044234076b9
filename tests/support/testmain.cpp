// main() of every test binary: a private HOME and XDG folders, no sound server, offscreen Qt, and a
// QCoreApplication (a QApplication for the widget tests) so queued events and resources work as in the
// program.
#include "tests/support/testsupport.h"

#ifdef VX_TEST_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    QTemporaryDir runDir(QDir::tempPath() + QStringLiteral("/vx-test-XXXXXX"));
    if (!runDir.isValid())
        return 2;
    const QString root = runDir.path();
    const char* folders[][2] = {{"HOME", "home"},
                                {"XDG_CONFIG_HOME", "config"},
                                {"XDG_DATA_HOME", "data"},
                                {"XDG_CACHE_HOME", "cache"},
                                {"XDG_RUNTIME_DIR", "runtime"},
                                {"XDG_DOCUMENTS_DIR", "documents"}};
    for (const auto& folder : folders)
    {
        const QString path = root + QLatin1Char('/') + QLatin1String(folder[1]);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(folder[0], path.toLocal8Bit());
    }
    qputenv("VX_TEST_RUN_DIR", root.toLocal8Bit());
    qputenv("PULSE_SERVER", "none");
    // An ALSA configuration of the tests' own, whose one device is the first sound card (absent on a build
    // machine, where PortAudio then finds no device and the engine plays on its silent device). The machine's
    // own configuration would have ALSA load every plugin module it lists while PortAudio looks for devices (a
    // desktop's lists a dozen, the sound server's among them) and unload them at the end; LeakSanitizer cannot
    // name what an unloaded module kept, so no suppression could tell those blocks from the program's.
    const QString alsaConfig = root + QStringLiteral("/alsa.conf");
    WriteFileBytes(alsaConfig, "pcm.default { type hw card 0 }\nctl.default { type hw card 0 }\n");
    qputenv("ALSA_CONFIG_PATH", alsaConfig.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");

#ifdef VX_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
