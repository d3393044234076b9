#include "platform/audio/mp3scan.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <map>

namespace
{
constexpr int kBitsV1[3][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
constexpr int kBitsV2[3][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
// How far past a damaged stretch the scan looks for the next frame, and how far past the tags for the first.
constexpr int64_t kResyncBytes = 64 * 1024;

// A window over the device for the forward walk from header to header: a few large reads, not one per frame.
class CReadWindow
{
public:
    explicit CReadWindow(QIODevice& device) : m_device(device), m_nSize(device.size()) {}
    int64_t Size() const { return m_nSize; }
    // The n bytes at pos, nullptr when the file ends before them.
    const unsigned char* At(int64_t pos, int n)
    {
        if (pos < 0 || n < 0 || pos + n > m_nSize)
            return nullptr;
        if (pos < m_nBase || pos + n > m_nBase + m_buffer.size())
        {
            const int64_t want = std::min<int64_t>(kWindowBytes, m_nSize - pos);
            m_buffer.resize(static_cast<qsizetype>(std::max<int64_t>(want, n)));
            if (!m_device.seek(pos))
                return nullptr;
            const qint64 got = m_device.read(m_buffer.data(), m_buffer.size());
            m_nBase = pos;
            m_buffer.resize(static_cast<qsizetype>(std::max<qint64>(got, 0)));
            if (pos + n > m_nBase + m_buffer.size())
                return nullptr;
        }
        return reinterpret_cast<const unsigned char*>(m_buffer.constData()) + (pos - m_nBase);
    }

private:
    static constexpr int64_t kWindowBytes = 1 << 20;
    QIODevice& m_device;
    int64_t m_nSize;
    int64_t m_nBase = 0;
    QByteArray m_buffer;
};

uint32_t Be32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Bytes of the ID3v2 tag at pos (header, body and footer), 0 when there is none.
int64_t Id3v2Length(CReadWindow& window, int64_t pos)
{
    const unsigned char* p = window.At(pos, 10);
    if (!p || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF ||
        ((p[6] | p[7] | p[8] | p[9]) & 0x80))
        return 0;
    const int64_t body = int64_t(p[6]) << 21 | int64_t(p[7]) << 14 | int64_t(p[8]) << 7 | p[9];
    return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

// The longest free-format frame looked for, in bytes (640 kbit/s at 32 kHz takes 2,880).
constexpr int kMaxFreeLength = 4096;

// The unpadded frame length of a free-format stream whose frame starts at pos: the distance to the next
// header of the same stream, confirmed by the header after that (or by the end of the file). 0 when none.
int FreeFormatLength(CReadWindow& window, int64_t pos)
{
    const unsigned char* p = window.At(pos, 4);
    SMp3Header probe;
    if (!p || (p[2] >> 4) != 0 || !ParseMp3Header(p, probe, kMaxFreeLength))
        return 0;
    // The window may move while the search reads on: keep the header's bytes.
    const unsigned char h[4] = {p[0], p[1], p[2], p[3]};
    const int nSlot = probe.nLayer == 1 ? 4 : 1;
    const auto padding = [&](const unsigned char* q) { return ((q[2] >> 1) & 1) ? nSlot : 0; };
    // Same sync, version, layer, protection, bit rate index, rate and mode; padding and flags may differ.
    const auto sameStream = [&](const unsigned char* q) {
        return q[0] == h[0] && q[1] == h[1] && (q[2] & 0xFC) == (h[2] & 0xFC) &&
               (q[3] & 0xC0) == (h[3] & 0xC0);
    };
    for (int d = probe.DataOffset() + 1; d <= kMaxFreeLength + nSlot; ++d)
    {
        const unsigned char* q = window.At(pos + d, 4);
        if (!q)
            return 0;
        if (!sameStream(q))
            continue;
        const int nLength = d - padding(h);
        const int64_t after = pos + d + nLength + padding(q);
        const unsigned char* r = window.At(after, 4);
        if (after == window.Size() || (r && sameStream(r)))
            return nLength;
    }
    return 0;
}

// A frame header at pos that the frame after it confirms (or that ends exactly at the end of the file). The
// first frame of a stream may be of free format; later ones take the stream's free-format length.
bool ConfirmedFrame(CReadWindow& window, int64_t pos, SMp3Header& header, const SMp3Header* pStream)
{
    const unsigned char* p = window.At(pos, 4);
    if (!p)
        return false;
    int nFreeLength = pStream ? pStream->nFreeLength : 0;
    if (!pStream && (p[2] >> 4) == 0)
    {
        nFreeLength = FreeFormatLength(window, pos);
        p = window.At(pos, 4);
    }
    if (!p || !ParseMp3Header(p, header, nFreeLength) || (pStream && !header.SameStream(*pStream)))
        return false;
    const int64_t next = pos + header.nLength;
    if (next == window.Size())
        return true;
    const unsigned char* q = window.At(next, 4);
    SMp3Header following;
    return q && ParseMp3Header(q, following, header.nFreeLength) && following.SameStream(header);
}

// Finds the next confirmed frame in [from, from + limit); -1 when none.
int64_t Resync(CReadWindow& window, int64_t from, int64_t limit, SMp3Header& header,
               const SMp3Header* pStream)
{
    const int64_t end = std::min(window.Size() - 4, from + limit);
    for (int64_t pos = from; pos <= end; ++pos)
    {
        const unsigned char* p = window.At(pos, 2);
        if (p && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && ConfirmedFrame(window, pos, header, pStream))
            return pos;
    }
    return -1;
}

// Reads the Info/Xing frame (and its LAME tag) when the first frame is one.
bool ReadInfoFrame(CReadWindow& window, int64_t pos, const SMp3Header& header, SMp3Scan& scan)
{
    if (header.nLayer != 3)
        return false;
    const unsigned char* f = window.At(pos, header.nLength);
    if (!f)
        return false;
    // The tag follows the side information. LAME writes it there also in a CRC-protected frame, over the
    // CRC's two bytes and the side information's first two; a tag after the CRC is taken too.
    const auto tagAt = [&](int at)
    {
        return at + 8 <= header.nLength &&
               (std::memcmp(f + at, "Xing", 4) == 0 || std::memcmp(f + at, "Info", 4) == 0);
    };
    int x = 4 + header.nSideInfo;
    if (!tagAt(x))
        x = header.DataOffset();
    if (!tagAt(x))
        return false;
    const bool bXing = std::memcmp(f + x, "Xing", 4) == 0;
    scan.bInfoFrame = true;
    scan.bVbr = bXing;
    const uint32_t flags = Be32(f + x + 4);
    int at = x + 8;
    if ((flags & 1) && at + 4 <= header.nLength)
    {
        scan.nInfoFrames = Be32(f + at);
        at += 4;
    }
    if (flags & 2)
        at += 4;
    if (flags & 4)
        at += 100;
    if (flags & 8)
        at += 4;
    // The LAME tag: a 9-byte encoder name, then delay and padding as two 12-bit numbers at offset 21.
    if (at + 24 <= header.nLength &&
        (std::memcmp(f + at, "LAME", 4) == 0 || std::memcmp(f + at, "Lavf", 4) == 0 ||
         std::memcmp(f + at, "Lavc", 4) == 0 || std::memcmp(f + at, "GOGO", 4) == 0))
    {
        scan.bLameTag = true;
        scan.nDelay = f[at + 21] << 4 | f[at + 22] >> 4;
        scan.nPadding = (f[at + 22] & 0x0F) << 8 | f[at + 23];
    }
    return true;
}
} // namespace

namespace
{
// CRC-16 as MPEG audio frames use it: polynomial 0x8005, most significant bit first.
uint16_t Crc16(const unsigned char* p, int n, uint16_t crc)
{
    for (int i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b)
        {
            const bool bit = ((p[i] >> b) & 1) != ((crc >> 15) & 1);
            crc = static_cast<uint16_t>(crc << 1);
            if (bit)
                crc ^= 0x8005;
        }
    return crc;
}
} // namespace

void SetMp3FrameCrc(unsigned char* pFrame, const SMp3Header& header)
{
    if (!header.bCrc)
        return;
    const uint16_t crc = Crc16(pFrame + 6, header.nSideInfo, Crc16(pFrame + 2, 2, 0xFFFF));
    pFrame[4] = static_cast<unsigned char>(crc >> 8);
    pFrame[5] = static_cast<unsigned char>(crc & 0xFF);
}

int Mp3BitRate(int nVersion, int nLayer, int nBitIndex)
{
    if (nLayer < 1 || nLayer > 3 || nBitIndex < 1 || nBitIndex > 14)
        return 0;
    return nVersion == 1 ? kBitsV1[nLayer - 1][nBitIndex] : kBitsV2[nLayer - 1][nBitIndex];
}

int Mp3FrameLength(const SMp3Header& header, int nBitIndex, bool bPadding)
{
    const int nKbps = Mp3BitRate(header.nVersion, header.nLayer, nBitIndex);
    if (nKbps == 0 || header.nRate <= 0)
        return 0;
    if (header.nLayer == 1)
        return (12 * nKbps * 1000 / header.nRate + (bPadding ? 1 : 0)) * 4;
    const int nFactor = (header.nLayer == 3 && header.nVersion != 1) ? 72 : 144;
    return nFactor * nKbps * 1000 / header.nRate + (bPadding ? 1 : 0);
}

bool ParseMp3Header(const unsigned char* h, SMp3Header& header, int nFreeLength)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int nVersionBits = (h[1] >> 3) & 3; // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const int nLayerBits = (h[1] >> 1) & 3;   // 1 layer III, 2 layer II, 3 layer I
    const int nRateIndex = (h[2] >> 2) & 3;
    const int nBitIndex = h[2] >> 4;
    if (nVersionBits == 1 || nLayerBits == 0 || nRateIndex == 3 || (nBitIndex == 0 && nFreeLength <= 0) ||
        nBitIndex == 15 || (h[3] & 3) == 2) // reserved emphasis
        return false;
    static constexpr int kRates[3] = {44100, 48000, 32000};
    SMp3Header r;
    r.nVersion = nVersionBits == 3 ? 1 : nVersionBits == 2 ? 2 : 25;
    r.nLayer = 4 - nLayerBits;
    r.nRate = kRates[nRateIndex] / (nVersionBits == 3 ? 1 : nVersionBits == 2 ? 2 : 4);
    r.nModeBits = h[3] >> 6;
    r.nChannels = r.nModeBits == 3 ? 1 : 2;
    r.bCrc = (h[1] & 1) == 0;
    const bool bPadding = (h[2] >> 1) & 1;
    const int nFactor = r.nLayer == 1 ? 48 : (r.nLayer == 3 && r.nVersion != 1) ? 72 : 144;
    if (nBitIndex == 0)
    {
        r.nFreeLength = nFreeLength;
        r.nLength = nFreeLength + (bPadding ? (r.nLayer == 1 ? 4 : 1) : 0);
        r.nBitRate = static_cast<int>((static_cast<int64_t>(nFreeLength) * r.nRate + nFactor * 500) /
                                      (nFactor * 1000));
    }
    else
    {
        r.nBitRate = Mp3BitRate(r.nVersion, r.nLayer, nBitIndex);
        r.nLength = Mp3FrameLength(r, nBitIndex, bPadding);
    }
    r.nSamples = r.nLayer == 1 ? 384 : (r.nLayer == 3 && r.nVersion != 1) ? 576 : 1152;
    if (r.nLayer == 3)
        r.nSideInfo = r.nVersion == 1 ? (r.nChannels == 1 ? 17 : 32) : (r.nChannels == 1 ? 9 : 17);
    if (r.nLength < r.DataOffset())
        return false;
    header = r;
    return true;
}

int64_t SMp3Scan::Samples() const
{
    const int64_t spf = first.nSamples;
    const int64_t raw = AudioFrames() * spf;
    if (!bLameTag)
        return raw;
    // A gapless decoder drops the raw samples before the delay and those of the padding, which end where the
    // frames the tag counts end; frames after those (audio appended to the file) play in full.
    const int64_t tagged = nInfoFrames >= 0 ? nInfoFrames * spf : raw;
    const int64_t delayEnd = std::min<int64_t>(DecoderDelay(), raw);
    const int64_t paddingStart = std::max<int64_t>(delayEnd, tagged - (nPadding - kDecoderDelay));
    const int64_t paddingEnd = std::min(raw, tagged);
    return raw - delayEnd - std::max<int64_t>(0, paddingEnd - paddingStart);
}

bool ScanMp3(QIODevice& device, SMp3Scan& scan, QString* pError)
{
    scan = SMp3Scan();
    CReadWindow window(device);
    int64_t pos = 0;
    // ID3v2 tags (there may be more than one) precede the audio; a tag claiming more than the file is
    // damaged.
    while (const int64_t tag = Id3v2Length(window, pos))
    {
        if (pos + tag > window.Size())
            break;
        pos += tag;
    }
    SMp3Header header;
    pos = Resync(window, pos, kResyncBytes, header, nullptr);
    if (pos < 0)
    {
        if (pError)
            *pError = QStringLiteral("it holds no MPEG audio frames");
        return false;
    }
    scan.first = header;
    if (ReadInfoFrame(window, pos, header, scan))
    {
        pos += header.nLength;
        SMp3Header audio;
        pos = Resync(window, pos, kResyncBytes, audio, &header);
        if (pos < 0)
            pos = window.Size(); // an Info frame without audio: no frames
        else
            scan.first = audio;
    }
    const SMp3Header stream = scan.first;
    if (pos >= 0 && stream.nLength > 0)
    {
        const size_t nExpected = static_cast<size_t>((window.Size() - pos) / stream.nLength + 2);
        scan.frameOffsets.reserve(nExpected);
        scan.frameLengths.reserve(nExpected);
    }
    std::map<int, int64_t> bitRates; // kbit/s -> frames
    // The frames of a stream repeat a few header words (a constant bit rate stream two, with and without
    // the padding slot): the last two words seen are kept parsed, and frames of one bit rate are counted
    // as a run.
    struct SKnownWord
    {
        uint32_t nWord = 0;
        bool bKnown = false;
        SMp3Header header;
    };
    SKnownWord known[2];
    int nOlder = 0;
    int nRunBitRate = -1;
    int64_t nRunFrames = 0;
    while (pos >= 0 && pos + 4 <= window.Size())
    {
        const unsigned char* p = window.At(pos, 4);
        const SMp3Header* pHeader = nullptr;
        if (p)
        {
            const uint32_t word = Be32(p);
            for (const SKnownWord& k : known)
                if (k.bKnown && k.nWord == word)
                    pHeader = &k.header;
            SMp3Header h;
            if (!pHeader && ParseMp3Header(p, h, stream.nFreeLength) && h.SameStream(stream))
            {
                SKnownWord& slot = known[nOlder];
                nOlder = 1 - nOlder;
                slot = {word, true, h};
                pHeader = &slot.header;
            }
        }
        if (!pHeader)
        {
            // An ID3v1 or APE tag at the end ends the audio; damage in the middle is skipped.
            SMp3Header h;
            pos = Resync(window, pos + 1, kResyncBytes, h, &stream);
            continue;
        }
        const SMp3Header& h = *pHeader;
        // A frame cut short by the end of the file is not played.
        if (pos + h.nLength > window.Size())
            break;
        scan.frameOffsets.push_back(pos);
        scan.frameLengths.push_back(h.nLength);
        if (h.nBitRate != nRunBitRate)
        {
            if (nRunFrames > 0)
                bitRates[nRunBitRate] += nRunFrames;
            nRunBitRate = h.nBitRate;
            nRunFrames = 0;
        }
        ++nRunFrames;
        pos += h.nLength;
        scan.nDataEnd = pos;
    }
    if (nRunFrames > 0)
        bitRates[nRunBitRate] += nRunFrames;
    // A constant bit rate stream stays one after appends, whose first frames may have another rate.
    int64_t nCommon = 0;
    for (const auto& [rate, frames] : bitRates)
        nCommon = std::max(nCommon, frames);
    if (scan.AudioFrames() - nCommon > scan.AudioFrames() / 100)
        scan.bVbr = true;
    if (scan.frameOffsets.empty() && !scan.bInfoFrame)
    {
        if (pError)
            *pError = QStringLiteral("it holds no MPEG audio frames");
        return false;
    }
    return true;
}
