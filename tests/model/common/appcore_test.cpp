/*
 * Checks the folders, stored settings and trace log that CAppCore provides. Some tests use the
 * shared object from TheAppCore() and compare it with the XDG variables of the environment. The
 * two tests about the temp folder instead point XDG_CACHE_HOME to a scratch folder, build a second
 * CAppCore there and then restore the variable, so the order of these steps matters. Settings and
 * the trace flag outlive a single test, because they belong to the process or its INI file.
 */
#include "model/common/appcore.h"

#include "model/common/logfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace
{
// lstat does not follow a link, so a link reports its own mode and not that of its target. The
// mask 07777 drops the file type but keeps the setuid, setgid and sticky bits, so a match with
// 0700 also shows that those are clear. A path that cannot be read gives 0, which fails such a
// comparison.
mode_t ModeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(AppCore, WorkFoldersFollowTheXdgFolders)
{
    const CAppCore& core = TheAppCore();
    EXPECT_EQ(core.m_strTempFolder, qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/twk/Voxtrel/"));
    EXPECT_EQ(ModeOf(core.m_strTempFolder), 0700u);
    EXPECT_EQ(core.m_strUserDataFolder,
              qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/twk/Voxtrel/"));
    EXPECT_TRUE(QFileInfo(core.m_strUserDataFolder).isDir());
    EXPECT_TRUE(core.m_strProgramFolder.endsWith(QStringLiteral("share/voxtrel/")));
    EXPECT_TRUE(QFileInfo(core.m_strProgramFolder).isDir()) << qPrintable(core.m_strProgramFolder);
    EXPECT_EQ(core.m_strCommonDataFolder, core.m_strProgramFolder);
    EXPECT_EQ(TheAppCore().GetSharedBooksFolder(),
              qEnvironmentVariable("XDG_DOCUMENTS_DIR") + QStringLiteral("/voxtrel/"));
    EXPECT_TRUE(QFileInfo(core.m_strBooksFolder).isDir());
    EXPECT_EQ(core.m_nPendingNavigation, 0);
}

TEST(AppCore, TempFolderPlantedAsLinkIsNotUsed)
{
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(QDir().mkpath(cache.filePath(QStringLiteral("twk"))));
    // Seen through the link, this path is an existing folder. A check that follows links would
    // therefore accept it and put the temp files into elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere.path(), cache.filePath(QStringLiteral("twk/Voxtrel"))));

    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    {
        // Built only after XDG_CACHE_HOME has been changed, since the object takes its temp folder
        // from the environment. The inner block ends its life before the variable is restored.
        CAppCore core;
        EXPECT_FALSE(core.m_strTempFolder.isEmpty());
        EXPECT_NE(core.m_strTempFolder, cache.filePath(QStringLiteral("twk/Voxtrel/")));
        // The closing slash has to go first: with it the system resolves the link, and isSymLink
        // would look at the target.
        EXPECT_FALSE(QFileInfo(core.m_strTempFolder.chopped(1)).isSymLink());
        EXPECT_EQ(ModeOf(core.m_strTempFolder), 0700u);
        // The replacement folder may lie outside both QTemporaryDir objects, which delete only
        // their own trees.
        QDir(core.m_strTempFolder).removeRecursively();
    }
    qputenv("XDG_CACHE_HOME", saved);
}

TEST(AppCore, LoosePermissionsOfTheTempFolderAreTightened)
{
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    const QString folder = cache.filePath(QStringLiteral("twk/Voxtrel"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The mode that mkpath gives depends on the umask. chmod does not, so the folder really starts
    // at 0777.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    {
        CAppCore core;
        // Unlike the planted link, a real folder with loose permissions is kept and corrected in
        // place.
        EXPECT_EQ(core.m_strTempFolder, folder + QLatin1Char('/'));
        EXPECT_EQ(ModeOf(folder), 0700u);
    }
    qputenv("XDG_CACHE_HOME", saved);
}

TEST(AppCore, ProfileValuesRoundTrip)
{
    CAppCore& core = TheAppCore();
    EXPECT_EQ(core.GetProfileString(QStringLiteral("Defaults"), QStringLiteral("Level1")), QString());
    EXPECT_EQ(
        core.GetProfileString(QStringLiteral("Settings"), QStringLiteral("Absent"), QStringLiteral("d")),
        QStringLiteral("d"));
    EXPECT_TRUE(core.WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Source path"),
                                        QStringLiteral("/books/")));
    EXPECT_EQ(core.GetProfileString(QStringLiteral("Settings"), QStringLiteral("Source path")),
              QStringLiteral("/books/"));
    EXPECT_TRUE(core.WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Left volume"), -12));
    EXPECT_EQ(core.GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Left volume"), 5), -12);
    EXPECT_EQ(core.GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Absent"), 5), 5);

    // Texts with commas, quotes and leading blanks come back as they were written.
    for (const char* text : {"a, b,c", "\"quoted\"", "  lead", "@Variant(x)", ""})
    {
        // The last text is empty and must come back empty, not as the default "d": a stored empty
        // value differs from an absent one. "@Variant(x)" resembles the notation QSettings uses
        // for its own encoded values.
        ASSERT_TRUE(core.WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Odd"),
                                            QString::fromLatin1(text)));
        EXPECT_EQ(
            core.GetProfileString(QStringLiteral("Settings"), QStringLiteral("Odd"), QStringLiteral("d")),
            QString::fromLatin1(text));
    }

    // The values live in the INI file of the organisation and application.
    QSettings ini(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/twk/Voxtrel Verozara.ini"),
                  QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Settings/Source path")).toString(), QStringLiteral("/books/"));
}

TEST(AppCore, StartTraceLogOpensDebugLogInTheTempFolder)
{
    CAppCore& core = TheAppCore();
    const QString path = core.m_strTempFolder + QStringLiteral("debug.log");
    {
        // Leaves text from an earlier run in the log, so the final comparison shows that
        // StartTraceLog starts the file afresh instead of appending.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old run\n");
    }
    core.StartTraceLog();
    EXPECT_EQ(g_bTrace.load(), 1);
    theLog << "Exiting instance.\n";
    // Closing comes before the read, so that buffered text is in the file. The flag is global and
    // would otherwise leave tracing on for later tests.
    theLog.Close();
    g_bTrace = 0;
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("Exiting instance.\n"));
}
} // namespace
