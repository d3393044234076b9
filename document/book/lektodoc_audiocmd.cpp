// The transport commands of the document (33101 to 33199): stop, play, title and author, the end of a scrub,
// and the commands the views carry out themselves, which reach them as an audio-clip hint with the id.

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/dochost.h"
#include "document/book/lektodoc.h"
#include "model/common/appcore.h"

namespace
{
constexpr int kFirstAudioCommand = 33101;
constexpr int kLastAudioCommand = 33199;
constexpr int kAudioStop = 33101;
constexpr int kAudioPlay = 33102;
constexpr int kAudioStopKey = 33103;
constexpr int kAudioTitle = 33163;
constexpr int kAudioAuthor = 33164;
constexpr int kAudioScrubEnd = 33166;
constexpr int kAudioSkipBack = 33151;
constexpr int kAudioScrubBack = 33153;
constexpr int kAudioScrubForward = 33154;
constexpr int kAudioRecord = 33159;
constexpr int kAudioRecordInsert = 33167;
// Not the document's: the clip-edge moves and Go To Time (not built yet), and Insert Silence, which only the
// audio view carries out (without it the command stays disabled).
constexpr int kNotBuilt[] = {33118, 33119, 33155, 33156, 33157, 33158, 33162, 33168};
} // namespace

bool CLektoDoc::IsAudioCommand(int id)
{
    if (id < kFirstAudioCommand || id > kLastAudioCommand)
        return false;
    for (const int other : kNotBuilt)
        if (id == other)
            return false;
    return true;
}

void CLektoDoc::OnAudioCommand(int id)
{
    const bool wasPlaying = m_nTransport == kTransportStatePlaying;
    if (m_nCueBuffer >= 0 && theAudioCtl.IsPlaying(m_nCueBuffer))
        theAudioCtl.StopBuffer(m_nCueBuffer);
    if (id == kAudioRecord && m_clips.IsEmpty())
        ShowView(kViewKindAudio);
    switch (id)
    {
    case kAudioStop:
    case kAudioStopKey:
        theAudioCtl.Stop();
        TheDocSpeech().Stop();
        UpdateAllViews(nullptr, kHintStop);
        return;
    case kAudioPlay:
        UpdateAllViews(nullptr, kHintPlay);
        return;
    case kAudioTitle:
        theAudioCtl.Stop();
        PlayTitleAudio();
        return;
    case kAudioAuthor:
        theAudioCtl.Stop();
        PlayAuthorAudio();
        return;
    case kAudioScrubEnd:
        if (m_nScrub != 0)
            theAudioCtl.Stop();
        m_nScrub = 0;
        return;
    default:
        break;
    }
    // The views carry out the rest (skip, scrub, pause search, speed, volume, record) on the clip hint.
    UpdateAllViews(nullptr, HintWithCommand(kHintAudioClip, id));
    if (id == kAudioScrubBack || id == kAudioScrubForward || id == kAudioRecord || id == kAudioRecordInsert ||
        m_bBoundary || m_bCuePlayed)
        return;
    const bool pending = TheAppCore().m_nPendingNavigation != 0;
    if (wasPlaying && !pending)
        UpdateAllViews(nullptr, kHintPlay);
    else if (id < kAudioSkipBack && !pending)
        UpdateAllViews(nullptr, kHintPlayPhrase);
}
