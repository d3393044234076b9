#pragma once

#include "model/records/owninglist.h"

#include <QString>

// AUDIOINFO::m_nFlags: the clip is being recorded in insert mode.
constexpr int kClipInsertMode = 0x1;
// AUDIOINFO::m_nFlags: its audio file could not be loaded; the clip keeps its times.
constexpr int kClipUnavailable = 0x2;

// One audio clip: a stretch of one audio file between a begin and an end time, with what is known of it at
// run time. Times are ms; copying copies every field.
struct AUDIOINFO
{
    // The clip's audio file: a full path or an address.
    QString m_bstrSrc;
    // Id of the SMIL par holding the clip (of the enclosing seq when the clip is in no par).
    QString m_bstrSmilId;
    // Media type as the source declares it (the "type" of a SMIL audio).
    QString m_bstrMediaType;
    // Begin and end of the clip in ms from the start of its file, not of the book.
    int m_nClipBegin = 0;
    int m_nClipEnd = 0;
    // Play position inside the clip, relative to m_nClipBegin.
    int m_nOffset = 0;
    // Book time at which the clip starts (the SMIL working attribute "startTime").
    int m_nPosition = 0;
    // Audio engine buffer holding the file; -1 none.
    int m_nBuffer = -1;
    // Structure mark at the clip begin (audio mark bits); 0 none.
    quint32 m_dwMarkType = 0;
    // Bit flags: kClipInsertMode, kClipUnavailable.
    int m_nFlags = 0;
    // Kind of the loaded file: 0 uncompressed PCM, 1 compressed (MP3).
    int m_nCodec = 0;
    // Format of the loaded file. PCM: rate in Hz, the buffer format's second value, 0, its third value.
    // MP3: rate in Hz, 0, bit rate in kbps, MP3 mode.
    quint32 m_dwFormat[4] = {0, 0, 0, 0};

    // The clip length: end minus begin when the end lies after the begin, else 0.
    int GetDuration() const;
    // 1 when the kind and all four format words are equal, else 0.
    int SameFormat(const AUDIOINFO& other) const;
    // Multi-line text of the fields for the trace log.
    QString Describe() const;
};

// An ordered list of clips that owns them.
class CAudioInfoList : public COwningList<AUDIOINFO>
{
public:
    // Sum of the clip durations in ms, computed in 64 bits and clamped to the int range.
    int GetTotalDuration() const;
};
