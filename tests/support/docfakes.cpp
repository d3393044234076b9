#include "tests/support/docfakes.h"

#include "document/book/lektodoc.h"

int CFakeDocView::CountHint(quint32 flags) const
{
    int count = 0;
    for (const SUpdate& update : m_updates)
        if ((update.nHint & flags) == flags)
            ++count;
    return count;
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
    m_newBookShown.push_back(data);
    if (m_newBookAnswers.empty())
        return false;
    data = m_newBookAnswers.front();
    m_newBookAnswers.pop_front();
    return true;
}

bool CScriptedDocDialogs::RunSaveFile(SSaveFileData& data)
{
    m_saveFileShown.push_back(data);
    if (m_saveFileAnswers.empty())
        return false;
    data.strPath = m_saveFileAnswers.front();
    m_saveFileAnswers.pop_front();
    return true;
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
