#pragma once

#include <QString>
#include <QTextCursor>

#include <vector>

class QTextDocument;

// One element of the page shown in a text view, with its place in the shown text.
struct STextElement
{
    QString id;
    QString smilref;
    int parent = -1; // index of the parent element, -1 for the root
    // Character range [begin, end) in the QTextDocument; begin == end when the element shows no text.
    int begin = 0;
    int end = 0;
};

// The page of a text view: the book's HTML imported into a QTextDocument (Qt's rich-text importer) and, from
// one walk of the same HTML parsed by libxml2 against the document's text, a table of its elements with their
// character ranges. Lookups by id, element text ranges and the element under a position all go through the
// table, since the document keeps no element structure of its own; the document is given the page without
// its ids.
class CTextPage
{
public:
    // Replaces the document's content with the page. References with '\' in "src" and "href" (books made on
    // Windows) become '/'; relative references resolve against baseFolder (a folder path, ending in '/'),
    // set on the document rather than written into the HTML, so any characters in it are harmless.
    void Build(QTextDocument& doc, const QString& html, const QString& baseFolder);
    // Forgets the table (the document is to be replaced).
    void Clear();

    // Counts every Build, so that an event made for one page can tell it is stale on the next.
    int Generation() const { return m_nGeneration; }
    bool IsEmpty() const { return m_elements.empty(); }
    const std::vector<STextElement>& Elements() const { return m_elements; }

    // Index of the first element with the id, -1 when none (or the id is empty).
    int FindById(const QString& id) const;
    // A cursor selecting the element's text, null when the index is out of range.
    QTextCursor Range(QTextDocument& doc, int index) const;
    // The innermost element holding the character position; -1 when none.
    int ElementAt(int position) const;
    // The innermost element holding the position that has a smilref; -1 when none.
    int SmilElementAt(int position) const;

    // The page's HTML with '\' turned into '/' in the values of "src" and "href" only.
    static QString FixReferences(const QString& html);
    // The page's HTML as the document imports it: its references fixed as above, and without the "id"
    // attributes of its tags. Text, comments and the content of "script" and "style" are kept as they are.
    // The importer makes an id an anchor name, which gives each element's text a format of its own, and it
    // compares every new format with all earlier ones: a page of a few thousand ids took seconds to import
    // instead of a tenth of one.
    static QString ImportedHtml(const QString& html);

private:
    // The tags' attributes rewritten in one pass: references fixed, and ids dropped when asked.
    static QString RewriteTags(const QString& html, bool bDropIds);

    std::vector<STextElement> m_elements;
    int m_nGeneration = 0;
};
