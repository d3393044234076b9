#include "platform/audio/audiosource.h"

#include "platform/audio/audiolibraries.h"
#include "platform/audio/mp3scan.h"
#include "platform/file/regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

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
    const SSndfile* sndfile = Sndfile();
    if (!sndfile)
    {
        ::close(fd);
        return kAudioErrNotAvailable;
    }
    SF_INFO info{};
    // libsndfile owns the descriptor from here on, also when the open fails.
    SNDFILE* file = sndfile->sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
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
        Sndfile()->sf_close(m_pFile);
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
        if (Sndfile()->sf_seek(m_pFile, start, SEEK_SET) < 0)
            return 0;
        m_pos = start;
    }
    const int64_t got = Sndfile()->sf_readf_float(m_pFile, out, count);
    m_pos += std::max<int64_t>(got, 0);
    return std::max<int64_t>(got, 0);
}

// ---- CMp3Source ----

namespace
{
// A restarted decoder must be where a straight decode is in the turn of its synthesis filter, which moves on
// once per 32 samples, 36 or 18 times a frame (12 for layer I): it is after a multiple of 8 frames.
constexpr int64_t kPhaseFrames = 8;
// A read this many frames or fewer ahead of the decoder decodes on instead of restarting.
constexpr int64_t kDecodeOnFrames = 16;
constexpr int64_t kWindowBytes = 64 * 1024;
} // namespace

struct CMp3Source::SStream
{
    QFile file; // read with pread only, so readers on several threads share it
    QString path;
    std::vector<int64_t> frameOffsets; // of every audio frame
    std::vector<int> frameLengths;
    int64_t nFrames = 0; // samples per channel of a straight gapless decode
    int nRate = 44100;
    int nChannels = 1;
    int nSpf = 1152;
    int nDelay = 0; // raw samples before the first decoded one
    int nLayer = 3;
    int nSideAt = 4;     // byte offset of the side information in a frame (after header and CRC)
    int nDataOffset = 4; // bytes before the main data of a frame
    int nBeginBits = 9;  // width of main_data_begin
    int nFreeLength = 0; // of a free-format stream
    int nBitRate = 0;
    int nMode = 0;

    int64_t AudioFrames() const { return static_cast<int64_t>(frameOffsets.size()); }
    // Bytes of main data the frame takes from the frames before it (the bit reservoir); 0 when unreadable.
    int MainDataBegin(int64_t nFrame) const
    {
        if (nLayer != 3)
            return 0;
        unsigned char b[2] = {0, 0};
        if (::pread(file.handle(), b, 2, frameOffsets[static_cast<size_t>(nFrame)] + nSideAt) != 2)
            return 0;
        return static_cast<int>((static_cast<unsigned>(b[0]) << 8 | b[1]) >> (16 - nBeginBits));
    }
    // A frame of the stream's kind that decodes to silence and ends with the main data the frame borrows
    // from the frames before it, so that a decoder started on it decodes that frame in full. False when no
    // frame of the stream's kind holds that much.
    bool LeadFrame(int64_t nFrame, std::vector<unsigned char>& frame) const
    {
        unsigned char h[4];
        SMp3Header header;
        if (::pread(file.handle(), h, 4, frameOffsets[static_cast<size_t>(nFrame)]) != 4 ||
            !ParseMp3Header(h, header, nFreeLength))
            return false;
        const int nNeed = MainDataBegin(nFrame);
        int nLength = 0;
        if (header.nFreeLength > 0)
            nLength = header.nFreeLength;
        for (int i = 1; i <= 14 && nLength == 0; ++i)
            if (Mp3FrameLength(header, i, false) - header.DataOffset() >= nNeed)
            {
                nLength = Mp3FrameLength(header, i, false);
                h[2] = static_cast<unsigned char>((h[2] & 0x0D) | i << 4);
            }
        h[2] &= 0xFD; // no padding
        if (nLength - header.DataOffset() < nNeed)
            return false;
        // Zero side information: no main data of its own, nothing borrowed, silence.
        frame.assign(static_cast<size_t>(nLength), 0);
        std::memcpy(frame.data(), h, 4);
        // The borrowed bytes: the end of the payloads (after header, CRC and side information) before it.
        unsigned char* pAt = frame.data() + nLength;
        int nLeft = nNeed;
        for (int64_t i = nFrame - 1; i >= 0 && nLeft > 0; --i)
        {
            const size_t f = static_cast<size_t>(i);
            const int nTake = std::clamp(frameLengths[f] - nDataOffset, 0, nLeft);
            pAt -= nTake;
            if (::pread(file.handle(), pAt, static_cast<size_t>(nTake),
                        frameOffsets[f] + frameLengths[f] - nTake) != nTake)
                return false;
            nLeft -= nTake;
        }
        SetMp3FrameCrc(frame.data(), header);
        return true;
    }
};

AudioResult CMp3Source::Open(const QString& path, std::shared_ptr<CMp3Source>& source)
{
    if (path.isEmpty())
        return kAudioErrNoFile;
    if (!Mpg123())
        return kAudioErrNotAvailable;
    auto stream = std::make_shared<SStream>();
    if (!OpenRegularFile(stream->file, path))
        return QFileInfo::exists(path) ? kAudioErrUnsupportedFile : kAudioErrFileNotFound;
    // The length is what the file's frames decode to: a header-only scan, not a decode, and never the
    // estimate from the file size or a tag that claims frames the file does not hold.
    SMp3Scan scan;
    if (!ScanMp3(stream->file, scan) || scan.AudioFrames() == 0)
        return kAudioErrUnsupportedFile;
    const SMp3Header& first = scan.first;
    stream->path = path;
    stream->nFrames = scan.Samples();
    stream->nRate = first.nRate;
    stream->nChannels = first.nChannels;
    stream->nSpf = std::max(1, first.nSamples);
    stream->nDelay = scan.DecoderDelay();
    stream->nLayer = first.nLayer;
    stream->nSideAt = 4 + (first.bCrc ? 2 : 0);
    stream->nDataOffset = first.DataOffset();
    stream->nBeginBits = first.nVersion == 1 ? 9 : 8;
    stream->nFreeLength = first.nFreeLength;
    stream->nBitRate = first.nBitRate;
    stream->nMode = first.nModeBits;
    stream->frameOffsets = std::move(scan.frameOffsets);
    stream->frameLengths = std::move(scan.frameLengths);
    std::shared_ptr<CMp3Source> mp3(new CMp3Source(std::move(stream)));
    if (!mp3->m_pHandle)
        return kAudioErrUnsupportedFile;
    // The first frame must decode, or the file is not one libmpg123 plays.
    std::vector<float> probe(static_cast<size_t>(mp3->Channels()));
    if (mp3->Frames() > 0 && mp3->Read(0, probe.data(), 1) != 1)
        return kAudioErrUnsupportedFile;
    source = std::move(mp3);
    return kAudioOk;
}

CMp3Source::CMp3Source(std::shared_ptr<const SStream> pStream) : m_pStream(std::move(pStream))
{
    const SMpg123* mpg123 = Mpg123();
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123 ? mpg123->mpg123_new(nullptr, &err) : nullptr;
    if (!mh)
        return;
    // Delay and padding are removed here, from the scan's figures; the decoder gives every sample.
    // The reader is a stream: a small buffer lets the decoder look ahead for the next header (free format).
    mpg123->mpg123_param(mh, MPG123_ADD_FLAGS,
                         MPG123_QUIET | MPG123_NO_PEEK_END | MPG123_IGNORE_INFOFRAME | MPG123_SEEKBUFFER,
                         0.0);
    mpg123->mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123->mpg123_format_none(mh);
    mpg123->mpg123_format(mh, m_pStream->nRate, m_pStream->nChannels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_FLOAT_32);
    if (mpg123->mpg123_replace_reader_handle(mh, &CMp3Source::ReadFrames, &CMp3Source::SeekFrames, nullptr) !=
        MPG123_OK)
    {
        mpg123->mpg123_delete(mh);
        return;
    }
    m_pHandle = mh;
}

CMp3Source::~CMp3Source()
{
    if (m_pHandle)
    {
        Mpg123()->mpg123_close(m_pHandle);
        Mpg123()->mpg123_delete(m_pHandle);
    }
}

int64_t CMp3Source::Frames() const
{
    return m_pStream->nFrames;
}

int CMp3Source::Channels() const
{
    return m_pStream->nChannels;
}

int CMp3Source::SampleRate() const
{
    return m_pStream->nRate;
}

QString CMp3Source::Path() const
{
    return m_pStream->path;
}

int CMp3Source::BitRate() const
{
    return m_pStream->nBitRate;
}

int CMp3Source::Mode() const
{
    return m_pStream->nMode;
}

std::unique_ptr<CAudioSource> CMp3Source::OpenReader() const
{
    std::unique_ptr<CMp3Source> reader(new CMp3Source(m_pStream));
    if (!reader->m_pHandle)
        return nullptr;
    return reader;
}

long CMp3Source::ReadFrames(void* self, void* buffer, size_t count)
{
    return static_cast<CMp3Source*>(self)->FeedBytes(static_cast<unsigned char*>(buffer), count);
}

off_t CMp3Source::SeekFrames(void*, off_t, int)
{
    return -1; // a stream: the decoder never seeks in it
}

long CMp3Source::FeedBytes(unsigned char* buffer, size_t count)
{
    const SStream& s = *m_pStream;
    const int64_t nFrames = s.AudioFrames();
    size_t done = std::min(count, m_prefix.size() - m_nPrefixFed);
    if (done > 0)
        std::memcpy(buffer, m_prefix.data() + m_nPrefixFed, done);
    m_nPrefixFed += done;
    while (done < count && m_nFeedFrame < nFrames)
    {
        const size_t f = static_cast<size_t>(m_nFeedFrame);
        const int64_t from = s.frameOffsets[f] + m_nFeedByte;
        const int64_t n =
            std::min<int64_t>(s.frameLengths[f] - m_nFeedByte, static_cast<int64_t>(count - done));
        if (from < m_nWindowBase || from + n > m_nWindowBase + static_cast<int64_t>(m_window.size()))
        {
            m_window.resize(static_cast<size_t>(std::max<int64_t>(kWindowBytes, n)));
            const ssize_t got = ::pread(s.file.handle(), m_window.data(), m_window.size(), from);
            m_window.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
            m_nWindowBase = from;
            if (static_cast<int64_t>(m_window.size()) < n)
                break; // the file was cut short since it was opened
        }
        std::memcpy(buffer + done, m_window.data() + (from - m_nWindowBase), static_cast<size_t>(n));
        done += static_cast<size_t>(n);
        m_nFeedByte += n;
        if (m_nFeedByte >= s.frameLengths[f])
        {
            m_nFeedByte = 0;
            ++m_nFeedFrame;
        }
    }
    return static_cast<long>(done);
}

bool CMp3Source::Restart(int64_t nFrame)
{
    const SStream& s = *m_pStream;
    // Frame n decodes as in a straight decode once the two frames before it have decoded in full: their
    // overlap and the synthesis filter's state come from them. The decoder starts on the first of them,
    // after silent lead frames that carry the main data it borrows and bring the synthesis filter to the
    // turn a straight decode has there.
    int64_t nStart = std::max<int64_t>(0, nFrame - 2);
    std::vector<unsigned char> lead;
    while (nStart > 0 && !s.LeadFrame(nStart, lead))
        --nStart;
    int64_t nLead = nStart % kPhaseFrames;
    if (nStart > 0 && nLead == 0 && s.MainDataBegin(nStart) > 0)
        nLead = kPhaseFrames;
    m_prefix.clear();
    for (int64_t i = 0; i < nLead; ++i)
        m_prefix.insert(m_prefix.end(), lead.begin(), lead.end());
    m_nPrefixFed = 0;
    m_nFirstFed = nStart - nLead;
    m_nFeedFrame = nStart;
    m_nFeedByte = 0;
    m_nHandleFrame = m_nFirstFed - 1;
    // Opening resets every part of the decoder's state.
    m_bRunning = Mpg123()->mpg123_open_handle(m_pHandle, this) == MPG123_OK;
    return m_bRunning;
}

bool CMp3Source::DecodeOne(bool bKeep)
{
    off_t num = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    int err = MPG123_NEW_FORMAT;
    while (err == MPG123_NEW_FORMAT)
        err = Mpg123()->mpg123_decode_frame(m_pHandle, &num, &audio, &bytes);
    if (err != MPG123_OK)
    {
        m_bRunning = false;
        return false;
    }
    m_nHandleFrame = m_nFirstFed + num;
    if (bKeep)
    {
        const size_t nWant = static_cast<size_t>(m_pStream->nSpf) * m_pStream->nChannels;
        const size_t nGot = std::min(nWant, bytes / sizeof(float));
        m_decoded.assign(nWant, 0.0f);
        if (audio)
            std::memcpy(m_decoded.data(), audio, nGot * sizeof(float));
    }
    return true;
}

bool CMp3Source::Decode(int64_t nFrame)
{
    if (!m_pHandle)
        return false;
    if (!m_bRunning || nFrame <= m_nHandleFrame || nFrame - m_nHandleFrame > kDecodeOnFrames)
        if (!Restart(nFrame))
            return false;
    bool bOk = true;
    while (bOk && m_nHandleFrame < nFrame)
        bOk = DecodeOne(m_nHandleFrame + 1 >= nFrame);
    m_nDecodedFrame = nFrame;
    // A frame the decoder skipped or could not give plays as silence, keeping every position true.
    if (m_nHandleFrame != nFrame)
        m_decoded.assign(static_cast<size_t>(m_pStream->nSpf) * m_pStream->nChannels, 0.0f);
    return true;
}

int64_t CMp3Source::Read(int64_t start, float* out, int64_t count)
{
    const SStream& s = *m_pStream;
    if (start < 0 || start >= s.nFrames || count <= 0)
        return 0;
    count = std::min(count, s.nFrames - start);
    int64_t done = 0;
    while (done < count)
    {
        const int64_t raw = start + done + s.nDelay;
        const int64_t nFrame = raw / s.nSpf;
        if (nFrame != m_nDecodedFrame && !Decode(nFrame))
            break;
        const int64_t nAt = raw - nFrame * s.nSpf;
        const int64_t n = std::min(count - done, s.nSpf - nAt);
        std::memcpy(out + done * s.nChannels, m_decoded.data() + nAt * s.nChannels,
                    static_cast<size_t>(n * s.nChannels) * sizeof(float));
        done += n;
    }
    return done;
}

int64_t CMp3Source::ByteOffset(int64_t frame)
{
    const SStream& s = *m_pStream;
    if (s.frameOffsets.empty())
        return 0;
    const int64_t mpegFrame = (std::max<int64_t>(frame, 0) + s.nDelay) / s.nSpf;
    return s.frameOffsets[static_cast<size_t>(std::min<int64_t>(mpegFrame, s.AudioFrames() - 1))];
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
    const SSndfile* sndfile = Sndfile();
    return Opened(sndfile ? sndfile->sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info)
                          : nullptr);
}

AudioResult CWavWriter::Create(QIODevice* device, const SAudioFormat& format)
{
    Close();
    SF_INFO info = WavWriteInfo(format);
    const SSndfile* sndfile = Sndfile();
    return Opened(device && sndfile ? sndfile->sf_open_virtual(&g_deviceIo, SFM_WRITE, &info, device)
                                    : nullptr);
}

AudioResult CWavWriter::Opened(sf_private_tag* file)
{
    m_pFile = file;
    m_frames = 0;
    m_bFailed = false;
    if (!m_pFile)
        return kAudioErrWriteFailed;
    // Clipping instead of wrap-around for samples beyond full scale.
    Sndfile()->sf_command(m_pFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return kAudioOk;
}

AudioResult CWavWriter::Write(const float* data, int64_t frames)
{
    if (!m_pFile)
        return kAudioErrWriteFailed;
    if (frames <= 0)
        return kAudioOk;
    const sf_count_t written = Sndfile()->sf_writef_float(m_pFile, data, frames);
    if (written != frames)
        m_bFailed = true;
    m_frames += std::max<sf_count_t>(written, 0);
    return m_bFailed ? kAudioErrWriteFailed : kAudioOk;
}

AudioResult CWavWriter::Close()
{
    if (!m_pFile)
        return m_bFailed ? kAudioErrWriteFailed : kAudioOk;
    Sndfile()->sf_write_sync(m_pFile);
    const int err = Sndfile()->sf_close(m_pFile);
    m_pFile = nullptr;
    if (err != 0)
        m_bFailed = true;
    return m_bFailed ? kAudioErrWriteFailed : kAudioOk;
}
