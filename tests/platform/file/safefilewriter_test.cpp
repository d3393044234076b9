#include "platform/file/safefilewriter.h"

#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList Leftovers(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".vxtmp"));
}

const QByteArray kOld = "old content that must survive\n";
const QByteArray kNew = QByteArray("new content, longer than the limits below\n").repeated(50);
} // namespace

TEST(SafeFileWriter, ReplacesTheFileWholeAndKeepsItsPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.opf"));
    WriteFile(path, kOld);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    CSafeFileWriter writer(path);
    ASSERT_TRUE(writer.Open());
    EXPECT_EQ(QFileInfo(writer.TempPath()).absolutePath(), QFileInfo(path).absolutePath());
    EXPECT_TRUE(writer.Write(kNew));
    EXPECT_EQ(ReadAll(path), kOld) << "the old file changes only at the commit";
    ASSERT_TRUE(writer.Commit()) << writer.ErrorString().toStdString();
    EXPECT_EQ(ReadAll(path), kNew);
    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty());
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
    CSafeFileWriter writer(link);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Write(kNew));
    ASSERT_TRUE(writer.Commit());
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays a link";
    EXPECT_EQ(ReadAll(real), kNew);
}

TEST(SafeFileWriter, AnUncommittedWriterLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.xml"));
    WriteFile(path, kOld);
    {
        CSafeFileWriter writer(path);
        ASSERT_TRUE(writer.Open());
        ASSERT_TRUE(writer.Write(kNew));
    }
    EXPECT_EQ(ReadAll(path), kOld);
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty());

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
                QFile other(writer.TempPath());
                ASSERT_TRUE(other.open(QIODevice::WriteOnly));
                other.write(kNew);
            }
            else
            {
                writer.Write(kNew);
            }
            EXPECT_FALSE(writer.Commit());
        }
        EXPECT_FALSE(writer.ErrorString().isEmpty());
        EXPECT_NE(writer.Error(), QFileDevice::NoError);
        EXPECT_EQ(ReadAll(path), kOld);
        EXPECT_TRUE(Leftovers(dir.path()).isEmpty()) << Leftovers(dir.path()).join(' ').toStdString();
    }
}

TEST(SafeFileWriter, SeeksBackWithinTheLimit)
{
    // A header rewritten at the start after the data does not count twice against the limit.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    CFileWriteFaults faults({8, false, false});
    CSafeFileWriter writer(path);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Write("12345678"));
    ASSERT_TRUE(writer.Device()->seek(0));
    ASSERT_TRUE(writer.Write("AB"));
    ASSERT_TRUE(writer.Commit()) << writer.ErrorString().toStdString();
    EXPECT_EQ(ReadAll(path), QByteArray("AB345678"));
}
