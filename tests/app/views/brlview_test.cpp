// The braille view: pages translated node by node before they are built, so that following playback,
// selection and clicks work on the braille text; printing.

#include "app/views/vxbrlview.h"

#include "app/views/textaccessible.h"

#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "document/braille/translator.h"
#include "document/speech/speechengine.h"
#include "model/common/prompt.h"
#include "model/smil/smil.h"
#include "platform/braille/braillebackend.h"
#include "platform/braille/louistranslator.h"
#include "platform/lazylib/lazylibrary.h"
#include "platform/speech/recordingspeechbackend.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/smil/smiltestutil.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Letters become the braille cells of their place in the alphabet; a text holding "fail" does not
// translate. Keeps the mode each translation ran in.
class CLetterBraille : public CBrailleBackend
{
public:
    // Mode and text are recorded before the outcome is decided, so a refused text is listed too.
    // On refusal, out is left as it was.
    bool Translate(const QString& text, QString& out) override
    {
        m_modes.push_back(m_nMode);
        m_texts << text;
        if (text.contains(QLatin1String("fail")))
            return false;
        out.clear();
        // Lower-casing gives both cases one cell: "l" is 108 - 97 + 1 = 12, so U+280C. Blanks and
        // punctuation pass unchanged, which keeps words apart.
        for (const QChar c : text)
            out += c.isLetter() ? QChar(0x2800 + (c.toLower().unicode() - 'a' + 1)) : c;
        return true;
    }
    void SetMode(int mode) override { m_nMode = mode; }

    // Starts at 1, not at the 0 the view translates in, so a test can see that the view switched
    // the mode and put it back.
    int m_nMode = 1;
    // Gains one entry per Translate() call, in step with m_texts.
    std::vector<int> m_modes;
    QStringList m_texts;
};

// Finds print that was left untranslated. Braille cells lie far above 128, so they never count,
// and neither do blanks or digits.
bool HasAsciiLetter(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 128 && c.isLetter())
            return true;
    return false;
}

// Writes a small book to disk, opens it through the document and shows it in a real braille view,
// with the letter backend in place of a real translator and a recording backend in place of
// speech.
class BrailleViewTest : public CDocTest
{
protected:
    void SetUp() override
    {
        // The base comes first because m_pDoc, used just below, is set up there.
        CDocTest::SetUp();
        // The trailing slash lets file names be appended directly.
        m_strFolder = MakeTestFolder(QStringLiteral("brlview")) + QLatin1Char('/');
        m_pDoc->m_bstrBookFolder = m_strFolder;
        m_pSpeech =
            std::make_unique<CSpeechEngine>([] { return std::make_unique<CRecordingSpeechBackend>(); });
        auto backend = std::make_unique<CLetterBraille>();
        // The pointer is taken before the move, which leaves the unique_ptr empty.
        m_pBraille = backend.get();
        m_pTranslator = std::make_unique<CTranslator>(std::move(backend));
    }
    void TearDown() override
    {
        // The view was built on references to the engine and the document, so it goes before both.
        m_pView.reset();
        m_pSpeech.reset();
        CDocTest::TearDown();
    }

    // A text book without audio: paragraphs of the bodies given (dtbook markup), t1 current, and the view
    // made and loaded.
    void OpenBook(const QStringList& bodies, CTranslator* translator = nullptr)
    {
        QString paragraphs;
        QString pars;
        const QString smil = m_strFolder + QStringLiteral("a.smil");
        for (int i = 0; i < bodies.size(); ++i)
        {
            // Numbering starts at 1. The first body becomes paragraph t1, whose smilref names
            // par_t1, while the text of par_t1 points back at book.xml#t1. Selection by id and
            // navigation by click depend on this pair of links.
            const QString id = QStringLiteral("t%1").arg(i + 1);
            // Passing all three values in one arg() call replaces them in one pass, so a body that
            // holds a percent sign and a digit is not expanded again.
            paragraphs +=
                QStringLiteral("<p id=\"%1\" smilref=\"%2#par_%1\">%3</p>").arg(id, smil, bodies[i]);
            pars += QStringLiteral("<par id=\"par_%1\"><text src=\"book.xml#%1\"/></par>\n").arg(id);
        }
        ASSERT_TRUE(WriteTextFile(
            m_strFolder + QStringLiteral("book.xml"),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\" version=\"2005-2\">"
                           "<head><meta name=\"dtb:uid\" content=\"x\"/></head><book><bodymatter><level1>%1"
                           "</level1></bodymatter></book></dtbook>\n")
                .arg(paragraphs)));
        ASSERT_TRUE(WriteTextFile(smil, SmilText(pars)));
        m_pDoc->m_pSmil = std::make_unique<CSmil>();
        ASSERT_GT(m_pDoc->m_pSmil->Open(smil), 0);
        // Makes the first paragraph current, so tests that want another element have to change
        // m_currentText themselves.
        ASSERT_TRUE(m_pDoc->m_pSmil->SetCurrentNode(m_pDoc->m_pSmil->GetParNode(QStringLiteral("par_t1"))));
        m_pDoc->m_bComplete = true;
        m_pDoc->m_bAllowTts = true;
        m_pDoc->m_bHasAudio = false;
        m_pDoc->m_bHasText = true;
        ASSERT_TRUE(m_pDoc->UpdateTextInfo());
        // A translator passed in takes the place of the fixture's own.
        m_pView =
            std::make_unique<CVxBrlView>(*m_pDoc, *m_pSpeech, translator ? *translator : *m_pTranslator);
        // Commands are dropped, and no modifier key is ever reported, so the state of the real
        // keyboard cannot change a test.
        m_pView->SetCommandSink([](int) {});
        m_pView->SetModifierQuery([] { return Qt::KeyboardModifiers(); });
        m_pView->resize(400, 300);
        // Counts the calls in place of moving a real frame.
        m_pView->SetLayoutHandlers([this] { ++m_nSaved; }, [this] { ++m_nRestored; });
        m_pView->OnInitialUpdate();
        // Handling one event may post another, so the queue gets several rounds. The assertion
        // below checks that they were enough.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(m_pView->IsComplete());
    }
    // Reads from the view's document and not from the book, so the result is the text after
    // translation. selectedText() marks a paragraph break with U+2029 and not with a newline.
    QString ElementText(const QString& id)
    {
        const int index = m_pView->Page().FindById(id);
        EXPECT_GE(index, 0) << id.toStdString();
        return m_pView->Page().Range(*m_pView->document(), index).selectedText();
    }

    QString m_strFolder;
    std::unique_ptr<CSpeechEngine> m_pSpeech;
    // Not owned: the backend belongs to m_pTranslator and is valid only as long as that is.
    CLetterBraille* m_pBraille = nullptr;
    std::unique_ptr<CTranslator> m_pTranslator;
    std::unique_ptr<CVxBrlView> m_pView;
    int m_nSaved = 0;
    int m_nRestored = 0;
};

// Opening the view restores the frame once, and the default layout hint restores it a second time.
// Neither may save, or the stored rectangle would be overwritten by one the user did not choose.
TEST_F(BrailleViewTest, ItsFrameTakesTheBrailleRectangleWhenItOpensAndOnTheDefaultLayout)
{
    OpenBook({QStringLiteral("one")});
    EXPECT_EQ(m_nRestored, 1);
    m_pView->OnUpdate(nullptr, kHintDefaultLayout, nullptr);
    EXPECT_EQ(m_nRestored, 2);
    EXPECT_EQ(m_nSaved, 0);
}

TEST_F(BrailleViewTest, EveryTextNodeIsTranslatedInModeZeroAndAFailedOneStaysPrint)
{
    OpenBook({QStringLiteral("Alpha <em>bravo</em> charlie"), QStringLiteral("this will fail"),
              QStringLiteral("<strong>delta</strong>")});
    // Mixed content: the text around the inline element is braille too.
    const QString mixed = ElementText(QStringLiteral("t1"));
    EXPECT_FALSE(HasAsciiLetter(mixed)) << mixed.toStdString();
    // These are the cells for "Alpha": places 1, 12, 16, 8 and 1 in the alphabet.
    EXPECT_TRUE(mixed.contains(QStringLiteral("\u2801\u280c\u2810\u2808\u2801"))) << mixed.toStdString();
    // The list matches whole entries only, so this proves that the node was passed by itself and
    // without the blank next to the inline element.
    EXPECT_TRUE(m_pBraille->m_texts.contains(QStringLiteral("Alpha")));
    EXPECT_TRUE(m_pBraille->m_texts.contains(QStringLiteral("charlie")));
    // simplified() removes white space around the paragraph, which is not the point here.
    EXPECT_EQ(ElementText(QStringLiteral("t2")).simplified(), QStringLiteral("this will fail"));
    EXPECT_FALSE(HasAsciiLetter(ElementText(QStringLiteral("t3"))));
    ASSERT_FALSE(m_pBraille->m_modes.empty());
    for (const int mode : m_pBraille->m_modes)
        EXPECT_EQ(mode, 0);
    // The translations ran in mode 0 and the backend started in mode 1, so finding 1 here means
    // that the mode was restored.
    EXPECT_EQ(m_pBraille->m_nMode, 1);
    // The braille font on every character of the page.
    QTextCursor cursor(m_pView->document());
    // charFormat() describes the character before the cursor, so the position is taken in the
    // middle of a text and not at its edge.
    cursor.setPosition(ElementText(QStringLiteral("t1")).size() / 2);
    EXPECT_TRUE(cursor.charFormat().fontFamilies().toStringList().contains(
        QString::fromLatin1(CVxBrlView::kBrailleFontFamily)));
}

TEST_F(BrailleViewTest, ATextOnlyBookSelectsTheCurrentElementAndLeavesTheSpeechTextAlone)
{
    OpenBook({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    // A marker that stands for the text view's work: the braille view must follow the current
    // element without replacing it.
    m_pDoc->m_strSpeechText = QStringLiteral("what the text view reads");
    // Setting the id and sending the hint takes the place of playback moving on to t2.
    m_pDoc->m_currentText.m_bstrId = QStringLiteral("t2");
    m_pView->OnUpdate(nullptr, kHintTextElement, nullptr);
    EXPECT_EQ(m_pView->CurrentId(), QStringLiteral("t2"));
    EXPECT_EQ(m_pView->textCursor().selectedText(), ElementText(QStringLiteral("t2")));
    // Without this, the comparison above would also pass with two empty strings.
    EXPECT_FALSE(m_pView->textCursor().selectedText().isEmpty());
    EXPECT_FALSE(m_pView->IsSpeakOn());
    EXPECT_EQ(m_pDoc->m_strSpeechText, QStringLiteral("what the text view reads"));
}

TEST_F(BrailleViewTest, AScreenReaderReviewsTheViewAsADocumentWithTheCurrentElementSelected)
{
    OpenBook({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    m_pDoc->m_currentText.m_bstrId = QStringLiteral("t2");
    m_pView->OnUpdate(nullptr, kHintTextElement, nullptr);
    // Qt keeps the ownership of this interface, so the test must not delete it.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m_pView.get());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Document);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Braille"));
    EXPECT_TRUE(iface->state().readOnly);
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    // The document's text is the page's braille, offset for offset with the caret.
    const QString page = m_pView->document()->toPlainText();
    // The count must leave out the closing paragraph mark that QTextDocument::characterCount()
    // includes; otherwise offsets at the end would be off by one.
    EXPECT_EQ(text->characterCount(), page.size());
    EXPECT_EQ(text->text(0, text->characterCount()), page);
    ASSERT_EQ(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    // The end offset is exclusive, so the pair can be passed to text() as it is.
    EXPECT_EQ(text->text(start, end), ElementText(QStringLiteral("t2")));
    EXPECT_EQ(text->cursorPosition(), m_pView->textCursor().position());
    // Out-of-range requests are clipped, never read past the text.
    EXPECT_EQ(text->text(-5, page.size() + 10), page);
    // Ten past the end must land on the end itself, not be ignored.
    text->setCursorPosition(page.size() + 10);
    EXPECT_EQ(m_pView->textCursor().position(), page.size());
}

TEST_F(BrailleViewTest, OnlyTheFocusedViewTellsTheScreenReaderOfItsCaretAndSelection)
{
    OpenBook({QStringLiteral("one"), QStringLiteral("two")});
    // The events are only built, not sent, so the filter function is tested apart from any screen
    // reader.
    QAccessibleTextCursorEvent caret(m_pView.get(), 3);
    QAccessibleTextSelectionEvent selection(m_pView.get(), 1, 3);
    QAccessibleEvent name(m_pView.get(), QAccessible::NameChanged);
    // OpenBook() does not show the view, so it cannot have the focus yet.
    ASSERT_FALSE(m_pView->hasFocus());
    EXPECT_TRUE(IsUnfocusedTextViewEvent(caret));
    EXPECT_TRUE(IsUnfocusedTextViewEvent(selection));
    // Other events of the view, and events of other widgets, always pass.
    EXPECT_FALSE(IsUnfocusedTextViewEvent(name));
    QWidget other;
    QAccessibleTextCursorEvent otherCaret(&other, 0);
    EXPECT_FALSE(IsUnfocusedTextViewEvent(otherCaret));
    m_pView->show();
    m_pView->activateWindow();
    m_pView->setFocus();
    QApplication::processEvents();
    // The window system may decline to activate a window, so the focused case is checked only
    // where the focus was granted.
    if (m_pView->hasFocus())
    {
        // The same event objects give the other answer now, so the filter looks at the focus when
        // it is called and not when the event was made.
        EXPECT_FALSE(IsUnfocusedTextViewEvent(caret));
        EXPECT_FALSE(IsUnfocusedTextViewEvent(selection));
    }
}

TEST_F(BrailleViewTest, AClickOnATranslatedPassageNavigatesToItsPar)
{
    OpenBook({QStringLiteral("one"), QStringLiteral("Some <em>more</em> words")});
    // Despite its name, this is the index of the whole paragraph t2, not of the em element inside
    // it.
    const int em = m_pView->Page().FindById(QStringLiteral("t2"));
    ASSERT_GE(em, 0);
    const STextElement& element = m_pView->Page().Elements()[em];
    // One character past the beginning is inside the passage, clear of the boundary with the
    // element before it.
    const int target = m_pView->Page().SmilElementAt(element.begin + 1);
    ASSERT_EQ(target, em);
    // An element index holds only for the page it was read from, so the click carries that page's
    // generation with it.
    m_pView->OnElementClick(target, m_pView->Page().Generation());
    EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t2"));
}

TEST_F(BrailleViewTest, LiblouisTranslatesMixedContentWhole)
{
    // Uses the real translator, so the test does without exact cells, which depend on the tables,
    // and checks only that no print is left, that the text has some length and that blanks remain.
    CTranslator louis(kDefaultBrailleTables);
    if (!louis.HasComponent())
        GTEST_SKIP() << "the liblouis tables " << kDefaultBrailleTables.toStdString() << " are not installed";
    OpenBook({QStringLiteral("Alpha <em>bravo</em> charlie")}, &louis);
    const QString braille = ElementText(QStringLiteral("t1"));
    EXPECT_FALSE(HasAsciiLetter(braille)) << braille.toStdString();
    EXPECT_GT(braille.size(), 5);
    // Words are still apart, so lines break between them.
    EXPECT_GE(braille.count(QLatin1Char(' ')), 2) << braille.toStdString();
}

TEST_F(BrailleViewTest, PrintingToAPdfFileGivesAPage)
{
    OpenBook({QStringLiteral("one"), QStringLiteral("two")});
    const QString pdf = m_strFolder + QStringLiteral("page.pdf");
    QPrinter printer;
    // PDF output to a file makes the test independent of the printers installed.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    m_pView->PrintPage(printer);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // PDF allows the two names with or without a blank between them, so both spellings are
    // accepted.
    EXPECT_TRUE(bytes.contains("/Type /Page") || bytes.contains("/Type/Page"));
    SCmdState state;
    // The same command number is sent in PrintWithoutThePrintModuleSaysWhy, where it starts
    // printing.
    EXPECT_TRUE(m_pView->OnUpdateCmdUI(57607, state));
    EXPECT_TRUE(state.bEnabled);
}

TEST_F(BrailleViewTest, ThePrintModulePrintsThePageOnThePrinterItsDialogChose)
{
    OpenBook({QStringLiteral("one"), QStringLiteral("two")});
    CLazyLibrary module(VX_PRINT_MODULE_PATH);
    // The signature must match the exported function, as a lookup by name cannot check it.
    bool (*printDocument)(const QTextDocument*, QWidget*) = nullptr;
    ASSERT_TRUE(module.Resolve("VxPrintDocument", printDocument)) << module.ErrorString().toStdString();
    const QString pdf = m_strFolder + QStringLiteral("dialog.pdf");
    // printDocument() opens a modal dialog and blocks, so the answer to it is queued before the
    // call.
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
                           ASSERT_NE(dialog, nullptr);
                           dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
                           dialog->printer()->setOutputFileName(pdf);
                           // Past the dialog's own fields, which would choose a printer of this system.
                           dialog->done(QDialog::Accepted);
                       });
    EXPECT_TRUE(printDocument(m_pView->document(), m_pView.get()));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF"));
}

TEST_F(BrailleViewTest, PrintWithoutThePrintModuleSaysWhy)
{
    // The tests run from a folder without the module that the program finds beside itself.
    OpenBook({QStringLiteral("one")});
    // Must exist before the command is sent, so that the message is recorded and does not wait for
    // a user.
    CRecordingPrompt prompt;
    // True says that the command was handled, even though nothing could be printed.
    EXPECT_TRUE(m_pView->OnCmdMsg(57607));
    ASSERT_EQ(prompt.Texts().size(), 1);
    // Only the beginning and the module name are compared, because the rest of the reason can
    // differ between systems.
    EXPECT_TRUE(prompt.Texts().front().startsWith(QStringLiteral("Printing is not available: ")));
    EXPECT_TRUE(prompt.Texts().front().contains(QStringLiteral(VX_PRINT_MODULE_NAME)));
}

} // namespace
