#pragma once

#include "production/parlox/parloxtext.h"

#include <QString>

// The portable book player's files, made from the command line before any window exists.
//
// For a book, next to an output base path {out}:
// - {out}.nav, the information file (8-bit text, lines ending "\r\n"): "#version 1.0", the header (title,
//   identifier, type, "#protected no"), nine "#MP3." settings lines, one line "%8.8X %8.8X %s" per par where
//   a page or a heading begins (an offset estimated from the bit rate, the mark number, the label), the
//   estimated end "%8.8X 00000000 <end>" and, for a book with pages, "#pages first last";
// - {out}.vxi, the index: records of a 32-bit flag word and a 32-bit byte offset into {out}.mp3, both
//   little-endian, for every exported clip and every pause found inside a long one; deleted when empty;
// - {out}.mp3, the audio of the exported range in one MP3 stream;
// - {out}.txt instead, in text-only mode: the book's text as plain text.
// For a title: {out}_title.mp3 (the title clip's frames) and {out}_title.txt (the title text).

// Flag words of the index records. A mark is set with every page, heading and level-1 pause; a heading
// carries the level bits from its own level's bit up to 0x100, and a level-1 heading the top bit too.
constexpr quint32 kParloxMark = 0x10000001;
constexpr quint32 kParloxPage = 0x20000002;
constexpr quint32 kParloxHeading = 0x40000004;
constexpr quint32 kParloxLevelOne = 0x80000000;
// The level bit of a level n (1 to 6) is kParloxLevelBit << (n - 1).
constexpr quint32 kParloxLevelBit = 0x8;
// Clips this long or longer (ms) get index records at the pauses inside them.
constexpr int kParloxPauseClipMs = 15000;
// No pause record lies this close (ms) to either end of its clip, nor this close after another one.
constexpr int kParloxPauseMarginMs = 2000;

// The flag word of a heading that begins at a level (0xD00001FD for level 1, 0x500001F5 for level 2; a level
// outside 1 to 6 gives the heading and mark bits only).
quint32 ParloxHeadingFlags(int level);

// What the command line asks of the export of a book.
struct SParloxBookExport
{
    // An OPF package or an ncc.html.
    QString bookPath;
    // The output base path, without extension.
    QString outPath;
    // First and last mark number of the range ("pxstart", "pxthrough"): -1 none; a last of 0 sets no upper
    // limit.
    int nStart = -1;
    int nThrough = -1;
    // Every par is exported ("pxcomplete").
    bool bComplete = false;
    // Index records at the pauses inside long clips (cleared by "npd").
    bool bPauseIndex = true;
    // Only the text, to {out}.txt ("pxtext"), with a limit in units of 1024 bytes (-1 or 0: none).
    bool bTextOnly = false;
    int nTextLimit = -1;
    // The elements that mark the plain text.
    SPlayerTextMarks marks;
};

// Opens the book in a document of its own (not interactive: no cue, view or shelf entry), walks it par by
// par through the playback navigation and writes the player's files. The audio range is active with a
// start, with "complete" or in text-only mode; without it only the information file is written. 1 when the
// export ran; 0 when the book or an output file could not be opened or written (a message says which; no
// output file is left of a book that did not open).
int ExportBookToParlox(const SParloxBookExport& request);

// Writes the title files of a package (its dc:Title and the NCX's docTitle clip) or of an ncc.html (its
// title and title audio). 1 when the title text file was written; 0 when the book could not be read or the
// file could not be created (a message says which, and no title file is left).
int ExportTitleToParlox(const QString& bookPath, const QString& outPath);
