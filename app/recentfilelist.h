#pragma once

#include <QString>
#include <QStringList>

class CAppCore;

// The recent-file list: up to its size of paths, most recent first, kept in one profile section as
// values named by a format with the numbers from 1 ("FILE%d": "FILE1" ... "FILE8").
class CRecentFileList
{
public:
    // displayLength: the longest text a menu shows of a path.
    CRecentFileList(const QString& section, const QString& entryFormat, int size, int displayLength);

    // Replaces the list with the stored one; absent and empty values are skipped.
    void ReadList(const CAppCore& app);
    // Stores the list; a stored value beyond its end is emptied.
    void WriteList(CAppCore& app) const;

    int GetSize() const { return m_nSize; }
    int GetDisplayLength() const { return m_nDisplayLength; }
    const QStringList& Files() const { return m_files; }
    QStringList& Files() { return m_files; }
    QString EntryName(int number) const;
    // The menu text of an entry: the path while it is no longer than the display length, else its first
    // folder, "..." and as many of its last components as fit; the file name alone when even that is too
    // long.
    QString GetDisplayName(int index) const;

private:
    QString m_strSection;
    QString m_strEntryFormat;
    int m_nSize;
    int m_nDisplayLength;
    QStringList m_files;
};
