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

// The folder of the independent validators (../shared/tools/zedval beside the checkout, or $VX_ZEDVAL_DIR when
// set), or an empty text when it is absent.
QString ValidatorToolsDir();
// Runs ZedVal, the Z39.86 validator, on a written book's package file: success when it reports 0 failures and
// 0 processing and application errors, else a failure that carries every message it printed (file, test id,
// text). Fails, not skips, when the tools are there but cannot run (no Java): CI installs what they need.
::testing::AssertionResult ZedValPasses(const QString& packagePath);
// The same with d202val, the DAISY 2.02 validator, on a book's ncc.html: success when it reports 0 errors and 0
// exceptions. The whole report is the message either way, for tests that compare it with an earlier run.
::testing::AssertionResult D202ValPasses(const QString& nccPath);
// The output of a d202val run (its counts and messages), for comparing two runs on one book.
QString D202ValReport(const QString& nccPath);
// The output of a ZedVal run ("zedval: failures=N ..." and one line per message), for holding a written book
// to the result of the book it was made from.
QString ZedValReport(const QString& packagePath);

// Validates a written book with ZedVal (one run takes seconds: once per written book, not per assertion);
// skips the rest of the test with a clear message where ../shared is absent.
#define VX_EXPECT_ZEDVAL(packagePath)                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (ValidatorToolsDir().isEmpty())                                                                   \
            GTEST_SKIP() << "validators not found (../shared/tools/zedval beside the checkout)";             \
        EXPECT_TRUE(ZedValPasses(packagePath));                                                              \
    } while (0)

// Skips the current test with a clear message when the sample books are absent.
#define VX_REQUIRE_FIXTURES()                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        if (FixtureBooksDir().isEmpty())                                                                     \
            GTEST_SKIP() << "sample books not found (../shared/fixtures/books beside the checkout)";         \
    } while (0)
