#pragma once

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <functional>

// The sample books folder (../shared/fixtures/books beside the checkout, or $VX_FIXTURE_BOOKS when set), or
// an empty text when it is absent.
QString FixtureBooksDir();
// A file of a sample book, e.g. FixtureBookPath("z3986-dontworry/06-speechgen.opf").
QString FixtureBookPath(const QString& relative);
// The temporary folder of this test run (HOME and the XDG folders point inside it).
QString TestRunDir();
// The source tree root.
QString SourceDir();

// The whole content of a file, empty when it cannot be read.
QByteArray ReadFileBytes(const QString& path);
// Writes the file anew with the bytes; false when it cannot be written whole.
bool WriteFileBytes(const QString& path, const QByteArray& bytes);

// The CPU time of this thread in milliseconds: timings taken with it hold on a busy machine, where the wall
// clock of a sanitized build runs several times slower than the work.
double ThreadCpuMilliseconds();
// How much the CPU time of work(size) grows when the size doubles, measured across two doublings: the square
// root of the best run at 4 * size over the best at size, the two sizes taking turns (at least rounds turns,
// more for cheap work). Near 2 for linear work, near 4 for quadratic work. The times go to the test's record.
double DoublingRatio(const std::function<void(int size)>& work, int size, int rounds = 3);

// Skips the current test with a clear message when the sample books are absent.
#define VX_REQUIRE_FIXTURES()                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        if (FixtureBooksDir().isEmpty())                                                                     \
            GTEST_SKIP() << "sample books not found (../shared/fixtures/books beside the checkout)";         \
    } while (0)
