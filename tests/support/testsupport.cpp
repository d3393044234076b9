#include "tests/support/testsupport.h"

#include <QFile>

#include <QDir>
#include <QProcess>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cmath>
#include <limits>

QString SourceDir()
{
    return QStringLiteral(VX_SOURCE_DIR);
}

QString FixtureBooksDir()
{
    // VX_FIXTURE_BOOKS names the folder where a checkout has none beside it (a worktree).
    const QString given = qEnvironmentVariable("VX_FIXTURE_BOOKS");
    const QString dir =
        given.isEmpty() ? QDir::cleanPath(SourceDir() + QStringLiteral("/../shared/fixtures/books")) : given;
    return QFileInfo(dir).isDir() ? dir : QString();
}

QString FixtureBookPath(const QString& relative)
{
    const QString dir = FixtureBooksDir();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + relative;
}

QString ValidatorToolsDir()
{
    const QString given = qEnvironmentVariable("VX_ZEDVAL_DIR");
    const QString dir =
        given.isEmpty() ? QDir::cleanPath(SourceDir() + QStringLiteral("/../shared/tools/zedval")) : given;
    return QFileInfo(dir + QStringLiteral("/zedval")).isFile() ? dir : QString();
}

namespace
{
struct ToolRun
{
    int exitCode = -1;
    QString output;
};

ToolRun RunValidator(const QString& tool, const QString& bookFile)
{
    ToolRun run;
    const QString dir = ValidatorToolsDir();
    if (dir.isEmpty())
    {
        run.output = QStringLiteral("validators not found (../shared/tools/zedval beside the checkout)");
        return run;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Not the test's own working folder, which a test may have left or removed.
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("bash"), {dir + QLatin1Char('/') + tool, QFileInfo(bookFile).absoluteFilePath()});
    // A run is a Java start and a walk of the book: seconds, more on a loaded machine.
    if (!process.waitForFinished(600000))
    {
        process.kill();
        process.waitForFinished();
        run.output = tool + QStringLiteral(" did not finish within 10 minutes");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}
} // namespace

::testing::AssertionResult ZedValPasses(const QString& packagePath)
{
    if (!QFileInfo(packagePath).isFile())
        return ::testing::AssertionFailure() << "no package to validate: " << packagePath.toStdString();
    const ToolRun run = RunValidator(QStringLiteral("zedval"), packagePath);
    if (run.exitCode == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ZedVal on " << packagePath.toStdString() << " (exit " << run.exitCode
                                         << "):\n" << run.output.toStdString();
}

QString ZedValReport(const QString& packagePath)
{
    return RunValidator(QStringLiteral("zedval"), packagePath).output;
}

QString D202ValReport(const QString& nccPath)
{
    return RunValidator(QStringLiteral("d202val"), nccPath).output;
}

::testing::AssertionResult D202ValPasses(const QString& nccPath)
{
    const ToolRun run = RunValidator(QStringLiteral("d202val"), nccPath);
    if (run.exitCode == 0)
        return ::testing::AssertionSuccess() << run.output.toStdString();
    return ::testing::AssertionFailure() << "d202val on " << nccPath.toStdString() << " (exit " << run.exitCode
                                         << "):\n" << run.output.toStdString();
}

QString TestRunDir()
{
    return qEnvironmentVariable("VX_TEST_RUN_DIR");
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

double ThreadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

double DoublingRatio(const std::function<void(int size)>& work, int size, int rounds)
{
    // The growth is taken across two doublings (size and 4 * size) and given per doubling: a moment of load
    // that slows the larger run by a factor f then moves the figure by the square root of f only, while
    // quadratic work still reads 4. The two sizes take turns, so that a burst of load elsewhere on the
    // machine slows both alike, and cheap work gets more turns (until a quarter of a second of CPU time is
    // spent, at most 20): the best of a few runs of 10 ms is still at the mercy of one busy moment.
    const auto timed = [&](int n)
    {
        const double start = ThreadCpuMilliseconds();
        work(n);
        return std::max(ThreadCpuMilliseconds() - start, 0.001);
    };
    double small = std::numeric_limits<double>::max();
    double large = std::numeric_limits<double>::max();
    double spent = 0.0;
    for (int round = 0; round < rounds || (spent < 250.0 && round < 20); ++round)
    {
        const double atSize = timed(size);
        const double atFourTimes = timed(4 * size);
        small = std::min(small, atSize);
        large = std::min(large, atFourTimes);
        spent += atSize + atFourTimes;
    }
    const double perDoubling = std::sqrt(large / small);
    ::testing::Test::RecordProperty("size", size);
    ::testing::Test::RecordProperty("ms_at_size", std::to_string(small));
    ::testing::Test::RecordProperty("ms_at_four_times_the_size", std::to_string(large));
    std::printf("size %d -> %d: %.1f ms -> %.1f ms, ratio per doubling %.2f\n", size, 4 * size, small, large,
                perDoubling);
    return perDoubling;
}
