#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class QIODevice;

// MPEG audio frame headers and a header-only scan of a whole file: the frames it really holds, without
// decoding. An hour of MP3 scans in a few milliseconds once the file is in the page cache.

struct SMp3Header
{
    int nVersion = 1; // 1, 2, or 25 for MPEG 2.5
    int nLayer = 3;
    int nRate = 0;    // Hz
    int nBitRate = 0; // kbit/s
    int nChannels = 1;
    int nModeBits = 3; // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int nLength = 0;   // bytes of the whole frame
    int nSamples = 0;  // samples per channel
    bool bCrc = false; // a CRC-16 follows the header
    int nSideInfo = 0; // bytes of layer III side information (0 for layers I and II)
    // A free-format stream (bit rate index 0) gives no length in its headers: the length of its frames
    // without the padding slot, found from the distance to the next header. 0 for a bit rate index.
    int nFreeLength = 0;

    // Bytes before the main data: header, CRC and side information.
    int DataOffset() const { return 4 + (bCrc ? 2 : 0) + nSideInfo; }
    bool SameStream(const SMp3Header& other) const
    {
        return nVersion == other.nVersion && nLayer == other.nLayer && nRate == other.nRate;
    }
};

// Parses the four header bytes; false when they are not a valid frame header. A free-format header (bit rate
// index 0) is valid only with the stream's unpadded frame length in nFreeLength.
bool ParseMp3Header(const unsigned char* p, SMp3Header& header, int nFreeLength = 0);
// The layer III frame length in bytes for a bit rate index of the header's version, rate and padding.
int Mp3FrameLength(const SMp3Header& header, int nBitIndex, bool bPadding);
// The bit rate in kbit/s of an index (1..14) for a version and layer; 0 when out of range.
int Mp3BitRate(int nVersion, int nLayer, int nBitIndex);
// Writes the CRC-16 of a protected layer III frame (over header bytes 2 and 3 and the side information)
// into its bytes 4 and 5; nothing for an unprotected frame.
void SetMp3FrameCrc(unsigned char* pFrame, const SMp3Header& header);

struct SMp3Scan
{
    SMp3Header first;                  // of the first audio frame
    std::vector<int64_t> frameOffsets; // byte offset of every audio frame
    std::vector<int> frameLengths;     // and its length in bytes
    int64_t nDataEnd = 0;              // end of the last whole frame
    bool bVbr = false;                 // a "Xing" tag, or more than 1 % of frames at another bit rate
    // The Info/Xing frame at the start, when there is one (not an audio frame).
    bool bInfoFrame = false;
    int64_t nInfoFrames = -1; // frame count it claims, -1 when it gives none
    bool bLameTag = false;    // a LAME tag with the encoder delay and padding
    int nDelay = 0;           // samples at the start decoders drop
    int nPadding = 0;         // samples at the end decoders drop

    // The layer III synthesis filter's own delay, which gapless decoders drop besides the encoder's.
    static constexpr int kDecoderDelay = 529;
    // Samples a gapless decoder drops at the start: the encoder delay of the LAME tag and the decoder's own.
    int DecoderDelay() const { return bLameTag ? nDelay + kDecoderDelay : 0; }

    int64_t AudioFrames() const { return static_cast<int64_t>(frameOffsets.size()); }
    // Samples per channel a gapless decoder gives back: the frames present, less the delay, and less the
    // padding when the frame the padding belongs to is present. Never beyond the frames the file holds.
    int64_t Samples() const;
    // The raw sample (counted from the first audio frame, delay included) of a decoded sample.
    int64_t RawSample(int64_t nSample) const { return nSample + DecoderDelay(); }
};

// Scans the device from its start. False (with a reason in pError) when no MPEG audio frame is found.
bool ScanMp3(QIODevice& device, SMp3Scan& scan, QString* pError = nullptr);
