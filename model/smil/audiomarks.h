#pragma once

#include <QString>
#include <QtGlobal>

struct AUDIOINFO;

// What the book model asks of the audio engine: the structure marks the SMIL document reads and keeps in
// step with its clips, and the few buffer calls a format plays its own clips with. The audio control
// implements this and installs itself; without an installed source every call answers its neutral value
// (no mark, no buffer, nothing loaded or played) and clips keep mark type 0.
class CAudioMarks
{
public:
    virtual ~CAudioMarks() = default;
    // The type of a mark of the mask that lies in a buffer between two positions in ms (both included):
    // the mark's type bits, 0 when there is none, -1 without an engine or for a buffer that is not PCM.
    virtual int FindMark(int buffer, quint32 mask, int beginMs, int endMs) = 0;

    // The buffer that holds a file (the same full path); -1 none.
    virtual int FindBufferByFileName(const QString&) const { return -1; }
    // The begin and end marks of a clip in its buffer (m_nBuffer): cleared, set (a clip without duration
    // only clears), and moved from an old clip to a new one of the same buffer.
    virtual bool ClearClipMarks(AUDIOINFO*) { return false; }
    virtual void SetClipMarks(AUDIOINFO*) {}
    virtual void MoveClipMarks(AUDIOINFO*, AUDIOINFO*) {}

    // A new buffer id, -1 when none could be made; whether an id still names a buffer; closing one (the
    // id becomes -1; 1 when it was known).
    virtual int CreateBuffer() { return -1; }
    virtual bool HasBuffer(int) const { return false; }
    virtual int CloseBuffer(int& id)
    {
        id = -1;
        return 0;
    }
    // Loads the clip's file into its buffer (1 loaded, 0 failed, reported); plays the clip from an offset in
    // ms and returns at once (false when it cannot play).
    virtual int LoadClip(AUDIOINFO*) { return 0; }
    virtual bool PlayClip(AUDIOINFO*, int) { return false; }
};

// The installed mark source, or null.
CAudioMarks* TheAudioMarks();
// Installs a mark source (not owned; it must outlive its installation). nullptr removes it.
void SetAudioMarks(CAudioMarks* marks);
