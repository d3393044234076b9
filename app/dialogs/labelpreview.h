#pragma once

#include "model/records/audioinfo.h"

// The label preview of a window: its own audio control buffer, made on the first preview and released when
// the preview goes with its window. A preview plays a copy of a label's clip; the label is not changed.
class CLabelPreview
{
public:
    CLabelPreview() = default;
    ~CLabelPreview();
    CLabelPreview(const CLabelPreview&) = delete;
    CLabelPreview& operator=(const CLabelPreview&) = delete;

    // Plays the clip in the buffer (stopping what it played); false when nothing plays: a clip without a
    // duration, no buffer, or audio that does not load (the audio control says why).
    bool Play(const AUDIOINFO& clip);
    // Stops the buffer and lets it go; the next preview makes a new one.
    void Release();
    // The buffer's id; -1 before the first preview.
    int GetBuffer() const { return m_nBuffer; }
    // The clip last handed to the audio control.
    const AUDIOINFO& GetClip() const { return m_clip; }

private:
    int m_nBuffer = -1;
    AUDIOINFO m_clip;
};
