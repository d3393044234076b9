#pragma once

#include <QString>

// Whether a content reference ("folder/file.smil#id") holds a key as a whole piece: the key starts at the
// start of the content or right after a separator ('/', '\\') or a '#' (or begins with '#' itself), and ends
// at the end of the content or right before a '#'. So "ch1.smil", "ch1.smil#p3", "#p3" and "p3" are found in
// "book/ch1.smil#p3", while "ch1.smil#p3" is not found in "ch1.smil#p30" and "note_1" not in "x#note_10".
// An empty key is held by every content.
bool ContentHoldsReference(const QString& content, const QString& key,
                           Qt::CaseSensitivity cs = Qt::CaseSensitive);

// The parts of a content reference around its last "#": the file (all of it without "#") and the fragment
// (empty without "#").
QString ContentFileOf(const QString& content);
QString ContentFragmentOf(const QString& content);
// Sets the content to file + "#" + fragment and returns it; a null text (content unchanged) when either is
// empty.
QString SetContentReference(QString& content, const QString& smilFile, const QString& fragment);
