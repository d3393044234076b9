#pragma once

#include <QString>

// Times as people read and type them, in a form chosen by three switches. Parsing tolerates blanks,
// semicolons and signs, caps each field so the result fits in 32 bits, and understands times relative to
// a current position.
class CTimeString
{
public:
    CTimeString() = default;
    virtual ~CTimeString() = default;

    // With hours shown, minutes are shown as well.
    void SetFormat(bool bHours, bool bMinutes, bool bMilliseconds);
    // "hh:mm:ss.mmm", "mm:ss.mmm" (total minutes) or "s.mmm" (total seconds); ".mmm" only with milliseconds
    // shown. A negative time gives "<time error>".
    QString Format(int ms) const;
    // Fields from the right: seconds (cap 2147483), minutes (cap 35791), hours (cap 596); ';' and blanks
    // separate like ':'; signs are ignored; the fraction after the last '.' counts only with milliseconds
    // shown. The result is clamped to the int range.
    int Parse(const QString& text) const;
    // '+' adds Parse of the text to the current time, '-' subtracts it (not below 0); any other text is an
    // absolute time.
    int ParseRelative(const QString& text, int currentMs) const;
    // Whether the text is a time as people type it: one leading '+' or '-' at most, then digits with ':',
    // ';', '.' and blanks between them, and at least one digit. Parse reads anything, so a caller that must
    // refuse other text asks this first.
    static bool IsTimeText(const QString& text);

    int m_bShowHours = 1;
    int m_bShowMinutes = 1;
    int m_bShowMilliseconds = 1;
};
