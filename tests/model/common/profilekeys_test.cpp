/*
 * Checks the typed settings of the program against a real INI profile below XDG_CONFIG_HOME. A
 * setting object carries its section, name and default; ReadSetting falls back to that default
 * when the stored text is absent or has the wrong form, and reading leaves the disk untouched.
 * Tests plant text through the raw helpers and read it back typed, or write it typed and look at
 * the stored text with QSettings. The later tests cover the defaults written on a first run and
 * several settings written together by CSettingsWrite. The profile is one file shared by the whole
 * process, so the fixture deletes it before each test.
 */
#include "model/common/profilekeys.h"

#include "model/common/appcore.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace
{
// The variable is read at each call and has to be set for the test run: if it were empty, the path
// would start at the file system root. It should name a scratch directory, because SetUp deletes
// whatever lies at this path.
QString ProfilePath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/twk/Voxtrel Verozara.ini");
}

// Replaces the whole file without going through the settings code, so a test can supply content
// that code would not write. The folder is made first because a fresh run may not have it.
void WriteProfileFile(const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(ProfilePath()).path());
    ASSERT_TRUE(WriteFileBytes(ProfilePath(), bytes));
}

// Stores text as it is given, past the typed WriteSetting, so that a number or yes/no value can
// hold a wrong form such as "abc".
void WriteRaw(const char* section, const char* name, const char* text)
{
    ASSERT_TRUE(TheAppCore().WriteProfileString(QString::fromLatin1(section), QString::fromLatin1(name),
                                                QString::fromLatin1(text)));
}

// Every test starts without a profile, as the program's first run does, whichever tests ran before it in
// the same process.
class ProfileKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A test may leave a folder at this path, which QFile::remove cannot delete. If a plain
        // file is there, this call does nothing and the next one removes it.
        QDir(ProfilePath()).removeRecursively();
        QFile::remove(ProfilePath());
        ASSERT_FALSE(QFileInfo::exists(ProfilePath()));
    }
};

TEST_F(ProfileKeys, YesNoReadsTheTextOrTheDefault)
{
    // Two settings with opposite defaults tell a value that was read from one that fell back:
    // "true" gives yes with the first and no with the second, so it was not understood. Only "yes"
    // and "no" count, in either case.
    const CYesNoSetting withYes{kProfileSettings, "Auto Advance", true};
    const CYesNoSetting withNo{kProfileSettings, "Sentences", false};
    struct Row
    {
        const char* text; // nullptr: the value is absent
        bool fromYes;     // read with the default yes
        bool fromNo;      // read with the default no
    } rows[] = {
        {"yes", true, true},   {"YES", true, true}, {"no", false, false},   {"NO", false, false},
        {"true", true, false}, {"", true, false},   {nullptr, true, false},
    };
    for (const Row& row : rows)
    {
        for (const CYesNoSetting* setting : {&withYes, &withNo})
        {
            const QString name = QString::fromLatin1(setting->name);
            // Clears what the previous row stored; otherwise the row with nullptr would read the
            // old text instead of an absent value. The temporary QSettings saves the removal when
            // it is destroyed at the end of this statement.
            QSettings(ProfilePath(), QSettings::IniFormat).remove(QStringLiteral("Settings/") + name);
            if (row.text)
                WriteRaw(setting->section, setting->name, row.text);
            // The address of the setting picks the column: withYes is compared with fromYes,
            // withNo with fromNo.
            EXPECT_EQ(ReadSetting(*setting), setting == &withYes ? row.fromYes : row.fromNo)
                << (row.text ? row.text : "(absent)") << " with default " << setting->def;
        }
    }
    // Writing uses the lower-case word "no", the form the reader above understands, and not
    // "false" or "0".
    ASSERT_TRUE(WriteSetting(kAutoAdvance, false));
    EXPECT_EQ(TheAppCore().GetProfileString(QStringLiteral("Settings"), QStringLiteral("Auto Advance")),
              QStringLiteral("no"));
}

TEST_F(ProfileKeys, FreshProfileGivesEveryDefault)
{
    ASSERT_FALSE(QFileInfo::exists(ProfilePath()));
    // The expected defaults are spelled out here rather than taken from the settings' own def
    // field, so a default changed by accident makes a row fail.
    const struct
    {
        const CYesNoSetting* setting;
        bool def;
    } yesNo[] = {{&kAllowMsaa, true},
                 {&kAutoAdvance, true},
                 {&kAutoPlay, true},
                 {&kAutoSave, true},
                 {&kAutomarkOnAudioInsert, false},
                 {&kDivideAudio, true},
                 {&kDivideSmil, true},
                 {&kEncodeAudio, true},
                 {&kFastEncode, false},
                 {&kRevision, false},
                 {&kValidateOnBuild, true},
                 {&kSentences, false},
                 {&kSounds, true},
                 {&kTtsAllow, true}};
    for (const auto& row : yesNo)
        EXPECT_EQ(ReadSetting(*row.setting), row.def) << row.setting->name;

    const struct
    {
        const CIntSetting* setting;
        int def;
    } integers[] = {{&kAutoSaveLevel, 1},
                    {&kBitRate, 48},
                    {&kEncoder, 0},
                    {&kLevel, 1},
                    {&kMaxAudioFileSize, 30},
                    {&kMaxMediaSize, 650},
                    {&kMaxSmilFileSize, 100},
                    {&kResampleRate, 22050},
                    {&kChannels, 1},
                    {&kSampleRate, 44100},
                    {&kSampleSize, 16},
                    {&kFrSkipInterval, 500},
                    {&kFrSkipPlay, 500},
                    {&kShuttleFrSkipInterval, 15000},
                    {&kShuttleFrSkipPlay, 15000},
                    {&kScrubSkipInterval, 20},
                    {&kScrubSkipPlay, 20},
                    {&kShuttleScrubSkipPlay, 50},
                    {&kPrePostRollInterval, 2},
                    {&kViews, 19}};
    for (const auto& row : integers)
        EXPECT_EQ(ReadSetting(*row.setting), row.def) << row.setting->name;

    EXPECT_EQ(ReadSetting(kLeftVolume), 0);
    EXPECT_EQ(ReadSetting(kRightVolume), 0);
    // An empty and a null QString compare equal, so this checks that there is no text, not which
    // of the two is returned.
    for (const CStringSetting* setting :
         {&kLastBookId, &kRemoteControllerName, &kRemoteControllerPort, &kSourcePath, &kRevisionNumber,
          &kRevisionDate, &kRevisionDescription, &kDefaultLevel1, &kDefaultType})
        EXPECT_EQ(ReadSetting(*setting), QString()) << setting->name;

    // Without a stored rectangle each of these views gets the same one: left 3300, top 0, right
    // 9900, bottom 4500, which is 6600 wide and 4500 high.
    for (const CViewLayout* layout :
         {&kTextViewLayout, &kCodeViewLayout, &kBrailleViewLayout, &kAudioViewLayout, &kNavViewLayout,
          &kWaveViewLayout, &kNavListViewLayout})
    {
        const CViewRect rect = ReadViewRect(QString::fromLatin1(layout->name));
        EXPECT_EQ(rect.left, 3300) << layout->name;
        EXPECT_EQ(rect.top, 0) << layout->name;
        EXPECT_EQ(rect.right, 9900) << layout->name;
        EXPECT_EQ(rect.bottom, 4500) << layout->name;
    }
    EXPECT_FALSE(HasDefaultSettings());
    // Stands last so that it covers all the reads above: had one of them stored its default, the
    // file would now exist.
    EXPECT_FALSE(QFileInfo::exists(ProfilePath())) << "reading wrote the profile";
}

TEST_F(ProfileKeys, NumbersOfTheWrongFormGiveTheirDefaults)
{
    // The same text is read by two rules. The integer setting wants the whole text, apart from
    // outer spaces, to be a number that fits an int, and otherwise gives its default: "12abc" and
    // "4000000000" both give 44100. The volume takes the leading digits and limits the result, so
    // these give 12 and 2147483647, and text without a leading number gives 0.
    struct Row
    {
        const char* text;
        int asInteger; // "Sample Rate", default 44100
        int asDecimal; // "Left volume"
    } rows[] = {{"48000", 48000, 48000}, {" -6000 ", -6000, -6000},
                {"abc", 44100, 0},       {"12abc", 44100, 12},
                {"", 44100, 0},          {"4000000000", 44100, 2147483647}};
    for (const Row& row : rows)
    {
        WriteRaw("Settings", "Sample Rate", row.text);
        WriteRaw("Settings", "Left volume", row.text);
        EXPECT_EQ(ReadSetting(kSampleRate), row.asInteger) << row.text;
        EXPECT_EQ(ReadSetting(kLeftVolume), row.asDecimal) << row.text;
    }
}

TEST_F(ProfileKeys, ValuesRoundTripIncludingANameWithASlash)
{
    ASSERT_TRUE(WriteSetting(kPrePostRollInterval, 7));
    ASSERT_TRUE(WriteSetting(kLeftVolume, -4000));
    ASSERT_TRUE(WriteSetting(kSourcePath, QStringLiteral("/books/plain text/")));
    ASSERT_TRUE(WriteSetting(kSounds, false));
    // Four different numbers, so that two edges swapped while writing or reading would show.
    ASSERT_TRUE(WriteViewRect(QStringLiteral("Nav List"), {1, 2, 3, 4}));
    EXPECT_EQ(ReadSetting(kPrePostRollInterval), 7);
    EXPECT_EQ(ReadSetting(kLeftVolume), -4000);
    EXPECT_EQ(ReadSetting(kSourcePath), QStringLiteral("/books/plain text/"));
    EXPECT_FALSE(ReadSetting(kSounds));
    const CViewRect rect = ReadViewRect(QStringLiteral("Nav List"));
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.top, 2);
    EXPECT_EQ(rect.right, 3);
    EXPECT_EQ(rect.bottom, 4);
    // The "/" did not open a section of its own: the value sits in "Settings".
    EXPECT_EQ(QSettings(ProfilePath(), QSettings::IniFormat).childGroups(),
              QStringList{QStringLiteral("Settings")});
    // The same value written by hand into the file reads back too.
    WriteProfileFile("[Settings]\nPre/Post Roll Interval=11\n");
    // The file now holds 11 and the value written earlier was 7, so the read has to follow a
    // change made to the file from outside.
    EXPECT_EQ(ReadSetting(kPrePostRollInterval), 11);
}

TEST_F(ProfileKeys, ProfileThatDoesNotParseGivesDefaults)
{
    // The section header lacks its closing bracket and is followed by control bytes and an empty
    // section name. The line "Sample Rate=8000" looks usable but belongs to no valid section, so
    // the default 44100 is expected.
    WriteProfileFile(QByteArray("[Settings\nSample Rate=8000\n\x01\x02\xff\xfe=\n[=]\n"));
    EXPECT_EQ(ReadSetting(kSampleRate), 44100);
    EXPECT_EQ(ReadSetting(kPrePostRollInterval), 2);
    EXPECT_TRUE(ReadSetting(kAutoAdvance));
    EXPECT_EQ(ReadSetting(kSourcePath), QString());
    EXPECT_FALSE(HasDefaultSettings());
}

TEST_F(ProfileKeys, FirstRunWritesDefaultsInOrderAndKeepsEditedValues)
{
    ASSERT_FALSE(HasDefaultSettings());
    QStringList written;
    // The callback is handed each default in turn. It notes the triple for the comparison below
    // and then really stores it, which is what makes HasDefaultSettings true afterwards.
    WriteDefaultSettings(nullptr,
                         [&](const QString& section, const QString& name, const QString& value)
                         {
                             written << section + QLatin1Char('/') + name + QLatin1Char('=') + value;
                             return TheAppCore().WriteProfileString(section, name, value);
                         });
    const QStringList expected{
        QStringLiteral("Defaults/Audio Format=wav"), QStringLiteral("Defaults/Format=ANSI/NISO Z39.86-2002"),
        QStringLiteral("Defaults/Language=en"),      QStringLiteral("Defaults/Level1=level1"),
        QStringLiteral("Defaults/Level2=level2"),    QStringLiteral("Defaults/Level3=level3"),
        QStringLiteral("Defaults/Level4=level4"),    QStringLiteral("Defaults/Level5=level5"),
        QStringLiteral("Defaults/Level6=level6"),    QStringLiteral("Defaults/Publisher="),
        QStringLiteral("Defaults/Verozara="),        QStringLiteral("Defaults/Recording Agency="),
        QStringLiteral("Defaults/Rights="),          QStringLiteral("Defaults/Type=audioNcx")};
    // Comparing whole lists checks the order and the number of writes too, so a default written
    // twice would fail. Entries with empty text, such as Publisher, are written like the others.
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(HasDefaultSettings());
    EXPECT_EQ(ReadSetting(kDefaultFormat), QStringLiteral("ANSI/NISO Z39.86-2002"));
    EXPECT_EQ(ReadSetting(*DefaultLevelSetting(6)), QStringLiteral("level6"));
    // A level beyond the sixth has no setting and gives null, so a caller must check the pointer
    // before using it as the line above does for level 6.
    EXPECT_EQ(DefaultLevelSetting(7), nullptr);
    EXPECT_EQ(RecentFileValueName(8), QStringLiteral("FILE8"));

    // An edited value survives: only a profile without "Defaults" is a first run.
    ASSERT_TRUE(WriteSetting(kDefaultPublisher, QStringLiteral("Edited House")));
    EXPECT_TRUE(HasDefaultSettings());
    EXPECT_EQ(ReadSetting(kDefaultPublisher), QStringLiteral("Edited House"));
}
} // namespace

// Settings written in one go take the forms single writes give them, and keep the values beside them; a
// profile that cannot be written says so.
TEST_F(ProfileKeys, SettingsWrittenInOneGoReadBackAsSingleWrites)
{
    ASSERT_TRUE(WriteSetting(kSourcePath, QStringLiteral("/kept/")));
    // Each Add returns something to chain on, and Write at the end reports whether the whole group
    // was stored. The group mixes yes/no, integer, volume and string settings to cover their
    // different text forms.
    ASSERT_TRUE(CSettingsWrite()
                    .Add(kDivideSmil, false)
                    .Add(kLevel, 3)
                    .Add(kLeftVolume, -4000)
                    .Add(kRevisionNumber, QStringLiteral("2, revised"))
                    .Write());
    // Opened directly on the file to see the stored text itself: false must appear as "no" and 3
    // as "3", as after single writes.
    const QSettings stored(ProfilePath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("Settings/Divide SMIL")).toString(), QStringLiteral("no"));
    EXPECT_EQ(stored.value(QStringLiteral("Settings/Level")).toString(), QStringLiteral("3"));
    EXPECT_EQ(ReadSetting(kLeftVolume), -4000);
    // QSettings takes an unquoted comma in an INI value as a list separator. Getting the text back
    // in one piece shows that the comma survived storing.
    EXPECT_EQ(ReadSetting(kRevisionNumber), QStringLiteral("2, revised"));
    EXPECT_EQ(ReadSetting(kSourcePath), QStringLiteral("/kept/"));
    // With nothing added there is nothing that could fail, so Write reports success.
    EXPECT_TRUE(CSettingsWrite().Write());

    // A folder where the profile file should be: nothing can be written there.
    ASSERT_TRUE(QFile::remove(ProfilePath()));
    ASSERT_TRUE(QDir().mkpath(ProfilePath()));
    // A folder in place of the file stops the write even when the tests run as root, where
    // permission bits would not. Both the group and the single write must report the failure.
    EXPECT_FALSE(CSettingsWrite().Add(kLevel, 4).Add(kDivideSmil, true).Write());
    EXPECT_FALSE(WriteSetting(kLevel, 4));
    // SetUp would clear this folder for the next test of this fixture, but other tests in the same
    // process would find it in place of their profile.
    QDir(ProfilePath()).removeRecursively();
}
