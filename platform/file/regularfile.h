#pragma once

#include <QString>
#include <QtGlobal>

class QByteArray;
class QFile;

// Opening a named file for reading when it must be a regular file: a FIFO, a device or a folder named as a
// book's file would block a reader for ever or feed it endless data. The file is opened without blocking,
// checked with fstat, and only then switched back to blocking reads.

// A descriptor of the regular file (the caller closes it), or -1 with errno set (EINVAL when the path names
// something other than a regular file).
int OpenRegularFileFd(const QString& path);

// Opens the regular file into the QFile, which then owns the descriptor. False when it is missing, unreadable
// or not a regular file; the reason is then in pError when given.
bool OpenRegularFile(QFile& file, const QString& path, QString* pError = nullptr);

// Copies a regular file over the target (a folder of the target's path must exist): the target is replaced
// whole or left as it was (CSafeFileWriter). False when the source is not a readable regular file or the
// target cannot be written; the reason is then in pError when given.
bool CopyRegularFile(const QString& source, const QString& target, QString* pError = nullptr);

// Why the path cannot be opened as a regular file after OpenRegularFileFd failed with the error: "the file
// does not exist", "it is a folder", "it is a FIFO (named pipe), not a regular file", or the system's text.
QString RegularFileRefusal(const QString& path, int error);

// Reads an open file from its current place to its end into bytes, whose capacity is reused; the file's size
// as fstat gives it sizes the first read. A file larger than maxBytes is not read, and its size is returned;
// otherwise the number of bytes read (more than maxBytes when it grew past them meanwhile, where the read
// stops), or -1 with errno set when a read failed.
qint64 ReadFdToEnd(int fd, qint64 maxBytes, QByteArray& bytes);

// Reads the regular file to its end (it may still be growing), at most maxBytes. False with the cause (as
// RegularFileRefusal gives it, or "the content is larger than N bytes") and content left as it was.
bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& content, QString& cause);
