#pragma once

#include <QString>

// The MD5 digest of a file, read in pieces (books' audio files are large). A file that cannot be opened or
// read to its end gives no digest: the answer is false and the output is left zeroed.
class CFileDigest
{
public:
    static bool Md5(const QString& strPath, unsigned char (&digest)[16]);
};
