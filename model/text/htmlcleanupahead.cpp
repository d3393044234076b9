#include "model/text/htmlcleanupahead.h"

#include "model/common/appcore.h"
#include "model/common/logfile.h"
#include "model/common/helpers.h"
#include "model/common/textdecoding.h"
#include "model/package/dtbook3package.h"
#include "platform/net/vxinternetsession.h"
#include "platform/tidy/tidy.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

struct CHtmlCleanUpAhead::SState
{
    QString path;
    EHtmlReader reader = EHtmlReader::Ncc;
    // Read on the thread that made the object: the worker touches nothing of the program's.
    QString configPath;
    std::function<void()> continuation;
    std::atomic<bool> bStop{false};
    std::atomic<bool> bFinished{false};
    // A text cleaned: the file's, and for an NCC the texts its open shows first.
    struct SCleaned
    {
        QString path;
        QString text;
        SHtmlCleanUp result;
    };
    // Written by the worker before it offers them, never changed afterwards.
    std::vector<SCleaned> cleaned;
    std::thread worker;
};

namespace
{
// The finished clean-ups whose objects still live, newest last.
std::mutex g_offeredMutex;
std::vector<const CHtmlCleanUpAhead::SState*> g_offered;

QString ConfigPath()
{
    return TheAppCore().GetProgramFolder() + QStringLiteral("tidy.cnf");
}

SHtmlCleanUp CleanWith(const QString& configPath, const QString& text)
{
    SHtmlCleanUp result;
    CTidy tidy;
    result.bComponent = tidy.IsCreated();
    if (!result.bComponent)
        return result;
    tidy.LoadConfig(configPath);
    result.cleaned = tidy.CleanUp(text);
    result.messages = tidy.Messages();
    return result;
}

// The repairs the HTML import makes before the clean-up: the text before the html start tag goes (a
// byte-order mark, a comment, a document type), the namespace declarations of that start tag go, every
// script goes (in any letter case; an unterminated one stays with everything after it), and empty namespace
// declarations go.
QString PreClean(QString text)
{
    const qsizetype html = text.indexOf(QStringLiteral("<html"), 1, Qt::CaseInsensitive);
    if (html > 0)
        text.remove(0, html);

    if (text.startsWith(QStringLiteral("<html"), Qt::CaseInsensitive))
    {
        const qsizetype end = text.indexOf(QLatin1Char('>'));
        const qsizetype xmlns = text.indexOf(QStringLiteral("xmlns"));
        if (xmlns >= 0 && end > xmlns)
            text.remove(xmlns, end - xmlns);
    }

    // The text between the scripts is copied once into a new text: removing each script in place would move
    // the whole rest of the text every time.
    qsizetype script = text.indexOf(QStringLiteral("<script"), 0, Qt::CaseInsensitive);
    TraceLog(QStringLiteral("Script search returned %1.\n").arg(script));
    if (script >= 0)
    {
        QString kept;
        kept.reserve(text.size());
        qsizetype from = 0;
        while (script >= 0)
        {
            const qsizetype close = text.indexOf(QStringLiteral("</script"), script, Qt::CaseInsensitive);
            if (close < 0)
                break;
            qsizetype end = close + 8;
            if (end < text.size() && text.at(end) == QLatin1Char('>'))
                ++end;
            kept += QStringView(text).mid(from, script - from);
            from = end;
            script = text.indexOf(QStringLiteral("<script"), from, Qt::CaseInsensitive);
        }
        kept += QStringView(text).mid(from);
        text = std::move(kept);
    }

    text.remove(QStringLiteral("xmlns=\"\" "));
    return text;
}

// The local path a path or "file:" URL names.
QString LocalPathOf(const QString& path)
{
    return path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? QUrl(path).toLocalFile() : path;
}

// How many texts of an NCC's first SMIL file are cleaned ahead: a DAISY 2.02 book mostly has one.
constexpr int kMaxTextsAhead = 4;

// The HTML texts (paths inside folder) that the first SMIL file the cleaned NCC links to points at, in
// their order, each once; none when that file cannot be read.
QStringList TextsOfFirstSmil(const QString& folder, const QString& cleanedNcc)
{
    const QRegularExpression smilLink(QStringLiteral("\\bhref=\"([^\"#]+\\.smil)[\"#]"),
                                      QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch link = smilLink.match(cleanedNcc);
    const QString smil =
        link.hasMatch() ? CDTBook3Package::ResolveInsideFolder(folder, link.captured(1)) : QString();
    QByteArray bytes;
    QString error;
    CVxInternetSession session;
    if (smil.isEmpty() || !session.ReadUrl(smil, bytes, error))
        return QStringList();
    const QString smilText = QString::fromUtf8(bytes);
    bytes.clear();
    // Each text element's tag is looked at once: the scan is linear whatever the file holds.
    const QRegularExpression source(QStringLiteral("\\bsrc\\s*=\\s*[\"']([^\"'#]+)"));
    QStringList texts;
    for (qsizetype tag = smilText.indexOf(QLatin1String("<text")); tag >= 0 && texts.size() < kMaxTextsAhead;
         tag = smilText.indexOf(QLatin1String("<text"), tag + 1))
    {
        const qsizetype end = smilText.indexOf(QLatin1Char('>'), tag);
        if (end < 0)
            break;
        const QRegularExpressionMatch match = source.match(QStringView(smilText).mid(tag, end - tag));
        tag = end;
        if (!match.hasMatch())
            continue;
        const QString text = CDTBook3Package::ResolveInsideFolder(GetFolderPart(smil), match.captured(1));
        const QString lower = text.toLower();
        if (!text.isEmpty() && !texts.contains(text) &&
            (lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm"))) &&
            !lower.endsWith(QLatin1String("/ncc.html")))
            texts.append(text);
    }
    return texts;
}

// Reads the file at path and cleans its text as reader will, into the state's clean-ups; false when it
// cannot be read or is empty.
bool CleanFile(CHtmlCleanUpAhead::SState& state, const QString& path, EHtmlReader reader)
{
    QByteArray bytes;
    QString error;
    CVxInternetSession session;
    if (!session.ReadUrl(path, bytes, error) || bytes.isEmpty())
        return false;
    CHtmlCleanUpAhead::SState::SCleaned done;
    done.path = path;
    done.text = HtmlTextToClean(bytes, reader);
    bytes.clear();
    done.result = CleanWith(state.configPath, done.text);
    state.cleaned.push_back(std::move(done));
    return true;
}
} // namespace

QString HtmlTextToClean(const QByteArray& bytes, EHtmlReader reader)
{
    QString text = DecodeHtmlBytes(bytes);
    return reader == EHtmlReader::Import ? PreClean(std::move(text)) : text;
}

SHtmlCleanUp CleanUpHtml(const QString& text)
{
    const QString configPath = ConfigPath();
    {
        std::lock_guard lock(g_offeredMutex);
        for (const CHtmlCleanUpAhead::SState* offered : g_offered)
            for (const CHtmlCleanUpAhead::SState::SCleaned& done : offered->cleaned)
                if (offered->configPath == configPath && done.text == text)
                {
                    TraceLog(QStringLiteral("The clean-up of \"") + done.path +
                             QStringLiteral("\" was done ahead.\n"));
                    return done.result;
                }
    }
    return CleanWith(configPath, text);
}

CHtmlCleanUpAhead::CHtmlCleanUpAhead(const QString& path, EHtmlReader reader,
                                     std::function<void()> continuation)
    : m_pState(std::make_shared<SState>())
{
    SState* state = m_pState.get();
    state->path = path;
    state->reader = reader;
    state->configPath = ConfigPath();
    state->continuation = std::move(continuation);
    TraceLog(QStringLiteral("Cleaning \"") + path + QStringLiteral("\" ahead of its open.\n"));
    const std::weak_ptr<SState> alive = m_pState;
    QCoreApplication* application = QCoreApplication::instance();
    state->worker = std::thread(
        [state, alive, application]
        {
            // A clean-up no longer wanted stops at its next allocation.
            CTidy::SetStopFlagForThisThread(&state->bStop);
            // A file that cannot be read is offered nothing: the reader reads it again and says why.
            if (CleanFile(*state, state->path, state->reader) && state->reader == EHtmlReader::Ncc &&
                !state->cleaned.front().result.cleaned.isEmpty())
            {
                // The book's open shows a text of its first SMIL file, whose import cleans it likewise.
                const QString folder = GetFolderPart(LocalPathOf(state->path));
                for (const QString& text : TextsOfFirstSmil(folder, state->cleaned.front().result.cleaned))
                    if (!state->bStop.load())
                        CleanFile(*state, text, EHtmlReader::Import);
            }
            CTidy::SetStopFlagForThisThread(nullptr);
            // A clean-up that was stopped says so, which is no result of its text.
            if (state->bStop.load())
                return;
            if (!state->cleaned.empty())
            {
                std::lock_guard lock(g_offeredMutex);
                g_offered.push_back(state);
            }
            state->bFinished.store(true);
            if (!application)
                return;
            QMetaObject::invokeMethod(
                application,
                [alive]
                {
                    const std::shared_ptr<SState> held = alive.lock();
                    if (!held || held->bStop.load())
                        return;
                    // The continuation may let the object go: the state stays until it returns.
                    const std::function<void()> continuation = held->continuation;
                    if (continuation)
                        continuation();
                },
                Qt::QueuedConnection);
        });
}

CHtmlCleanUpAhead::~CHtmlCleanUpAhead()
{
    m_pState->bStop.store(true);
    if (m_pState->worker.joinable())
        m_pState->worker.join();
    std::lock_guard lock(g_offeredMutex);
    g_offered.erase(std::remove(g_offered.begin(), g_offered.end(), m_pState.get()), g_offered.end());
}

const QString& CHtmlCleanUpAhead::Path() const
{
    return m_pState->path;
}

bool CHtmlCleanUpAhead::IsFinished() const
{
    return m_pState->bFinished.load();
}
