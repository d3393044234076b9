// Minimal forms of operations that later topics own. Each topic moves its operations into its own
// lektodoc_<topic>.cpp and deletes them here; what is here keeps the document whole meanwhile.

#include "document/book/lektodoc.h"

#include "model/common/positioncodes.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"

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

// ---- Saving and closing (issue 21) ------------------------------------------------------------------------

bool CLektoDoc::OnSaveDocument(const QString& path)
{
    (void)path;
    return false;
}

void CLektoDoc::OnCloseDocument()
{
    m_bClosing = true;
}

bool CLektoDoc::SaveModified()
{
    return true;
}

void CLektoDoc::AddAudioToManifest(const QString& path)
{
    (void)path;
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
