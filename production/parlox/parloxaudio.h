#pragma once

#include "model/records/audioinfo.h"
#include "platform/audio/mp3appender.h"

#include <QString>

class CLektoDoc;
struct SMp3Settings;

// One audio control buffer that clips are loaded into, one after another. The kind and format the audio
// control reads for a file are kept, so that the clips of one file, which share them, cost one scan of the
// file and not one each.
class CExportBuffer
{
public:
    // Creates the buffer (Id() is -1 when it could not be made).
    CExportBuffer();
    ~CExportBuffer();
    CExportBuffer(const CExportBuffer&) = delete;
    CExportBuffer& operator=(const CExportBuffer&) = delete;

    int Id() const { return m_nBuffer; }
    // Loads the clip's file into the buffer: the clip's buffer becomes this one and its kind and format are
    // filled in. False when the file does not load.
    bool Load(AUDIOINFO& clip);

private:
    int m_nBuffer = -1;
    // The file loaded last, with the kind and format its clips take.
    QString m_strLoaded;
    AUDIOINFO m_format;
};

// Finds the MP3 format most of the book's audio has, walking the document from its current par to the last
// (the walk leaves it there): the formats are told apart by their kind and format values, and among the
// MP3 formats the one with the longest total duration wins (the first on a tie). When it is an MP3 format,
// its sample rate, bit rate and mode go into the settings; a book of uncompressed audio only keeps the
// settings it had, since a PCM format has no bit rate or MP3 mode to give. The index of the chosen format
// among the distinct formats found (0 when none was found), or -1 when no audio buffer could be made.
int GetPredominantAudioFormat(CLektoDoc& doc, SMp3Settings& settings);

// The MP3 file of a portable-player export, made of the book's clips in turn.
class CParloxAudio
{
public:
    explicit CParloxAudio(const QString& mp3Path);

    // Appends the audio of a loaded clip (its buffer one of CExportBuffer): an MP3 clip of the settings'
    // format (sample rate, bit rate, mode) has its frames copied as they are; any other MP3 clip, and an
    // uncompressed one, is copied into a new buffer, encoded with the settings through a temporary file of
    // its own in the program's temporary work folder and appended from there. The length of the MP3 file
    // in bytes afterwards, unchanged when nothing could be appended.
    qint64 AppendClipToExport(const AUDIOINFO& clip, const SMp3Settings& settings);
    qint64 Length() const { return m_appender.Length(); }
    // Whether the last AppendClipToExport appended the clip.
    bool LastClipAppended() const { return m_bLastAppended; }
    // The byte offset of the MP3 frame that holds a time of the clip appended last (ms in the clip's own
    // file), within that clip's frames.
    qint64 OffsetOfClipTime(int ms) const;
    // Finishes the file; false when what was buffered could not be written.
    bool Close() { return m_appender.Close(); }

private:
    // The clip's range encoded with the settings and appended; false when nothing was appended.
    bool AppendEncoded(const AUDIOINFO& clip, const SMp3Settings& settings, bool bTraceFormats);

    CMp3Appender m_appender;
    bool m_bLastAppended = false;
    // Where the appended source's time 0 lies in the clip's file: 0 for copied frames, the clip begin for
    // encoded audio, whose file starts there.
    int m_nOriginMs = 0;
};
