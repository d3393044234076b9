#include "platform/file/safefilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace
{
std::mutex g_faultMutex;
SFileWriteFaults g_faults; // guarded by g_faultMutex

SFileWriteFaults CurrentFaults()
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    return g_faults;
}

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file a write to the path lands in: the end of a chain of symbolic links, or the path itself.
QString ResolvedTarget(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

// The temporary file, refusing writes past the fault hook's limit as a full disc would.
class CSafeFileWriter::CFaultFile : public QFile
{
public:
    CFaultFile(const QString& path, qint64 nLimit) : QFile(path), m_nLimit(nLimit) {}
    bool HitLimit() const { return m_bHitLimit; }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        if (m_nLimit >= 0 && pos() + len > m_nLimit)
        {
            const qint64 room = qMax<qint64>(0, m_nLimit - pos());
            if (room > 0)
                QFile::writeData(data, room);
            m_bHitLimit = true;
            setErrorString(SystemError(ENOSPC));
            return -1;
        }
        return QFile::writeData(data, len);
    }

private:
    qint64 m_nLimit;
    bool m_bHitLimit = false;
};

CSafeFileWriter::CSafeFileWriter(const QString& path) : m_strTarget(ResolvedTarget(path)) {}

CSafeFileWriter::~CSafeFileWriter()
{
    Cancel();
}

void CSafeFileWriter::Fail(QFileDevice::FileError error, const QString& text)
{
    if (!m_bFailed)
    {
        m_eError = error;
        m_strError = text;
    }
    m_bFailed = true;
}

bool CSafeFileWriter::Open()
{
    Cancel();
    m_bFailed = false;
    m_eError = QFileDevice::NoError;
    m_strError.clear();
    const SFileWriteFaults faults = CurrentFaults();
    const QFileInfo target(m_strTarget);
    if (faults.bReadOnlyFolder)
    {
        Fail(QFileDevice::OpenError, SystemError(EACCES));
        return false;
    }
    if (!target.absoluteDir().exists())
    {
        Fail(QFileDevice::OpenError, SystemError(ENOENT));
        return false;
    }
    // A name of our own in the same folder, so the rename stays on one file system; NewOnly never opens a
    // file that is already there.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const QString name = QStringLiteral(".%1.%2.vxtmp")
                                 .arg(target.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        auto file = std::make_unique<CFaultFile>(target.absoluteDir().filePath(name), faults.nFailAfterBytes);
        if (file->open(QIODevice::ReadWrite | QIODevice::NewOnly))
        {
            m_strTemp = file->fileName();
            m_pFile = std::move(file);
            if (target.exists())
                m_pFile->setPermissions(QFile::permissions(m_strTarget));
            return true;
        }
        if (!QFileInfo::exists(file->fileName()))
        {
            Fail(QFileDevice::OpenError, file->errorString());
            return false;
        }
    }
    Fail(QFileDevice::OpenError, SystemError(EEXIST));
    return false;
}

QIODevice* CSafeFileWriter::Device() const
{
    return m_pFile.get();
}

bool CSafeFileWriter::Write(const QByteArray& bytes)
{
    if (!m_pFile || m_bFailed)
        return false;
    if (m_pFile->write(bytes) != bytes.size())
    {
        Fail(QFileDevice::WriteError, m_pFile->errorString());
        return false;
    }
    return true;
}

bool CSafeFileWriter::Commit()
{
    if (!m_pFile)
    {
        if (!m_bFailed)
            Fail(QFileDevice::WriteError, SystemError(EBADF));
        return false;
    }
    if (m_pFile->HitLimit())
        Fail(QFileDevice::WriteError, SystemError(ENOSPC));
    if (!m_bFailed && !m_pFile->flush())
        Fail(QFileDevice::WriteError, m_pFile->errorString());
    if (!m_bFailed && ::fsync(m_pFile->handle()) != 0)
        Fail(QFileDevice::WriteError, SystemError(errno));
    m_pFile->close();
    const SFileWriteFaults faults = CurrentFaults();
    // A library that wrote the file by its name went past the hook's limit: as if the disc had filled up.
    if (!m_bFailed && faults.nFailAfterBytes >= 0 && QFileInfo(m_strTemp).size() > faults.nFailAfterBytes)
        Fail(QFileDevice::WriteError, SystemError(ENOSPC));
    if (!m_bFailed && faults.bFailRename)
        Fail(QFileDevice::RenameError, SystemError(EACCES));
    if (!m_bFailed && std::rename(QFile::encodeName(m_strTemp).constData(),
                                  QFile::encodeName(m_strTarget).constData()) != 0)
        Fail(QFileDevice::RenameError, SystemError(errno));
    if (m_bFailed)
    {
        Cancel();
        return false;
    }
    m_pFile.reset();
    m_strTemp.clear();
    SyncFolder(QFileInfo(m_strTarget).absolutePath());
    return true;
}

void CSafeFileWriter::Cancel()
{
    if (m_pFile)
    {
        m_pFile->close();
        m_pFile.reset();
    }
    if (!m_strTemp.isEmpty())
    {
        QFile::remove(m_strTemp);
        m_strTemp.clear();
    }
}

CFileWriteFaults::CFileWriteFaults(const SFileWriteFaults& faults)
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faults = faults;
}

CFileWriteFaults::~CFileWriteFaults()
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faults = SFileWriteFaults();
}
