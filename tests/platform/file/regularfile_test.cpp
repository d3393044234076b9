#include "platform/file/regularfile.h"

#include "tests/support/testsupport.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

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
} // namespace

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
