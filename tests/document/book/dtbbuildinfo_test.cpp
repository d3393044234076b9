/*
 * Checks how a build record gets its values from three places: the profile when it is constructed,
 * a project file when ReadFromFile is called, and its own output from WriteToFile. The cases show
 * that the two readers have different defaults, so a project file that lacks a key can change a
 * value the profile had set. They also fix how yes/no words and numbers are parsed and which
 * revision fields survive an empty entry.
 */
#include "document/book/dtbbuildinfo.h"

#include "model/common/profilekeys.h"
#include "model/common/appcore.h"
#include "tests/document/book/doctestutil.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace
{

class CDtbBuildInfoTest : public CDocTest
{
protected:
    void SetUp() override
    {
        CDocTest::SetUp();
        // The project path is only a name at this point; the file appears when a test writes it.
        m_pDir = MakeTestDir();
        m_strProject = m_pDir->path() + QStringLiteral("/book.vxp");
    }
    void WriteProject(const QString& buildParams)
    {
        // A failed ASSERT leaves only this helper, so the calling test would go on after it.
        ASSERT_TRUE(WriteTextFile(m_strProject, QStringLiteral("[Build Params]\n") + buildParams));
    }
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strProject;
};

void ExpectFields(const CDtbBuildInfo& info, bool divideSmil, bool divideAudio, bool encode, bool fast,
                  bool validate, int level, int audioSize, int smilSize, int mediaSize)
{
    EXPECT_EQ(info.m_bDivideSmil, divideSmil);
    EXPECT_EQ(info.m_bDivideAudio, divideAudio);
    EXPECT_EQ(info.m_bEncodeAudio, encode);
    EXPECT_EQ(info.m_bFastEncode, fast);
    EXPECT_EQ(info.m_bValidate, validate);
    // The encoder, bit rate, resample rate, destination and revision flag are compared with
    // constants because they are the same in each record passed here, whether it came from the
    // profile or from a project file.
    EXPECT_EQ(info.m_nEncoder, 0);
    EXPECT_EQ(info.m_nBitRate, 48);
    EXPECT_EQ(info.m_nResampleRate, 22050);
    EXPECT_EQ(info.m_nLevel, level);
    EXPECT_EQ(info.m_nMaxAudioFileSize, audioSize);
    EXPECT_EQ(info.m_nMaxSmilFileSize, smilSize);
    EXPECT_EQ(info.m_nMaxMediaSize, mediaSize);
    EXPECT_TRUE(info.m_strDestination.isEmpty());
    EXPECT_FALSE(info.m_bRevision);
}

} // namespace

TEST_F(CDtbBuildInfoTest, EmptyProfileGivesTheNewRecord)
{
    const CDtbBuildInfo info;
    ExpectFields(info, true, true, true, false, true, 1, 30, 100, 650);
    EXPECT_TRUE(info.m_strRevisionNumber.isEmpty());
    // The document holds one built the same way.
    ExpectFields(m_pDoc->m_buildInfo, true, true, true, false, true, 1, 30, 100, 650);
}

TEST_F(CDtbBuildInfoTest, ProfileKeysAreRead)
{
    // Case does not matter for the yes/no words, and a word that is neither, like "perhaps",
    // leaves the default: validation stays on.
    WriteRawSetting(kDivideSmil, QStringLiteral("No"));
    WriteRawSetting(kFastEncode, QStringLiteral("YES"));
    WriteRawSetting(kValidateOnBuild, QStringLiteral("perhaps"));
    WriteRawSetting(kLevel, QStringLiteral("3"));
    WriteRawSetting(kMaxMediaSize, QStringLiteral("4700"));
    WriteRawSetting(kRevisionNumber, QStringLiteral("7"));
    // The record is built after the writes, since its constructor is what reads the profile.
    const CDtbBuildInfo info;
    EXPECT_FALSE(info.m_bDivideSmil);
    EXPECT_TRUE(info.m_bFastEncode);
    EXPECT_TRUE(info.m_bValidate);
    EXPECT_EQ(info.m_nLevel, 3);
    EXPECT_EQ(info.m_nMaxMediaSize, 4700);
    EXPECT_EQ(info.m_strRevisionNumber, QStringLiteral("7"));
}

TEST_F(CDtbBuildInfoTest, ProjectFileWithoutTheSectionGivesItsDefaults)
{
    WriteRawSetting(kRevisionDate, QStringLiteral("2024-05-01"));
    CDtbBuildInfo info;
    ASSERT_TRUE(WriteTextFile(m_strProject, QStringLiteral("[Page Settings]\nFront=1\n")));
    info.ReadFromFile(m_strProject);
    // Reading a file without the section does not leave the record as it was: Divide SMIL goes
    // from true to false and the level from 1 to 0. The revision date set in the profile is kept,
    // though. A file that does not exist gives the same values.
    ExpectFields(info, false, false, true, false, false, 0, 0, 0, 0);
    EXPECT_EQ(info.m_strRevisionDate, QStringLiteral("2024-05-01"));

    CDtbBuildInfo missing;
    missing.ReadFromFile(m_pDir->path() + QStringLiteral("/none.vxp"));
    ExpectFields(missing, false, false, true, false, false, 0, 0, 0, 0);
}

TEST_F(CDtbBuildInfoTest, YesNoAndNumberValuesOfTheProjectFile)
{
    struct SRow
    {
        const char* name;
        const char* lines;
        bool bDivideSmil;
        int nBitRate;
    };
    // An empty "Divide SMIL=" counts as yes, while the rows that lack the key get no. Numbers are
    // read from their leading part: " 64" gives 64, "-64kbps" gives -64, and "fast" gives 0, not
    // the 48 used when the key is absent.
    const SRow rows[] = {
        {"NO in capitals", "Divide SMIL=NO\n", false, 48}, {"yes", "Divide SMIL=yes\n", true, 48},
        {"true", "Divide SMIL=true\n", true, 48},          {"empty", "Divide SMIL=\n", true, 48},
        {"leading blank", "Bit Rate= 64\n", false, 64},    {"signed", "Bit Rate=-64kbps\n", false, -64},
        {"letters", "Bit Rate=fast\n", false, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        WriteProject(QString::fromLatin1(row.lines));
        // Each row gets a new record, so no value from the row before can carry over.
        CDtbBuildInfo info;
        info.ReadFromFile(m_strProject);
        EXPECT_EQ(info.m_bDivideSmil, row.bDivideSmil);
        EXPECT_EQ(info.m_nBitRate, row.nBitRate);
    }
}

TEST_F(CDtbBuildInfoTest, EmptyRevisionValuesKeepWhatTheRecordHad)
{
    WriteRawSetting(kRevisionNumber, QStringLiteral("3"));
    WriteRawSetting(kRevision, QStringLiteral("yes"));
    // The two empty entries leave the number 3 and the flag from the profile in place, while the
    // date, which has a value, is taken over.
    WriteProject(QStringLiteral("Revision=\nRevision Number=\nRevision Date=2025-01-02\n"));
    CDtbBuildInfo info;
    info.ReadFromFile(m_strProject);
    EXPECT_TRUE(info.m_bRevision);
    EXPECT_EQ(info.m_strRevisionNumber, QStringLiteral("3"));
    EXPECT_EQ(info.m_strRevisionDate, QStringLiteral("2025-01-02"));
}

TEST_F(CDtbBuildInfoTest, WrittenRecordReadsBackTheSame)
{
    CDtbBuildInfo written;
    written.m_bDivideSmil = false;
    written.m_bFastEncode = true;
    written.m_bValidate = false;
    written.m_nEncoder = 2;
    written.m_nBitRate = 32;
    // Zero, a negative size, a destination of more than 1500 characters and a non-ASCII letter
    // have to come back unchanged, neither clamped nor cut short.
    written.m_nResampleRate = 0;
    written.m_nLevel = 7;
    written.m_nMaxAudioFileSize = -5;
    written.m_strDestination = QStringLiteral("/media/copy/") + QString(1500, QLatin1Char('d'));
    written.m_bRevision = true;
    written.m_strRevisionNumber = QStringLiteral("2");
    written.m_strRevisionDescription = QStringLiteral("Second \u00e9dition");
    // An empty path has to be tolerated; the real write follows it.
    written.WriteToFile(QString());
    written.WriteToFile(m_strProject);
    EXPECT_TRUE(ReadFileBytes(m_strProject).startsWith("[Build Params]\nDivide SMIL=no\nDivide Audio=yes\n"));

    CDtbBuildInfo read;
    // The written record has no revision date, so the reader's own date must survive the read.
    read.m_strRevisionDate = QStringLiteral("kept");
    read.ReadFromFile(m_strProject);
    EXPECT_EQ(read.m_bDivideSmil, written.m_bDivideSmil);
    EXPECT_EQ(read.m_bDivideAudio, written.m_bDivideAudio);
    EXPECT_EQ(read.m_bEncodeAudio, written.m_bEncodeAudio);
    EXPECT_EQ(read.m_bFastEncode, written.m_bFastEncode);
    EXPECT_EQ(read.m_bValidate, written.m_bValidate);
    EXPECT_EQ(read.m_nEncoder, written.m_nEncoder);
    EXPECT_EQ(read.m_nBitRate, written.m_nBitRate);
    EXPECT_EQ(read.m_nResampleRate, written.m_nResampleRate);
    EXPECT_EQ(read.m_nLevel, written.m_nLevel);
    EXPECT_EQ(read.m_nMaxAudioFileSize, written.m_nMaxAudioFileSize);
    EXPECT_EQ(read.m_nMaxSmilFileSize, written.m_nMaxSmilFileSize);
    EXPECT_EQ(read.m_nMaxMediaSize, written.m_nMaxMediaSize);
    EXPECT_EQ(read.m_strDestination, written.m_strDestination);
    EXPECT_EQ(read.m_bRevision, written.m_bRevision);
    EXPECT_EQ(read.m_strRevisionNumber, written.m_strRevisionNumber);
    EXPECT_EQ(read.m_strRevisionDate, QStringLiteral("kept"));
    EXPECT_EQ(read.m_strRevisionDescription, written.m_strRevisionDescription);
}
