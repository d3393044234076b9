/*
 * Reads the formats of a book's audio files, settles on one MP3 format for the export and joins
 * the clips into a single MP3 file. CExportBuffer remembers formats by path and lends its one
 * audio buffer to whichever file was needed last. The format choice loads the clips through it,
 * which also fills that memory for the appends. CParloxAudio then either copies a clip's frames or
 * encodes its samples again. A clip has to pass through Load before it is appended, because an
 * unknown path counts as one that did not load.
 */
#include "production/parlox/parloxaudio.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "model/common/appcore.h"
#include "model/common/logfile.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/encoderlist.h"
#include "platform/audio/mp3file.h"
#include "platform/audio/mp3settings.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
// The MP3 format the settings encode: the kind and the format values of an MP3 clip.
AUDIOINFO SettingsFormat(const SMp3Settings& settings)
{
    AUDIOINFO format;
    format.m_nCodec = kBufferCompressed;
    // Slots 0, 2 and 3 are the ones Load fills from an MP3 scan, so SameFormat can compare the
    // settings with a clip.
    format.m_dwFormat[0] = static_cast<quint32>(settings.ResampleRate);
    format.m_dwFormat[2] = static_cast<quint32>(settings.BitRate);
    format.m_dwFormat[3] = static_cast<quint32>(settings.Mode);
    return format;
}

void TraceBufferFormat(int buffer)
{
    int rate = 0, bits = 0, channels = 0;
    theAudioCtl.GetBufferFormat(buffer, rate, bits, channels);
    theLog << "Format from buffer " << buffer << ": " << rate << ", " << bits << ", " << channels << ".\n";
}
} // namespace

// ---- CExportBuffer
// -----------------------------------------------------------------------------------------

CExportBuffer::CExportBuffer(CMp3Appender& scans) : m_scans(scans), m_nBuffer(theAudioCtl.CreateBuffer()) {}

// Copying is deleted, so no second object closes the same buffer.
CExportBuffer::~CExportBuffer()
{
    theAudioCtl.CloseBuffer(m_nBuffer);
}

bool CExportBuffer::Load(AUDIOINFO& clip)
{
    clip.m_nBuffer = m_nBuffer;
    auto known = m_formats.constFind(clip.m_bstrSrc);
    if (known == m_formats.constEnd())
    {
        // The kind starts at -1. If neither the scan nor the load succeeds, that value is stored
        // and later calls for the path fail without reading again.
        SFormat format;
        // An MP3 file is read by its frame headers alone, as the audio control reads its format; the engine
        // decodes it only when its samples are needed.
        const bool bMp3 =
            clip.m_bstrMediaType.compare(QLatin1String("audio/mpeg"), Qt::CaseInsensitive) == 0 ||
            clip.m_bstrSrc.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive);
        // An address, or an MP3 file the scan gives nothing for, falls through to loading into the
        // buffer.
        const CMp3File* scan =
            bMp3 && QFileInfo(clip.m_bstrSrc).isFile() ? m_scans.Scan(clip.m_bstrSrc) : nullptr;
        if (scan)
        {
            format.nKind = kBufferCompressed;
            format.dwFormat[0] = static_cast<quint32>(scan->Info().nRate);
            format.dwFormat[2] = static_cast<quint32>(scan->Info().nBitRate);
            format.dwFormat[3] = static_cast<quint32>(scan->Info().nMode);
        }
        else if (Fill(clip))
        {
            format.nKind = theAudioCtl.GetBufferKind(m_nBuffer);
            std::copy(std::begin(clip.m_dwFormat), std::end(clip.m_dwFormat), format.dwFormat);
        }
        known = m_formats.insert(clip.m_bstrSrc, format);
    }
    if (known->nKind < 0)
        return false;
    clip.m_nCodec = known->nKind == kBufferCompressed ? 1 : 0;
    std::copy(std::begin(known->dwFormat), std::end(known->dwFormat), clip.m_dwFormat);
    return true;
}

// Reads no file. A path not seen yet yields a default entry of kind -1, the same answer as for a
// failed load.
int CExportBuffer::KindOf(const AUDIOINFO& clip) const
{
    return m_formats.value(clip.m_bstrSrc).nKind;
}

bool CExportBuffer::Fill(AUDIOINFO& clip)
{
    clip.m_nBuffer = m_nBuffer;
    if (m_nBuffer < 0)
        return false;
    if (!m_strInBuffer.isEmpty() && m_strInBuffer == clip.m_bstrSrc)
        return true;
    // Forgotten before loading, so a failed load cannot leave a name that no longer matches the
    // samples.
    m_strInBuffer.clear();
    // LoadClip works on a copy, so whatever it changes there does not reach the caller's clip.
    AUDIOINFO loaded = clip;
    if (!theAudioCtl.LoadClip(&loaded))
        return false;
    m_strInBuffer = clip.m_bstrSrc;
    return true;
}

// ---- The predominant format ------------------------------------------------------------------------------

int GetPredominantAudioFormat(const std::vector<AUDIOINFO>& clips, SMp3Settings& settings, CExportBuffer& buffer)
{
    struct SFormat
    {
        AUDIOINFO clip;
        qint64 nTotalMs = 0;
    };
    // Kept in the order the formats first appear; the returned index counts in this list.
    std::vector<SFormat> formats;
    for (const AUDIOINFO& clip : clips)
    {
        if (buffer.Id() < 0)
            return -1;
        AUDIOINFO copy = clip;
        if (!buffer.Load(copy))
            continue;
        // Durations add up per format, not per file: clips of 5000 ms in A, 8000 ms in B and 4000
        // ms in A make A win with 9000 ms.
        const auto same = std::find_if(formats.begin(), formats.end(),
                                       [&](const SFormat& format) { return format.clip.SameFormat(copy); });
        if (same != formats.end())
            same->nTotalMs += copy.GetDuration();
        else
            formats.push_back({copy, copy.GetDuration()});
    }
    int chosen = -1;
    // Uncompressed formats and those without any duration are passed over. The strict comparison
    // keeps the earlier format on a tie.
    for (size_t i = 0; i < formats.size(); ++i)
        if (formats[i].clip.m_nCodec == kBufferCompressed && formats[i].nTotalMs > 0 &&
            (chosen < 0 || formats[i].nTotalMs > formats[static_cast<size_t>(chosen)].nTotalMs))
            chosen = static_cast<int>(i);
    if (chosen < 0)
        return 0;
    const AUDIOINFO& format = formats[static_cast<size_t>(chosen)].clip;
    settings.ResampleRate = static_cast<int32_t>(format.m_dwFormat[0]);
    settings.BitRate = static_cast<int32_t>(format.m_dwFormat[2]);
    settings.Mode = static_cast<int32_t>(format.m_dwFormat[3]);
    return chosen;
}

// ---- CParloxAudio -----------------------------------------------------------------------------------------

CParloxAudio::CParloxAudio(const QString& mp3Path) : m_appender(mp3Path) {}

qint64 CParloxAudio::AppendClipToExport(AUDIOINFO& clip, const SMp3Settings& settings)
{
    // Reset first, so a clip whose kind is -1, which takes neither branch, reports that nothing
    // was appended.
    m_bLastAppended = false;
    const int kind = m_buffer.KindOf(clip);
    if (kind == kBufferPcm)
        m_bLastAppended = AppendEncoded(clip, settings, false);
    else if (kind == kBufferCompressed)
    {
        if (SettingsFormat(settings).SameFormat(clip))
        {
            TraceLog(QStringLiteral("Audio formats match.\n"));
            QString error;
            m_bLastAppended = m_appender.Append(clip.m_bstrSrc, clip.m_nClipBegin, clip.m_nClipEnd, &error);
            if (m_bLastAppended)
                m_nOriginMs = 0;
            else
                TraceLog(error + QLatin1Char('\n'));
        }
        else
        {
            TraceLog(QStringLiteral("Audio formats do not match.\n"));
            // Loads the samples that a scanned MP3 file has not needed so far. The Fill inside
            // AppendEncoded then finds the file in the buffer and returns at once.
            if (m_buffer.Fill(clip) && theAudioCtl.IsBufferReady(clip.m_nBuffer))
                m_bLastAppended = AppendEncoded(clip, settings, true);
        }
    }
    return m_appender.Length();
}

bool CParloxAudio::AppendEncoded(AUDIOINFO& clip, const SMp3Settings& settings, bool bTraceFormats)
{
    if (!m_buffer.Fill(clip))
        return false;
    // From here on no path returns early, so this buffer is closed at the end whatever fails.
    int copyBuffer = theAudioCtl.CreateBuffer();
    if (copyBuffer < 0)
        return false;
    int rate = 0, bits = 0, channels = 0;
    if (theAudioCtl.GetBufferFormat(clip.m_nBuffer, rate, bits, channels))
        theAudioCtl.SetBufferFormat(copyBuffer, bits, rate, channels);
    if (bTraceFormats && g_bTrace)
    {
        TraceBufferFormat(clip.m_nBuffer);
        TraceBufferFormat(copyBuffer);
        theLog << "Appending audio to new buffer.\n";
    }
    bool bAppended = false;
    if (theAudioCtl.CopyRegion(clip.m_nBuffer, copyBuffer, clip.m_nClipBegin, clip.m_nClipEnd) > 0)
    {
        // A file of its own for each clip: two exports running at once never write into each other's.
        QTemporaryFile encoded(TheAppCore().m_strTempFolder + QStringLiteral("_pxtemp-XXXXXX.mp3"));
        if (encoded.open())
        {
            // Closed so that the encoder can write to it by name. The file itself lasts until the
            // object goes out of scope, after the append.
            encoded.close();
            theAudioCtl.SelectEncoder(settings.UseVBR ? CEncoderList::kMp3Vbr : CEncoderList::kMp3);
            theAudioCtl.EncodeMp3(copyBuffer, encoded.fileName(), settings);
            QString error;
            // An empty result is never handed to the appender; the error text then stays empty and
            // nothing is traced.
            bAppended =
                QFileInfo(encoded.fileName()).size() > 0 && m_appender.AppendAll(encoded.fileName(), &error);
            if (bAppended)
                m_nOriginMs = clip.m_nClipBegin;
            else if (!error.isEmpty())
                TraceLog(error + QLatin1Char('\n'));
        }
    }
    theAudioCtl.CloseBuffer(copyBuffer);
    return bAppended;
}

// Means something only after a successful append, since a failed one leaves the origin of the clip
// before. For 7500 ms in a clip that begins at 5000 ms, encoded audio is searched at 2500 ms,
// copied frames at 7500 ms.
qint64 CParloxAudio::OffsetOfClipTime(int ms) const
{
    return m_appender.OffsetAtMs(ms - m_nOriginMs);
}
