#include "platform/ini/inifile.h"

#include "platform/file/regularfile.h"
#include "platform/file/safefilewriter.h"

#include <QFile>
#include <QStringDecoder>

namespace
{

bool SameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The name of a "[name]" line (trimmed), or a null view when the line is no section header.
QStringView SectionName(const QString& line)
{
    const QStringView text = QStringView(line).trimmed();
    if (!text.startsWith(QLatin1Char('[')))
        return {};
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    if (close < 0)
        return {};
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

QString ValueOf(const QString& line)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return line.mid(equals + 1).trimmed();
}

QString OneLine(const QString& value)
{
    QString text = value;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

QString CIniFile::DecodeBytes(const QByteArray& bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(data);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1252("windows-1252");
    if (cp1252.isValid())
        return cp1252(data);
    return QString::fromLatin1(data);
}

bool CIniFile::Load(const QString& path)
{
    m_lines.clear();
    m_bCrLf = false;
    QFile file;
    if (!OpenRegularFile(file, path))
        return false;
    const QByteArray bytes = file.readAll();
    m_bCrLf = bytes.contains("\r\n");
    QString text = DecodeBytes(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_lines = text.split(QLatin1Char('\n'));
    // The line end of the last line is not a line of its own.
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
    return true;
}

bool CIniFile::Save(const QString& path) const
{
    const QString eol = m_bCrLf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    for (const QString& line : m_lines)
        text += line + eol;
    CSafeFileWriter writer(path);
    if (!writer.Open())
        return false;
    if (!writer.Write(text.toUtf8()))
        return false;
    return writer.Commit();
}

int CIniFile::FindSection(const QString& section) const
{
    for (int i = 0; i < m_lines.size(); ++i)
    {
        const QStringView name = SectionName(m_lines[i]);
        if (!name.isNull() && SameName(name, section))
            return i;
    }
    return -1;
}

int CIniFile::SectionEnd(int header) const
{
    int i = header + 1;
    while (i < m_lines.size() && SectionName(m_lines[i]).isNull())
        ++i;
    return i;
}

int CIniFile::FindKey(int header, const QString& key) const
{
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
    {
        const QStringView name = KeyName(m_lines[i]);
        if (!name.isNull() && SameName(name, key))
            return i;
    }
    return -1;
}

bool CIniFile::HasKey(const QString& section, const QString& key) const
{
    const int header = FindSection(section);
    return header >= 0 && FindKey(header, key) >= 0;
}

QString CIniFile::GetString(const QString& section, const QString& key, const QString& def) const
{
    const int header = FindSection(section);
    if (header < 0)
        return def;
    const int line = FindKey(header, key);
    if (line < 0)
        return def;
    return ValueOf(m_lines[line]);
}

void CIniFile::SetString(const QString& section, const QString& key, const QString& value)
{
    const QString text = OneLine(value);
    int header = FindSection(section);
    if (header < 0)
    {
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines.append(QString());
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        header = m_lines.size() - 1;
    }
    const int line = FindKey(header, key);
    if (line >= 0)
    {
        m_lines[line] = KeyName(m_lines[line]).toString() + QLatin1Char('=') + text;
        return;
    }
    // After the section's last non-blank line, so the blank line before the next section stays.
    int insert = SectionEnd(header);
    while (insert > header + 1 && m_lines[insert - 1].trimmed().isEmpty())
        --insert;
    m_lines.insert(insert, key + QLatin1Char('=') + text);
}

void CIniFile::RemoveKey(const QString& section, const QString& key)
{
    const int header = FindSection(section);
    if (header < 0)
        return;
    const int line = FindKey(header, key);
    if (line >= 0)
        m_lines.removeAt(line);
}

QStringList CIniFile::GetSectionNames() const
{
    QStringList names;
    for (const QString& line : m_lines)
    {
        const QStringView name = SectionName(line);
        if (!name.isNull())
            names.append(name.toString());
    }
    return names;
}

QStringList CIniFile::GetKeys(const QString& section) const
{
    QStringList keys;
    const int header = FindSection(section);
    if (header < 0)
        return keys;
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
    {
        const QStringView name = KeyName(m_lines[i]);
        if (!name.isNull())
            keys.append(name.toString());
    }
    return keys;
}

QString GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                const QString& path)
{
    CIniFile file;
    file.Load(path);
    return file.GetString(section, key, def);
}

bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& path)
{
    CIniFile file;
    file.Load(path);
    file.SetString(section, key, value);
    return file.Save(path);
}
