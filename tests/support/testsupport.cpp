#include "tests/support/testsupport.h"

#include <QFile>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <ctime>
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
    const auto best = [&](int n)
    {
        double fastest = std::numeric_limits<double>::max();
        for (int round = 0; round < rounds; ++round)
        {
            const double start = ThreadCpuMilliseconds();
            work(n);
            fastest = std::min(fastest, ThreadCpuMilliseconds() - start);
        }
        return std::max(fastest, 0.001);
    };
    const double small = best(size);
    const double large = best(2 * size);
    ::testing::Test::RecordProperty("size", size);
    ::testing::Test::RecordProperty("ms_at_size", std::to_string(small));
    ::testing::Test::RecordProperty("ms_at_twice_the_size", std::to_string(large));
    std::printf("doubling %d -> %d: %.1f ms -> %.1f ms, ratio %.2f\n", size, 2 * size, small, large,
                large / small);
    return large / small;
}
