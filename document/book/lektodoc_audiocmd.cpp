// The transport commands of the document (33101 to 33199): stop, play, the clip-edge moves to the ends of the
// file, title and author, the end of a scrub, Go To Time, and the commands the views carry out themselves,
// which reach them as an audio-clip hint with the id.

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/dochost.h"
#include "document/book/lektodoc.h"
#include "model/common/appcore.h"
#include "model/common/positioncodes.h"
#include "model/smil/smil.h"

namespace
{
constexpr int kFirstAudioCommand = 33101;
constexpr int kLastAudioCommand = 33199;
constexpr int kAudioTitle = 33163;
constexpr int kAudioAuthor = 33164;
constexpr int kAudioScrubEnd = 33166;
constexpr int kAudioSkipBack = 33151;
constexpr int kAudioScrubBack = 33153;
constexpr int kAudioScrubForward = 33154;
constexpr int kAudioRecordInsert = 33167;
// Not the document's here: the clip-edge shifts (the command map's), and Insert Silence, which only the audio
// view carries out (without it the command stays disabled).
constexpr int kNotBuilt[] = {kCmdShiftBackFine, kCmdShiftForwardFine, kCmdShiftBack, kCmdShiftForward, 33162};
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

void CLektoDoc::OnUpdateAudioCommand(int id, SCmdState& state) const
{
    state = SCmdState();
    if (id == kCmdGotoTime)
        state.bEnabled = TheDocDialogs().HasDialog(kDlgGotoTime);
}

void CLektoDoc::OnAudioCommand(int id)
{
    const bool wasPlaying = m_nTransport == kTransportStatePlaying;
    StopCueBuffer();
    if (id == kCmdAudioRecord && m_clips.IsEmpty())
        ShowView(kViewKindAudio);
    switch (id)
    {
    case kCmdAudioStop:
    case kCmdPause:
        theAudioCtl.Stop();
        TheDocSpeech().Stop();
        UpdateAllViews(nullptr, kHintStop);
        return;
    case kCmdAudioPlay:
        UpdateAllViews(nullptr, kHintPlay);
        return;
    case kCmdClipBeginToZero:
    case kCmdClipEndToLength:
        // The current clip reaches back to the start of its file, or on to its end; a par without audio
        // has no clip to change.
        if (AUDIOINFO* clip = GetClip(kPosCurrent); clip && m_pSmil && m_pSmil->GetCurrentNode())
        {
            if (id == kCmdClipBeginToZero)
                clip->m_nClipBegin = 0;
            else
                clip->m_nClipEnd = theAudioCtl.GetLength(m_nMainBuffer);
            m_pSmil->SetAudioFromList(m_pSmil->GetCurrentNode(), m_clips);
        }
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
    case kCmdGotoTime:
        UpdateAllViews(nullptr, kHintStop);
        GoToTime();
        return;
    default:
        break;
    }
    // The views carry out the rest (skip, scrub, pause search, speed, volume, record) on the clip hint.
    UpdateAllViews(nullptr, HintWithCommand(kHintAudioClip, id));
    if (id == kAudioScrubBack || id == kAudioScrubForward || id == kCmdAudioRecord ||
        id == kAudioRecordInsert || m_bBoundary || m_bCuePlayed)
        return;
    const bool pending = TheAppCore().m_nPendingNavigation != 0;
    if (wasPlaying && !pending)
        UpdateAllViews(nullptr, kHintPlay);
    else if (id < kAudioSkipBack && !pending)
        UpdateAllViews(nullptr, kHintPlayPhrase);
}
