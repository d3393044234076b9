#include "model/common/logfile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

CLogFile theLog;
std::atomic<int> g_bTrace{0};

CLogFile::~CLogFile()
{
    Close();
}

namespace
{
// A new file at the path, never through a link planted there: what is there goes (a link itself, not its
// target), then the file is created exclusively and locked. -1 when that fails.
int CreateLockedLog(const QByteArray& path)
{
    ::unlink(path.constData());
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The log at the path emptied for this process, or -1 while another process holds it (its writer keeps a
// lock for as long as it runs). A file that is not this user's private, plain, singly linked file is
// replaced.
int TakeLog(const QByteArray& path, bool& bHeldElsewhere)
{
    bHeldElsewhere = false;
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return CreateLockedLog(path);
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
    {
        ::close(fd);
        return CreateLockedLog(path);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        bHeldElsewhere = true;
        return -1;
    }
    if (::ftruncate(fd, 0) != 0)
    {
        ::close(fd);
        return CreateLockedLog(path);
    }
    return fd;
}
} // namespace

void CLogFile::Open(const QString& path)
{
    std::lock_guard lock(m_mutex);
    if (m_pFile)
        return;
    bool bHeldElsewhere = false;
    int fd = TakeLog(QFile::encodeName(path), bHeldElsewhere);
    if (bHeldElsewhere)
    {
        // Another instance is writing that log: it stays whole, and this one writes "name.<pid>.ext".
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        const QString pid = QString::number(::getpid());
        const QString own = dot > slash ? path.left(dot) + QLatin1Char('.') + pid + path.mid(dot)
                                        : path + QLatin1Char('.') + pid;
        fd = CreateLockedLog(QFile::encodeName(own));
    }
    if (fd < 0)
        return;
    m_pFile = ::fdopen(fd, "a");
    if (!m_pFile)
        ::close(fd);
}

bool CLogFile::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_pFile != nullptr;
}

void CLogFile::WriteBytes(const char* data, qsizetype size)
{
    std::lock_guard lock(m_mutex);
    if (!m_pFile || size <= 0)
        return;
    std::fwrite(data, 1, static_cast<size_t>(size), m_pFile);
    std::fflush(m_pFile);
}

void CLogFile::Write(const char* text)
{
    if (text)
        WriteBytes(text, static_cast<qsizetype>(std::strlen(text)));
}

void CLogFile::Write(const QByteArray& text)
{
    WriteBytes(text.constData(), text.size());
}

void CLogFile::Write(const QString& text)
{
    if (text.isEmpty())
        return;
    Write(text.toUtf8());
}

void CLogFile::Flush()
{
    std::lock_guard lock(m_mutex);
    if (m_pFile)
        std::fflush(m_pFile);
}

void CLogFile::Close()
{
    std::lock_guard lock(m_mutex);
    if (!m_pFile)
        return;
    std::fflush(m_pFile);
    std::fclose(m_pFile);
    m_pFile = nullptr;
}
