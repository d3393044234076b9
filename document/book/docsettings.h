#pragma once

#include <QString>

// The "Settings" keys the book document reads and writes, with their defaults. Read through TheAppCore()'s
// profile readers; yes/no values are the texts "yes" and "no" (any other text gives the default).

inline const QString kSettingsSection = QStringLiteral("Settings");

inline const QString kKeyViews = QStringLiteral("Views");                           // int, kDefaultOpenViews
inline const QString kKeyAutoSave = QStringLiteral("Auto Save");                    // yes/no, yes
inline const QString kKeyAutoSaveLevel = QStringLiteral("Auto Save Level");         // int, 1
inline const QString kKeyTtsAllow = QStringLiteral("TTS Allow");                    // yes/no, yes
inline const QString kKeyAutoPlay = QStringLiteral("Auto Play");                    // yes/no, yes
inline const QString kKeyAutoAdvance = QStringLiteral("Auto Advance");              // yes/no, yes
inline const QString kKeyFrSkipInterval = QStringLiteral("FR Skip Interval");       // int ms, 500
inline const QString kKeyFrSkipPlay = QStringLiteral("FR Skip Play");               // int ms, 500
inline const QString kKeyScrubSkipInterval = QStringLiteral("Scrub Skip Interval"); // int ms, 20
inline const QString kKeyScrubSkipPlay = QStringLiteral("Scrub Skip Play");         // int ms, 20
inline const QString kKeyAllowMsaa = QStringLiteral("Allow MSAA");                  // yes/no, yes
inline const QString kKeySourcePath = QStringLiteral("Source path");                // folder, empty

constexpr int kDefaultAutoSaveLevel = 1;
constexpr int kDefaultFrSkipMs = 500;
constexpr int kDefaultScrubSkipMs = 20;

// A yes/no value of "Settings".
bool ReadSettingsYesNo(const QString& key, bool bDefault);
void WriteSettingsYesNo(const QString& key, bool value);
int ReadSettingsInt(const QString& key, int nDefault);
QString ReadSettingsString(const QString& key, const QString& def = QString());

// Build parameters of a distribution copy (CDtbBuildInfo).
inline const QString kKeyDivideSmil = QStringLiteral("Divide SMIL");                   // yes/no, yes
inline const QString kKeyDivideAudio = QStringLiteral("Divide Audio");                 // yes/no, yes
inline const QString kKeyEncodeAudio = QStringLiteral("Encode Audio");                 // yes/no, yes
inline const QString kKeyFastEncode = QStringLiteral("Fast Encode");                   // yes/no, no
inline const QString kKeyValidateOnBuild = QStringLiteral("Validate on Build");        // yes/no, yes
inline const QString kKeyEncoder = QStringLiteral("Encoder");                          // int, 0
inline const QString kKeyBitRate = QStringLiteral("Bit Rate");                         // int kbit/s, 48
inline const QString kKeyResampleRate = QStringLiteral("Resample Rate");               // int Hz, 22050
inline const QString kKeyLevel = QStringLiteral("Level");                              // int, 1
inline const QString kKeyMaxAudioFileSize = QStringLiteral("Max Audio File Size");     // int minutes, 30
inline const QString kKeyMaxSmilFileSize = QStringLiteral("Max Smil File Size");       // int KB, 100
inline const QString kKeyMaxMediaSize = QStringLiteral("Max Media Size");              // int MB, 650
inline const QString kKeyRevision = QStringLiteral("Revision");                        // yes/no, no
inline const QString kKeyRevisionNumber = QStringLiteral("Revision Number");           // text, empty
inline const QString kKeyRevisionDate = QStringLiteral("Revision Date");               // text, empty
inline const QString kKeyRevisionDescription = QStringLiteral("Revision Description"); // text, empty
