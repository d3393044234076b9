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

void CRecentFileList::ReadList(const CAppCore& app)
{
    m_files.clear();
    for (int number = 1; number <= m_nSize; ++number)
    {
        const QString path = app.GetProfileString(m_strSection, EntryName(number));
        if (!path.isEmpty())
            m_files.append(path);
    }
}

void CRecentFileList::WriteList(CAppCore& app) const
{
    for (int number = 1; number <= m_nSize; ++number)
    {
        const QString name = EntryName(number);
        if (number <= m_files.size())
            app.WriteProfileString(m_strSection, name, m_files[number - 1]);
        else if (!app.GetProfileString(m_strSection, name).isNull())
            app.WriteProfileString(m_strSection, name, QString());
    }
}
