#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

// Message boxes raised below app/. The application installs a prompt that shows a real message box;
// tests install a CRecordingPrompt; command-line runs keep the default, which prints to stderr.

enum class EPromptButtons
{
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
    RetryCancel,
    AbortRetryIgnore,
};

enum class EPromptIcon
{
    None,
    Information,
    Warning,
    Error,
    Question,
};

// Answers keep the framework's numeric values, which callers compare against.
enum class EPromptAnswer
{
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
};

class CPrompt
{
public:
    virtual ~CPrompt() = default;
    // Shows text with the given buttons and returns the button chosen.
    virtual EPromptAnswer Ask(const QString& text, EPromptButtons buttons = EPromptButtons::Ok,
                              EPromptIcon icon = EPromptIcon::None, const QString& caption = QString()) = 0;
    // False when nobody is there to answer (the system is ending the program): a caller with a question
    // whose answer matters decides without asking.
    virtual bool CanAsk() const { return true; }
};

// The prompt in force. Never null: without an installed prompt it is a CStderrPrompt.
CPrompt& ThePrompt();
// Installs a prompt (not owned; it must outlive its installation). nullptr restores the default.
void SetPrompt(CPrompt* prompt);

// The first (affirmative) answer of a button set: Ok, Yes, Retry or Abort.
EPromptAnswer DefaultAnswer(EPromptButtons buttons);

// Prints each text to stderr and answers the default button of its set.
class CStderrPrompt : public CPrompt
{
public:
    EPromptAnswer Ask(const QString& text, EPromptButtons buttons, EPromptIcon icon,
                      const QString& caption) override;
};

// A prompt in force for its lifetime: it installs itself and restores the prompt it found.
class CScopedPrompt : public CPrompt
{
public:
    CScopedPrompt(const CScopedPrompt&) = delete;
    CScopedPrompt& operator=(const CScopedPrompt&) = delete;

protected:
    CScopedPrompt();
    ~CScopedPrompt() override;

private:
    CPrompt* m_pPrevious = nullptr;
};

// In force while the program ends without anyone to answer: prints each text to stderr and the trace log
// and answers the button that changes nothing (No, Cancel, Ignore; Ok where it is the only one).
class CUnattendedPrompt : public CScopedPrompt
{
public:
    EPromptAnswer Ask(const QString& text, EPromptButtons buttons, EPromptIcon icon,
                      const QString& caption) override;
    bool CanAsk() const override { return false; }
};

// Records every text and answers from a queue of scripted answers; with the queue empty it answers the
// default button. In force for its lifetime.
class CRecordingPrompt : public CScopedPrompt
{
public:
    struct SAsked
    {
        QString text;
        EPromptButtons buttons;
        EPromptIcon icon;
        QString caption;
    };

    EPromptAnswer Ask(const QString& text, EPromptButtons buttons, EPromptIcon icon,
                      const QString& caption) override;

    void Answer(EPromptAnswer answer) { m_answers.push_back(answer); }
    const std::vector<SAsked>& Asked() const { return m_asked; }
    QStringList Texts() const;
    void Clear() { m_asked.clear(); }

private:
    std::vector<SAsked> m_asked;
    std::deque<EPromptAnswer> m_answers;
};

// What a worker thread's readers would have told the user, kept in order to be told on the user-interface
// thread, where message boxes and sounds belong. In force for the thread that makes it, for its lifetime:
// on that thread ThePrompt() is this object and the cues of PlaySound are recorded instead of played.
// Every question is answered with its default button (a reader asks nothing whose answer matters).
class CDeferredReports : public CPrompt
{
public:
    struct SReport
    {
        int nSound = 0; // a cue (kWaveOnSound, kWaveOffSound), else 0 and a message
        QString text;
        EPromptButtons buttons = EPromptButtons::Ok;
        EPromptIcon icon = EPromptIcon::None;
        QString caption;
    };

    CDeferredReports();
    ~CDeferredReports() override;
    CDeferredReports(const CDeferredReports&) = delete;
    CDeferredReports& operator=(const CDeferredReports&) = delete;

    EPromptAnswer Ask(const QString& text, EPromptButtons buttons, EPromptIcon icon,
                      const QString& caption) override;
    // The object in force for the calling thread, or null.
    static CDeferredReports* ForThisThread();
    void RecordSound(int waveId) { m_reports.push_back({waveId, {}, {}, {}, {}}); }
    // Hands over what was recorded so far and forgets it.
    std::vector<SReport> Take();

private:
    std::vector<SReport> m_reports;
    CDeferredReports* m_pPrevious = nullptr;
};

// Tells the reports in their order, on the calling thread: each cue played, each message asked.
void TellReports(const std::vector<CDeferredReports::SReport>& reports);
