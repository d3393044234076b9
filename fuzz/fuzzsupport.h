#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// Bytes from the fuzzer as text: UTF-8 with invalid sequences replaced, as a file read from a book would be.
QString FuzzText(const uint8_t* data, size_t size);
