#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// The resource collection is linked into every library user without an explicit initialisation call.
TEST(Resources, StringTableFilesAreCompiledIn)
{
    EXPECT_FALSE(QDir(QStringLiteral(":/strings")).entryList(QDir::Files).isEmpty());
}
