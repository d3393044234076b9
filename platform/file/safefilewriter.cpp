#include "platform/file/safefilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sys/sendfile.h>
#include <sys/stat.h>

#include <dirent.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <set>
#include <utility>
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

// The text of a failed file operation: the system's own text of errno when the file object has none of its
// own (Qt says "Unknown error" for a failure it did not see the cause of, as a full disc at the flush).
QString FileErrorText(const QFileDevice& file, int error)
{
    const QString text = file.errorString();
    if (error != 0 && (text.isEmpty() || text == QLatin1String("Unknown error")))
        return SystemError(error);
    return text.isEmpty() ? SystemError(EIO) : text;
}

std::mutex g_linkMutex;
LinkedWriteFolders g_linkedWriteFolders; // guarded by g_linkMutex

// The folder of the book this thread saves now (CWriteFolderScope); null outside a book's save.
thread_local QString g_scopeFolder;

// Temporary files of writers of this process that are open now (full paths); guarded by g_tempMutex.
std::mutex g_tempMutex;
std::set<QString> g_liveTemps;

constexpr char kTempSuffix[] = ".vxtmp";

QString TempName(const QString& fileName)
{
    return QStringLiteral(".%1.%2-%3.vxtmp")
        .arg(fileName)
        .arg(::getpid())
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// Whether a temporary file name of ours (".<file>.<pid>-<random>.vxtmp", or the older
// ".<file>.<random>.vxtmp") belongs to no writer at work: its process is gone, or it is this process and no
// writer holds it.
bool IsStaleTemp(const QString& path, const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.(?:(\\d+)-)?[0-9a-f]{8}\\.vxtmp$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return false;
    if (match.hasCaptured(1))
    {
        bool bOk = false;
        const qint64 pid = match.captured(1).toLongLong(&bOk);
        if (!bOk || pid <= 0 || pid > INT_MAX)
            return true;
        if (pid != ::getpid())
            return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
    std::lock_guard<std::mutex> lock(g_tempMutex);
    return g_liveTemps.count(path) == 0;
}

bool RemoveIfStale(const QString& path, const QString& name)
{
    return IsStaleTemp(path, name) && QFile::remove(path);
}

// Calls visit(name, bFolder) for every entry of a folder but "." and "..", in the order the system lists
// them: one pass over the folder, as a book is opened often and a shelf scan opens hundreds (QDir's
// name filters compile a pattern and sort at every call). A link counts as what it names.
template <class Visit> void ForEachEntry(const QString& folder, Visit&& visit)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir))
    {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool bFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
        {
            struct stat st;
            bFolder = ::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        visit(QByteArrayView(name), bFolder);
    }
    ::closedir(dir);
}

// Removes the stale temporary files of a folder whose names begin with the prefix (bytes of the file
// system's encoding), and lists its subfolders when asked; the number removed.
int RemoveStaleIn(const QString& folder, const QByteArray& prefix, QStringList* subfolders = nullptr)
{
    int removed = 0;
    const QDir dir(folder);
    ForEachEntry(folder,
                 [&](QByteArrayView name, bool bFolder)
                 {
                     if (bFolder && subfolders)
                         subfolders->append(dir.filePath(QFile::decodeName(name.toByteArray())));
                     if (bFolder || !name.startsWith(prefix) || !name.endsWith(QByteArrayView(kTempSuffix)))
                         return;
                     const QString file = QFile::decodeName(name.toByteArray());
                     if (RemoveIfStale(dir.filePath(file), file))
                         ++removed;
                 });
    return removed;
}

// The path with "." and ".." steps gone, without following any link.
QString LexicalPath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool IsInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString root = QDir::cleanPath(folder);
    if (root == QLatin1String("/"))
        return true;
    return path.startsWith(root + QLatin1Char('/'));
}

// Whether a write to the real file of a path is allowed. Links above the book (a home folder on another
// disc) are the system's business; what is checked is that a link does not lead out of where the path
// lies: a file that is a link must name a file below its own folder, and a path inside the book or one of
// the program's folders must really lie inside one of them (a folder of the book may be a link out of it).
QStringList WriteFolders()
{
    LinkedWriteFolders provider;
    {
        std::lock_guard<std::mutex> lock(g_linkMutex);
        provider = g_linkedWriteFolders;
    }
    return provider ? provider() : QStringList();
}

// Whether a path lies inside one of the folders, as it stands or with its links resolved.
bool IsInsideOneOf(const QString& path, const QStringList& folders)
{
    for (const QString& folder : folders)
    {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!folder.isEmpty() && (IsInside(path, LexicalPath(folder)) || IsInside(path, canonical)))
            return true;
    }
    return false;
}

bool IsLinkedWriteAllowed(const QString& lexical, const QString& real, const QStringList& folders)
{
    if (lexical == real)
        return true;
    const auto insideAllowed = [&folders, &real] { return IsInsideOneOf(real, folders); };
    const QFileInfo file(lexical);
    if (file.isSymLink() && !IsInside(real, QFileInfo(file.path()).canonicalFilePath()) && !insideAllowed())
        return false;
    for (const QString& folder : folders)
        if (!folder.isEmpty() && IsInside(lexical, LexicalPath(folder)) && !insideAllowed())
            return false;
    return true;
}

// Whether the process may write the file by its mode. Root may write anything, so for root a file counts as
// read-only when no write bit is set: the mark a user puts on a file to keep it as it is.
bool IsWritableFile(const QByteArray& path, const struct stat& st)
{
    if (::geteuid() == 0)
        return (st.st_mode & 0222) != 0;
    return ::access(path.constData(), W_OK) == 0;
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

// The real file of a path: every link resolved, the file's own link too (a file not there yet: its real
// folder and its name).
QString RealTarget(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? LexicalPath(path)
                            : QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
}

// 0 when the file's content (or a folder's entries) is on disc, else the errno of the open or the sync.
int SyncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

int SyncFolder(const QString& folder)
{
    return SyncPath(folder, O_DIRECTORY);
}

// The batch that the writers of this thread leave their folder syncs to; null outside one.
thread_local CFolderSyncBatch* g_pFolderBatch = nullptr;

// Bytes one kernel copy call is asked for at most (sendfile stops short of 2 GiB in any case).
constexpr size_t kKernelCopyBytes = size_t(1) << 30;
// Bytes a kernel copy fault lets through before it strikes.
constexpr qint64 kKernelCopyFaultAfter = 4096;

// Whether a kernel copy's errno means that it does not copy between these two files (another way may),
// rather than a failed read or write.
bool IsKernelCopyRefusal(int error)
{
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == EBADF ||
           error == EPERM || error == ETXTBSY;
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

CSafeFileWriter::CSafeFileWriter(const QString& path) : m_strTarget(ResolvedTarget(path))
{
    m_strRequested = path;
}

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
    if (!CheckTarget())
        return false;
    RemoveStaleTemporaryFiles(m_strTarget);
    struct stat st;
    const QByteArray targetName = QFile::encodeName(m_strTarget);
    const bool bExists = ::stat(targetName.constData(), &st) == 0;
    // A name of our own in the same folder, so the rename stays on one file system; NewOnly never opens a
    // file that is already there.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        auto file = std::make_unique<CFaultFile>(target.absoluteDir().filePath(TempName(target.fileName())),
                                                 faults.nFailAfterBytes);
        if (file->open(QIODevice::ReadWrite | QIODevice::NewOnly))
        {
            m_strTemp = file->fileName();
            {
                std::lock_guard<std::mutex> lock(g_tempMutex);
                g_liveTemps.insert(m_strTemp);
            }
            m_pFile = std::move(file);
            // The new file gets the old one's mode (the umask does not apply to an existing file's bits).
            if (bExists && ::fchmod(m_pFile->handle(), st.st_mode & 07777) != 0)
            {
                Fail(QFileDevice::PermissionsError, SystemError(errno));
                Cancel();
                return false;
            }
            return true;
        }
        const int error = errno;
        if (!QFileInfo::exists(file->fileName()))
        {
            Fail(QFileDevice::OpenError, FileErrorText(*file, error));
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
    errno = 0;
    if (m_pFile->write(bytes) != bytes.size())
    {
        Fail(QFileDevice::WriteError, FileErrorText(*m_pFile, errno));
        return false;
    }
    return true;
}

bool CSafeFileWriter::AppendFile(int fd, const QString& sourceName)
{
    if (!m_pFile || m_bFailed)
        return false;
    errno = 0;
    if (!m_pFile->flush())
    {
        Fail(QFileDevice::WriteError, FileErrorText(*m_pFile, errno));
        return false;
    }
    const SFileWriteFaults faults = CurrentFaults();
    const int out = m_pFile->handle();
    const qint64 start = m_pFile->pos();
    // The fault hook's write limit holds for the kernel's bytes too: past it the chunks below hit it.
    qint64 room = faults.nFailAfterBytes >= 0 ? qMax<qint64>(0, faults.nFailAfterBytes - start)
                                              : std::numeric_limits<qint64>::max();
    qint64 copied = 0;
    // copy_file_range, then sendfile; a refusal moves on to the next way from the offsets reached, both
    // calls moving the two files' offsets as they copy.
    for (int way = 0; way < 2 && room > 0;)
    {
        const bool bFault = faults.nKernelCopyError != 0 && copied >= kKernelCopyFaultAfter;
        size_t want = static_cast<size_t>(qMin<qint64>(room, kKernelCopyBytes));
        if (faults.nKernelCopyError != 0 && !bFault)
            want = static_cast<size_t>(qMin<qint64>(qint64(want), kKernelCopyFaultAfter - copied));
        errno = bFault ? faults.nKernelCopyError : 0;
        const ssize_t n = bFault     ? -1
                          : way == 0 ? ::copy_file_range(fd, nullptr, out, nullptr, want, 0)
                                     : ::sendfile(out, fd, nullptr, want);
        if (n > 0)
        {
            copied += n;
            room -= n;
            continue;
        }
        // The end of the file; a file system that copies nothing without saying why is checked below.
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (!IsKernelCopyRefusal(errno))
        {
            Fail(QFileDevice::WriteError,
                 QStringLiteral("\"%1\" cannot be copied: %2").arg(sourceName, SystemError(errno)));
            return false;
        }
        ++way;
    }
    // The writer's own offset follows the kernel's; the rest goes through it, so the fault hook sees it.
    if (!m_pFile->seek(start + copied))
    {
        Fail(QFileDevice::WriteError, FileErrorText(*m_pFile, errno));
        return false;
    }
    constexpr qint64 kChunk = 1 << 20;
    QByteArray bytes;
    for (;;)
    {
        bytes.resize(kChunk);
        const ssize_t n = ::read(fd, bytes.data(), static_cast<size_t>(kChunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            Fail(QFileDevice::ReadError,
                 QStringLiteral("\"%1\" cannot be read: %2").arg(sourceName, SystemError(errno)));
            return false;
        }
        if (n == 0)
            return true;
        bytes.resize(n);
        if (!Write(bytes))
            return false;
    }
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
    errno = 0;
    if (!m_bFailed && !m_pFile->flush())
        Fail(QFileDevice::WriteError, FileErrorText(*m_pFile, errno));
    const bool bDeferFileSync = g_pFolderBatch && g_pFolderBatch->m_eSyncs == CFolderSyncBatch::kFilesToo;
    if (bDeferFileSync)
    {
        // The kernel starts writing the file out now; the batch's Finish waits for it. Advice only: a
        // file system without it writes the file out at that wait.
        if (!m_bFailed)
            ::sync_file_range(m_pFile->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    else if (!m_bFailed && ::fsync(m_pFile->handle()) != 0)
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
    {
        std::lock_guard<std::mutex> lock(g_tempMutex);
        g_liveTemps.erase(m_strTemp);
    }
    m_strTemp.clear();
    // A failed sync of the folder leaves the new file in place: it is whole, only its name may not last.
    const QString folder = QFileInfo(m_strTarget).absolutePath();
    if (g_pFolderBatch)
    {
        if (bDeferFileSync)
            g_pFolderBatch->m_files.append(m_strTarget);
        if (!g_pFolderBatch->m_folders.contains(folder))
            g_pFolderBatch->m_folders.append(folder);
    }
    else
        SyncFolder(folder);
    return true;
}

bool CSafeFileWriter::CheckTarget()
{
    const QString lexical = LexicalPath(m_strRequested);
    const QString real = RealTarget(m_strRequested);
    const QStringList folders = WriteFolders();
    // A book's save writes into its own folder (and the program's), never a file the book names elsewhere.
    if (!g_scopeFolder.isNull() && (!IsInsideOneOf(lexical, folders) || !IsInsideOneOf(real, folders)))
    {
        Fail(QFileDevice::OpenError,
             QStringLiteral("it lies outside the folder of the book being saved (\"%1\"): \"%2\"")
                 .arg(QDir::cleanPath(g_scopeFolder), real));
        return false;
    }
    if (!IsLinkedWriteAllowed(lexical, real, folders))
    {
        Fail(
            QFileDevice::OpenError,
            QStringLiteral("it is reached through a symbolic link and lies outside the book's folder: \"%1\"")
                .arg(real));
        return false;
    }
    struct stat st;
    const QByteArray name = QFile::encodeName(m_strTarget);
    if (::stat(name.constData(), &st) == 0 && !IsWritableFile(name, st))
    {
        Fail(QFileDevice::PermissionsError,
             QStringLiteral("the file is read-only (%1)").arg(SystemError(EACCES)));
        return false;
    }
    return true;
}

bool CSafeFileWriter::MayReplace(const QString& path)
{
    if (CurrentFaults().bReadOnlyFolder)
        return false;
    const QByteArray name = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat st;
    return ::access(folder.constData(), W_OK) == 0 && ::stat(name.constData(), &st) == 0 &&
           IsWritableFile(name, st);
}

int CSafeFileWriter::RemoveStaleTemporaryFiles(const QString& path)
{
    const QFileInfo target(ResolvedTarget(path));
    return RemoveStaleIn(target.absolutePath(),
                         QFile::encodeName(QLatin1Char('.') + target.fileName()) + '.');
}

int CSafeFileWriter::RemoveStaleTemporaryFilesIn(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    // The folder and its own subfolders ("audio/"), never deeper: a book's folder may be a large one.
    QStringList subfolders;
    int removed = RemoveStaleIn(folder, QByteArrayLiteral("."), &subfolders);
    for (const QString& path : subfolders)
        removed += RemoveStaleIn(path, QByteArrayLiteral("."));
    return removed;
}

CWriteFolderScope::CWriteFolderScope(const QString& folder) : m_strPrevious(g_scopeFolder)
{
    g_scopeFolder = folder.isNull() ? QString(QLatin1String("")) : folder;
}

CWriteFolderScope::~CWriteFolderScope()
{
    g_scopeFolder = m_strPrevious;
}

QString CWriteFolderScope::Current()
{
    return g_scopeFolder;
}

void SetLinkedWriteFolders(LinkedWriteFolders folders)
{
    std::lock_guard<std::mutex> lock(g_linkMutex);
    g_linkedWriteFolders = std::move(folders);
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
        {
            std::lock_guard<std::mutex> lock(g_tempMutex);
            g_liveTemps.erase(m_strTemp);
        }
        m_strTemp.clear();
    }
}

CFolderSyncBatch::CFolderSyncBatch(ESyncs syncs) : m_pPrevious(g_pFolderBatch), m_eSyncs(syncs)
{
    g_pFolderBatch = this;
}

CFolderSyncBatch::~CFolderSyncBatch()
{
    Finish();
    g_pFolderBatch = m_pPrevious;
}

bool CFolderSyncBatch::Finish(QString* pError)
{
    const bool bFault = CurrentFaults().bFailFolderSync;
    bool bOk = true;
    const auto sync = [&](const QStringList& paths, int flags, const char* kind)
    {
        for (const QString& path : paths)
        {
            const int error = bFault ? EIO : SyncPath(path, flags);
            // A file removed since its commit leaves nothing to make durable.
            if (error == ENOENT && !(flags & O_DIRECTORY))
                continue;
            if (error != 0 && bOk)
            {
                bOk = false;
                if (pError)
                    *pError = QStringLiteral("the %1 \"%2\" cannot be synced: %3")
                                  .arg(QLatin1String(kind), path, SystemError(error));
            }
        }
    };
    // The files before the folders: a name is made durable only once its content is.
    sync(std::exchange(m_files, {}), 0, "file");
    sync(std::exchange(m_folders, {}), O_DIRECTORY, "folder");
    return bOk;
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
