#include "platform/audio/mp3encoder.h"

#include "platform/audio/pcmsource.h"

#include <QSaveFile>

#include <lame/lame.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
using LamePtr = std::unique_ptr<lame_global_flags, decltype(&lame_close)>;

bool Fail(QString* pError, const QString& strText)
{
    if (pError)
        *pError = strText;
    return false;
}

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
        return Fail(pError, QStringLiteral("The audio has no readable format."));
    if (settings.Layer != 0 && settings.Layer != 3)
        return Fail(pError, QStringLiteral("Only MPEG layer III can be encoded."));

    LamePtr gf(lame_init(), &lame_close);
    if (!gf)
        return Fail(pError, QStringLiteral("The MP3 encoder could not be started."));
    const int nOutChannels = std::min(nChannels, 2);
    lame_set_num_channels(gf.get(), nOutChannels);
    lame_set_in_samplerate(gf.get(), source.Rate());
    lame_set_out_samplerate(gf.get(), settings.ResampleRate > 0 ? settings.ResampleRate : source.Rate());
    lame_set_mode(gf.get(), ModeOf(settings.Mode, nOutChannels));
    lame_set_quality(gf.get(), std::clamp(settings.Quality, 0, 9));
    lame_set_write_id3tag_automatic(gf.get(), 0);
    lame_set_findReplayGain(gf.get(), 0);
    if (settings.UseVBR)
    {
        lame_set_VBR(gf.get(), vbr_default);
        lame_set_VBR_quality(gf.get(), static_cast<float>(std::clamp(settings.VBRQuality, 0, 9)));
        if (settings.BitRate > 0)
            lame_set_VBR_min_bitrate_kbps(gf.get(), settings.BitRate);
        if (settings.MaxBitRate > 0)
            lame_set_VBR_max_bitrate_kbps(gf.get(), settings.MaxBitRate);
    }
    else
    {
        lame_set_VBR(gf.get(), vbr_off);
        if (settings.BitRate > 0)
            lame_set_brate(gf.get(), settings.BitRate);
    }
    lame_set_bWriteVbrTag(gf.get(), 1);
    if (lame_init_params(gf.get()) < 0)
        return Fail(pError, QStringLiteral("The MP3 encoder refused the settings (%1 kbit/s at %2 Hz).")
                                .arg(settings.BitRate)
                                .arg(settings.ResampleRate > 0 ? settings.ResampleRate : source.Rate()));

    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(pError,
                    QStringLiteral("The file \"%1\" cannot be written: %2").arg(strPath, file.errorString()));

    constexpr int64_t kChunk = 16384;
    std::vector<float> interleaved(static_cast<size_t>(kChunk * nChannels));
    std::vector<float> left(kChunk), right(kChunk);
    std::vector<unsigned char> out(static_cast<size_t>(kChunk * 5 / 4 + 7200));
    const int64_t nFrames = source.Frames();
    for (int64_t nFrame = 0; nFrame < nFrames;)
    {
        const int64_t nGot = source.Read(nFrame, std::min(kChunk, nFrames - nFrame), interleaved.data());
        if (nGot <= 0)
            break;
        for (int64_t i = 0; i < nGot; ++i)
        {
            left[i] = interleaved[i * nChannels];
            right[i] = nChannels > 1 ? interleaved[i * nChannels + 1] : left[i];
        }
        const int nBytes =
            lame_encode_buffer_ieee_float(gf.get(), left.data(), right.data(), static_cast<int>(nGot),
                                          out.data(), static_cast<int>(out.size()));
        if (nBytes < 0)
            return Fail(pError, QStringLiteral("The MP3 encoder failed (code %1).").arg(nBytes));
        if (file.write(reinterpret_cast<const char*>(out.data()), nBytes) != nBytes)
            return Fail(
                pError,
                QStringLiteral("The file \"%1\" cannot be written: %2").arg(strPath, file.errorString()));
        nFrame += nGot;
    }
    const int nBytes = lame_encode_flush(gf.get(), out.data(), static_cast<int>(out.size()));
    if (nBytes < 0)
        return Fail(pError, QStringLiteral("The MP3 encoder failed (code %1).").arg(nBytes));
    if (file.write(reinterpret_cast<const char*>(out.data()), nBytes) != nBytes)
        return Fail(pError,
                    QStringLiteral("The file \"%1\" cannot be written: %2").arg(strPath, file.errorString()));

    // The LAME/Info frame reserved at the start now gets the real frame count, delay and padding.
    std::vector<unsigned char> tag(2880);
    const size_t nTag = lame_get_lametag_frame(gf.get(), tag.data(), tag.size());
    if (nTag > 0 && nTag <= tag.size())
    {
        if (!file.seek(0) || file.write(reinterpret_cast<const char*>(tag.data()),
                                        static_cast<qint64>(nTag)) != static_cast<qint64>(nTag))
            return Fail(
                pError,
                QStringLiteral("The file \"%1\" cannot be written: %2").arg(strPath, file.errorString()));
    }
    if (!file.commit())
        return Fail(pError,
                    QStringLiteral("The file \"%1\" cannot be written: %2").arg(strPath, file.errorString()));
    return true;
}

QString CMp3Encoder::Version()
{
    return QString::fromLatin1(get_lame_version());
}

void CMp3Encoder::VersionNumbers(int& nMajor, int& nMinor)
{
    lame_version_t version{};
    get_lame_version_numerical(&version);
    nMajor = version.major;
    nMinor = version.minor;
}
