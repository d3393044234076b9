/*
 * Moves a list of paths between memory and numbered profile values, and shortens a path for
 * display in a menu. ReadList and WriteList both name the values through EntryName, counting from
 * 1, while m_files counts from 0. WriteList stores at most m_nSize paths, however many m_files
 * holds.
 */
#include "app/recentfilelist.h"

#include "model/common/appcore.h"

CRecentFileList::CRecentFileList(const QString& section, const QString& entryFormat, int size,
                                 int displayLength)
    : m_strSection(section), m_strEntryFormat(entryFormat), m_nSize(size), m_nDisplayLength(displayLength)
{
}

QString CRecentFileList::EntryName(int number) const
{
    QString name = m_strEntryFormat;
    return name.replace(QLatin1String("%d"), QString::number(number));
}

QString CRecentFileList::GetDisplayName(int index) const
{
    if (index < 0 || index >= m_files.size())
        return QString();
    const QString& path = m_files.at(index);
    if (path.size() <= m_nDisplayLength)
        return path;
    // "/home/ann/x.opf" splits into "", "home", "ann" and "x.opf", so an absolute path has its
    // first folder at index 1.
    const QStringList parts = path.split(QLatin1Char('/'));
    const QString fileName = parts.constLast();
    // The first folder stays: "/home" of an absolute path, the first component of a relative one.
    const bool bAbsolute = path.startsWith(QLatin1Char('/'));
    const int first = bAbsolute ? 1 : 0;
    if (parts.size() < first + 3)
        return fileName;
    const QString head = (bAbsolute ? QStringLiteral("/") : QString()) + parts.at(first);
    constexpr int kEllipsis = 5; // "/.../"
    QString tail = fileName;
    if (head.size() + kEllipsis + tail.size() > m_nDisplayLength)
        return fileName;
    // Folders are added from the right while the text fits. With a limit of 20,
    // "/home/ann/books/a/x.opf" takes in "a" (17 characters), stops at "books" (23) and gives
    // "/home/.../a/x.opf".
    for (int i = parts.size() - 2; i > first; --i)
    {
        const QString longer = parts.at(i) + QLatin1Char('/') + tail;
        if (head.size() + kEllipsis + longer.size() > m_nDisplayLength)
            break;
        tail = longer;
    }
    return head + QStringLiteral("/.../") + tail;
}

void CRecentFileList::ReadList(const CAppCore& app)
{
    m_files.clear();
    for (int number = 1; number <= m_nSize; ++number)
    {
        const QString path = app.GetProfileString(m_strSection, EntryName(number));
        // Gaps close up: values 1 and 3 alone become entries 0 and 1.
        if (!path.isEmpty())
            m_files.append(path);
    }
}

void CRecentFileList::WriteList(CAppCore& app) const
{
    for (int number = 1; number <= m_nSize; ++number)
    {
        // A slot past the end is written only if it reads back non-null, so unused numbers are not
        // created.
        const QString name = EntryName(number);
        if (number <= m_files.size())
            app.WriteProfileString(m_strSection, name, m_files[number - 1]);
        else if (!app.GetProfileString(m_strSection, name).isNull())
            app.WriteProfileString(m_strSection, name, QString());
    }
}
