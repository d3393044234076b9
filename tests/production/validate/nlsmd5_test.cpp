/*
 * Exercises the disk-check file that CNlsMd5 builds for a book folder, against real files in a
 * temporary directory. A test writes files, gives the object its own path with SetPath, then fills
 * it through AddFolder or AddFile and reads the XML nodes back as name=digest rows. SetPath comes
 * first because entry names are relative to the check file's folder. The last test saves the
 * document and validates it against the DTD it carries.
 */
#include "production/validate/nlsmd5.h"

#include "model/common/helpers.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{

// The folder is made anew for every test, so counts returned by AddFolder depend on nothing but
// the files that test wrote.
class CNlsMd5Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pDir = MakeTestDir();
        m_strFolder = WithSlash(m_pDir->path());
    }
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_strFolder + name;
        // Names such as "sub/inner.mp3" need their parent folder before the bytes can be written.
        QDir().mkpath(GetFolderPart(path));
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }
    // filename=checksum of every entry, in order.
    static QStringList Entries(CNlsMd5& check)
    {
        QStringList rows;
        for (const CXmlNode& file : check.ElementsNamed("file"))
            rows.append(check.GetTextContent(check.FirstChildElement(file, "filename")) + QLatin1Char('=') +
                        check.GetTextContent(check.FirstChildElement(file, "checksum")));
        return rows;
    }

    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFolder;
};

TEST_F(CNlsMd5Test, AFolderListsItsFilesInLowerCaseButNotItsCheckFilesOrSubFolders)
{
    Write(QStringLiteral("Book.opf"), "abc");
    Write(QStringLiteral("ncc.MD5"), "old digest");
    Write(QStringLiteral("sub/inner.mp3"), "inner");
    CNlsMd5 check;
    check.SetPath(m_strFolder + QStringLiteral("bookdtb.md5"));
    // Three files exist but one counts: ncc.MD5 is a check file despite its upper-case extension,
    // and inner.mp3 lies in a subfolder.
    EXPECT_EQ(check.AddFolder(m_strFolder, QStringLiteral("us-nls-1")), 1);
    // The digest of "abc" is the well-known one.
    EXPECT_EQ(Entries(check), QStringList{QStringLiteral("book.opf=900150983cd24fb0d6963f7d28e17f72")});
    EXPECT_EQ(check.ElementsNamed("book").size(), 1u);
    EXPECT_TRUE(check.UnreadableFiles().isEmpty());
}

TEST_F(CNlsMd5Test, ASecondFillKeepsOnlyItsOwnEntriesAndOneBook)
{
    Write(QStringLiteral("a.smil"), "a");
    CNlsMd5 check;
    check.SetPath(m_strFolder + QStringLiteral("x.md5"));
    ASSERT_EQ(check.AddFolder(m_strFolder, QStringLiteral("first")), 1);
    Write(QStringLiteral("b.smil"), "b");
    // Two is the folder's present content, a.smil and b.smil. Had the first fill's entry stayed,
    // there would be three rows.
    ASSERT_EQ(check.AddFolder(m_strFolder, QStringLiteral("second")), 2);
    EXPECT_EQ(Entries(check).size(), 2);
    const CXmlNodeList books = check.ElementsNamed("book");
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(check.GetTextContent(*books.begin()), QStringLiteral("second"));
    // A pattern lists only what it matches, in any case.
    ASSERT_EQ(check.AddFolder(m_strFolder, QStringLiteral("third"), QStringLiteral("B.*")), 1);
    EXPECT_TRUE(Entries(check).constFirst().startsWith(QStringLiteral("b.smil=")));
    // An empty folder name gives -1, which a caller can tell from 0 files found.
    EXPECT_EQ(check.AddFolder(QString(), QStringLiteral("none")), -1);
}

TEST_F(CNlsMd5Test, AFileBelowTheCheckFilesFolderIsNamedRelativeToIt)
{
    const QString audio = Write(QStringLiteral("Vol1/Audio/A.mp3"), "abc");
    CNlsMd5 check;
    check.SetPath(m_strFolder + QStringLiteral("Vol1/dtb.md5"));
    // The path in other letter case than the check file's folder still counts as below it.
    ASSERT_TRUE(check.AddFile(audio));
    // "Vol1/" drops out because the check file lies there, and the rest is lower-cased:
    // Vol1/Audio/A.mp3 becomes audio/a.mp3.
    EXPECT_EQ(Entries(check), QStringList{QStringLiteral("audio/a.mp3=900150983cd24fb0d6963f7d28e17f72")});
    // A bare name is a file beside the check file.
    Write(QStringLiteral("Vol1/n.txt"), "abc");
    EXPECT_TRUE(check.AddFile(QStringLiteral("n.txt")));
}

TEST_F(CNlsMd5Test, AnUnreadableFileIsNamedAndHasNoChecksum)
{
    // A link to nothing is listed like a file and cannot be read, whoever runs the test.
    ASSERT_TRUE(
        QFile::link(m_strFolder + QStringLiteral("gone.mp3"), m_strFolder + QStringLiteral("Link.mp3")));
    CNlsMd5 check;
    check.SetPath(m_strFolder + QStringLiteral("dtb.md5"));
    // The unreadable file still counts and keeps its entry, with nothing after the equals sign.
    // UnreadableFiles holds the full path in its original case, while the entry is lower-cased.
    EXPECT_EQ(check.AddFolder(m_strFolder, QStringLiteral("uid")), 1);
    EXPECT_EQ(check.UnreadableFiles(), QStringList{m_strFolder + QStringLiteral("Link.mp3")});
    EXPECT_EQ(Entries(check), QStringList{QStringLiteral("link.mp3=")});
    EXPECT_FALSE(check.AddFile(m_strFolder + QStringLiteral("missing.mp3")));
    // A failed AddFile is added to the same list, so the link and missing.mp3 make two.
    EXPECT_EQ(check.UnreadableFiles().size(), 2);
    // A file without read rights, where the test's rights make it so.
    const QString locked = Write(QStringLiteral("locked.mp3"), "abc");
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    // A superuser can read the file in spite of its permissions, so the expectation holds only
    // where opening really fails.
    if (!QFile(locked).open(QIODevice::ReadOnly))
    {
        EXPECT_FALSE(check.AddFile(locked));
    }
}

TEST_F(CNlsMd5Test, TheSavedFileKeepsItsInternalSubsetAndValidates)
{
    Write(QStringLiteral("book.opf"), "abc");
    const QString path = m_strFolder + QStringLiteral("dtb.md5");
    CNlsMd5 check;
    check.SetPath(path);
    ASSERT_EQ(check.AddFolder(m_strFolder, QStringLiteral("us-nls-1")), 1);
    ASSERT_TRUE(check.Save(path));
    // The bytes are read back from disk, so the checks cover what Save wrote and not the document
    // in memory.
    const QString saved = QString::fromUtf8(ReadFileBytes(path));
    for (const char* declaration : {"<!DOCTYPE diskcheck [", "<!ELEMENT diskcheck (book , file+)>",
                                    "<!ATTLIST checksum type CDATA #REQUIRED>"})
        EXPECT_TRUE(saved.contains(QLatin1String(declaration))) << declaration << "\n" << saved.toStdString();
    EXPECT_TRUE(
        saved.contains(QStringLiteral("<checksum type=\"MD5\">900150983cd24fb0d6963f7d28e17f72</checksum>")))
        << saved.toStdString();
    // An empty string means that the parser found no errors.
    EXPECT_EQ(ValidationErrors(path), "");
}

} // namespace
