#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

// Ratios a benchmark program checks. Each is printed as one line "ratio NAME VALUE <= LIMIT ok" (or
// "missed"); BenchExitCode() is 1 once any ratio was missed, so scripts/bench fails.
inline bool& BenchRatioMissed()
{
    static bool bMissed = false;
    return bMissed;
}

// A ratio that must stay at or below its limit (times of ours against a reference).
inline void ReportRatioAtMost(const char* name, double value, double limit)
{
    const bool bOk = value <= limit;
    if (!bOk)
        BenchRatioMissed() = true;
    std::printf("ratio %s %.3f <= %.3f %s\n", name, value, limit, bOk ? "ok" : "missed");
    std::fflush(stdout);
}

// A ratio that must stay at or above its limit (times real time, for instance).
inline void ReportRatioAtLeast(const char* name, double value, double limit)
{
    const bool bOk = value >= limit;
    if (!bOk)
        BenchRatioMissed() = true;
    std::printf("ratio %s %.3f >= %.3f %s\n", name, value, limit, bOk ? "ok" : "missed");
    std::fflush(stdout);
}

// Stops a benchmark program with status 2: what it measures could not be set up (a file not written, a book
// that does not open), so no figure of it would mean anything.
[[noreturn]] inline void FailSetUp(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(2);
}

// Set once a benchmark could not do what it measures (FailBenchmark): the program then exits with 2.
inline bool& BenchFailed()
{
    static bool bFailed = false;
    return bFailed;
}

// Ends a benchmark whose work or reference failed: the message on stderr, the benchmark skipped with it,
// and the program's exit code 2, so that scripts/bench fails and says why.
inline void FailBenchmark(benchmark::State& state, const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    BenchFailed() = true;
    state.SkipWithError(why);
}

// 2 when a benchmark failed, 1 when a ratio was missed, else 0.
inline int BenchExitCode()
{
    return BenchFailed() ? 2 : BenchRatioMissed() ? 1 : 0;
}

// Wall time per iteration of a benchmark loop timed by timer, in ns.
inline double NsPerIteration(const benchmark::State& state, const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / static_cast<double>(state.iterations());
}

// CPU time of this process (all its threads) and of the child processes it has waited for, in ns.
inline double CpuNs()
{
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto ns = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e9 + t.tv_usec * 1e3; };
    return ns(self.ru_utime) + ns(self.ru_stime) + ns(children.ru_utime) + ns(children.ru_stime);
}

// Our work against a reference in wall time and in CPU time (ours and the child processes'), each the
// median of its ratios over the rounds.
struct SRatios
{
    double wall = 0;
    double cpu = 0;
};

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The ratios of our work to a reference over rounds in which each is timed once, one right after the other
// (which goes first alternates): a load that comes and goes on a shared machine then weighs on both sides of
// a round alike, where two benchmarks run seconds apart each meet a different machine. CPU time is not
// stretched by other programs' load at all.
template <class Reference, class Ours>
SRatios InterleavedRatios(int rounds, Reference&& reference, Ours&& ours)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int round = 0; round < rounds; ++round)
    {
        double wallNs[2] = {0, 0}; // reference, ours
        double cpuNs[2] = {0, 0};
        QElapsedTimer timer;
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool bReference = (turn == 0) == (round % 2 == 0);
            const double cpuStart = CpuNs();
            timer.start();
            if (bReference)
                reference();
            else
                ours();
            wallNs[bReference ? 0 : 1] = static_cast<double>(timer.nsecsElapsed());
            cpuNs[bReference ? 0 : 1] = CpuNs() - cpuStart;
        }
        if (wallNs[0] > 0)
            wall.push_back(wallNs[1] / wallNs[0]);
        if (cpuNs[0] > 0)
            cpu.push_back(cpuNs[1] / cpuNs[0]);
    }
    return SRatios{Median(wall), Median(cpu)};
}

// The wall-time ratio of InterleavedRatios.
template <class Reference, class Ours> double InterleavedRatio(int rounds, Reference&& reference, Ours&& ours)
{
    return InterleavedRatios(rounds, reference, ours).wall;
}

// Wall and CPU ratios that must stay at or below the limit, printed as one line "ratio NAME wall W cpu C <=
// LIMIT ok". Missed only when both are above it: a real regression costs more of both, where a busy machine
// stretches the wall time of one side and a timer's coarse CPU figures can swing on short work.
inline void ReportRatiosAtMost(const char* name, const SRatios& ratios, double limit)
{
    const bool bOk = ratios.wall <= limit || ratios.cpu <= limit;
    if (!bOk)
        BenchRatioMissed() = true;
    std::printf("ratio %s wall %.3f cpu %.3f <= %.3f %s\n", name, ratios.wall, ratios.cpu, limit,
                bOk ? "ok" : "missed");
    std::fflush(stdout);
}

// Our work against a reference as InterleavedRatios, reported like ReportRatiosAtMost; ours() answers
// whether its work succeeded. False (after a message) when it failed in some round.
template <class Reference, class Ours>
bool ReportInterleavedRatio(const char* name, int rounds, double limit, Reference&& reference, Ours&& ours)
{
    bool bOk = true;
    const SRatios ratios = InterleavedRatios(rounds, reference, [&] { bOk = ours() && bOk; });
    if (!bOk)
    {
        std::fprintf(stderr, "%s: our side of the ratio failed\n", name);
        return false;
    }
    ReportRatiosAtMost(name, ratios, limit);
    return true;
}

// A benchmark loop over work that answers whether it succeeded: the first failure ends the benchmark with
// the message, so that a figure is never taken of work that was not done.
template <class Work> void RunCheckedLoop(benchmark::State& state, const char* failure, Work&& work)
{
    for (auto _ : state)
        if (!work())
        {
            FailBenchmark(state, failure);
            return;
        }
}

// glibc trims the heap and maps large blocks afresh by default, so a parse costs several times more or less
// with the heap's history; a program comparing our reads with a raw parse runs both on a heap that keeps what
// it was given. (glibc refuses an mmap threshold above 32 MiB on 64-bit systems.)
inline void SteadyHeap()
{
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
}

// 0 when the file (or, with O_DIRECTORY, the folder's entries) is on disc, else the errno.
inline int SyncPath(const QString& path, int flags = 0)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// The reference for work that must leave its files durable: the files copied into the folder (emptied first)
// by the kernel as cp copies them, then the copies and the folder synced, as sync after cp would. False when
// a step failed.
inline bool CopyFilesDurably(const QStringList& files, const QString& folder)
{
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        return false;
    for (const QString& file : files)
        if (!QFile::copy(file, folder + QLatin1Char('/') + QFileInfo(file).fileName()))
            return false;
    for (const QString& file : files)
        if (SyncPath(folder + QLatin1Char('/') + QFileInfo(file).fileName()) != 0)
            return false;
    return SyncPath(folder, O_DIRECTORY) == 0;
}

// Runs the benchmarks the command line selects.
inline void RunBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

// The end of the main of a benchmark program that checks one ratio: the benchmarks the command line selects,
// then the ratio; the program's exit code.
template <class Reference, class Ours>
int RunBenchmarksAndRatio(int& argc, char** argv, const char* name, int rounds, double limit,
                          Reference&& reference, Ours&& ours)
{
    RunBenchmarks(argc, argv);
    if (!ReportInterleavedRatio(name, rounds, limit, reference, ours))
        return 1;
    return BenchExitCode();
}
