/*
 * Converts between milliseconds held in an int and time text. The three switches choose the layout
 * that Format writes, while Parse uses only the milliseconds switch and reads fields from the
 * right. Parse works in 64 bits and narrows the result at the end. ParseRelative looks at the sign
 * and leaves the number to Parse, and IsTimeText is a separate test of the characters.
 */
#include "model/common/timestring.h"

#include <algorithm>
#include <climits>

namespace
{
// The largest whole counts whose milliseconds fit in an int: 2147483 s is 2147483000 ms, 35791 min
// is 2147460 s and 596 h is 2145600 s.
constexpr qint64 kMaxSeconds = 2147483;
constexpr qint64 kMaxMinutes = 35791;
constexpr qint64 kMaxHours = 596;

// The decimal number a field starts with (0 when none), capped; a value beyond the cap becomes the cap.
qint64 ReadField(QStringView field, qint64 cap)
{
    field = field.trimmed();
    qint64 value = 0;
    for (QChar ch : field)
    {
        // Stops at the first other character: "12x4" gives 12 and "x" gives 0.
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            break;
        value = value * 10 + (ch.unicode() - u'0');
        // Tested after each digit, so even a very long number cannot overflow the 64-bit value.
        if (value > cap)
            return cap;
    }
    return value;
}
} // namespace

void CTimeString::SetFormat(bool bHours, bool bMinutes, bool bMilliseconds)
{
    m_bShowHours = bHours ? 1 : 0;
    m_bShowMinutes = (bMinutes || bHours) ? 1 : 0;
    m_bShowMilliseconds = bMilliseconds ? 1 : 0;
}

QString CTimeString::Format(int ms) const
{
    // Tested first, because the remainders below would be negative too.
    if (ms < 0)
        return QStringLiteral("<time error>");
    const QString suffix = m_bShowMilliseconds ? QString::asprintf(".%03i", ms % 1000) : QString();
    const int seconds = (ms / 1000) % 60;
    // 3725042 ms gives "01:02:05.042" with hours, "62:05.042" with minutes only and "3725.042"
    // with neither. Nothing is rounded: without milliseconds, 1999 ms shows as 1 second.
    if (m_bShowHours)
        return QString::asprintf("%02i:%02i:%02i", ms / 3600000, (ms / 60000) % 60, seconds) + suffix;
    if (m_bShowMinutes)
        return QString::asprintf("%02i:%02i", ms / 60000, seconds) + suffix;
    return QString::number(ms / 1000) + suffix;
}

int CTimeString::Parse(const QString& input) const
{
    // Trimmed first, so that outer blanks do not turn into separators. Two inner blanks make an
    // empty field: "1  30" reads as 1 hour and 30 seconds.
    QString text = input.trimmed();
    text.remove(QLatin1Char('-'));
    text.remove(QLatin1Char('+'));
    text.replace(QLatin1Char(';'), QLatin1Char(':'));
    text.replace(QLatin1Char(' '), QLatin1Char(':'));

    qint64 millis = 0;
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
    {
        if (m_bShowMilliseconds)
        {
            // The fraction times 1000, cut to a whole number: its first three digits.
            int scale = 100;
            // The scale runs 100, 10, 1 and then 0, which ends the loop: ".25" gives 250 and
            // ".0567" gives 56.
            for (qsizetype i = dot + 1; i < text.size() && scale > 0; ++i)
            {
                const QChar ch = text[i];
                if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                    break;
                millis += (ch.unicode() - u'0') * scale;
                scale /= 10;
            }
        }
        text.truncate(dot);
    }

    // Takes the last ':'-field off the text.
    auto takeField = [&text](qint64 cap)
    {
        // Without a colon the index is -1, so the whole text is the field and is then emptied;
        // later fields read as 0.
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        const qint64 value = ReadField(QStringView(text).mid(colon + 1), cap);
        text.truncate(colon >= 0 ? colon : 0);
        return value;
    };
    // The order matters, as each call removes the last field: "1:02:05" gives 5, 2 and 1, in total
    // 3725 s. Fields may exceed 59, so "90:00" is 5400 s.
    const qint64 seconds = takeField(kMaxSeconds);
    const qint64 minutes = takeField(kMaxMinutes);
    const qint64 hours = ReadField(text, kMaxHours);

    const qint64 total = std::min(seconds + minutes * 60 + hours * 3600, kMaxSeconds);
    // The second clamp is still needed: 2147483 s plus 999 ms is just above INT_MAX.
    return static_cast<int>(std::min<qint64>(total * 1000 + millis, INT_MAX));
}

int CTimeString::ParseRelative(const QString& text, int currentMs) const
{
    // Parse drops the sign and returns a size of 0 or more. The sum is made in 64 bits so that it
    // can be clamped; "-10" at 4000 ms gives 0.
    if (text.startsWith(QLatin1Char('+')))
        return static_cast<int>(std::min<qint64>(qint64(currentMs) + Parse(text), INT_MAX));
    if (text.startsWith(QLatin1Char('-')))
        return static_cast<int>(std::max<qint64>(qint64(currentMs) - Parse(text), 0));
    return Parse(text);
}

bool CTimeString::IsTimeText(const QString& input)
{
    const QString text = input.trimmed();
    bool bDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar ch = text[i];
        // isDigit also accepts digits of other scripts, which ReadField would not read; the limit
        // to ASCII makes them fail the test.
        if (ch.isDigit() && ch.unicode() < 128)
            bDigit = true;
        else if ((ch == QLatin1Char('+') || ch == QLatin1Char('-')) && i == 0)
            continue;
        else if (ch != QLatin1Char(':') && ch != QLatin1Char(';') && ch != QLatin1Char('.') &&
                 ch != QLatin1Char(' '))
            return false;
    }
    // Only the characters are tested, not their arrangement: "1::5" passes, while ":" or "+" alone
    // fails for want of a digit.
    return bDigit;
}
