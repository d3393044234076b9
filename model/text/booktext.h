#pragma once

#include "model/xml/xmldomdoc.h"

#include <QString>
#include <QStringList>

#include <memory>

class CXslStylesheet;

// The XML templates of a new dtbook text: dtbook 2005-2 (the default) and dtbook 1.1.0.
constexpr int kDtbook2005TemplateId = 8529;
constexpr int kDtbook110TemplateId = 8510;
// "ERROR! Failed to import HTML from '%1'.\n"
constexpr int kMsgHtmlImportFailed = 2028;

// The book's text file: a dtbook document (whitespace kept as it stands), or one built from an imported
// HTML file. It keeps a current text element that follows playback, finds elements by id and by text,
// edits and joins text elements, and gives the text views the HTML of the part of the book around the
// current element.
//
// The current text node is always an element of the tree this object holds now: every operation that
// removes or replaces nodes clears or moves it when it goes with them.
class CBookText : public CXmlDomDoc
{
public:
    // Holds the empty dtbook 2005-2 template, unmodified.
    CBookText();
    ~CBookText() override;

    // ---- Opening and saving -------------------------------------------------------------------------------

    // Loads a dtbook file, or imports an HTML file (a name ending in "htm" or "tml", any letter case) as a
    // dtbook view of it (IsHtmlView), whose path is then "<name>.xml" in the same folder (nothing is asked
    // when such a file exists: the view is not written there unless a save names it). The current node
    // is cleared, <pre> blocks become lines, the version text is read from "/dtbook" and the modified flag
    // is cleared. Nonzero on success; 0 when the load fails (reported by the load) or the import fails
    // (message 2028).
    int Open(const QString& path, int flags = 0);
    // Parses a text of the dtbook: the current node is cleared and the version read again, as by Open. 0
    // (nothing changed) for a text that does not parse.
    int LoadXml(const QString& text, int flags = 0) override;
    // Saves the text (see CXmlDomDoc::Save); 0 when nothing was saved. A view of an HTML file is written
    // only to a path given: the book's text is the HTML file, and a dtbook of its own is made only on
    // purpose.
    int SaveText(const QString& path);
    // True while the text is the dtbook view of the HTML file it was opened from (a book whose text is
    // XHTML, such as a DAISY 2.02 book): the book's own text is that file, not this tree.
    bool IsHtmlView() const { return !m_strHtmlSource.isEmpty(); }
    // The imported text becomes a dtbook text of its own at the path, written at the next save: it is no
    // view of its HTML file any more. Sets the modified flag.
    void MakeOwnText(const QString& path);
    // The file the text was opened from: the HTML file of a view, else the text's own path.
    QString GetSourcePath() const { return IsHtmlView() ? m_strHtmlSource : GetPath(); }
    // The path an imported HTML file's text is saved under: "<name>.xml" beside it, its letter case kept.
    // When a file of that name exists the prompt asks whether it may be replaced; when not, the first free
    // "<name>-N.xml" (N from 2) is taken.
    static QString ImportedTextPath(const QString& htmlPath);

    // ---- The current text element ------------------------------------------------------------------------

    // The current text element; null without one. The handle is the caller's to keep or drop.
    CXmlNode GetCurrentNode() const { return m_pCurrentNode; }
    // The text content of the current element; empty without one.
    QString GetCurrentText() const;
    // Clears the current element; with a node given, the current element becomes FindNodeById of the
    // node's "id" (so a node without an id leaves none, and a level gives its first child element).
    void SetCurrentNode(const CXmlNode& node);

    // The element of an id: searched after the current element first, then in the whole text. For a level
    // (not a levelhd) its first child element. Null for an empty id or when none carries it.
    CXmlNode FindNodeById(const QString& id);
    // The "smilref" of the node or its nearest ancestor that has one; empty when none.
    QString GetSmilRef(const CXmlNode& node);

    // ---- Finding and editing
    // -------------------------------------------------------------------------------

    // Searches the text nodes after (forward) or before the current element, nearest first, for a text
    // (letter case ignored unless bMatchCase). With a SMIL reference the search starts at the element that
    // carries it instead. On a hit the result is 1 and, when the hit has a SMIL reference, the element
    // carrying that reference becomes current (also when it has no id). 0 without a hit.
    int FindText(const QString& text, const QString& smilRef, bool bForward, bool bMatchCase);
    // The first text child of the element (null: the current element) gets the text; other text and child
    // elements stay. Without a text child one is made before the first child. Sets the modified flag.
    void SetElementText(const QString& text, const CXmlNode& element = CXmlNode());
    // Removes the element of an id (FindNodeById: for a level, its first child element).
    void DeleteNodeById(const QString& id);
    // Joins the text of the source element into a neighbour and removes the source. Back (direction 1): the
    // source text goes after one blank at the end of the nearest text before the source. Forward (0): into
    // the first element after the source: in front of its first text when it has the source's name, else
    // the whole source becomes its first child. Blank text between elements is never a target. A given
    // target element replaces the one found. 1 when joined; 0 when no target was found, and then the source
    // and the text stay as they were.
    int MergeText(const CXmlNode& target, const CXmlNode& source, int direction);

    // ---- Title, authors, repairs
    // ---------------------------------------------------------------------------

    // Sets the title of the head ("/dtbook/head/title") and of the doctitle (created as the first child of a
    // frontmatter that has children when there is none), with its SMIL reference (empty: none).
    void SetTitle(const QString& title, const QString& smilRef = QString());
    // The text of the doctitle, else of the head's title, else of the first h1; empty when none.
    QString GetTitle();
    // Whether the document is a dtbook text at all: its root element is "dtbook".
    bool IsDtbook();
    // Whether the text is a dtbook of 2005 (its version or its namespace say so), not a dtbook 1.1.0.
    bool IsDtbook2005();
    // The metadata of the head ("meta" elements with a name and a content), in document order, as
    // (name, content) pairs; metas without a name or a content are left out.
    QList<std::pair<QString, QString>> GetHeadMetadata();
    // Appends each non-empty docauthor to names and "aut" to roles; the number appended.
    int GetAuthors(QStringList& names, QStringList& roles);
    // Moves each <br> below the element that has no text beside it next to the nearest text.
    void FixBreaks(const CXmlNode& element);
    // Turns every <pre> into a <div class="pre"> of <line> elements (a <code> into a <div class="code">),
    // keeping the pre's attributes.
    void ConvertPreElements();

    // ---- Display
    // ----------------------------------------------------------------------------------------------

    // Fills html with the HTML of the head and the current segment (the outermost level holding the current
    // element, or the whole matter outside a level) through the display transform of the data folder's
    // "res/", whose stylesheet link is pointed at the installed "twk_base.css". The length of the HTML;
    // 0, with html empty, when no HTML could be made.
    int GetBookHtml(QString& html);
    // Copies the head and the current segment into a segment document (built from a template) and makes
    // the segment's current element the one with the current element's id. 1 when the segment was made, 0
    // on failure.
    int GetDocumentSegment(CBookText& segment);

    // ---- Import of HTML and plain text
    // ---------------------------------------------------------------------

    // Reads an HTML file or address (decoded by its byte-order mark, declared charset, else as UTF-8 or
    // Windows-1252), cleans it, transforms it with the data folder's "res/impXhtml2005.xsl" into dtbook and
    // repairs the result: images in image groups, dtbook lists, ids on every element, line breaks, levels.
    // The length of the cleaned HTML text on success; 0 on failure (nothing opened, a transform that made no
    // book). Stop in the progress window does not stop it.
    int ImportHtml(const QString& path);
    // Why the last ImportHtml failed, for the message that says so; empty when it did not fail or a message
    // of its own (a parse error) told already.
    QString GetImportFailure() const { return m_strImportFailure; }
    // Builds a dtbook 1.1.0 text whose paragraphs are the blank-line-separated blocks of a text file (UTF-16
    // with a byte-order mark, else UTF-8 or Windows-1252); the first paragraph is doubled as the heading
    // "h1_1", which becomes current. Characters XML cannot hold (U+FFFE, U+FFFF, a lone surrogate) become
    // U+FFFD. 1 on success; 0, with a message saying why, when the file is no regular file, cannot be read
    // or is larger than kMaxRawTextBytes.
    int ImportRawText(const QString& path);
    // The largest text file ImportRawText reads. Bytes.
    static constexpr qint64 kMaxRawTextBytes = 64LL * 1024 * 1024;
    // Every img becomes an imggroup holding the image and a prodnote with its alternative text.
    void FixImages();
    // HTML ul and ol lists below the element become dtbook lists (type, enum, start, class and id kept).
    void FixLists(const CXmlNode& element);
    // Gives an id to every element below the element that has none, but br; the counter plus those given.
    int AddIdsToElements(const CXmlNode& element, int counter);
    // Gives an id to the text container (the nearest ancestor that is not inline) of each text node the
    // expression selects from the book (empty: every text node); the number of ids given.
    int AddIdsToTextContainers(const QString& xpath);
    // Wraps each heading below the element, with what follows it up to the next heading of its rank, into a
    // level element; deeper headings nest the same way down to level6.
    void AddLevels(const CXmlNode& element, const QString& headingName, const QString& levelName);
    // Gives each heading below the element that lies more than one rank below the heading before it (the
    // first one: below rank 1) the rank right below that one, so that every heading finds a level of its
    // rank; its id, class, language and content stay.
    void CloseHeadingGaps(const CXmlNode& matter);
    // Moves what the body matter holds before its first level (text before the first heading) into a new
    // level1 at the end of the front matter (made when there is none).
    void MoveLeadingContentToFront();

    // ---- An XHTML text made a dtbook of its own
    // ------------------------------------------------------------

    // Links into SMIL files (the synchronisation of an XHTML text, which dtbook keeps in "smilref"
    // instead): a link with an id or a class becomes a span that keeps them, any other gives its content to
    // its parent. The number of links replaced.
    int ReplaceSmilLinks();
    // Every element between a matter or level and a level below it (an XHTML div around a heading) gives
    // its content to its parent: dtbook levels nest only in each other.
    void LiftLevels();
    // A heading deeper than its level allows (an h3 right in a level1, an h2 before any h1) gets the levels
    // in between, each holding it and what follows it up to the next heading or level.
    void AddMissingLevels();
    // Text and inline elements where dtbook wants blocks (in a div, a level, a matter, a blockquote) go into
    // paragraphs: a div that holds nothing else becomes the paragraph itself (a "line" when its class is
    // "line"), any other run of them is wrapped into a new paragraph.
    void WrapLooseInline();
    // Makes an element a page number ("pagenum" of the type normal, front or special, with its id and its
    // text) when it is a page mark of the XHTML (its class begins with "page") in a place dtbook takes a page
    // number. The page number (the element itself when it is one already); null when it was not made.
    CXmlNode MakePageNumber(const CXmlNode& element, const QString& type);
    // Sets the head's title and its metas: each (name, content) pair replaces the metas of that name (a name
    // given twice gives two metas); an empty content leaves that name out. A dtbook 2005 head has no title
    // element (its title is the dc:Title meta): one there goes, and the title is not written.
    void SetHeadMetadata(const QString& title, const QList<std::pair<QString, QString>>& metas);
    // Repairs what an imported text may lack of what its DTD requires: a link inside the text to an id it
    // does not have loses its href (its text stays); a prodnote says whether it must be rendered
    // ("optional" unless it says). In a dtbook 2005 text also: the front matter begins with a doctitle (the
    // text's title, else the fallback), the body holds at least one level, and a level that holds its
    // heading alone gets an empty paragraph after it.
    void CompleteStructure(const QString& fallbackTitle);
    // Links a stylesheet of a media type to the text by an "xml-stylesheet" instruction before the root,
    // unless one names that file already; sets the modified flag when it adds one.
    void LinkStylesheet(const QString& mediaType, const QString& href);

private:
    // m_bstrVersion from "/dtbook".
    void ReadVersion();
    // The display transform of the text views, loaded on first use and kept for the object's life
    // (whatever the version later says).
    std::unique_ptr<CXslStylesheet> m_pDisplayTransform;
    // The HTML import's transform, loaded on first use and kept.
    std::unique_ptr<CXslStylesheet> m_pImportTransform;
    CXmlNode m_pCurrentNode;
    // The HTML file a view was imported from; empty for a dtbook file.
    QString m_strHtmlSource;
    QString m_strImportFailure;

    // Clears the current element when it is no longer in the tree.
    void DropDetachedCurrentNode();
    void ConvertPreContent(const CXmlNode& element, const CXmlNode& target);
    CXmlNode AppendElement(const CXmlNode& parent, const QString& name);
};
