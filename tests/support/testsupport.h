#pragma once

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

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

// Skips the current test with a clear message when the sample books are absent.
#define VX_REQUIRE_FIXTURES()                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        if (FixtureBooksDir().isEmpty())                                                                     \
            GTEST_SKIP() << "sample books not found (../shared/fixtures/books beside the checkout)";         \
    } while (0)
