/*
 * Plays label clips through one buffer of the shared audio control, reusing it between previews
 * and closing it on release.
 */
#include "app/dialogs/labelpreview.h"

#include "document/audio/audioctl.h"

CLabelPreview::~CLabelPreview()
{
    Release();
}

bool CLabelPreview::Play(const AUDIOINFO& clip)
{
    if (clip.GetDuration() == 0)
        return false;
    // A buffer the audio control no longer knows is replaced by a new one.
    if (m_nBuffer < 0 || !theAudioCtl.HasBuffer(m_nBuffer))
        m_nBuffer = theAudioCtl.CreateBuffer();
    if (m_nBuffer < 0)
        return false;
    m_clip = clip;
    m_clip.m_nBuffer = m_nBuffer;
    // The engine loads no file into a buffer that still plays.
    theAudioCtl.StopBuffer(m_nBuffer);
    return theAudioCtl.PlayClip(&m_clip, 0);
}

void CLabelPreview::Release()
{
    if (m_nBuffer < 0)
        return;
    // Only a buffer still known there is stopped and closed.
    if (theAudioCtl.HasBuffer(m_nBuffer))
    {
        theAudioCtl.StopBuffer(m_nBuffer);
        theAudioCtl.CloseBuffer(m_nBuffer);
    }
    m_nBuffer = -1;
}
