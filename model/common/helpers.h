#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QStringList>

#include <functional>

class QIODevice;

// Small helpers every layer uses: messages by string id, yes/no values, clock text, path and URL pieces,
// folders, resources written to files, tag lists and the notification sounds. Paths use '/'; a '\' read
// from a book made on Windows counts as a separator. No helper ever changes the letter case of a path.

// ---- Messages by string id -------------------------------------------------------------------------------

// The string-table text of an id; an empty text when the table has no such id. The table is every file in
// ":/strings/", loaded once on first use (from any thread).
QString LoadString(int id);
// Replaces "%1" and "%2" in one pass (a text 1 that holds "%2" stays as it is). With text 2 given (not null)
// both placeholders are replaced; with only text 1 given only "%1" is. A null text counts as not given.
QString FormatMessageText(const QString& text, const QString& text1 = QString(),
                          const QString& text2 = QString());
// FormatMessageText of the string-table text of the id.
QString FormatMessageById(int id, const QString& text1 = QString(), const QString& text2 = QString());
// Shows FormatMessageById in a message box with an OK button through ThePrompt() and returns the id.
int MessageBoxById(int id, const QString& text1 = QString(), const QString& text2 = QString());

// ---- Settings values
// ---------------------------------------------------------------------------------------

// "yes" gives true, "no" false (any letter case); anything else gives the default.
bool YesNoToBool(const QString& text, bool bDefault);
QString BoolToYesNo(bool value);
// Decimal value: leading blanks and one sign allowed, reading stops at the first other character, 0 when
// there is no number. Values beyond 32 bits are clamped to the int range.
int StringToLong(const QString& text);

// ---- Clock text
// ----------------------------------------------------------------------------------------------

// "hh:mm:ss.mmm" of a time in ms; hours are not limited ("100:00:00.000"). A negative time is written as
// "00:00:00.000" (clock values in book files are never negative).
QString MsToClockText(qint64 ms);
// The same text as MsToClockText written into a buffer; returns its length.
int MsToClockChars(qint64 ms, char (&text)[40]);
// Milliseconds of a SMIL clock value: full and partial clock values ("1:02:03.5", "2:30", "90", "12.5s",
// "npt=12.5s") and timecounts with a metric ("12ms", "5min", "2h", "1.5h"). An empty or blank text gives -1;
// a null text (an absent attribute) gives 0. Computed in 64 bits and clamped to the int range.
int ClockTextToMs(const QString& text);
// The forms books are full of only, without making any text: the plain clock forms ("h:mm:ss.fff", "mm:ss",
// "ss.f"), also after "npt=" and before one "s" ("npt=12.5s"), and whole milliseconds ("2658ms"); false for
// every other text (which ClockTextToMs then reads).
bool PlainClockTextToMs(QStringView text, int& ms);
bool PlainClockTextToMs(const char* text, qsizetype length, int& ms);

// ---- Paths and URLs
// ------------------------------------------------------------------------------------------

// The text with every '\' turned into '/'.
QString NormalizeSeparators(const QString& path);
// Splits "path#fragment" at the last '#' that lies after the last separator. Without such a '#' the path is
// the whole text and the fragment is left as it was.
void SplitFragment(const QString& text, QString& path, QString& fragment);
// The text up to and including the last separator, with '/' separators; empty when there is none.
QString GetFolderPart(const QString& path);
// The folder's path ending in one '/', ready for a file name to be appended.
QString WithSlash(const QString& folder);
// The text after the last separator; the whole text when there is none.
QString GetFileNamePart(const QString& path);
// The same part as a view into the path, for a text made from it without a copy of its own.
QStringView FileNamePartOf(const QString& path);
// A name that stays in the folder it is put in: not empty, no separator ('/' or a backslash) and no "..".
bool IsPlainFileName(const QString& name);
// Whether an existing file or folder lies below an existing folder once every link of both is resolved: what
// keeps a read of a page, a stylesheet or a DTD from leaving the folder it is confined to. False when either
// is missing or empty, and for the folder itself.
bool IsInsideRealFolder(const QString& path, const QString& folder);
// The longest name, in UTF-8 bytes, that the program gives the first part of a file name it makes from a
// title, an identifier or a base name: with the longest ending it adds (".smil", "-0001.wav", the temporary
// name of a save) it stays within the 255 bytes a file name may have.
constexpr int kMaxFileNamePartBytes = 180;
// The name cut after its last whole character that fits in kMaxFileNamePartBytes of UTF-8 (surrogate pairs
// kept whole), without blanks at the end; the name itself when it fits.
QString FitFileNamePart(const QString& name);
// A name for the files of a book that every reference to them can take as it is: letters, digits, '-',
// '_' and '.' stay, every other character (blanks, '#', '%', '?', separators) becomes '_', and a name
// without a letter or digit becomes empty. Cut as FitFileNamePart does.
QString BookFileNamePart(const QString& name);
// Cuts the extension of the file name: from the last '.' after the last separator. A name without '.'
// (or a dotted folder with an undotted file name) stays as it is.
void RemoveExtension(QString& path);
// An address is a URL scheme followed by "://" ("http://h/a.mp3", "HTTPS://h/", "file:///b/a.opf"); the
// scheme is a letter, then letters, digits, '+', '-' or '.', two characters at least, so that "C://x" stays a
// path with a drive. "httpd_intro.mp3" is a file name. Looks at the scheme's characters only.
bool IsAddress(const QString& text);
// A reference resolved against an address as a URL: "http://h/book/ncc.html" and "audio/a.mp3" give
// "http://h/book/audio/a.mp3", "/x.mp3" gives "http://h/x.mp3", "../a.mp3" "http://h/a.mp3". A reference
// that is an address itself is the result as it is.
QString ResolveAddress(const QString& base, const QString& reference);
// The reference that ResolveAddress turns back into the address from the base: the address relative to the
// base's folder when both have the same scheme and host ("audio/a.mp3", "../a.mp3"), else the address as it
// is.
QString RelativeAddress(const QString& base, const QString& address);
// -1 for an address (IsAddress), without touching the file system; 1 for an existing regular file (a symbolic
// link to one counts); 0 otherwise: folders, FIFOs, devices, sockets, missing entries, and a null or empty
// path.
int FileExists(const QString& path);
// What tells a file's content on disc from an earlier one's: a file written, replaced or removed meanwhile
// differs. All -1 (and 0) for anything that is not a regular file.
struct SFileStamp
{
    qint64 size = -1;
    qint64 mtimeNs = -1;
    quint64 inode = 0;
    bool operator==(const SFileStamp&) const = default;
};
SFileStamp FileStampOf(const QString& path);
// The same of an open file.
SFileStamp FileStampOf(int fd);
// A book folder or a distribution address: for a local path non-zero when it names an existing folder; for an
// address beginning with "http" (any case) the number of books of its distInfo file ("distinfo.dinf" is
// appended unless the address ends with it), 0 when that cannot be loaded.
int IsFolderOrDistribution(const QString& path);
// Creates the missing folders of a path: every leading piece that ends before a separator, shortest first.
// The text after the last separator is a file name and is not created, so a folder path must end in '/'.
// A null path gives 0, an empty one 1; a network path ("//host/...") gives 0; a drive ("C:/") is never made.
// 0 also when a folder could not be created (or a piece exists as a file); 1 when every folder exists
// afterwards.
int CreateFolders(const QString& path);
// Makes a path usable for opening (changed in place): absolute paths are kept (separators normalised);
// addresses must use one of the URL schemes of TheAppCore(); relative paths get the active book's
// folder in front. An empty path gives 0; an unusable one message 2034 and 0, the path unchanged.
int ResolvePath(QString& path);
// Total bytes of the regular files a path or a pattern ('*' and '?' in the file name) matches; 0 when none.
// Folders that match count nothing.
qint64 GetPathSize(const QString& pathOrPattern);

// ---- Resources -------------------------------------------------------------------------------------------

// The resource of an id and a type is the file ":/<type in lower case>/<id>.<any extension>", e.g. the WAVE
// resource 8502 is ":/wave/8502.wav" and the XML template 8507 ":/xml/8507.xml". Empty when missing.
QString FindResource(int id, const QString& type);
// Writes the raw bytes of a resource to a new file. 1 when written, and also when FileExists(file) is not 0
// (an existing file is never overwritten; an address is not written to). 0 when the resource is missing
// (reported while tracing) or when the file cannot be created or written (a partial file is removed).
int WriteResourceToFile(int id, const QString& type, const QString& file);
// The same for a resource named by its path (":/...").
int WriteResourceToFile(const QString& resourcePath, const QString& file);

// ---- Element names --------------------------------------------------------------------------------------

// 1-based index of the first entry equal to the text ignoring case; 0 when there is none.
int FindInStringArray(const QStringList& array, const QString& text);
// FindInStringArray over the inline tags and the paragraph tags of TheAppCore().
int IsInlineTag(const QString& name);
int IsParagraphTag(const QString& name);

// ---- Text conversions ------------------------------------------------------------------------------------

// A text of the user interface as speech says it: the mnemonic ampersands go ("&&" stays one "&"), tabs and
// line breaks become one space each run, and the ends are trimmed ("&Next\tF8" says "Next F8").
QString SpokenText(const QString& text);
// The 8-bit form of a text for files and libraries that want bytes: UTF-8, the system's code page here.
QByteArray WideToAnsi(const QString& text);
// Writes WideToAnsi of the text to an open device; the bytes written, -1 on error.
qint64 WriteAnsiString(QIODevice& device, const QString& text);
// The single byte a character becomes in a code page (437 and 1252 are known; '?' for a character the code
// page lacks); 0 for an unknown code page.
char CharToCodePageByte(QChar ch, int codePage);
// The character a byte stands for in a code page (437 and 1252 are known). The five bytes code page 1252
// leaves undefined read as the control character of the same number, as browsers read them; 0 for an
// unknown code page.
char16_t CodePageByteToChar(unsigned char byte, int codePage);
// 'a' plus the number of the lowest set bit; 0 when no bit is set.
char DriveLetterFromMask(quint32 mask);

// ---- Special folders -------------------------------------------------------------------------------------

// Folder ids callers pass to GetSpecialFolderPath, with their historical values.
constexpr int kCsidlPersonal = 0x0005;        // documents of the user: the XDG documents folder
constexpr int kCsidlAppData = 0x001a;         // per-user data: $XDG_DATA_HOME
constexpr int kCsidlLocalAppData = 0x001c;    // per-user data: $XDG_DATA_HOME
constexpr int kCsidlCommonAppData = 0x0023;   // no shared writable data folder here: $XDG_DATA_HOME
constexpr int kCsidlProgramFiles = 0x0026;    // the installation prefix (the folder above the program's bin/)
constexpr int kCsidlCommonDocuments = 0x002e; // shared documents: the XDG documents folder
constexpr int kCsidlFlagCreate = 0x8000;      // create the folder when it is missing
// The XDG folder of a folder id, without a trailing '/'; 0 for an unknown id (path left as it was) or when
// the folder is missing and could not be created.
int GetSpecialFolderPath(int folderId, QString& path);

// ---- Notification sounds
// -----------------------------------------------------------------------------------

constexpr int kWaveOnSound = 8502;  // the positive cue
constexpr int kWaveOffSound = 8503; // the negative cue (a refused action)
// The setting "Settings" "Sounds" read with YesNoToBool, default true.
bool AreSoundsEnabled();
// Starts a WAVE resource playing and tells whether it started; never waits for the sound to end. Installed
// by the document layer's audio control once it has an engine; until then no player is installed and the
// sounds return false at once.
using SoundPlayer = std::function<bool(int waveId)>;
void SetSoundPlayer(SoundPlayer player);
// When AreSoundsEnabled: starts WAVE 8502, a rising tone (8503, a falling one); true when it started.
bool PlayOnSound();
bool PlayOffSound();
