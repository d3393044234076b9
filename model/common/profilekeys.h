#pragma once

#include "model/common/appcore.h"

#include <QList>
#include <QString>

#include <functional>

// Every value the program keeps in the user's profile ("twk" / "Voxtrel Verozara"), each a named constant
// with its section, its value name, its type and its default, and the readers and writers of each type.
// A reader given no application object uses TheAppCore(). An absent value, a profile that does not parse
// and a value of the wrong type all read as the constant's default.

inline constexpr const char* kProfileSettings = "Settings";
inline constexpr const char* kProfileDefaults = "Defaults";
inline constexpr const char* kProfileRecentFiles = "RecentFiles";

// A "yes"/"no" string; any other text (the empty one of an absent value included) is the default.
struct CYesNoSetting
{
    const char* section;
    const char* name;
    bool def;
};

// A profile integer; a text that is not a whole decimal integer is the default.
struct CIntSetting
{
    const char* section;
    const char* name;
    int def;
};

// A string holding a decimal integer: its leading number, 0 when absent or not numeric.
struct CDecimalSetting
{
    const char* section;
    const char* name;
};

// Free text; absent reads as the default (mostly empty).
struct CStringSetting
{
    const char* section;
    const char* name;
    const char* def;
};

// ---- "Settings" ------------------------------------------------------------------------------------------

inline constexpr CYesNoSetting kAllowMsaa{kProfileSettings, "Allow MSAA", true};
inline constexpr CYesNoSetting kAutoAdvance{kProfileSettings, "Auto Advance", true};
inline constexpr CYesNoSetting kAutoPlay{kProfileSettings, "Auto Play", true};
inline constexpr CYesNoSetting kAutoSave{kProfileSettings, "Auto Save", true};
// Heading level 1 to 6 up to which "Auto Save" starts a new audio file.
inline constexpr CIntSetting kAutoSaveLevel{kProfileSettings, "Auto Save Level", 1};
inline constexpr CYesNoSetting kAutomarkOnAudioInsert{kProfileSettings, "Automark on Audio Insert", false};

// Distribution build parameters.
inline constexpr CIntSetting kBitRate{kProfileSettings, "Bit Rate", 48}; // kbit/s
inline constexpr CYesNoSetting kDivideAudio{kProfileSettings, "Divide Audio", true};
inline constexpr CYesNoSetting kDivideSmil{kProfileSettings, "Divide SMIL", true};
inline constexpr CYesNoSetting kEncodeAudio{kProfileSettings, "Encode Audio", true};
// Position in the audio engine's encoder list.
inline constexpr CIntSetting kEncoder{kProfileSettings, "Encoder", 0};
inline constexpr CYesNoSetting kFastEncode{kProfileSettings, "Fast Encode", false};
// Divide level 0 to 6.
inline constexpr CIntSetting kLevel{kProfileSettings, "Level", 1};
inline constexpr CIntSetting kMaxAudioFileSize{kProfileSettings, "Max Audio File Size", 30}; // minutes
inline constexpr CIntSetting kMaxMediaSize{kProfileSettings, "Max Media Size", 650};         // MB
inline constexpr CIntSetting kMaxSmilFileSize{kProfileSettings, "Max Smil File Size", 100};  // KB
// Hz; 0 is the "Default" entry of the resample list.
inline constexpr CIntSetting kResampleRate{kProfileSettings, "Resample Rate", 22050};
inline constexpr CYesNoSetting kRevision{kProfileSettings, "Revision", false};
inline constexpr CStringSetting kRevisionDate{kProfileSettings, "Revision Date", ""};
inline constexpr CStringSetting kRevisionDescription{kProfileSettings, "Revision Description", ""};
inline constexpr CStringSetting kRevisionNumber{kProfileSettings, "Revision Number", ""};
inline constexpr CYesNoSetting kValidateOnBuild{kProfileSettings, "Validate on Build", true};

// New recordings.
inline constexpr CIntSetting kChannels{kProfileSettings, "Channels", 1};
inline constexpr CIntSetting kSampleRate{kProfileSettings, "Sample Rate", 44100}; // Hz
inline constexpr CIntSetting kSampleSize{kProfileSettings, "Sample Size", 16};    // bits

// Jumps of fast forward and rewind and the audio played after each, in ms. The document and the Shuttle
// dialog read the same values with different defaults.
inline constexpr CIntSetting kFrSkipInterval{kProfileSettings, "FR Skip Interval", 500};
inline constexpr CIntSetting kFrSkipPlay{kProfileSettings, "FR Skip Play", 500};
inline constexpr CIntSetting kShuttleFrSkipInterval{kProfileSettings, "FR Skip Interval", 15000};
inline constexpr CIntSetting kShuttleFrSkipPlay{kProfileSettings, "FR Skip Play", 15000};
// Scrubbing jump and the audio played after it, in ms.
inline constexpr CIntSetting kScrubSkipInterval{kProfileSettings, "Scrub Skip Interval", 20};
inline constexpr CIntSetting kScrubSkipPlay{kProfileSettings, "Scrub Skip Play", 20};
inline constexpr CIntSetting kShuttleScrubSkipPlay{kProfileSettings, "Scrub Skip Play", 50};
// Pre-roll and post-roll of the audio engine in seconds (0 to 30). The "/" is part of the value name.
inline constexpr CIntSetting kPrePostRollInterval{kProfileSettings, "Pre/Post Roll Interval", 2};

// Pause detection of the audio engine.
inline constexpr CIntSetting kPauseThreshold{kProfileSettings, "Pause Threshold", 330};
inline constexpr CIntSetting kPauseLevel0{kProfileSettings, "Pause Level 0", 300};
inline constexpr CIntSetting kPauseLevel1{kProfileSettings, "Pause Level 1", 700};
inline constexpr CIntSetting kPauseLevel2{kProfileSettings, "Pause Level 2", 1500};

// Unique identifier of the book opened last.
inline constexpr CStringSetting kLastBookId{kProfileSettings, "Last book ID", ""};
// Volume offsets of the two channels, in steps of 2000.
inline constexpr CDecimalSetting kLeftVolume{kProfileSettings, "Left volume"};
inline constexpr CDecimalSetting kRightVolume{kProfileSettings, "Right volume"};
// 1 when the program quit with a book open, 0 when Open Book was left without one; nobody reads it, so
// the default only matters to tests.
inline constexpr CIntSetting kLoadRecent{kProfileSettings, "Load Recent", 0};
// The remote controller chosen in the Shuttle dialog ("(No Remote Controller)" for none) and its port.
inline constexpr CStringSetting kRemoteControllerName{kProfileSettings, "Remote Controller Name", ""};
inline constexpr CStringSetting kRemoteControllerPort{kProfileSettings, "Remote Controller Port", ""};
inline constexpr CYesNoSetting kSentences{kProfileSettings, "Sentences", false};
inline constexpr CYesNoSetting kSounds{kProfileSettings, "Sounds", true};
// Parent folder of books made from plain text; empty means the shared books folder.
inline constexpr CStringSetting kSourcePath{kProfileSettings, "Source path", ""};
inline constexpr CYesNoSetting kTtsAllow{kProfileSettings, "TTS Allow", true};
// Bits of the views open when the last book closed.
inline constexpr CIntSetting kViews{kProfileSettings, "Views", 0x13};
inline constexpr int kViewText = 0x1;
inline constexpr int kViewAudio = 0x2;
inline constexpr int kViewBraille = 0x4;
inline constexpr int kViewCode = 0x8;
inline constexpr int kViewContents = 0x10;
inline constexpr int kViewWave = 0x20;

// ---- View rectangles -------------------------------------------------------------------------------------

// A view's frame rectangle in hundredths of a percent of the main window's client area, stored as
// "<layout> View Left", "... Top", "... Right", "... Bottom".
struct CViewRect
{
    int left;
    int top;
    int right;
    int bottom;
};
// What each of the four values reads as when absent, whatever the layout.
inline constexpr CViewRect kViewRectDefault{3300, 0, 9900, 4500};

// A layout name ("Text", "Code", "Braille", "Audio", "Nav", "Wave", "Nav List") and the rectangle its view
// takes in the default arrangement.
struct CViewLayout
{
    const char* name;
    CViewRect defaultLayout;
};
inline constexpr CViewLayout kTextViewLayout{"Text", {3300, 0, 9900, 4500}};
inline constexpr CViewLayout kCodeViewLayout{"Code", {0, 0, 9900, 9100}};
inline constexpr CViewLayout kBrailleViewLayout{"Braille", kViewRectDefault};
inline constexpr CViewLayout kAudioViewLayout{"Audio", {0, 4500, 9900, 9100}};
inline constexpr CViewLayout kNavViewLayout{"Nav", {0, 0, 3300, 4500}};
inline constexpr CViewLayout kWaveViewLayout{"Wave", {0, 6400, 9900, 9100}};
inline constexpr CViewLayout kNavListViewLayout{"Nav List", {0, 0, 9900, 4500}};

// "<layout> View Left" and its siblings.
struct CViewRectNames
{
    QString left;
    QString top;
    QString right;
    QString bottom;
};
CViewRectNames ViewRectNames(const QString& layoutName);
// The stored rectangle of a layout, each absent value from kViewRectDefault.
CViewRect ReadViewRect(const QString& layoutName, const CAppCore* app = nullptr);
bool WriteViewRect(const QString& layoutName, const CViewRect& rect, CAppCore* app = nullptr);

// ---- "Defaults" ------------------------------------------------------------------------------------------

// Default metadata and level names of new books; all strings, absent reads as empty.
inline constexpr CStringSetting kDefaultAudioFormat{kProfileDefaults, "Audio Format", ""};
inline constexpr CStringSetting kDefaultFormat{kProfileDefaults, "Format", ""};
inline constexpr CStringSetting kDefaultLanguage{kProfileDefaults, "Language", ""};
inline constexpr CStringSetting kDefaultLevel1{kProfileDefaults, "Level1", ""};
inline constexpr CStringSetting kDefaultLevel2{kProfileDefaults, "Level2", ""};
inline constexpr CStringSetting kDefaultLevel3{kProfileDefaults, "Level3", ""};
inline constexpr CStringSetting kDefaultLevel4{kProfileDefaults, "Level4", ""};
inline constexpr CStringSetting kDefaultLevel5{kProfileDefaults, "Level5", ""};
inline constexpr CStringSetting kDefaultLevel6{kProfileDefaults, "Level6", ""};
inline constexpr CStringSetting kDefaultPublisher{kProfileDefaults, "Publisher", ""};
inline constexpr CStringSetting kDefaultVerozara{kProfileDefaults, "Verozara", ""};
inline constexpr CStringSetting kDefaultRecordingAgency{kProfileDefaults, "Recording Agency", ""};
inline constexpr CStringSetting kDefaultRights{kProfileDefaults, "Rights", ""};
inline constexpr CStringSetting kDefaultType{kProfileDefaults, "Type", ""};
// "Level1" to "Level6" by level (1 to 6); other levels give a null name.
const CStringSetting* DefaultLevelSetting(int level);

// A value written on the first run.
struct CFirstRunValue
{
    const CStringSetting* setting;
    const char* value;
};
// The "Defaults" values of the first run, in the order they are written.
inline constexpr CFirstRunValue kFirstRunDefaults[] = {
    {&kDefaultAudioFormat, "wav"}, {&kDefaultFormat, "ANSI/NISO Z39.86-2002"},
    {&kDefaultLanguage, "en"},     {&kDefaultLevel1, "level1"},
    {&kDefaultLevel2, "level2"},   {&kDefaultLevel3, "level3"},
    {&kDefaultLevel4, "level4"},   {&kDefaultLevel5, "level5"},
    {&kDefaultLevel6, "level6"},   {&kDefaultPublisher, ""},
    {&kDefaultVerozara, ""},       {&kDefaultRecordingAgency, ""},
    {&kDefaultRights, ""},         {&kDefaultType, "audioNcx"},
};

// ---- "RecentFiles" ---------------------------------------------------------------------------------------

inline constexpr int kMaxRecentFiles = 8;
// "FILE1" to "FILE8", most recent first.
QString RecentFileValueName(int number);

// ---- Readers and writers ---------------------------------------------------------------------------------

bool ReadSetting(const CYesNoSetting& setting, const CAppCore* app = nullptr);
int ReadSetting(const CIntSetting& setting, const CAppCore* app = nullptr);
int ReadSetting(const CDecimalSetting& setting, const CAppCore* app = nullptr);
QString ReadSetting(const CStringSetting& setting, const CAppCore* app = nullptr);

// Each writes the type's own form ("yes"/"no", decimal text) and tells whether the profile took it.
bool WriteSetting(const CYesNoSetting& setting, bool value, CAppCore* app = nullptr);
bool WriteSetting(const CIntSetting& setting, int value, CAppCore* app = nullptr);
bool WriteSetting(const CDecimalSetting& setting, int value, CAppCore* app = nullptr);
bool WriteSetting(const CStringSetting& setting, const QString& value, CAppCore* app = nullptr);

// Settings gathered and then written in one go, each in its type's form as WriteSetting writes it: the
// profile file is read, locked and synced once for all of them.
class CSettingsWrite
{
public:
    CSettingsWrite& Add(const CYesNoSetting& setting, bool value);
    CSettingsWrite& Add(const CIntSetting& setting, int value);
    CSettingsWrite& Add(const CDecimalSetting& setting, int value);
    CSettingsWrite& Add(const CStringSetting& setting, const QString& value);
    // Whether the profile took them.
    bool Write(CAppCore* app = nullptr) const;

private:
    CSettingsWrite& AddText(const char* section, const char* name, const QString& value);
    QList<CAppCore::SProfileValue> m_values;
};

// Whether the profile holds the "Defaults" section; a run without it is the first run.
bool HasDefaultSettings(const CAppCore* app = nullptr);
// Writes kFirstRunDefaults into "Defaults", in their order, through the writer (the profile when none).
using ProfileStringWriter =
    std::function<bool(const QString& section, const QString& name, const QString& value)>;
void WriteDefaultSettings(CAppCore* app = nullptr, const ProfileStringWriter& writer = {});
