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

#include <algorithm>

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

// stub until saving lands
void CLektoDoc::ReadProjectFile() {}

// stub until nav lists land
void CLektoDoc::UpdateNavList(CNavList* list)
{
    (void)list;
}

// ---- Loading (issue 27) -----------------------------------------------------------------------------------

// stub until loading lands: packages only
bool CLektoDoc::LoadBook(const QString& path)
{
    if (GetFileKind(path) != kFileKindOpf || !ReadPackage(path))
        return false;
    const QString folder = GetFolderPart(path);
    m_bstrBookFolder = folder;
    m_bstrTitle = m_pPackage->GetTitle();
    m_pDistInfo = FindDistInfo(folder);
    const CXmlNode ncxItem = m_pPackage->GetManifestItem(QStringLiteral("ncx"));
    if (ncxItem)
        ReadNcx(folder + m_pPackage->GetAttribute(ncxItem, QStringLiteral("href")));
    m_spine.clear();
    for (QString file = m_pPackage->GetSpineItem(kPosFirst); !file.isEmpty();
         file = m_pPackage->GetSpineItem(kPosNext))
        m_spine.append(CSmilSequence(static_cast<int>(m_spine.size()), file));
    if (m_spine.isEmpty())
        return false;
    m_nSpineIndex = 0;
    if (!ReadSmil(m_spine.at(0).m_strHref))
        return false;
    const int kinds = m_pSmil->GetMediaKinds();
    m_bHasAudio = (kinds & 1) != 0;
    m_bHasText = (kinds & 2) != 0;
    return true;
}

// stub until loading lands
bool CLektoDoc::ReadSmil(const QString& ref)
{
    QString file = ref;
    QString fragment;
    SplitFragment(ref, file, fragment);
    if (!file.isEmpty() && !file.startsWith(QLatin1Char('/')))
        file = m_bstrBookFolder + file;
    if (!m_pSmil)
        m_pSmil = std::make_unique<CSmil>();
    for (int i = 0; i < m_spine.size(); ++i)
        if (GetFileNamePart(m_spine.at(i).m_strHref).compare(GetFileNamePart(file), Qt::CaseInsensitive) == 0)
            m_nSpineIndex = i;
    const int result = m_pSmil->Open(fragment.isEmpty() ? file : file + QLatin1Char('#') + fragment);
    return result > 0;
}

// stub until loading lands
int CLektoDoc::NavigateSpine(int code)
{
    int index = m_nSpineIndex;
    switch (code)
    {
    case kPosFirst:
        index = 0;
        break;
    case kPosPrior:
        --index;
        break;
    case kPosNext:
        ++index;
        break;
    case kPosLast:
        index = static_cast<int>(m_spine.size()) - 1;
        break;
    default:
        return 0;
    }
    if (index < 0 || index >= m_spine.size())
        return 0;
    m_nSpineIndex = index;
    return ReadSmil(m_spine.at(index).m_strHref) ? 1 : 0;
}

// stub until loading lands
void CLektoDoc::ResumePendingNavigation()
{
    CAppCore& app = TheAppCore();
    if (app.m_nPendingNavigation == 0 || !m_navMap.GetCurrentNavPoint())
        return;
    app.m_nPendingNavigation = 0;
    ReadSmil(m_navMap.GetCurrentNavPoint()->m_bstrContent);
}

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
