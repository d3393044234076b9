#pragma once

#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;

// Writes a file so that it is either replaced whole or left as it was: the content goes to a temporary file
// in the target's folder, which Commit() flushes to disk and renames over the target. Until Commit()
// succeeds the old file is untouched; a writer that is cancelled, fails or is destroyed uncommitted removes
// its temporary file. A replaced file keeps its mode; a file without write permission is not replaced (Open
// fails and says so).
//
// The temporary file is named ".<file name>.<process id>-<random>.vxtmp". One left behind by a process that
// was killed is stale: it is removed when its file is next written, or with RemoveStaleTemporaryFiles when
// the book is opened.
//
// A symbolic link (the file, or a folder on its path) is followed, so the file it names is replaced, but
// never out of where the path lies: a file that is a link must name a file below its own folder, and a path
// inside one of the folders SetLinkedWriteFolders names (the book's folder, the program's own folders) must
// really lie inside one of them. Open fails otherwise and says why; reading through such links is not this
// writer's business. During a book's save (CWriteFolderScope) every file must lie inside those folders.
//
// Three ways to fill the temporary file:
// - Write() or Device(): bytes through the writer (a QIODevice that seeks, for libraries with virtual I/O);
// - AppendFile(): the rest of an open file, copied by the kernel where it can;
// - TempPath(): for a library that opens files by name, which writes and closes the file before Commit().
//   The fault hook's write limit is then applied to the size of the file at Commit().
class CSafeFileWriter
{
public:
    explicit CSafeFileWriter(const QString& path);
    ~CSafeFileWriter();
    CSafeFileWriter(const CSafeFileWriter&) = delete;
    CSafeFileWriter& operator=(const CSafeFileWriter&) = delete;

    // Creates the temporary file in the target's folder, which must exist. False when the folder cannot be
    // written; ErrorString() says why.
    bool Open();
    // The temporary file, open for reading and writing; null before Open() or after Commit()/Cancel().
    QIODevice* Device() const;
    QString TempPath() const { return m_strTemp; }
    QString TargetPath() const { return m_strTarget; }

    // Appends bytes; false when they could not all be written (the writer is then failed).
    bool Write(const QByteArray& bytes);
    // Appends the rest of an open file, from its offset to its end. The kernel copies it where the two file
    // systems let it (copy_file_range, then sendfile), without the bytes passing through this process;
    // where neither may, or for what they left, it is read and written here in chunks. False when it could
    // not be read or written (the writer is then failed; the text names the source as sourceName).
    bool AppendFile(int fd, const QString& sourceName);
    // Flushes, syncs and renames the temporary file over the target. False on failure (the temporary file is
    // removed, any old file is unchanged), and always false after a failed write.
    bool Commit();
    // Removes the temporary file; the target is untouched.
    void Cancel();

    QFileDevice::FileError Error() const { return m_eError; }
    QString ErrorString() const { return m_strError; }

    // Removes the stale temporary files of one file (those of writers still at work in a living process
    // stay); the number removed.
    static int RemoveStaleTemporaryFiles(const QString& path);
    // The same for every file of a folder and of its subfolders (one level down).
    static int RemoveStaleTemporaryFilesIn(const QString& folder);
    // Whether a writer may replace the existing file: its folder takes new files (the temporary file) and the
    // file is not marked read-only. For root, which may write anything, a file without write bits counts as
    // read-only, as it does for Open().
    static bool MayReplace(const QString& path);

private:
    void Fail(QFileDevice::FileError error, const QString& text);
    bool CheckTarget();

    class CFaultFile;
    QString m_strRequested; // the path as given (links not followed)
    QString m_strTarget;
    QString m_strTemp;
    std::unique_ptr<CFaultFile> m_pFile;
    QFileDevice::FileError m_eError = QFileDevice::NoError;
    QString m_strError;
    bool m_bFailed = false;
};

// The folders, besides the link-free part of a path, that a write through a symbolic link may reach; asked at
// every Open() of such a path. Installed by the model (the book's folder: the folder of the book being saved
// while a CWriteFolderScope lives, else the active book's; and the program's folders).
using LinkedWriteFolders = std::function<QStringList()>;
void SetLinkedWriteFolders(LinkedWriteFolders folders);

// The save of one book, for the writers of the thread that makes it while the scope lives: every file then
// written must lie inside one of the folders SetLinkedWriteFolders names, as its path stands and with its
// links resolved, or Open fails and says so. The model names the scope's folder as the book's, so that a
// book saved while another is active is held to its own folder, and nothing its files name outside it (a
// "../" path, a link) is ever written. Scopes nest; the innermost counts.
class CWriteFolderScope
{
public:
    explicit CWriteFolderScope(const QString& folder);
    ~CWriteFolderScope();
    CWriteFolderScope(const CWriteFolderScope&) = delete;
    CWriteFolderScope& operator=(const CWriteFolderScope&) = delete;

    // The folder of the innermost scope of this thread; a null text outside any.
    static QString Current();

private:
    QString m_strPrevious;
};

// The folder syncs of many files gathered into one per folder, for a build that writes a whole tree of
// files (the distribution copy). While a batch lives, every writer of its thread still syncs its file before
// the rename, so that a file under its final name is whole even after a power loss, but leaves the sync of
// the folder it renamed into to Finish(), which syncs each such folder once. Until then a power loss may
// lose the newest names, never leave a half file under one. The innermost batch of a thread takes the
// folders.
//
// A batch of kFilesToo also takes the files' own syncs, for a run that makes many new files that nothing
// on disc names yet (the narration's WAV files, which the book names only when it is next saved): each
// writer starts its file's write-back and renames it at once, and Finish() waits for every file, then for
// every folder. Until Finish a power loss may leave such a file short under its name, so a batch of files is
// finished before anything that names them is saved; a writer's failure still leaves the old file as it was.
class CFolderSyncBatch
{
public:
    enum ESyncs
    {
        kFolders,  // the folders' syncs wait for Finish; each file is synced at its commit
        kFilesToo, // the files' syncs wait for Finish as well
    };
    explicit CFolderSyncBatch(ESyncs syncs = kFolders);
    // Syncs the files and folders still waiting (a build that stopped early), their errors unreported.
    ~CFolderSyncBatch();
    CFolderSyncBatch(const CFolderSyncBatch&) = delete;
    CFolderSyncBatch& operator=(const CFolderSyncBatch&) = delete;

    // Syncs every file (kFilesToo) and then every folder a writer of this thread renamed into since the batch
    // began or last finished. False when one could not be synced; pError then names the first and says why.
    bool Finish(QString* pError = nullptr);

private:
    CFolderSyncBatch* m_pPrevious;
    ESyncs m_eSyncs;
    QStringList m_files;
    QStringList m_folders;
    friend class CSafeFileWriter;
};

// Faults injected into every CSafeFileWriter of the process while a CFileWriteFaults scope lives (tests only;
// scopes do not nest).
struct SFileWriteFaults
{
    qint64 nFailAfterBytes = -1;  // >= 0: writing fails once the temporary file holds this many bytes
    bool bFailRename = false;     // the rename over the target fails
    bool bReadOnlyFolder = false; // the target's folder refuses new files
    // Not 0: AppendFile's kernel copy fails with this errno once it copied 4096 bytes (EOPNOTSUPP as a file
    // system that does not copy so; EIO as a failed disc).
    int nKernelCopyError = 0;
    bool bFailFolderSync = false; // CFolderSyncBatch::Finish cannot sync a folder or a file (EIO)
};

class CFileWriteFaults
{
public:
    explicit CFileWriteFaults(const SFileWriteFaults& faults);
    ~CFileWriteFaults();
    CFileWriteFaults(const CFileWriteFaults&) = delete;
    CFileWriteFaults& operator=(const CFileWriteFaults&) = delete;
};
