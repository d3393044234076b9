/*
 * Runs CLogFile and CLogBatch against real files in a temporary directory and compares the bytes
 * on disk after each step. A log goes from closed to open and back. Text streamed into it reaches
 * the file at once while it is open, unless a batch on the writing thread holds it back, and is
 * dropped while it is closed. The tests on links, permissions and a second writer fix what Open
 * may do with a path that is already taken. The fixture's path names no file at the start, so a
 * test that needs an existing one creates it first.
 */
#include "model/common/logfile.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <climits>
#include <thread>

#include <gtest/gtest.h>

namespace
{
// Returns a marker for a file that cannot be opened, so comparing with an empty QByteArray passes
// only when the file exists and is empty.
QByteArray ReadOrMissing(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The QFile closes on return, so the bytes are on disk before a log opens the same path. A failed
// ASSERT leaves only this helper; the calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The framework builds a new fixture for each test, so each one gets its own directory, removed
// again when m_dir is destroyed.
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
    // Mixes plain literals with a QString beyond Latin-1 to check that the file is UTF-8: U+00F6
    // becomes C3 B6 and U+4E2D becomes E4 B8 AD.
    log << "Loading XML document " << QStringLiteral("/books/b\u00f6k/\u4e2d.opf") << ".\n";
    // Flushed at once: another reader sees it while the log is open.
    EXPECT_EQ(ReadOrMissing(m_path),
              QByteArray("Loading XML document /books/b\xc3\xb6k/\xe4\xb8\xad.opf.\n"));
}

TEST_F(LogFileTest, WritesBeforeOpenAndAfterCloseDoNothing)
{
    CLogFile log;
    // Text written before Open is dropped, not kept for later: the file read below holds "inside"
    // alone.
    log << "before" << 1 << QStringLiteral("x");
    // The cast selects the const char* overload, which has to accept null on a closed log.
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
    // Had this call switched files, "one" would land in other.log; had it merely opened that file,
    // "keep" would be lost.
    log.Open(other);
    log << "one";
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray("one"));
    EXPECT_EQ(ReadOrMissing(other), QByteArray("keep"));
}

TEST_F(LogFileTest, IntegersInDecimal)
{
    CLogFile log;
    log.Open(m_path);
    // No space separates qint64(1) from 40, so they print as "140": numbers get no padding or
    // separator. A char prints as a character, not as its code.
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
    // Two outcomes are accepted: Open refuses the path, or it replaces the link with a regular
    // file of its own. In both the link's target keeps its bytes.
    if (log.IsOpen())
    {
        EXPECT_FALSE(QFileInfo(m_path).isSymLink());
        EXPECT_EQ(ReadOrMissing(m_path), QByteArray("trace\n"));
    }
}

TEST_F(LogFileTest, FailedOpenLeavesNoFile)
{
    CLogFile log;
    // The parent folder does not exist, and Open must fail rather than create it.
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
    // The path is held by the first writer, so this log takes a name with the process id before
    // the suffix, such as debug.4321.log for process 4321. Both writers live in one process here,
    // so the check for a log in use must work there too.
    second.Open(m_path);
    ASSERT_TRUE(second.IsOpen());
    second << "second\n";
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray("first\n"));
    EXPECT_EQ(ReadOrMissing(m_dir.filePath(QStringLiteral("debug.%1.log").arg(::getpid()))),
              QByteArray("second\n"));

    // Once the first writer is gone the log is free again, and starts empty.
    first.Close();
    // The second log is still open, but on its own file, so it does not keep the main path busy.
    CLogFile third;
    third.Open(m_path);
    third << "third\n";
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray("third\n"));
}

TEST_F(LogFileTest, AnEarlierLogReadableByOthersIsReplacedByAPrivateOne)
{
    WriteFile(m_path, "old\n");
    // Emptying the old file in place would keep these permission bits, so the check below passes
    // only if Open also deals with them.
    ASSERT_TRUE(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
    CLogFile log;
    log.Open(m_path);
    ASSERT_TRUE(log.IsOpen());
    EXPECT_EQ(QFile::permissions(m_path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray());
}
} // namespace

// While a batch lives on a thread, what the thread writes reaches the file only when the outermost batch ends
// (or once 64 KB have gathered), in the order written; another log, and another thread, write on at once.
TEST_F(LogFileTest, ABatchWritesWhatItGatheredWhenTheOutermostEnds)
{
    CLogFile log;
    log.Open(m_path);
    CLogFile other;
    const QString otherPath = m_dir.filePath(QStringLiteral("other.log"));
    other.Open(otherPath);
    log << "before\n";
    {
        const CLogBatch outer(log);
        log << "one " << 1 << "\n";
        {
            const CLogBatch inner(log);
            const CLogBatch forOther(other); // another log while one gathers: written at once
            log << QStringLiteral("two\n");
            other << "other\n";
            EXPECT_EQ(ReadOrMissing(otherPath), QByteArray("other\n"));
        }
        // The inner batch has ended, yet the outer one still holds "one 1" and "two".
        EXPECT_EQ(ReadOrMissing(m_path), QByteArray("before\n"));
        // The new thread has no batch, so its line goes straight to the file and lands ahead of
        // text gathered earlier on this thread.
        std::thread([&] { log << "thread\n"; }).join();
        EXPECT_EQ(ReadOrMissing(m_path), QByteArray("before\nthread\n"));
        log << "three\n";
    }
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray("before\nthread\none 1\ntwo\nthree\n"));
    log << "after\n";
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray("before\nthread\none 1\ntwo\nthree\nafter\n"));

    // A long batch reaches the file in parts of 64 KB, nothing lost or doubled.
    log.Close();
    log.Open(m_path);
    // With its newline each line is 100 bytes, so 1000 lines make 100000 bytes. That is more than
    // 65536, so one part must be written inside the batch while the rest waits for its end.
    const QByteArray line(99, 'x');
    QByteArray all;
    {
        const CLogBatch batch(log);
        for (int i = 0; i < 1000; ++i)
        {
            log << line << "\n";
            all += line + '\n';
        }
        const qint64 written = QFileInfo(m_path).size();
        EXPECT_GE(written, 64 * 1024);
        EXPECT_LT(written, all.size());
    }
    EXPECT_EQ(ReadOrMissing(m_path), all);

    // An event loop run within a batch (a message box) writes what was gathered before it waits, and the
    // batch gathers on after it.
    log.Close();
    log.Open(m_path);
    {
        const CLogBatch batch(log);
        log << "before the box\n";
        QByteArray seen;
        QEventLoop loop;
        // The timer fires inside loop.exec(), so seen holds what the file contained while the loop
        // was running and the batch was still alive.
        QTimer::singleShot(10, &loop,
                           [&]
                           {
                               seen = ReadOrMissing(m_path);
                               loop.quit();
                           });
        loop.exec();
        EXPECT_EQ(seen, QByteArray("before the box\n"));
        log << "after the box\n";
        // The loop has returned, so this line is held back again until the batch ends.
        EXPECT_EQ(ReadOrMissing(m_path), QByteArray("before the box\n"));
    }
    EXPECT_EQ(ReadOrMissing(m_path), QByteArray("before the box\nafter the box\n"));
}
