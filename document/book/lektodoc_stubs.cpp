// Minimal forms of operations that later topics own. Each topic moves its operations into its own
// lektodoc_<topic>.cpp and deletes them here; what is here keeps the document whole meanwhile.

#include "document/book/lektodoc.h"

// ---- Clip times -----------------------------------------------

// stub until structure from audio marks lands: the clip's times into the current clip only.
void CLektoDoc::ApplyClipTimes(AUDIOINFO* clip, int shift)
{
    (void)shift;
    if (!clip || m_nClip < 0 || m_nClip >= m_clips.GetSize())
        return;
    AUDIOINFO* current = m_clips.GetAt(m_nClip);
    if (current == clip)
        return;
    current->m_nClipBegin = clip->m_nClipBegin;
    current->m_nClipEnd = clip->m_nClipEnd;
}
