#pragma once

#include <QString>
#include <QStringList>

#include <deque>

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

// Records every text and answers from a queue of scripted answers; with the queue empty it answers the
// default button. Installs itself for its lifetime and restores the prompt it found.
class CRecordingPrompt : public CPrompt
{
public:
    struct SAsked
    {
        QString text;
        EPromptButtons buttons;
        EPromptIcon icon;
        QString caption;
    };

    CRecordingPrompt();
    ~CRecordingPrompt() override;
    CRecordingPrompt(const CRecordingPrompt&) = delete;
    CRecordingPrompt& operator=(const CRecordingPrompt&) = delete;

    EPromptAnswer Ask(const QString& text, EPromptButtons buttons, EPromptIcon icon,
                      const QString& caption) override;

    void Answer(EPromptAnswer answer) { m_answers.push_back(answer); }
    const std::vector<SAsked>& Asked() const { return m_asked; }
    QStringList Texts() const;
    void Clear() { m_asked.clear(); }

private:
    std::vector<SAsked> m_asked;
    std::deque<EPromptAnswer> m_answers;
    CPrompt* m_pPrevious = nullptr;
};
