#pragma once

#include <QtGlobal>

// The audio engine's structure marks as the SMIL document reads them: the audio control implements this
// and installs itself; without an installed source no mark is ever found and clips keep mark type 0.

class CAudioMarks
{
public:
    virtual ~CAudioMarks() = default;
    // The type of a mark of the mask that lies in a buffer between two positions in ms (both included):
    // the mark's type bits, 0 when there is none, -1 without an engine or for a buffer that is not PCM.
    virtual int FindMark(int buffer, quint32 mask, int beginMs, int endMs) = 0;
};

// The installed mark source, or null.
CAudioMarks* TheAudioMarks();
// Installs a mark source (not owned; it must outlive its installation). nullptr removes it.
void SetAudioMarks(CAudioMarks* marks);
