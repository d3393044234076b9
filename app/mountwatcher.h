#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QTimer;

// Discs and other removable volumes coming and going, seen in the mount table (/proc/self/mounts). A volume
// is removable when it is an optical file system (iso9660, udf) or mounted under /media or /run/media. A
// mount is already readable when it shows in the table, so an arrival needs no wait.
class CMountWatcher : public QObject
{
    Q_OBJECT

public:
    // readTable gives the table's text (tests give a fake one); null reads /proc/self/mounts.
    explicit CMountWatcher(std::function<QByteArray()> readTable = {}, QObject* parent = nullptr);
    // Reads the table now and reports the changes since the last reading (the first reading only records).
    void Check();
    // Checks every interval milliseconds.
    void Start(int interval = 1000);

    // The removable mount points of a table's text, in its order.
    static QStringList RemovableMounts(const QByteArray& table);

signals:
    void Arrived(const QString& root);
    void Removed(const QString& root);
    // After every reading, its changes reported: a volume that is a folder comes without a mount, and what
    // waits for one looks for it at the same pace.
    void Checked();

private:
    std::function<QByteArray()> m_readTable;
    QStringList m_mounts;
    bool m_bRead = false;
    QTimer* m_pTimer = nullptr;
};
