#pragma once

#include "document/book/dochost.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class CCustomTestList;
class CPageMap;

// Fakes of the book document's interfaces to the user interface (document/book/dochost.h). Each installs
// itself for its lifetime and restores the headless one; each records what it was asked.

// A view that records every update it is told.
class CFakeDocView : public CDocView
{
public:
    struct SUpdate
    {
        CDocView* pSender;
        quint32 nHint;
        void* pHintObject;
    };
    explicit CFakeDocView(int kind = 0, int openViewBit = 0) : m_nKind(kind), m_nOpenViewBit(openViewBit) {}
    // A view of a document: added to its view list now, removed when closed or destroyed.
    CFakeDocView(CLektoDoc& doc, int kind);
    ~CFakeDocView() override;
    CFakeDocView(const CFakeDocView&) = delete;
    CFakeDocView& operator=(const CFakeDocView&) = delete;
    // What destroying its frame does: the view leaves its document.
    void Close();

    void OnUpdate(CDocView* sender, quint32 hint, void* hintObject) override
    {
        m_updates.push_back({sender, hint, hintObject});
    }
    int GetViewKind() const override { return m_nKind; }
    int GetOpenViewBit() const override { return m_nOpenViewBit; }
    // How many updates carried every bit of the flags.
    int CountHint(quint32 flags) const;

    std::vector<SUpdate> m_updates;
    int m_nKind;
    int m_nOpenViewBit;
    CLektoDoc* m_pDoc = nullptr;
    bool m_bClosed = false;
};

class CRecordingDocFrame : public CDocFrame
{
public:
    CRecordingDocFrame();
    ~CRecordingDocFrame() override;
    CRecordingDocFrame(const CRecordingDocFrame&) = delete;
    CRecordingDocFrame& operator=(const CRecordingDocFrame&) = delete;

    bool HasMainWindow() const override { return m_bHasMainWindow; }
    void SetMessageText(const QString& text) override { m_statusTexts.append(text); }
    void AnnounceMessageText(const QString& text) override
    {
        m_statusTexts.append(text);
        m_announced.append(text);
    }
    void SendCommand(int commandId) override { m_commands.push_back(commandId); }
    bool CreateViewFrame(CLektoDoc& doc, int kind) override;
    void ActivateView(CDocView* view) override { m_activated.push_back(view); }
    void OnTitleChanged(CLektoDoc& doc) override;
    void BeginWaitCursor() override { ++m_nWaitDepth, ++m_nWaitCursors; }
    void EndWaitCursor() override { --m_nWaitDepth; }
    CDocView* GetActiveView() const override { return m_pActiveView; }
    bool HasActiveChildFrame() const override { return m_bActiveChildFrame; }
    // Records the view and closes it when it is a CFakeDocView.
    void CloseViewFrame(CDocView* view) override;

    bool m_bHasMainWindow = true;
    QStringList m_statusTexts;
    // The status texts that were also told to a screen reader.
    QStringList m_announced;
    std::vector<int> m_commands;
    std::vector<int> m_createdKinds;
    std::vector<CDocView*> m_activated;
    QStringList m_titles;
    // Answer of CreateViewFrame.
    bool m_bCreateViews = true;
    int m_nWaitDepth = 0;
    int m_nWaitCursors = 0;
    CDocView* m_pActiveView = nullptr;
    bool m_bActiveChildFrame = true;
    std::vector<CDocView*> m_closedViews;
};

// Answers the New Book dialog from a queue (an empty queue answers Cancel) and records the About data.
class CScriptedDocDialogs : public CDocDialogs
{
public:
    CScriptedDocDialogs();
    ~CScriptedDocDialogs() override;
    CScriptedDocDialogs(const CScriptedDocDialogs&) = delete;
    CScriptedDocDialogs& operator=(const CScriptedDocDialogs&) = delete;

    bool RunNewBook(SNewBookData& data) override;
    void RunAboutBook(const SAboutBookData& data) override { m_about.push_back(data); }
    // Each runs its answer function when set (its result is the dialog's: true for OK), else answers Cancel.
    bool RunOptionalContent(CCustomTestList& tests) override;
    bool RunPageInfo(CLektoDoc& doc, CPageMap& pageMap) override;
    // OK with m_strOpenFile, Cancel while it is empty.
    bool RunOpenBookFile(const QString& filter, const QString& defaultExtension, QString& path) override
    {
        m_openFileFilters.append(filter + QLatin1Char(' ') + defaultExtension);
        path = m_strOpenFile;
        return !m_strOpenFile.isEmpty();
    }
    // The sheets: the editor given changes the data and answers OK (true) or Cancel; none answers Cancel.
    bool RunProperties(SPropertiesData& data) override;
    bool RunMetaData(SMetaDataSheet& data) override;
    std::function<bool(SPropertiesData&)> m_onProperties;
    std::function<bool(SMetaDataSheet&)> m_onMetaData;
    // What each sheet showed, before the editor ran.
    std::vector<SPropertiesData> m_propertiesShown;
    std::vector<SMetaDataSheet> m_metaDataShown;

    // The next New Book dialog ends with OK and these values.
    void AnswerNewBook(const SNewBookData& data) { m_newBookAnswers.push_back(data); }
    // The next save-file dialog ends with OK and this path (an empty queue answers Cancel).
    bool RunSaveFile(SSaveFileData& data) override;
    void AnswerSaveFile(const QString& path) { m_saveFileAnswers.push_back(path); }
    std::vector<SSaveFileData> m_saveFileShown;

    // The navigation dialogs: each answer function gets what the dialog was shown with, edits it and
    // answers OK (true) or Cancel; none answers Cancel. Every showing is counted.
    bool RunGotoTime(QString& text) override;
    bool RunGotoPage(QString& label) override;
    bool RunBookmarkList(QMap<int, QString>& lines, int& key) override;
    bool RunNavList(const CNavList& list, int& target) override;
    bool HasDialog(int dialogId) const override { return !m_absentDialogs.contains(dialogId); }
    std::function<bool(QString&)> m_onGotoTime;
    std::function<bool(QString&)> m_onGotoPage;
    std::function<bool(QMap<int, QString>&, int&)> m_onBookmarkList;
    std::function<bool(const CNavList&, int&)> m_onNavList;
    QStringList m_gotoTimeShown;
    int m_nGotoPageShown = 0;
    int m_nBookmarkListShown = 0;
    int m_nNavListShown = 0;
    // Dialogs that answer HasDialog false (every other one is there).
    QList<int> m_absentDialogs;

    std::vector<SNewBookData> m_newBookShown;
    std::vector<SAboutBookData> m_about;
    std::function<bool(CCustomTestList&)> m_optionalContentAnswer;
    std::function<bool(CPageMap&)> m_pageInfoAnswer;
    int m_nOptionalContentShown = 0;
    int m_nPageInfoShown = 0;
    QString m_strOpenFile;
    QStringList m_openFileFilters;

private:
    std::deque<SNewBookData> m_newBookAnswers;
    std::deque<QString> m_saveFileAnswers;
};

class CRecordingDocSpeech : public CDocSpeech
{
public:
    CRecordingDocSpeech();
    ~CRecordingDocSpeech() override;
    CRecordingDocSpeech(const CRecordingDocSpeech&) = delete;
    CRecordingDocSpeech& operator=(const CRecordingDocSpeech&) = delete;

    bool IsAvailable() const override { return m_bAvailable; }
    bool IsSelfVoicing() const override { return m_bSelfVoicing; }
    void Speak(const QString& text) override { m_spoken.append(text); }
    void Stop() override { ++m_nStops; }
    void SetWordNotify(int messageId) override { m_nWordNotify = messageId; }

    bool m_bAvailable = true;
    bool m_bSelfVoicing = false;
    QStringList m_spoken;
    int m_nStops = 0;
    int m_nWordNotify = 0;
};

class CRecordingDocApplication : public CDocApplication
{
public:
    CRecordingDocApplication();
    ~CRecordingDocApplication() override;
    CRecordingDocApplication(const CRecordingDocApplication&) = delete;
    CRecordingDocApplication& operator=(const CRecordingDocApplication&) = delete;

    void AddToRecentFileList(const QString& path) override { m_recentFiles.append(path); }
    void OnOpenBook() override { ++m_nOpenBook; }
    CBookShelf* GetBookShelf() override { return m_pBookShelf; }
    // Counts instead of writing a file.
    void SaveBookshelf() override { ++m_nShelfSaves; }
    void OnDocumentClosed(CLektoDoc& doc) override { m_closed.push_back(&doc); }

    QStringList m_recentFiles;
    int m_nOpenBook = 0;
    CBookShelf* m_pBookShelf = nullptr;
    int m_nShelfSaves = 0;
    std::vector<CLektoDoc*> m_closed;
};

// All four at once, for a test fixture.
struct SDocFakes
{
    CRecordingDocFrame frame;
    CScriptedDocDialogs dialogs;
    CRecordingDocSpeech speech;
    CRecordingDocApplication application;
};
