#include "model/common/logfile.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QPointer>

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

namespace
{
// The batch of this thread (CLogBatch): the log it gathers for, how many scopes are open, what they gathered,
// and the event dispatcher whose waits flush it.
struct SLogBatch
{
    CLogFile* pLog = nullptr;
    int nDepth = 0;
    QByteArray gathered;
    QPointer<QAbstractEventDispatcher> hooked;
};
thread_local SLogBatch t_batch;
constexpr qsizetype kBatchBytes = 64 * 1024;
} // namespace

void CLogBatch::Flush()
{
    if (t_batch.nDepth == 0 || t_batch.gathered.isEmpty())
        return;
    t_batch.pLog->WriteNow(t_batch.gathered.constData(), t_batch.gathered.size());
    t_batch.gathered.resize(0);
}

CLogBatch::CLogBatch(CLogFile& log)
{
    // A batch for another log while one is open writes straight on: only one log gathers per thread.
    if (t_batch.nDepth == 0)
        t_batch.pLog = &log;
    m_bCounted = t_batch.pLog == &log;
    if (!m_bCounted)
        return;
    ++t_batch.nDepth;
    // An event loop that runs within the batch (a message box, a dialog) first writes what was gathered: the
    // log is whole whenever the thread waits, for whoever reads it meanwhile.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && t_batch.hooked != dispatcher)
    {
        t_batch.hooked = dispatcher;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &CLogBatch::Flush,
                         Qt::DirectConnection);
    }
}

CLogBatch::~CLogBatch()
{
    if (!m_bCounted || --t_batch.nDepth > 0)
        return;
    // nDepth is 0 now: written here, not through Flush.
    if (!t_batch.gathered.isEmpty())
        t_batch.pLog->WriteNow(t_batch.gathered.constData(), t_batch.gathered.size());
    t_batch.gathered.clear();
    t_batch.pLog = nullptr;
}

void CLogFile::WriteBytes(const char* data, qsizetype size)
{
    if (size <= 0)
        return;
    if (t_batch.nDepth > 0 && t_batch.pLog == this)
    {
        t_batch.gathered.append(data, size);
        if (t_batch.gathered.size() >= kBatchBytes)
            CLogBatch::Flush();
        return;
    }
    WriteNow(data, size);
}

void CLogFile::WriteNow(const char* data, qsizetype size)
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
