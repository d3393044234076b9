#include "platform/audio/wavmarks.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr char kChunkId[] = "vxmk";
constexpr uint32_t kChunkVersion = 1;
constexpr size_t kRecordSize = 12;

void PutLe(std::vector<unsigned char>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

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
        PutLe(data, static_cast<uint64_t>(m.nPosition), 8);
        PutLe(data, m.dwType, 4);
    }
    SF_CHUNK_INFO chunk{};
    std::memcpy(chunk.id, kChunkId, 4);
    chunk.id_size = 4;
    chunk.datalen = static_cast<unsigned>(data.size());
    chunk.data = data.data();
    if (sf_set_chunk(pFile, &chunk) != SF_ERR_NO_ERROR)
        return false;

    CCueList cues(static_cast<uint32_t>(all.size()));
    for (size_t i = 0; i < all.size(); ++i)
    {
        SF_CUE_POINT& cue = cues.Points()[i];
        std::memset(&cue, 0, sizeof cue);
        cue.indx = static_cast<int32_t>(i + 1);
        cue.position = static_cast<uint32_t>(all[i].nPosition);
        std::memcpy(&cue.fcc_chunk, "data", 4);
        cue.sample_offset = static_cast<uint32_t>(all[i].nPosition);
    }
    return sf_command(pFile, SFC_SET_CUE, cues.Data(), cues.Size()) == SF_TRUE;
}

CBufferMarks CWavMarks::Read(sf_private_tag* pFile, int64_t nFileBytes, int64_t nFrames)
{
    CBufferMarks marks;
    const auto add = [&](uint32_t type, uint64_t position)
    {
        marks.Set(type, static_cast<int64_t>(std::min<uint64_t>(
                            position, static_cast<uint64_t>(std::max<int64_t>(nFrames, 0)))));
    };

    SF_CHUNK_INFO wanted{};
    std::memcpy(wanted.id, kChunkId, 4);
    wanted.id_size = 4;
    if (SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(pFile, &wanted))
    {
        SF_CHUNK_INFO info{};
        // A chunk cannot be larger than the file that holds it.
        if (sf_get_chunk_size(it, &info) == SF_ERR_NO_ERROR && info.datalen >= 8 &&
            static_cast<int64_t>(info.datalen) <= nFileBytes)
        {
            std::vector<unsigned char> data(info.datalen);
            info.data = data.data();
            if (sf_get_chunk_data(it, &info) == SF_ERR_NO_ERROR && GetLe(data.data(), 4) == kChunkVersion)
            {
                const uint64_t count = GetLe(data.data() + 4, 4);
                if (count <= (data.size() - 8) / kRecordSize)
                {
                    for (uint64_t i = 0; i < count; ++i)
                    {
                        const unsigned char* p = data.data() + 8 + i * kRecordSize;
                        add(static_cast<uint32_t>(GetLe(p + 8, 4)), GetLe(p, 8));
                    }
                    return marks;
                }
            }
        }
    }

    // A cue point takes 24 bytes of the file.
    uint32_t count = 0;
    if (sf_command(pFile, SFC_GET_CUE_COUNT, &count, sizeof count) != SF_TRUE || count == 0 ||
        static_cast<int64_t>(count) > nFileBytes / 24)
        return marks;
    CCueList cues(count);
    if (sf_command(pFile, SFC_GET_CUE, cues.Data(), cues.Size()) != SF_TRUE)
        return marks;
    for (uint32_t i = 0; i < cues.Count() && i < count; ++i)
        add(kGenericMark, cues.Points()[i].sample_offset);
    return marks;
}
