#include "platform/audio/mp3file.h"

#include <QFile>

#include <mpg123.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace
{
struct CMpg123Deleter
{
    void operator()(mpg123_handle* h) const
    {
        mpg123_close(h);
        mpg123_delete(h);
    }
};
using Mpg123Ptr = std::unique_ptr<mpg123_handle, CMpg123Deleter>;

bool Fail(QString* pError, const QString& strText)
{
    if (pError)
        *pError = strText;
    return false;
}

// Length in bytes of the MPEG audio frame whose header is given, 0 when it is not a valid header.
int FrameLength(const unsigned char* h)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return 0;
    const int nVersionBits = (h[1] >> 3) & 3; // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const int nLayerBits = (h[1] >> 1) & 3;   // 1 layer III, 2 layer II, 3 layer I
    const int nRateIndex = (h[2] >> 2) & 3;
    const int nBitIndex = h[2] >> 4;
    const int nPadding = (h[2] >> 1) & 1;
    if (nVersionBits == 1 || nLayerBits == 0 || nRateIndex == 3 || nBitIndex == 0 || nBitIndex == 15)
        return 0;
    static constexpr int kRates[3] = {44100, 48000, 32000};
    int nRate = kRates[nRateIndex];
    if (nVersionBits == 2)
        nRate /= 2;
    else if (nVersionBits == 0)
        nRate /= 4;
    static constexpr int kBitsV1[3][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static constexpr int kBitsV2[3][15] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    const int nLayer = 4 - nLayerBits;
    const int nKbps = nVersionBits == 3 ? kBitsV1[nLayer - 1][nBitIndex] : kBitsV2[nLayer - 1][nBitIndex];
    if (nLayer == 1)
        return (12 * nKbps * 1000 / nRate + nPadding) * 4;
    const int nFactor = (nLayer == 3 && nVersionBits != 3) ? 72 : 144;
    return nFactor * nKbps * 1000 / nRate + nPadding;
}

void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}
} // namespace

bool CMp3File::Open(const QString& strPath, QString* pError)
{
    InitLibrary();
    m_strPath = strPath;
    m_info = SMp3FileInfo();
    int nError = MPG123_OK;
    Mpg123Ptr mh(mpg123_new(nullptr, &nError));
    if (!mh)
        return Fail(pError, QStringLiteral("The MP3 decoder could not be started."));
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_param(mh.get(), MPG123_INDEX_SIZE, -1000, 0.0);
    if (mpg123_open(mh.get(), QFile::encodeName(strPath).constData()) != MPG123_OK)
        return Fail(pError, QStringLiteral("The MP3 file \"%1\" cannot be opened.").arg(strPath));
    long nRate = 0;
    int nChannels = 0, nEncoding = 0;
    if (mpg123_getformat(mh.get(), &nRate, &nChannels, &nEncoding) != MPG123_OK ||
        mpg123_scan(mh.get()) != MPG123_OK)
        return Fail(pError, QStringLiteral("\"%1\" is not a readable MP3 file.").arg(strPath));

    mpg123_frameinfo2 frame{};
    mpg123_info(mh.get(), &frame);
    m_info.nRate = static_cast<int>(frame.rate);
    m_info.nChannels = nChannels;
    m_info.nLayer = frame.layer;
    m_info.nVersion = frame.version == MPG123_1_0 ? 1 : frame.version == MPG123_2_0 ? 2 : 25;
    m_info.bVbr = frame.vbr != MPG123_CBR;
    switch (frame.mode)
    {
    case MPG123_M_STEREO:
        m_info.nMode = SMp3Settings::kStereo;
        break;
    case MPG123_M_JOINT:
        m_info.nMode = SMp3Settings::kJointStereo;
        break;
    case MPG123_M_DUAL:
        m_info.nMode = SMp3Settings::kDualChannel;
        break;
    default:
        m_info.nMode = SMp3Settings::kMono;
    }
    m_info.nSamplesPerFrame = mpg123_spf(mh.get());
    const off_t nLength = mpg123_length(mh.get());
    m_info.nSamples = nLength > 0 ? nLength : 0;
    m_info.nDurationMs = m_info.nRate > 0 ? (m_info.nSamples * 1000 + m_info.nRate / 2) / m_info.nRate : 0;

    off_t* pOffsets = nullptr;
    off_t nStep = 0;
    size_t nFill = 0;
    if (mpg123_index(mh.get(), &pOffsets, &nStep, &nFill) != MPG123_OK || nStep != 1 || nFill == 0)
        return Fail(pError, QStringLiteral("The frames of \"%1\" cannot be indexed.").arg(strPath));
    m_info.frameOffsets.assign(pOffsets, pOffsets + nFill);
    mh.reset();

    // The end of the audio: the end of the last frame, read from its header.
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(pError, QStringLiteral("The MP3 file \"%1\" cannot be opened.").arg(strPath));
    m_info.nDataEnd = file.size();
    if (file.seek(m_info.frameOffsets.back()))
    {
        unsigned char header[4] = {};
        if (file.read(reinterpret_cast<char*>(header), 4) == 4)
            if (const int nLen = FrameLength(header); nLen > 0)
                m_info.nDataEnd = std::min<int64_t>(file.size(), m_info.frameOffsets.back() + nLen);
    }
    const int64_t nAudioBytes = m_info.nDataEnd - m_info.frameOffsets.front();
    const int64_t nFrameSamples = static_cast<int64_t>(m_info.frameOffsets.size()) * m_info.nSamplesPerFrame;
    m_info.nBitRate = frame.bitrate;
    if (m_info.bVbr && nFrameSamples > 0)
        m_info.nBitRate = static_cast<int>((nAudioBytes * 8 * m_info.nRate / nFrameSamples + 500) / 1000);
    return true;
}

void CMp3File::FillSettings(SMp3Settings& settings) const
{
    settings.BitRate = m_info.nBitRate;
    settings.Mode = m_info.nMode;
    settings.ResampleRate = m_info.nRate;
    settings.Level = m_info.nVersion;
    settings.Layer = m_info.nLayer;
    settings.UseVBR = m_info.bVbr ? 1 : 0;
}

int64_t CMp3File::FrameAtMs(int64_t nMs) const
{
    if (m_info.nSamplesPerFrame <= 0 || m_info.frameOffsets.empty())
        return 0;
    const int64_t nSample = std::max<int64_t>(0, nMs) * m_info.nRate / 1000;
    return std::min<int64_t>(nSample / m_info.nSamplesPerFrame,
                             static_cast<int64_t>(m_info.frameOffsets.size()));
}

int64_t CMp3File::ByteOffsetAtMs(int64_t nMs) const
{
    const int64_t nFrame = FrameAtMs(nMs);
    if (nFrame >= static_cast<int64_t>(m_info.frameOffsets.size()))
        return m_info.nDataEnd;
    return m_info.frameOffsets[static_cast<size_t>(nFrame)];
}

bool CMp3File::Append(const QString& strSource, int64_t nBeginMs, int64_t nEndMs,
                      const QString& strDestination, int64_t* pDestLength, int64_t* pAppendedMs,
                      QString* pError)
{
    CMp3File source;
    if (!source.Open(strSource, pError))
        return false;
    const SMp3FileInfo& info = source.Info();
    const int64_t nFirst = source.FrameAtMs(nBeginMs);
    // A stretch ending inside a frame takes that whole frame.
    int64_t nLast = info.nSamplesPerFrame > 0
                        ? (std::max<int64_t>(0, nEndMs) * info.nRate / 1000 + info.nSamplesPerFrame - 1) /
                              info.nSamplesPerFrame
                        : 0;
    nLast = std::min<int64_t>(nLast, static_cast<int64_t>(info.frameOffsets.size()));
    const int64_t nFrom = source.ByteOffsetAtMs(nBeginMs);
    const int64_t nTo =
        nLast >= static_cast<int64_t>(info.frameOffsets.size()) ? info.nDataEnd : info.frameOffsets[nLast];

    QFile in(strSource);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(nFrom))
        return Fail(pError, QStringLiteral("The MP3 file \"%1\" cannot be read.").arg(strSource));
    QFile out(strDestination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        return Fail(
            pError,
            QStringLiteral("The file \"%1\" cannot be written: %2").arg(strDestination, out.errorString()));
    for (int64_t nLeft = std::max<int64_t>(0, nTo - nFrom); nLeft > 0;)
    {
        const QByteArray chunk = in.read(std::min<int64_t>(nLeft, 1 << 20));
        if (chunk.isEmpty())
            return Fail(pError, QStringLiteral("The MP3 file \"%1\" cannot be read.").arg(strSource));
        if (out.write(chunk) != chunk.size())
            return Fail(pError, QStringLiteral("The file \"%1\" cannot be written: %2")
                                    .arg(strDestination, out.errorString()));
        nLeft -= chunk.size();
    }
    if (!out.flush())
        return Fail(
            pError,
            QStringLiteral("The file \"%1\" cannot be written: %2").arg(strDestination, out.errorString()));
    if (pDestLength)
        *pDestLength = out.size();
    if (pAppendedMs)
        *pAppendedMs = info.nRate > 0
                           ? std::max<int64_t>(0, nLast - nFirst) * info.nSamplesPerFrame * 1000 / info.nRate
                           : 0;
    return true;
}
