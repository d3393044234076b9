#pragma once

#include <cstdint>

// The MP3 settings record exchanged with callers: ten 32-bit words in this order. The caller sets the header
// word to kHeader (the record's size in the original layout) before handing it over.
struct SMp3Settings
{
    static constexpr int32_t kHeader = 46;
    // Modes, as LAME numbers them.
    static constexpr int32_t kStereo = 0;
    static constexpr int32_t kJointStereo = 1;
    static constexpr int32_t kDualChannel = 2;
    static constexpr int32_t kMono = 3;

    int32_t nHeader = kHeader;
    int32_t BitRate = 32;     // kbit/s; with VBR the lowest rate allowed
    int32_t MaxBitRate = 128; // kbit/s, VBR only; 0 leaves LAME's default
    int32_t Mode = kMono;
    int32_t ResampleRate = 0; // Hz of the encoded audio; 0 keeps the input rate
    int32_t Level = 1;        // MPEG version: 1, 2, or 25 for 2.5 (filled by the file information)
    int32_t Layer = 3;
    int32_t Quality = 5;    // LAME algorithm quality, 0 best to 9 fastest
    int32_t VBRQuality = 4; // 0 best to 9 smallest
    int32_t UseVBR = 0;     // non-zero: variable bit rate
};
static_assert(sizeof(SMp3Settings) == 40);
