/*
 * Opens, copies and reads files that must be regular ones. The other functions start from
 * OpenRegularFileFd, which reports failure through errno, and RegularFileRefusal puts that errno
 * into words. Reading is bounded by a limit that also holds for a file growing meanwhile.
 */
#include "platform/file/regularfile.h"

#include "platform/file/safefilewriter.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr qint64 kReadChunkBytes = 64 * 1024;

QString CannotOpenText(const QString& path, const QString& why)
{
    return QStringLiteral("\"%1\" cannot be opened: %2").arg(path, why);
}
} // namespace

int OpenRegularFileFd(const QString& path)
{
    if (path.isEmpty())
    {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st = {};
    // The check is made on the descriptor, not the path, so it holds for the very file that was
    // opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        // Set after the close, which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

QString RegularFileRefusal(const QString& path, int error)
{
    struct stat st = {};
    // For EINVAL this second stat also fills st for the tests of the kind below; if it fails, the
    // path has vanished since the open.
    if (error == ENOENT || (error == EINVAL && ::stat(QFile::encodeName(path).constData(), &st) != 0))
        return QStringLiteral("the file does not exist");
    if (error != EINVAL)
        return QString::fromLocal8Bit(std::strerror(error));
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("it is a FIFO (named pipe), not a regular file");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("it is a device, not a regular file");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("it is a socket, not a regular file");
    return QStringLiteral("it is not a regular file");
}

bool OpenRegularFile(QFile& file, const QString& path, QString* pError)
{
    const int fd = OpenRegularFileFd(path);
    if (fd < 0)
    {
        if (pError)
            *pError = CannotOpenText(path, RegularFileRefusal(path, errno));
        return false;
    }
    // On success the QFile closes the descriptor; on failure that is still left to this function.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        if (pError)
            *pError = CannotOpenText(path, file.errorString());
        return false;
    }
    return true;
}

bool CopyRegularFile(const QString& source, const QString& target, QString* pError)
{
    const int fd = OpenRegularFileFd(source);
    if (fd < 0)
    {
        if (pError)
            *pError = CannotOpenText(source, RegularFileRefusal(source, errno));
        return false;
    }
    CSafeFileWriter out(target);
    // Commit runs only after a complete copy; otherwise the writer's destructor removes the
    // temporary file and the target stays untouched.
    const bool bOk = out.Open() && out.AppendFile(fd, source) && out.Commit();
    ::close(fd);
    if (!bOk && pError)
        *pError = out.ErrorString();
    return bOk;
}

qint64 ReadFdToEnd(int fd, qint64 maxBytes, QByteArray& bytes)
{
    struct stat st = {};
    // A size of 0 also stands for a failed fstat, so it never means that there is nothing to read.
    const qint64 size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<qint64>(st.st_size) : 0;
    bytes.resize(0);
    if (size > maxBytes)
        return size;
    // One byte over the size shows the end in the same read, where the file did not grow.
    qint64 want = size + 1;
    // Only a read of 0 bytes counts as the end. With 100 bytes and a limit of 1000, the first read
    // asks for 101 and gets 100, the second asks for 901 and gets 0.
    for (;;)
    {
        const qint64 at = bytes.size();
        bytes.resize(at + want);
        const ssize_t got = ::read(fd, bytes.data() + at, static_cast<size_t>(want));
        if (got < 0 && errno == EINTR)
        {
            // Drops the unfilled space, or the next pass would take it for data already read.
            bytes.resize(at);
            continue;
        }
        if (got < 0)
        {
            const int error = errno;
            bytes.resize(at);
            errno = error;
            return -1;
        }
        bytes.resize(at + got);
        if (got == 0 || bytes.size() > maxBytes)
            return bytes.size();
        const qint64 room = maxBytes - bytes.size();
        // One byte more than the room left tells a file that exactly fills the limit from one that
        // exceeds it; at room 0 it still asks for 1 byte.
        want = room < kReadChunkBytes ? room + 1 : kReadChunkBytes;
    }
}

bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& content, QString& cause)
{
    const int fd = OpenRegularFileFd(path);
    if (fd < 0)
    {
        cause = RegularFileRefusal(path, errno);
        return false;
    }
    QByteArray data;
    const qint64 read = ReadFdToEnd(fd, maxBytes, data);
    // Saved before the close can change it.
    const int error = errno;
    ::close(fd);
    if (read < 0)
    {
        cause = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    if (read > maxBytes)
    {
        cause = QStringLiteral("the content is larger than %1 bytes").arg(maxBytes);
        return false;
    }
    // Handed over only now, so each failure above leaves the caller's content alone.
    content = std::move(data);
    return true;
}
