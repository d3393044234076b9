#pragma once

#include <QString>
#include <QStringList>

// A private-profile file: "[section]" lines and "key=value" lines below them. Section and key names compare
// ignoring letter case and may hold blanks; values are raw text (no quoting, no escapes, any length), trimmed
// of surrounding blanks. Lines starting with ';' and lines that are neither are kept as they are, so a file
// written back differs only in the values that were set. A file is read as UTF-8, or as Windows-1252 when it
// is not valid UTF-8 (files made on Windows); it is written as UTF-8 with the line ends it had (CRLF for a
// new file made here only when asked).
class CIniFile
{
public:
    CIniFile() = default;

    // Reads the file; false (and an empty content) when it is missing or unreadable.
    bool Load(const QString& path);
    // Writes the content to a temporary file renamed over the path; false when that failed (the old file is
    // then unchanged).
    bool Save(const QString& path) const;

    // Whether the section holds the key.
    bool HasKey(const QString& section, const QString& key) const;
    // The key's value, or def when the section or key is absent.
    QString GetString(const QString& section, const QString& key, const QString& def = QString()) const;
    // Sets the key's value (keeping the spelling of a key that is there), creating the section and key when
    // missing. A line break in the value becomes a blank: a value is one line.
    void SetString(const QString& section, const QString& key, const QString& value);
    // Removes the key; removes nothing when absent.
    void RemoveKey(const QString& section, const QString& key);
    QStringList GetSectionNames() const;
    QStringList GetKeys(const QString& section) const;

    bool UsesCrLf() const { return m_bCrLf; }
    void SetCrLf(bool bCrLf) { m_bCrLf = bCrLf; }

    // The text of bytes read from a file: UTF-8 (a byte-order mark dropped), else Windows-1252.
    static QString DecodeBytes(const QByteArray& bytes);

private:
    // Index of the section's header line, -1 when absent.
    int FindSection(const QString& section) const;
    // One past the section's last line.
    int SectionEnd(int header) const;
    // Index of the key's line inside the section, -1 when absent.
    int FindKey(int header, const QString& key) const;

    QStringList m_lines;
    bool m_bCrLf = false;
};

// One-call forms of the private-profile functions over a file path. The reader gives def when the file,
// section or key is missing; the writer reads the file (when it exists), sets the value and writes it back.
QString GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                const QString& path);
bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& path);
