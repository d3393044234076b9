#include "platform/audio/audiosource.h"

#include "platform/audio/mp3scan.h"
#include "platform/file/regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unistd.h>

// ---- CWavSource ----

AudioResult CWavSource::Open(const QString& path, std::shared_ptr<CWavSource>& source)
{
    if (path.isEmpty())
        return kAudioErrNoFile;
    const int fd = OpenRegularFileFd(path);
    if (fd < 0)
        return QFileInfo::exists(path) ? kAudioErrUnsupportedFile : kAudioErrFileNotFound;
    SF_INFO info{};
    // libsndfile owns the descriptor from here on, also when the open fails.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file)
        return kAudioErrUnsupportedFile;
    std::shared_ptr<CWavSource> wav(new CWavSource);
    wav->m_pFile = file;
    wav->m_path = path;
    wav->m_frames = info.frames;
    wav->m_channels = info.channels;
    wav->m_rate = info.samplerate;
    // A file is taken only in a format a buffer can hold: the same rule as for a buffer's format.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || info.frames < 0 ||
        !SAudioFormat{info.samplerate, 16, info.channels}.IsValid())
        return kAudioErrUnsupportedFile;
    switch (info.format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        wav->m_bits = 8;
        break;
    case SF_FORMAT_PCM_24:
        wav->m_bits = 24;
        break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        wav->m_bits = 32;
        break;
    default:
        wav->m_bits = 16;
        break;
    }
    source = std::move(wav);
    return kAudioOk;
}

CWavSource::~CWavSource()
{
    if (m_pFile)
        sf_close(m_pFile);
    if (m_bDeleteOnClose)
        QFile::remove(m_path);
}

int64_t CWavSource::Read(int64_t start, float* out, int64_t count)
{
    if (start < 0 || start >= m_frames || count <= 0)
        return 0;
    count = std::min(count, m_frames - start);
    if (start != m_pos)
    {
        if (sf_seek(m_pFile, start, SEEK_SET) < 0)
            return 0;
        m_pos = start;
    }
    const int64_t got = sf_readf_float(m_pFile, out, count);
    m_pos += std::max<int64_t>(got, 0);
    return std::max<int64_t>(got, 0);
}

// ---- CMp3Source ----

namespace
{
void InitMpg123()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}
} // namespace

AudioResult CMp3Source::Open(const QString& path, std::shared_ptr<CMp3Source>& source)
{
    if (path.isEmpty())
        return kAudioErrNoFile;
    std::shared_ptr<CMp3Source> mp3(new CMp3Source);
    mp3->m_pFile = std::make_unique<QFile>();
    if (!OpenRegularFile(*mp3->m_pFile, path))
        return QFileInfo::exists(path) ? kAudioErrUnsupportedFile : kAudioErrFileNotFound;
    // The length is what the file's frames decode to: a header-only scan, not a decode, and never the
    // estimate from the file size or a tag that claims frames the file does not hold.
    SMp3Scan scan;
    if (!ScanMp3(*mp3->m_pFile, scan) || scan.AudioFrames() == 0)
        return kAudioErrUnsupportedFile;
    InitMpg123();
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh)
        return kAudioErrUnsupportedFile;
    mp3->m_pHandle = mh;
    mp3->m_path = path;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_param(mh, MPG123_PREFRAMES, 8, 0.0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    const int fd = mp3->m_pFile->handle();
    if (::lseek(fd, 0, SEEK_SET) != 0 || mpg123_open_fd(mh, fd) != MPG123_OK)
        return kAudioErrUnsupportedFile;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
        return kAudioErrUnsupportedFile;
    // The scan's frame index makes every seek a jump to its frame.
    std::vector<off_t> offsets(scan.frameOffsets.begin(), scan.frameOffsets.end());
    mpg123_set_index(mh, offsets.data(), 1, offsets.size());
    mp3->m_frames = scan.Samples();
    mp3->m_rate = static_cast<int>(rate);
    mp3->m_channels = channels;
    mp3->m_spf = std::max(1, scan.first.nSamples);
    mp3->m_nDelay = scan.DecoderDelay();
    mp3->m_frameOffsets = std::move(scan.frameOffsets);
    mpg123_frameinfo2 info{};
    if (mpg123_info2(mh, &info) == MPG123_OK)
    {
        mp3->m_bitRate = info.bitrate;
        mp3->m_mode = static_cast<int>(info.mode);
    }
    mp3->m_pos = -1;
    source = std::move(mp3);
    return kAudioOk;
}

CMp3Source::~CMp3Source()
{
    if (m_pHandle)
    {
        mpg123_close(m_pHandle);
        mpg123_delete(m_pHandle);
    }
}

int64_t CMp3Source::Read(int64_t start, float* out, int64_t count)
{
    if (start < 0 || start >= m_frames || count <= 0)
        return 0;
    count = std::min(count, m_frames - start);
    if (start != m_pos)
    {
        if (mpg123_seek(m_pHandle, start, SEEK_SET) < 0)
            return 0;
        m_pos = start;
    }
    const size_t frameBytes = sizeof(float) * static_cast<size_t>(m_channels);
    size_t done = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out);
    const size_t want = static_cast<size_t>(count) * frameBytes;
    while (done < want)
    {
        size_t got = 0;
        const int err = mpg123_read(m_pHandle, dst + done, want - done, &got);
        done += got;
        if (err == MPG123_NEW_FORMAT)
            continue;
        if (err != MPG123_OK || got == 0)
            break;
    }
    const int64_t frames = static_cast<int64_t>(done / frameBytes);
    m_pos += frames;
    return frames;
}

int64_t CMp3Source::ByteOffset(int64_t frame)
{
    if (m_frameOffsets.empty())
        return 0;
    const int64_t mpegFrame = (std::max<int64_t>(frame, 0) + m_nDelay) / m_spf;
    return m_frameOffsets[static_cast<size_t>(
        std::min<int64_t>(mpegFrame, static_cast<int64_t>(m_frameOffsets.size()) - 1))];
}

// ---- CSilenceSource ----

int64_t CSilenceSource::Read(int64_t start, float* out, int64_t count)
{
    if (start < 0 || start >= m_frames || count <= 0)
        return 0;
    count = std::min(count, m_frames - start);
    std::fill(out, out + count * m_channels, 0.0f);
    return count;
}

// ---- CEditList ----

void CEditList::Recount()
{
    m_frames = 0;
    for (const SSegment& s : m_segments)
        m_frames += s.nCount;
}

void CEditList::Clear()
{
    m_segments.clear();
    m_frames = 0;
}

void CEditList::Append(const SSegment& segment)
{
    if (!segment.source || segment.nCount <= 0)
        return;
    SSegment* last = m_segments.empty() ? nullptr : &m_segments.back();
    // Adjoining stretches of one source merge, so a long edit history keeps a short list.
    if (last && last->source == segment.source && last->nStart + last->nCount == segment.nStart)
        last->nCount += segment.nCount;
    else
        m_segments.push_back(segment);
    m_frames += segment.nCount;
}

void CEditList::Append(const CEditList& other)
{
    for (const SSegment& s : other.m_segments)
        Append(s);
}

CEditList CEditList::Slice(int64_t pos, int64_t count) const
{
    CEditList result;
    pos = std::clamp<int64_t>(pos, 0, m_frames);
    count = std::clamp<int64_t>(count, 0, m_frames - pos);
    int64_t at = 0;
    for (const SSegment& s : m_segments)
    {
        if (count <= 0)
            break;
        const int64_t segEnd = at + s.nCount;
        if (segEnd > pos)
        {
            const int64_t from = std::max(pos, at);
            const int64_t n = std::min(segEnd - from, count);
            result.Append(SSegment{s.source, s.nStart + (from - at), n});
            pos += n;
            count -= n;
        }
        at = segEnd;
    }
    return result;
}

void CEditList::Insert(int64_t pos, const CEditList& other)
{
    pos = std::clamp<int64_t>(pos, 0, m_frames);
    CEditList result = Slice(0, pos);
    result.Append(other);
    result.Append(Slice(pos, m_frames - pos));
    *this = std::move(result);
}

void CEditList::Erase(int64_t pos, int64_t count)
{
    pos = std::clamp<int64_t>(pos, 0, m_frames);
    count = std::clamp<int64_t>(count, 0, m_frames - pos);
    if (count == 0)
        return;
    CEditList result = Slice(0, pos);
    result.Append(Slice(pos + count, m_frames - pos - count));
    *this = std::move(result);
}

int64_t CEditList::Read(int64_t pos, float* out, int64_t count, int channels) const
{
    if (pos < 0 || pos >= m_frames || count <= 0 || channels <= 0)
        return 0;
    count = std::min(count, m_frames - pos);
    int64_t done = 0;
    int64_t at = 0;
    std::vector<float> scratch;
    for (const SSegment& s : m_segments)
    {
        if (done >= count)
            break;
        const int64_t segEnd = at + s.nCount;
        const int64_t cur = pos + done;
        if (segEnd > cur)
        {
            const int64_t offset = cur - at;
            const int64_t n = std::min(segEnd - cur, count - done);
            float* dst = out + done * channels;
            const int srcChannels = s.source->Channels();
            int64_t got = 0;
            std::lock_guard<std::mutex> lock(s.source->ReadLock());
            if (srcChannels == channels)
            {
                got = s.source->Read(s.nStart + offset, dst, n);
            }
            else
            {
                scratch.resize(static_cast<size_t>(n) * srcChannels);
                got = s.source->Read(s.nStart + offset, scratch.data(), n);
                for (int64_t f = 0; f < got; ++f)
                {
                    const float* src = scratch.data() + f * srcChannels;
                    if (channels == 1)
                    {
                        float sum = 0.0f;
                        for (int c = 0; c < srcChannels; ++c)
                            sum += src[c];
                        dst[f] = sum / static_cast<float>(srcChannels);
                    }
                    else
                    {
                        for (int c = 0; c < channels; ++c)
                            dst[f * channels + c] = src[std::min(c, srcChannels - 1)];
                    }
                }
            }
            // A short read (a damaged file) is padded with silence so positions stay true.
            if (got < n)
                std::fill(dst + got * channels, dst + n * channels, 0.0f);
            done += n;
        }
        at = segEnd;
    }
    return done;
}

// ---- CWavWriter ----

CWavWriter::~CWavWriter()
{
    Close();
}

namespace
{
SF_INFO WavWriteInfo(const SAudioFormat& format)
{
    SF_INFO info{};
    info.samplerate = format.nSampleRate;
    info.channels = format.nChannels;
    int sub = SF_FORMAT_PCM_16;
    switch (format.nBits)
    {
    case 8:
        sub = SF_FORMAT_PCM_U8;
        break;
    case 24:
        sub = SF_FORMAT_PCM_24;
        break;
    case 32:
        sub = SF_FORMAT_PCM_32;
        break;
    default:
        break;
    }
    info.format = SF_FORMAT_WAV | sub;
    return info;
}

// libsndfile's virtual I/O over a seekable QIODevice.
sf_count_t DeviceLength(void* user)
{
    return static_cast<QIODevice*>(user)->size();
}

sf_count_t DeviceSeek(sf_count_t offset, int whence, void* user)
{
    auto* device = static_cast<QIODevice*>(user);
    const qint64 base = whence == SEEK_CUR ? device->pos() : whence == SEEK_END ? device->size() : 0;
    return device->seek(base + offset) ? device->pos() : -1;
}

sf_count_t DeviceRead(void* ptr, sf_count_t count, void* user)
{
    return std::max<qint64>(0, static_cast<QIODevice*>(user)->read(static_cast<char*>(ptr), count));
}

sf_count_t DeviceWrite(const void* ptr, sf_count_t count, void* user)
{
    return std::max<qint64>(0, static_cast<QIODevice*>(user)->write(static_cast<const char*>(ptr), count));
}

sf_count_t DeviceTell(void* user)
{
    return static_cast<QIODevice*>(user)->pos();
}

SF_VIRTUAL_IO g_deviceIo = {&DeviceLength, &DeviceSeek, &DeviceRead, &DeviceWrite, &DeviceTell};
} // namespace

AudioResult CWavWriter::Create(const QString& path, const SAudioFormat& format)
{
    Close();
    SF_INFO info = WavWriteInfo(format);
    return Opened(sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info));
}

AudioResult CWavWriter::Create(QIODevice* device, const SAudioFormat& format)
{
    Close();
    SF_INFO info = WavWriteInfo(format);
    return Opened(device ? sf_open_virtual(&g_deviceIo, SFM_WRITE, &info, device) : nullptr);
}

AudioResult CWavWriter::Opened(sf_private_tag* file)
{
    m_pFile = file;
    m_frames = 0;
    m_bFailed = false;
    if (!m_pFile)
        return kAudioErrWriteFailed;
    // Clipping instead of wrap-around for samples beyond full scale.
    sf_command(m_pFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return kAudioOk;
}

AudioResult CWavWriter::Write(const float* data, int64_t frames)
{
    if (!m_pFile)
        return kAudioErrWriteFailed;
    if (frames <= 0)
        return kAudioOk;
    const sf_count_t written = sf_writef_float(m_pFile, data, frames);
    if (written != frames)
        m_bFailed = true;
    m_frames += std::max<sf_count_t>(written, 0);
    return m_bFailed ? kAudioErrWriteFailed : kAudioOk;
}

AudioResult CWavWriter::Close()
{
    if (!m_pFile)
        return m_bFailed ? kAudioErrWriteFailed : kAudioOk;
    sf_write_sync(m_pFile);
    const int err = sf_close(m_pFile);
    m_pFile = nullptr;
    if (err != 0)
        m_bFailed = true;
    return m_bFailed ? kAudioErrWriteFailed : kAudioOk;
}
