/*
 * Decides who receives a message raised in this layer and supplies the prompts that need no
 * message box. ThePrompt looks first for a recorder on the calling thread, then for the installed
 * prompt, and falls back to stderr. Scoped prompts and recorders each remember what they replaced,
 * so they nest and must end in reverse order. What a recorder collected is fetched with Take and
 * replayed by TellReports.
 */
#include "model/common/prompt.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"

#include <cstdio>

namespace
{
CStderrPrompt g_stderrPrompt;
CPrompt* g_pPrompt = nullptr;
CPrompt* g_pInstalled = nullptr;
// One pointer per thread, so a recorder on a worker leaves the prompts of other threads alone.
thread_local CDeferredReports* t_pDeferred = nullptr;
} // namespace

CPrompt& ThePrompt()
{
    if (t_pDeferred)
        return *t_pDeferred;
    return g_pPrompt ? *g_pPrompt : static_cast<CPrompt&>(g_stderrPrompt);
}

void SetPrompt(CPrompt* prompt)
{
    g_pPrompt = prompt;
    g_pInstalled = prompt;
}

EPromptAnswer DefaultAnswer(EPromptButtons buttons)
{
    switch (buttons)
    {
    case EPromptButtons::YesNo:
    case EPromptButtons::YesNoCancel:
        return EPromptAnswer::Yes;
    case EPromptButtons::RetryCancel:
        return EPromptAnswer::Retry;
    case EPromptButtons::AbortRetryIgnore:
        return EPromptAnswer::Abort;
    case EPromptButtons::Ok:
    case EPromptButtons::OkCancel:
        break;
    }
    return EPromptAnswer::Ok;
}

EPromptAnswer CStderrPrompt::Ask(const QString& text, EPromptButtons buttons, EPromptIcon,
                                 const QString& caption)
{
    // Caption "Save" and text "Disk full" print as "Save: Disk full".
    const QByteArray line = (caption.isEmpty() ? text : caption + QStringLiteral(": ") + text).toUtf8();
    // The text is passed as an argument, not as the format, so a percent sign in it prints as it
    // is.
    std::fprintf(stderr, "%s%s", line.constData(), line.endsWith('\n') ? "" : "\n");
    return DefaultAnswer(buttons);
}

// The previous prompt is read before this one replaces it. If an outer scope ended before an inner
// one, the inner one would later restore a pointer to a destroyed prompt.
CScopedPrompt::CScopedPrompt() : m_pPrevious(g_pInstalled)
{
    SetPrompt(this);
}

CScopedPrompt::~CScopedPrompt()
{
    SetPrompt(m_pPrevious);
}

EPromptAnswer CUnattendedPrompt::Ask(const QString& text, EPromptButtons buttons, EPromptIcon icon,
                                     const QString& caption)
{
    TraceLog(QStringLiteral("Not asked (nobody to answer): ") + text + QLatin1Char('\n'));
    // Goes straight to the stderr prompt: ThePrompt would normally return this very object and
    // recurse. The button set does not matter here, as the answer is discarded.
    g_stderrPrompt.Ask(text, EPromptButtons::Ok, icon, caption);
    // Differs from DefaultAnswer: YesNoCancel gives No here and Yes there.
    switch (buttons)
    {
    case EPromptButtons::Ok:
        return EPromptAnswer::Ok;
    case EPromptButtons::YesNo:
    case EPromptButtons::YesNoCancel:
        return EPromptAnswer::No;
    case EPromptButtons::AbortRetryIgnore:
        return EPromptAnswer::Ignore;
    case EPromptButtons::OkCancel:
    case EPromptButtons::RetryCancel:
        break;
    }
    return EPromptAnswer::Cancel;
}

EPromptAnswer CRecordingPrompt::Ask(const QString& text, EPromptButtons buttons, EPromptIcon icon,
                                    const QString& caption)
{
    m_asked.push_back({text, buttons, icon, caption});
    if (m_answers.empty())
        return DefaultAnswer(buttons);
    // A scripted answer is returned as it is, without a check that the button set offers it.
    const EPromptAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

QStringList CRecordingPrompt::Texts() const
{
    QStringList texts;
    for (const SAsked& asked : m_asked)
        texts << asked.text;
    return texts;
}

// The pointer belongs to the creating thread, so the object must also be destroyed there.
CDeferredReports::CDeferredReports() : m_pPrevious(t_pDeferred)
{
    t_pDeferred = this;
}

CDeferredReports::~CDeferredReports()
{
    t_pDeferred = m_pPrevious;
}

EPromptAnswer CDeferredReports::Ask(const QString& text, EPromptButtons buttons, EPromptIcon icon,
                                    const QString& caption)
{
    // The leading 0 is the sound field and marks the entry as a message.
    m_reports.push_back({0, text, buttons, icon, caption});
    return DefaultAnswer(buttons);
}

CDeferredReports* CDeferredReports::ForThisThread()
{
    return t_pDeferred;
}

std::vector<CDeferredReports::SReport> CDeferredReports::Take()
{
    // The swap empties the list without copying, and recording can go on. Reports not taken before
    // the object is destroyed are lost.
    std::vector<SReport> reports;
    reports.swap(m_reports);
    return reports;
}

// The asker has long since had its default answer, so the answers given here are dropped. Call it
// with no recorder in force on this thread, or the messages are merely recorded again.
void TellReports(const std::vector<CDeferredReports::SReport>& reports)
{
    for (const CDeferredReports::SReport& report : reports)
        if (report.nSound == kWaveOffSound)
            PlayOffSound();
        else if (report.nSound != 0)
            PlayOnSound();
        else
            ThePrompt().Ask(report.text, report.buttons, report.icon, report.caption);
}
