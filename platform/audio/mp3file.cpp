/*
 * Maps the frames of an MP3 file and splices a time range of one file onto the end of another
 * without decoding. CMp3File::Open scans a file once into m_info, and the time lookups turn
 * milliseconds into indexes of its frameOffsets, so they need an Open that succeeded. Append
 * checks that both streams agree, copies the old destination into a CSafeFileWriter, adds the
 * first frame of the stretch in a form that needs no earlier frame, then copies the remaining
 * frames byte for byte and commits. The helpers above the class do the bit-level work for that one
 * frame.
 */
#include "platform/audio/mp3file.h"

#include "platform/audio/failwith.h"
#include "platform/audio/mp3scan.h"
#include "platform/file/regularfile.h"
#include "platform/file/safefilewriter.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace
{
QString WriteFailed(const QString& strPath, const QString& strReason)
{
    return QStringLiteral("The file \"%1\" cannot be written: %2").arg(strPath, strReason);
}

// MSB-first bit access to layer III side information.
unsigned Bits(const unsigned char* p, int nBit, int nCount)
{
    // Bit 0 is the top bit of p[0], so nBit 0 with nCount 9 takes all of p[0] and the top bit of
    // p[1]. There is no bounds check: the caller must have the bytes.
    unsigned value = 0;
    for (int i = 0; i < nCount; ++i, ++nBit)
        value = value << 1 | ((p[nBit >> 3] >> (7 - (nBit & 7))) & 1);
    return value;
}

// The inverse of Bits: writes the low nCount bits of value, highest first, and leaves neighbouring
// bits in shared bytes as they were.
void SetBits(unsigned char* p, int nBit, int nCount, unsigned value)
{
    for (int i = nCount - 1; i >= 0; --i, ++nBit)
    {
        const unsigned char mask = static_cast<unsigned char>(1 << (7 - (nBit & 7)));
        p[nBit >> 3] =
            static_cast<unsigned char>(((value >> i) & 1) ? p[nBit >> 3] | mask : p[nBit >> 3] & ~mask);
    }
}

// The layout of a layer III frame's side information: where main_data_begin and each part2_3_length sit.
struct SSideInfo
{
    int nBeginBits = 9;          // main_data_begin: bytes of main data taken from earlier frames
    std::vector<int> lengthBits; // bit offsets of the part2_3_length fields (12 bits each)

    explicit SSideInfo(const SMp3Header& h)
    {
        const bool bV1 = h.nVersion == 1;
        nBeginBits = bV1 ? 9 : 8;
        // Skips the private bits, whose number depends on version and channels. For MPEG 1 stereo
        // the fields start at 9 + 3 + 8 = bit 20 and then at 79, 138 and 197; the last block ends
        // at bit 256, the 32 bytes such side information has.
        int bit = nBeginBits + (bV1 ? (h.nChannels == 1 ? 5 : 3) : (h.nChannels == 1 ? 1 : 2));
        if (bV1)
            bit += 4 * h.nChannels; // scfsi
        const int nGranules = bV1 ? 2 : 1;
        const int nFieldBits = bV1 ? 59 : 63;
        for (int g = 0; g < nGranules; ++g)
            for (int c = 0; c < h.nChannels; ++c, bit += nFieldBits)
                lengthBits.push_back(bit);
    }
};

// One frame of the source as stored.
struct SFrame
{
    SMp3Header header;
    QByteArray bytes;
    const unsigned char* Side() const
    {
        // The four header bytes come first, then two CRC bytes where the frame has them.
        return reinterpret_cast<const unsigned char*>(bytes.constData()) + 4 + (header.bCrc ? 2 : 0);
    }
    int Payload() const { return header.nLength - header.DataOffset(); }
    // Means something for layer III only, so callers test nLayer first.
    int MainDataBegin() const { return static_cast<int>(Bits(Side(), 0, SSideInfo(header).nBeginBits)); }
};

bool ReadFrame(const CMp3File::FrameReader& read, int64_t nOffset, int nLength, SFrame& frame)
{
    // A reader may answer true and still deliver fewer bytes, as the one in Append does at the end
    // of a file; the size test below catches that.
    if (!read(nOffset, nLength, frame.bytes))
        return false;
    // Bytes after the frame up to the next one (damage skipped by the scan) are not part of it.
    if (frame.bytes.size() != nLength ||
        !ParseMp3Header(reinterpret_cast<const unsigned char*>(frame.bytes.constData()), frame.header) ||
        frame.header.nLength > nLength)
        return false;
    frame.bytes.truncate(frame.header.nLength);
    return true;
}

// The first frame of a stretch, rewritten to stand alone. A layer III frame's main data may begin in earlier
// frames (the bit reservoir); copied without them its first frame would decode as silence or noise. The
// rewritten frame holds, after side information whose main_data_begin is 0, its own main data and then the
// bytes that the frames after it borrow from the frames before them, in a frame of a bit rate large enough
// for both.
QByteArray StandaloneFirstFrame(const CMp3File::FrameReader& file, const SMp3FileInfo& info, int64_t nFirst)
{
    const auto& offsets = info.frameOffsets;
    // Distance to the next frame, or to the end of the audio for the last one. It can exceed the
    // frame's own length, which ReadFrame then cuts off.
    const auto frameLength = [&](size_t i)
    { return static_cast<int>((i + 1 < offsets.size() ? offsets[i + 1] : info.nDataEnd) - offsets[i]); };
    SFrame first;
    if (!ReadFrame(file, offsets[nFirst], frameLength(nFirst), first))
        return QByteArray();
    // With nothing borrowed, the frame can be copied as it is: its payload already holds what
    // later frames may reach back for.
    if (first.header.nLayer != 3 || first.MainDataBegin() == 0)
        return first.bytes;
    const SSideInfo side(first.header);

    // The main data stream from where this frame's data begins to the end of its own payload.
    const int nBorrowed = first.MainDataBegin();
    QByteArray stream;
    // Walks backwards and prepends each payload, so the bytes stay in file order. With 300 bytes
    // borrowed and payloads of 200, two frames give 400 bytes, of which the last 300 are kept.
    for (int64_t i = nFirst - 1; i >= 0 && stream.size() < nBorrowed; --i)
    {
        SFrame earlier;
        if (!ReadFrame(file, offsets[i], frameLength(i), earlier))
            break;
        stream.prepend(earlier.bytes.mid(earlier.header.DataOffset()));
    }
    stream = stream.right(nBorrowed);
    // Near the start of the file, or after an unreadable frame, too few bytes are found. Zeros
    // fill the front so that index 0 is still where this frame's main data begins and the real
    // bytes keep their distance from the end.
    if (stream.size() < nBorrowed)
        stream.prepend(QByteArray(nBorrowed - stream.size(), '\0'));
    stream.append(first.bytes.mid(first.header.DataOffset()));

    int nDataBits = 0;
    for (int bit : side.lengthBits)
        nDataBits += static_cast<int>(Bits(first.Side(), bit, 12));
    // The lengths are in bits and add up over granules and channels, hence the rounding up to
    // bytes. The cap keeps a damaged length field from reading past the stream.
    const int nData = std::min<int>((nDataBits + 7) / 8, static_cast<int>(stream.size()));
    // The bytes at the end of the stream that the following frames reach back for.
    const int nReservoirMax = first.header.nVersion == 1 ? 511 : 255;
    int nTail = 0;
    int nBetween = 0;
    // main_data_begin has 9 or 8 bits, so once that many payload bytes lie between, no later frame
    // can reach this one.
    for (size_t i = static_cast<size_t>(nFirst) + 1; i < offsets.size() && nBetween < nReservoirMax; ++i)
    {
        SFrame later;
        if (!ReadFrame(file, offsets[i], frameLength(i), later) || later.header.nLayer != 3)
            break;
        // Only the part of the reach that passes the frames between counts. If the next frame has
        // a payload of 300 and reaches back 200, the tail is 200; one after it reaching back 400
        // needs just 400 - 300 = 100, and the tail stays 200.
        nTail = std::max(nTail, later.MainDataBegin() - nBetween);
        nBetween += later.Payload();
    }
    // The tail may not overlap the frame's own data, which is stored separately at the front.
    nTail = std::min<int>(nTail, static_cast<int>(stream.size()) - nData);

    SMp3Header header = first.header;
    int nBitIndex = 0;
    // Picks the lowest bit rate that holds both parts; indexes 0 (free format) and 15 (invalid)
    // are left out. For MPEG 1 stereo at 44.1 kHz without CRC, 400 bytes do not fit 128 kbit/s
    // (417 - 36 = 381) but fit 160 kbit/s (522 - 36 = 486). The sample count does not depend on
    // the bit rate, so timing is unchanged.
    for (int i = 1; i <= 14 && nBitIndex == 0; ++i)
        if (Mp3FrameLength(header, i, false) - header.DataOffset() >= nData + nTail)
            nBitIndex = i;
    const bool bKeepData = nBitIndex != 0;
    if (!bKeepData)
    {
        // Its data does not fit any frame: the frame plays silent, the ones after it decode.
        for (int i = 14; i >= 1 && nBitIndex == 0; --i)
            if (Mp3FrameLength(header, i, false) - header.DataOffset() >= nTail)
                nBitIndex = i;
        if (nBitIndex == 0)
            return first.bytes;
    }
    const int nLength = Mp3FrameLength(header, nBitIndex, false);
    QByteArray frame(nLength, '\0');
    auto* f = reinterpret_cast<unsigned char*>(frame.data());
    std::memcpy(f, first.bytes.constData(), static_cast<size_t>(header.DataOffset()));
    // The mask keeps the sample rate and private bits and clears the old bit rate and the padding
    // bit: 0x92 with index 10 becomes 0xA0. Padding must go because nLength was computed without
    // it.
    f[2] = static_cast<unsigned char>((f[2] & 0x0D) | nBitIndex << 4); // new rate, no padding
    unsigned char* sideOut = f + 4 + (header.bCrc ? 2 : 0);
    SetBits(sideOut, 0, side.nBeginBits, 0);
    if (bKeepData)
        std::memcpy(f + header.DataOffset(), stream.constData(), static_cast<size_t>(nData));
    else
        for (int bit : side.lengthBits)
        {
            // With no coded bits and no big values, the granule decodes to silence instead of
            // reading the tail as its own data.
            SetBits(sideOut, bit, 12, 0);     // part2_3_length
            SetBits(sideOut, bit + 12, 9, 0); // big_values
        }
    // Later frames count backwards from the end of this payload, so the tail has to sit at the
    // very end; the zeros between data and tail are skipped by decoders.
    std::memcpy(f + nLength - nTail, stream.constData() + stream.size() - nTail, static_cast<size_t>(nTail));
    // Comes after the header and side information have their final values, since the CRC covers
    // both.
    SetMp3FrameCrc(f, header);
    return frame;
}
} // namespace

bool CMp3File::Open(const QString& strPath, QString* pError)
{
    m_strPath = strPath;
    // Cleared first, so a failed Open does not leave the frames of an earlier file behind.
    m_info = SMp3FileInfo();
    QFile file;
    if (!OpenRegularFile(file, strPath))
        return FailWith(pError, QStringLiteral("The MP3 file \"%1\" cannot be opened.").arg(strPath));
    SMp3Scan scan;
    if (!ScanMp3(file, scan) || scan.AudioFrames() == 0)
        return FailWith(pError, QStringLiteral("\"%1\" is not a readable MP3 file.").arg(strPath));

    const SMp3Header& first = scan.first;
    m_info.nRate = first.nRate;
    m_info.nChannels = first.nChannels;
    m_info.nLayer = first.nLayer;
    m_info.nVersion = first.nVersion;
    m_info.bVbr = scan.bVbr;
    m_info.bFreeFormat = first.nFreeLength > 0;
    // Indexed by the header's two mode bits, so the order is fixed by the format.
    static constexpr int kModes[4] = {SMp3Settings::kStereo, SMp3Settings::kJointStereo,
                                      SMp3Settings::kDualChannel, SMp3Settings::kMono};
    m_info.nMode = kModes[first.nModeBits & 3];
    m_info.nSamplesPerFrame = first.nSamples;
    m_info.nSamples = scan.Samples();
    m_info.nDelay = scan.DecoderDelay();
    // Rounded to the nearest millisecond: 44123 samples at 44100 Hz are 1000.52 ms and give 1001.
    m_info.nDurationMs = (m_info.nSamples * 1000 + m_info.nRate / 2) / m_info.nRate;
    // The scan gives up its offsets here, so its sample count and delay are asked for above.
    m_info.frameOffsets = std::move(scan.frameOffsets);
    m_info.nDataEnd = scan.nDataEnd;
    const int64_t nAudioBytes = m_info.nDataEnd - m_info.frameOffsets.front();
    const int64_t nFrameSamples = static_cast<int64_t>(m_info.frameOffsets.size()) * m_info.nSamplesPerFrame;
    m_info.nBitRate = first.nBitRate;
    // A variable-rate file reports its average, over all stored samples including the delay,
    // because the bytes cover those too. 1000 frames of 1152 samples at 44100 Hz in 500,000 bytes
    // give 153125 bit/s, reported as 153.
    if (m_info.bVbr && nFrameSamples > 0)
        m_info.nBitRate = static_cast<int>((nAudioBytes * 8 * m_info.nRate / nFrameSamples + 500) / 1000);
    return true;
}

// Sets the stream's properties only; other settings keep the caller's values. For a variable-rate
// file BitRate is the average from Open.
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
    // Decoded sample n comes from raw sample n + delay of the frames.
    const int64_t nSample = std::max<int64_t>(0, nMs) * m_info.nRate / 1000 + m_info.nDelay;
    // The result can equal the number of frames, meaning past the end, so callers must test it
    // before indexing. At 44100 Hz with a delay of 1105 and 1152 samples a frame, 1000 ms is raw
    // sample 45205, in frame 39.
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

QString CMp3File::OtherStreamText(const QString& strSource, const SMp3FileInfo& source,
                                  const QString& strDestination, int nRate, int nChannels)
{
    return QStringLiteral(
               "The MP3 audio of \"%1\" (%2 Hz, %3 channel(s)) cannot be appended to \"%4\" (%5 Hz, "
               "%6 channel(s)): the formats differ.")
        .arg(strSource)
        .arg(source.nRate)
        .arg(source.nChannels)
        .arg(strDestination)
        .arg(nRate)
        .arg(nChannels);
}

// Gives the half-open frame range [nFirst, nLast). An end before the begin yields an empty range,
// while equal times inside a frame still yield that frame.
void CMp3File::StretchAtMs(int64_t nBeginMs, int64_t nEndMs, int64_t& nFirst, int64_t& nLast) const
{
    const int64_t nFrames = static_cast<int64_t>(m_info.frameOffsets.size());
    nFirst = FrameAtMs(nBeginMs);
    nLast = nFirst;
    if (m_info.nSamplesPerFrame <= 0)
        return;
    // A stretch ending inside a frame takes that whole frame.
    const int64_t nEndRaw = std::max<int64_t>(0, nEndMs) * m_info.nRate / 1000 + m_info.nDelay;
    // Rounds up to a frame boundary. In the example of FrameAtMs, an end of 1500 ms is raw sample
    // 67255 and gives 59, so frame 58 is the last one taken. FrameAtMs limits nFirst to nFrames,
    // which the clamp needs.
    nLast = std::clamp<int64_t>((nEndRaw + m_info.nSamplesPerFrame - 1) / m_info.nSamplesPerFrame, nFirst,
                                nFrames);
}

// The reader is asked for frames before and after nFrame as well, so it must be able to read at
// any offset. An empty result means an index out of range or an unreadable frame.
QByteArray CMp3File::StandaloneFrame(const FrameReader& read, int64_t nFrame) const
{
    if (nFrame < 0 || nFrame >= static_cast<int64_t>(m_info.frameOffsets.size()))
        return QByteArray();
    return StandaloneFirstFrame(read, m_info, nFrame);
}

bool CMp3File::Append(const QString& strSource, int64_t nBeginMs, int64_t nEndMs,
                      const QString& strDestination, int64_t* pDestLength, int64_t* pAppendedMs,
                      QString* pError)
{
    CMp3File source;
    if (!source.Open(strSource, pError))
        return false;
    const SMp3FileInfo& info = source.Info();
    // The first frame of a stretch may need a larger frame, which a free-format stream cannot take.
    const auto refuseFreeFormat = [&](const QString& strPath)
    {
        return FailWith(pError,
                        QStringLiteral("MP3 audio cannot be appended from or to \"%1\": free-format MP3 "
                                       "files are not supported for appending.")
                            .arg(strPath));
    };
    if (info.bFreeFormat)
        return refuseFreeFormat(strSource);
    const QFileInfo destInfo(strDestination);
    // A missing or empty destination has no stream yet and accepts any source; one with content
    // must itself scan as MP3.
    if (destInfo.exists() && destInfo.size() > 0)
    {
        CMp3File dest;
        QString strReason;
        if (!dest.Open(strDestination, &strReason))
            return FailWith(
                pError,
                QStringLiteral("MP3 audio cannot be appended to \"%1\": %2").arg(strDestination, strReason));
        const SMp3FileInfo& d = dest.Info();
        if (d.bFreeFormat)
            return refuseFreeFormat(strDestination);
        // The MPEG version needs no test of its own, since each sample rate belongs to just one
        // version.
        if (d.nRate != info.nRate || d.nChannels != info.nChannels || d.nLayer != info.nLayer)
            return FailWith(pError, OtherStreamText(strSource, info, strDestination, d.nRate, d.nChannels));
    }
    const int64_t nFrames = static_cast<int64_t>(info.frameOffsets.size());
    int64_t nFirst = 0;
    int64_t nLast = 0;
    source.StretchAtMs(nBeginMs, nEndMs, nFirst, nLast);

    QFile in;
    if (!OpenRegularFile(in, strSource))
        return FailWith(pError, QStringLiteral("The MP3 file \"%1\" cannot be read.").arg(strSource));
    // The old destination is copied into a temporary file that replaces it only when everything was written.
    CSafeFileWriter out(strDestination);
    if (!out.Open())
        return FailWith(pError, WriteFailed(strDestination, out.ErrorString()));
    // Copies [nFrom, nTo) in pieces of at most 1 MiB. A file that ends early counts as a failure,
    // and an empty or reversed range copies nothing.
    const auto copy = [&](QFile& from, int64_t nFrom, int64_t nTo)
    {
        if (!from.seek(nFrom))
            return false;
        for (int64_t nLeft = std::max<int64_t>(0, nTo - nFrom); nLeft > 0;)
        {
            const QByteArray chunk = from.read(std::min<int64_t>(nLeft, 1 << 20));
            if (chunk.isEmpty() || !out.Write(chunk))
                return false;
            nLeft -= chunk.size();
        }
        return true;
    };
    if (destInfo.exists())
    {
        QFile old;
        QString strReason;
        if (!OpenRegularFile(old, strDestination, &strReason))
            return FailWith(pError, WriteFailed(strDestination, strReason));
        if (!copy(old, 0, old.size()))
            return FailWith(pError, WriteFailed(strDestination, out.ErrorString()));
    }
    // An empty stretch skips this block but still commits, leaving the old content and reporting 0
    // ms appended.
    if (nLast > nFirst)
    {
        const QByteArray firstFrame = source.StandaloneFrame(
            [&in](int64_t nOffset, int nLength, QByteArray& bytes)
            {
                if (!in.seek(nOffset))
                    return false;
                bytes = in.read(nLength);
                return true;
            },
            nFirst);
        const int64_t nTo = nLast >= nFrames ? info.nDataEnd : info.frameOffsets[static_cast<size_t>(nLast)];
        // The first frame was already written in its standalone form, so the plain copy starts at
        // the one after it. For a stretch of one frame this equals nTo and nothing more is copied.
        const int64_t nAfterFirst =
            nFirst + 1 >= nFrames ? info.nDataEnd : info.frameOffsets[static_cast<size_t>(nFirst + 1)];
        // An empty writer error means that reading the source failed, which decides the message.
        if (firstFrame.isEmpty() || !out.Write(firstFrame) || !copy(in, nAfterFirst, nTo))
            return FailWith(pError, out.ErrorString().isEmpty()
                                        ? QStringLiteral("The MP3 file \"%1\" cannot be read.").arg(strSource)
                                        : WriteFailed(strDestination, out.ErrorString()));
    }
    const qint64 nLength = out.Device() ? out.Device()->size() : 0;
    if (!out.Commit())
        return FailWith(pError, WriteFailed(strDestination, out.ErrorString()));
    if (pDestLength)
        *pDestLength = nLength;
    // Counts whole frames, so it can exceed the time asked for: frames 39 to 58 are 20 * 1152
    // samples, 522 ms for a request of 500. Like the length, it is set only after a successful
    // commit.
    if (pAppendedMs)
        *pAppendedMs = (nLast - nFirst) * info.nSamplesPerFrame * 1000 / info.nRate;
    return true;
}
