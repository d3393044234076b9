// Minimal forms of operations that later topics own. Each topic moves its operations into its own
// lektodoc_<topic>.cpp and deletes them here; what is here keeps the document whole meanwhile.

#include "document/book/lektodoc.h"

#include "model/common/positioncodes.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "document/book/dtbresource.h"

// ---- Playback position (issue 20) -------------------------------------------------------------------------

AUDIOINFO* CLektoDoc::GetClip(int code)
{
    if (m_clips.IsEmpty())
        return nullptr;
    int index = m_nClip;
    switch (code)
    {
    case kPosCurrent:
        break;
    case kPosFirst:
        index = 0;
        break;
    case kPosPrior:
        index = m_nClip - 1;
        break;
    case kPosNext:
        index = m_nClip + 1;
        break;
    case kPosLast:
        index = m_clips.GetSize() - 1;
        break;
    default:
        return nullptr;
    }
    if (index < 0 || index >= m_clips.GetSize())
        return nullptr;
    m_nClip = index;
    AUDIOINFO* clip = m_clips.GetAt(index);
    clip->m_nBuffer = m_nMainBuffer;
    if (clip->m_bstrMediaType.isEmpty() && m_pPackage)
        clip->m_bstrMediaType = m_pPackage->GetMediaType(clip->m_bstrSrc);
    return clip;
}

void CLektoDoc::PlayTitleAudio()
{
    if (m_pNcx)
        m_pNcx->GetTitleAudio(m_titleAudio);
}

void CLektoDoc::PlayAuthorAudio()
{
    if (m_pNcx)
        m_pNcx->GetAuthorAudio(m_authorAudio);
}

// stub until playback lands
int CLektoDoc::GetPosition() const
{
    if (m_nClip < 0 || m_nClip >= m_clips.GetSize())
        return 0;
    const AUDIOINFO* clip = m_clips.GetAt(m_nClip);
    return clip->m_nPosition + clip->m_nOffset;
}

// stub until playback lands
int CLektoDoc::SetParClip(CAudioInfoList* list)
{
    if (!list || !m_pSmil || !m_pSmil->GetCurrentNode())
        return 0;
    m_pSmil->SetAudioFromList(m_pSmil->GetCurrentNode(), *list);
    UpdateAllViews(nullptr, kHintAudioClip);
    return 0;
}

// stub until playback lands
bool CLektoDoc::UpdateTextInfo()
{
    return m_pSmil && m_pSmil->GetCurrentNode();
}

// stub until playback lands
std::unique_ptr<CDtbResource> CLektoDoc::GetResource(const QString& item)
{
    (void)item;
    return nullptr;
}

// stub until bookmarks land
BOOKMARK* CLektoDoc::MakeBookmark(BOOKMARK* bookmark)
{
    return bookmark;
}

// stub until bookmarks land
void CLektoDoc::UpdateLastMark(const QString& smilRef)
{
    (void)smilRef;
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
