// The program: the QApplication first, then the program's wiring and the application object; they go in
// reverse.
#include "app/lektoapp.h"
#include "app/programwiring.h"
#include "app/vxcmdlineinfo.h"

#include <QApplication>

namespace
{
// The portable-player exports run during start-up and end the program before any window exists: they need
// no display, and what they have to say goes to stderr instead of into message boxes.
bool RunsWithoutWindow(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CVxCmdLineInfo cmdInfo;
    cmdInfo.ParseCommandLine(arguments);
    return cmdInfo.m_bExportBook || cmdInfo.m_bExportTitle;
}
} // namespace

int main(int argc, char** argv)
{
    const bool bWithoutWindow = RunsWithoutWindow(argc, argv);
    if (bWithoutWindow)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    CProgramWiring wiring(!bWithoutWindow);
    // The application object makes the single-instance lock. The trace log is a static object that the
    // trace switch opens.
    auto app = std::make_unique<CLektoApp>();
    wiring.Install(*app);
    const int status = app->Run(QCoreApplication::arguments());
    wiring.Uninstall(*app);
    app.reset();
    return status;
}
