#pragma once

#include "bench/benchsupport.h"
#include "bench/rawxml.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

// The SMIL walk the SMIL benchmark measures, used as the reference of others: opens every SMIL file with
// CSmil and reads the clips and text references of each of its pars. The number of pars, or -1 when a file
// did not open.
long OpenAndWalkEveryPar(const QStringList& smilPaths);

// The limit of the SMIL benchmark: the walk above at most this many times libxml2's own parse of the files.
constexpr double kSmilWalkVsRawParseLimit = 1.5;

// The files as 8-bit paths for libxml2.
std::vector<QByteArray> Utf8Paths(const QStringList& paths);

// The end of the main of a benchmark whose reference is the SMIL walk: the benchmarks the command line
// selects, our work against the walk (at most limit times its time), then against libxml2's own parse of the
// same SMIL files (at most limit times the walk's own limit), each in interleaved rounds of this run: a
// slower walk cannot hide a slower program behind its ratio. Take StockEntityLoader() in main before any
// document is made. The program's exit code.
template <class Ours>
int RunBenchmarksAndSmilWalkRatios(int& argc, char** argv, const char* name, int rounds, double limit,
                                   const QStringList& smilPaths, Ours&& ours)
{
    RunBenchmarks(argc, argv);
    const std::vector<QByteArray> paths = Utf8Paths(smilPaths);
    const QByteArray walkName = QByteArray(name) + "_vs_smil_walk";
    const QByteArray rawName = QByteArray(name) + "_vs_raw_parse";
    if (!ReportInterleavedRatio(
            walkName.constData(), rounds, limit, [&] { OpenAndWalkEveryPar(smilPaths); }, ours))
        return 1;
    if (!ReportInterleavedRatio(
            rawName.constData(), rounds, limit * kSmilWalkVsRawParseLimit, [&] { RawParseFiles(paths); },
            ours))
        return 1;
    return BenchExitCode();
}
