/*
 * Carries the settings of a distribution build between the profile, memory and the project file.
 * The default constructor takes the profile's values; ReadFrom then replaces them with those of
 * "Build Params", and WriteTo stores them there as text. That order matters for the revision
 * fields, which can keep what the constructor loaded; the other fields are overwritten even when
 * their key is absent. The two methods that take a path load a CIniFile and pass it to the same
 * pair, so both routes share one format.
 */
#include "document/book/dtbbuildinfo.h"

#include "model/common/profilekeys.h"
#include "model/common/helpers.h"
#include "platform/ini/inifile.h"

namespace
{

const QString kBuildParams = QStringLiteral("Build Params");

// Keys of the project file, in the order they are written and read.
const QString kPfDivideSmil = QStringLiteral("Divide SMIL");
const QString kPfDivideAudio = QStringLiteral("Divide Audio");
const QString kPfEncodeAudio = QStringLiteral("Encode Audio");
const QString kPfFastEncode = QStringLiteral("Fast Encode");
// Three keys are spelled differently from their counterparts in docsettings.h: Validate, Divide
// Level and Media Size here, Validate on Build, Level and Max Media Size there. With a key
// renamed, existing project files would read as the default.
const QString kPfValidate = QStringLiteral("Validate");
const QString kPfEncoder = QStringLiteral("Encoder");
const QString kPfBitRate = QStringLiteral("Bit Rate");
const QString kPfResampleRate = QStringLiteral("Resample Rate");
const QString kPfDivideLevel = QStringLiteral("Divide Level");
const QString kPfMaxAudioFileSize = QStringLiteral("Max Audio File Size");
const QString kPfMaxSmilFileSize = QStringLiteral("Max Smil File Size");
const QString kPfMediaSize = QStringLiteral("Media Size");
const QString kPfDestination = QStringLiteral("Destination Path");
const QString kPfRevision = QStringLiteral("Revision");
const QString kPfRevisionNumber = QStringLiteral("Revision Number");
const QString kPfRevisionDate = QStringLiteral("Revision Date");
const QString kPfRevisionDescription = QStringLiteral("Revision Description");

} // namespace

CDtbBuildInfo::CDtbBuildInfo()
{
    m_bDivideSmil = ReadSetting(kDivideSmil);
    m_bDivideAudio = ReadSetting(kDivideAudio);
    m_bEncodeAudio = ReadSetting(kEncodeAudio);
    m_bFastEncode = ReadSetting(kFastEncode);
    m_bValidate = ReadSetting(kValidateOnBuild);
    m_nEncoder = ReadSetting(kEncoder);
    m_nBitRate = ReadSetting(kBitRate);
    m_nResampleRate = ReadSetting(kResampleRate);
    m_nLevel = ReadSetting(kLevel);
    m_nMaxAudioFileSize = ReadSetting(kMaxAudioFileSize);
    m_nMaxSmilFileSize = ReadSetting(kMaxSmilFileSize);
    m_nMaxMediaSize = ReadSetting(kMaxMediaSize);
    m_bRevision = ReadSetting(kRevision);
    m_strRevisionNumber = ReadSetting(kRevisionNumber);
    m_strRevisionDate = ReadSetting(kRevisionDate);
    m_strRevisionDescription = ReadSetting(kRevisionDescription);
}

// The list overrides the header's initialisers, such as the bit rate 48 and the medium size 650,
// which would otherwise show through. m_bFastEncode and m_bRevision are left to theirs, both
// false.
CDtbBuildInfo::CDtbBuildInfo(SBlank)
    : m_bDivideSmil(false), m_bDivideAudio(false), m_bEncodeAudio(false), m_bValidate(false), m_nEncoder(0),
      m_nBitRate(0), m_nResampleRate(0), m_nLevel(1), m_nMaxAudioFileSize(0), m_nMaxSmilFileSize(0),
      m_nMaxMediaSize(0)
{
}

void CDtbBuildInfo::WriteToFile(const QString& path) const
{
    if (path.isEmpty())
        return;
    CIniFile file;
    // The present content is loaded first so that saving carries over the sections other than
    // "Build Params".
    file.Load(path);
    WriteTo(file);
    file.Save(path);
}

void CDtbBuildInfo::WriteTo(CIniFile& file) const
{
    const auto yesNo = [&](const QString& key, bool value)
    { file.SetString(kBuildParams, key, BoolToYesNo(value)); };
    // Numbers are written in decimal as they stand, without a range check: a level of 9 is stored
    // as "9".
    const auto number = [&](const QString& key, int value)
    { file.SetString(kBuildParams, key, QString::number(value, 10)); };
    yesNo(kPfDivideSmil, m_bDivideSmil);
    yesNo(kPfDivideAudio, m_bDivideAudio);
    yesNo(kPfEncodeAudio, m_bEncodeAudio);
    yesNo(kPfFastEncode, m_bFastEncode);
    yesNo(kPfValidate, m_bValidate);
    number(kPfEncoder, m_nEncoder);
    number(kPfBitRate, m_nBitRate);
    number(kPfResampleRate, m_nResampleRate);
    number(kPfDivideLevel, m_nLevel);
    number(kPfMaxAudioFileSize, m_nMaxAudioFileSize);
    number(kPfMaxSmilFileSize, m_nMaxSmilFileSize);
    number(kPfMediaSize, m_nMaxMediaSize);
    file.SetString(kBuildParams, kPfDestination, m_strDestination);
    yesNo(kPfRevision, m_bRevision);
    file.SetString(kBuildParams, kPfRevisionNumber, m_strRevisionNumber);
    file.SetString(kBuildParams, kPfRevisionDate, m_strRevisionDate);
    file.SetString(kBuildParams, kPfRevisionDescription, m_strRevisionDescription);
}

void CDtbBuildInfo::ReadFromFile(const QString& path)
{
    CIniFile file;
    file.Load(path);
    ReadFrom(file);
}

void CDtbBuildInfo::ReadFrom(const CIniFile& file)
{
    const auto text = [&](const QString& key, const QString& def)
    { return file.GetString(kBuildParams, key, def); };
    // A value that is neither yes nor no (an empty one too) reads as yes; an absent key gives its default
    // text.
    const auto yesNo = [&](const QString& key, const char* def)
    { return YesNoToBool(text(key, QString::fromLatin1(def)), true); };
    // The default takes the same way as a stored text: with no "Bit Rate" key, "48" is converted
    // to 48.
    const auto number = [&](const QString& key, const char* def)
    { return StringToLong(text(key, QString::fromLatin1(def))); };
    // The defaults from here on are the project file's, not the profile's. A file without "Build
    // Params" sets the longest audio file to 0 and the level to 0, where docsettings.h gives 30
    // and 1.
    m_bDivideSmil = yesNo(kPfDivideSmil, "no");
    m_bDivideAudio = yesNo(kPfDivideAudio, "no");
    m_bEncodeAudio = yesNo(kPfEncodeAudio, "yes");
    m_bFastEncode = yesNo(kPfFastEncode, "no");
    m_bValidate = yesNo(kPfValidate, "no");
    m_nEncoder = number(kPfEncoder, "0");
    m_nBitRate = number(kPfBitRate, "48");
    m_nResampleRate = number(kPfResampleRate, "22050");
    m_nLevel = number(kPfDivideLevel, "0");
    m_nMaxAudioFileSize = number(kPfMaxAudioFileSize, "0");
    m_nMaxSmilFileSize = number(kPfMaxSmilFileSize, "0");
    m_nMaxMediaSize = number(kPfMediaSize, "0");
    m_strDestination = text(kPfDestination, QString());
    // There are three cases: an absent key becomes "no" and clears the flag, an empty value leaves
    // the flag as it was, and any other text but "no" sets it.
    const QString revision = text(kPfRevision, QStringLiteral("no"));
    if (!revision.isEmpty())
        m_bRevision = YesNoToBool(revision, true);
    // The revision texts keep their value (the profile's) unless the file gives one.
    const auto keepUnlessGiven = [&](const QString& key, QString& field)
    {
        // Absent and empty look the same here. With "2" from the profile and an empty value in the
        // file, the field stays "2".
        const QString value = text(key, QString());
        if (!value.isEmpty())
            field = value;
    };
    keepUnlessGiven(kPfRevisionNumber, m_strRevisionNumber);
    keepUnlessGiven(kPfRevisionDate, m_strRevisionDate);
    keepUnlessGiven(kPfRevisionDescription, m_strRevisionDescription);
}
