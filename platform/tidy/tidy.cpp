#include "platform/tidy/tidy.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <limits>
#include <type_traits>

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
