/*
 * Answers position queries on a sorted vector of marks and moves the marks along with edits of the
 * audio. The lookups start with a binary search in the order the insertions use, so each change
 * must leave m_marks sorted and without repeats. Erasing keeps that order, and the edits shift the
 * whole tail by one amount.
 */
#include "platform/audio/audiomarks.h"

#include <algorithm>

namespace
{
bool Before(const SAudioMark& a, const SAudioMark& b)
{
    return a.nPosition != b.nPosition ? a.nPosition < b.nPosition : a.dwType < b.dwType;
}
} // namespace

void CBufferMarks::Set(uint32_t dwType, int64_t nPosition)
{
    if (dwType == 0)
        return;
    const SAudioMark mark{nPosition, dwType};
    auto it = std::lower_bound(m_marks.begin(), m_marks.end(), mark, Before);
    if (it != m_marks.end() && *it == mark)
        return;
    m_marks.insert(it, mark);
}

void CBufferMarks::SetAll(std::vector<SAudioMark> marks)
{
    std::erase_if(marks, [](const SAudioMark& m) { return m.dwType == 0; });
    // Sorting first puts equal marks side by side, the only repeats std::unique removes.
    std::sort(marks.begin(), marks.end(), Before);
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    m_marks = std::move(marks);
}

bool CBufferMarks::ClearAt(int64_t nPosition, uint32_t dwMask)
{
    const auto before = m_marks.size();
    // A match removes the whole mark: with mask 2, a mark of type 6 goes, bit 4 included.
    std::erase_if(m_marks,
                  [&](const SAudioMark& m) { return m.nPosition == nPosition && (m.dwType & dwMask); });
    return m_marks.size() != before;
}

void CBufferMarks::ClearMask(uint32_t dwMask)
{
    std::erase_if(m_marks, [&](const SAudioMark& m) { return (m.dwType & dwMask) != 0; });
}

std::optional<SAudioMark> CBufferMarks::Find(int64_t nBegin, int64_t nEnd, uint32_t dwMask) const
{
    auto it = std::lower_bound(m_marks.begin(), m_marks.end(), SAudioMark{nBegin, 0}, Before);
    for (; it != m_marks.end() && it->nPosition <= nEnd; ++it)
        if (it->dwType & dwMask)
            return *it;
    return std::nullopt;
}

uint32_t CBufferMarks::TypesAt(int64_t nPosition, uint32_t dwMask) const
{
    uint32_t dwTypes = 0;
    auto it = std::lower_bound(m_marks.begin(), m_marks.end(), SAudioMark{nPosition, 0}, Before);
    for (; it != m_marks.end() && it->nPosition == nPosition; ++it)
        dwTypes |= it->dwType & dwMask;
    return dwTypes;
}

std::optional<int64_t> CBufferMarks::Next(int64_t nPosition, uint32_t dwMask) const
{
    // The highest type as key skips every mark at nPosition itself, so calling again with the
    // returned position moves on.
    auto it = std::upper_bound(m_marks.begin(), m_marks.end(), SAudioMark{nPosition, UINT32_MAX}, Before);
    for (; it != m_marks.end(); ++it)
        if (it->dwType & dwMask)
            return it->nPosition;
    return std::nullopt;
}

std::optional<int64_t> CBufferMarks::Prior(int64_t nPosition, uint32_t dwMask) const
{
    // Type 0 sorts before any stored mark at nPosition, so the walk back meets earlier positions
    // only.
    auto it = std::lower_bound(m_marks.begin(), m_marks.end(), SAudioMark{nPosition, 0}, Before);
    while (it != m_marks.begin())
    {
        --it;
        if (it->dwType & dwMask)
            return it->nPosition;
    }
    return std::nullopt;
}

void CBufferMarks::OnInsert(int64_t nPosition, int64_t nFrames)
{
    if (nFrames <= 0)
        return;
    for (auto& m : m_marks)
        if (m.nPosition >= nPosition)
            m.nPosition += nFrames;
}

void CBufferMarks::OnDelete(int64_t nBegin, int64_t nFrames)
{
    if (nFrames <= 0)
        return;
    const int64_t nEnd = nBegin + nFrames;
    // Erase before shifting, or marks pulled back into the deleted range would be lost. Deleting
    // 50 frames at 100 drops the marks at 100 to 149 and moves one at 150 to 100.
    std::erase_if(m_marks, [&](const SAudioMark& m) { return m.nPosition >= nBegin && m.nPosition < nEnd; });
    for (auto& m : m_marks)
        if (m.nPosition >= nEnd)
            m.nPosition -= nFrames;
}

CBufferMarks CBufferMarks::Extract(int64_t nBegin, int64_t nFrames) const
{
    CBufferMarks part;
    for (const auto& m : m_marks)
        if (m.nPosition >= nBegin && m.nPosition < nBegin + nFrames)
            part.m_marks.push_back({m.nPosition - nBegin, m.dwType});
    return part;
}

void CBufferMarks::Paste(int64_t nPosition, int64_t nFrames, const CBufferMarks& inserted)
{
    // Shift the existing marks first, or the pasted ones would move too. Pasting 50 frames at 200
    // puts an inserted mark at 10 on 210, while one at 50 lies past the pasted audio and is
    // dropped.
    OnInsert(nPosition, nFrames);
    for (const auto& m : inserted.m_marks)
        if (m.nPosition < nFrames)
            Set(m.dwType, nPosition + m.nPosition);
}
