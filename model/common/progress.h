#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The one progress window of a long operation: its message rows, its range and position, its cancel flag
// and its mirror log. This class holds every rule and is itself the headless form that tests and
// command-line conversions use; the dialog of app/ derives from it and shows what it holds.
class CProgressWindow
{
public:
    // Rows kept in the message list; older rows are dropped one per added text.
    static constexpr int kMaxRows = 100;

    // With a log path the mirror file is created anew (an existing file is emptied). A file that cannot
    // be created leaves the window without a mirror; the rows still appear.
    explicit CProgressWindow(const QString& logPath = QString());
    virtual ~CProgressWindow();
    CProgressWindow(const CProgressWindow&) = delete;
    CProgressWindow& operator=(const CProgressWindow&) = delete;

    // Lets pending events be handled (the Stop button, timers and posted requests run inside the step),
    // then stores a range or a position greater than 0 (the position limited to the range). 2 once the
    // cancel flag is set, else 1.
    int Step(int position, int range);
    // One row per line: only "\r\n" pairs and "^^" break lines, a lone "\r" or "\n" is dropped. Each line
    // is mirrored to the log file with its "\r\n" (UTF-8).
    void AddText(const QString& text);
    // The Stop button, Esc and the close command: sets the cancel flag, which stays set until the window
    // is destroyed. The window stays open (the operation closes it) and so does the mirror log, which the
    // operation may still write to.
    void Cancel() { m_bCancel = true; }

    bool IsCancelled() const { return m_bCancel; }
    int GetRange() const { return m_nRange; }
    int GetPosition() const { return m_nPosition; }
    const QStringList& GetRows() const { return m_rows; }
    bool HasLogFile() const { return m_logFile.isOpen(); }
    // True while Step is handling pending events.
    bool IsInStep() const { return m_bInStep; }

    // Shows or hides the window; nothing for the headless form.
    virtual void ShowWindow(bool show);

protected:
    // Handles the events waiting in the thread's queue.
    virtual void ProcessPendingEvents();
    // Called after a text added rows (the first row dropped when the list was over its size), and after
    // the range or the position changed.
    virtual void RowsChanged(int /*added*/, bool /*droppedFirst*/) {}
    virtual void BarChanged() {}

private:
    QStringList m_rows;
    int m_nRange = 0;
    int m_nPosition = 0;
    bool m_bCancel = false;
    bool m_bInStep = false;
    QFile m_logFile;
};

// The progress window on screen; null when none is shown.
extern CProgressWindow* g_pProgressDlg;

// Makes the window that ShowProgress shows, or null when none can be shown now (the main window is not a
// live window). The application installs one that makes its dialog; the default makes the headless form.
using ProgressWindowFactory = std::function<std::unique_ptr<CProgressWindow>(const QString& logPath)>;
void SetProgressWindowFactory(ProgressWindowFactory factory);

// Shows the one progress window (reusing one already shown, its list, flag and log unchanged) and
// returns it, or null when it cannot be made; with show false destroys it and returns null.
CProgressWindow* ShowProgress(bool show, const QString& logPath = QString());
CProgressWindow* GetProgressDlg();
// Step on the window: 0 without one, else 1, or 2 once cancelled.
int SetProgress(int position, int range);
// AddText on the window; nothing for an empty text or without a window.
void AddProgressText(const QString& text);
bool IsProgressCancelled();

// While a progress window is shown the program is busy: requests that would close or replace the
// document in use (open requests, disc removal) wait until it hides.
bool IsProgressBusy();
// Runs the action now when not busy; else queues it to run from the event loop after the window hides.
void RunWhenNotBusy(std::function<void()> action);

// Shows the progress window for a scope and hides it on every way out, early returns and exceptions
// included, so the main window is never left blocked.
class CProgressScope
{
public:
    explicit CProgressScope(const QString& logPath = QString()) { m_pWindow = ShowProgress(true, logPath); }
    ~CProgressScope() { ShowProgress(false); }
    CProgressScope(const CProgressScope&) = delete;
    CProgressScope& operator=(const CProgressScope&) = delete;

    CProgressWindow* Window() const { return m_pWindow; }

private:
    CProgressWindow* m_pWindow = nullptr;
};
