#include "model/common/textdecoding.h"

#include "model/common/helpers.h"

#include <QStringDecoder>

#include <optional>

namespace
{
// How far into an HTML file a charset declaration counts, in bytes.
constexpr qsizetype kMetaScanBytes = 1024;

enum class EEncoding
{
    Utf8,
    Utf16LE,
    Utf16BE,
    Windows1252,
    Other // a converter Qt knows by name
};

struct SEncoding
{
    EEncoding kind = EEncoding::Utf8;
    QByteArray name; // for Other only
};

// The byte order mark at the start and its length in bytes; none when there is no mark. UTF-32 marks are
// not looked for: FF FE 00 00 is taken as UTF-16 LE followed by a zero character.
std::optional<SEncoding> EncodingFromMark(const QByteArray& bytes, int& markLength)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
    {
        markLength = 3;
        return SEncoding{EEncoding::Utf8, {}};
    }
    if (bytes.startsWith("\xFF\xFE"))
    {
        markLength = 2;
        return SEncoding{EEncoding::Utf16LE, {}};
    }
    if (bytes.startsWith("\xFE\xFF"))
    {
        markLength = 2;
        return SEncoding{EEncoding::Utf16BE, {}};
    }
    markLength = 0;
    return std::nullopt;
}

// The encoding a charset label names; none for an empty or unknown label. Labels of the Latin-1 family
// mean Windows-1252, as browsers read them: pages that say ISO-8859-1 routinely hold its 0x80-0x9F
// characters (curly quotes, dashes, the euro sign).
std::optional<SEncoding> EncodingFromLabel(QByteArray label)
{
    label = label.trimmed().toLower();
    if (label.size() >= 2 && (label.front() == '"' || label.front() == '\''))
        label = label.mid(1, label.size() - 2).trimmed();
    if (label.isEmpty())
        return std::nullopt;
    if (label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8")
        return SEncoding{EEncoding::Utf8, {}};
    if (label == "utf-16le" || label == "utf-16")
        return SEncoding{EEncoding::Utf16LE, {}};
    if (label == "utf-16be")
        return SEncoding{EEncoding::Utf16BE, {}};
    if (label == "windows-1252" || label == "cp1252" || label == "x-cp1252" || label == "iso-8859-1" ||
        label == "iso8859-1" || label == "iso_8859-1" || label == "latin1" || label == "l1" ||
        label == "us-ascii" || label == "ascii" || label == "ansi_x3.4-1968" || label == "cp819" ||
        label == "ibm819")
        return SEncoding{EEncoding::Windows1252, {}};
    const QStringDecoder probe(label.constData());
    if (probe.isValid())
        return SEncoding{EEncoding::Other, label};
    return std::nullopt;
}

bool IsLabelByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
}

// The charset label of the first <meta> tag within the head that declares one, either as
// <meta charset="x"> or as <meta http-equiv="Content-Type" content="text/html; charset=x">.
QByteArray MetaCharsetLabel(const QByteArray& bytes)
{
    const QByteArray head = bytes.left(kMetaScanBytes).toLower();
    qsizetype at = 0;
    while ((at = head.indexOf("<meta", at)) >= 0)
    {
        qsizetype end = head.indexOf('>', at);
        if (end < 0)
            end = head.size();
        const QByteArray tag = head.mid(at, end - at);
        at = end;
        qsizetype pos = 0;
        while ((pos = tag.indexOf("charset", pos)) >= 0)
        {
            pos += 7;
            qsizetype i = pos;
            while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n' || tag[i] == '\r'))
                ++i;
            if (i >= tag.size() || tag[i] != '=')
                continue;
            ++i;
            while (i < tag.size() && (tag[i] == ' ' || tag[i] == '"' || tag[i] == '\'' || tag[i] == '\t'))
                ++i;
            const qsizetype start = i;
            while (i < tag.size() && IsLabelByte(tag[i]))
                ++i;
            if (i > start)
                return tag.mid(start, i - start);
        }
    }
    return {};
}

// The text of the bytes in the encoding; a malformed sequence gives U+FFFD and decoding goes on.
QString Decode(const QByteArray& bytes, const SEncoding& encoding)
{
    switch (encoding.kind)
    {
    case EEncoding::Windows1252:
        return DecodeWindows1252(bytes);
    case EEncoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless).decode(bytes);
    case EEncoding::Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless).decode(bytes);
    case EEncoding::Other:
    {
        QStringDecoder decoder(encoding.name.constData(), QStringConverter::Flag::Stateless);
        return decoder.decode(bytes);
    }
    case EEncoding::Utf8:
        break;
    }
    return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless).decode(bytes);
}

// The text of bytes without a mark or a declaration: UTF-8 when they are valid UTF-8, else Windows-1252.
QString DecodeUndeclared(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeWindows1252(bytes);
}
} // namespace

QString DecodeWindows1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes)
        *out++ = QChar(CodePageByteToChar(static_cast<unsigned char>(c), 1252));
    return text;
}

QString DecodeHtmlBytes(const QByteArray& bytes, const QString& httpCharset)
{
    int markLength = 0;
    if (const auto marked = EncodingFromMark(bytes, markLength))
        return Decode(bytes.mid(markLength), *marked);
    if (const auto named = EncodingFromLabel(httpCharset.toLatin1()))
        return Decode(bytes, *named);
    if (const auto declared = EncodingFromLabel(MetaCharsetLabel(bytes)))
    {
        // A page cannot really be in UTF-16 when its ASCII declaration was readable byte by byte: the label
        // was copied from somewhere else, so the bytes decide.
        if (declared->kind != EEncoding::Utf16LE && declared->kind != EEncoding::Utf16BE)
            return Decode(bytes, *declared);
    }
    return DecodeUndeclared(bytes);
}

QString DecodePlainTextBytes(const QByteArray& bytes)
{
    int markLength = 0;
    if (const auto marked = EncodingFromMark(bytes, markLength))
        return Decode(bytes.mid(markLength), *marked);
    return DecodeUndeclared(bytes);
}
