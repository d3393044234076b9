// Minimal forms of operations that later topics own. Each topic moves its operations into its own
// lektodoc_<topic>.cpp and deletes them here; what is here keeps the document whole meanwhile.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "document/book/dtbresource.h"
#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/distinfo/distinfo.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"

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


#include <algorithm>

// ---- Navigation by reference (the navigation commands)
// -----------------------------------------------------

// stub until the navigation commands land
int CLektoDoc::NavigateSmilByRef(const QString& ref)
{
    if (ref.isEmpty() || !ReadSmil(ref))
        return 0;
    QString file;
    QString fragment;
    SplitFragment(ref, file, fragment);
    if (!fragment.isEmpty() &&
        m_pSmil->GetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("id")) != fragment)
        if (const CXmlNode par = m_pSmil->GetParNode(fragment))
            m_pSmil->SetCurrentNode(par);
    return NavigateSmil(kPosCurrent);
}

// stub until the navigation commands land
int CLektoDoc::GoToMark(BOOKMARK* mark)
{
    return mark ? NavigateSmilByRef(mark->m_bstrUri) : 0;
}
