// The XML source view: which file each kind shows, when edits go to the document, the caret display,
// search, Go To Line and the jump to a validation message.

#include "app/views/codeview.h"

#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/prompt.h"
#include "model/distinfo/distinfo.h"
#include "model/nav/navlistcollection.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/records/vxerrorinfo.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/smil/smiltestutil.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The view counts its file kinds from kBookFilePackage, so the package is index 0 and every other
// kind is its constant less that one. SelectFileKind and KindBox take or give this index, while
// CurrentKind gives the constant.
constexpr int kSmilIndex = kBookFileSmil - kBookFilePackage;

// Each test starts from a folder of its own with one SMIL file on disk, that file open in the
// document with its second par current, and a visible view that has had its first update. Package,
// NCX, text and distribution info are not set up here; tests that need them add them.
class CodeViewTest : public CDocTest
{
protected:
    // The order matters: the SMIL file is written before it is opened, and the document holds it
    // before the view is built and updated for the first time.
    void SetUp() override
    {
        CDocTest::SetUp();
        // The folder ends in a slash, so tests make a full path by appending just the file name.
        m_strFolder = MakeTestFolder(QStringLiteral("codeview")) + QLatin1Char('/');
        m_pDoc->m_bstrBookFolder = m_strFolder;
        m_strSmil = m_strFolder + QStringLiteral("a.smil");
        ASSERT_TRUE(WriteTextFile(
            m_strSmil, SmilText(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 1000) +
                                ParXml(QStringLiteral("p2"), QStringLiteral("a.wav"), 1000, 2000))));
        m_pDoc->m_pSmil = std::make_unique<CSmil>();
        // The fragment makes p2 the current par, not the first one, so a test can tell a selection
        // that follows the current par from one that rests on the start of the file.
        ASSERT_GT(m_pDoc->m_pSmil->Open(m_strSmil + QStringLiteral("#p2")), 0);
        m_pView = std::make_unique<CCodeView>(*m_pDoc);
        m_pView->resize(600, 400);
        m_pView->show();
        // Qt gives a widget keyboard focus only in the active window; FocusEditor depends on this.
        QApplication::setActiveWindow(m_pView.get());
        m_pView->OnInitialUpdate();
    }
    void TearDown() override
    {
        // The view was built on the document and goes before the base class takes down its own
        // part.
        m_pView.reset();
        CDocTest::TearDown();
    }
    void ShowSmil() { m_pView->SelectFileKind(kSmilIndex); }
    // An edit as typing makes it: at the end of the text.
    void Type(const QString& text)
    {
        // textCursor() returns a copy, so the insertion changes the text but does not set the
        // editor's own cursor to the end. The text lands after the closing root tag, where a
        // comment still parses and an opened element does not.
        QTextCursor cursor = m_pView->Editor()->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    }
    // Counts commits by the message the commit traces. The text must match that message exactly:
    // after a rewording the count would be 0, and the checks that expect no commit would pass
    // without testing anything.
    static int SmilCommits(const QString& trace)
    {
        return static_cast<int>(trace.count(QStringLiteral("Updating SMIL file from code view.")));
    }
    // The line counts from 1 and the column from 0: a message at 3, 4 is displayed as 3:5, and one
    // at 2, 0 as 2:1.
    void AddValidationMessage(const QString& file, int line, int column)
    {
        CVxErrorInfo message;
        message.m_strFile = file;
        message.m_nLine = line;
        message.m_nColumn = column;
        m_pDoc->m_errors.Add(message);
    }
    // The hint the validators send after a run, with the message of the index current.
    void SendValidationMessage(int index)
    {
        // The message travels through the document's current index, not as an argument of the
        // update, so the index has to be set before the hint is sent.
        m_pDoc->SetErrorIndex(index);
        m_pView->OnUpdate(nullptr, HintWithCommand(kHintXmlSource, 33301), nullptr);
    }
    void FocusEditor()
    {
        // Focus may arrive through queued events, so they are processed before a test sends keys
        // or moves the caret.
        m_pView->Editor()->setFocus();
        QApplication::processEvents();
    }

    QString m_strFolder;
    QString m_strSmil;
    std::unique_ptr<CCodeView> m_pView;
    // Keeps the text of each message shown to the user. The tests do not clear it, so the expected
    // sizes add up over a test: 1 after the first refusal, 2 after the second.
    CRecordingPrompt m_prompt;
};

// A change of what the view's text is made from, and what the text read again then holds.
struct SSourceChange
{
    // Names the case in the output when a check fails, through SCOPED_TRACE.
    const char* what;
    // Runs between two steps. It looks up nodes and points when called, not when the table is
    // built, because earlier cases may have replaced or removed them.
    std::function<void()> change;
    const char* shown; // a text the view then holds
    const char* gone;  // and one it no longer holds
};

// Deactivating the view and choosing a kind both commit, but only when the text was edited since
// it was last shown or committed.
TEST_F(CodeViewTest, OneCommitPerDeactivationOrKindSwitchAndNoneWithoutEdits)
{
    ShowSmil();
    EXPECT_EQ(m_pView->PathText(), m_strSmil);
    // The current par is selected by its id.
    EXPECT_EQ(m_pView->Editor()->textCursor().selectedText(), QStringLiteral("id=\"p2\""));
    // Filling the editor and selecting the current par must not count as edits, or merely looking
    // at a file would commit it on leaving.
    EXPECT_FALSE(m_pView->IsModified());
    EXPECT_EQ(SmilCommits(TraceOf([this] { m_pView->OnActivateView(false); })), 0);

    Type(QStringLiteral("<!-- one -->"));
    EXPECT_TRUE(m_pView->IsModified());
    // Two deactivations with an activation between them give one commit: the first takes the edit,
    // and the second finds nothing new.
    EXPECT_EQ(SmilCommits(TraceOf(
                  [this]
                  {
                      m_pView->OnActivateView(false);
                      m_pView->OnActivateView(true);
                      m_pView->OnActivateView(false);
                  })),
              1);
    // The commit goes into the document's SMIL object, which then counts as modified.
    EXPECT_TRUE(m_pDoc->m_pSmil->IsModified());

    // A kind switch commits the kind shown before, once.
    Type(QStringLiteral("<!-- two -->"));
    // Index 0 is the package. The pending SMIL edit has to be committed while the SMIL kind is
    // still the one shown, or it would be taken for package text.
    EXPECT_EQ(SmilCommits(TraceOf([this] { m_pView->SelectFileKind(0); })), 1);
    EXPECT_EQ(m_pView->CurrentKind(), kBookFilePackage);
    // The book has no package: empty text and path, and typing there commits nothing.
    EXPECT_TRUE(m_pView->Editor()->toPlainText().isEmpty());
    EXPECT_TRUE(m_pView->PathText().isEmpty());
    Type(QStringLiteral("<package/>"));
    // The shorter text is part of the SMIL message as well, so an edit wrongly committed to the
    // kind shown before would also be caught.
    const QString trace = TraceOf([this] { m_pView->OnActivateView(false); });
    EXPECT_FALSE(trace.contains(QStringLiteral("from code view"))) << trace.toStdString();
}

TEST_F(CodeViewTest, ASourceChangeCommitsPendingEditsFirstButItsOwnEchoKeepsTheText)
{
    ShowSmil();
    Type(QStringLiteral("<!-- kept -->"));
    // The hint says the source changed, but the view holds an edit. It commits first and only then
    // compares its text with the document's; reading first would lose what was typed.
    EXPECT_EQ(SmilCommits(TraceOf([this] { m_pView->OnUpdate(nullptr, kHintXmlSource, nullptr); })), 1);
    EXPECT_FALSE(m_pView->IsModified());
    EXPECT_TRUE(m_pDoc->GetSourceText(kBookFileSmil).contains(QStringLiteral("<!-- kept -->")));
    // The editor holds lines: the line ends the document writes (CR LF) are its own.
    EXPECT_EQ(m_pView->Editor()->toPlainText(),
              m_pDoc->GetSourceText(kBookFileSmil).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    // A text that does not parse is reported and stays in the view to be corrected: after a deactivation,
    // and after a source change whose commit it failed.
    Type(QStringLiteral("<unclosed>"));
    // Taken after the edit, so the comparisons below show that the view kept the whole text, the
    // faulty part included.
    const QString broken = m_pView->Editor()->toPlainText();
    m_pView->OnActivateView(false);
    EXPECT_EQ(m_prompt.Texts().size(), 1u);
    EXPECT_EQ(m_pView->Editor()->toPlainText(), broken);
    // The failed commit leaves the document's text as it was, so the rejected text is only in the
    // editor.
    EXPECT_FALSE(m_pDoc->GetSourceText(kBookFileSmil).contains(QStringLiteral("<unclosed>")));

    Type(QStringLiteral("<again>"));
    const QString twice = m_pView->Editor()->toPlainText();
    // The same hint that may replace the text must not do so when the commit fails, because the
    // only copy of the user's edit is in the editor. The second message shows that the commit was
    // tried again.
    m_pView->OnUpdate(nullptr, kHintXmlSource, nullptr);
    EXPECT_EQ(m_prompt.Texts().size(), 2u);
    EXPECT_EQ(m_pView->Editor()->toPlainText(), twice);
    EXPECT_FALSE(m_pDoc->GetSourceText(kBookFileSmil).contains(QStringLiteral("<again>")));
}

// The source hint comes at every step from clip to clip: a file that did not change is not read again, and
// every way the book changes the file shows at the next hint, once.
TEST_F(CodeViewTest, AStepReadsAnUnchangedFileNoMoreAndEachChangeOfItShowsAtTheNextStep)
{
    ShowSmil();
    int reads = 0;
    QObject::connect(m_pView->Editor(), &QPlainTextEdit::textChanged, [&reads] { ++reads; });
    // Looks the par up again at each call, since loading the file builds a new tree and a node
    // kept from the old one would no longer belong to it.
    const auto par = [this](const char* id)
    { return m_pDoc->m_pSmil->FindElementByAttribute("id", QString::fromLatin1(id)); };
    const auto step = [this, &par](const char* id)
    {
        // The current node is set before the hint, because the view selects the id of the par that
        // is current when the hint arrives.
        m_pDoc->m_pSmil->SetCurrentNode(par(id));
        m_pView->OnUpdate(nullptr, kHintXmlSource, nullptr);
    };
    for (const char* id : {"p1", "p2", "p1"})
        step(id);
    // No read took place, yet the selection below has moved to p1: the step still follows the
    // current par in the text already shown.
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(m_pView->Editor()->textCursor().selectedText(), QStringLiteral("id=\"p1\""));

    const QString copy = m_strFolder + QStringLiteral("copy.smil");
    // The cases run in order on one file and build on each other: navRef is set and then left out
    // by the save, p3 comes in with the second case, is removed and is inserted again, and the
    // last case changes the path.
    const SSourceChange cases[] = {
        {"the file read again", [this] { ASSERT_GT(m_pDoc->m_pSmil->Load(m_strSmil, 0), 0); }, "id=\"p2\"",
         ""},
        // A new tree counts its changes from the start again: the same count, another text.
        {"the file read again after it changed on disk",
         [this]
         {
             // The case before also ended with a fresh load, so this count belongs to a newly read
             // tree. The next load gives the same count for a different text, which a view
             // comparing counts alone would take for no change.
             const quint64 changes = m_pDoc->m_pSmil->GetChangeCount();
             ASSERT_TRUE(WriteTextFile(
                 m_strSmil, SmilText(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 1000) +
                                     ParXml(QStringLiteral("p2"), QStringLiteral("a.wav"), 1000, 2000) +
                                     ParXml(QStringLiteral("p3"), QStringLiteral("a.wav"), 2000, 3000))));
             ASSERT_GT(m_pDoc->m_pSmil->Load(m_strSmil, 0), 0);
             EXPECT_EQ(m_pDoc->m_pSmil->GetChangeCount(), changes);
         },
         "id=\"p3\"", ""},
        {"an attribute set elsewhere",
         [&] { m_pDoc->m_pSmil->SetAttribute(par("p1"), QStringLiteral("navRef"), QStringLiteral("np_1")); },
         "navRef=\"np_1\"", ""},
        {"a save that writes the file without the working attributes",
         [this] { m_pDoc->m_pSmil->SaveWithoutAttributes(m_strSmil, {"navRef"}); }, "id=\"p1\"", "navRef"},
        {"a par removed elsewhere", [&] { m_pDoc->m_pSmil->RemoveNode(par("p3")); }, "id=\"p2\"",
         "id=\"p3\""},
        {"that removal undone",
         [&]
         {
             m_pDoc->m_pSmil->InsertParNode(m_pDoc->m_pSmil->GetParentNode(par("p2")), QStringLiteral("p3"),
                                            QString(), nullptr, nullptr, CXmlNode());
         },
         "id=\"p3\"", ""},
        {"the file saved under another name", [&] { ASSERT_GT(m_pDoc->m_pSmil->Save(copy), 0); }, "id=\"p3\"",
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.change();
        // Reset after the change and before the step, so only reads made by the hint are counted.
        reads = 0;
        step("p2");
        // One step, one read. The step to p1 further down finds the text up to date, and the count
        // stays at 1.
        EXPECT_EQ(reads, 1);
        const QString text = m_pView->Editor()->toPlainText();
        EXPECT_EQ(text,
                  m_pDoc->GetSourceText(kBookFileSmil).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_TRUE(text.contains(QLatin1String(c.shown)));
        if (*c.gone)
            EXPECT_FALSE(text.contains(QLatin1String(c.gone)));
        EXPECT_EQ(m_pView->Editor()->textCursor().selectedText(), QStringLiteral("id=\"p2\""));
        // The path is compared with the SMIL object's own, which the last case changes by saving
        // to the copy.
        EXPECT_EQ(m_pView->PathText(), m_pDoc->m_pSmil->GetPath());
        step("p1");
        EXPECT_EQ(reads, 1);
    }
    EXPECT_EQ(m_pView->PathText(), copy);
}

// The NCX text is written from the nav map, the page map and the navigation lists: a step reads it again
// exactly when one of those, or what the file keeps as it is, changed.
class CodeViewNcxTest : public CodeViewTest
{
protected:
    // The base class comes first, because it makes the folder, the document and the view used
    // here. The NCX has two headings side by side, a page list with one page and one further
    // navigation list with one item.
    void SetUp() override
    {
        CodeViewTest::SetUp();
        const QString path = m_strFolder + QStringLiteral("book.ncx");
        ASSERT_TRUE(WriteTextFile(
            path,
            QStringLiteral(
                "<?xml version=\"1.0\"?>\n"
                "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx v1.1.0//EN\" \"ncx110.dtd\">\n"
                "<ncx version=\"1.1.0\" lang=\"en\"><head><meta name=\"dtb:uid\" content=\"u\"/></head>"
                "<docTitle><text>Book</text></docTitle><docAuthor><text>Writer</text></docAuthor><navMap>"
                "<navPoint id=\"h1\" class=\"h1\"><navLabel><text>One</text></navLabel>"
                "<content src=\"a.smil#p1\"/></navPoint>"
                "<navPoint id=\"h2\" class=\"h1\"><navLabel><text>Two</text></navLabel>"
                "<content src=\"a.smil#p2\"/></navPoint></navMap>"
                "<navList class=\"pagenum\" id=\"pages\"><navLabel><text>pages</text></navLabel>"
                "<navTarget id=\"pg1\" value=\"1\"><navLabel><text>1</text></navLabel>"
                "<content src=\"a.smil#p1\"/></navTarget></navList>"
                "<navList class=\"sidebar\" id=\"sides\"><navLabel><text>Sidebars</text></navLabel>"
                "<navTarget id=\"sb1\"><navLabel><text>Aside</text></navLabel>"
                "<content src=\"a.smil#p2\"/></navTarget></navList></ncx>")));
        ASSERT_TRUE(m_pDoc->ReadNcx(path));
        m_pDoc->m_pNcx->ReadNavLists(m_pDoc->m_navLists);
        // The file has two navList elements but only one is counted: the one with class pagenum
        // goes into the page map, where its page is found as Page(0).
        ASSERT_EQ(m_pDoc->m_navLists.GetSize(), 1);
        m_pView->SelectFileKind(kBookFileNcx - kBookFilePackage);
        // Connected after the NCX was selected, so the first filling of the editor does not count
        // as a read.
        QObject::connect(m_pView->Editor(), &QPlainTextEdit::textChanged, [this] { ++m_nReads; });
    }
    void Step() { m_pView->OnUpdate(nullptr, kHintXmlSource, nullptr); }
    // Finds the heading by id at each call, so a case still gets the right one after a heading was
    // moved.
    CNavPoint* Point(const char* id) const
    {
        return m_pDoc->m_navMap.GetNavPointById(QString::fromLatin1(id));
    }
    CPagePoint* Page(int index) const { return m_pDoc->m_pageMap.GetAt(index); }
    QString Text() const { return m_pView->Editor()->toPlainText(); }
    // The message does not name the file kind, so the count stands for NCX commits only while the
    // view shows the NCX.
    static int NcxCommits(const QString& trace)
    {
        return static_cast<int>(trace.count(QStringLiteral("Committing the XML source.")));
    }

    int m_nReads = 0;
};

// Many cases assign to a field directly, without calling any method that could note the change.
// The view can therefore not rely on being told; it has to notice that the data behind the text is
// different.
TEST_F(CodeViewNcxTest, AStepReadsTheNcxAgainExactlyWhenWhatItIsWrittenFromChanged)
{
    ASSERT_TRUE(Text().contains(QStringLiteral("<text>Two</text>")));
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(m_nReads, 0);

    // The order matters here too. The added page pg2 is Page(1) until it is removed, and the
    // navigation list is reached as index 0, so the case that removes it has to come last. A case
    // with an empty text skips that check.
    const SSourceChange cases[] = {
        {"a heading's label", [this] { Point("h2")->m_label.m_bstrText = QStringLiteral("Renamed"); },
         "<text>Renamed</text>", "<text>Two</text>"},
        {"a heading's class", [this] { Point("h2")->m_bstrClass = QStringLiteral("h2"); }, "class=\"h2\"",
         ""},
        {"a heading's label audio",
         [this]
         {
             // A reference into the heading, so the clip is changed in place. Times are in
             // milliseconds: the end at 1500 is written as 0:00:01.5, and the next case makes it
             // 2500, written as 0:00:02.5.
             AUDIOINFO& clip = Point("h1")->m_label.m_audio;
             clip.m_bstrSrc = m_strFolder + QStringLiteral("one.wav");
             clip.m_nClipBegin = 0;
             clip.m_nClipEnd = 1500;
         },
         "one.wav", ""},
        {"that audio made longer", [this] { Point("h1")->m_label.m_audio.m_nClipEnd = 2500; }, "0:00:02.5",
         "0:00:01.5"},
        {"a heading's content", [this] { Point("h2")->m_bstrContent = QStringLiteral("a.smil#p9"); },
         "a.smil#p9", ""},
        {"a heading moved under the one before", [this] { m_pDoc->m_navMap.DemoteNavPoint(Point("h2")); },
         "content=\"2\"", ""},
        {"a heading left out of the NCX", [this] { Point("h2")->m_bInNcx = false; }, "", "id=\"h2\""},
        {"the book's title",
         [this] { m_pDoc->m_navMap.GetRootNavPoint()->m_label.m_bstrText = QStringLiteral("Retitled"); },
         "<text>Retitled</text>", "<text>Book</text>"},
        {"the author, which the file keeps as it is",
         [this] { m_pDoc->m_pNcx->SetAuthor(QStringLiteral("Someone"), nullptr); }, "<text>Someone</text>",
         "<text>Writer</text>"},
        {"a page added",
         [this]
         {
             auto page = std::make_unique<CPagePoint>();
             page->m_bstrId = QStringLiteral("pg2");
             page->m_nValue = 2;
             page->m_bstrType = QStringLiteral("normal");
             page->m_bstrContent = QStringLiteral("a.smil#p2");
             page->m_label.m_bstrText = QStringLiteral("2");
             // The map takes over the page, which comes after pg1 and so has index 1 in the cases
             // that follow.
             m_pDoc->m_pageMap.Add(std::move(page));
         },
         "id=\"pg2\"", ""},
        {"a page retyped", [this] { Page(1)->m_bstrType = QStringLiteral("special"); },
         "\"dtb:pageSpecial\" content=\"1\"", ""},
        {"a page's value", [this] { Page(0)->m_nValue = 7; }, "\"dtb:maxPageNormal\" content=\"7\"", ""},
        {"a page's label", [this] { Page(0)->m_label.m_bstrText = QStringLiteral("vii"); },
         "<text>vii</text>", ""},
        {"a page removed", [this] { m_pDoc->m_pageMap.RemoveAt(1); }, "", "id=\"pg2\""},
        {"the page list's label", [this] { m_pDoc->m_pageMap.m_label.m_bstrText = QStringLiteral("Pages"); },
         "<text>Pages</text>", ""},
        {"a navigation list item's label",
         [this] { m_pDoc->m_navLists[0][0].m_label.m_bstrText = QStringLiteral("Boxed"); },
         "<text>Boxed</text>", "<text>Aside</text>"},
        {"a navigation list item added",
         [this]
         {
             CNavTarget target;
             target.m_bstrId = QStringLiteral("sb2");
             target.m_bstrContent = QStringLiteral("a.smil#p1");
             target.m_label.m_bstrText = QStringLiteral("Second");
             m_pDoc->m_navLists[0].Add(target);
         },
         "id=\"sb2\"", ""},
        {"a navigation list's class", [this] { m_pDoc->m_navLists[0].m_bstrClass = QStringLiteral("note"); },
         "class=\"note\"", "class=\"sidebar\""},
        {"a navigation list removed", [this] { m_pDoc->m_navLists.RemoveAt(0); }, "", "id=\"sb1\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.change();
        // Set to 0 after the change, so the count covers the step alone.
        m_nReads = 0;
        Step();
        EXPECT_EQ(m_nReads, 1);
        const QString text = Text();
        // The whole text is compared, not just the two samples, so a read that gave an older or
        // partial text would fail. The document ends lines with CR LF and the editor with LF.
        EXPECT_EQ(text,
                  m_pDoc->GetSourceText(kBookFileNcx).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        if (*c.shown)
            EXPECT_TRUE(text.contains(QLatin1String(c.shown))) << text.toStdString();
        if (*c.gone)
            EXPECT_FALSE(text.contains(QLatin1String(c.gone))) << text.toStdString();
        // Two further steps without a change must leave the count at 1; a view that did not
        // remember the state it had read would read again each time.
        Step();
        Step();
        EXPECT_EQ(m_nReads, 1);
    }
}

// The view's text over a nav map the book changed since would undo the book's change.
TEST_F(CodeViewNcxTest, EditsOverAnNcxTheBookChangedSinceAreRefusedAndEditsOnItsCurrentTextGoIn)
{
    QTextCursor cursor = m_pView->Editor()->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("<!-- mine -->"));
    // The book changes after the edit was made, so the view's text still says Two and committing
    // it would bring the old label back.
    Point("h2")->m_label.m_bstrText = QStringLiteral("Renamed");
    EXPECT_EQ(NcxCommits(TraceOf([this] { m_pView->OnActivateView(false); })), 0);
    ASSERT_EQ(m_prompt.Texts().size(), 1u);
    EXPECT_EQ(Point("h2")->m_label.m_bstrText, QStringLiteral("Renamed"));

    // The step replaces the refused text by the book's current one. No second message appears, as
    // the count of 1 at the end shows.
    Step();
    EXPECT_TRUE(Text().contains(QStringLiteral("<text>Renamed</text>")));
    cursor = m_pView->Editor()->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("<!-- mine -->"));
    EXPECT_EQ(NcxCommits(TraceOf([this] { m_pView->OnActivateView(false); })), 1);
    EXPECT_EQ(m_prompt.Texts().size(), 1u);
    EXPECT_TRUE(m_pDoc->GetSourceText(kBookFileNcx).contains(QStringLiteral("<!-- mine -->")));
    // The label survives this commit because the text committed was read after the renaming and
    // already contains it.
    EXPECT_EQ(Point("h2")->m_label.m_bstrText, QStringLiteral("Renamed"));
}

// Text edited in the view over a state of the file the book has since left would undo the book's change.
TEST_F(CodeViewTest, EditsOverAFileTheBookChangedSinceAreRefusedAndEditsOnItsNewTextGoIn)
{
    ShowSmil();
    const CXmlNode p1 = m_pDoc->m_pSmil->FindElementByAttribute("id", QStringLiteral("p1"));
    Type(QStringLiteral("<!-- mine -->"));
    const QString edited = m_pView->Editor()->toPlainText();
    // Changed behind the view's back: no hint follows, so the view still holds the text without
    // this attribute.
    m_pDoc->m_pSmil->SetAttribute(p1, QStringLiteral("class"), QStringLiteral("newer"));
    EXPECT_EQ(SmilCommits(TraceOf([this] { m_pView->OnActivateView(false); })), 0);
    ASSERT_EQ(m_prompt.Texts().size(), 1u);
    // The message names the file, so the user knows which edits did not go in.
    EXPECT_TRUE(m_prompt.Texts().front().contains(m_strSmil)) << m_prompt.Texts().front().toStdString();
    EXPECT_TRUE(m_pDoc->GetSourceText(kBookFileSmil).contains(QStringLiteral("class=\"newer\"")));
    EXPECT_FALSE(m_pDoc->GetSourceText(kBookFileSmil).contains(QStringLiteral("mine")));
    // The refused text stays in the editor, where it can still be copied out.
    EXPECT_EQ(m_pView->Editor()->toPlainText(), edited);

    // The next step shows the book's text; edits on it go in, and so do edits on the text committed.
    m_pView->OnUpdate(nullptr, kHintXmlSource, nullptr);
    EXPECT_TRUE(m_pView->Editor()->toPlainText().contains(QStringLiteral("class=\"newer\"")));
    Type(QStringLiteral("<!-- one -->"));
    EXPECT_EQ(SmilCommits(TraceOf([this] { m_pView->OnActivateView(false); })), 1);
    m_pView->OnActivateView(true);
    Type(QStringLiteral("<!-- two -->"));
    // The view's own commit changed the file too. It has to count as the state the view now shows,
    // or this second edit would be refused as being based on an older text.
    EXPECT_EQ(SmilCommits(TraceOf([this] { m_pView->OnActivateView(false); })), 1);
    const QString now = m_pDoc->GetSourceText(kBookFileSmil);
    EXPECT_TRUE(now.contains(QStringLiteral("<!-- one -->")) && now.contains(QStringLiteral("<!-- two -->")))
        << now.toStdString();
    EXPECT_TRUE(now.contains(QStringLiteral("class=\"newer\"")));
    EXPECT_EQ(m_prompt.Texts().size(), 1u);
}

// Playback moving into another SMIL file makes it the current one: the text of the file shown before never
// replaces it. A view without edits follows the book to its current file.
TEST_F(CodeViewTest, EditsOfASmilFileThatIsNoLongerCurrentAreRefusedAndAViewWithoutEditsFollows)
{
    ShowSmil();
    const QString other = m_strFolder + QStringLiteral("b.smil");
    ASSERT_TRUE(
        WriteTextFile(other, SmilText(ParXml(QStringLiteral("q1"), QStringLiteral("b.wav"), 0, 500))));
    // The new file is opened before it replaces the current one, and the assignment destroys the
    // old CSmil. A failed ASSERT leaves only this lambda, so the document would then keep its old
    // file.
    const auto moveTo = [this](const QString& path)
    {
        auto smil = std::make_unique<CSmil>();
        ASSERT_GT(smil->Open(path), 0);
        m_pDoc->m_pSmil = std::move(smil);
    };
    moveTo(other);
    // Taken before the attempted commit, to show afterwards that nothing of a.smil got into
    // b.smil.
    const QString otherText = m_pDoc->GetSourceText(kBookFileSmil);
    // The view has had no update since the move, so this is typed into the text of a.smil although
    // b.smil is already current.
    Type(QStringLiteral("<!-- of a.smil -->"));
    const QString edited = m_pView->Editor()->toPlainText();
    const QString trace = TraceOf([this] { m_pView->OnActivateView(false); });
    EXPECT_EQ(SmilCommits(trace), 0);
    ASSERT_EQ(m_prompt.Texts().size(), 1u);
    EXPECT_TRUE(m_prompt.Texts().front().contains(m_strSmil)) << m_prompt.Texts().front().toStdString();
    // Both files are named: the one edited and the one that is current now.
    EXPECT_TRUE(m_prompt.Texts().front().contains(other));
    EXPECT_EQ(m_pDoc->GetSourceText(kBookFileSmil), otherText);
    // Not even the modified mark may be set, or b.smil would count as changed through an edit it
    // never received.
    EXPECT_FALSE(m_pDoc->m_pSmil->IsModified());
    EXPECT_EQ(m_pView->Editor()->toPlainText(), edited);
    EXPECT_EQ(m_pView->PathText(), m_strSmil);

    // Without edits, the next update shows the current file, its current par selected.
    m_pView->OnUpdate(nullptr, kHintNavPoint, nullptr);
    EXPECT_EQ(m_pView->PathText(), other);
    // b.smil was opened without a fragment, and its one par is the current one.
    EXPECT_EQ(m_pView->Editor()->textCursor().selectedText(), QStringLiteral("id=\"q1\""));
    Type(QStringLiteral("<!-- of b.smil -->"));
    EXPECT_EQ(SmilCommits(TraceOf([this] { m_pView->OnActivateView(false); })), 1);
    EXPECT_TRUE(m_pDoc->GetSourceText(kBookFileSmil).contains(QStringLiteral("<!-- of b.smil -->")));
    EXPECT_EQ(m_prompt.Texts().size(), 1u);
}

TEST_F(CodeViewTest, EachBookFileHasItsKindAndOtherFilesNone)
{
    // The shelf lives on this test's stack, while the application object of the fakes outlives it;
    // the pointer is therefore set back to null at the end.
    CBookShelf shelf;
    shelf.SetPath(m_strFolder + QStringLiteral("bookshelf.xml"));
    m_fakes.application.m_pBookShelf = &shelf;
    // Only paths are set and the test writes none of these files, so the kind is found from the
    // paths the document's objects carry.
    m_pDoc->m_pPackage = std::make_unique<CDTBook3Package>();
    m_pDoc->m_pPackage->SetPath(m_strFolder + QStringLiteral("book.opf"));
    m_pDoc->m_pNcx = std::make_unique<CDTBook3NCX>();
    m_pDoc->m_pNcx->SetPath(m_strFolder + QStringLiteral("book.ncx"));
    m_pDoc->m_pText = std::make_unique<CBookText>();
    m_pDoc->m_pText->SetPath(m_strFolder + QStringLiteral("text.xml"));
    m_pDoc->m_pDistInfo = std::make_unique<CDistInfo>();
    m_pDoc->m_pDistInfo->SetPath(m_strFolder + QStringLiteral("distinfo.dinf"));
    const struct
    {
        const char* file;
        int kind; // -1: none
    } rows[] = {
        {"book.opf", kBookFilePackage},
        {"book.ncx", kBookFileNcx},
        {"a.smil", kBookFileSmil},
        {"text.xml", kBookFileText},
        {"bookshelf.xml", kBookFileBookmarks},
        {"distinfo.dinf", kBookFileDistInfo},
        {"b.smil", -1},
        {"ncc.html", -1},
        {"copy/book.opf", -1},
    };
    // A SMIL file that is not the current one has no kind, and neither has a file named like the
    // package but in another folder: comparing bare file names would not be enough.
    for (const auto& row : rows)
    {
        const QString name = QString::fromLatin1(row.file);
        // Turns the constant into an index, so the package is 0; -1 stands for no kind and must
        // not be shifted.
        const int expected = row.kind < 0 ? -1 : row.kind - kBookFilePackage;
        EXPECT_EQ(m_pView->KindIndexOfFile(m_strFolder + name), expected) << row.file;
        // Validators may name a file relative to the book.
        EXPECT_EQ(m_pView->KindIndexOfFile(name), expected) << row.file;
    }
    // Reached in any case, since the checks above are EXPECTs, which do not end the test.
    m_fakes.application.m_pBookShelf = nullptr;
}

TEST_F(CodeViewTest, AValidationMessageOpensItsFileAtItsPlaceOrSaysItIsNotShown)
{
    AddValidationMessage(m_strSmil, 3, 4);
    // No kind shows this file, so its message can only be answered by a prompt.
    AddValidationMessage(m_strFolder + QStringLiteral("other.smil"), 3, 4);

    SendValidationMessage(0);
    EXPECT_EQ(m_pView->CurrentKind(), kBookFileSmil);
    EXPECT_EQ(m_pView->KindBox()->currentIndex(), kSmilIndex);
    EXPECT_EQ(m_pView->Editor()->textCursor().blockNumber(), 2);
    EXPECT_EQ(m_pView->PositionText(), QStringLiteral("3:5"));
    EXPECT_TRUE(m_prompt.Texts().isEmpty());

    // Moves away from the SMIL file first, so the check below shows that a message for an unknown
    // file leaves the chosen kind alone.
    m_pView->SelectFileKind(0);
    SendValidationMessage(1);
    EXPECT_EQ(m_pView->CurrentKind(), kBookFilePackage);
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_TRUE(m_prompt.Texts().front().contains(QStringLiteral("other.smil")));
}

// The validators open the source view and send the message at once; the view's first update comes after.
TEST_F(CodeViewTest, AViewOpenedForAValidationMessageStaysAtItsPlaceThroughItsFirstUpdate)
{
    AddValidationMessage(m_strSmil, 2, 0);
    // The fixture's view has already had its first update, so a new one is made that has not.
    m_pView.reset();
    m_pView = std::make_unique<CCodeView>(*m_pDoc);
    m_pView->show();
    SendValidationMessage(0);
    // The first update must not choose a kind anew or select the current par: p2's id would pull
    // the caret away from the message's place.
    m_pView->OnInitialUpdate();
    EXPECT_EQ(m_pView->CurrentKind(), kBookFileSmil);
    EXPECT_EQ(m_pView->KindBox()->currentIndex(), kSmilIndex);
    EXPECT_EQ(m_pView->PositionText(), QStringLiteral("2:1"));
}

TEST_F(CodeViewTest, TheCaretShowsOneBasedAndARangeLeavesItAlone)
{
    ShowSmil();
    FocusEditor();
    ASSERT_TRUE(m_pView->Editor()->hasFocus());
    QTextCursor cursor = m_pView->Editor()->textCursor();
    const QTextBlock second = m_pView->Editor()->document()->findBlockByNumber(1);
    // Three characters into the second line: Line and Column give 1 and 3, counted from 0, and the
    // display adds one to each, giving 2:4.
    cursor.setPosition(second.position() + 3);
    m_pView->Editor()->setTextCursor(cursor);
    EXPECT_EQ(m_pView->PositionText(), QStringLiteral("2:4"));
    EXPECT_EQ(m_pView->Editor()->Line(), 1);
    EXPECT_EQ(m_pView->Editor()->Column(), 3);
    // The anchor stays on the second line and the caret goes to the start of the text. A display
    // that followed the caret into a selection would say 1:1.
    cursor.setPosition(0, QTextCursor::KeepAnchor);
    m_pView->Editor()->setTextCursor(cursor);
    EXPECT_EQ(m_pView->PositionText(), QStringLiteral("2:4"));

    // Go To Line: the line's start; a line past the end changes nothing.
    int asked = 1;
    // Stands in for asking the user. It returns true, as if a line had been entered, and reads
    // asked at each call, so setting the variable is enough for the next try.
    m_pView->SetLineQuery(
        [&asked](int& line)
        {
            line = asked;
            return true;
        });
    m_pView->OnGoToLine();
    EXPECT_EQ(m_pView->PositionText(), QStringLiteral("1:1"));
    // Far more lines than the file has. The caret stays where the last jump left it, not at the
    // end of the text.
    asked = 100000;
    m_pView->OnGoToLine();
    EXPECT_EQ(m_pView->PositionText(), QStringLiteral("1:1"));
}

TEST_F(CodeViewTest, FindGoesDownFromTheSelectionEndAndUpToTheLastMatchBeforeItsStart)
{
    ShowSmil();
    // The matches start at 0, 8 and 16; the expected positions below refer to these.
    m_pView->Editor()->setPlainText(QStringLiteral("abc one ABC two abc"));
    QTextCursor cursor = m_pView->Editor()->textCursor();
    cursor.setPosition(4);
    cursor.setPosition(11, QTextCursor::KeepAnchor); // "one ABC"
    m_pView->Editor()->setTextCursor(cursor);
    // The search starts at the selection's end, 11, so it finds the match at 16 and not the one at
    // 8 inside the selection.
    ASSERT_TRUE(m_pView->FindNext(QStringLiteral("abc"), true));
    EXPECT_EQ(m_pView->Editor()->textCursor().selectionStart(), 16);

    cursor.setPosition(16);
    cursor.setPosition(19, QTextCursor::KeepAnchor);
    m_pView->Editor()->setTextCursor(cursor);
    // Upwards the search starts before the selection's start, 16, so the selected match itself is
    // not found again and the one at 8 comes next.
    ASSERT_TRUE(m_pView->FindNext(QStringLiteral("ABC"), false));
    EXPECT_EQ(m_pView->Editor()->textCursor().selectionStart(), 8);
    ASSERT_TRUE(m_pView->FindNext(QStringLiteral("abc"), false));
    EXPECT_EQ(m_pView->Editor()->textCursor().selectionStart(), 0);
    // The match at 0 is selected and nothing lies before it. The search does not wrap round to 16;
    // it returns false and leaves the selection in place.
    EXPECT_FALSE(m_pView->FindNext(QStringLiteral("abc"), false));
    EXPECT_EQ(m_pView->Editor()->textCursor().selectionStart(), 0);
    EXPECT_FALSE(m_pView->FindNext(QStringLiteral("missing"), true));
}

TEST_F(CodeViewTest, TypedCharactersGoInAsTypedAndCopyChangesNothing)
{
    ShowSmil();
    FocusEditor();
    // Typed as a comment before the end of the file, so that the text still parses.
    ASSERT_TRUE(m_pView->Editor()->find(QStringLiteral("</smil>")));
    QTextCursor before = m_pView->Editor()->textCursor();
    // Without KeepAnchor this drops the selection that find made, so typing inserts before the
    // closing tag and does not replace it.
    before.setPosition(before.selectionStart());
    m_pView->Editor()->setTextCursor(before);
    // One letter within Latin-1 and one outside it, so a conversion to an 8-bit character set on
    // the way would show.
    const QString typed = QStringLiteral("<!--\u00e9\u4e2d-->");
    for (const QChar c : typed)
    {
        // The key code is 0 and the character is carried by the event's text alone, which is what
        // the editor inserts.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(m_pView->Editor(), &press);
    }
    EXPECT_TRUE(m_pView->Editor()->toPlainText().contains(typed + QStringLiteral("</smil>")));
    EXPECT_TRUE(m_pView->IsModified());

    m_pView->SelectFileKind(kSmilIndex); // commits, then shows the text again
    // No message means the committed text parsed; otherwise the checks below would look at a text
    // that was merely left in the editor.
    EXPECT_TRUE(m_prompt.Texts().isEmpty()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_pDoc->GetSourceText(kBookFileSmil).contains(typed));
    EXPECT_TRUE(m_pView->Editor()->toPlainText().contains(typed));
    const QString text = m_pView->Editor()->toPlainText();
    m_pView->Editor()->selectAll();
    EXPECT_TRUE(m_pView->OnCmdMsg(kCmdEditCopy));
    EXPECT_EQ(m_pView->Editor()->toPlainText(), text);
    // The commit above cleared the edit, and neither selecting all nor copying makes a new one.
    EXPECT_FALSE(m_pView->IsModified());
}

} // namespace
