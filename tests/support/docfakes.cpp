/*
 * Records what the book document asks of its user interface and answers from values a test sets
 * beforehand. The frame, dialog, speech and application fakes install themselves in the
 * constructor and clear the slot in the destructor, so one of each kind can be in place at a time.
 * A dialog fake without an answer returns false, as Cancel does.
 */
#include "tests/support/docfakes.h"

#include "document/book/lektodoc.h"

// A hint of 7 counts for flags 3, a hint of 1 does not. Flags of 0 count every update.
int CFakeDocView::CountHint(quint32 flags) const
{
    int count = 0;
    for (const SUpdate& update : m_updates)
        if ((update.nHint & flags) == flags)
            ++count;
    return count;
}

CFakeDocView::CFakeDocView(CLektoDoc& doc, int kind) : m_nKind(kind), m_nOpenViewBit(0), m_pDoc(&doc)
{
    doc.AddView(this);
}

CFakeDocView::~CFakeDocView()
{
    Close();
}

// Can run twice, from CloseViewFrame and again from the destructor; clearing m_pDoc keeps the
// second run from removing the view again. The document has to be alive as long as the pointer is
// set.
void CFakeDocView::Close()
{
    m_bClosed = true;
    if (m_pDoc)
        m_pDoc->RemoveView(this);
    m_pDoc = nullptr;
}

CRecordingDocFrame::CRecordingDocFrame()
{
    SetDocFrame(this);
}
CRecordingDocFrame::~CRecordingDocFrame()
{
    SetDocFrame(nullptr);
}

bool CRecordingDocFrame::CreateViewFrame(CLektoDoc& doc, int kind)
{
    (void)doc;
    m_createdKinds.push_back(kind);
    return m_bCreateViews;
}

void CRecordingDocFrame::CloseViewFrame(CDocView* view)
{
    m_closedViews.push_back(view);
    if (auto* fake = dynamic_cast<CFakeDocView*>(view))
        fake->Close();
}

void CRecordingDocFrame::OnTitleChanged(CLektoDoc& doc)
{
    m_titles.append(doc.GetTitle());
}

CScriptedDocDialogs::CScriptedDocDialogs()
{
    SetDocDialogs(this);
}
CScriptedDocDialogs::~CScriptedDocDialogs()
{
    SetDocDialogs(nullptr);
}

bool CScriptedDocDialogs::RunNewBook(SNewBookData& data)
{
    // Copied before the answer overwrites data, so the list holds what the document offered.
    m_newBookShown.push_back(data);
    if (m_newBookAnswers.empty())
        return false;
    data = m_newBookAnswers.front();
    m_newBookAnswers.pop_front();
    return true;
}

bool CScriptedDocDialogs::RunOptionalContent(CCustomTestList& tests)
{
    ++m_nOptionalContentShown;
    // Without an answer function the left side is false and nothing is called; calling an empty
    // std::function would throw.
    return m_optionalContentAnswer && m_optionalContentAnswer(tests);
}

bool CScriptedDocDialogs::RunPageInfo(CLektoDoc& doc, CPageMap& pageMap)
{
    (void)doc;
    ++m_nPageInfoShown;
    return m_pageInfoAnswer && m_pageInfoAnswer(pageMap);
}

bool CScriptedDocDialogs::RunGotoTime(QString& text)
{
    m_gotoTimeShown.append(text);
    return m_onGotoTime && m_onGotoTime(text);
}

bool CScriptedDocDialogs::RunGotoPage(QString& label)
{
    ++m_nGotoPageShown;
    return m_onGotoPage && m_onGotoPage(label);
}

bool CScriptedDocDialogs::RunBookmarkList(QMap<int, QString>& lines, int& key)
{
    ++m_nBookmarkListShown;
    return m_onBookmarkList && m_onBookmarkList(lines, key);
}

bool CScriptedDocDialogs::RunNavList(const CNavList& list, int& target)
{
    ++m_nNavListShown;
    return m_onNavList && m_onNavList(list, target);
}

bool CScriptedDocDialogs::RunSaveFile(SSaveFileData& data)
{
    m_saveFileShown.push_back(data);
    if (m_saveFileAnswers.empty())
        return false;
    // Only the path is replaced; the other fields go back as the caller set them.
    data.strPath = m_saveFileAnswers.front();
    m_saveFileAnswers.pop_front();
    return true;
}

bool CScriptedDocDialogs::RunProperties(SPropertiesData& data)
{
    m_propertiesShown.push_back(data);
    return m_onProperties && m_onProperties(data);
}

bool CScriptedDocDialogs::RunMetaData(SMetaDataSheet& data)
{
    m_metaDataShown.push_back(data);
    return m_onMetaData && m_onMetaData(data);
}

CRecordingDocSpeech::CRecordingDocSpeech()
{
    SetDocSpeech(this);
}
CRecordingDocSpeech::~CRecordingDocSpeech()
{
    SetDocSpeech(nullptr);
}

CRecordingDocApplication::CRecordingDocApplication()
{
    SetDocApplication(this);
}
CRecordingDocApplication::~CRecordingDocApplication()
{
    SetDocApplication(nullptr);
}
