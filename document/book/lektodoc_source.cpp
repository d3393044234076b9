// Applying the edited text of the XML source view to the book file of its kind.
#include "document/book/lektodoc.h"

#include "document/book/dochost.h"

#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/distinfo/distinfo.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"

// Every kind parses the text into its document object first. A text that does not parse is reported by the
// parser (file, line, column) and leaves the object, and everything built from it, exactly as it was: the
// maps built from an NCX, for instance, may hold edits made since the view showed the text.
bool CLektoDoc::UpdateFromSourceText(const QString& text, int kind)
{
    CDocWaitCursor wait;
    bool bLoaded = false;
    switch (kind)
    {
    case kBookFilePackage:
        if (!m_pPackage)
            break;
        TraceLog(QStringLiteral("Updating package file from code view.\n"));
        if (m_pPackage->LoadXml(text))
        {
            bLoaded = true;
            // The shelf entry found under the old identifier follows the book to its new one, so its marks
            // stay with it.
            CBookShelfItem* entry = GetBookmarkData() ? m_pShelfItem : nullptr;
            m_pPackage->GetIdentifier(m_bstrUid, m_bstrUidElementId);
            if (entry)
                entry->m_bstrUid = m_bstrUid;
            m_pPackage->SetModified(true);
        }
        break;
    case kBookFileNcx:
        if (!m_pNcx)
            break;
        TraceLog(QStringLiteral("Updating NCX file from code view.\n"));
        if (m_pNcx->LoadXml(text))
        {
            bLoaded = true;
            // An edit: closing asks to save it, and the save writes the NCX from the maps rebuilt here.
            m_pNcx->SetModified(true);
            // The root's content is the book's, not the NCX's: the SMIL file and seq the book opened on.
            const CNavPoint* oldRoot = m_navMap.GetRootNavPoint();
            const QString rootContent = oldRoot ? oldRoot->m_bstrContent : QString();
            m_pNcx->BuildNavMap(&m_navMap);
            m_pNcx->BuildPageMap(&m_pageMap);
            // The lists are written back from m_navLists at every save: read from the text, so an edited
            // list is kept.
            m_pNcx->ReadNavLists(m_navLists);
            ReadProjectFile();
            // The nav map holds the NCX points only now, and none of them is current: the pars of the SMIL
            // files are mapped again, as when the book was opened.
            MapSpineAgain();
            if (CNavPoint* root = m_navMap.GetRootNavPoint(); root && !rootContent.isEmpty())
            {
                root->m_bstrContent = rootContent;
                m_navMap.NoteChanged();
            }
            UpdateAllViews(nullptr, kHintNavPoint | kHintNavTree);
            UpdateAllViews(nullptr, kHintNavLists);
        }
        break;
    case kBookFileSmil:
        if (!m_pSmil)
            break;
        TraceLog(QStringLiteral("Updating SMIL file from code view.\n"));
        if (m_pSmil->LoadXml(text))
        {
            bLoaded = true;
            m_pSmil->SetModified(true);
            MarkBookmarksInSmil();
            UpdateSmilMap(m_pSmil.get());
            // The map sends no tree hint of its own once the book is open (files change under playback
            // then); a commit may have added or removed pars the contents view shows.
            if (m_bComplete)
                UpdateAllViews(nullptr, kHintNavTree);
        }
        break;
    case kBookFileText:
        if (!m_pText)
            break;
        TraceLog(QStringLiteral("Updating text content file from code view.\n"));
        if (m_pText->LoadXml(text))
        {
            bLoaded = true;
            m_pText->SetModified(true);
            UpdateAllViews(nullptr, kHintTextContent | kHintTextElement);
        }
        break;
    case kBookFileBookmarks:
        if (CBookShelf* shelf = TheDocApplication().GetBookShelf())
        {
            if (!shelf->LoadXml(text))
                break;
            // The text is written as it stands: the shelf's own save would write its items, read from the
            // old file, back over the edits (a removed bookmark would come back). The file that could not
            // be written (the writer says why) did not take the text.
            bLoaded = shelf->CXmlDomDoc::Save() != 0;
            // The items are read again whether or not the file was written: they must match the file.
            m_pShelfItem = nullptr;
            TheDocApplication().ReloadBookshelf();
            GetBookmarkData();
            MarkBookmarksInSmil();
        }
        break;
    case kBookFileDistInfo:
        if (m_pDistInfo && m_pDistInfo->LoadXml(text))
        {
            bLoaded = true;
            m_pDistInfo->SetModified(true);
        }
        break;
    default:
        break;
    }
    NavigateSmil(kPosCurrent);
    return bLoaded;
}
