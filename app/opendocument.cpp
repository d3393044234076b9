// Opening documents: every way of opening a book ends in OpenDocumentFile, which turns the request into a
// book path, lets the user choose where a location holds several books, stops the current book, and has a
// new document open the book. Also New, Open File, the recent-file list and the question before quitting.

#include "app/lektoapp.h"

#include "app/mainframe.h"
#include "app/recentfilelist.h"
#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/profilekeys.h"
#include "model/common/progress.h"
#include "model/common/prompt.h"
#include "model/package/dtbook3package.h"
#include "model/text/htmlcleanupahead.h"
#include "platform/net/vxinternetsession.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <optional>

namespace
{
// How long an open whose clean-up has ended waits for a dialog or long operation in its way, in ms.
constexpr int kPendingOpenRetryMs = 100;

// The reader whose clean-up of the file runs ahead of its open: HTML pages and ncc.html files on this
// computer (a network address would be read twice).
std::optional<EHtmlReader> ReaderToCleanAhead(const QString& path)
{
    if (!CVxInternetSession::IsLocalAddress(path))
        return std::nullopt;
    switch (CLektoDoc::GetFileKind(path))
    {
    case kFileKindNcc:
        return EHtmlReader::Ncc;
    case kFileKindHtml:
        return EHtmlReader::Import;
    default:
        return std::nullopt;
    }
}

void RaiseMainWindow(CMainFrame* frame)
{
    if (!frame)
        return;
    frame->raise();
    frame->activateWindow();
}
} // namespace

bool CQtKeyState::IsCtrlDown() const
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
}

bool CQtKeyState::IsShiftDown() const
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

CLektoDoc* CLektoApp::CreateBookDocument()
{
    if (m_hooks.newDocument)
        return m_hooks.newDocument();
    std::unique_ptr<CLektoDoc> doc = CLektoDoc::CreateObject();
    if (!doc || !doc->OnNewDocument())
        return nullptr;
    m_documents.push_back(std::move(doc));
    CLektoDoc* made = m_documents.back().get();
    // With a main window the document comes with its first frame, which makes it the active book.
    if (CMainFrame* frame = GetMainWnd(); frame && !frame->OpenDocumentFrame(*made))
    {
        frame->CloseDocumentFrames(*made);
        m_documents.pop_back();
        return nullptr;
    }
    return made;
}

void CLektoApp::CloseBookDocument(CLektoDoc* doc)
{
    if (!doc)
        return;
    doc->OnCloseDocument();
    // A book whose close did not finish stays: the user kept changes that could not be saved, or the close
    // waits for busy audio buffers and lets the book go when it finishes (OnDocumentClosed).
    if (!doc->IsClosed())
        return;
    ReleaseDocument(doc);
}

void CLektoApp::ReleaseDocument(CLektoDoc* doc)
{
    const auto owned = std::find_if(m_documents.begin(), m_documents.end(),
                                    [doc](const std::unique_ptr<CLektoDoc>& d) { return d.get() == doc; });
    if (owned == m_documents.end())
        return;
    // The frames hold views of the document: they go first.
    if (CMainFrame* frame = GetMainWnd())
        frame->CloseDocumentFrames(*doc);
    m_documents.erase(owned);
}

void CLektoApp::OnDocumentClosed(CLektoDoc& doc)
{
    CLektoDoc* closed = &doc;
    QTimer::singleShot(0, &m_deferredCalls,
                       [this, closed]
                       {
                           // Only a document still held and closed by then: one released meanwhile is not
                           // looked at.
                           for (const auto& held : m_documents)
                               if (held.get() == closed && closed->IsClosed())
                               {
                                   ReleaseDocument(closed);
                                   return;
                               }
                       });
}

CLektoDoc* CLektoApp::OpenDocumentFile(const QString& request, std::function<void(CLektoDoc*)> whenOpened)
{
    TraceLog(QStringLiteral("Opening document file \"") + request + QStringLiteral("\".\n"));
    QString path = request;
    QString fragment;
    SplitFragment(request, path, fragment);
    CBookShelf* shelf = m_pBookShelf.get();

    // Without a path the user chooses the file first: the current book stays open until another one opens,
    // and stays untouched when the choice is cancelled.
    if (path.isEmpty())
    {
        TraceLog(QStringLiteral("Opening file dialog.\n"));
        if (!TheDocDialogs().RunOpenBookFile(CLektoDoc::OpenBookFilter(), QStringLiteral("opf"), path) ||
            path.isEmpty())
            return nullptr;
    }
    bool bOpen = false;
    // A message already said why nothing opens.
    bool bReported = false;
    if (!bOpen)
    {
        // A path the resolver refuses goes on as it is (after its message) and normally fails to open.
        QString resolved = path;
        if (ResolvePath(resolved))
            path = resolved;
        QString folder = GetFolderPart(path);
        int count = 0;
        const bool bHttp = path.startsWith(QLatin1String("http"));
        if (bHttp && path.right(3).compare(QLatin1String("opf"), Qt::CaseInsensitive) == 0)
            bOpen = true;
        else if (GetFileNamePart(path).right(4).compare(QLatin1String("dinf"), Qt::CaseInsensitive) == 0)
        {
            TraceLog(QStringLiteral("Processing \"distinfo\" file.\n"));
            count = CountBooksAt(path);
            if (!folder.endsWith(QLatin1Char('/')))
                folder += QLatin1Char('/');
            if (count == 1 && shelf && shelf->GetItemAt(0))
            {
                path = shelf->GetItemAt(0)->m_bstrPath;
                bOpen = true;
            }
        }
        else if (FileExists(path) != 0 || path.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
            bOpen = true;
        else if (!QFileInfo(path).isDir())
        {
            // A file or folder that is not there: said once. The folder around it may hold other books, but
            // they are not what was asked for.
            ThePrompt().Ask(QStringLiteral("\"%1\" was not found.").arg(path), EPromptButtons::Ok,
                            EPromptIcon::Warning);
            bReported = true;
        }
        else if (folder = WithSlash(path); IsFolderOrDistribution(folder) && shelf)
        {
            // The folder goes to the end of the search paths unless a remaining one already covers it.
            shelf->RemoveSearchPath(folder);
            bool bCovered = false;
            for (const QString& searchPath : shelf->m_arrSearchPaths)
                if (folder.startsWith(searchPath, Qt::CaseInsensitive))
                    bCovered = true;
            if (!bCovered)
                shelf->AddSearchPath(folder);
            count = CountBooksAt(folder);
        }

        if (!bOpen && count > 1)
        {
            TraceLog(QStringLiteral("Selecting from %1 books.\n").arg(count));
            QString chosen;
            if (m_hooks.runBookShelfDialog && m_hooks.runBookShelfDialog(*shelf, path, chosen) &&
                shelf->GetItemCount() > 0)
            {
                path = chosen;
                bOpen = true;
            }
        }
        else if (!bOpen && count == 1)
            for (int i = 0; i < shelf->GetItemCount(); ++i)
            {
                const CBookShelfItem* item = shelf->GetItemAt(i);
                if (item && item->m_bstrPath.startsWith(folder, Qt::CaseInsensitive))
                {
                    path = item->m_bstrPath;
                    bOpen = true;
                    break;
                }
            }
        else if (!bOpen && count == 0 && !bReported && !bHttp)
            ThePrompt().Ask(QStringLiteral("No book was found in \"%1\".").arg(folder), EPromptButtons::Ok,
                            EPromptIcon::Warning);
    }

    CLektoDoc* newDoc = nullptr;
    if (bOpen)
    {
        // The same book asked for again while it is cleaned: that open goes on.
        if (m_pPendingOpen && m_pPendingOpen->path == path && m_pPendingOpen->fragment == fragment)
        {
            TraceLog(QStringLiteral("The book is being cleaned already.\n"));
            return nullptr;
        }
        // A later request replaces one that still waits.
        DropPendingOpen();
        const std::optional<EHtmlReader> reader = m_bCleanHtmlAhead ? ReaderToCleanAhead(path) : std::nullopt;
        if (!reader)
            newDoc = OpenFoundBook(path, fragment);
        else
        {
            // The old book stops at once, as for any open, and stays until the new one has opened.
            if (CLektoDoc* current = GetActiveBook())
            {
                current->UpdateAllViews(nullptr, kHintStop);
                current->UpdateLastMark();
            }
            auto pending = std::make_unique<SPendingOpen>();
            pending->path = path;
            pending->fragment = fragment;
            pending->whenOpened = std::move(whenOpened);
            pending->cleanUp =
                std::make_unique<CHtmlCleanUpAhead>(path, *reader, [this] { ContinuePendingOpen(); });
            m_pPendingOpen = std::move(pending);
        }
    }

    ShowProgress(false);
    RaiseMainWindow(GetMainWnd());
    if (!m_pPendingOpen && whenOpened)
        whenOpened(newDoc);
    return newDoc;
}

CLektoDoc* CLektoApp::OpenFoundBook(const QString& path, const QString& fragment)
{
    // The book open now: a book opened or closed while a clean-up worked is the one replaced.
    CLektoDoc* oldDoc = GetActiveBook();
    if (m_nPendingNavigation != 0)
    {
        CloseBookDocument(oldDoc);
        oldDoc = nullptr;
    }
    else if (oldDoc)
    {
        TraceLog(QStringLiteral("Stopping old document.\n"));
        oldDoc->UpdateAllViews(nullptr, kHintStop);
        oldDoc->UpdateLastMark();
    }
    CLektoDoc* newDoc = CreateBookDocument();
    if (newDoc)
    {
        TraceLog(QStringLiteral("Opening new document.\n"));
        if (!newDoc->OpenBook(path, fragment))
        {
            newDoc->m_bAlive = false;
            if (GetActiveBook())
                CloseBookDocument(newDoc);
            newDoc = nullptr;
        }
        else if (oldDoc)
        {
            TraceLog(QStringLiteral("Closing old document.\n"));
            oldDoc->m_bAlive = false;
            if (oldDoc->m_pPackage)
                AddToRecentFileList(oldDoc->GetBookFilePath());
            if (GetActiveBook())
                CloseBookDocument(oldDoc);
        }
    }
    TraceLog(QStringLiteral("Open document file complete.\n"));
    return newDoc;
}

void CLektoApp::ContinuePendingOpen()
{
    if (!m_pPendingOpen || !m_pPendingOpen->cleanUp->IsFinished())
        return;
    if (IsProgramEndRequested() || m_pUnattendedPrompt)
    {
        DropPendingOpen();
        return;
    }
    // The open replaces the book: not under a dialog, a menu or a long operation that works on it (their
    // loops run this too), but once they have ended.
    const CMainFrame* frame = GetMainWnd();
    if (IsProgressBusy() || QApplication::activeModalWidget() || QThread::currentThread()->loopLevel() > 1 ||
        (frame && frame->m_bMenuOpen))
    {
        QTimer::singleShot(kPendingOpenRetryMs, &m_deferredCalls, [this] { ContinuePendingOpen(); });
        return;
    }
    const std::unique_ptr<SPendingOpen> pending = std::move(m_pPendingOpen);
    TraceLog(QStringLiteral("Cleaned \"") + pending->path + QStringLiteral("\": opening it.\n"));
    CLektoDoc* newDoc = OpenFoundBook(pending->path, pending->fragment);
    ShowProgress(false);
    RaiseMainWindow(GetMainWnd());
    if (pending->whenOpened)
        pending->whenOpened(newDoc);
}

void CLektoApp::DropPendingOpen()
{
    if (!m_pPendingOpen)
        return;
    TraceLog(QStringLiteral("The open of \"") + m_pPendingOpen->path +
             QStringLiteral("\" is dropped while its file is cleaned.\n"));
    // Stops the clean-up and waits for its worker, which leaves within moments.
    m_pPendingOpen.reset();
}

void CLektoApp::OnFileOpen()
{
    OpenDocumentFile(QString());
}

void CLektoApp::OnFileNew()
{
    SNewBookData data;
    data.strUid = QStringLiteral("us_twk_") + QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    if (!TheDocDialogs().RunNewBook(data))
        return;
    // The new book is the later request: a book still being cleaned does not replace it.
    DropPendingOpen();
    // One book at a time: the old book stops now and is let go once the new one exists.
    CLektoDoc* oldDoc = GetActiveBook();
    if (oldDoc)
    {
        oldDoc->UpdateAllViews(nullptr, kHintStop);
        theAudioCtl.Stop();
    }
    CLektoDoc* newDoc = CreateBookDocument();
    if (!newDoc || GetActiveBook() != newDoc)
        return;
    if (!m_hooks.createBookFiles || !m_hooks.createBookFiles(*newDoc, data))
    {
        newDoc->m_bAlive = false;
        CloseBookDocument(newDoc);
        return;
    }
    if (oldDoc)
    {
        oldDoc->m_bAlive = false;
        if (oldDoc->m_pPackage)
            AddToRecentFileList(oldDoc->GetBookFilePath());
        CloseBookDocument(oldDoc);
    }
}

void CLektoApp::AddToRecentFileList(const QString& path)
{
    TraceLog(QStringLiteral("Adding ") + path + QStringLiteral(" to recent file list.\n"));
    if (m_pRecentFileList && !path.isEmpty())
    {
        QStringList& files = m_pRecentFileList->Files();
        files.removeAll(path);
        files.prepend(path);
        while (files.size() > m_pRecentFileList->GetSize())
            files.removeLast();
    }
    TraceLog(QStringLiteral("Add to recent file list complete.\n"));
}

void CLektoApp::OnOpenRecentFile(int index)
{
    if (!m_pRecentFileList || m_pRecentFileList->Files().isEmpty() || index < 0 ||
        index >= m_pRecentFileList->Files().size())
        return;
    const QString path = m_pRecentFileList->Files().at(index);
    TraceLog(QStringLiteral("MRU: open file %1, %2\n").arg(index).arg(path));
    OpenDocumentFile(path,
                     [this, path](CLektoDoc* opened)
                     {
                         if (!opened && m_pRecentFileList)
                             m_pRecentFileList->Files().removeAll(path);
                     });
}

bool CLektoApp::SaveAllModified()
{
    CLektoDoc* doc = GetActiveBook();
    if (!doc)
        return true;
    WriteSetting(kLoadRecent, 1);
    doc->OnCloseDocument();
    if (theAudioCtl.IsBufferBusy(-1))
    {
        doc->m_bClosing = false;
        // When the system ends the program nobody can keep it running.
        if (ThePrompt().CanAsk() &&
            ThePrompt().Ask(QStringLiteral("The program is busy. Quitting now will cause data to be lost.\n"),
                            EPromptButtons::OkCancel, EPromptIcon::Warning) == EPromptAnswer::Cancel)
            return false;
    }
    return true;
}
