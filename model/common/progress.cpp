/*
 * Keeps at most one progress window alive and sends the free functions to it. g_pOwned owns the
 * window, while g_pProgressDlg is the plain pointer that the other functions test and that marks
 * the program as busy. Each step first lets pending events run, so a handler may call back into
 * this code, step the same window again or even hide it. A window hidden that way moves to
 * g_retired until its step has returned. Actions refused while busy wait in g_waiting and are
 * released when the window hides.
 */
#include "model/common/progress.h"

#include "model/common/logfile.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <vector>

CProgressWindow* g_pProgressDlg = nullptr;

namespace
{
ProgressWindowFactory g_factory;
std::unique_ptr<CProgressWindow> g_pOwned;
std::deque<std::function<void()>> g_waiting;
// Windows hidden while inside their own Step: freed once that step has returned.
std::vector<std::unique_ptr<CProgressWindow>> g_retired;

// A window still inside a step, perhaps an outer one further up the call stack, is kept for a
// later call.
void FreeRetired()
{
    std::erase_if(g_retired,
                  [](const std::unique_ptr<CProgressWindow>& window) { return !window->IsInStep(); });
}

// Posts the waiting actions to the event loop, so that none runs inside the operation that hid the window.
void ReleaseWaiting()
{
    while (!g_waiting.empty())
    {
        // Each action goes through RunWhenNotBusy again when its timer fires, because another
        // window may have been shown by then; in that case it returns to the queue.
        std::function<void()> action = std::move(g_waiting.front());
        g_waiting.pop_front();
        if (QCoreApplication::instance())
            QTimer::singleShot(0, QCoreApplication::instance(), [action] { RunWhenNotBusy(action); });
        else
            action();
    }
}
} // namespace

CProgressWindow::CProgressWindow(const QString& logPath)
{
    if (logPath.isEmpty())
        return;
    m_logFile.setFileName(logPath);
    // A failed open leaves the file closed, and AddText tests isOpen before each write.
    if (!m_logFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && g_bTrace)
        theLog.Write(
            QStringLiteral("Progress log %1 not created: %2.\n").arg(logPath, m_logFile.errorString()));
}

CProgressWindow::~CProgressWindow()
{
    if (m_logFile.isOpen())
        m_logFile.close();
}

int CProgressWindow::Step(int position, int range)
{
    // A handler may step this same window again. Putting back the saved value instead of false
    // keeps the flag set until the outermost step is over.
    const bool outer = m_bInStep;
    m_bInStep = true;
    // Events come before the result is worked out, so a cancel handled here is already reported by
    // this call.
    ProcessPendingEvents();
    m_bInStep = outer;
    // A handler hid the window meanwhile: it is no longer shown and goes once this step is over.
    if (std::any_of(g_retired.begin(), g_retired.end(),
                    [this](const std::unique_ptr<CProgressWindow>& window) { return window.get() == this; }))
    {
        const int result = m_bCancel ? 2 : 1;
        // Only the outermost step schedules the release, since outer ones still use the object. It
        // is posted because this method is still running on the window that would be freed.
        if (!outer && QCoreApplication::instance())
            QTimer::singleShot(0, QCoreApplication::instance(), FreeRetired);
        return result;
    }
    bool changed = false;
    // The range is stored before the position, which is limited by it: Step(150, 100) on a new
    // window stores 100 and 100.
    if (range != m_nRange && range > 0)
    {
        m_nRange = range;
        changed = true;
    }
    if (position != m_nPosition && position > 0)
    {
        m_nPosition = qMin(position, m_nRange);
        changed = true;
    }
    if (changed)
        BarChanged();
    return m_bCancel ? 2 : 1;
}

void CProgressWindow::AddText(const QString& text)
{
    QString normal = text;
    // "^^" stands in for the pairs while single "\r" and "\n" are removed: "a\r\nb\nc" becomes
    // "a^^bc" and ends as the rows "a" and "bc".
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("^^"));
    normal.remove(QLatin1Char('\r'));
    normal.remove(QLatin1Char('\n'));
    normal.replace(QStringLiteral("^^"), QStringLiteral("\r\n"));
    // The closing pair guarantees that the search below finds an end for every line. A text that
    // already ends in "\r\n" therefore adds an empty last row.
    normal += QStringLiteral("\r\n");

    int added = 0;
    qsizetype start = 0;
    while (start < normal.size())
    {
        const qsizetype end = normal.indexOf(QStringLiteral("\r\n"), start);
        const QString line = normal.mid(start, end - start);
        m_rows.append(line);
        if (m_logFile.isOpen())
        {
            m_logFile.write((line + QStringLiteral("\r\n")).toUtf8());
            m_logFile.flush();
        }
        start = end + 2;
        ++added;
    }
    // One row goes per call, however many were added: 100 rows and a text of three lines leave
    // 102.
    const bool dropped = m_rows.size() > kMaxRows;
    if (dropped)
        m_rows.removeFirst();
    RowsChanged(added, dropped);
}

void CProgressWindow::ShowWindow(bool) {}

void CProgressWindow::ProcessPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SetProgressWindowFactory(ProgressWindowFactory factory)
{
    // A window already shown stays; the new factory serves the next one made.
    g_factory = std::move(factory);
}

CProgressWindow* ShowProgress(bool show, const QString& logPath)
{
    if (show)
    {
        if (!g_pProgressDlg)
        {
            // The window is held locally first, so a factory that returns null leaves the globals
            // untouched and the program not busy.
            std::unique_ptr<CProgressWindow> window =
                g_factory ? g_factory(logPath) : std::make_unique<CProgressWindow>(logPath);
            if (!window)
                return nullptr;
            g_pOwned = std::move(window);
            g_pProgressDlg = g_pOwned.get();
        }
        g_pProgressDlg->ShowWindow(true);
        // Neither zero is stored, so a reused window keeps its bar; the call only lets events
        // through.
        SetProgress(0, 0);
        // Read again from the global, since a handler run by the step above may have hidden the
        // window; the result is then null.
        return g_pProgressDlg;
    }
    // Shows are not counted: the first hide ends the window, even after several shows.
    if (g_pProgressDlg)
    {
        g_pProgressDlg->ShowWindow(false);
        g_pProgressDlg = nullptr;
        // Hidden from inside its own step (a handler of the events the step lets through): the step still
        // runs on it, so it is freed after.
        if (g_pOwned && g_pOwned->IsInStep())
            g_retired.push_back(std::move(g_pOwned));
        // Does nothing when the window has just moved to g_retired, as the move left this pointer
        // null.
        g_pOwned.reset();
        FreeRetired();
        ReleaseWaiting();
    }
    return nullptr;
}

CProgressWindow* GetProgressDlg()
{
    return g_pProgressDlg;
}

int SetProgress(int position, int range)
{
    return g_pProgressDlg ? g_pProgressDlg->Step(position, range) : 0;
}

void AddProgressText(const QString& text)
{
    if (g_pProgressDlg && !text.isEmpty())
        g_pProgressDlg->AddText(text);
}

bool IsProgressCancelled()
{
    return g_pProgressDlg && g_pProgressDlg->IsCancelled();
}

bool IsProgressBusy()
{
    return g_pProgressDlg != nullptr;
}

void RunWhenNotBusy(std::function<void()> action)
{
    // Calling an empty std::function would throw.
    if (!action)
        return;
    if (IsProgressBusy())
        g_waiting.push_back(std::move(action));
    else
        action();
}
