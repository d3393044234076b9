#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

// The read calls the calling thread has made so far, as the kernel counts them; -1 where it does not say.
// Looking is a read call too: take the cost of one look off a difference of two.
inline int64_t ThreadReadCalls()
{
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}
