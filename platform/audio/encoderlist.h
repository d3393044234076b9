#pragma once

#include <QString>

#include <cstdint>

// The encoders callers choose from, by position: 0 and 1 encode MP3 with LAME (1 with variable bit rate by
// default), 2 stands for AMR-WB+, which no library on this system encodes.
struct SEncoderDescription
{
    QString strName;
    QString strDescription;
    uint32_t dwVersion1 = 0; // major << 16 | minor
    uint32_t dwVersion2 = 0;
    bool bAvailable = false;
};

class CEncoderList
{
public:
    static constexpr int kMp3 = 0;
    static constexpr int kMp3Vbr = 1;
    static constexpr int kAmrWbPlus = 2;
    static constexpr int kCount = 3;

    static bool Describe(int nIndex, SEncoderDescription& description);
    static QString AmrWbPlusUnavailableText();
};
