#pragma once

#include <QString>

// Small books written into a folder for the shelf tests.

// Writes "<folder>/<name>.opf" with an NCX ("<name>.ncx") whose title has an audio clip, a SMIL file and an
// audio file; the package path.
QString WriteZ3986Book(const QString& folder, const QString& name, const QString& uid, const QString& title);
// Writes "<folder>/<fileName>" as a DAISY 2.02 NCC with a title heading; the path.
QString WriteNccBook(const QString& folder, const QString& fileName, const QString& uid,
                     const QString& title);
// Writes bytes to a file, making its folder; the path.
QString WriteBytes(const QString& path, const QByteArray& bytes);
// The number of times needle occurs in the file's text.
int CountInFile(const QString& path, const QString& needle);
