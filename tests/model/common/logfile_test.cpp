#include "model/common/logfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <climits>

#include <gtest/gtest.h>

namespace
{
QByteArray ReadOrMissing(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("debug.log"));
    }
    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(LogFileTest, OpenStartsAnEmptyFileAndEveryWriteReachesIt)
{
    WriteFile(m_path, "trace of an earlier run\n");
    CLogFile log;
    log.Open(m_path);
    ASSERT_TRUE(log.IsOpen());
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray());
    log << "Loading XML document " << QStringLiteral("/books/b\u00f6k/\u4e2d.opf") << ".\n";
    // Flushed at once: another reader sees it while the log is open.
    EXPECT_EQ(ReadOrMissing(m_path),
              QByteArray("Loading XML document /books/b\xc3\xb6k/\xe4\xb8\xad.opf.\n"));
}

TEST_F(LogFileTest, WritesBeforeOpenAndAfterCloseDoNothing)
{
    CLogFile log;
    log << "before" << 1 << QStringLiteral("x");
    log.Write(static_cast<const char*>(nullptr));
    log.Flush();
    log.Open(m_path);
    log << "inside\n";
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    log << "after" << 2 << QStringLiteral("y");
    log.Flush();
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray("inside\n"));

    // A closed writer may open again, and again starts empty.
    log.Open(m_path);
    log << "again\n";
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray("again\n"));
}

TEST_F(LogFileTest, SecondOpenIsIgnored)
{
    const QString other = m_dir.filePath(QStringLiteral("other.log"));
    WriteFile(other, "keep");
    CLogFile log;
    log.Open(m_path);
    log.Open(other);
    log << "one";
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray("one"));
    EXPECT_EQ(ReadOrMissing(other), QByteArray("keep"));
}

TEST_F(LogFileTest, IntegersInDecimal)
{
    CLogFile log;
    log.Open(m_path);
    log << INT_MIN << ' ' << INT_MAX << ' ' << 0 << ' ' << -7 << ' ' << qint64(1) << 40 << ' ' << 3u << '\n';
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray("-2147483648 2147483647 0 -7 140 3\n"));
}

TEST_F(LogFileTest, NeverWritesThroughAPlantedLink)
{
    const QString victim = m_dir.filePath(QStringLiteral("victim.txt"));
    WriteFile(victim, "precious");
    ASSERT_TRUE(QFile::link(victim, m_path));
    CLogFile log;
    log.Open(m_path);
    log << "trace\n";
    EXPECT_EQ(ReadOrMissing(victim), QByteArray("precious"));
    if (log.IsOpen())
    {
        EXPECT_FALSE(QFileInfo(m_path).isSymLink());
        EXPECT_EQ(ReadOrMissing(m_path), QByteArray("trace\n"));
    }
}

TEST_F(LogFileTest, FailedOpenLeavesNoFile)
{
    CLogFile log;
    log.Open(m_dir.filePath(QStringLiteral("missing/debug.log")));
    EXPECT_FALSE(log.IsOpen());
    log << "skipped\n";
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("missing/debug.log"))));
}

TEST_F(LogFileTest, FileIsPrivate)
{
    CLogFile log;
    log.Open(m_path);
    ASSERT_TRUE(log.IsOpen());
    EXPECT_EQ(QFile::permissions(m_path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}
TEST_F(LogFileTest, ASecondWriterLeavesTheLogInUseWholeAndWritesItsOwnBesideIt)
{
    CLogFile first;
    first.Open(m_path);
    first << "first\n";
    CLogFile second;
    second.Open(m_path);
    ASSERT_TRUE(second.IsOpen());
    second << "second\n";
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray("first\n"));
    EXPECT_EQ(ReadOrMissing(m_dir.filePath(QStringLiteral("debug.%1.log").arg(::getpid()))),
              QByteArray("second\n"));

    // Once the first writer is gone the log is free again, and starts empty.
    first.Close();
    CLogFile third;
    third.Open(m_path);
    third << "third\n";
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray("third\n"));
}

TEST_F(LogFileTest, AnEarlierLogReadableByOthersIsReplacedByAPrivateOne)
{
    WriteFile(m_path, "old\n");
    ASSERT_TRUE(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
    CLogFile log;
    log.Open(m_path);
    ASSERT_TRUE(log.IsOpen());
    EXPECT_EQ(QFile::permissions(m_path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray());
}
} // namespace
