/*
 * Each check turns the mount table's text into a list of mount points and compares it with the
 * list kept from the check before. A volume that comes and goes between two checks is therefore
 * never reported. Start checks at once and then leaves the repeats to a timer.
 */
#include "app/mountwatcher.h"

#include <QFile>
#include <QTimer>

namespace
{
QByteArray ReadProcMounts()
{
    QFile file(QStringLiteral("/proc/self/mounts"));
    // An unreadable table counts as an empty one, so Check then reports every known mount as
    // removed.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The table escapes space, tab, newline and backslash in paths as three octal digits.
QString Unescape(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i)
    {
        if (field[i] == '\\' && i + 3 < field.size())
        {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            // Three octal digits reach 511, more than a byte holds; "\040" gives 32, a space.
            if (ok && code < 256)
            {
                out += static_cast<char>(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromUtf8(out);
}
} // namespace

CMountWatcher::CMountWatcher(std::function<QByteArray()> readTable, QObject* parent)
    : QObject(parent), m_readTable(readTable ? std::move(readTable) : ReadProcMounts)
{
}

QStringList CMountWatcher::RemovableMounts(const QByteArray& table)
{
    QStringList mounts;
    for (const QByteArray& line : table.split('\n'))
    {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3)
            continue;
        // Unescaped only after the split, or a space in the path would shift the fields.
        const QString point = Unescape(fields[1]);
        const QByteArray& type = fields[2];
        const bool optical = type == "iso9660" || type == "udf";
        const bool media =
            point.startsWith(QLatin1String("/media/")) || point.startsWith(QLatin1String("/run/media/"));
        if ((optical || media) && !mounts.contains(point))
            mounts << point;
    }
    return mounts;
}

void CMountWatcher::Check()
{
    const QStringList now = RemovableMounts(m_readTable());
    if (!m_bRead)
    {
        m_bRead = true;
        m_mounts = now;
        emit Checked();
        return;
    }
    const QStringList before = m_mounts;
    // Stored before the signals, so a slot that calls Check again compares with the new list.
    m_mounts = now;
    for (const QString& point : before)
        if (!now.contains(point))
            emit Removed(point);
    for (const QString& point : now)
        if (!before.contains(point))
            emit Arrived(point);
    emit Checked();
}

void CMountWatcher::Start(int interval)
{
    Check();
    // A repeated Start keeps the one timer and restarts it with the new interval.
    if (!m_pTimer)
    {
        m_pTimer = new QTimer(this);
        connect(m_pTimer, &QTimer::timeout, this, &CMountWatcher::Check);
    }
    m_pTimer->start(interval);
}
