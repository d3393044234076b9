#pragma once

#include <QString>

#include <functional>
#include <vector>

// An HTML page read by the lenient HTML parser into a flat form the text views index: its elements in
// document order, each with its parent, and its text nodes in document order, each with the innermost element
// holding it. Only what the views look up is kept.
struct SHtmlElement
{
    QString name;    // lower-case tag name
    QString id;      // the "id" attribute, empty when none
    QString smilref; // the "smilref" attribute, empty when none
    int parent = -1; // index of the parent element, -1 for the root
};

struct SHtmlTextRun
{
    QString text;     // as in the page, white space not collapsed
    int element = -1; // innermost element holding the text
};

struct SHtmlOutline
{
    std::vector<SHtmlElement> elements;
    std::vector<SHtmlTextRun> texts;
};

// Parses the page (never fetching anything: no network, no external entities). An empty outline when the
// text is not a page at all.
SHtmlOutline ReadHtmlOutline(const QString& html);

// The page with the text of every text node replaced by what the function makes of it, written out again
// as HTML; elements, attributes and the page's structure stay as they are. White space at either end of a
// text node is kept and the function gets the rest, with runs of white space made one space (as the page
// shows them); nodes of white space only, and the text of head, title, style and script, are not passed.
// The page itself when the text is not a page at all.
QString MapHtmlText(const QString& html, const std::function<QString(const QString&)>& map);
