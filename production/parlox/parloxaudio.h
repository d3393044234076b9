#pragma once

#include "model/records/audioinfo.h"
#include "platform/audio/mp3appender.h"

#include <QHash>
#include <QString>

#include <vector>

struct SMp3Settings;

// What an export learns of the book's audio files, each read once: their kind and format, from an MP3
// file's frame scan (which the export's appends use again) or from loading any other file (WAV, an address)
// into an audio control buffer of its own. The buffer is also where a clip's samples are loaded when they are
// needed: for the pause search and for encoding.
class CExportBuffer
{
public:
    // Creates the buffer (Id() is -1 when it could not be made); MP3 files are scanned by the appender.
    explicit CExportBuffer(CMp3Appender& scans);
    ~CExportBuffer();
    CExportBuffer(const CExportBuffer&) = delete;
    CExportBuffer& operator=(const CExportBuffer&) = delete;

    int Id() const { return m_nBuffer; }
    // Fills in the clip's kind and format values (and its buffer, this one). False when its file is no
    // audio that loads.
    bool Load(AUDIOINFO& clip);
    // The kind of the clip's file (kBufferPcm, kBufferCompressed), -1 when it did not load.
    int KindOf(const AUDIOINFO& clip) const;
    // Loads the clip's file into the buffer unless it holds it already; false when it does not load.
    bool Fill(AUDIOINFO& clip);

private:
    struct SFormat
    {
        int nKind = -1;
        quint32 dwFormat[4] = {0, 0, 0, 0};
    };

    CMp3Appender& m_scans;
    int m_nBuffer = -1;
    // The file the buffer holds now.
    QString m_strInBuffer;
    // What each file read gave, by its path (a file that did not load too, so that it is tried once).
    QHash<QString, SFormat> m_formats;
};

// Finds the MP3 format most of the clips have (a book's, in reading order), reading each clip's file through
// the buffer: the formats are told apart by their kind and format values, and among the MP3 formats the one
// with the longest total duration wins (the first on a tie). When it is an MP3 format, its sample rate, bit
// rate and mode go into the settings; a book of uncompressed audio only keeps the settings it had, since a
// PCM format has no bit rate or MP3 mode to give. The index of the chosen format among the distinct formats
// found (0 when none was found), or -1 when no audio buffer could be made.
int GetPredominantAudioFormat(const std::vector<AUDIOINFO>& clips, SMp3Settings& settings,
                              CExportBuffer& buffer);

// The MP3 file of a portable-player export, made of the book's clips in turn, with what it learns of their
// files.
class CParloxAudio
{
public:
    explicit CParloxAudio(const QString& mp3Path);

    CExportBuffer& Buffer() { return m_buffer; }
    // Appends the audio of a clip that Buffer() loaded: an MP3 clip of the settings' format (sample rate,
    // bit rate, mode) has its frames copied as they are; any other MP3 clip, and an uncompressed one, is
    // copied into a new buffer, encoded with the settings through a temporary file of its own in the
    // program's temporary work folder and appended from there. The length of the MP3 file in bytes
    // afterwards, unchanged when nothing could be appended.
    qint64 AppendClipToExport(AUDIOINFO& clip, const SMp3Settings& settings);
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
    bool AppendEncoded(AUDIOINFO& clip, const SMp3Settings& settings, bool bTraceFormats);

    CMp3Appender m_appender;
    CExportBuffer m_buffer{m_appender};
    bool m_bLastAppended = false;
    // Where the appended source's time 0 lies in the clip's file: 0 for copied frames, the clip begin for
    // encoded audio, whose file starts there.
    int m_nOriginMs = 0;
};
