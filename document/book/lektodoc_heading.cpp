// Heading audio taken from the book's own audio, and the next new audio file for recording.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/nav/navpoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"

#include <algorithm>

namespace
{

// A heading label never runs longer than this (ms).
constexpr int kMaxHeadingMs = 60000;
// Marks that end a heading: every structure and user mark (not the clip's own begin).
constexpr quint32 kHeadingEndMarks = 0x1FFFFE1;
// A mark this close to the clip's end (ms) is the clip's own end, not a heading's.
constexpr int kEndTolerance = 100;
// The mapping looks for the next mark from just inside the clip, past a mark at its begin.
constexpr int kMarkSearchStart = 50;
constexpr int kLastFileNumber = 9998;

} // namespace

int CLektoDoc::ExtractHeadingAudio(CSmil* smil, AUDIOINFO& clip, quint32 markMask)
{
    TraceLog(QStringLiteral("Extracting heading audio from clip.\n"));
    if (!smil || !smil->GetCurrentNode())
        return clip.GetDuration();
    CXmlNode audio;
    if (!smil->SelectSingleNode(QStringLiteral("descendant-or-self::audio"), audio, smil->GetCurrentNode()) ||
        !audio)
        return clip.GetDuration();
    smil->GetNodeAudioInfo(audio, clip, -1);
    CScratchBuffer buffer;
    if (buffer.Id() < 0)
        return clip.GetDuration();
    AUDIOINFO probe = clip;
    probe.m_nBuffer = buffer.Id();
    if (!theAudioCtl.LoadClip(&probe))
    {
        if (g_bTrace)
            theLog << "Error, failed to load audio file _T(" << clip.m_bstrSrc << ".\n";
        return clip.GetDuration();
    }
    theAudioCtl.SetPosition(buffer.Id(), clip.m_nClipBegin);
    if (theAudioCtl.MoveToMark(buffer.Id(), markMask, true))
    {
        const int p = theAudioCtl.GetPosition(buffer.Id());
        if (p > clip.m_nClipBegin && p < clip.m_nClipEnd - kEndTolerance)
            clip.m_nClipEnd = p;
    }
    else
    {
        theAudioCtl.SetPosition(buffer.Id(), clip.m_nClipBegin);
        const int p = theAudioCtl.FindNextPause(buffer.Id(), 0, 0);
        if (p > clip.m_nClipBegin && p < clip.m_nClipEnd)
            clip.m_nClipEnd = p;
    }
    // The scratch buffer closes here: the clip names no buffer.
    clip.m_nBuffer = -1;
    return clip.GetDuration();
}

void CLektoDoc::MapHeadingAudio(CDTBook3Package* package, CSmil* smil, CNavMap* navMap,
                                const AUDIOINFO* titleClip)
{
    CDocWaitCursor wait;
    TraceLog(QStringLiteral("Mapping content to nav headings.\n"));
    if (!package || !smil || !navMap)
        return;
    CNavPoint* remembered = navMap->GetCurrentNavPoint();
    if (navMap->GetSize() > 0)
    {
        if (g_bTrace && !m_pText)
            theLog << "Error, no text is available.\n";
        CScratchBuffer buffer;
        for (int i = 0; i < navMap->GetSize(); ++i)
        {
            CNavPoint* point = navMap->GetNavPointAt(i);
            if (!point)
                continue;
            if (g_bTrace)
                theLog << "Nav point ID = _T(" << point->m_bstrId << "\n";
            if (point == navMap->GetRootNavPoint())
            {
                if (titleClip)
                    point->m_label.m_audio = *titleClip;
                continue;
            }
            if (!point->m_bInNcx)
                continue;
            const CXmlNode par = smil->GetParNode(point->GetContentFragment());
            if (!par)
                continue;
            smil->SetCurrentNode(par);
            CAudioInfoList clips;
            smil->GetAudioList(par, clips, m_nMainBuffer);
            if (clips.IsEmpty() || clips.GetTotalDuration() == 0)
                continue;
            AUDIOINFO label = *clips.GetAt(0);
            label.m_nBuffer = m_nMainBuffer;
            if (g_bTrace)
                theLog << "Loading _T(" << label.m_bstrSrc << ".\n";
            AUDIOINFO probe = label;
            probe.m_nBuffer = buffer.Id();
            if (buffer.Id() >= 0 && theAudioCtl.LoadClip(&probe))
            {
                theAudioCtl.SetPosition(buffer.Id(), label.m_nClipBegin + kMarkSearchStart);
                if (theAudioCtl.MoveToMark(buffer.Id(), kHeadingEndMarks, true))
                {
                    const int p = theAudioCtl.GetPosition(buffer.Id());
                    if (p < label.m_nClipEnd)
                        label.m_nClipEnd = p;
                    if (label.GetDuration() > kMaxHeadingMs)
                        label.m_nClipEnd = label.m_nClipBegin + kMaxHeadingMs;
                }
                else
                    label.m_nClipEnd =
                        std::min(label.m_nClipBegin + kMaxHeadingMs,
                                 std::max(label.m_nClipBegin, theAudioCtl.GetLength(buffer.Id())));
            }
            point->m_label.m_audio = label;
        }
    }
    if (m_pNcx)
    {
        m_pNcx->UpdateNavMap(navMap);
        m_pNcx->SetModified(true);
    }
    navMap->SetCurrentNavPoint(remembered);
}

// The main buffer's audio is kept before the buffer goes: stopped, saved when changed (and listed), closed.
// False, with the buffer kept, when its changes could not be saved.
static bool ReleaseMainBuffer(CLektoDoc& doc)
{
    if (doc.m_nMainBuffer < 0)
        return true;
    if (theAudioCtl.IsBufferBusy(doc.m_nMainBuffer))
        theAudioCtl.StopBuffer(doc.m_nMainBuffer);
    if (theAudioCtl.IsBufferModified(doc.m_nMainBuffer))
    {
        TraceLog(QStringLiteral("Saving existing audio file.\n"));
        if (!theAudioCtl.SaveBuffer(doc.m_nMainBuffer, true))
        {
            TraceLog(
                QStringLiteral("Error, the changed audio could not be saved; no new file is started.\n"));
            return false;
        }
        doc.AddAudioToManifest(theAudioCtl.GetBufferPath(doc.m_nMainBuffer));
    }
    theAudioCtl.CloseBuffer(doc.m_nMainBuffer);
    doc.m_nMainBuffer = -1;
    return true;
}

int CLektoDoc::StartNewAudioFile(const QString& prefix)
{
    TraceLog(QStringLiteral("Starting new audio file.\n"));
    if (m_bAutoSave)
    {
        if (g_bTrace)
            theLog << "Autosaving buffer " << m_nMainBuffer << ".\n";
        if (!ReleaseMainBuffer(*this))
            return -1;
        m_nMainBuffer = theAudioCtl.CreateBuffer();
        if (m_nMainBuffer < 0)
            return -1;
        if (!theAudioCtl.IsPcmBuffer(m_nMainBuffer))
        {
            theAudioCtl.CloseBuffer(m_nMainBuffer);
            m_nMainBuffer = -1;
            return -1;
        }
        // The first number whose file is neither listed nor on disk.
        QString path;
        for (int n = 1; n <= kLastFileNumber; ++n)
        {
            path =
                QStringLiteral("%1%2-%3.wav").arg(m_bstrBookFolder, prefix).arg(n, 4, 10, QLatin1Char('0'));
            if ((!m_pPackage || !m_pPackage->IsInManifest(path)) && FileExists(path) == 0)
                break;
        }
        theAudioCtl.ClearBuffer(m_nMainBuffer);
        theAudioCtl.SetBufferPath(m_nMainBuffer, path);
    }
    else
    {
        TraceLog(QStringLiteral("No autosave...\n"));
        if (!m_pPackage)
            return -1;
        // The package's name with its extension (any case) cut: "BOOK.OPF" gives "BOOK.wav".
        QString path = m_pPackage->GetPath();
        RemoveExtension(path);
        path += QStringLiteral(".wav");
        // A buffer holding another file is not renamed over this one: its audio is kept and it is released.
        if (m_nMainBuffer >= 0 &&
            NormalizeSeparators(theAudioCtl.GetBufferPath(m_nMainBuffer)) != NormalizeSeparators(path) &&
            !ReleaseMainBuffer(*this))
            return -1;
        if (m_nMainBuffer < 0)
        {
            m_nMainBuffer = theAudioCtl.CreateBuffer();
            // An earlier recording of that name is loaded, not overwritten by an empty buffer.
            AUDIOINFO existing;
            existing.m_bstrSrc = path;
            existing.m_nBuffer = m_nMainBuffer;
            if (m_nMainBuffer >= 0 && FileExists(path) == 1 && !theAudioCtl.LoadClip(&existing))
            {
                theAudioCtl.CloseBuffer(m_nMainBuffer);
                m_nMainBuffer = -1;
                return -1;
            }
        }
        if (m_nMainBuffer >= 0)
            theAudioCtl.SetBufferPath(m_nMainBuffer, path);
    }
    if (m_nMainBuffer >= 0)
        AddAudioToManifest(theAudioCtl.GetBufferPath(m_nMainBuffer));
    return m_nMainBuffer;
}
