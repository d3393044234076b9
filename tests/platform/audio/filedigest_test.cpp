/*
 * Checks an MD5 file digest against known hex values for short inputs and against Qt's own hash
 * for a long one, then checks what failure leaves behind. Each row is written to a file in a
 * temporary folder, digested by path and compared as hex.
 */
#include "platform/audio/filedigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

TEST(FileDigest, Md5OfKnownFilesAndFailures)
{
    QTemporaryDir dir;
    struct Row
    {
        const char* name;
        QByteArray content;
        const char* hex;
    } rows[] = {
        {"empty", QByteArray(), "d41d8cd98f00b204e9800998ecf8427e"},
        {"sentence", "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        // Larger than one read, so the pieces must join up.
        {"three megabytes of a", QByteArray(3 * 1024 * 1024, 'a'), nullptr},
    };
    for (const auto& row : rows)
    {
        QFile file(dir.filePath(row.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.content);
        // Closing flushes what QFile still buffers; the digest reads through the path and would
        // otherwise see a shorter file.
        file.close();
        unsigned char digest[16];
        ASSERT_TRUE(CFileDigest::Md5(file.fileName(), digest)) << row.name;
        const QByteArray hex = QByteArray(reinterpret_cast<const char*>(digest), 16).toHex();
        const QByteArray expected =
            row.hex ? QByteArray(row.hex)
                    : QCryptographicHash::hash(row.content, QCryptographicHash::Md5).toHex();
        EXPECT_EQ(hex, expected) << row.name;
    }

    unsigned char digest[16];
    // Filled with a non-zero pattern first, so the zeros expected below can only have been written
    // by the failing call.
    std::memset(digest, 0xAB, sizeof digest);
    EXPECT_FALSE(CFileDigest::Md5(dir.filePath("missing"), digest));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(digest), 16), QByteArray(16, '\0'));
    EXPECT_FALSE(CFileDigest::Md5(dir.path(), digest)) << "a folder has no digest";
}
