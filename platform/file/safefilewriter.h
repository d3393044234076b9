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
// Two ways to fill the temporary file:
// - Write() or Device(): bytes through the writer (a QIODevice that seeks, for libraries with virtual I/O);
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

// Faults injected into every CSafeFileWriter of the process while a CFileWriteFaults scope lives (tests only;
// scopes do not nest).
struct SFileWriteFaults
{
    qint64 nFailAfterBytes = -1;  // >= 0: writing fails once the temporary file holds this many bytes
    bool bFailRename = false;     // the rename over the target fails
    bool bReadOnlyFolder = false; // the target's folder refuses new files
};

class CFileWriteFaults
{
public:
    explicit CFileWriteFaults(const SFileWriteFaults& faults);
    ~CFileWriteFaults();
    CFileWriteFaults(const CFileWriteFaults&) = delete;
    CFileWriteFaults& operator=(const CFileWriteFaults&) = delete;
};
