/*
 * Saves a buffer's marks into a WAV file through libsndfile and gets them back. Write stores the
 * full records in a private chunk first, then the same positions as cue points. Read works down
 * three sources and stops at the first it can use: the private chunk, the cue list libsndfile
 * returns, and the cue chunk parsed straight from the file by ReadCueChunk. Positions on each of
 * these paths pass through one clamp to the audio's length, and sizes found in the file are
 * checked before memory is reserved for them.
 */
#include "platform/audio/wavmarks.h"

#include "platform/audio/audiolibraries.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr char kChunkId[] = "vxmk";
constexpr uint32_t kChunkVersion = 1;
// Eight bytes of position and four of type: the widths Write puts out and the offsets Read uses
// must both add up to this.
constexpr size_t kRecordSize = 12;

// Shifting makes the byte order independent of the machine: 0x0102 in 4 bytes goes out as 02 01 00
// 00.
void PutLe(std::vector<unsigned char>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Starts at the highest byte and shifts it up as lower ones join. The caller makes sure that p has
// that many bytes.
uint64_t GetLe(const unsigned char* p, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// The cue list of libsndfile is a count followed by an array; the fixed SF_CUES holds only 100 points.
struct CCueList
{
    // Rounds up to whole words: two points of 280 bytes need (4 + 560 + 3) / 4 = 141 words.
    explicit CCueList(uint32_t count)
        : m_storage((sizeof(uint32_t) + count * sizeof(SF_CUE_POINT) + sizeof(uint32_t) - 1) /
                    sizeof(uint32_t))
    {
        m_storage[0] = count;
    }
    uint32_t& Count() { return m_storage[0]; }
    SF_CUE_POINT* Points() { return reinterpret_cast<SF_CUE_POINT*>(m_storage.data() + 1); }
    void* Data() { return m_storage.data(); }
    int Size() const { return static_cast<int>(m_storage.size() * sizeof(uint32_t)); }

    std::vector<uint32_t> m_storage;
};
// The points start 4 bytes into word-aligned storage, so a stricter alignment would break the cast
// in Points.
static_assert(alignof(SF_CUE_POINT) <= alignof(uint32_t));
} // namespace

bool CWavMarks::Write(sf_private_tag* pFile, const CBufferMarks& marks)
{
    const auto& all = marks.All();
    if (all.empty())
        return true;

    std::vector<unsigned char> data;
    PutLe(data, kChunkVersion, 4);
    PutLe(data, all.size(), 4);
    for (const auto& m : all)
    {
        // Keeps all 64 bits of the position, where a cue point has room for 32.
        PutLe(data, static_cast<uint64_t>(m.nPosition), 8);
        PutLe(data, m.dwType, 4);
    }
    SF_CHUNK_INFO chunk{};
    std::memcpy(chunk.id, kChunkId, 4);
    chunk.id_size = 4;
    chunk.datalen = static_cast<unsigned>(data.size());
    chunk.data = data.data();
    if (Sndfile()->sf_set_chunk(pFile, &chunk) != SF_ERR_NO_ERROR)
        return false;

    CCueList cues(static_cast<uint32_t>(all.size()));
    for (size_t i = 0; i < all.size(); ++i)
    {
        SF_CUE_POINT& cue = cues.Points()[i];
        std::memset(&cue, 0, sizeof cue);
        // Cue points are numbered from 1.
        cue.indx = static_cast<int32_t>(i + 1);
        cue.position = static_cast<uint32_t>(all[i].nPosition);
        std::memcpy(&cue.fcc_chunk, "data", 4);
        cue.sample_offset = static_cast<uint32_t>(all[i].nPosition);
    }
    return Sndfile()->sf_command(pFile, SFC_SET_CUE, cues.Data(), cues.Size()) == SF_TRUE;
}

CBufferMarks CWavMarks::Read(sf_private_tag* pFile, int64_t nFileBytes, int64_t nFrames,
                             const QString& strPath)
{
    // The marks are gathered and sorted once: a file may hold them in any order, and a million of them.
    std::vector<SAudioMark> found;
    // Compares as unsigned before converting, so a huge stored value becomes nFrames and not a
    // negative position. With 1000 frames, 5000 becomes 1000; a mark at 1000, the very end, stays.
    const auto add = [&](uint32_t type, uint64_t position)
    {
        found.push_back({static_cast<int64_t>(std::min<uint64_t>(
                             position, static_cast<uint64_t>(std::max<int64_t>(nFrames, 0)))),
                         type});
    };
    // Moves the gathered marks out, so it may run only once, as the last act of a return path.
    const auto result = [&]
    {
        CBufferMarks marks;
        marks.SetAll(std::move(found));
        return marks;
    };

    SF_CHUNK_INFO wanted{};
    std::memcpy(wanted.id, kChunkId, 4);
    wanted.id_size = 4;
    if (SF_CHUNK_ITERATOR* it = Sndfile()->sf_get_chunk_iterator(pFile, &wanted))
    {
        // The first 8 bytes, version and count, must be there before GetLe reads them.
        SF_CHUNK_INFO info{};
        // A chunk cannot be larger than the file that holds it.
        if (Sndfile()->sf_get_chunk_size(it, &info) == SF_ERR_NO_ERROR && info.datalen >= 8 &&
            static_cast<int64_t>(info.datalen) <= nFileBytes)
        {
            std::vector<unsigned char> data(info.datalen);
            info.data = data.data();
            if (Sndfile()->sf_get_chunk_data(it, &info) == SF_ERR_NO_ERROR &&
                GetLe(data.data(), 4) == kChunkVersion)
            {
                const uint64_t count = GetLe(data.data() + 4, 4);
                // Dividing the room avoids overflow and lets padding pass: 32 bytes hold (32 - 8)
                // / 12 = 2 records. A larger count rejects the chunk and falls through to the cue
                // points.
                if (count <= (data.size() - 8) / kRecordSize)
                {
                    found.reserve(count);
                    for (uint64_t i = 0; i < count; ++i)
                    {
                        const unsigned char* p = data.data() + 8 + i * kRecordSize;
                        add(static_cast<uint32_t>(GetLe(p + 8, 4)), GetLe(p, 8));
                    }
                    return result();
                }
            }
        }
    }

    // A cue point takes 24 bytes of the file.
    uint32_t count = 0;
    if (Sndfile()->sf_command(pFile, SFC_GET_CUE_COUNT, &count, sizeof count) != SF_TRUE || count == 0 ||
        static_cast<int64_t>(count) > nFileBytes / 24)
    {
        // libsndfile leaves out a cue list it finds too long: the file's own chunk then gives the points.
        if (!strPath.isEmpty())
            for (const uint32_t offset : ReadCueChunk(strPath))
                add(kGenericMark, offset);
        return result();
    }
    CCueList cues(count);
    if (Sndfile()->sf_command(pFile, SFC_GET_CUE, cues.Data(), cues.Size()) != SF_TRUE)
        return result();
    // The library may rewrite the count inside the list, so the loop also stops at the number the
    // storage was sized for.
    for (uint32_t i = 0; i < cues.Count() && i < count; ++i)
        add(kGenericMark, cues.Points()[i].sample_offset);
    return result();
}

std::vector<uint32_t> CWavMarks::ReadCueChunk(const QString& strPath)
{
    constexpr int kPointSize = 24;
    constexpr int kSampleOffsetAt = 20;
    std::vector<uint32_t> offsets;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return offsets;
    const qint64 size = file.size();
    const QByteArray riff = file.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return offsets;
    // The chunks follow one another, each an id, a little-endian size and its data padded to an even size.
    for (qint64 at = 12; at + 8 <= size;)
    {
        if (!file.seek(at))
            break;
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            break;
        const uint64_t length = GetLe(reinterpret_cast<const unsigned char*>(header.constData()) + 4, 4);
        if (header.startsWith("cue "))
        {
            const QByteArray countBytes = file.read(4);
            if (countBytes.size() != 4)
                break;
            const uint64_t declared =
                GetLe(reinterpret_cast<const unsigned char*>(countBytes.constData()), 4);
            // The points begin 12 bytes after the chunk's start, past id, size and count. For a
            // chunk at 100 in a 200-byte file, 88 / 24 leaves room for 3.
            const uint64_t room = static_cast<uint64_t>(std::max<qint64>(size - at - 12, 0)) / kPointSize;
            // A length below 4 would wrap around in the unsigned subtraction, so it counts as no
            // points.
            const uint64_t count = std::min({declared, room, length >= 4 ? (length - 4) / kPointSize : 0});
            const QByteArray points = file.read(static_cast<qint64>(count * kPointSize));
            const auto* p = reinterpret_cast<const unsigned char*>(points.constData());
            offsets.reserve(static_cast<size_t>(points.size() / kPointSize));
            // Goes by the bytes actually read, so a short read yields only its whole points.
            for (qsizetype i = 0; i + kPointSize <= points.size(); i += kPointSize)
                offsets.push_back(static_cast<uint32_t>(GetLe(p + i + kSampleOffsetAt, 4)));
            break;
        }
        // Moves on by at least 8 bytes, so the walk ends even on zero lengths; a length of 5
        // advances 8 + 5 + 1 = 14.
        at += 8 + static_cast<qint64>(length) + static_cast<qint64>(length & 1);
    }
    return offsets;
}
