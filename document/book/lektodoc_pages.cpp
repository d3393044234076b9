// Print pages, navigation lists and text labels: page points placed from the SMIL current node, the page
// map kept in step with the nav points (prune, re-link, the "pagenum" custom test, label audio), the
// navigation lists kept in step with the nav points of their class, the class of a SMIL element, and the
// audio selection taken as the label of a page, a heading or the title.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/navrefindex.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "model/nav/navref.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"

#include <QDir>
#include <QHash>

namespace
{
const QString kPageNum = QStringLiteral("pagenum");
const QString kNoClass = QStringLiteral("(none)");
const QString kClass = QStringLiteral("class");
const QString kCustomTest = QStringLiteral("customTest");
} // namespace

std::vector<CLektoDoc::SDocCommand> CLektoDoc::PagesCommands()
{
    return {
        {kCmdSelectionAsPage, &CLektoDoc::OnSetSelectionAsPageNumber, &CLektoDoc::OnUpdateNeedsSelection},
        {kCmdSelectionAsHeading, &CLektoDoc::OnSetSelectionAsHeading, &CLektoDoc::OnUpdateNeedsSelection},
        {kCmdSelectionAsTitle, &CLektoDoc::OnSetSelectionAsTitle, &CLektoDoc::OnUpdateNeedsSelection},
        {kCmdAssociateHeadings, &CLektoDoc::OnAssociateHeadingsWithContent, nullptr},
        {kCmdProperties, &CLektoDoc::OnProperties, nullptr},
        {kCmdMetaData, &CLektoDoc::OnMetaData, nullptr},
    };
}

void CLektoDoc::PreparePagePoint(CPagePoint& page)
{
    if (page.m_bstrClass.isEmpty())
        page.m_bstrClass = kPageNum;
    if (page.m_bstrType.isEmpty())
        page.m_bstrType = QStringLiteral("normal");
    if (CNavPoint* ancestor = m_navMap.GetNcxAncestor(m_navMap.GetCurrentNavPoint()))
        page.m_bstrMapRef = ancestor->m_bstrId;
    if (m_pSmil)
    {
        const CXmlNode node = m_pSmil->GetCurrentNode();
        if (node)
        {
            page.SetContentSrc(GetFileNamePart(m_pSmil->GetPath()),
                               m_pSmil->GetAttribute(node, QStringLiteral("id")));
            m_pSmil->SetAttribute(node, kCustomTest, page.m_bstrClass);
            m_pSmil->SetAttribute(node, QStringLiteral("pageRef"), page.m_bstrId);
        }
    }
}

int CLektoDoc::SetPagePoint(std::unique_ptr<CPagePoint> page)
{
    if (!page)
        return 0;
    page->m_bstrId = m_pageMap.MakeUniquePageId();
    PreparePagePoint(*page);
    // The page goes where its par lies in reading order, whatever page was current.
    m_pageMap.m_nCurrent = PageIndexInReadingOrder(page->m_bstrContent) - 1;
    CPagePoint* made = m_pageMap.InsertPage(std::move(page));
    GiveNewPageAValueOfItsOwn(made);
    if (m_pNcx)
        m_pNcx->SetModified(true);
    return 1;
}

int CLektoDoc::AppendPagePoint(std::unique_ptr<CPagePoint> page, CPageMap::CAppender& appender)
{
    if (!page)
        return 0;
    page->m_bstrId = appender.MakeUniquePageId();
    PreparePagePoint(*page);
    CPagePoint* made = appender.Append(std::move(page));
    GiveNewPageAValueOfItsOwn(made, &appender);
    if (m_pNcx)
        m_pNcx->SetModified(true);
    return 1;
}

void CLektoDoc::GiveNewPageAValueOfItsOwn(CPagePoint* made, const CPageMap::CAppender* appender)
{
    if (!made || !made->m_bAutoNumber)
        return;
    // Renumbering numbers the automatic pages only: between pages of fixed numbers (a book read from its
    // files) a new page takes the number of the page after it. Pages of one type keep numbers of their own,
    // so such a page gets the number after the highest of its type, fixed, and the producer is told.
    const QString type = made->GetTypeWord();
    const int value = made->GetWrittenValue();
    int highest = 0;
    bool bTaken = false;
    if (appender)
    {
        highest = appender->HighestWrittenValue(type);
        bTaken = appender->HasWrittenValue(type, value);
    }
    else
        for (const auto& other : m_pageMap)
        {
            if (other.get() == made || other->GetTypeWord() != type)
                continue;
            highest = std::max(highest, other->GetWrittenValue());
            bTaken = bTaken || other->GetWrittenValue() == value;
        }
    if (!bTaken)
        return;
    made->m_bAutoNumber = 0;
    made->m_nValue = highest + 1;
    made->m_label.m_bstrText = QString::number(made->m_nValue);
    MessageBoxById(kIdsNewPageValue, QString::number(value), made->m_label.m_bstrText);
}

int CLektoDoc::PageIndexInReadingOrder(const QString& content)
{
    const int count = m_pageMap.GetSize();
    QString file;
    QString fragment;
    SplitFragment(content, file, fragment);
    const QString folder = m_pPackage ? GetFolderPart(m_pPackage->GetPath()) : m_bstrBookFolder;
    const auto spineIndex = [&](const QString& name)
    { return name.isEmpty() ? -1 : FindSpineEntry(QDir::isAbsolutePath(name) ? name : folder + name); };
    const int spine = spineIndex(file);
    // The places of the elements of the current SMIL file, in document order, made only when a page of
    // the same file needs them.
    QHash<QString, int> places;
    const bool bCurrentFile =
        m_pSmil && m_pSmil->HasDocument() && spine >= 0 && FindSpineEntry(m_pSmil->GetPath()) == spine;
    const auto place = [&](const QString& id) -> int
    {
        if (!bCurrentFile)
            return -1;
        if (places.isEmpty())
        {
            CXmlNodeList nodes;
            m_pSmil->SelectNodes(QStringLiteral("//*[@id]"), nodes);
            int n = 0;
            for (const CXmlNode& node : nodes)
                places.insert(m_pSmil->GetAttribute(node, QStringLiteral("id")), n++);
        }
        return places.value(id, -1);
    };
    if (spine < 0)
        return count;
    const int own = place(fragment);
    // Before the first page known to come after it; pages whose place is not known are passed over.
    for (int i = 0; i < count; ++i)
    {
        QString otherFile;
        QString otherFragment;
        SplitFragment(m_pageMap.GetAt(i)->m_bstrContent, otherFile, otherFragment);
        const int otherSpine = spineIndex(otherFile);
        if (otherSpine < 0)
            continue;
        if (otherSpine > spine)
            return i;
        if (otherSpine < spine || own < 0)
            continue;
        const int otherPlace = place(otherFragment);
        if (otherPlace > own)
            return i;
    }
    return count;
}

void CLektoDoc::AddPageNumTestTo(CCustomTestList& tests)
{
    CCustomTest test;
    test.SetTitle(QStringLiteral("pages"));
    test.SetId(kPageNum);
    test.SetDefaultState(1);
    test.m_bCreateNavList = 0;
    tests.Add(test);
}

void CLektoDoc::UpdatePageMap()
{
    TraceLog(QStringLiteral("UpdatePageMap()\n"));

    // Prune: a page stays while some nav point refers to its place as a whole reference ("#p1" is not
    // "#p12", which a page whose place is gone would otherwise match). A page that begins at an element
    // inside a par (a DAISY 2.02 NCC may point at the text element) is the page of that par. Only the SMIL
    // file loaded now is edited: while one is loaded, a page of another file keeps its place.
    {
        const SNavRefIndex& index = NavRefIndex();
        const QString smilName = m_pSmil && m_pSmil->HasDocument() ? GetFileNamePart(m_pSmil->GetPath()) : QString();
        const auto referred = [&](const QString& content)
        {
            if (index.Find(content))
                return true;
            if (SNavRefIndex::KeyOf(content).isEmpty())
                for (int p = 0; p < m_navMap.GetSize(); ++p)
                    if (ContentHoldsReference(m_navMap.GetNavPointAt(p)->m_bstrContent, content))
                        return true;
            return false;
        };
        for (int i = 0; i < m_pageMap.GetSize();)
        {
            const QString& content = m_pageMap.GetAt(i)->m_bstrContent;
            bool bKept = referred(content);
            const QString file = ContentFileOf(content);
            const bool bThisFile = !smilName.isEmpty() && !file.isEmpty() &&
                                   GetFileNamePart(file).compare(smilName, Qt::CaseInsensitive) == 0;
            if (!bKept && !smilName.isEmpty() && !file.isEmpty() && !bThisFile)
                bKept = true;
            if (!bKept && bThisFile)
            {
                // The par around the element the page names, referred to by its own id.
                CXmlNode par = m_pSmil->FindElementByAttribute("id", ContentFragmentOf(content));
                while (par && m_pSmil->GetLocalName(par) != QLatin1String("par"))
                    par = m_pSmil->GetParentElement(par);
                const QString parId = par ? m_pSmil->GetAttribute(par, QStringLiteral("id")) : QString();
                bKept = !parId.isEmpty() && parId != ContentFragmentOf(content) &&
                        referred(file + QLatin1Char('#') + parId);
            }
            if (bKept)
                ++i;
            else
                m_pageMap.RemoveAt(i);
        }
    }

    // Re-link in document order: a page-number point names the page before it, every later point the page
    // it matched. A page-number point that finds no page leaves the search where it was, so the pages
    // after it still match their own points.
    CNavPoint* noted = m_navMap.GetCurrentNavPoint();
    if (CNavPoint* root = m_navMap.GetRootNavPoint())
    {
        const CPagePoint* last = nullptr;
        int next = 0;
        for (CNavPoint* point = m_navMap.SetCurrentNavPoint(root); point;
             point = m_navMap.SetCurrentNavPoint(m_navMap.GetNextNavPoint(CNavMap::kAnyLevel)))
        {
            if (last)
                point->m_bstrPageRef = last->m_bstrId;
            if (point->m_bstrElementType != kPageNum)
                continue;
            for (int k = next; k < m_pageMap.GetSize(); ++k)
            {
                CPagePoint* page = m_pageMap.GetAt(k);
                if (!ContentHoldsReference(point->m_bstrContent, page->m_bstrContent))
                    continue;
                last = page;
                if (CNavPoint* ancestor = m_navMap.GetNcxAncestor(point))
                    page->m_bstrMapRef = ancestor->m_bstrId;
                next = k;
                break;
            }
        }
    }
    if (noted)
        m_navMap.SetCurrentNavPoint(noted);

    // The "pagenum" custom test is there exactly while the map holds pages.
    if (m_pSmil || m_pNcx)
    {
        CCustomTestList tests;
        if (m_pSmil)
            m_pSmil->ReadCustomTests(tests);
        else
            m_pNcx->ReadCustomTests(tests);
        const int at = tests.FindById(kPageNum);
        bool bChanged = false;
        if (!m_pageMap.IsEmpty() && at < 0)
        {
            AddPageNumTestTo(tests);
            bChanged = true;
        }
        else if (m_pageMap.IsEmpty() && at >= 0)
        {
            tests.RemoveAt(at);
            bChanged = true;
        }
        if (bChanged)
        {
            if (m_pSmil)
                m_pSmil->WriteCustomTests(tests);
            if (m_pNcx)
                m_pNcx->WriteCustomTests(tests);
        }
    }

    for (int i = 0; i < m_pageMap.GetSize(); ++i)
    {
        CPagePoint* page = m_pageMap.GetAt(i);
        FillLabelAudio(page->m_bstrContent, page->m_label.m_audio);
    }
}

void CLektoDoc::FillLabelAudio(const QString& content, AUDIOINFO& clip)
{
    if (!m_pSmil || !m_pSmil->HasDocument())
        return;
    // Only a place in the SMIL file loaded now: an id of another file may name some other element here.
    const QString file = ContentFileOf(content);
    if (content.contains(QLatin1Char('#')) && !file.isEmpty() &&
        GetFileNamePart(file).compare(GetFileNamePart(m_pSmil->GetPath()), Qt::CaseInsensitive) != 0)
        return;
    const CXmlNode par = m_pSmil->GetParNode(ContentFragmentOf(content));
    if (par.IsNull())
        return;
    CXmlNode audio;
    m_pSmil->SelectSingleNode(QStringLiteral("descendant::audio"), audio, par);
    if (!audio)
        return;
    AUDIOINFO own;
    m_pSmil->GetNodeAudioInfo(audio, own, -1);
    // A label taken from its par's audio before a later mark divided that audio (a mark made while
    // recording, or inserted audio split at a mark) would run on into the pars after it: it becomes the
    // page's own clip again. A label that ends within the clip (a selection, or the stretch up to the next
    // mark) stays.
    constexpr int kLabelMarginMs = 50;
    const bool bTakenFromPar = clip.m_nClipBegin == own.m_nClipBegin &&
                               GetFileNamePart(clip.m_bstrSrc) == GetFileNamePart(own.m_bstrSrc);
    if (clip.GetDuration() == 0 || (bTakenFromPar && clip.m_nClipEnd > own.m_nClipEnd + kLabelMarginMs))
        clip = own;
}

void CLektoDoc::UpdateNavList(CNavList& list, CNavMap& navMap)
{
    TraceLog(QStringLiteral("Updating nav list \"") + list.m_bstrId + QStringLiteral("\".\n"));

    // The first point (array order) of each fragment.
    QHash<QString, CNavPoint*> byFragment;
    byFragment.reserve(navMap.GetSize());
    for (int i = 0; i < navMap.GetSize(); ++i)
    {
        CNavPoint* point = navMap.GetNavPointAt(i);
        const QString fragment = point->GetContentFragment();
        if (!byFragment.contains(fragment))
            byFragment.insert(fragment, point);
    }

    for (int i = 0; i < list.GetSize();)
    {
        CNavTarget& target = list.ElementAt(i);
        CNavPoint* point = byFragment.value(target.GetContentFragment(), nullptr);
        if (point && point->m_bstrElementType == list.m_bstrClass)
        {
            target.m_bstrContent = point->m_bstrContent;
            ++i;
        }
        else
            list.RemoveAt(i);
    }

    int cursor = 0;
    for (int p = 0; p < navMap.GetSize(); ++p)
    {
        CNavPoint* point = navMap.GetNavPointAt(p);
        if (point->m_bstrElementType != list.m_bstrClass)
            continue;
        const QString fragment = point->GetContentFragment();
        int found = -1;
        for (int t = 0; t < list.GetSize() && found < 0; ++t)
            if (list.GetAt(t).GetContentFragment() == fragment)
                found = t;
        if (found >= 0)
        {
            cursor = found + 1;
            continue;
        }
        CNavTarget target;
        target.m_bstrId = list.MakeUniqueTargetId();
        target.m_bstrClass = point->m_bstrElementType;
        target.m_bstrContent = point->m_bstrContent;
        if (CNavPoint* ancestor = navMap.GetNcxAncestor(point))
            target.m_bstrMapRef = ancestor->m_bstrId;
        target.m_nValue = cursor + 1;
        target.m_label.m_bstrText = QString::number(cursor + 1);
        list.InsertAt(cursor, target);
        ++cursor;
    }

    for (CNavTarget& target : list)
        FillLabelAudio(target.m_bstrContent, target.m_label.m_audio);
}

void CLektoDoc::AddNavList(CNavList& list)
{
    UpdateNavList(list, m_navMap);
    if (m_navLists.FindListByClass(list.m_bstrClass) < 0)
    {
        for (CNavTarget& target : list)
            if (const int value = StringToLong(target.m_label.m_bstrText); value != 0)
                target.m_nValue = value;
        m_navLists.Add(list);
        // The NCX gains the list when it is saved: closing the book asks for that save.
        if (m_pNcx)
            m_pNcx->SetModified(true);
        if (list.IsEmpty())
            MessageBoxById(kIdsEmptyNavList, list.m_bstrClass);
    }
    UpdateAllViews(nullptr, kHintNavLists);
}

void CLektoDoc::RemoveNavList(int index)
{
    if (index < 0 || index >= m_navLists.GetSize())
        return;
    if (ThePrompt().Ask(FormatMessageById(kIdsRemoveNavList, m_navLists.GetAt(index).m_bstrClass),
                        EPromptButtons::YesNo, EPromptIcon::Question) == EPromptAnswer::No)
        return;
    m_navLists.RemoveAt(index);
    UpdateAllViews(nullptr, kHintNavLists);
    if (m_pNcx)
        m_pNcx->SetModified(true);
}

void CLektoDoc::SetTextLabel(const QString& id, const QString& newClass)
{
    if (id.isEmpty() || newClass.isNull() || !m_pSmil || !m_pSmil->HasDocument())
        return;
    // The id is matched as a value, never spliced into an XPath.
    const CXmlNode element = m_pSmil->FindElementByAttribute("id", id);
    if (element.IsNull())
        return;
    auto updateListOf = [this](const QString& cls)
    {
        const int at = m_navLists.FindListByClass(cls);
        if (at >= 0)
            UpdateNavList(m_navLists.ElementAt(at), m_navMap);
    };

    const QString oldClass = m_pSmil->GetAttribute(element, kClass);
    if (oldClass == kPageNum)
    {
        if (const CPagePoint* page = m_pageMap.GetPageBySmilRef(id))
        {
            m_pageMap.RemovePage(page);
            UpdatePageMap();
            if (m_pNcx)
                m_pNcx->SetModified(true);
        }
    }
    else
        updateListOf(oldClass);

    if (!newClass.isEmpty() && newClass != kNoClass)
    {
        m_pSmil->SetAttribute(element, kClass, newClass);
        if (newClass == kPageNum)
        {
            UpdateAllViews(nullptr, HintWithCommand(kHintAudioClip, kCmdNavigateFirst));
            // The page begins at the element labelled, whatever was current before.
            m_pSmil->SetCurrentNode(element);
            SetPagePoint(std::make_unique<CPagePoint>());
            UpdatePageMap();
        }
        else
            updateListOf(newClass);
    }
    else
        m_pSmil->RemoveAttribute(element, kClass);

    m_pSmil->RemoveAttribute(element, kCustomTest);
    CCustomTestList tests;
    m_pSmil->ReadCustomTests(tests);
    if (!newClass.isEmpty() && tests.FindById(newClass) >= 0)
    {
        m_pSmil->SetAttribute(element, kCustomTest, newClass);
        m_pSmil->SetModified(true);
    }
}

bool CLektoDoc::MakeSelectionClip(const AUDIOINFO& clip, AUDIOINFO& out)
{
    if (!theAudioCtl.HasSelection(clip.m_nBuffer))
        return false;
    int begin = 0;
    int end = 0;
    if (!theAudioCtl.GetSelection(clip.m_nBuffer, begin, end, false))
        return false;
    out = clip;
    out.m_nClipBegin = begin;
    out.m_nClipEnd = end;
    out.m_nBuffer = m_nMainBuffer;
    out.m_bstrSrc = theAudioCtl.GetBufferPath(m_nMainBuffer);
    return true;
}

void CLektoDoc::OnSetSelectionAsPageNumber()
{
    const AUDIOINFO* clip = GetClip(kPosCurrent);
    CPagePoint* page = m_pageMap.GetCurrentPage();
    AUDIOINFO copy;
    if (!clip || !page || !MakeSelectionClip(*clip, copy))
        return;
    page->m_label.m_audio = copy;
    // The page list lives in the NCX: without the mark a close that asks nothing would lose the label.
    if (m_pNcx)
        m_pNcx->SetModified(true);
    ClearSelection();
    PlayPageAudio();
}

void CLektoDoc::OnSetSelectionAsTitle()
{
    const AUDIOINFO* clip = GetClip(kPosCurrent);
    AUDIOINFO copy;
    if (!clip || !MakeSelectionClip(*clip, copy))
        return;
    TraceLog(QStringLiteral("Setting title audio to selection.\n"));
    SetBookTitle(QString(), &copy);
    ClearSelection();
    PlayTitleAudio();
}

void CLektoDoc::OnSetSelectionAsHeading()
{
    CNavPoint* point = m_navMap.GetCurrentNavPoint();
    if (m_navMap.GetSize() == 0 || !point)
        return;
    AUDIOINFO* clip = nullptr;
    if (point->m_bInNcx)
        clip = &point->m_label.m_audio;
    else if (CPagePoint* page = m_pageMap.GetPageBySmilRef(point->GetContentFragment()))
        clip = &page->m_label.m_audio;
    else if (const int at = m_navLists.FindListByClass(point->m_bstrElementType); at >= 0)
    {
        CNavList& list = m_navLists.ElementAt(at);
        if (const int t = list.FindTargetBySmilRef(point->m_bstrContent); t >= 0)
            clip = &list.ElementAt(t).m_label.m_audio;
    }
    if (!clip)
        PlayOffSound();
    else
    {
        clip->m_nBuffer = m_nMainBuffer;
        clip->m_bstrSrc = theAudioCtl.GetBufferPath(m_nMainBuffer);
        if (theAudioCtl.HasSelection(m_nMainBuffer))
        {
            int begin = 0;
            int end = 0;
            if (theAudioCtl.GetSelection(m_nMainBuffer, begin, end, false))
            {
                clip->m_nClipBegin = begin;
                clip->m_nClipEnd = end;
            }
            ClearSelection();
        }
        theAudioCtl.PlayClip(clip, 0);
    }
    if (m_pNcx)
        m_pNcx->SetModified(true);
}
