/*
 * Keeps a private-profile file in memory as its own lines, grouped by section, so that whatever is
 * not edited goes back to disk as read. Load decodes the bytes, evens out the line ends and sorts
 * the lines into sections; Save joins them again through CSafeFileWriter. Look-ups go from a hash
 * of section names to a hash of each section's keys, built at its first use. Both hashes store
 * positions, so an edit that moves lines must correct or drop the key hash, while sections are
 * only ever appended between loads.
 */
#include "platform/ini/inifile.h"

#include "platform/file/regularfile.h"
#include "platform/file/safefilewriter.h"

#include <QFile>
#include <QStringDecoder>

namespace
{

// The form names are compared in: letter case aside.
QString Folded(QStringView name)
{
    // Entries of both hashes and the names looked up in them all pass through here; a change to
    // the folding must reach both sides alike.
    return name.toString().toCaseFolded();
}

// The name of a "[name]" line (trimmed), or a null view when the line is no section header. The name runs to
// the last ']', so that one holding ']' reads back whole.
QStringView SectionName(const QString& line)
{
    const QStringView text = QStringView(line).trimmed();
    if (!text.startsWith(QLatin1Char('[')))
        return {};
    const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
    if (close < 1)
        return {};
    // "[]" gives an empty view that is not null, so it still counts as a header. The view points
    // into the caller's line and is good only while that line lives unchanged.
    return text.mid(1, close - 1).trimmed();
}

// The key of a "key=value" line (trimmed), or a null view for other lines (comments, blanks, headers).
QStringView KeyName(const QString& line)
{
    const QStringView text = QStringView(line).trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('[')))
        return {};
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals <= 0)
        return {};
    return text.left(equals).trimmed();
}

// Expects a line in which KeyName found a key, so there is an '='. The first one splits the line:
// "a=b=c" gives "b=c".
QString ValueOf(const QString& line)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return line.mid(equals + 1).trimmed();
}

QString OneLine(const QString& value)
{
    QString text = value;
    // The pair goes first, so that a CRLF becomes one blank and not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool HoldsLineBreak(QStringView text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Whether a key, written as "key=value", reads back as the same key.
bool IsWritableKey(QStringView key)
{
    // Expects a trimmed key. "a=b" would read back as key "a", and ";a" as a comment.
    return !key.isEmpty() && !key.contains(QLatin1Char('=')) && !HoldsLineBreak(key) &&
           !key.startsWith(QLatin1Char(';')) && !key.startsWith(QLatin1Char('['));
}

} // namespace

QString CIniFile::DecodeBytes(const QByteArray& bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // Stateless makes a sequence cut off at the end of the data an error instead of leaving it
    // pending: a file ending in the lone byte E9 (é in Windows-1252) thus reaches the fallback.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(data);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1252("windows-1252");
    if (cp1252.isValid())
        return cp1252(data);
    // Latin-1 gives every byte a character, so this last resort cannot fail.
    return QString::fromLatin1(data);
}

bool CIniFile::Load(const QString& path)
{
    // Cleared before the file is opened, so a failed load cannot leave the content of an earlier
    // one.
    m_sections.clear();
    m_sectionIndex.clear();
    m_bCrLf = false;
    QFile file;
    if (!OpenRegularFile(file, path))
        return false;
    const QByteArray bytes = file.readAll();
    // Looked up in the raw bytes, since the next steps turn all line ends into '\n'. One CRLF
    // anywhere makes Save write CRLF throughout.
    m_bCrLf = bytes.contains("\r\n");
    QString text = DecodeBytes(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // The line end of the last line is not a line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // The headerless section comes first, so back() below is valid even when the file does not
    // start with a header.
    m_sections.emplace_back();
    for (QString& line : lines)
    {
        if (!SectionName(line).isNull())
            AddSection(std::move(line));
        else
            m_sections.back().lines.append(std::move(line));
    }
    return true;
}

bool CIniFile::Save(const QString& path) const
{
    const QString eol = m_bCrLf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    for (const SSection& section : m_sections)
    {
        if (!section.header.isNull())
            text += section.header + eol;
        for (const QString& line : section.lines)
            text += line + eol;
    }
    CSafeFileWriter writer(path);
    if (!writer.Open())
        return false;
    if (!writer.Write(text.toUtf8()))
        return false;
    return writer.Commit();
}

void CIniFile::AddSection(QString header)
{
    if (m_sections.empty())
        m_sections.emplace_back();
    // Taken before the move below, which empties header; Folded returns a copy, so no view into it
    // is left.
    const QString name = Folded(SectionName(header));
    m_sections.emplace_back();
    m_sections.back().header = std::move(header);
    // A later section of a name already seen is kept as text but never looked at: the first one counts.
    if (!m_sectionIndex.contains(name))
        m_sectionIndex.insert(name, static_cast<int>(m_sections.size() - 1));
}

// Lines above the first header belong to no indexed name and cannot be reached from here.
int CIniFile::FindSection(const QString& section) const
{
    return m_sectionIndex.value(Folded(QStringView(section).trimmed()), -1);
}

// Writes mutable fields, so even const readers such as GetString change the object at a section's
// first look-up; threads that share one must take turns.
void CIniFile::IndexKeys(const SSection& section) const
{
    if (section.bKeysIndexed)
        return;
    section.keys.clear();
    for (int i = 0; i < section.lines.size(); ++i)
    {
        const QStringView name = KeyName(section.lines[i]);
        if (name.isNull())
            continue;
        // The first line of a key counts; a later one of the same key is kept as text.
        const QString folded = Folded(name);
        if (!section.keys.contains(folded))
            section.keys.insert(folded, i);
    }
    section.bKeysIndexed = true;
}

int CIniFile::FindKey(const SSection& section, const QString& key) const
{
    IndexKeys(section);
    return section.keys.value(Folded(QStringView(key).trimmed()), -1);
}

bool CIniFile::HasKey(const QString& section, const QString& key) const
{
    const int index = FindSection(section);
    return index >= 0 && FindKey(m_sections[static_cast<size_t>(index)], key) >= 0;
}

QString CIniFile::GetString(const QString& section, const QString& key, const QString& def) const
{
    const int index = FindSection(section);
    if (index < 0)
        return def;
    const SSection& lines = m_sections[static_cast<size_t>(index)];
    const int line = FindKey(lines, key);
    if (line < 0)
        return def;
    // A key written as "a=" gives an empty text, not def.
    return ValueOf(lines.lines[line]);
}

bool CIniFile::SetString(const QString& sectionIn, const QString& keyIn, const QString& value)
{
    const QString sectionName = sectionIn.trimmed();
    const QString key = keyIn.trimmed();
    if (HoldsLineBreak(sectionName) || !IsWritableKey(key))
        return false;
    const QString text = OneLine(value);
    int index = FindSection(sectionName);
    if (index < 0)
    {
        if (!m_sections.empty())
        {
            // A blank line sets the new section apart unless the content already ends in one or is
            // empty: after "[A]", "x=1" come "" and "[B]".
            const SSection& last = m_sections.back();
            const QString& lastLine = last.lines.isEmpty() ? last.header : last.lines.last();
            if (!lastLine.isNull() && !lastLine.trimmed().isEmpty())
                m_sections.back().lines.append(QString());
        }
        AddSection(QLatin1Char('[') + sectionName + QLatin1Char(']'));
        index = static_cast<int>(m_sections.size() - 1);
    }
    // Bound only now, because AddSection may reallocate the vector.
    SSection& section = m_sections[static_cast<size_t>(index)];
    // This also builds the key index, which the single insert at the end relies on.
    const int line = FindKey(section, key);
    if (line >= 0)
    {
        // Only the key's spelling survives: "  Name = a" set to b becomes "Name=b". The line keeps
        // its place, so the index holds.
        section.lines[line] = KeyName(section.lines[line]).toString() + QLatin1Char('=') + text;
        return true;
    }
    // After the section's last non-blank line, so the blank line before the next section stays. Only blank
    // lines come after it, so the index of every key stays good.
    int insert = static_cast<int>(section.lines.size());
    // With lines "a=1", "", "" this goes from 3 to 1; in a section of blanks only it ends at 0,
    // right below the header.
    while (insert > 0 && section.lines[insert - 1].trimmed().isEmpty())
        --insert;
    section.lines.insert(insert, key + QLatin1Char('=') + text);
    section.keys.insert(Folded(key), insert);
    return true;
}

void CIniFile::RemoveKey(const QString& section, const QString& key)
{
    const int index = FindSection(section);
    if (index < 0)
        return;
    SSection& lines = m_sections[static_cast<size_t>(index)];
    const int line = FindKey(lines, key);
    if (line < 0)
        return;
    lines.lines.removeAt(line);
    // Later lines moved up by one: with a, b, c at 0, 1, 2, removing b puts c at 1 while the hash
    // still says 2. The next look-up rebuilds it.
    lines.bKeysIndexed = false;
}

void CIniFile::ClearSection(const QString& section)
{
    const int index = FindSection(section);
    if (index < 0)
        return;
    SSection& lines = m_sections[static_cast<size_t>(index)];
    lines.lines.removeIf([](const QString& line) { return !KeyName(line).isNull(); });
    lines.keys.clear();
    // With no key line left the empty hash is exact, so no rebuild is needed.
    lines.bKeysIndexed = true;
}

// Gives file order and the spelling as written. A repeated name is listed each time, though
// look-ups reach only its first section.
QStringList CIniFile::GetSectionNames() const
{
    QStringList names;
    for (const SSection& section : m_sections)
        if (!section.header.isNull())
            names.append(SectionName(section.header).toString());
    return names;
}

QStringList CIniFile::GetKeys(const QString& section) const
{
    QStringList keys;
    const int index = FindSection(section);
    if (index < 0)
        return keys;
    // Walks the lines, not the hash, which has neither their order nor their spelling; a repeated
    // key is therefore listed again.
    for (const QString& line : m_sections[static_cast<size_t>(index)].lines)
    {
        const QStringView name = KeyName(line);
        if (!name.isNull())
            keys.append(name.toString());
    }
    return keys;
}

QString GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                const QString& path)
{
    CIniFile file;
    // The result can be ignored: a failed load leaves no sections, so GetString falls back to def.
    file.Load(path);
    return file.GetString(section, key, def);
}

// Each call reads and rewrites the whole file; to set many keys, use one CIniFile and save once.
bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& path)
{
    CIniFile file;
    file.Load(path);
    file.SetString(section, key, value);
    return file.Save(path);
}
