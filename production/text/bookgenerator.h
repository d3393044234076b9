#pragma once

#include "model/nav/pagemap.h"
#include "model/records/customtest.h"
#include "model/xml/xmlnode.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class CBookText;
class CDTBook3Package;
class CXmlDomDoc;
class CLektoDoc;
class CNavPoint;
class CSmil;
struct AUDIOINFO;
struct TEXTINFO;

// The sentences of a text: each ".", "!" and "?" ends one, wherever it stands (abbreviations, decimal
// numbers and ellipses too), together with the plain blanks (U+0020) right after it; the text after the
// last mark is a sentence of its own. The sentences keep every character: joined they give the text back.
QStringList DivideIntoSentences(const QString& text);

// Builds a new book around the dtbook text of a document: a new package with the "Defaults" metadata, one
// SMIL file with a seq per level and a par per text element (paragraphs divided into sentences while
// "Sentences" is on), a new NCX with a nav point per level, the page points of the text's page numbers and
// a custom test per kind of skippable structure the text holds ("Page Numbers", "Notes" ...), declared in
// the SMIL file and the NCX. Each text element that receives a par is linked to it by its "smilref", and so
// is each list, and each table or skippable structure read child by child, to its seq; a note reference's
// par links to the note's.
// Nothing is written to disk: the document writes the files when it is saved.
//
// One generator serves one generation; it reads the settings it needs when it is made. The walk skips the
// white space that lays out the text (dtbook is mixed content): white space alone never becomes a "sent",
// a "span" or a par, and stays in the text as it is.
class CBookGenerator
{
public:
    explicit CBookGenerator(CLektoDoc& doc);
    CBookGenerator(const CBookGenerator&) = delete;
    CBookGenerator& operator=(const CBookGenerator&) = delete;

    // Replaces the document's package, SMIL file, NCX, nav map and page map by those made from its text,
    // which must carry its final path (the new files are named after it and placed beside it). The number
    // of nav points made: the root and one per level, so 1 for a text without levels; 0 without a text or
    // when a package, SMIL, NCX or root could not be made (what was made stays for the caller to discard).
    int MakeBookFromText();

    // A nav point under the parent, a seq inside the parent's seq and the pars of the level's content; the
    // nav map's current point is the same afterwards. Nothing when the parent's seq is not in the SMIL file.
    void AddLevelNavPoint(const CXmlNode& level, CNavPoint* parent);
    // The pars of an element with text, appended to the seq: one par for a leaf, or its children one by one
    // when it holds a skippable structure (a page number, a note or its reference, an annotation, a line
    // number, an optional sidebar or producer's note) or (unless leafOnly) it is a "tr", "thead", "dl" or
    // "div" or holds an "imggroup"; a table or a skippable structure read so is a seq of its own. A "list"
    // becomes a seq of its own, a "pagenum" also a page point, a "p" is divided into sentences while
    // "Sentences" is on. Skippable structures carry their custom test.
    void AddElementSmil(const CXmlNode& node, const CXmlNode& seq, int leafOnly);
    // Wraps a text node (not below an element that already has a par) into a new "span" with its own par.
    void WrapTextInSpan(const CXmlNode& text, const CXmlNode& seq, int leafOnly);
    // A seq of class "list" appended to the seq, with a par per item; nested lists become seqs inside it.
    void AddListSmil(const CXmlNode& list, const CXmlNode& seq);
    // A manifest row per image file of the text, with its registered media type.
    void AddImagesToManifest();

    // Divides the text of the paragraph (the text reference's element) into "sent" elements, then its par
    // (the par of the id) into a seq of one par per child. 0 in every case; nothing when the paragraph, the
    // par or either document is missing, or the element is not a paragraph.
    int BreakParagraphText(const QString& parId, const TEXTINFO& paraText);
    // Replaces the paragraph's par by a seq holding one par per child of the paragraph ("br" and white
    // space excepted); the paragraph's "smilref" names the seq. Nothing for a paragraph of one child. 0.
    int BreakParagraphSmil(const CXmlNode& par, const CXmlNode& paragraph);

private:
    // What the text's head says of the book beyond what is written into the package at once.
    struct SHeadMetadata
    {
        QString strTitle;
        QString strUid;
        QStringList creators;
    };
    // Writes the Dublin Core items of the text's head (dc:Format excepted: the book's version decides it)
    // into the package, and gives back its title, identifier (dtb:uid, else dc:Identifier) and creators.
    static SHeadMetadata ApplyHeadMetadata(CBookText& text, CDTBook3Package& package);
    // A text or CDATA node: the text of mixed content.
    static bool IsTextNode(const CXmlDomDoc& doc, const CXmlNode& node);
    // BreakParagraphText on nodes already found.
    void DivideParagraph(const CXmlNode& par, const CXmlNode& paragraph);
    // The paragraph's text divided into "sent" elements (text that is one sentence stays as it is).
    void DivideParagraphText(const CXmlNode& paragraph);
    // The children of the paragraph a par is made for ("br" and white space excepted), counted up to two.
    int PiecesToRead(const CXmlNode& paragraph) const;
    // A paragraph of a book read by sentences: its text divided, then a seq of a par per child appended to
    // the seq, or a par of the whole paragraph when it holds one child; the ids are those a par of the
    // paragraph replaced by the seq would leave.
    void AddParagraphSmil(const CXmlNode& paragraph, const QString& name, const CXmlNode& seq);
    // The seq of a divided paragraph put into parent before the par (appended when it is null), of the
    // class, with a par per child of the paragraph, the audio clip given to each; the paragraph's "smilref"
    // names it. The par, when given, leaves the file. False when no seq could be made.
    bool AddSentenceSeq(const CXmlNode& parent, const CXmlNode& par, const QString& cls, const AUDIOINFO* clip,
                        const CXmlNode& paragraph);
    // The element's id, or a new one "<name>_NNNN" written to it.
    QString ElementId(const CXmlNode& element, const QString& name);
    // A par of the element appended to the seq, with the element's "smilref" pointing at it; the par, or
    // null when it could not be made (the element then has no "smilref"). A skippable structure's par
    // carries its custom test; a note or annotation reference's par is kept for LinkReferences.
    CXmlNode AddPar(const CXmlNode& element, const QString& name, const CXmlNode& seq);
    // The pars of the node's children, appended to the seq: levels, text wrapped in spans, elements.
    void AddChildrenSmil(const CXmlNode& node, const CXmlNode& seq);
    // A seq of the class appended to the seq, with a new id and, for a skippable structure (an index
    // into the generator's table of them; -1 for none), its custom test; null when it could not be made.
    CXmlNode AddSeq(const CXmlNode& seq, const QString& cls, int kind);
    // Puts a link to the par or seq of what each reference names into the reference's par, once the whole
    // text is read (a note mostly follows its references).
    void LinkReferences();
    // The custom tests of the skippable structures of the bit set (bit n: entry n of the table), in table
    // order, each played by default.
    static CCustomTestList SkippableTests(quint32 kinds);
    // The page point of a "pagenum" whose par is the SMIL file's current node.
    void AddPagePoint(const CXmlNode& pagenum);
    // "<SMIL file name>#<id>".
    QString SmilRef(const QString& id) const;
    // The identifier from the base (blanks made "_"), with "_2", "_3" ... added while another book of the
    // shelf holds it: the shelf keeps each book's marks under its identifier alone.
    QString MakeUniqueUid(const QString& base, const QString& packagePath) const;

    CLektoDoc& m_doc;
    // The seq of each nav point made so far (the root's is "main-sequence"): a level's parent seq is known
    // without a search of the SMIL file.
    QHash<const CNavPoint*, CXmlNode> m_levelSeqs;
    // The level point made last under each nav point: the next one goes after it.
    QHash<const CNavPoint*, CNavPoint*> m_lastLevels;
    // The text's file name with every ".xml" removed: the name of the package, SMIL and NCX files.
    QString m_strName;
    QString m_strSmilName;
    // While the text is walked, the pages it makes, which come in reading order, go last in the page map.
    std::optional<CPageMap::CAppender> m_pages;
    // The skippable structures that have a time container marked with their test (bit n: entry n of the
    // generator's table), and the pars of the references to notes and annotations with the id each names.
    quint32 m_usedTests = 0;
    struct SReference
    {
        CXmlNode par;
        QString strTarget;
    };
    std::vector<SReference> m_references;
    // "Settings" "Sentences" and "Defaults" "Level1", read once for the generation.
    bool m_bSentences;
    QString m_strLevelClass;
};
