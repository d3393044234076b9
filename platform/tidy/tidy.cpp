#include "platform/tidy/tidy.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <array>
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
    CTidyBuffer messages;
    CTidyBuffer output;
    TidyDocPtr doc(tidyCreate());
    if (!doc || !tidyOptCopyConfig(doc.get(), m_pImpl->options.get()) || !ApplyRequiredOptions(doc.get()) ||
        tidySetErrorBuffer(doc.get(), &messages.buffer) != 0)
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
    TidyBuffer source;
    tidyBufInit(&source);
    tidyBufAttach(&source, reinterpret_cast<byte*>(input.data()), static_cast<uint>(input.size()));
    int rc = tidyParseBuffer(doc.get(), &source);
    if (rc >= 0)
        rc = tidyCleanAndRepair(doc.get());
    if (rc >= 0)
        rc = tidySaveBuffer(doc.get(), &output.buffer);
    tidyBufDetach(&source);

    m_pImpl->messages = QString::fromUtf8(messages.Bytes()).trimmed();
    if (rc < 0)
        return QString();
    return WithoutXmlDeclaration(QString::fromUtf8(output.Bytes()));
}

QString CTidy::Messages() const
{
    return m_pImpl->messages;
}
