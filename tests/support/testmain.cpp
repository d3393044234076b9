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
    qputenv("QT_QPA_PLATFORM", "offscreen");

#ifdef VX_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
