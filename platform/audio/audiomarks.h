#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// One mark: a single type bit pattern at a frame position of its buffer.
struct SAudioMark
{
    int64_t nPosition = 0; // frames from the start of the buffer
    uint32_t dwType = 0;

    bool operator==(const SAudioMark&) const = default;
};

// The marks of one buffer, kept sorted by position and then type. Several marks (of different types) may
// share a position; setting a type again at the same position replaces it rather than adding a second copy.
// Edits of the audio move the marks with it: an insert shifts the marks at or after its position, a delete
// drops the marks inside the deleted stretch and pulls the later ones back.
class CBufferMarks
{
public:
    void Set(uint32_t dwType, int64_t nPosition);
    // Replaces every mark with the given ones (in any order; marks of type 0 and repeats dropped): one sort,
    // where a Set of each would move the later marks once per mark.
    void SetAll(std::vector<SAudioMark> marks);
    // Removes the marks at the position whose type shares a bit with the mask; answers whether any went.
    bool ClearAt(int64_t nPosition, uint32_t dwMask);
    void ClearMask(uint32_t dwMask);
    void Clear() { m_marks.clear(); }

    // The first mark of the mask with begin <= position <= end.
    std::optional<SAudioMark> Find(int64_t nBegin, int64_t nEnd, uint32_t dwMask) const;
    // Every type of the mask at the position, or-ed together; 0 when none.
    uint32_t TypesAt(int64_t nPosition, uint32_t dwMask) const;
    // The nearest position after (before) the given one holding a mark of the mask.
    std::optional<int64_t> Next(int64_t nPosition, uint32_t dwMask) const;
    std::optional<int64_t> Prior(int64_t nPosition, uint32_t dwMask) const;

    void OnInsert(int64_t nPosition, int64_t nFrames);
    void OnDelete(int64_t nBegin, int64_t nFrames);
    // The marks of [begin, begin + frames), positioned relative to begin (for the clipboard).
    CBufferMarks Extract(int64_t nBegin, int64_t nFrames) const;
    // Makes room for an insert of frames at the position and adds the marks of the inserted audio.
    void Paste(int64_t nPosition, int64_t nFrames, const CBufferMarks& inserted);

    const std::vector<SAudioMark>& All() const { return m_marks; }
    bool IsEmpty() const { return m_marks.empty(); }

private:
    std::vector<SAudioMark> m_marks;
};
