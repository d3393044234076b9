#pragma once

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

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

inline int BenchExitCode()
{
    return BenchRatioMissed() ? 1 : 0;
}

// Wall time per iteration of a benchmark loop timed by timer, in ns.
inline double NsPerIteration(const benchmark::State& state, const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / static_cast<double>(state.iterations());
}
