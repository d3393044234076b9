/*
 * Gives the book model its common tools: message texts, settings words, clock values, paths and
 * addresses, compiled-in resources, text conversions and cue sounds. A message runs from the
 * string table through FormatMessageText, which fills in its placeholders, to the prompt. Clock
 * text is tried by a quick reader first and goes to the general one when that refuses it, so the
 * two must agree on whatever the quick one accepts. The string table and the cache of resource
 * paths fill on use and last for the run; the cache and the replaceable sound player are each
 * guarded by a mutex.
 */
#include "model/common/helpers.h"

#include "model/common/appcore.h"
#include "model/common/logfile.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/distinfo/distinfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <mutex>

namespace
{
constexpr int kMsgPathNotValid = 2034;

// Limits instead of wrapping: 600 hours are 2160000000 ms, past INT_MAX (2147483647), and come out
// as INT_MAX.
int ClampToInt(qint64 value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// ---- String table ----

QString UnescapeTableText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar ch = text[i];
        // A backslash that ends the text has no partner and is copied as it stands.
        if (ch == QLatin1Char('\\') && i + 1 < text.size())
        {
            const QChar next = text[i + 1];
            if (next == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (next == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else if (next == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else if (next == QLatin1Char('"') || next == QLatin1Char('\\'))
                out += next;
            else
            {
                // Any other backslash is a backslash.
                out += ch;
                // Only the backslash has been used up, so the next character is read on its own in
                // the next round.
                continue;
            }
            // Steps over the second character of the pair. Two backslashes followed by n therefore
            // give one backslash and an n, not a line break.
            ++i;
            continue;
        }
        out += ch;
    }
    return out;
}

// The message texts by id. The table is filled once, in the constructor, and is constant
// afterwards, so lookups need no lock.
class CStringTable
{
public:
    static const CStringTable& Instance()
    {
        // The language guards the initialisation of a local static, so two threads asking at once
        // still build a single table.
        static const CStringTable table;
        return table;
    }
    // An unknown id gives a null string, and a message built from it is empty rather than an
    // error.
    QString Text(int id) const { return m_texts.value(id); }

private:
    CStringTable()
    {
        QDir dir(QStringLiteral(":/strings"));
        // Sorted by name so that the order is fixed: when two files give the same id, the text
        // from the earlier name is kept.
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        for (const QString& name : files)
        {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString content = QString::fromUtf8(file.readAll());
            const QStringList lines = content.split(QLatin1Char('\n'));
            for (qsizetype n = 0; n < lines.size(); ++n)
            {
                QStringView line(lines[n]);
                if (line.endsWith(QLatin1Char('\r')))
                    line.chop(1);
                if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                    continue;
                const qsizetype tab = line.indexOf(QLatin1Char('\t'));
                bool ok = false;
                // A line with no tab, or with nothing before it, leaves ok false and is reported
                // with the lines whose id is not a number.
                const int id = tab > 0 ? line.left(tab).trimmed().toInt(&ok) : 0;
                if (!ok)
                {
                    qWarning("string table %s line %lld: no id and tab", qPrintable(name),
                             static_cast<long long>(n + 1));
                    continue;
                }
                if (m_texts.contains(id))
                {
                    qWarning("string table %s line %lld: id %d given twice; the first text is kept",
                             qPrintable(name), static_cast<long long>(n + 1), id);
                    continue;
                }
                // Just the first tab separates; later ones belong to the text.
                m_texts.insert(id, UnescapeTableText(line.mid(tab + 1)));
            }
        }
    }

    QHash<int, QString> m_texts;
};

// ---- Sounds ----

std::mutex g_soundMutex;
// Read and replaced under g_soundMutex only. While it is empty, PlaySound answers false.
SoundPlayer g_soundPlayer;

bool PlaySound(int waveId)
{
    // A worker thread's cue is played with its message, on the user-interface thread.
    if (CDeferredReports* deferred = CDeferredReports::ForThisThread())
    {
        // True means recorded here, not heard: neither the sound setting nor the player is
        // consulted on this path.
        deferred->RecordSound(waveId);
        return true;
    }
    if (!AreSoundsEnabled())
        return false;
    SoundPlayer player;
    {
        // The player is copied under the lock and called after it is released, so a slow player
        // does not hold up SetSoundPlayer, and one that calls it does not deadlock.
        std::lock_guard lock(g_soundMutex);
        player = g_soundPlayer;
    }
    return player ? player(waveId) : false;
}

qsizetype LastSeparator(const QString& path)
{
    // Gives -1 when there is no separator; callers rely on that, as mid(-1 + 1) is then the whole
    // text.
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

bool IsFolder(const QByteArray& path)
{
    // stat follows symbolic links, so a link to a folder counts as one. The path is already in the
    // file system's encoding.
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

// ---- Messages ----

QString LoadString(int id)
{
    return CStringTable::Instance().Text(id);
}

QString FormatMessageText(const QString& text, const QString& text1, const QString& text2)
{
    // A text2 alone turns on both replacements, and a null text1 then makes "%1" vanish. With
    // text1 alone "%2" stays as written; with neither the text comes back untouched.
    const bool bReplace2 = !text2.isNull();
    const bool bReplace1 = bReplace2 || !text1.isNull();
    if (!bReplace1)
        return text;
    QString out;
    out.reserve(text.size() + text1.size() + text2.size());
    // One pass over the pattern, so inserted text is not searched again: "Copy %1 to %2" with
    // "a%2" and "b" gives "Copy a%2 to b".
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size())
        {
            const QChar next = text[i + 1];
            if (next == QLatin1Char('1'))
            {
                out += text1;
                ++i;
                continue;
            }
            if (next == QLatin1Char('2') && bReplace2)
            {
                out += text2;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

QString FormatMessageById(int id, const QString& text1, const QString& text2)
{
    return FormatMessageText(LoadString(id), text1, text2);
}

int MessageBoxById(int id, const QString& text1, const QString& text2)
{
    // The button pressed is not passed on; the caller gets back the id it gave.
    ThePrompt().Ask(FormatMessageById(id, text1, text2), EPromptButtons::Ok);
    return id;
}

// ---- Settings values ----

bool YesNoToBool(const QString& text, bool bDefault)
{
    if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        return false;
    // Any other word takes the default, "true", "1" and an empty text among them.
    return bDefault;
}

QString BoolToYesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

int StringToLong(const QString& text)
{
    // Skips blanks, takes one sign and reads digits up to the first other character: " -12abc"
    // gives -12. Without a digit the result is 0, so a caller cannot tell "0" from text that is no
    // number.
    qsizetype i = 0;
    while (i < text.size() &&
           (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') || text[i] == QLatin1Char('\n') ||
            text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\v') || text[i] == QLatin1Char('\f')))
        ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
    {
        bNegative = text[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size(); ++i)
    {
        const char16_t ch = text[i].unicode();
        if (ch < u'0' || ch > u'9')
            break;
        // Once the value is past 2147483648 further digits are passed over. It can then be at most
        // about ten times that, which fits qint64, and ClampToInt turns it into the int limit.
        if (value <= qint64(INT_MAX) + 1)
            value = value * 10 + (ch - u'0');
    }
    return ClampToInt(bNegative ? -value : value);
}

// ---- Clock text ----

QString MsToClockText(qint64 ms)
{
    char text[40];
    const int n = MsToClockChars(ms, text);
    return QString::fromLatin1(text, n);
}

int MsToClockChars(qint64 ms, char (&text)[40])
{
    // Negative times are written as 00:00:00.000.
    if (ms < 0)
        ms = 0;
    // Each part is what remains after the larger units: 3723004 ms are 1 hour, 62 - 60 = 2
    // minutes, 3723 - 3720 = 3 seconds and 4 ms, written 01:02:03.004.
    const qint64 hours = ms / 3600000;
    const qint64 minutes = ms / 60000 - hours * 60;
    const qint64 seconds = ms / 1000 - (ms / 60000) * 60;
    const qint64 millis = ms % 1000;
    // "%2.2lld:%2.2lld:%2.2lld.%3.3lld", written by hand: SMIL files carry two of these per clip.
    int n = 0;
    char hourDigits[20];
    int nHourDigits = 0;
    // Digits come out lowest first, at least two of them. The largest qint64 has 13 hour digits,
    // which with ":mm:ss.mmm" and the closing zero makes 24 characters, well inside the 40.
    for (qint64 h = hours; h > 0 || nHourDigits < 2; h /= 10)
        hourDigits[nHourDigits++] = static_cast<char>('0' + h % 10);
    while (nHourDigits > 0)
        text[n++] = hourDigits[--nHourDigits];
    const auto put2 = [&](qint64 value)
    {
        text[n++] = static_cast<char>('0' + value / 10);
        text[n++] = static_cast<char>('0' + value % 10);
    };
    text[n++] = ':';
    put2(minutes);
    text[n++] = ':';
    put2(seconds);
    text[n++] = '.';
    text[n++] = static_cast<char>('0' + millis / 100);
    put2(millis % 100);
    // The terminator is not counted in the returned length.
    text[n] = '\0';
    return n;
}

namespace
{
// Milliseconds of the first three digits of a fraction of a second ("5" 500, "05" 50, "3456" 345); 0 when
// it does not start with a digit.
qint64 FractionMs(QStringView fraction)
{
    qint64 ms = 0;
    int scale = 100;
    for (qsizetype i = 0; i < fraction.size() && scale > 0; ++i)
    {
        const char16_t ch = fraction[i].unicode();
        if (ch < u'0' || ch > u'9')
            break;
        ms += (ch - u'0') * scale;
        // The scale goes 100, 10, 1, 0, and 0 ends the loop after the third digit.
        scale /= 10;
    }
    return ms;
}

// A timecount with a metric: "12ms", "5min", "1.5h". The number is in the unit's multiples of a ms.
qint64 TimecountMs(QStringView number, qint64 unitMs)
{
    const qsizetype dot = number.lastIndexOf(QLatin1Char('.'));
    const QStringView whole = dot >= 0 ? number.left(dot) : number;
    // Only the whole part goes through StringToLong, which limits it to int; in qint64 even that
    // many hours do not overflow.
    qint64 ms = qint64(StringToLong(whole.toString())) * unitMs;
    if (dot >= 0)
    {
        // Up to three fraction digits of the unit, which is at least 1 ms; finer digits are cut.
        qint64 part = 0;
        qint64 scale = 1000;
        for (qsizetype i = dot + 1; i < number.size() && scale > 1; ++i)
        {
            const char16_t ch = number[i].unicode();
            if (ch < u'0' || ch > u'9')
                break;
            // Divided before use, so the first digit counts hundreds of a thousandth part and the
            // loop ends after three.
            scale /= 10;
            part += (ch - u'0') * scale;
        }
        // "1.5h" has part 500, and 500 * 3600000 / 1000 adds 1800000 to the 3600000 of the whole
        // hour, 5400000 ms in all.
        ms += part * unitMs / 1000;
    }
    return ms;
}
} // namespace

namespace
{
// The plain clock values books are full of ("0:00:02.197", "12.5"): digits, at most two ':' and one '.'
// after the last ':', fields of at most 9 digits. False for anything else, which takes the general way.
template <typename Ch> bool PlainClockCharsToMs(const Ch* text, qsizetype n, int& ms)
{
    if (n <= 0)
        return false;
    // The full form nearly every clip carries, "h:mm:ss" with a fraction or not ("0:00:02.197"), read
    // straight; what the loop below reads of it is the same.
    const auto digit = [text](qsizetype i) { return static_cast<unsigned>(text[i]) - '0'; };
    // The shortest full form, "0:00:00", has 7 characters. digit() is unsigned, so a character
    // below '0' wraps to a huge number and the single test against 9 refuses both sides.
    if (n >= 7 && n <= 20)
    {
        qsizetype hourDigits = 0;
        qint64 hours = 0;
        // Ten digits at the most: more are not the full form, and their value would not fit.
        while (hourDigits < n && hourDigits <= 9 && digit(hourDigits) <= 9)
            hours = hours * 10 + digit(hourDigits++);
        // The position of the first ':'. In "0:00:02.197" it is 1, so the seconds end before index
        // 7 and the fraction starts at 8. The length is tested before the fixed positions are
        // read, so nothing past the end is touched.
        const qsizetype at = hourDigits;
        if (hourDigits >= 1 && hourDigits <= 9 && n >= at + 6 && text[at] == ':' && digit(at + 1) <= 9 &&
            digit(at + 2) <= 9 && text[at + 3] == ':' && digit(at + 4) <= 9 && digit(at + 5) <= 9 &&
            (n == at + 6 || text[at + 6] == '.'))
        {
            qint64 fractionMs = 0;
            int scale = 100;
            bool bDigits = true;
            for (qsizetype i = at + 7; i < n && bDigits; ++i)
            {
                // A character that is no digit gives up this branch without an answer; the loop
                // below then meets it too and returns false.
                bDigits = digit(i) <= 9;
                fractionMs += bDigits ? digit(i) * scale : 0;
                scale /= 10;
            }
            if (bDigits)
            {
                const qint64 minutes = digit(at + 1) * 10 + digit(at + 2);
                const qint64 seconds = digit(at + 4) * 10 + digit(at + 5);
                // Nine hour digits stay near 3.6e15 ms, far inside qint64, so the sum is exact
                // until it is limited to int.
                ms = ClampToInt(hours * 3600000 + minutes * 60000 + seconds * 1000 + fractionMs);
                return true;
            }
        }
    }
    // Filled from the left as the colons come; which entry means seconds is known only at the end,
    // from nFields.
    qint64 fields[3] = {0, 0, 0};
    int nFields = 1;
    int digits = 0;
    qint64 fractionMs = 0;
    int scale = 100;
    bool bFraction = false;
    for (qsizetype i = 0; i < n; ++i)
    {
        const unsigned ch = static_cast<unsigned>(text[i]);
        if (ch >= '0' && ch <= '9')
        {
            if (bFraction)
            {
                fractionMs += (ch - '0') * scale;
                scale /= 10;
            }
            else
            {
                // Counted anew for each field, since a ':' resets it. A longer field is left to
                // the general reading, which limits it.
                if (++digits > 9)
                    return false;
                fields[nFields - 1] = fields[nFields - 1] * 10 + (ch - '0');
            }
        }
        else if (ch == ':' && !bFraction && nFields < 3)
        {
            ++nFields;
            digits = 0;
        }
        else if (ch == '.' && !bFraction)
            bFraction = true;
        else
            return false;
    }
    // Taken from the right: "12:30" fills two fields and gives 12 * 60000 + 30 * 1000 = 750000 ms.
    // A field without digits counts as 0, so ":05" is 5000 ms.
    const qint64 seconds = fields[nFields - 1];
    const qint64 minutes = nFields >= 2 ? fields[nFields - 2] : 0;
    const qint64 hours = nFields >= 3 ? fields[0] : 0;
    ms = ClampToInt(hours * 3600000 + minutes * 60000 + seconds * 1000 + fractionMs);
    return true;
}

// The plain clock values, also after "npt=" and before one "s" ("npt=12.5s"), and whole timecounts of
// milliseconds ("2658ms", at most 9 digits): the values the general reading gives them. False for anything
// else.
template <typename Ch> bool CommonClockCharsToMs(const Ch* text, qsizetype n, int& ms)
{
    // Only this exact lower-case prefix is taken; "NPT=" and other spellings go to ClockTextToMs.
    if (n >= 4 && text[0] == 'n' && text[1] == 'p' && text[2] == 't' && text[3] == '=')
    {
        text += 4;
        n -= 4;
    }
    // Tested before the single "s", which would otherwise be cut from "ms" and leave an 'm' that
    // no clock value may hold.
    if (n >= 3 && text[n - 1] == 's' && text[n - 2] == 'm')
    {
        // Nine digits cannot overflow the int below.
        if (n - 2 > 9)
            return false;
        int value = 0;
        for (qsizetype i = 0; i < n - 2; ++i)
        {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + static_cast<int>(text[i] - '0');
        }
        ms = value;
        return true;
    }
    // At least one character must remain, so a lone "s" is refused here.
    if (n >= 2 && text[n - 1] == 's')
        --n;
    return PlainClockCharsToMs(text, n, ms);
}
} // namespace

bool PlainClockTextToMs(QStringView text, int& ms)
{
    return CommonClockCharsToMs(text.utf16(), text.size(), ms);
}

bool PlainClockTextToMs(const char* text, qsizetype length, int& ms)
{
    // Seen as unsigned bytes, those from 0x80 up lie above the digits and are refused like any
    // other strange character.
    return CommonClockCharsToMs(reinterpret_cast<const unsigned char*>(text), length, ms);
}

int ClockTextToMs(const QString& input)
{
    // A null text gives 0, while an empty or blank one gives -1 further down. Other text gives a
    // number, with 0 for fields that hold no digits.
    if (input.isNull())
        return 0;
    int plainMs = 0;
    // Anything refused here, such as capitals, inner blanks or fractions with a metric, is read
    // again from the start below.
    if (PlainClockTextToMs(input, plainMs))
        return plainMs;
    QString text = input.toLower().trimmed();

    // Leading "npt=" (the characters n, p, t and '=' in any order, as in older books).
    qsizetype start = 0;
    while (start < text.size() && (text[start] == QLatin1Char('n') || text[start] == QLatin1Char('p') ||
                                   text[start] == QLatin1Char('t') || text[start] == QLatin1Char('=')))
        ++start;
    text.remove(0, start);

    // Timecounts with a metric other than seconds.
    struct SMetric
    {
        const char* suffix;
        qint64 unitMs;
    };
    static const SMetric metrics[] = {{"ms", 1}, {"min", 60000}, {"h", 3600000}};
    // Has to run before the trailing "s" is cut: "12.5ms" would be left as "12.5m" and read as
    // 12.5 seconds.
    for (const SMetric& metric : metrics)
    {
        const QLatin1String suffix(metric.suffix);
        // A suffix with nothing before it is no timecount, and a ':' marks a clock value whatever
        // follows it.
        if (text.endsWith(suffix) && text.size() > suffix.size() && !text.contains(QLatin1Char(':')))
        {
            const QStringView number = QStringView(text).chopped(suffix.size()).trimmed();
            return ClampToInt(TimecountMs(number, metric.unitMs));
        }
    }

    while (text.endsWith(QLatin1Char('s')))
        text.chop(1);
    text = text.trimmed();
    if (text.isEmpty())
        return -1;

    qint64 fractionMs = 0;
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
    {
        fractionMs = FractionMs(QStringView(text).mid(dot + 1));
        text.truncate(dot);
    }

    const QStringList fields = text.split(QLatin1Char(':'));
    const qsizetype n = fields.size();
    // Read from the right, so missing leading fields are 0 and only the last three count. Minutes
    // may pass 59: "90:05" is 90 * 60000 + 5000 = 5405000 ms.
    const qint64 seconds = StringToLong(fields[n - 1]);
    const qint64 minutes = n >= 2 ? StringToLong(fields[n - 2]) : 0;
    const qint64 hours = n >= 3 ? StringToLong(fields[n - 3]) : 0;
    return ClampToInt(hours * 3600000 + minutes * 60000 + seconds * 1000 + fractionMs);
}

// ---- Paths ----

QString NormalizeSeparators(const QString& path)
{
    QString out = path;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

void SplitFragment(const QString& text, QString& path, QString& fragment)
{
    const qsizetype separator = LastSeparator(text);
    const qsizetype hash = text.lastIndexOf(QLatin1Char('#'));
    // A '#' before the last separator belongs to a folder name, so "a#b/c.html" is all path.
    if (hash >= 0 && hash > separator)
    {
        path = text.left(hash);
        fragment = text.mid(hash + 1);
        return;
    }
    // The caller's fragment is not cleared here; it keeps whatever it held.
    path = text;
}

QString WithSlash(const QString& folder)
{
    // An empty folder would become "/", the root, so callers that may have none test for that
    // first.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString GetFolderPart(const QString& path)
{
    const QString normal = NormalizeSeparators(path);
    const qsizetype separator = normal.lastIndexOf(QLatin1Char('/'));
    // The final '/' is kept, and a bare file name gives a null string.
    return separator >= 0 ? normal.left(separator + 1) : QString();
}

QString GetFileNamePart(const QString& path)
{
    return path.mid(LastSeparator(path) + 1);
}

QStringView FileNamePartOf(const QString& path)
{
    // The view points into the caller's string and is valid only while that string lives
    // unchanged, so it must not be kept from a temporary.
    return QStringView(path).mid(LastSeparator(path) + 1);
}

bool IsPlainFileName(const QString& name)
{
    // Two dots are refused anywhere in the name, which also rules out names like "a..b".
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String(".."));
}

bool IsInsideRealFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // canonicalFilePath resolves links and ".." and is empty for a path that does not exist, so
    // both the file and the folder must be there for a true answer.
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps /books2/x from passing as inside /books.
    return !file.isEmpty() && !root.isEmpty() && file.startsWith(WithSlash(root)) && file != root;
}

QString BookFileNamePart(const QString& name)
{
    // Shortened first, which stays valid: every replacement below puts the one-byte '_' in place
    // of a character at least as long. "A/B: c" becomes "A_B__c".
    QString safe = FitFileNamePart(name.trimmed());
    bool bWord = false;
    for (QChar& ch : safe)
    {
        if (ch.isLetterOrNumber())
            bWord = true;
        else if (ch != QLatin1Char('-') && ch != QLatin1Char('_') && ch != QLatin1Char('.') &&
                 !ch.isSurrogate())
            ch = QLatin1Char('_');
    }
    // A name of dots alone would be a folder reference; one of marks alone says nothing.
    return bWord ? safe : QString();
}

QString FitFileNamePart(const QString& name)
{
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < name.size())
    {
        // A surrogate pair is measured and stepped over as one character, so the cut cannot fall
        // between its halves.
        const bool bPair =
            name.at(end).isHighSurrogate() && end + 1 < name.size() && name.at(end + 1).isLowSurrogate();
        const char32_t code =
            bPair ? QChar::surrogateToUcs4(name.at(end), name.at(end + 1)) : name.at(end).unicode();
        // The length the character takes in UTF-8, worked out without encoding it; the limit is in
        // bytes, not in characters.
        const int width = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + width > kMaxFileNamePartBytes)
            break;
        bytes += width;
        end += bPair ? 2 : 1;
    }
    // A name that fits comes back as it is, trailing blanks included; only a cut one is trimmed at
    // its end.
    if (end == name.size())
        return name;
    QString cut = name.left(end);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut;
}

void RemoveExtension(QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The dot must come after the last separator, or "a.b/c" would lose part of its folder.
    if (dot > LastSeparator(path))
        path.truncate(dot);
}

bool IsAddress(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i < n; ++i)
    {
        const char16_t ch = text[i].unicode();
        const bool bLetter = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
        // Digits, '+', '-' and '.' may stand in a scheme, but not as its first character.
        if (bLetter || (i > 0 && ((ch >= u'0' && ch <= u'9') || ch == u'+' || ch == u'-' || ch == u'.')))
            continue;
        break;
    }
    // A scheme needs two characters or more, so a single drive letter before "://" is not taken
    // for an address.
    return i >= 2 && QStringView(text).mid(i).startsWith(QLatin1String("://"));
}

QString ResolveAddress(const QString& base, const QString& reference)
{
    if (IsAddress(reference))
        return reference;
    const QUrl baseUrl(base, QUrl::TolerantMode);
    const QUrl relative(reference, QUrl::TolerantMode);
    // When either side does not parse, the reference is handed back as it came rather than as an
    // empty address.
    if (!baseUrl.isValid() || !relative.isValid())
        return reference;
    return baseUrl.resolved(relative).toString();
}

QString RelativeAddress(const QString& base, const QString& address)
{
    const QUrl from(base, QUrl::TolerantMode);
    const QUrl to(address, QUrl::TolerantMode);
    // Only addresses that share scheme and authority can be told apart by path alone; any other,
    // and one with a query, stays whole.
    if (!from.isValid() || !to.isValid() || from.scheme().compare(to.scheme(), Qt::CaseInsensitive) != 0 ||
        from.authority() != to.authority() || to.hasQuery())
        return address;
    // Paths in their encoded form, so that the reference resolves to the same address again.
    QString folder = from.path(QUrl::FullyEncoded);
    // Keeps the part up to and including the last '/', as a relative reference counts from the
    // folder of the base.
    folder.truncate(folder.lastIndexOf(QLatin1Char('/')) + 1);
    const QString path = to.path(QUrl::FullyEncoded);
    if (!folder.startsWith(QLatin1Char('/')) || !path.startsWith(QLatin1Char('/')))
        return address;
    // Inside the folder the rest of the path is enough; otherwise the way goes up first, so
    // /a/c/d.smil seen from /a/b/ is ../c/d.smil.
    QString relative =
        path.startsWith(folder) ? path.mid(folder.size()) : QDir(folder).relativeFilePath(path);
    // A first segment holding ':' would read as a scheme.
    if (relative.isEmpty() || relative.section(QLatin1Char('/'), 0, 0).contains(QLatin1Char(':')))
        return address;
    if (to.hasFragment())
        relative += QLatin1Char('#') + to.fragment(QUrl::FullyEncoded);
    return relative;
}

int FileExists(const QString& path)
{
    // An address is not looked up: -1 means unknown. The answer is therefore not a plain yes or
    // no, and callers compare it with 1, 0 or -1.
    if (IsAddress(path))
        return -1;
    if (path.isEmpty())
        return 0;
    struct stat st;
    const QByteArray local = QFile::encodeName(NormalizeSeparators(path));
    // Only a regular file counts, so a folder gives 0.
    return ::stat(local.constData(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

namespace
{
SFileStamp StampOfStat(const struct stat& info)
{
    // The inode number tells apart a file that was replaced by another with the same size and
    // time.
    return {static_cast<qint64>(info.st_size),
            static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            static_cast<quint64>(info.st_ino)};
}
} // namespace

SFileStamp FileStampOf(const QString& path)
{
    struct stat info = {};
    // A missing path, or one that is no regular file, gives the default stamp.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return StampOfStat(info);
}

SFileStamp FileStampOf(int fd)
{
    struct stat info = {};
    // Asks the open file itself, so the stamp is right even if the path has come to name another
    // file since.
    if (::fstat(fd, &info) != 0)
        return {};
    return StampOfStat(info);
}

int IsFolderOrDistribution(const QString& path)
{
    // Local paths end here. Only an address goes on, and it counts as a folder when its
    // distinfo.dinf loads.
    if (FileExists(path) != -1)
        return QFileInfo(NormalizeSeparators(path)).isDir() ? 1 : 0;
    QString address = NormalizeSeparators(path);
    if (!address.endsWith(QLatin1String("distinfo.dinf")))
    {
        if (!address.endsWith(QLatin1Char('/')))
            address += QLatin1Char('/');
        address += QLatin1String("distinfo.dinf");
    }
    CDistInfo distInfo;
    return distInfo.Load(address);
}

int CreateFolders(const QString& input)
{
    if (input.isNull())
        return 0;
    if (input.isEmpty())
        return 1;
    const QString path = NormalizeSeparators(input);
    // A path starting with two slashes is refused outright.
    if (path.startsWith(QLatin1String("//")))
        return 0;
    int result = 1;
    // Every separator after the first character ends a folder to make ("/" alone is the root). A drive
    // ("C:/...") from a book made on Windows is no folder to make either.
    const bool bDrive = path.size() >= 2 && path[1] == QLatin1Char(':');
    // What follows the last '/' is taken as a file name and not made: "/a/b/c.txt" makes /a and
    // /a/b. After a drive the search starts behind its own slash.
    for (qsizetype sep = path.indexOf(QLatin1Char('/'), bDrive ? 3 : 1); sep >= 0;
         sep = path.indexOf(QLatin1Char('/'), sep + 1))
    {
        // A doubled slash ends no new folder.
        if (path[sep - 1] == QLatin1Char('/'))
            continue;
        const QByteArray folder = QFile::encodeName(path.left(sep));
        if (IsFolder(folder))
            continue;
        // Another process may make the folder between the test and the call, which is no failure.
        // After a real one the loop goes on, and the result stays 0.
        if (::mkdir(folder.constData(), 0777) != 0 && !(errno == EEXIST && IsFolder(folder)))
            result = 0;
    }
    return result;
}

int ResolvePath(QString& path)
{
    if (path.isEmpty())
        return 0;
    const QString normal = NormalizeSeparators(path);
    const bool bDrive = normal.size() >= 2 && normal[1] == QLatin1Char(':');
    if (normal.startsWith(QLatin1Char('/')) || bDrive)
    {
        // The path is changed in place, on success only; on failure it keeps its text, and unless
        // it was empty the user is told.
        path = normal;
        return 1;
    }
    const qsizetype scheme = path.indexOf(QLatin1String("://"));
    if (scheme >= 0)
    {
        // The three extra characters are the "://" that the entries of m_urlSchemes also carry.
        if (FindInStringArray(TheAppCore().m_urlSchemes, path.left(scheme + 3)) > 0)
            return 1;
        MessageBoxById(kMsgPathNotValid, path);
        return 0;
    }
    QString folder = TheAppCore().GetActiveBookFolder();
    if (folder.isEmpty())
    {
        MessageBoxById(kMsgPathNotValid, path);
        return 0;
    }
    folder = NormalizeSeparators(folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    path = folder + normal;
    return 1;
}

qint64 GetPathSize(const QString& pathOrPattern)
{
    const QString normal = NormalizeSeparators(pathOrPattern);
    if (normal.isEmpty())
        return 0;
    const QString name = GetFileNamePart(normal);
    QString folder = GetFolderPart(normal);
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    // Wildcards count in the last part of the path only; in a folder name they are ordinary
    // characters.
    const bool bPattern = name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
    if (!bPattern)
    {
        struct stat st;
        const QByteArray local = QFile::encodeName(normal);
        return ::stat(local.constData(), &st) == 0 && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    }
    qint64 total = 0;
    // The iterator stays in this one folder and does not go down into subfolders.
    QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext())
    {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile())
            total += info.size();
    }
    return total;
}

// ---- Resources ----

QString FindResource(int id, const QString& type)
{
    // The compiled-in resources never change while the program runs, and listing a resource folder costs
    // far more than the small templates read through here: each answer is looked up once.
    static std::mutex mutex;
    // A search that found nothing is stored too, as an empty path, so it is not repeated.
    static QHash<QString, QString> found;
    const QString folder = QStringLiteral(":/") + type.toLower();
    const QString base = QString::number(id);
    const QString key = folder + QLatin1Char('/') + base;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = found.constFind(key);
        if (it != found.constEnd())
            return it.value();
    }
    const QDir dir(folder);
    // The dot in the second pattern keeps id 20 from matching "201.html". Sorting makes the choice
    // fixed when several files share the id.
    const QStringList entries = dir.entryList({base, base + QStringLiteral(".*")}, QDir::Files, QDir::Name);
    const QString path = entries.isEmpty() ? QString() : dir.filePath(entries.first());
    // The lock is not held while the folder is listed. Two threads may both search for the same
    // key, but they find and store the same answer.
    const std::lock_guard<std::mutex> lock(mutex);
    found.insert(key, path);
    return path;
}

int WriteResourceToFile(int id, const QString& type, const QString& file)
{
    const QString resource = FindResource(id, type);
    if (resource.isEmpty())
    {
        if (g_bTrace)
        {
            const QString text = QStringLiteral("Error, failed to find resource \"#%1\".\n").arg(id);
            ThePrompt().Ask(text, EPromptButtons::Ok);
            theLog << text;
        }
        return 0;
    }
    return WriteResourceToFile(resource, file);
}

int WriteResourceToFile(const QString& resourcePath, const QString& file)
{
    QFile source(resourcePath);
    if (!source.open(QIODevice::ReadOnly))
    {
        if (g_bTrace)
        {
            const QString text = QStringLiteral("Error, failed to find resource \"%1\".\n").arg(resourcePath);
            ThePrompt().Ask(text, EPromptButtons::Ok);
            theLog << text;
        }
        return 0;
    }
    // An existing file counts as done and is left as it is; an address, for which FileExists gives
    // -1, also returns 1 with nothing written.
    if (FileExists(file) != 0)
        return 1;
    const QByteArray bytes = source.readAll();
    QFile target(NormalizeSeparators(file));
    // NewOnly: never write over a file (or through a link) that appeared since the test above.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return FileExists(file) == 1 ? 1 : 0;
    // Flushed here so that a write error, such as a full disk, shows up before success is
    // reported.
    const bool bWritten = target.write(bytes) == bytes.size() && target.flush();
    target.close();
    if (!bWritten || target.error() != QFileDevice::NoError)
    {
        // A partly written file must not stay, or the next call would find it and take it for
        // finished.
        target.remove();
        return 0;
    }
    return 1;
}

// ---- Element names ----

int FindInStringArray(const QStringList& array, const QString& text)
{
    // The position is counted from 1, which leaves 0 for "not found" and lets callers use the
    // result as a yes or no.
    for (qsizetype i = 0; i < array.size(); ++i)
        if (array[i].compare(text, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i + 1);
    return 0;
}

int IsInlineTag(const QString& name)
{
    return FindInStringArray(TheAppCore().m_inlineTags, name);
}

int IsParagraphTag(const QString& name)
{
    return FindInStringArray(TheAppCore().m_paragraphTags, name);
}

// ---- Text conversions ----

QString SpokenText(const QString& text)
{
    // "Save &As" becomes "Save As" and "R&&D" becomes "R&D"; a single '&' at the very end is
    // dropped.
    QString spoken;
    spoken.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('&'))
        {
            // "&&" is a written ampersand; a single one marks the next letter.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
            {
                spoken += ch;
                ++i;
            }
            continue;
        }
        spoken += (ch == QLatin1Char('\t') || ch == QLatin1Char('\n') || ch == QLatin1Char('\r'))
                      ? QLatin1Char(' ')
                      : ch;
    }
    // simplified() trims the ends and turns each run of blanks into one, including those made from
    // tabs and line breaks above.
    return spoken.simplified();
}

QByteArray WideToAnsi(const QString& text)
{
    // The bytes are UTF-8, whatever the function's name suggests.
    return text.toUtf8();
}

qint64 WriteAnsiString(QIODevice& device, const QString& text)
{
    // The result counts bytes, not characters, and is -1 when the device reports an error.
    return device.write(WideToAnsi(text));
}

namespace
{
// Characters 0x80 to 0xFF of code page 437.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
// Characters 0x80 to 0x9F of code page 1252 (0 where it has none); 0xA0 to 0xFF are Latin-1.
constexpr char16_t kCp1252Low[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

char CharToCodePageByte(QChar ch, int codePage)
{
    const char16_t code = ch.unicode();
    // 0 stands for an unsupported code page, while '?' below stands for a character the page does
    // not have.
    if (codePage != 437 && codePage != 1252)
        return 0;
    if (code < 0x80)
        return static_cast<char>(code);
    if (codePage == 437)
    {
        // The index in the table plus 0x80 is the byte: U+00E9 stands at index 2 and gives 0x82.
        for (int i = 0; i < 128; ++i)
            if (kCp437High[i] == code)
                return static_cast<char>(0x80 + i);
        return '?';
    }
    // In this range code page 1252 agrees with Latin-1, so the code is already the byte.
    if (code >= 0xA0 && code <= 0xFF)
        return static_cast<char>(code);
    for (int i = 0; i < 32; ++i)
        if (kCp1252Low[i] != 0 && kCp1252Low[i] == code)
            return static_cast<char>(0x80 + i);
    return '?';
}

char16_t CodePageByteToChar(unsigned char byte, int codePage)
{
    if (codePage != 437 && codePage != 1252)
        return 0;
    if (byte < 0x80)
        return byte;
    if (codePage == 437)
        return kCp437High[byte - 0x80];
    if (byte >= 0xA0)
        return byte;
    const char16_t code = kCp1252Low[byte - 0x80];
    // A slot without a character gives the byte's own value, so 0x81 becomes U+0081;
    // CharToCodePageByte does not turn that back but gives '?'.
    return code != 0 ? code : char16_t(byte);
}

char DriveLetterFromMask(quint32 mask)
{
    // The lowest set bit wins: a mask of 0x0C has bits 2 and 3 and gives 'c'. Bits above 25 are
    // ignored, and a mask without a usable bit gives 0.
    for (int bit = 0; bit < 26; ++bit)
        if (mask & (1u << bit))
            return static_cast<char>('a' + bit);
    return 0;
}

// ---- Special folders ----

int GetSpecialFolderPath(int folderId, QString& path)
{
    const bool bCreate = (folderId & kCsidlFlagCreate) != 0;
    QString folder;
    // The create flag is masked out first, so an id matches its case with or without it. Several
    // ids share one folder here.
    switch (folderId & ~kCsidlFlagCreate)
    {
    case kCsidlAppData:
    case kCsidlLocalAppData:
    case kCsidlCommonAppData:
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case kCsidlPersonal:
    case kCsidlCommonDocuments:
        folder = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
        if (folder.isEmpty())
            folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case kCsidlProgramFiles:
        // Two levels up from <prefix>/share/voxtrel/ is the prefix itself.
        folder = QDir::cleanPath(TheAppCore().m_strProgramFolder + QStringLiteral("../.."));
        break;
    default:
        return 0;
    }
    if (folder.isEmpty())
        return 0;
    // The path is given without a final slash, the root excepted, so callers add one with
    // WithSlash before appending a name.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!QFileInfo(folder).isDir())
    {
        // A missing folder is made only on request; without the flag it counts as a failure.
        if (!bCreate || !QDir().mkpath(folder))
            return 0;
    }
    // Set only at the very end, so a failed call leaves the caller's string untouched.
    path = folder;
    return 1;
}

// ---- Sounds ----

bool AreSoundsEnabled()
{
    return ReadSetting(kSounds);
}

void SetSoundPlayer(SoundPlayer player)
{
    // Held only while the player is exchanged. A cue already under way goes on with the copy
    // PlaySound took.
    std::lock_guard lock(g_soundMutex);
    g_soundPlayer = std::move(player);
}

bool PlayOnSound()
{
    // The answer is PlaySound's: false when sounds are off or no player is set, true also when the
    // cue was only recorded for later.
    return PlaySound(kWaveOnSound);
}

bool PlayOffSound()
{
    return PlaySound(kWaveOffSound);
}
