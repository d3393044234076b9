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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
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
            *pError =
                QStringLiteral("\"%1\" cannot be opened: %2").arg(path, RegularFileRefusal(path, errno));
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        if (pError)
            *pError = QStringLiteral("\"%1\" cannot be opened: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool CopyRegularFile(const QString& source, const QString& target, QString* pError)
{
    QFile in;
    if (!OpenRegularFile(in, source, pError))
        return false;
    CSafeFileWriter out(target);
    if (!out.Open())
    {
        if (pError)
            *pError = out.ErrorString();
        return false;
    }
    // Bytes read at a time: large audio files are copied without being held in memory whole.
    constexpr qint64 kChunk = 1 << 20;
    while (!in.atEnd())
    {
        const QByteArray bytes = in.read(kChunk);
        if (in.error() != QFileDevice::NoError)
        {
            if (pError)
                *pError = QStringLiteral("\"%1\" cannot be read: %2").arg(source, in.errorString());
            return false;
        }
        if (!out.Write(bytes))
        {
            if (pError)
                *pError = out.ErrorString();
            return false;
        }
    }
    if (!out.Commit())
    {
        if (pError)
            *pError = out.ErrorString();
        return false;
    }
    return true;
}

bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& content, QString& cause)
{
    const int fd = OpenRegularFileFd(path);
    if (fd < 0)
    {
        cause = RegularFileRefusal(path, errno);
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        cause = file.errorString();
        return false;
    }
    const auto tooLarge = [&cause, maxBytes]
    {
        cause = QStringLiteral("the content is larger than %1 bytes").arg(maxBytes);
        return false;
    };
    if (file.size() > maxBytes)
        return tooLarge();
    QByteArray data;
    data.reserve(file.size());
    for (;;)
    {
        const qint64 room = maxBytes - data.size();
        const qsizetype at = data.size();
        const qint64 want = qMin(kReadChunkBytes, room + 1);
        data.resize(at + want);
        const qint64 read = file.read(data.data() + at, want);
        if (read < 0)
        {
            cause = file.errorString();
            return false;
        }
        data.resize(at + read);
        if (read == 0)
            break;
        if (data.size() > maxBytes)
            return tooLarge();
    }
    content = std::move(data);
    return true;
}
