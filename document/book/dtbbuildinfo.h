#pragma once

#include <QString>

class CIniFile;

// The parameters of a distribution build: dividing SMIL and audio, encoding, the target medium's capacity,
// the output folder, validation after the build and the copy's revision data. Built from "Settings" (the
// profile), replaced from the book's project file ("Build Params") when the book has one, written there when
// the book is saved. The record itself never writes the profile.
class CDtbBuildInfo
{
public:
    // The destination empty, every other field from the profile section "Settings".
    CDtbBuildInfo();
    // The blank record the Build Parameters page starts from: the level 1, every other field 0, false or
    // empty; nothing is read.
    struct SBlank
    {
    };
    explicit CDtbBuildInfo(SBlank);
    virtual ~CDtbBuildInfo() = default;
    CDtbBuildInfo(const CDtbBuildInfo&) = default;
    CDtbBuildInfo& operator=(const CDtbBuildInfo&) = default;

    // Writes every field to the section "Build Params" of the project file; nothing for an empty path. The
    // results of the writes are ignored.
    void WriteToFile(const QString& path) const;
    // Reads the fields from "Build Params"; a missing file or section gives the project-file defaults, and an
    // empty revision text keeps the field's value.
    void ReadFromFile(const QString& path);
    // The same over a project file already loaded (the caller saves it).
    void WriteTo(CIniFile& file) const;
    void ReadFrom(const CIniFile& file);

    bool m_bDivideSmil = true;
    bool m_bDivideAudio = true;
    bool m_bEncodeAudio = true;
    bool m_bFastEncode = false;
    // Run the validators when the build completes.
    bool m_bValidate = true;
    // Position of the chosen encoder in the audio engine's encoder list.
    int m_nEncoder = 0;
    // kbit/s.
    int m_nBitRate = 48;
    // Hz; 0 stands for "Default".
    int m_nResampleRate = 22050;
    // Divide level, 0 to 6 (values outside are kept as they are).
    int m_nLevel = 1;
    // Longest audio file in minutes, largest SMIL file in KB, capacity of the target medium in MB.
    int m_nMaxAudioFileSize = 30;
    int m_nMaxSmilFileSize = 100;
    int m_nMaxMediaSize = 650;
    // Output folder of the copy; never in the profile.
    QString m_strDestination;
    bool m_bRevision = false;
    QString m_strRevisionNumber;
    QString m_strRevisionDate;
    QString m_strRevisionDescription;
};
