// The text views: the page layer (element ranges, references, lookups), following playback element by
// element, clicks, and reading aloud with word highlighting through a recording speech backend.

#include "app/dialogs/finddlg.h"
#include "app/views/textpage.h"
#include "app/views/vxtxtview.h"

#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "document/speech/speechengine.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "platform/speech/recordingspeechbackend.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// Makes a selection comparable with plain text. QTextCursor gives block ends as paragraph
// separators, line breaks as line separators and an image as an object replacement character, so
// each of these, and a no-break space, becomes a space before simplified() trims the ends and
// joins runs. "before ", an image and " after" thus come out as "before after".
QString Normalised(QString text)
{
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator ||
            c == QChar::ObjectReplacementCharacter || c == QChar::Nbsp)
            c = QLatin1Char(' ');
    return text.simplified();
}

// One row of the range test. The texts need not cover each id in the body: the "table" row leaves
// out 't' and the "img" row leaves out 'i'.
struct SPageCase
{
    const char* name;
    // Markup for the inside of the body element, read as UTF-8, so a row may hold raw bytes of
    // characters beyond Latin-1.
    const char* body;
    // id and its expected (normalised) text
    std::vector<std::pair<const char*, const char*>> texts;
};

TEST(TextPage, EachIdsRangeHoldsItsElementsText)
{
    // The rows aim at places where source length and document length part. In "entities", "&#233;"
    // is six characters of source and one of text, so counting source would push b's range too
    // far; the clef in b takes two QChars, so counting it as one would cut the end off. In
    // "mixed", the em and strong elements touch and must stay "bc", with no space put between
    // them.
    const std::vector<SPageCase> cases = {
        {"nested",
         "<div id='d'><p id='p' smilref='a.smil#p'>One <span id='s' smilref='a.smil#s'>two</span> "
         "three</p></div>",
         {{"d", "One two three"}, {"p", "One two three"}, {"s", "two"}}},
        {"whitespace",
         "<p id='a'>  lots\n\n of   space  </p><p id='b'>\tnext</p>",
         {{"a", "lots of space"}, {"b", "next"}}},
        {"br",
         "<p id='a'>line one<br/>line two</p><p id='b'>after</p>",
         {{"a", "line one line two"}, {"b", "after"}}},
        {"table",
         "<table id='t'><tr><td id='c1'>cell one</td><td id='c2'>cell two</td></tr></table><p id='z'>end</p>",
         {{"c1", "cell one"}, {"c2", "cell two"}, {"z", "end"}}},
        {"img",
         "<p id='a'>before <img id='i' src='x.png' alt='x'/> after</p><p id='b'>next</p>",
         {{"a", "before after"}, {"b", "next"}}},
        {"mixed",
         "<h1 id='h'>Head</h1><p id='m'>a <em id='e'>b</em><strong id='st'>c</strong> d</p>",
         {{"h", "Head"}, {"m", "a bc d"}, {"e", "b"}, {"st", "c"}}},
        {"entities",
         "<p id='a'>caf&#233; &amp; t&#xe9;</p><p id='b'>\xF0\x9D\x84\x9E clef</p>",
         {{"a", "caf\xC3\xA9 & t\xC3\xA9"}, {"b", "\xF0\x9D\x84\x9E clef"}}},
    };
    for (const SPageCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        QTextDocument doc;
        CTextPage page;
        // The title has words of its own that are no part of the page. If they were counted, the
        // ranges would start too late by their length.
        page.Build(doc,
                   QStringLiteral("<html><head><title>Title words</title></head><body>") +
                       QString::fromUtf8(row.body) + QStringLiteral("</body></html>"),
                   QStringLiteral("/tmp/"));
        for (const auto& [id, text] : row.texts)
        {
            const int index = page.FindById(QString::fromLatin1(id));
            // A negative index must not reach Range(), so a missing id ends the whole test here
            // and the rows after it do not run.
            ASSERT_GE(index, 0) << id;
            EXPECT_EQ(Normalised(page.Range(doc, index).selectedText()), QString::fromUtf8(text)) << id;
        }
    }
}

// Checks the table a click relies on: which elements carry a smilref, and which one a document
// position leads to. A position can lie in several nested elements, and the innermost with a
// smilref counts.
TEST(TextPage, SmilrefsAreKeptAndAClickFindsTheInnermost)
{
    QTextDocument doc;
    CTextPage page;
    page.Build(
        doc,
        QStringLiteral("<html><body><p id='p' smilref='a.smil#p'>Outer <span id='s' smilref='a.smil#s'>"
                       "inner</span> <span id='n'>plain</span></p><p id='q'>none</p></body></html>"),
        QStringLiteral("/tmp/"));
    const int p = page.FindById(QStringLiteral("p"));
    const int s = page.FindById(QStringLiteral("s"));
    const int n = page.FindById(QStringLiteral("n"));
    ASSERT_GE(s, 0);
    EXPECT_EQ(page.Elements()[p].smilref, QStringLiteral("a.smil#p"));
    EXPECT_EQ(page.Elements()[s].smilref, QStringLiteral("a.smil#s"));
    // One past the start of "inner" lies in both the span and the paragraph, and the span wins.
    // The next check takes the first letter of "Outer", which only the paragraph holds.
    EXPECT_EQ(page.SmilElementAt(page.Elements()[s].begin + 1), s);
    EXPECT_EQ(page.SmilElementAt(page.Elements()[p].begin), p);
    // An element without smilref: its nearest ancestor with one.
    EXPECT_EQ(page.SmilElementAt(page.Elements()[n].begin), p);
    // Neither q nor the elements around it have a smilref, so there is nowhere to navigate to and
    // the answer is -1.
    EXPECT_EQ(page.SmilElementAt(page.Elements()[page.FindById(QStringLiteral("q"))].begin), -1);
    // An empty id finds nothing, although html and body have no id here and could be taken for a
    // match.
    EXPECT_EQ(page.FindById(QString()), -1);
    // Each Build raises the generation by one, even with the same document. An index into
    // Elements() holds for one generation only, and the view compares the number to drop clicks
    // made on a page since replaced.
    const int generation = page.Generation();
    page.Build(doc, QStringLiteral("<p id='x'>x</p>"), QStringLiteral("/tmp/"));
    EXPECT_EQ(page.Generation(), generation + 1);
}

TEST(TextPage, BackslashesTurnIntoSlashesInReferencesOnly)
{
    // Only the src and href values change, in double and in single quotes. The "a\b" between the
    // tags is book text and keeps its backslash.
    EXPECT_EQ(CTextPage::FixReferences(
                  QStringLiteral("<img src=\".\\images\\a.png\"/> a\\b <a href='..\\x.html'>")),
              QStringLiteral("<img src=\"./images/a.png\"/> a\\b <a href='../x.html'>"));
    const QString plain = QStringLiteral("<p>no references</p>");
    EXPECT_EQ(CTextPage::FixReferences(plain), plain);
    // A base folder with quotes, '&' and '<' is set on the document, not written into the page.
    QTextDocument doc;
    CTextPage page;
    page.Build(doc, QStringLiteral("<p id='a'>text</p>"), QStringLiteral("/tmp/a\"b&c<d/"));
    // The quote and the '<' of the folder name would show up here as stray text or a shifted range
    // if the name were written into the markup.
    EXPECT_EQ(Normalised(page.Range(doc, page.FindById(QStringLiteral("a"))).selectedText()),
              QStringLiteral("text"));
    EXPECT_EQ(doc.baseUrl().toLocalFile(), QStringLiteral("/tmp/a\"b&c<d/"));
}

// Checks the markup handed to QTextDocument: id attributes are taken out together with the space
// before them, and references get forward slashes. The second half shows that the element table is
// filled from the ids all the same.
TEST(TextPage, TheIdsAreLeftOutOfWhatTheDocumentImportsOnly)
{
    const struct
    {
        // Names the row when it fails. Among the rows, "spelling" turns '<p  id = "b" >' into '<p
        // >', as both spaces before the name go and the one after the value stays. In "values",
        // the '>' inside the quoted title does not end the tag, so the real id behind it is still
        // found. Comments, style, script and end tags come through as they are.
        const char* name;
        const char* html;
        const char* imported;
    } cases[] = {
        {"quoted", "<p id=\"a\" smilref=\"s.smil#a\">x id=\"b\" y</p>",
         "<p smilref=\"s.smil#a\">x id=\"b\" y</p>"},
        {"spelling", "<P ID='a' class=c>x</P><p  id = \"b\" >y</p><p id=c>z</p><br id=\"d\"/>",
         "<P class=c>x</P><p >y</p><p>z</p><br/>"},
        {"values", "<a href=\"x.html#id=1\" title=\"a>b id='c'\" id=\"q\">l</a>",
         "<a href=\"x.html#id=1\" title=\"a>b id='c'\">l</a>"},
        {"references", "<img id='i' src='.\\a\\b.png' alt='a\\b'/><a href=..\\x.html>a\\b</a>",
         "<img src='./a/b.png' alt='a\\b'/><a href=../x.html>a\\b</a>"},
        {"other names", "<p data-id=\"a\" xml:id=\"b\" idref=\"c\" smilref=\"s.smil#id\">x</p>",
         "<p data-id=\"a\" xml:id=\"b\" idref=\"c\" smilref=\"s.smil#id\">x</p>"},
        {"no markup",
         "<!-- <p id=\"a\"> --><style>p[id=\"x\"] {}</style><script>if (a<b) s = '<p id=\"q\">';"
         "</script>1 < 2 </p id=\"z\">",
         "<!-- <p id=\"a\"> --><style>p[id=\"x\"] {}</style><script>if (a<b) s = '<p id=\"q\">';"
         "</script>1 < 2 </p id=\"z\">"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(CTextPage::ImportedHtml(QString::fromLatin1(row.html)), QString::fromLatin1(row.imported))
            << row.name;

    // The document has no anchors, while the table still knows every element.
    QTextDocument doc;
    CTextPage page;
    page.Build(doc,
               QStringLiteral("<html><body><p id='p' smilref='a.smil#p'>One <span id='s'>two</span></p>"
                              "<a id='l' href='#p'>link</a></body></html>"),
               QStringLiteral("/tmp/"));
    // QTextDocument turns an id into an anchor name on the character format of the text, so the
    // walk goes through the fragments of each block and expects none.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            EXPECT_TRUE(it.fragment().charFormat().anchorNames().isEmpty())
                << it.fragment().text().toStdString();
    // The span has no smilref and the document no longer knows its id, so the range can come only
    // from the page's own table.
    EXPECT_EQ(Normalised(page.Range(doc, page.FindById(QStringLiteral("s"))).selectedText()),
              QStringLiteral("two"));
    EXPECT_EQ(Normalised(page.Range(doc, page.FindById(QStringLiteral("l"))).selectedText()),
              QStringLiteral("link"));
}

// ---- The views on a book
// -----------------------------------------------------------------------------------

// The smilrefs name the SMIL file by its path (the test book has no package to resolve a relative one).
// With bLevelEach every paragraph is a section of its own, so that each is shown in a page of its own.
QString ViewDtbook(const QStringList& ids, const QString& smil, bool bLevelEach = false)
{
    // Collects the paragraphs. The template at the end supplies the first opening and the last
    // closing level1, so what is gathered here must be balanced between those two.
    QString body;
    for (const QString& id : ids)
    {
        // Closes one section and opens the next, but not before the first paragraph, which would
        // leave an empty section. Three ids give two of these joints and so three sections.
        if (bLevelEach && !body.isEmpty())
            body += QStringLiteral("</level1><level1>");
        // Both values go into one arg() call, which fills the places in a single pass, so a
        // percent sign followed by a digit in the path is not taken for a place. The id t2 gives a
        // paragraph "t2" that refers to "#par_t2" and reads "Text of t2 here"; WriteBook names its
        // pars the same way.
        body += QStringLiteral("<p id=\"%1\" smilref=\"%2#par_%1\">Text of %1 here</p>").arg(id, smil);
    }
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\" version=\"2005-2\">"
                          "<head><meta name=\"dtb:uid\" content=\"x\"/></head><book><bodymatter><level1>%1"
                          "</level1></bodymatter></book></dtbook>\n")
        .arg(body);
}

// An engine whose rate and volume scales are coarser than one step: an odd value changes nothing.
class CEvenScaleSpeechBackend : public CRecordingSpeechBackend
{
public:
    // An odd rate or volume is answered with 0 and never reaches the recording backend, so the
    // value held there stays as it was and the call is not recorded. All other calls pass through.
    int Entry(int code, intptr_t a1, intptr_t a2, int a3, int a4) override
    {
        // The test is for "not 0" because the remainder of a negative odd number is -1 in C++: -19
        // % 2 would slip past a comparison with 1.
        if ((code == SpeechCode::kSetRate || code == SpeechCode::kSetVolume) && a1 % 2 != 0)
            return 0;
        return CRecordingSpeechBackend::Entry(code, a1, a2, a3, a4);
    }
};

// Drives a real text view on a small book without a package. Speech goes to a recording backend,
// commands the view sends are kept in m_sent, and the tests call OnTimer and OnWordBoundary
// themselves, so nothing depends on a running clock or a real voice.
class TextViewTest : public CDocTest
{
protected:
    void SetUp() override
    {
        CDocTest::SetUp();
        m_strFolder = MakeTestFolder(QStringLiteral("textview")) + QLatin1Char('/');
        m_pDoc->m_bstrBookFolder = m_strFolder;
        // The engine is given a function that makes its backend. The engine owns the backend; the
        // fixture keeps only a plain pointer, taken before ownership is handed over, so m_pBackend
        // is good only while that backend lives.
        m_pSpeech = std::make_unique<CSpeechEngine>(
            [this]
            {
                auto backend = std::make_unique<CRecordingSpeechBackend>();
                m_pBackend = backend.get();
                return backend;
            });
    }
    // The view was built on references to the document and the speech engine, so it has to go
    // first, then the engine, and the base class clears up last.
    void TearDown() override
    {
        m_pView.reset();
        m_pSpeech.reset();
        CDocTest::TearDown();
    }

    // A book of text pars t1..t3 (no audio), the par of the id current, and the view made and loaded.
    void OpenBook(const QString& currentId, const QStringList& ids = {"t1", "t2", "t3"},
                  bool bLevelEach = false)
    {
        // A failed ASSERT in a helper only returns from that helper. The wrapper makes OpenBook
        // stop too, instead of going on with a half-written book.
        ASSERT_NO_FATAL_FAILURE(WriteBook(currentId, ids, bLevelEach));
        // The current text is set before a view exists, so the view's first page is made by
        // OnInitialUpdate. AnOpenBuildsThePageOnceAndAChangeBuildsItAgain uses the other order on
        // purpose.
        ASSERT_TRUE(m_pDoc->UpdateTextInfo());
        MakeView();
        m_pView->OnInitialUpdate();
        // The page completes through the event queue, not inside OnInitialUpdate, so IsComplete()
        // can be expected only after the queue has run.
        Pump();
        ASSERT_TRUE(m_pView->IsComplete());
    }

    // The book's files written and its SMIL open at the par of the id.
    void WriteBook(const QString& currentId, const QStringList& ids, bool bLevelEach)
    {
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.xml"),
                                  ViewDtbook(ids, m_strFolder + QStringLiteral("a.smil"), bLevelEach)));
        QString pars;
        // Each par refers back to its paragraph by id, the other half of the smilref pair that
        // ViewDtbook writes. A par name that differs on one side would break the way from a click
        // to its par.
        for (const QString& id : ids)
            pars += QStringLiteral("<par id=\"par_%1\"><text src=\"book.xml#%1\"/></par>\n").arg(id);
        const QString path = m_strFolder + QStringLiteral("a.smil");
        ASSERT_TRUE(WriteTextFile(path, SmilText(pars)));
        m_pDoc->m_pSmil = std::make_unique<CSmil>();
        ASSERT_GT(m_pDoc->m_pSmil->Open(path), 0);
        ASSERT_TRUE(
            m_pDoc->m_pSmil->SetCurrentNode(m_pDoc->m_pSmil->GetParNode(QStringLiteral("par_") + currentId)));
        // The tests build on these three flags and clear them one at a time: without m_bComplete a
        // page does not complete, without m_bAllowTts play does nothing, and without
        // m_bAutoAdvance the end of an element does not lead on.
        m_pDoc->m_bComplete = true;
        m_pDoc->m_bAllowTts = true;
        m_pDoc->m_bAutoAdvance = true;
    }

    // Makes the view without loading a page, so a test can let hints arrive before
    // OnInitialUpdate. The modifier query answers "no keys", which keeps the result free of what
    // is held on the real keyboard. m_sent is not cleared here and goes on collecting over several
    // views.
    void MakeView()
    {
        m_pView = std::make_unique<CVxTxtView>(*m_pDoc, *m_pSpeech);
        m_pView->SetCommandSink([this](int id) { m_sent.push_back(id); });
        m_pView->SetActiveQuery([this] { return m_bActive; });
        m_pView->SetModifierQuery([] { return Qt::KeyboardModifiers(); });
        m_pView->resize(400, 300);
    }

    // Runs the queue a fixed number of times, since handling one event may post another. It does
    // not wait for time to pass, so a test cannot hang here.
    static void Pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    int Count(int command) const
    {
        return static_cast<int>(std::count(m_sent.begin(), m_sent.end(), command));
    }

    // Holds one entry for each speak call since the backend's last Clear(). The entries are all
    // the same code, so only their number says something; the tests ask whether there are any.
    std::vector<int> SpokenCodes() const
    {
        std::vector<int> codes;
        for (const auto& call : m_pBackend->Calls())
            if (call.nCode == SpeechCode::kSpeak)
                codes.push_back(call.nCode);
        return codes;
    }

    QString m_strFolder;
    std::unique_ptr<CSpeechEngine> m_pSpeech;
    // Not owned: it points into m_pSpeech and is set when the engine calls its backend function.
    CRecordingSpeechBackend* m_pBackend = nullptr;
    std::unique_ptr<CVxTxtView> m_pView;
    std::vector<int> m_sent;
    // Read through the query each time the view asks, so a change takes effect at once.
    bool m_bActive = true;
};

TEST_F(TextViewTest, FollowsTheCurrentElementById)
{
    OpenBook(QStringLiteral("t1"));
    // Not read aloud: the whole element is selected.
    m_pDoc->m_bAllowTts = false;
    EXPECT_EQ(m_pView->CurrentId(), QStringLiteral("t1"));
    const int generation = m_pView->Page().Generation();
    // The id is set directly, without navigating, so that what follows comes from the hint alone.
    m_pDoc->m_currentText.m_bstrId = QStringLiteral("t2");
    m_pView->OnUpdate(nullptr, kHintTextElement, nullptr);
    EXPECT_EQ(m_pView->CurrentId(), QStringLiteral("t2"));
    EXPECT_EQ(Normalised(m_pView->textCursor().selectedText()), QStringLiteral("Text of t2 here"));
    // The same id again changes nothing; no reload either time.
    m_pView->OnUpdate(nullptr, kHintTextElement, nullptr);
    // Following within a page only moves the selection. A changed generation would mean a reload,
    // which would also make pending clicks invalid.
    EXPECT_EQ(m_pView->Page().Generation(), generation);
    // An empty id or path changes nothing.
    m_pDoc->m_currentText.m_bstrId.clear();
    m_pView->OnUpdate(nullptr, kHintTextElement, nullptr);
    EXPECT_EQ(m_pView->CurrentId(), QStringLiteral("t2"));
    EXPECT_TRUE(m_sent.empty());
}

// A view made while its book opens gets the first text element's hint before its initial update (which the
// frame posts): the page that hint built is kept, unless what it was made of changed in between.
TEST_F(TextViewTest, AnOpenBuildsThePageOnceAndAChangeBuildsItAgain)
{
    // One thing that may happen between the page built by the hint and the initial update. The
    // count is the generation expected afterwards: 1 if the first page was kept, 2 if it was built
    // again.
    struct SCase
    {
        const char* name;
        std::function<void(CLektoDoc&)> change;
        int builds;
        const char* shown;
    };
    const std::vector<SCase> cases = {
        {"nothing changed", [](CLektoDoc&) {}, 1, "t1"},
        {"the text was edited",
         [](CLektoDoc& doc)
         {
             // Changes the text without touching the current id or any visible word, so only
             // noticing the edit itself can lead to the second build.
             doc.m_pText->SetAttribute(doc.m_pText->FindNodeById(QStringLiteral("t1")),
                                       QStringLiteral("class"), QStringLiteral("changed"));
         },
         2, "t1"},
        {"the current element is on another page",
         [](CLektoDoc& doc)
         {
             // Moves both the id and the text's current node, as the two together say what is
             // current. Each paragraph is a section here, so t3 is not on the page already built.
             doc.m_currentText.m_bstrId = QStringLiteral("t3");
             doc.m_pText->SetCurrentNode(doc.m_pText->FindNodeById(QStringLiteral("t3")));
         },
         2, "t3"},
        {"the document was still loading when the page completed",
         [](CLektoDoc& doc)
         {
             doc.m_bComplete = false;
             // Runs the queue while the book counts as incomplete, so that the first page's
             // completion falls into that time. Setting the flag back afterwards does not complete
             // that page, and the initial update has to build another.
             Pump();
             doc.m_bComplete = true;
         },
         2, "t1"},
        {"the book moved to another folder",
         [](CLektoDoc& doc) { doc.m_bstrBookFolder += QStringLiteral("moved/"); }, 2, "t1"},
    };
    // The last row changes the document's folder, so each row starts by putting this one back.
    const QString folder = m_strFolder;
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        // The old view goes before the book under it is written again. The new one starts counting
        // afresh, which the check for generation 1 relies on.
        m_pView.reset();
        m_pDoc->m_bstrBookFolder = folder;
        ASSERT_NO_FATAL_FAILURE(WriteBook(QStringLiteral("t1"), {"t1", "t2", "t3"}, true));
        MakeView();
        // The view exists already, so this update reaches it as a hint and builds the first page,
        // before the initial update has run.
        ASSERT_TRUE(m_pDoc->UpdateTextInfo());
        ASSERT_EQ(m_pView->Page().Generation(), 1);
        row.change(*m_pDoc);
        m_pView->OnInitialUpdate();
        Pump();
        EXPECT_EQ(m_pView->Page().Generation(), row.builds);
        EXPECT_TRUE(m_pView->IsComplete());
        EXPECT_EQ(m_pView->CurrentId(), QString::fromLatin1(row.shown));
        EXPECT_TRUE(m_sent.empty());
        // Drops the loaded text, so that the attribute set by one row is not still there for the
        // next.
        m_pDoc->m_pText.reset();
    }
}

// A page built while a long operation ran (the book incomplete) cannot complete; the first element asked for
// once the book is complete again builds it, where the view stayed without a page until the book was opened
// again.
TEST_F(TextViewTest, APageBuiltWhileTheBookWasIncompleteIsBuiltAgainOnceItIsComplete)
{
    // With a section for each paragraph, going from t1 to t3 and then to t2 needs a new page each
    // time; on one shared page the hints would only move the selection.
    OpenBook(QStringLiteral("t1"), {"t1", "t2", "t3"}, true);
    m_pDoc->m_bComplete = false;
    m_pDoc->m_currentText.m_bstrId = QStringLiteral("t3");
    m_pDoc->m_pText->SetCurrentNode(m_pDoc->m_pText->FindNodeById(QStringLiteral("t3")));
    m_pView->OnUpdate(nullptr, kHintTextElement, nullptr);
    Pump();
    EXPECT_FALSE(m_pView->IsComplete());
    // Still incomplete: nothing is built.
    const int generation = m_pView->Page().Generation();
    m_pView->OnUpdate(nullptr, kHintTextElement, nullptr);
    Pump();
    EXPECT_EQ(m_pView->Page().Generation(), generation);

    m_pDoc->m_bComplete = true;
    // Another element than the one that failed is asked for, and one build is enough: the page for
    // t3 is not made up for first.
    m_pDoc->m_currentText.m_bstrId = QStringLiteral("t2");
    m_pDoc->m_pText->SetCurrentNode(m_pDoc->m_pText->FindNodeById(QStringLiteral("t2")));
    m_pView->OnUpdate(nullptr, kHintTextElement, nullptr);
    Pump();
    EXPECT_TRUE(m_pView->IsComplete());
    EXPECT_EQ(m_pView->Page().Generation(), generation + 1);
    EXPECT_EQ(m_pView->CurrentId(), QStringLiteral("t2"));
    EXPECT_TRUE(m_sent.empty());
}

// An id that is not on the page may mean that the page is out of date, so one reload is tried.
// When the id is missing there too, the view sends one command to move on and has no current
// element. Trying again without a limit would reload forever.
TEST_F(TextViewTest, AMissingIdReloadsOnceThenAsksForTheNextParagraphOnce)
{
    OpenBook(QStringLiteral("t1"));
    const int generation = m_pView->Page().Generation();
    m_pDoc->m_currentText.m_bstrId = QStringLiteral("gone");
    m_pView->OnUpdate(nullptr, kHintTextElement, nullptr);
    Pump();
    EXPECT_EQ(m_pView->Page().Generation(), generation + 1);
    EXPECT_EQ(Count(32968), 1);
    EXPECT_EQ(m_pView->CurrentElement(), -1);
}

TEST_F(TextViewTest, TheStartMarkerMovesToTheNextPar)
{
    // The first element has the id "start", which is passed over. It is the document that moves to
    // t2, not just the view's selection, so both ids are checked.
    OpenBook(QStringLiteral("start"), {"start", "t2", "t3"});
    Pump();
    EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t2"));
    EXPECT_EQ(m_pView->CurrentId(), QStringLiteral("t2"));
}

TEST_F(TextViewTest, HintPlayWithTextElementOnlyPlays)
{
    OpenBook(QStringLiteral("t1"));
    // The document already names t2, but a hint that carries the play bit starts reading and
    // leaves its text-element bit aside, so the view stays on t1.
    m_pDoc->m_currentText.m_bstrId = QStringLiteral("t2");
    m_pView->OnUpdate(nullptr, kHintPlay | kHintTextElement, nullptr);
    EXPECT_EQ(m_pView->CurrentId(), QStringLiteral("t1"));
    EXPECT_EQ(m_pDoc->m_nTransport2, 1);
    EXPECT_TRUE(m_pView->IsReadTimerRunning());
    m_pView->OnUpdate(nullptr, kHintStop, nullptr);
    EXPECT_EQ(m_pDoc->m_nTransport2, 0);
    EXPECT_FALSE(m_pView->IsReadTimerRunning());
}

TEST_F(TextViewTest, TtsNotAllowedPlaysNothing)
{
    OpenBook(QStringLiteral("t1"));
    m_pDoc->m_bAllowTts = false;
    // Forgets the calls made while the book was opened, so that only those caused by the play hint
    // count.
    m_pBackend->Clear();
    m_pView->OnUpdate(nullptr, kHintPlay, nullptr);
    EXPECT_EQ(m_pDoc->m_nTransport2, 0);
    EXPECT_TRUE(SpokenCodes().empty());
}

// The text is spoken when its par has no audio, or when the playback mode asks for speech. Audio
// with the mode kPlaybackAudioWithTts stays silent, as the recording is what is heard.
TEST_F(TextViewTest, TheTextOfAParWithAudioIsReadBySpeechOnlyWhenChosen)
{
    OpenBook(QStringLiteral("t1"));
    const struct
    {
        const char* name;
        bool bHasAudio;
        int nMode;
        bool bSpeaks;
    } rows[] = {
        {"no audio", false, kPlaybackAudioWithTts, true},
        {"audio", true, kPlaybackAudioWithTts, false},
        {"audio, speech chosen", true, kPlaybackTtsOnly, true},
        {"audio, speech with audio chosen", true, kPlaybackTtsWithAudio, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc->m_bHasAudio = row.bHasAudio;
        m_pDoc->m_nPlaybackMode = row.nMode;
        m_pBackend->Clear();
        m_pView->OnUpdate(nullptr, kHintPlay, nullptr);
        m_pDoc->m_currentText.m_bstrId = QStringLiteral("t2");
        m_pView->OnUpdate(nullptr, kHintTextElement, nullptr);
        Pump();
        EXPECT_EQ(!SpokenCodes().empty(), row.bSpeaks);
        m_pView->OnUpdate(nullptr, kHintStop, nullptr);
        // Goes back to t1 so that the next row's step to t2 is a real change; a hint for the id
        // already shown does nothing.
        m_pDoc->m_currentText.m_bstrId = QStringLiteral("t1");
        m_pView->OnUpdate(nullptr, kHintTextElement, nullptr);
    }
}

TEST_F(TextViewTest, AClickNavigatesOnceToTheInnermostAndKeepsThePlayState)
{
    OpenBook(QStringLiteral("t1"));
    // The index can be kept for both rounds because all three paragraphs are on one page, which
    // moving between them does not rebuild.
    const int target = m_pView->Page().FindById(QStringLiteral("t3"));
    ASSERT_GE(target, 0);
    for (const bool playing : {false, true})
    {
        SCOPED_TRACE(playing);
        // Puts the document back on t1 before each round; otherwise the second click would land on
        // the element that is already current.
        ASSERT_TRUE(m_pDoc->m_pSmil->SetCurrentNode(m_pDoc->m_pSmil->GetParNode(QStringLiteral("par_t1"))));
        m_pDoc->UpdateTextInfo();
        if (playing)
            m_pView->OnUpdate(nullptr, kHintPlay, nullptr);
        m_pView->OnElementClick(target, m_pView->Page().Generation());
        Pump();
        EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t3"));
        EXPECT_EQ(m_pDoc->m_nTransport2, playing ? 1 : 0);
        m_pView->OnUpdate(nullptr, kHintStop, nullptr);
    }
    // A click made for a page since replaced is dropped.
    m_pDoc->m_pSmil->SetCurrentNode(m_pDoc->m_pSmil->GetParNode(QStringLiteral("par_t1")));
    m_pDoc->UpdateTextInfo();
    // The index is a good one, and only the generation is one too low. The click must be dropped
    // on that alone, since the same index may mean another element on a newer page.
    m_pView->OnElementClick(m_pView->Page().FindById(QStringLiteral("t2")), m_pView->Page().Generation() - 1);
    EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t1"));
}

TEST_F(TextViewTest, WordProgressHighlightsTheWordBeingSpoken)
{
    OpenBook(QStringLiteral("t1"));
    m_pView->OnUpdate(nullptr, kHintPlay, nullptr);
    ASSERT_EQ(m_pDoc->m_nTransport2, 1);
    // "Text of t1 here": offsets 0, 5, 8, 11.
    m_pView->OnWordBoundary(5);
    EXPECT_EQ(m_pView->textCursor().selectedText(), QStringLiteral("of"));
    // Inside the highlighted word: nothing moves.
    m_pView->OnWordBoundary(6);
    EXPECT_EQ(m_pView->textCursor().selectedText(), QStringLiteral("of"));
    m_pView->OnWordBoundary(11);
    EXPECT_EQ(m_pView->textCursor().selectedText(), QStringLiteral("here"));
    // A lower offset: the engine started again.
    m_pView->OnWordBoundary(0);
    EXPECT_EQ(m_pView->textCursor().selectedText(), QStringLiteral("Text"));
}

TEST_F(TextViewTest, TheEndOfTheLastElementStopsTheDocument)
{
    OpenBook(QStringLiteral("t3"));
    m_pView->OnUpdate(nullptr, kHintPlay, nullptr);
    ASSERT_EQ(m_pDoc->m_nTransport2, 1);
    // The backend now reports that it has finished, and the timer tick is where the view finds
    // out. There is no element after t3, so the document is stopped as well and the timer ends.
    m_pBackend->SetSpeaking(false);
    m_pView->OnTimer();
    EXPECT_EQ(m_pDoc->m_nTransport2, 0);
    EXPECT_FALSE(m_pView->IsReadTimerRunning());
}

TEST_F(TextViewTest, TheEndOfAnElementMovesOnOnlyWithAutoAdvance)
{
    OpenBook(QStringLiteral("t1"));
    // Has to come after OpenBook, which turns auto-advance on. While it is off, the tick leaves
    // the element and the timer as they are, so turning it on is enough for the next tick to move
    // on to t2.
    m_pDoc->m_bAutoAdvance = false;
    m_pView->OnUpdate(nullptr, kHintPlay, nullptr);
    m_pView->OnTimer();
    Pump();
    EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t1"));
    EXPECT_TRUE(m_pView->IsReadTimerRunning());
    m_pDoc->m_bAutoAdvance = true;
    m_pView->OnTimer();
    Pump();
    EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t2"));
    EXPECT_EQ(m_pView->CurrentId(), QStringLiteral("t2"));
}

TEST_F(TextViewTest, SpeedUpAtTheTopStaysThere)
{
    OpenBook(QStringLiteral("t1"));
    m_pSpeech->SetRate(20);
    // The command counts as handled even though the rate is at its top and cannot change.
    EXPECT_TRUE(m_pView->OnCmdMsg(33110));
    EXPECT_EQ(m_pSpeech->GetRate(), 20);
    m_pSpeech->SetRate(3);
    m_pView->OnCmdMsg(33109);
    EXPECT_EQ(m_pSpeech->GetRate(), 2);
    m_pView->OnCmdMsg(33131);
    EXPECT_EQ(m_pSpeech->GetRate(), 0);
}

// A step the engine does not take is taken twice as long; at the ends of the scale nothing moves.
TEST_F(TextViewTest, AStepTheEngineDoesNotTakeIsTriedTwiceAsLong)
{
    // The engine is replaced before OpenBook because the view is built on a reference to it.
    // Assigning also destroys the first engine, so m_pBackend is set anew by the new function.
    m_pSpeech = std::make_unique<CSpeechEngine>(
        [this]
        {
            auto backend = std::make_unique<CEvenScaleSpeechBackend>();
            m_pBackend = backend.get();
            return backend;
        });
    OpenBook(QStringLiteral("t1"));
    // Starting values are even, so the engine takes them. From rate 2, a step up tries 3, which is
    // refused, and then 4; from volume 50, a step down tries 49 and then 48. At 20, -20, 100 and 0
    // there is no room left and the value stays.
    const struct
    {
        int command;
        bool bRate;
        int from;
        int to;
    } rows[] = {{33110, true, 2, 4},      {33109, true, 2, 0},    {33110, true, 20, 20},
                {33109, true, -20, -20},  {33112, false, 50, 52}, {33111, false, 50, 48},
                {33112, false, 100, 100}, {33111, false, 0, 0}};
    for (const auto& row : rows)
    {
        if (row.bRate)
            m_pSpeech->SetRate(row.from);
        else
            m_pSpeech->SetVolume(row.from);
        ASSERT_TRUE(m_pView->OnCmdMsg(row.command));
        EXPECT_EQ(row.bRate ? m_pSpeech->GetRate() : m_pSpeech->GetVolume(), row.to)
            << row.command << " from " << row.from;
    }
}

// ---- Find
// ----------------------------------------------------------------------------------------------------

class TextViewFindTest : public TextViewTest
{
protected:
    void SetUp() override
    {
        TextViewTest::SetUp();
        FindDialog::Install();
    }
    void TearDown() override
    {
        // The dialog goes first, since a press of its button searches in the view that the base
        // class is about to destroy.
        FindDialog::Uninstall();
        TextViewTest::TearDown();
    }
    // Types the text into the open dialog and presses Find Next.
    static void FindNext(const QString& text, bool bDown = true)
    {
        // Asks for the dialog on each call, as a search without a match closes it and an old
        // pointer would then be left over. The button is pressed as a user would; a match in
        // another place moves the document through the queue, so callers run Pump() afterwards.
        CFindDlg* dialog = FindDialog::Current();
        ASSERT_NE(dialog, nullptr);
        dialog->TextEdit()->setText(text);
        (bDown ? dialog->DownButton() : dialog->UpButton())->setChecked(true);
        dialog->FindNextButton()->click();
    }
    QString Selected() const { return Normalised(m_pView->textCursor().selectedText()); }
};

TEST_F(TextViewFindTest, FindNextGoesFromMatchToMatchAndBack)
{
    OpenBook(QStringLiteral("t1"));
    SCmdState state;
    ASSERT_TRUE(m_pView->OnUpdateCmdUI(57636, state));
    EXPECT_TRUE(state.bEnabled);
    ASSERT_TRUE(m_pView->OnCmdMsg(57636));
    CFindDlg* dialog = FindDialog::Current();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->DownButton()->isChecked());
    // The current element's own match comes first, then the next ones, each element becoming current.
    const std::vector<std::pair<bool, const char*>> steps = {
        {true, "t1"}, {true, "t2"}, {true, "t3"}, {false, "t2"}, {false, "t1"}};
    // Each paragraph has one "here", and "HERE" matches it while case is ignored. Searching down
    // starts with the match in t1 itself and goes to t3; turning round there gives t2 and t1, not
    // t3 once more.
    for (const auto& [down, id] : steps)
    {
        SCOPED_TRACE(id);
        FindNext(QStringLiteral("HERE"), down);
        Pump();
        EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QString::fromLatin1(id));
        EXPECT_EQ(Selected(), QStringLiteral("here"));
    }
    EXPECT_EQ(FindDialog::Current(), dialog);
    // A second Find Text while the dialog is open changes nothing.
    m_pView->OnCmdMsg(33017);
    EXPECT_EQ(FindDialog::Current(), dialog);
    // Match case: nothing in the book is written "HERE"; the dialog closes.
    dialog->MatchCaseBox()->setChecked(true);
    // With case matched nothing is found, so the dialog closes and the document stays on t1, where
    // the last step left it.
    FindNext(QStringLiteral("HERE"));
    Pump();
    EXPECT_FALSE(FindDialog::IsOpen());
    EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t1"));
    // Reopened, it offers the last text and direction.
    m_pView->OnEditFind();
    ASSERT_TRUE(FindDialog::IsOpen());
    EXPECT_EQ(FindDialog::Current()->FindWhat(), QStringLiteral("HERE"));
    EXPECT_TRUE(FindDialog::Current()->SearchDown());
}

TEST_F(TextViewFindTest, OnlyALoadTheSearchCausedRepeatsIt)
{
    // One section for each paragraph puts t3 on a page of its own, so the match cannot be selected
    // before that page has loaded.
    OpenBook(QStringLiteral("t1"), {"t1", "t2", "t3"}, true);
    const int generation = m_pView->Page().Generation();
    m_pView->OnEditFind();
    // The match lies in another section: the document moves there, the page around it loads, and there the
    // match is selected.
    FindNext(QStringLiteral("of t3"));
    Pump();
    EXPECT_GT(m_pView->Page().Generation(), generation);
    EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t3"));
    EXPECT_EQ(m_pView->CurrentId(), QStringLiteral("t3"));
    EXPECT_EQ(Selected(), QStringLiteral("of t3"));
    ASSERT_TRUE(FindDialog::IsOpen());

    // Playback moves on to another section while the dialog stays open: its page loads, and the search is
    // not repeated there (the reader stays where playback is).
    m_sent.clear();
    // Taken after the search's own page load, so the later comparison shows that moving to t2
    // loaded yet another page. A repeated search for "of t3" would take the document back to t3,
    // or find nothing and close the dialog.
    const int before = m_pView->Page().Generation();
    ASSERT_TRUE(m_pDoc->m_pSmil->SetCurrentNode(m_pDoc->m_pSmil->GetParNode(QStringLiteral("par_t2"))));
    m_pDoc->UpdateTextInfo();
    m_pView->OnUpdate(nullptr, kHintTextElement, nullptr);
    Pump();
    EXPECT_GT(m_pView->Page().Generation(), before);
    EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t2"));
    EXPECT_TRUE(FindDialog::IsOpen());
    EXPECT_TRUE(m_sent.empty());
}

TEST_F(TextViewFindTest, WithoutTheInstalledDialogFindIsDisabled)
{
    OpenBook(QStringLiteral("t1"));
    // Takes out what SetUp installed. TearDown does it again, so Uninstall() has to stand a second
    // call.
    FindDialog::Uninstall();
    SCmdState state;
    // The command is still answered, with the state disabled, and calling OnEditFind() directly
    // opens nothing either.
    ASSERT_TRUE(m_pView->OnUpdateCmdUI(57636, state));
    EXPECT_FALSE(state.bEnabled);
    m_pView->OnEditFind();
    EXPECT_FALSE(FindDialog::IsOpen());
}
} // namespace
