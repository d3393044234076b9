#include "platform/audio/mp3encoder.h"

#include "platform/audio/audiolibraries.h"
#include "platform/audio/failwith.h"
#include "platform/audio/pcmsource.h"

#include "platform/file/safefilewriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
struct SLameDeleter
{
    const SLame* lame = nullptr;
    void operator()(lame_global_flags* gf) const { lame->lame_close(gf); }
};
using LamePtr = std::unique_ptr<lame_global_flags, SLameDeleter>;

// CRC-16 as the LAME tag uses it (polynomial 0x8005, bits reflected, initial value 0).
uint16_t Crc16(const unsigned char* p, size_t n, uint16_t crc = 0)
{
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// LAME leaves out its Info frame when the stream's frames are too small to hold it (low constant bit rates,
// e.g. 32 kbit/s at 44.1 kHz or 48 kbit/s at 22.05 kHz), and decoders then play the encoder delay and the
// padding as extra silence. In that case we write an Info frame of our own carrying the frame count and the
// delay and padding. It has the stream's own bit rate whenever the tag fits without the seek table (a
// constant-rate stream needs none): players and validators that take a file's length from its first frame's
// bit rate then get it right. Only where even that does not fit (the lowest rates) is the frame one of a
// higher bit rate, with a linear seek table.
class CInfoFrame
{
public:
    static constexpr int kXingSize = 120;     // "Info", flags, frames, bytes, seek table, quality
    static constexpr int kShortXingSize = 20; // the same without the seek table
    static constexpr int kLameSize = 36;

    explicit CInfoFrame(lame_global_flags* gf)
    {
        m_nRate = Lame()->lame_get_out_samplerate(gf);
        // LAME answers 0 for MPEG 2 and MPEG 2.5 alike; the rates below 16 kHz are MPEG 2.5, whose header has
        // version bits of its own. Here: 0 MPEG 2, 1 MPEG 1, 2 MPEG 2.5.
        m_nVersion = Lame()->lame_get_version(gf);
        if (m_nVersion == 0 && m_nRate < 16000)
            m_nVersion = 2;
        m_nMode = Lame()->lame_get_mode(gf);
        const bool bMono = m_nMode == MONO;
        m_nSide = m_nVersion == 1 ? (bMono ? 17 : 32) : (bMono ? 9 : 17);
        static constexpr int kV1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
        static constexpr int kV2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
        const int* pRates = m_nVersion == 1 ? kV1 : kV2;
        const int nFactor = m_nVersion == 1 ? 144000 : 72000;
        const int nNeeded = 4 + m_nSide + kXingSize + kLameSize;
        m_nStreamSize = nFactor * Lame()->lame_get_brate(gf) / m_nRate;
        for (int i = 1; i < 15 && m_nSize == 0; ++i)
            if (pRates[i] == Lame()->lame_get_brate(gf) &&
                m_nStreamSize >= 4 + m_nSide + kShortXingSize + kLameSize)
            {
                m_nBitIndex = i;
                m_nSize = m_nStreamSize;
                m_bSeekTable = false;
            }
        for (int i = 1; i < 15 && m_nSize == 0; ++i)
            if (nFactor * pRates[i] / m_nRate >= nNeeded)
            {
                m_nBitIndex = i;
                m_nSize = nFactor * pRates[i] / m_nRate;
            }
        m_bNeeded = m_nStreamSize < nNeeded && m_nSize > 0;
        m_nKbps = Lame()->lame_get_brate(gf);
        m_nLowpass = Lame()->lame_get_lowpassfreq(gf);
    }
    // True when LAME will not write its own Info frame for this stream.
    bool Needed() const { return m_bNeeded; }
    int Size() const { return m_nSize; }

    std::vector<unsigned char> Build(lame_global_flags* gf, uint32_t nFrames, uint32_t nAudioBytes,
                                     uint16_t nAudioCrc) const
    {
        std::vector<unsigned char> f(static_cast<size_t>(m_nSize), 0);
        int nRateIndex = 0;
        for (int base : {44100, 48000, 32000})
        {
            const int nRate = m_nVersion == 1 ? base : m_nVersion == 0 ? base / 2 : base / 4;
            if (nRate == m_nRate)
                break;
            ++nRateIndex;
        }
        const int nVersionBits = m_nVersion == 1 ? 3 : m_nVersion == 0 ? 2 : 0;
        f[0] = 0xFF;
        f[1] = static_cast<unsigned char>(0xE0 | nVersionBits << 3 | 1 << 1 | 1); // layer III, no CRC
        f[2] = static_cast<unsigned char>(m_nBitIndex << 4 | nRateIndex << 2);
        f[3] = static_cast<unsigned char>((m_nMode & 3) << 6 | 1 << 2); // original
        size_t x = 4 + static_cast<size_t>(m_nSide);
        auto put32 = [&](size_t at, uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                f[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
        };
        std::memcpy(&f[x], "Info", 4);
        // Frames, bytes, quality, and the seek table where there is one.
        put32(x + 4, m_bSeekTable ? 0x0F : 0x0B);
        put32(x + 8, nFrames);
        put32(x + 12, static_cast<uint32_t>(m_nSize) + nAudioBytes);
        size_t q = x + 16;
        if (m_bSeekTable)
            for (int i = 0; i < 100; ++i)
                f[q++] = static_cast<unsigned char>(i * 256 / 100);
        put32(q, static_cast<uint32_t>(100 - 10 * Lame()->lame_get_quality(gf)));
        const size_t l = q + 4;
        const char* pVersion = Lame()->get_lame_very_short_version();
        for (size_t i = 0; i < 9; ++i)
            f[l + i] = static_cast<unsigned char>(i < std::strlen(pVersion) ? pVersion[i] : ' ');
        f[l + 9] = 1; // revision 0, constant bit rate
        f[l + 10] = static_cast<unsigned char>(std::clamp(m_nLowpass / 100, 0, 255));
        f[l + 20] = static_cast<unsigned char>(std::min(m_nKbps, 255));
        const int nDelay = std::clamp(Lame()->lame_get_encoder_delay(gf), 0, 4095);
        const int nPadding = std::clamp(Lame()->lame_get_encoder_padding(gf), 0, 4095);
        f[l + 21] = static_cast<unsigned char>(nDelay >> 4);
        f[l + 22] = static_cast<unsigned char>((nDelay & 0xF) << 4 | nPadding >> 8);
        f[l + 23] = static_cast<unsigned char>(nPadding & 0xFF);
        put32(l + 28, static_cast<uint32_t>(m_nSize) + nAudioBytes);
        f[l + 32] = static_cast<unsigned char>(nAudioCrc >> 8);
        f[l + 33] = static_cast<unsigned char>(nAudioCrc & 0xFF);
        const uint16_t nTagCrc = Crc16(f.data(), l + 34);
        f[l + 34] = static_cast<unsigned char>(nTagCrc >> 8);
        f[l + 35] = static_cast<unsigned char>(nTagCrc & 0xFF);
        return f;
    }

private:
    int m_nVersion = 1, m_nRate = 44100, m_nMode = MONO, m_nSide = 17;
    int m_nBitIndex = 0, m_nSize = 0, m_nStreamSize = 0, m_nKbps = 0, m_nLowpass = 0;
    bool m_bNeeded = false;
    bool m_bSeekTable = true;
};

MPEG_mode ModeOf(int32_t nMode, int nChannels)
{
    if (nChannels == 1)
        return MONO;
    switch (nMode)
    {
    case SMp3Settings::kStereo:
        return STEREO;
    case SMp3Settings::kDualChannel:
        return DUAL_CHANNEL;
    case SMp3Settings::kMono:
        return MONO;
    default:
        return JOINT_STEREO;
    }
}
} // namespace

bool CMp3Encoder::Encode(const CPcmSource& source, const QString& strPath, const SMp3Settings& settings,
                         QString* pError)
{
    const int nChannels = source.Channels();
    if (nChannels < 1 || source.Rate() <= 0)
        return FailWith(pError, QStringLiteral("The audio has no readable format."));
    if (settings.Layer != 0 && settings.Layer != 3)
        return FailWith(pError, QStringLiteral("Only MPEG layer III can be encoded."));

    QString why;
    const SLame* lame = Lame(&why);
    if (!lame)
        return FailWith(pError, QStringLiteral("The MP3 encoder could not be started: %1").arg(why));
    LamePtr gf(lame->lame_init(), SLameDeleter{lame});
    if (!gf)
        return FailWith(pError, QStringLiteral("The MP3 encoder could not be started."));
    const int nOutChannels = std::min(nChannels, 2);
    lame->lame_set_num_channels(gf.get(), nOutChannels);
    lame->lame_set_in_samplerate(gf.get(), source.Rate());
    lame->lame_set_out_samplerate(gf.get(),
                                  settings.ResampleRate > 0 ? settings.ResampleRate : source.Rate());
    lame->lame_set_mode(gf.get(), ModeOf(settings.Mode, nOutChannels));
    lame->lame_set_quality(gf.get(), std::clamp(settings.Quality, 0, 9));
    lame->lame_set_write_id3tag_automatic(gf.get(), 0);
    lame->lame_set_findReplayGain(gf.get(), 0);
    if (settings.UseVBR)
    {
        lame->lame_set_VBR(gf.get(), vbr_default);
        lame->lame_set_VBR_quality(gf.get(), static_cast<float>(std::clamp(settings.VBRQuality, 0, 9)));
        if (settings.BitRate > 0)
            lame->lame_set_VBR_min_bitrate_kbps(gf.get(), settings.BitRate);
        if (settings.MaxBitRate > 0)
            lame->lame_set_VBR_max_bitrate_kbps(gf.get(), settings.MaxBitRate);
    }
    else
    {
        lame->lame_set_VBR(gf.get(), vbr_off);
        if (settings.BitRate > 0)
            lame->lame_set_brate(gf.get(), settings.BitRate);
    }
    lame->lame_set_bWriteVbrTag(gf.get(), 1);
    if (lame->lame_init_params(gf.get()) < 0)
        return FailWith(pError, QStringLiteral("The MP3 encoder refused the settings (%1 kbit/s at %2 Hz).")
                                    .arg(settings.BitRate)
                                    .arg(settings.ResampleRate > 0 ? settings.ResampleRate : source.Rate()));
    const CInfoFrame infoFrame(gf.get());
    const bool bOwnInfo = !settings.UseVBR && infoFrame.Needed();

    CSafeFileWriter writer(strPath);
    const auto writeFailed = [&]
    {
        const QString reason = writer.ErrorString().isEmpty() && writer.Device()
                                   ? writer.Device()->errorString()
                                   : writer.ErrorString();
        return FailWith(pError, QStringLiteral("The file \"%1\" cannot be written: %2").arg(strPath, reason));
    };
    if (!writer.Open())
        return writeFailed();
    QIODevice& file = *writer.Device();
    if (bOwnInfo && file.write(QByteArray(infoFrame.Size(), '\0')) != infoFrame.Size())
        return writeFailed();
    uint32_t nAudioBytes = 0;
    uint16_t nAudioCrc = 0;
    const auto write = [&](const unsigned char* p, int n)
    {
        nAudioBytes += static_cast<uint32_t>(n);
        // Only an Info frame of our own carries the CRC of the audio; LAME keeps its own.
        if (bOwnInfo)
            nAudioCrc = Crc16(p, static_cast<size_t>(n), nAudioCrc);
        return file.write(reinterpret_cast<const char*>(p), n) == n;
    };

    constexpr int64_t kChunk = 16384;
    std::vector<float> interleaved(static_cast<size_t>(kChunk * nChannels));
    std::vector<float> left(nChannels > 1 ? kChunk : 0), right(nChannels > 1 ? kChunk : 0);
    std::vector<unsigned char> out(static_cast<size_t>(kChunk * 5 / 4 + 7200));
    const int64_t nFrames = source.Frames();
    for (int64_t nFrame = 0; nFrame < nFrames;)
    {
        const int64_t nGot = source.Read(nFrame, std::min(kChunk, nFrames - nFrame), interleaved.data());
        if (nGot <= 0)
            break;
        // Mono goes to the encoder as read; more channels are split into the first two.
        const float* pLeft = interleaved.data();
        const float* pRight = pLeft;
        if (nChannels > 1)
        {
            for (int64_t i = 0; i < nGot; ++i)
            {
                left[i] = interleaved[i * nChannels];
                right[i] = interleaved[i * nChannels + 1];
            }
            pLeft = left.data();
            pRight = right.data();
        }
        const int nBytes = lame->lame_encode_buffer_ieee_float(
            gf.get(), pLeft, pRight, static_cast<int>(nGot), out.data(), static_cast<int>(out.size()));
        if (nBytes < 0)
            return FailWith(pError, QStringLiteral("The MP3 encoder failed (code %1).").arg(nBytes));
        if (!write(out.data(), nBytes))
            return writeFailed();
        nFrame += nGot;
    }
    const int nBytes = lame->lame_encode_flush(gf.get(), out.data(), static_cast<int>(out.size()));
    if (nBytes < 0)
        return FailWith(pError, QStringLiteral("The MP3 encoder failed (code %1).").arg(nBytes));
    if (!write(out.data(), nBytes))
        return writeFailed();

    // The Info frame reserved at the start now gets the real frame count, delay and padding.
    std::vector<unsigned char> tag;
    if (bOwnInfo)
        tag = infoFrame.Build(gf.get(), static_cast<uint32_t>(lame->lame_get_frameNum(gf.get())), nAudioBytes,
                              nAudioCrc);
    else
    {
        tag.resize(2880);
        tag.resize(lame->lame_get_lametag_frame(gf.get(), tag.data(), tag.size()));
    }
    if (!tag.empty() &&
        (!file.seek(0) || file.write(reinterpret_cast<const char*>(tag.data()),
                                     static_cast<qint64>(tag.size())) != static_cast<qint64>(tag.size())))
        return writeFailed();
    if (!writer.Commit())
        return writeFailed();
    return true;
}

bool CMp3Encoder::IsAvailable()
{
    return Lame() != nullptr;
}

QString CMp3Encoder::Version()
{
    const SLame* lame = Lame();
    return lame ? QString::fromLatin1(lame->get_lame_version()) : QString();
}

void CMp3Encoder::VersionNumbers(int& nMajor, int& nMinor)
{
    lame_version_t version{};
    if (const SLame* lame = Lame())
        lame->get_lame_version_numerical(&version);
    nMajor = version.major;
    nMinor = version.minor;
}
