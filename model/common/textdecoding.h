#pragma once

#include <QByteArray>
#include <QString>

// Turning the bytes of an HTML page or a plain-text file into text when nothing reliable says how they are
// encoded. Every byte counts: a zero byte never ends the text, and a byte order mark is never part of it.
// Old books and pages are mostly UTF-8 or Windows-1252 (of which ISO-8859-1 and ASCII are subsets in
// practice), so those two are the fallbacks; characters above U+007F always keep their meaning.

// The text of HTML bytes. The encoding is taken from the first of: a byte order mark (UTF-8, UTF-16 LE/BE),
// the charset an HTTP response named (httpCharset, empty when none), a <meta charset> or http-equiv
// Content-Type charset within the first 1024 bytes; then UTF-8 when the bytes are valid UTF-8, else
// Windows-1252. A named charset this program cannot decode is passed over as if it were not named.
QString DecodeHtmlBytes(const QByteArray& bytes, const QString& httpCharset = QString());

// The text of a plain-text file: UTF-16 (LE or BE) only when a byte order mark says so, else UTF-8 when the
// bytes are valid UTF-8 (with or without its mark), else Windows-1252.
QString DecodePlainTextBytes(const QByteArray& bytes);

// The bytes read as Windows-1252: every byte gives one character.
QString DecodeWindows1252(const QByteArray& bytes);
