/*
 * Computes clip lengths, compares formats and prints clips for the trace; the list total adds up
 * GetDuration, so a reversed clip counts as 0.
 */
#include "model/records/audioinfo.h"

#include <algorithm>
#include <climits>

int AUDIOINFO::GetDuration() const
{
    // Widened before subtracting, since a negative begin could overflow int: end 2147483647 with
    // begin -1 gives 2147483648, clamped to INT_MAX.
    return m_nClipEnd > m_nClipBegin
               ? static_cast<int>(std::min<qint64>(qint64(m_nClipEnd) - m_nClipBegin, INT_MAX))
               : 0;
}

int AUDIOINFO::SameFormat(const AUDIOINFO& other) const
{
    if (m_nCodec != other.m_nCodec)
        return 0;
    for (int i = 0; i < 4; ++i)
        if (m_dwFormat[i] != other.m_dwFormat[i])
            return 0;
    return 1;
}

QString AUDIOINFO::Describe() const
{
    // One arg() call fills all markers in a single pass, so a "%2" inside a path is not replaced.
    return QStringLiteral(
               "Source file: %1\nSmil ID: %2\nMediaType: %3\nClip begin: %4\nClip End: %5\nBuffer: %6\n"
               "Position: %7\nOffset: %8\nMark Type: %9\n")
        .arg(m_bstrSrc, m_bstrSmilId, m_bstrMediaType, QString::number(m_nClipBegin),
             QString::number(m_nClipEnd), QString::number(m_nBuffer), QString::number(m_nPosition),
             QString::number(m_nOffset), QString::number(m_dwMarkType));
}

int CAudioInfoList::GetTotalDuration() const
{
    qint64 total = 0;
    for (const auto& clip : *this)
        total += clip->GetDuration();
    return static_cast<int>(std::min<qint64>(total, INT_MAX));
}
