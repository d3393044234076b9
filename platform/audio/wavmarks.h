#pragma once

#include "platform/audio/audiomarks.h"

#include <QString>

#include <cstdint>

struct sf_private_tag;

// Marks stored in a WAV file. They are written twice:
// - as cue points (one per mark, positions in frames), which other audio editors show;
// - in a chunk of our own, "vxmk", which carries the types: little-endian words
//     uint32 version (1), uint32 count, then count records of { uint64 position in frames, uint32 type }.
//   libsndfile pads chunk data to a multiple of 4, so the count, not the chunk size, says where it ends.
// Reading prefers the "vxmk" chunk; a file with cue points only gives generic marks (type 0x1).
class CWavMarks
{
public:
    static constexpr uint32_t kGenericMark = 0x1;

    // Must be called on a file opened for writing before any sample is written (libsndfile overwrites the
    // start of the audio with chunks set later, while reporting success). Answers false on failure.
    static bool Write(sf_private_tag* pFile, const CBufferMarks& marks);
    // Reads the marks of a file of nFileBytes bytes holding nFrames frames: no size the file declares is
    // trusted beyond the file's real size, and positions are clamped to the audio. libsndfile drops a cue
    // list longer than it likes (2,500 points); given the file's path, the cue chunk is then read here.
    static CBufferMarks Read(sf_private_tag* pFile, int64_t nFileBytes, int64_t nFrames,
                             const QString& strPath = QString());
    // The sample offsets of the cue points of a RIFF WAVE file, read from its "cue " chunk: none when the
    // file has none or cannot be read. No count or size the file declares is trusted beyond its real size.
    static std::vector<uint32_t> ReadCueChunk(const QString& strPath);
};
