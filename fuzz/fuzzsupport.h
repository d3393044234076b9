#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Bytes from the fuzzer as text: UTF-8 with invalid sequences replaced, as a file read from a book would be.
QString FuzzText(const uint8_t* data, size_t size);
// Bytes from the fuzzer as they are.
QByteArray FuzzBytes(const uint8_t* data, size_t size);
// Writes the bytes to a file of a name in the target's private folder (kept between runs, rewritten each
// time) and answers its full path, for readers that only read files.
QString FuzzFile(const uint8_t* data, size_t size, const QString& name);
// The target's private folder, inside the private HOME.
QString FuzzFolder();
