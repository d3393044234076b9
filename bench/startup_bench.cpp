// Benchmark of the program's start-up: from the start of the process to its main window, shown and taken by
// the event loop ("Init instance OK." in its trace log, the last step of its start), against a bare Qt window
// (vx_bare_window: a QApplication and an empty main window, which says "shown" once its event loop took the
// show), in interleaved rounds of the same run: at most 3 times its wall time, or its CPU time (every thread
// of the process up to that moment). Both run offscreen in a home of their own that an untimed first start
// filled, so that every timed start is a second one; each is then terminated.
#include "bench/benchsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace
{
// Nanoseconds every thread of the process has run so far; -1 when it is gone.
double RunNs(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return -1;
    double ns = 0;
    for (const QString& thread : threads)
    {
        QFile stat(tasks + QLatin1Char('/') + thread + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            ns += stat.readAll().split(' ').front().toDouble();
    }
    return ns;
}

struct SStart
{
    double wallNs = 0;
    double cpuNs = 0;
    bool bOk = false;
};

// Starts the program and waits until shown() says its window is up; then stops it.
template <class Shown>
SStart TimedStart(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment, Shown&& shown)
{
    SStart start;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return start;
    while (timer.elapsed() < 60000 && process.state() == QProcess::Running)
    {
        if (shown(process))
        {
            start.wallNs = static_cast<double>(timer.nsecsElapsed());
            start.cpuNs = RunNs(process.processId());
            start.bOk = start.cpuNs > 0;
            break;
        }
        process.waitForReadyRead(1);
    }
    process.terminate();
    if (!process.waitForFinished(30000))
    {
        process.kill();
        process.waitForFinished(30000);
    }
    return start;
}

struct SPrograms
{
    QString program;
    QString bare;
    QTemporaryDir home;
    QProcessEnvironment environment;
    QString log;
};

// The program, started with its trace log: its window is up once the log holds the start's last line.
SStart StartProgram(const SPrograms& p)
{
    QFile::remove(p.log);
    return TimedStart(p.program, {QStringLiteral("-l")}, p.environment,
                      [&](QProcess& process)
                      {
                          process.readAll();
                          QFile log(p.log);
                          return log.open(QIODevice::ReadOnly) &&
                                 log.readAll().contains("Init instance OK.\n");
                      });
}

SStart StartBareWindow(const SPrograms& p)
{
    QByteArray said;
    return TimedStart(p.bare, {}, p.environment,
                      [&](QProcess& process)
                      {
                          said += process.readAll();
                          return said.contains("shown\n");
                      });
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SPrograms p;
    p.program = QStringLiteral(VX_PROGRAM_PATH);
    p.bare = QStringLiteral(VX_BARE_WINDOW_PATH);
    p.environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
    {
        const QString folder = p.home.filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        p.environment.insert(QString::fromLatin1(variable), folder);
    }
    p.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("none"));
    p.log = p.home.filePath(QStringLiteral("XDG_CACHE_HOME")) + QStringLiteral("/twk/Voxtrel/debug.log");

    // The first starts fill the homes and the system's caches; they are not timed.
    if (!StartProgram(p).bOk || !StartBareWindow(p).bOk)
        FailSetUp("the program or the bare window did not start to its window");

    constexpr int kRounds = 9;
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> ourWall;
    std::vector<double> bareWall;
    for (int round = 0; round < kRounds; ++round)
    {
        SStart ours;
        SStart bare;
        if (round % 2)
        {
            bare = StartBareWindow(p);
            ours = StartProgram(p);
        }
        else
        {
            ours = StartProgram(p);
            bare = StartBareWindow(p);
        }
        if (!ours.bOk || !bare.bOk)
            FailSetUp(ours.bOk ? "the bare window did not start" : "the program did not start to its window");
        wall.push_back(ours.wallNs / bare.wallNs);
        cpu.push_back(ours.cpuNs / bare.cpuNs);
        ourWall.push_back(ours.wallNs / 1e6);
        bareWall.push_back(bare.wallNs / 1e6);
    }
    std::printf("Start-up to the main window: %.1f ms, a bare Qt window %.1f ms (medians of %d)\n",
                Median(ourWall), Median(bareWall), kRounds);
    ReportRatiosAtMost("startup_vs_bare_qt_window", SRatios{Median(wall), Median(cpu)}, 3.0);
    return BenchExitCode();
}
