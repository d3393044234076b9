#include "platform/ini/inifile.h"

#include <gtest/gtest.h>

TEST(IniFile, EmptyGivesDefault)
{
    CIniFile file;
    EXPECT_EQ(file.GetString(QStringLiteral("Build Params"), QStringLiteral("Encoder"), QStringLiteral("0")),
              QStringLiteral("0"));
}
