#include "platform/file/regularfile.h"

#include "platform/file/safefilewriter.h"
#include "tests/support/testsupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{
// The bytes 0, 1, ... 250, 0, 1, ...: a misplaced chunk shows.
QByteArray Pattern(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

QByteArray BytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}
} // namespace

// A copy goes over by the kernel where it can, by sendfile or through a buffer where the kernel refuses
// (from the offsets it reached), and a copy that fails leaves the old target whole and no temporary file.
TEST(CopyRegularFile, CopiesEveryByteOrLeavesTheTargetAsItWas)
{
    struct SCase
    {
        const char* name;
        qsizetype size;
        SFileWriteFaults faults;
        bool bOk;
        const char* error; // a part of the error text when it fails
    };
    const SCase cases[] = {
        {"kernel copy", 3 * 1024 * 1024 + 7, {}, true, ""},
        {"empty file", 0, {}, true, ""},
        {"kernel copy refused after 4096 bytes", 300 * 1024 + 3, {-1, false, false, EOPNOTSUPP}, true, ""},
        {"kernel copy failing", 300 * 1024 + 3, {-1, false, false, EIO}, false, "cannot be copied"},
        {"disc full during the kernel copy", 300 * 1024 + 3, {100000, false, false}, false, ""},
        {"disc full after a refused kernel copy",
         300 * 1024 + 3,
         {100000, false, false, EOPNOTSUPP},
         false,
         ""},
        {"rename failing", 1000, {-1, true, false}, false, ""},
    };
    const QByteArray old = "the copy of an earlier build\n";
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("a1.mp3"));
        const QString target = dir.filePath(QStringLiteral("copy/book-0001.mp3"));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("copy"))));
        const QByteArray content = Pattern(c.size);
        WriteBytes(source, content);
        WriteBytes(target, old);
        QString error;
        {
            CFileWriteFaults faults(c.faults);
            EXPECT_EQ(CopyRegularFile(source, target, &error), c.bOk) << error.toStdString();
        }
        EXPECT_EQ(BytesOf(target), c.bOk ? content : old);
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        EXPECT_EQ(c.bOk, error.isEmpty()) << error.toStdString();
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("copy"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("book-0001.mp3")});
    }
}

TEST(CopyRegularFile, RefusesWhatIsNotARegularFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("copy.mp3"));
    QString error;
    EXPECT_FALSE(CopyRegularFile(dir.path(), target, &error));
    EXPECT_TRUE(error.contains(QLatin1String("it is a folder"))) << error.toStdString();
    EXPECT_FALSE(CopyRegularFile(dir.filePath(QStringLiteral("none.mp3")), target, &error));
    EXPECT_TRUE(error.contains(QLatin1String("does not exist"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

// A file is read whole from its size, and one over the limit is not read at all: its size comes back.
TEST(ReadFdToEnd, ReadsTheFileWholeOrNotAtAll)
{
    struct SCase
    {
        qsizetype size;
        qint64 limit;
        qint64 result;
        bool bRead;
    };
    const SCase cases[] = {
        {0, 10, 0, true},
        {10, 10, 10, true},
        {11, 10, 11, false},
        {200 * 1024 + 7, qint64(1) << 40, 200 * 1024 + 7, true},
    };
    QTemporaryDir dir;
    for (const SCase& c : cases)
    {
        const QString path = dir.filePath(QStringLiteral("file"));
        const QByteArray content = Pattern(c.size);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(content), content.size());
        }
        const int fd = OpenRegularFileFd(path);
        ASSERT_GE(fd, 0);
        QByteArray bytes = "left from an earlier read";
        EXPECT_EQ(ReadFdToEnd(fd, c.limit, bytes), c.result) << c.size;
        ::close(fd);
        EXPECT_EQ(bytes, c.bRead ? content : QByteArray()) << c.size;
    }
}

// Without a size to go by (a pipe here, a file that grows while it is read) the reads go on to the end, and
// stop once the limit is passed.
TEST(ReadFdToEnd, ReadsToTheEndOfWhatHasNoSize)
{
    struct SCase
    {
        qsizetype size;
        qint64 limit;
        qint64 result;
    };
    const SCase cases[] = {
        {300 * 1024 + 3, qint64(1) << 40, 300 * 1024 + 3},
        {300 * 1024, 100 * 1024, 100 * 1024 + 1},
    };
    for (const SCase& c : cases)
    {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const QByteArray content = Pattern(c.size);
        std::thread writer(
            [&]
            {
                for (qsizetype at = 0; at < content.size();)
                {
                    const ssize_t n = ::write(fds[1], content.constData() + at, content.size() - at);
                    if (n <= 0)
                        break;
                    at += n;
                }
                ::close(fds[1]);
            });
        QByteArray bytes;
        EXPECT_EQ(ReadFdToEnd(fds[0], c.limit, bytes), c.result);
        // The rest is drained, so that the writer finishes.
        char sink[4096];
        while (::read(fds[0], sink, sizeof sink) > 0)
        {
        }
        ::close(fds[0]);
        writer.join();
        EXPECT_EQ(bytes, content.left(c.result));
    }
}
