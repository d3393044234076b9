#pragma once

#include "platform/audio/mp3settings.h"

#include <QString>

class CPcmSource;

// MP3 encoding with LAME (loaded with the first encoding: a missing LAME fails it, and says why). The output
// rate is always set explicitly (LAME would otherwise resample low bit rates silently); no ID3 tag is
// written, and the LAME/Info frame at the start carries the encoder delay and padding so that decoders give
// back the exact length. The file is written through a temporary file.
class CMp3Encoder
{
public:
    // Answers false with a reason in pError when the settings are refused or the file cannot be written.
    static bool Encode(const CPcmSource& source, const QString& strPath, const SMp3Settings& settings,
                       QString* pError = nullptr);
    // Whether LAME is there (it is loaded with the first encoding, or by this question).
    static bool IsAvailable();
    // LAME's version, e.g. "3.100"; empty (and 0.0) without LAME.
    static QString Version();
    static void VersionNumbers(int& nMajor, int& nMinor);
};
