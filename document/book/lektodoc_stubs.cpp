// Minimal forms of operations that later topics own. Each topic moves its operations into its own
// lektodoc_<topic>.cpp and deletes them here; what is here keeps the document whole meanwhile.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"

// ---- SMIL playback navigation (issue 28) ------------------------------------------------------------------

// stub until SMIL playback navigation lands: moves over the clips of m_clips, as if each were a par.
int CLektoDoc::NavigateSmil(int code)
{
    if (!GetClip(code))
        return 0;
    UpdateAllViews(nullptr, kHintAudioClip);
    return 2;
}

// stub until SMIL playback navigation lands
void CLektoDoc::ResumePendingNavigation() {}

// stub until SMIL playback navigation lands
void CLektoDoc::PreviewPhraseBoundary(bool bForward)
{
    (void)bForward;
}

// ---- Clip times (issue 23) -----------------------------------------------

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

// ---- Loading (issue 27) -----------------------------------------------------------------------------------

bool CLektoDoc::LoadBook(const QString& path)
{
    (void)path;
    return false;
}

bool CLektoDoc::OpenBook(const QString& path, const QString& textId)
{
    (void)path;
    (void)textId;
    return false;
}
