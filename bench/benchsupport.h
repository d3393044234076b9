#pragma once

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// Ratios a benchmark program checks. Each is printed as one line "ratio NAME VALUE <= LIMIT ok" (or
// "MISSED"); BenchExitCode() is 1 once any ratio was missed, so scripts/bench fails.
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
    std::printf("ratio %s %.3f <= %.3f %s\n", name, value, limit, bOk ? "ok" : "MISSED");
    std::fflush(stdout);
}

// A ratio that must stay at or above its limit (times real time, for instance).
inline void ReportRatioAtLeast(const char* name, double value, double limit)
{
    const bool bOk = value >= limit;
    if (!bOk)
        BenchRatioMissed() = true;
    std::printf("ratio %s %.3f >= %.3f %s\n", name, value, limit, bOk ? "ok" : "MISSED");
    std::fflush(stdout);
}

inline int BenchExitCode()
{
    return BenchRatioMissed() ? 1 : 0;
}

// Wall time per iteration of a benchmark loop timed by timer, in ns.
inline double NsPerIteration(const benchmark::State& state, const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / static_cast<double>(state.iterations());
}

// The ratio of our work to a reference as the median over rounds in which each is timed once, one right
// after the other (which goes first alternates): a load that comes and goes on a shared machine then weighs
// on both sides of a round alike, where two benchmarks run seconds apart each meet a different machine.
template <class Reference, class Ours> double InterleavedRatio(int rounds, Reference&& reference, Ours&& ours)
{
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round)
    {
        qint64 referenceNs = 0;
        qint64 oursNs = 0;
        QElapsedTimer timer;
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool bReference = (turn == 0) == (round % 2 == 0);
            timer.start();
            if (bReference)
                reference();
            else
                ours();
            (bReference ? referenceNs : oursNs) = timer.nsecsElapsed();
        }
        if (referenceNs > 0)
            ratios.push_back(static_cast<double>(oursNs) / static_cast<double>(referenceNs));
    }
    if (ratios.empty())
        return 0;
    std::sort(ratios.begin(), ratios.end());
    const size_t middle = ratios.size() / 2;
    return ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
}

// Our work against a reference as an InterleavedRatio, reported like ReportRatioAtMost; ours() answers
// whether its work succeeded. False (after a message) when it failed in some round.
template <class Reference, class Ours>
bool ReportInterleavedRatio(const char* name, int rounds, double limit, Reference&& reference, Ours&& ours)
{
    bool bOk = true;
    const double ratio = InterleavedRatio(rounds, reference, [&] { bOk = ours() && bOk; });
    if (!bOk)
    {
        std::fprintf(stderr, "%s: our side of the ratio failed\n", name);
        return false;
    }
    ReportRatioAtMost(name, ratio, limit);
    return true;
}

// A benchmark loop over work that answers whether it succeeded: the first failure ends the benchmark with
// the message, so that a figure is never taken of work that was not done.
template <class Work> void RunCheckedLoop(benchmark::State& state, const char* failure, Work&& work)
{
    for (auto _ : state)
        if (!work())
        {
            state.SkipWithError(failure);
            return;
        }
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
