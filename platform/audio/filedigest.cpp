/*
 * Hashes a file with MD5 in 1 MiB pieces, copying the result to the caller's 16 bytes only after
 * the whole file has been read.
 */
#include "platform/audio/filedigest.h"

#include "platform/file/regularfile.h"

#include <QCryptographicHash>
#include <QFile>

#include <cstring>

bool CFileDigest::Md5(const QString& strPath, unsigned char (&digest)[16])
{
    std::memset(digest, 0, sizeof digest);
    QFile file;
    if (!OpenRegularFile(file, strPath))
        return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;)
    {
        const qint64 nRead = file.read(chunk.data(), chunk.size());
        if (nRead < 0)
            return false;
        if (nRead == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), nRead));
    }
    // A read of zero bytes ends the loop; atEnd then tells the real end from an early stop, which
    // gives no digest.
    if (!file.atEnd())
        return false;
    const QByteArray result = hash.result();
    if (result.size() != 16)
        return false;
    std::memcpy(digest, result.constData(), 16);
    return true;
}
