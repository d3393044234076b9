#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

// A private-profile file: "[section]" lines and "key=value" lines below them. Section and key names compare
// ignoring letter case and may hold blanks; values are raw text (no quoting, no escapes, any length), trimmed
// of surrounding blanks. A section's name runs to the last ']' of its line, so a name holding ']' reads back
// as written. Lines starting with ';' and lines that are neither are kept as they are, so a file written back
// differs only in the values that were set. A file is read as UTF-8, or as Windows-1252 when it is not valid
// UTF-8 (files made on Windows); it is written as UTF-8 with the line ends it had (CRLF for a new file made
// here only when asked). Reading, setting and finding keys cost no more than a look-up each, so a file of
// many keys is written in time in proportion to its size.
class CIniFile
{
public:
    CIniFile() = default;

    // Reads the file; false (and an empty content) when it is missing, unreadable or no regular file.
    bool Load(const QString& path);
    // Writes the content to a temporary file renamed over the path; false when that failed (the old file is
    // then unchanged).
    bool Save(const QString& path) const;

    // Whether the section holds the key.
    bool HasKey(const QString& section, const QString& key) const;
    // The key's value, or def when the section or key is absent.
    QString GetString(const QString& section, const QString& key, const QString& def = QString()) const;
    // Sets the key's value (keeping the spelling of a key that is there), creating the section and key when
    // missing. A line break in the value becomes a blank: a value is one line. Names are taken without
    // surrounding blanks. False, with nothing changed, for names that would not read back as themselves: a
    // section name holding a line break, a key that is empty, holds '=' or a line break, or starts with ';'
    // or '['.
    bool SetString(const QString& section, const QString& key, const QString& value);
    // Removes the key; removes nothing when absent.
    void RemoveKey(const QString& section, const QString& key);
    // Removes every key of the section (its header, comments and other lines stay).
    void ClearSection(const QString& section);
    QStringList GetSectionNames() const;
    QStringList GetKeys(const QString& section) const;

    bool UsesCrLf() const { return m_bCrLf; }
    void SetCrLf(bool bCrLf) { m_bCrLf = bCrLf; }

    // The text of bytes read from a file: UTF-8 (a byte-order mark dropped), else Windows-1252.
    static QString DecodeBytes(const QByteArray& bytes);

private:
    // The lines under one header (the first holds the lines before any header, and no header).
    struct SSection
    {
        QString header; // the header line as it stands; null for the lines before the first header
        QStringList lines;
        // Key (case-folded) -> index in lines of its first line; built when first needed.
        mutable QHash<QString, int> keys;
        mutable bool bKeysIndexed = false;
    };

    // Index of the first section of the name, -1 when absent.
    int FindSection(const QString& section) const;
    // Index of the key's line in the section, -1 when absent.
    int FindKey(const SSection& section, const QString& key) const;
    void IndexKeys(const SSection& section) const;
    void AddSection(QString header);

    std::vector<SSection> m_sections;
    // Section name (case-folded) -> index of its first section.
    QHash<QString, int> m_sectionIndex;
    bool m_bCrLf = false;
};

// One-call forms of the private-profile functions over a file path. The reader gives def when the file,
// section or key is missing; the writer reads the file (when it exists), sets the value and writes it back.
QString GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                const QString& path);
bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& path);
