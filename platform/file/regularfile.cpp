#include "platform/file/regularfile.h"

#include "platform/file/safefilewriter.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool OpenRegularFile(QFile& file, const QString& path, QString* pError)
{
    const int fd = OpenRegularFileFd(path);
    if (fd < 0)
    {
        if (pError)
            *pError = errno == EINVAL ? QStringLiteral("\"%1\" is not a regular file.").arg(path)
                                      : QStringLiteral("\"%1\" cannot be opened: %2")
                                            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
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
