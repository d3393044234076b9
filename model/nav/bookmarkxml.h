#pragma once

#include "model/nav/bookmark.h"
#include "model/xml/xmlnode.h"

#include <QString>

class CXmlDomDoc;

// The XML form of a mark (a bookmark, a last position, either end of a highlight) in the bookshelf file:
// an element with the children "time", "navRef", "pageRef", "uri", "textRef", "audioSrc", "timeOffset",
// "charOffset" and "note". Clock values are "hh:mm:ss.mmm".

// Appends an element of the name to the parent and writes the mark into it; the element, or null when it
// could not be created. The note gets an "audio" child only for a clip longer than 100 ms, and a "text"
// child when its text is not empty.
CXmlNode WriteBookmarkElement(CXmlDomDoc& doc, const CXmlNode& parent, const QString& elementName,
                              const BOOKMARK& mark);
// Reads a mark from an element; children that are missing leave their fields at the defaults.
BOOKMARK ReadBookmarkElement(const CXmlDomDoc& doc, const CXmlNode& element);
