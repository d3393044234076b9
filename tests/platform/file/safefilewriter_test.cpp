/*
 * Runs the file writer and the folder sync batch against real files in a temporary folder. A
 * writer's path is Open, which makes a temporary file beside the target, then Write, then Commit,
 * which puts the result in the target's place; Cancel or the end of the writer's life drops it.
 * The tests compare the target's bytes before and after and look for temporary files left over.
 * Injected faults are in force for as long as their CFileWriteFaults object lives, so it is made
 * before the writer it is meant for.
 */
#include "platform/file/safefilewriter.h"

#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A file that is missing or cannot be opened reads as empty, which differs from both kOld and
// kNew, so a lost target fails the comparisons too.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly alone empties an existing file first. The bytes are flushed when the
// QFile goes out of scope, so they can be read once this returns. A failed assertion ends only
// this helper, not the test that called it.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The temporary names begin with a dot, so without QDir::Hidden the list would be empty and the
// checks would pass for nothing. Subfolders are not searched.
QStringList Leftovers(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".vxtmp"));
}

const QByteArray kOld = "old content that must survive\n";
// 42 bytes repeated 50 times give 2100 bytes, well past the 100-byte limit of the fault cases, so
// the write is cut off partway.
const QByteArray kNew = QByteArray("new content, longer than the limits below\n").repeated(50);
} // namespace

TEST(SafeFileWriter, ReplacesTheFileWholeAndKeepsItsPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.opf"));
    WriteFile(path, kOld);
    // This is mode 0640, which neither a private 0600 nor a common 0644 default would give by
    // chance.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    CSafeFileWriter writer(path);
    ASSERT_TRUE(writer.Open());
    // A rename replaces a file in one step only within one file system, hence the temporary file
    // in the target's own folder.
    EXPECT_EQ(QFileInfo(writer.TempPath()).absolutePath(), QFileInfo(path).absolutePath());
    EXPECT_TRUE(writer.Write(kNew));
    EXPECT_EQ(ReadAll(path), kOld) << "the old file changes only at the commit";
    ASSERT_TRUE(writer.Commit()) << writer.ErrorString().toStdString();
    EXPECT_EQ(ReadAll(path), kNew);
    // The mask keeps the owner, group and other bits and drops the 0x0700 ones, which Qt fills
    // with what the current user may do and which would repeat the owner's bits here.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty());
}

// The new file has the old one's mode whatever the umask; a file nobody may write is not replaced.
TEST(SafeFileWriter, KeepsTheModeAndRefusesReadOnlyFiles)
{
    QTemporaryDir dir;
    // With this mask a file created as 0664 comes out as 0600, so the modes below can only match
    // if the writer sets them explicitly.
    const mode_t oldMask = ::umask(077);
    for (const mode_t mode : {mode_t(0664), mode_t(0755), mode_t(0600)})
    {
        SCOPED_TRACE(mode);
        const QString path = dir.filePath(QStringLiteral("mode.smil"));
        WriteFile(path, kOld);
        // chmod ignores the umask, so the old file gets exactly the mode of this round.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        CSafeFileWriter writer(path);
        ASSERT_TRUE(writer.Open()) << writer.ErrorString().toStdString();
        ASSERT_TRUE(writer.Write(kNew));
        ASSERT_TRUE(writer.Commit()) << writer.ErrorString().toStdString();
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // st_mode also holds the file type; 07777 leaves the permission bits alone.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    ::umask(oldMask);

    for (const mode_t mode : {mode_t(0400), mode_t(0444)})
    {
        SCOPED_TRACE(mode);
        const QString path = dir.filePath(QStringLiteral("kept.opf"));
        QFile::remove(path);
        WriteFile(path, kOld);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        CSafeFileWriter writer(path);
        // The system would not stop the replacement by itself: a rename over a read-only file
        // needs write permission on the folder only. The writer has to look at the file's mode,
        // and does so before anything is written.
        EXPECT_FALSE(writer.Open());
        EXPECT_EQ(writer.Error(), QFileDevice::PermissionsError);
        EXPECT_TRUE(writer.ErrorString().contains(QStringLiteral("read-only")))
            << writer.ErrorString().toStdString();
        // Commit after a failed Open has to fail as well and leave the target alone.
        EXPECT_FALSE(writer.Commit());
        EXPECT_EQ(ReadAll(path), kOld);
        EXPECT_TRUE(Leftovers(dir.path()).isEmpty());
        ::chmod(QFile::encodeName(path).constData(), 0600);
    }
}

// The temporary file tells whose it is; one of a process that is gone is removed by the next writer of its
// file, one of a writer at work is not.
TEST(SafeFileWriter, StaleTemporaryFilesGoWithTheNextWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    WriteFile(path, kOld);
    // This writer stays open beside the second one for the same target below, so its temporary
    // file carries the id of a living process.
    CSafeFileWriter working(path);
    ASSERT_TRUE(working.Open());
    EXPECT_TRUE(
        QFileInfo(working.TempPath()).fileName().startsWith(QStringLiteral(".a.wav.%1-").arg(::getpid())))
        << working.TempPath().toStdString();
    // A process that is gone (a child that has ended), an older name without a process, a file of another
    // name and a file that only looks alike.
    const pid_t child = ::fork();
    // _exit ends the child without running the test program's exit handlers a second time. The
    // wait that follows matters too: until it is reaped, an ended child still holds its process
    // id.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const QStringList stale{QStringLiteral(".a.wav.%1-0badf00d.vxtmp").arg(child),
                            QStringLiteral(".a.wav.0badf00d.vxtmp")};
    // In order: another target's file, a name with no process id in it, and one of process 1,
    // which is always running.
    const QStringList kept{QStringLiteral(".b.wav.%1-0badf00d.vxtmp").arg(child),
                           QStringLiteral(".a.wav.mine.vxtmp"), QStringLiteral(".a.wav.1-0badf00d.vxtmp")};
    for (const QString& name : stale + kept)
        WriteFile(dir.filePath(name), "x");
    {
        CSafeFileWriter writer(path);
        ASSERT_TRUE(writer.Open());
        ASSERT_TRUE(writer.Write(kNew));
        ASSERT_TRUE(writer.Commit());
    }
    for (const QString& name : stale)
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(working.TempPath())) << "a writer at work keeps its file";
    working.Cancel();
    // This sweep is not tied to one target. Of the names kept above only the .b.wav one belongs to
    // an ended process, so the count is 1.
    EXPECT_EQ(CSafeFileWriter::RemoveStaleTemporaryFilesIn(dir.path()), 1) << "the other file's";

    // A book's own subfolders are looked at, a folder below them is not.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("audio/deeper")));
    const QString inAudio = dir.filePath(QStringLiteral("audio/.c.mp3.%1-0badf00d.vxtmp").arg(child));
    const QString deeper = dir.filePath(QStringLiteral("audio/deeper/.c.mp3.%1-0badf00d.vxtmp").arg(child));
    WriteFile(inAudio, "x");
    WriteFile(deeper, "x");
    // The .b.wav file went with the first sweep, so the one counted here is the file in audio.
    EXPECT_EQ(CSafeFileWriter::RemoveStaleTemporaryFilesIn(dir.path()), 1);
    EXPECT_FALSE(QFileInfo::exists(inAudio));
    EXPECT_TRUE(QFileInfo::exists(deeper));
}

TEST(SafeFileWriter, WritesANewFileAndFollowsASymbolicLink)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("new.smil"));
    {
        CSafeFileWriter writer(fresh);
        ASSERT_TRUE(writer.Open());
        ASSERT_TRUE(writer.Write(kNew));
        ASSERT_TRUE(writer.Commit());
    }
    EXPECT_EQ(ReadAll(fresh), kNew);

    const QString real = dir.filePath(QStringLiteral("real.ncx"));
    const QString link = dir.filePath(QStringLiteral("link.ncx"));
    WriteFile(real, kOld);
    ASSERT_TRUE(QFile::link(real, link));
    // A rename onto the link's own path would replace the link with a plain file, so the writer
    // has to work on the file the link leads to.
    CSafeFileWriter writer(link);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Write(kNew));
    ASSERT_TRUE(writer.Commit());
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays a link";
    EXPECT_EQ(ReadAll(real), kNew);
}

// A link above the file (a home folder on another disc) is followed; a file that is a link out of its
// folder is not written, and a path inside a named folder must stay in the named folders.
TEST(SafeFileWriter, LinksDoNotLeadOutOfWhereThePathLies)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("real/book"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("outside"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("alias"))));
    // The steps stop at the first failure. Every call also checks that the error text is empty
    // exactly when the save succeeded.
    const auto save = [](const QString& path)
    {
        CSafeFileWriter writer(path);
        const bool bOk = writer.Open() && writer.Write(kNew) && writer.Commit();
        EXPECT_EQ(bOk, writer.ErrorString().isEmpty()) << writer.ErrorString().toStdString();
        return bOk;
    };
    EXPECT_TRUE(save(dir.filePath(QStringLiteral("alias/book/a.xml"))));
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("real/book/a.xml"))), kNew);

    const QString victim = dir.filePath(QStringLiteral("outside/v.xml"));
    WriteFile(victim, kOld);
    // Unlike the link in the test before, which led to a file in the same folder, this one leads
    // into another folder.
    ASSERT_TRUE(QFile::link(victim, dir.filePath(QStringLiteral("real/book/v.xml"))));
    EXPECT_FALSE(save(dir.filePath(QStringLiteral("alias/book/v.xml"))));
    EXPECT_EQ(ReadAll(victim), kOld);

    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside")),
                            dir.filePath(QStringLiteral("real/book/audio"))));
    // The named folder is itself reached through a link: alias/book is real/book, while
    // alias/book/audio/v.xml ends up in outside, which is not below it. The lambda refers to dir,
    // so the setting is cleared before the test ends.
    SetLinkedWriteFolders([&dir] { return QStringList{dir.filePath(QStringLiteral("alias/book"))}; });
    EXPECT_FALSE(save(dir.filePath(QStringLiteral("alias/book/audio/v.xml"))));
    EXPECT_EQ(ReadAll(victim), kOld);
    // A temporary file would lie beside the resolved target, so outside is the folder to look in.
    EXPECT_TRUE(Leftovers(dir.filePath(QStringLiteral("outside"))).isEmpty());
    SetLinkedWriteFolders({});
    // With no folder named, the same path is accepted: audio is a link above the file, and v.xml
    // itself is a plain file.
    EXPECT_TRUE(save(dir.filePath(QStringLiteral("alias/book/audio/v.xml")))) << "outside any named folder";
}

TEST(SafeFileWriter, AnUncommittedWriterLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.xml"));
    WriteFile(path, kOld);
    {
        // The block ends with neither Commit nor Cancel, which leaves the clean-up to the
        // destructor.
        CSafeFileWriter writer(path);
        ASSERT_TRUE(writer.Open());
        ASSERT_TRUE(writer.Write(kNew));
    }
    EXPECT_EQ(ReadAll(path), kOld);
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty());

    // Missing parent folders are not created; Open fails and says why.
    CSafeFileWriter missing(dir.filePath(QStringLiteral("no/such/folder/a.xml")));
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(missing.ErrorString().isEmpty());
}

// Every injected fault: the old file is whole, no temporary file stays, the failure is reported. Writes go
// through the device (as a library with virtual I/O does) or by the temporary file's name.
TEST(SafeFileWriter, FaultsKeepTheOldFile)
{
    struct SCase
    {
        const char* name;
        // The values are, in order, the number of bytes that may be written (-1 for no limit),
        // whether the rename fails and whether the folder refuses a new file.
        SFileWriteFaults faults;
        bool bByName;
        bool bOpenFails;
    };
    const SCase cases[] = {
        {"write fails at once", {0, false, false}, false, false},
        {"write fails after 100 bytes", {100, false, false}, false, false},
        {"named file over 100 bytes", {100, false, false}, true, false},
        {"rename fails", {-1, true, false}, false, false},
        {"folder read-only", {-1, false, true}, false, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.wav"));
        WriteFile(path, kOld);
        // Declared before the writer and so destroyed after it: the writer's own clean-up runs
        // under the fault as well.
        CFileWriteFaults faults(c.faults);
        CSafeFileWriter writer(path);
        if (c.bOpenFails)
        {
            EXPECT_FALSE(writer.Open());
        }
        else
        {
            ASSERT_TRUE(writer.Open());
            if (c.bByName)
            {
                // These bytes bypass the writer's Write, so the failure can only show at Commit.
                // The QFile closes at the end of the block, which flushes them before that.
                QFile other(writer.TempPath());
                ASSERT_TRUE(other.open(QIODevice::WriteOnly));
                other.write(kNew);
            }
            else
            {
                // The result is left unchecked because it differs by case: with a failing rename
                // the write itself succeeds. What counts is that Commit refuses in each of them.
                writer.Write(kNew);
            }
            EXPECT_FALSE(writer.Commit());
        }
        EXPECT_FALSE(writer.ErrorString().isEmpty());
        EXPECT_NE(writer.Error(), QFileDevice::NoError);
        EXPECT_EQ(ReadAll(path), kOld);
        // The writer is still alive here, so the failed Open or Commit must have removed the
        // temporary file itself, without waiting for the destructor.
        EXPECT_TRUE(Leftovers(dir.path()).isEmpty()) << Leftovers(dir.path()).join(' ').toStdString();
    }
}

TEST(SafeFileWriter, SeeksBackWithinTheLimit)
{
    // A header rewritten at the start after the data does not count twice against the limit.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    // Ten bytes are written in all, but the file never grows past 8, so a limit of 8 must let both
    // writes through.
    CFileWriteFaults faults({8, false, false});
    CSafeFileWriter writer(path);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Write("12345678"));
    ASSERT_TRUE(writer.Device()->seek(0));
    ASSERT_TRUE(writer.Write("AB"));
    ASSERT_TRUE(writer.Commit()) << writer.ErrorString().toStdString();
    EXPECT_EQ(ReadAll(path), QByteArray("AB345678"));
}

// A file appended between writes lands where the writer stands, whichever way it went over, and the writes
// after it follow it.
TEST(SafeFileWriter, AppendsAFileBetweenWrites)
{
    // 320000 bytes. The copy below starts 16 bytes in, so 319984 of them go over, and with head
    // and tail the result has 319992.
    const QByteArray middle = QByteArray("0123456789abcdef").repeated(20000);
    // 0 leaves the kernel copy to work as usual; EOPNOTSUPP makes it refuse, so the same bytes
    // have to go over by another way.
    for (const int refusal : {0, EOPNOTSUPP})
    {
        SCOPED_TRACE(refusal);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("a.mp3"));
        WriteFile(source, middle);
        const QString path = dir.filePath(QStringLiteral("b.mp3"));
        SFileWriteFaults refused;
        refused.nKernelCopyError = refusal;
        CFileWriteFaults faults(refused);
        CSafeFileWriter writer(path);
        ASSERT_TRUE(writer.Open());
        ASSERT_TRUE(writer.Write("head"));
        const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // AppendFile copies from where the descriptor stands, not from the start of the file,
        // which is why the expected content lacks the first 16 bytes.
        ASSERT_EQ(::lseek(fd, 16, SEEK_SET), 16);
        EXPECT_TRUE(writer.AppendFile(fd, source)) << writer.ErrorString().toStdString();
        ::close(fd);
        ASSERT_TRUE(writer.Write("tail"));
        ASSERT_TRUE(writer.Commit()) << writer.ErrorString().toStdString();
        EXPECT_EQ(ReadAll(path), "head" + middle.mid(16) + "tail");
    }
}

// Inside a batch every file is in place at its commit, whole; the folders (and for a batch of files too, the
// files first) are synced at Finish, which says which one could not be. A file removed since its commit
// leaves nothing to sync.
TEST(FolderSyncBatch, FilesAreInPlaceAtCommitAndSyncedAtFinish)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("m01"))));
    // Three files in two folders, so that the batch has more than one folder to sync.
    const QStringList paths = {dir.filePath(QStringLiteral("book.opf")),
                               dir.filePath(QStringLiteral("m01/book-0001.smil")),
                               dir.filePath(QStringLiteral("m01/book-0002.smil"))};
    const struct
    {
        CFolderSyncBatch::ESyncs syncs;
        bool bFault;
        const char* named; // what the error names first: "folder" or "file"
    } rows[] = {
        {CFolderSyncBatch::kFolders, false, nullptr},
        {CFolderSyncBatch::kFolders, true, "folder"},
        {CFolderSyncBatch::kFilesToo, false, nullptr},
        {CFolderSyncBatch::kFilesToo, true, "file"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.syncs << " " << row.bFault);
        for (const QString& path : paths)
            QFile::remove(path);
        SFileWriteFaults folderFault;
        // Despite its name the flag makes the sync of files fail too: the last row expects the
        // error to name a file.
        folderFault.bFailFolderSync = row.bFault;
        CFileWriteFaults faults(folderFault);
        // The writers below are not handed the batch; it applies to them because it is alive while
        // they commit.
        CFolderSyncBatch batch(row.syncs);
        for (const QString& path : paths)
        {
            CSafeFileWriter writer(path);
            ASSERT_TRUE(writer.Open());
            ASSERT_TRUE(writer.Write(kNew));
            ASSERT_TRUE(writer.Commit());
            EXPECT_EQ(ReadAll(path), kNew);
        }
        // With kFilesToo this file would be synced at Finish. Its absence must not count as a
        // failure, so the rows without a fault still expect success.
        QFile::remove(paths[2]);
        QString error;
        EXPECT_EQ(batch.Finish(&error), !row.bFault);
        EXPECT_EQ(error.isEmpty(), !row.bFault) << error.toStdString();
        if (row.named)
        {
            // The error names the first thing synced: book.opf when files are synced too,
            // otherwise the folder that holds it.
            const QString first = row.syncs == CFolderSyncBatch::kFilesToo ? QFileInfo(paths[0]).absoluteFilePath()
                                                                           : QDir(dir.path()).absolutePath();
            EXPECT_TRUE(error.startsWith(QStringLiteral("the ") + QLatin1String(row.named)) &&
                        error.contains(QLatin1Char('"') + first + QLatin1Char('"')))
                << error.toStdString();
        }
        // Nothing is left for a second Finish.
        EXPECT_TRUE(batch.Finish(&error));
    }
}
