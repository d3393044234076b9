#include "platform/tidy/tidy.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace
{
struct STidyDocDeleter
{
    void operator()(std::remove_pointer_t<TidyDoc>* doc) const { tidyRelease(doc); }
};
using TidyDocPtr = std::unique_ptr<std::remove_pointer_t<TidyDoc>, STidyDocDeleter>;

// A buffer that libtidy fills and this side frees.
struct CTidyBuffer
{
    TidyBuffer buffer;
    CTidyBuffer() { tidyBufInit(&buffer); }
    ~CTidyBuffer() { tidyBufFree(&buffer); }
    CTidyBuffer(const CTidyBuffer&) = delete;
    CTidyBuffer& operator=(const CTidyBuffer&) = delete;

    QByteArray Bytes() const
    {
        return QByteArray(reinterpret_cast<const char*>(buffer.bp), static_cast<qsizetype>(buffer.size));
    }
};

// What callers rely on whatever the configuration says: the text crosses in memory as UTF-8, and the output
// must parse as XML with no DTD at hand, so it is XHTML and entities are written as numbers.
bool ApplyRequiredOptions(TidyDoc doc)
{
    return tidySetCharEncoding(doc, "utf8") == 0 && tidyOptSetBool(doc, TidyXhtmlOut, yes) &&
           tidyOptSetBool(doc, TidyXmlOut, no) && tidyOptSetBool(doc, TidyNumEntities, yes);
}

// Starting values that a configuration file may change.
bool ApplyDefaults(TidyDoc doc)
{
    return tidyOptSetValue(doc, TidyDoctype, "omit") && tidyOptSetBool(doc, TidyMark, no) &&
           tidyOptSetInt(doc, TidyWrapLen, 0) && tidyOptSetBool(doc, TidyForceOutput, yes) &&
           tidyOptSetBool(doc, TidyQuiet, yes) && tidyOptSetBool(doc, TidyShowWarnings, no);
}
// libtidy keeps the XML declaration of the input as it was, encoding and all, while its output is UTF-8 and
// is handed back as characters: a declaration naming the original bytes' encoding ("iso-8859-1") would make
// the XML parser misread every non-ASCII character, so it is left out.
QString WithoutXmlDeclaration(QString text)
{
    if (!text.startsWith(QLatin1String("<?xml")) || text.size() < 6 ||
        !(text.at(5).isSpace() || text.at(5) == QLatin1Char('?')))
        return text;
    qsizetype end = text.indexOf(QLatin1String("?>"));
    if (end < 0)
        return text;
    end += 2;
    while (end < text.size() && (text.at(end) == QLatin1Char('\r') || text.at(end) == QLatin1Char('\n')))
        ++end;
    text.remove(0, end);
    return text;
}

// How deeply the markup nests its elements, as libtidy's parser, which recurses once per level, will see it.
// An estimate from the tags alone, on the high side: elements that hold nothing (br, img, "<x/>") do not
// nest, an element whose end tag HTML lets out (p, li, td, ...) ends the open one it replaces, and an end
// tag closes everything opened after its element. Attributes are not read: a '<' inside a tag starts a new
// tag, as it does for libtidy ("<div<div" is two elements). Linear in the length of the text.
class CNestingScan
{
public:
    // The first byte at which the nesting passes the limit, or -1 when it never does.
    static qsizetype FindTooDeep(const QByteArray& text, int limit);

private:
    enum EKind : unsigned char
    {
        kNests,      // an ordinary element
        kVoid,       // holds nothing, has no end tag
        kInline,     // passed over when an implied end looks for the element it ends
        kImpliedEnd, // ends open elements of its group
    };
    struct SName
    {
        EKind kind = kNests;
        unsigned char group = 0; // kImpliedEnd: the bit of its own group
        unsigned char ends = 0;  // kImpliedEnd: the groups it ends
        int open = 0;            // how many of the stack are this name
    };
    // How far down the stack an implied end looks: the open element it ends lies just below the inline
    // elements opened inside it.
    static constexpr int kImpliedEndReach = 64;

    int Intern(std::string_view name);
    qsizetype Run(const char* text, qsizetype size, int limit);
    void Pop(size_t down);

    std::unordered_map<std::string, int> m_ids;
    std::vector<SName> m_names;
    std::vector<int> m_stack;
};

int CNestingScan::Intern(std::string_view name)
{
    auto [it, bNew] = m_ids.try_emplace(std::string(name), static_cast<int>(m_names.size()));
    if (!bNew)
        return it->second;
    enum : unsigned char
    {
        kP = 1,
        kLi = 2,
        kDefinition = 4,
        kCell = 8,
        kRow = 16,
        kRowGroup = 32,
        kOption = 64,
        kRuby = 128,
    };
    static const std::unordered_map<std::string_view, SName> known = []
    {
        std::unordered_map<std::string_view, SName> table;
        for (const char* name :
             {"area",  "base",    "basefont", "bgsound", "br",   "col",   "embed",  "frame",  "hr",    "img",
              "input", "isindex", "keygen",   "link",    "meta", "param", "source", "spacer", "track", "wbr"})
            table[name] = SName{kVoid, 0, 0, 0};
        for (const char* name :
             {"a",      "abbr", "acronym", "b",    "bdi", "bdo",  "big",   "blink", "cite",
              "code",   "data", "del",     "dfn",  "em",  "font", "i",     "ins",   "kbd",
              "label",  "mark", "nobr",    "q",    "s",   "samp", "small", "span",  "strike",
              "strong", "sub",  "sup",     "time", "tt",  "u",    "var"})
            table[name] = SName{kInline, 0, 0, 0};
        const struct
        {
            const char* name;
            unsigned char group;
            unsigned char ends;
        } implied[] = {
            {"p", kP, kP},
            {"li", kLi, kLi},
            {"dt", kDefinition, kDefinition},
            {"dd", kDefinition, kDefinition},
            {"td", kCell, kCell},
            {"th", kCell, kCell},
            {"tr", kRow, kRow | kCell},
            {"thead", kRowGroup, kRowGroup | kRow | kCell},
            {"tbody", kRowGroup, kRowGroup | kRow | kCell},
            {"tfoot", kRowGroup, kRowGroup | kRow | kCell},
            {"option", kOption, kOption},
            {"optgroup", kOption, kOption},
            {"rb", kRuby, kRuby},
            {"rt", kRuby, kRuby},
            {"rp", kRuby, kRuby},
            {"rtc", kRuby, kRuby},
        };
        for (const auto& entry : implied)
            table[entry.name] = SName{kImpliedEnd, entry.group, entry.ends, 0};
        return table;
    }();
    const auto found = known.find(name);
    m_names.push_back(found != known.end() ? found->second : SName());
    return it->second;
}

void CNestingScan::Pop(size_t down)
{
    while (m_stack.size() > down)
    {
        --m_names[static_cast<size_t>(m_stack.back())].open;
        m_stack.pop_back();
    }
}

qsizetype CNestingScan::FindTooDeep(const QByteArray& text, int limit)
{
    CNestingScan scan;
    return scan.Run(text.constData(), text.size(), limit);
}

qsizetype CNestingScan::Run(const char* text, qsizetype size, int limit)
{
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isNameChar = [&isAlpha](char c)
    { return isAlpha(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.'; };
    // Names longer than this are cut: only the names above matter, and they are short.
    constexpr qsizetype kNameBytes = 16;
    std::array<char, kNameBytes> name{};
    qsizetype i = 0;
    while (i < size)
    {
        const char* open =
            static_cast<const char*>(std::memchr(text + i, '<', static_cast<size_t>(size - i)));
        if (!open)
            break;
        const qsizetype at = open - text;
        i = at + 1;
        const bool bEnd = i < size && text[i] == '/';
        if (bEnd)
            ++i;
        if (i >= size || !isAlpha(text[i]))
            continue;
        qsizetype length = 0;
        for (; i < size && isNameChar(text[i]); ++i)
            if (length < kNameBytes)
                name[static_cast<size_t>(length++)] = static_cast<char>(text[i] | 0x20);
        // The tag ends at '>' or where the next one begins.
        bool bSelfClosing = false;
        for (; i < size && text[i] != '<'; ++i)
            if (text[i] == '>')
            {
                bSelfClosing = text[i - 1] == '/';
                ++i;
                break;
            }
        const int id = Intern(std::string_view(name.data(), static_cast<size_t>(length)));
        const SName entry = m_names[static_cast<size_t>(id)];
        if (bEnd)
        {
            if (entry.open > 0)
            {
                size_t down = m_stack.size();
                while (m_stack[--down] != id)
                {
                }
                Pop(down);
            }
            continue;
        }
        if (bSelfClosing || entry.kind == kVoid)
            continue;
        if (entry.kind == kImpliedEnd)
        {
            // The deepest open element of a group this one ends, reached across inline elements and others
            // it ends.
            size_t ended = m_stack.size();
            for (size_t down = m_stack.size(), steps = 0; down > 0 && steps < kImpliedEndReach; ++steps)
            {
                const SName& below = m_names[static_cast<size_t>(m_stack[--down])];
                if (below.kind == kImpliedEnd && (below.group & entry.ends))
                    ended = down;
                else if (below.kind != kInline)
                    break;
            }
            Pop(ended);
        }
        m_stack.push_back(id);
        ++m_names[static_cast<size_t>(id)].open;
        if (static_cast<int>(m_stack.size()) > limit)
            return at;
    }
    return -1;
}
// The result of one clean-up: libtidy's status (negative on failure), the cleaned markup and its messages.
struct STidyRun
{
    int rc = -1;
    QByteArray output;
    QByteArray messages;
    // The clean-up was stopped: it used up its time.
    bool bStopped = false;
};

// One clean-up in this process: a fresh document with the settings, the text parsed, repaired and saved.
STidyRun CleanHere(TidyDoc options, QByteArray& input)
{
    STidyRun run;
    CTidyBuffer messages;
    CTidyBuffer output;
    TidyDocPtr doc(tidyCreate());
    if (!doc || !tidyOptCopyConfig(doc.get(), options) || !ApplyRequiredOptions(doc.get()) ||
        tidySetErrorBuffer(doc.get(), &messages.buffer) != 0)
        return run;
    TidyBuffer source;
    tidyBufInit(&source);
    tidyBufAttach(&source, reinterpret_cast<byte*>(input.data()), static_cast<uint>(input.size()));
    int rc = tidyParseBuffer(doc.get(), &source);
    if (rc >= 0)
        rc = tidyCleanAndRepair(doc.get());
    if (rc >= 0)
        rc = tidySaveBuffer(doc.get(), &output.buffer);
    tidyBufDetach(&source);
    run.rc = rc;
    run.output = output.Bytes();
    run.messages = messages.Bytes();
    return run;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void AppendSize(QByteArray& out, quint64 value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

bool TakeSize(const QByteArray& in, qsizetype& at, quint64& value)
{
    if (in.size() - at < static_cast<qsizetype>(sizeof value))
        return false;
    std::memcpy(&value, in.constData() + at, sizeof value);
    at += sizeof value;
    return true;
}

// The processor time (ms) a clean-up may take: libtidy repairs a megabyte of ordinary HTML in a small part of a
// second, so a text that needs more is one whose repairs grow without end (an unclosed inline element opened
// again inside every new paragraph builds a tree that deepens with each one).
qint64 CpuBudgetMs(qsizetype bytes)
{
    return 1500 + std::min<qint64>(bytes / 512, 60000);
}

// The processor time (ms) a running child has used so far in its own code, from /proc; -1 when it cannot be
// read. The time the system spends for it (mostly the pages its allocations touch) is left out: it varies with
// the machine's load far more than the work itself.
qint64 ChildCpuMs(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "re");
    if (!file)
        return -1;
    char line[1024];
    const bool bRead = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // The fields after the command name, which is in parentheses and may hold blanks: state is the 3rd field,
    // utime and stime the 14th and 15th.
    const char* after = bRead ? std::strrchr(line, ')') : nullptr;
    unsigned long long user = 0;
    if (!after || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu", &user) != 1)
        return -1;
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    return static_cast<qint64>(user * 1000ULL / static_cast<unsigned long long>(ticks > 0 ? ticks : 100));
}

// The clean-up in a child process that is stopped when it uses up its processor time (and, should it stall,
// after a generous wall-clock time): only a process can be stopped in the middle of libtidy's work. The
// child only cleans the text and writes the result to a pipe; it ends without running this process's exit
// handlers. A limit of the child's own is the backstop should this side not get to look.
STidyRun CleanInChild(TidyDoc options, QByteArray& input)
{
    STidyRun run;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return CleanHere(options, input);
    const qint64 cpuBudgetMs = CpuBudgetMs(input.size());
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return CleanHere(options, input);
    }
    if (pid == 0)
    {
        ::close(pipeFds[0]);
        const rlim_t seconds = static_cast<rlim_t>(cpuBudgetMs / 1000 * 2 + 3);
        const rlimit cpu{seconds, seconds + 1};
        ::setrlimit(RLIMIT_CPU, &cpu);
        const STidyRun here = CleanHere(options, input);
        QByteArray frame;
        AppendSize(frame, static_cast<quint64>(static_cast<qint64>(here.rc)));
        AppendSize(frame, static_cast<quint64>(here.messages.size()));
        frame += here.messages;
        AppendSize(frame, static_cast<quint64>(here.output.size()));
        frame += here.output;
        ::_exit(WriteAll(pipeFds[1], frame.constData(), static_cast<size_t>(frame.size())) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    QByteArray received;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    // The wall-clock backstop is far past the processor budget: a loaded machine slows the child, it does not
    // make it fail.
    const qint64 wallLimitMs = 30000 + cpuBudgetMs * 10;
    bool bStalled = false;
    for (;;)
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const qint64 elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsedMs >= wallLimitMs)
        {
            bStalled = true;
            break;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::min<qint64>(wallLimitMs - elapsedMs, 50)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
        {
            if (ChildCpuMs(pid) > cpuBudgetMs)
            {
                bStalled = true;
                break;
            }
            continue;
        }
        char chunk[65536];
        const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received.append(chunk, got);
    }
    ::close(pipeFds[0]);
    if (bStalled)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    qsizetype at = 0;
    quint64 rc = 0;
    quint64 messageSize = 0;
    quint64 outputSize = 0;
    if (bStalled || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !TakeSize(received, at, rc) ||
        !TakeSize(received, at, messageSize) || messageSize > static_cast<quint64>(received.size() - at))
    {
        run.bStopped = true;
        return run;
    }
    run.messages = received.mid(at, static_cast<qsizetype>(messageSize));
    at += static_cast<qsizetype>(messageSize);
    if (!TakeSize(received, at, outputSize) || outputSize != static_cast<quint64>(received.size() - at))
    {
        run.bStopped = true;
        return run;
    }
    run.output = received.mid(at);
    run.rc = static_cast<int>(static_cast<qint64>(rc));
    return run;
}
} // namespace

struct CTidy::SImpl
{
    // Declared before the document that writes into it, so that it outlives the document.
    CTidyBuffer optionMessages;
    // Holds the settings only; every clean-up runs in a fresh document that copies them, so nothing of one
    // text carries over to the next.
    TidyDocPtr options;
    // libtidy keeps quiet about unknown settings once a file has set "quiet: yes"; they are caught here.
    QStringList unknownSettings;
    QString messages;

    static Bool TIDY_CALL OnUnknownSetting(TidyDoc doc, ctmbstr option, ctmbstr value);
};

Bool TIDY_CALL CTidy::SImpl::OnUnknownSetting(TidyDoc doc, ctmbstr option, ctmbstr value)
{
    Q_UNUSED(value);
    if (auto* impl = static_cast<SImpl*>(tidyGetAppData(doc)))
        impl->unknownSettings.append(QStringLiteral("unknown setting: %1").arg(QString::fromUtf8(option)));
    return no; // still counted as an error of the file
}

CTidy::CTidy() : m_pImpl(std::make_unique<SImpl>())
{
    TidyDocPtr options(tidyCreate());
    if (!options)
        return;
    tidySetAppData(options.get(), m_pImpl.get());
    if (tidySetErrorBuffer(options.get(), &m_pImpl->optionMessages.buffer) != 0 ||
        !tidySetConfigCallback(options.get(), &SImpl::OnUnknownSetting) || !ApplyDefaults(options.get()))
        return;
    m_pImpl->options = std::move(options);
}

CTidy::~CTidy() = default;

bool CTidy::IsCreated() const
{
    return m_pImpl->options != nullptr;
}

bool CTidy::LoadConfig(const QString& path)
{
    m_pImpl->messages.clear();
    if (!m_pImpl->options)
        return false;
    // libtidy takes a missing file silently; the caller must hear of it.
    if (!QFileInfo(path).isFile())
    {
        m_pImpl->messages = QStringLiteral("The configuration file '%1' does not exist.").arg(path);
        return false;
    }
    tidyBufClear(&m_pImpl->optionMessages.buffer);
    m_pImpl->unknownSettings.clear();
    const int rc = tidyLoadConfig(m_pImpl->options.get(), QFile::encodeName(path).constData());
    QStringList lines = m_pImpl->unknownSettings;
    const QString reported = QString::fromUtf8(m_pImpl->optionMessages.Bytes()).trimmed();
    if (!reported.isEmpty())
        lines.append(reported);
    if (rc != 0 && lines.isEmpty())
        lines.append(
            QStringLiteral("The configuration file '%1' holds a value that cannot be used.").arg(path));
    m_pImpl->messages = lines.join(QLatin1Char('\n'));
    return rc == 0;
}

void CTidy::SetOption(const QString& docType)
{
    if (m_pImpl->options)
        tidyOptSetValue(m_pImpl->options.get(), TidyDoctype, docType.toUtf8().constData());
}

QString CTidy::CleanUp(const QString& text)
{
    m_pImpl->messages.clear();
    if (!m_pImpl->options)
        return QString();

    QByteArray input = text.toUtf8();
    if (static_cast<quint64>(input.size()) > std::numeric_limits<uint>::max())
    {
        m_pImpl->messages = QStringLiteral("The text is too long to clean.");
        return QString();
    }
    // libtidy recurses once per level of nesting: a text nested deeply enough would overflow the stack and
    // end the program, and its time grows with the square of the depth.
    const qsizetype tooDeep = CNestingScan::FindTooDeep(input, kMaxNestingDepth);
    if (tooDeep >= 0)
    {
        m_pImpl->messages =
            QStringLiteral("The markup nests its elements more than %1 levels deep (from byte %2 on); no "
                           "document needs that many, so it is not cleaned.")
                .arg(kMaxNestingDepth)
                .arg(tooDeep);
        return QString();
    }
    // What the repairs build is not what the text writes: the clean-up runs where it can be stopped.
    const STidyRun run = CleanInChild(m_pImpl->options.get(), input);
    if (run.bStopped)
    {
        m_pImpl->messages =
            QStringLiteral("The markup makes the clean-up build far more than it holds (it was stopped after "
                           "%1 s of work); no document needs that, so it is not cleaned.")
                .arg(double(CpuBudgetMs(input.size())) / 1000.0, 0, 'f', 1);
        return QString();
    }
    m_pImpl->messages = QString::fromUtf8(run.messages).trimmed();
    if (run.rc < 0)
        return QString();
    return WithoutXmlDeclaration(QString::fromUtf8(run.output));
}

QString CTidy::Messages() const
{
    return m_pImpl->messages;
}
