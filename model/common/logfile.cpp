#include "model/common/logfile.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

CLogFile theLog;
std::atomic<int> g_bTrace{0};

CLogFile::~CLogFile()
{
    Close();
}

void CLogFile::Open(const QString& path)
{
    std::lock_guard lock(m_mutex);
    if (m_pFile)
        return;
    const QByteArray local = QFile::encodeName(path);
    // Start empty, and never write through a link planted at the path: remove what is there (a link
    // itself, not its target), then create the file exclusively.
    ::unlink(local.constData());
    const int fd =
        ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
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
