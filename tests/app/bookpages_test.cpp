// The pages of the Meta Data and Properties sheets, Optional Content and About the Book, driven as the user
// would, on small books in a temporary folder and through the document's commands that show them.

#include "app/dialogs/aboutbookdlg.h"
#include "app/dialogs/customtestdlg.h"
#include "app/dialogs/manifestdlg.h"
#include "app/dialogs/metadatapages.h"
#include "app/dialogs/metadatasheet.h"
#include "app/dialogs/propertiessheet.h"
#include "app/dialogs/skippabledlg.h"
#include "document/book/dochost.h"
#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/common/prompt.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "tests/document/book/pagestestutil.h"
#include "tests/model/package/packagetestutil.h"
#include "tests/model/smil/smiltestutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QKeyEvent>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{
// Joins the columns of one top-level row with tabs, so that a single string comparison covers the
// whole line, as in "a\tapplication/smil\ta.smil". A row outside the list gives an empty string
// instead of a crash, because topLevelItem returns null for it.
QString RowText(const QTreeWidget* list, int row)
{
    const QTreeWidgetItem* item = list->topLevelItem(row);
    if (!item)
        return QString();
    QStringList columns;
    for (int c = 0; c < list->columnCount(); ++c)
        columns.append(item->text(c));
    return columns.join(QLatin1Char('\t'));
}

// The rows come in the order of the list, so a comparison with an expected QStringList checks
// their order and number as well as their text.
QStringList Rows(const QTreeWidget* list)
{
    QStringList rows;
    for (int n = 0; n < list->topLevelItemCount(); ++n)
        rows.append(RowText(list, n));
    return rows;
}

// Shown as the active window, so that the focus moves as it does for the user.
void ShowSheetActive(QWidget& window)
{
    // The window has to be shown before it can be made active, and the pending events have to run
    // before a step asks where the focus is. QApplication::focusWidget() only knows the focus of
    // the active window.
    window.show();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
}

// A key pressed and released on the widget, with the text it types.
void PressKey(QWidget* widget, int key, const QString& text = QString())
{
    // sendEvent delivers at once and leaves the event with the caller, so it can live on the stack
    // and the widget has reacted by the time the call returns. The widget need not have the focus
    // for this.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Types the text into the edit in place of what it holds, one character a key.
void TypeInto(QLineEdit* edit, const QString& text)
{
    // Selecting everything makes the first typed character replace the old text. With an empty
    // text no key is sent and the old content stays, so this helper cannot clear a field.
    edit->setFocus();
    edit->selectAll();
    // A letter or digit gets the key code of its upper-case form, as Qt's key codes have it: 'a'
    // is sent as Qt::Key_A with the text "a". Other characters, such as a space or '€', go with
    // key 0, and the line edit takes them from the text alone.
    for (const QChar c : text)
        PressKey(edit, c.isLetterOrNumber() ? QChar(c.toUpper()).unicode() : 0, QString(c));
}

// A package of the small test book with the identifier of the row.
QString PackageWithIdentifier(const QString& uid)
{
    // The identifier goes into the XML as it stands, without escaping, so a row must not use
    // characters such as '&' or '<'.
    return QString::fromUtf8(kDc11Package).replace(QStringLiteral("BOOK-11"), uid);
}

// A book of the small package, an NCX declaring the tests "note" and "sidebar" (and the extra content) and
// the SMIL file "a.smil".
class CBookPagesTest : public CDocBookTest
{
protected:
    // Writes the text as book.opf and has the document read it, as opening a book would. The
    // ASSERT macros here leave only this helper: after a failure the calling test is marked as
    // failed but runs on. It can be called several times in one test, each call overwriting the
    // file.
    void OpenPackage(const QString& text = QString::fromUtf8(kDc11Package))
    {
        // File names are appended to m_strFolder without a separator, so the folder's path has to
        // end with a slash.
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.opf"), text));
        ASSERT_TRUE(m_pDoc->ReadPackage(m_strFolder + QStringLiteral("book.opf")));
        // The document keeps its own copy of the identifier beside the package. It is filled here,
        // and the test of the empty identifier reads it back after OK.
        m_pDoc->m_pPackage->GetIdentifier(m_pDoc->m_bstrUid, m_pDoc->m_bstrUidElementId);
    }
    // Builds on OpenPackage and adds the NCX and the SMIL file. The extra content lands after the
    // empty navMap, which is where a navList belongs. Note that "sidebar" is off by default in the
    // NCX but on in the SMIL file, so a test can tell which of the two a value came from.
    void OpenBook(const QString& ncxExtra = QString())
    {
        OpenPackage();
        const QString ncx =
            QStringLiteral("<?xml version=\"1.0\"?>\n"
                           "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx v1.1.0//EN\" \"ncx110.dtd\">\n"
                           "<ncx version=\"1.1.0\" lang=\"en\"><head>"
                           "<smilCustomTest id=\"note\" defaultState=\"true\" override=\"visible\"/>"
                           "<smilCustomTest id=\"sidebar\" defaultState=\"false\" override=\"visible\"/>"
                           "</head><docTitle><text>Book</text></docTitle><navMap/>") +
            ncxExtra + QStringLiteral("</ncx>");
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.ncx"), ncx));
        ASSERT_TRUE(m_pDoc->ReadNcx(m_strFolder + QStringLiteral("book.ncx")));
        // The navigation lists are a separate step from reading the NCX. Without it m_navLists
        // would not hold the navList passed as extra content, and the test that removes one would
        // have nothing to remove.
        m_pDoc->m_pNcx->ReadNavLists(m_pDoc->m_navLists);
        // The par "p1" is the target that a navTarget in the extra content points to with
        // "a.smil#p1".
        OpenSmil(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 100),
                 QStringLiteral("<customAttributes><customTest id=\"note\" defaultState=\"true\" "
                                "override=\"visible\"/><customTest id=\"sidebar\" defaultState=\"true\" "
                                "override=\"visible\"/></customAttributes>"));
    }
    // The package's metadata as text, with the total time left out.
    QString MetadataWithoutTotalTime() const
    {
        // The pattern stays inside one tag because [^>]* cannot cross a '>'. The total time is
        // taken out so that the rest of the metadata can be compared as a whole, while the test
        // compares the time on its own.
        QString xml = m_pDoc->m_pPackage->GetXml();
        xml.remove(QRegularExpression(QStringLiteral("<meta[^>]*dtb:totalTime[^>]*/>")));
        return xml;
    }
    // Runs the document's command with its sheet shown: the steps act on the sheet, then OK (or Cancel), and
    // after OK the sheet's values go back to the document as the program's dialogs hand them back.
    template <class Sheet, class Data>
    static std::function<bool(Data&)> ShowSheet(const std::function<void(Sheet&)>& steps, bool bOk)
    {
        // The steps and the flag are captured by value, since the returned function is stored and
        // runs after this call has ended. What the steps themselves capture by reference must
        // still live when the command runs.
        return [steps, bOk](Data& data)
        {
            // The sheet is not run modally: it is shown, the steps act on it directly and then it
            // is closed from code, so no event loop waits for a user.
            Sheet sheet(data);
            ShowSheetActive(sheet);
            steps(sheet);
            if (bOk)
                sheet.accept();
            else
                sheet.reject();
            // The sheet's result decides, not bOk, because accept() can be refused, for example
            // with an empty identifier. Then the data stays as it was and the command is told that
            // nothing was confirmed.
            if (sheet.result() != QDialog::Accepted)
                return false;
            sheet.Store(data);
            return true;
        };
    }
    // Installs the steps as the answer of the fake dialogs and then runs the real command, so the
    // path from the document to the sheet and back is tested too. The steps have run when this
    // returns, which is why tests read their captured locals straight afterwards.
    void RunMetaData(const std::function<void(CMetaDataSheet&)>& steps, bool bOk = true)
    {
        m_fakes.dialogs.m_onMetaData = ShowSheet<CMetaDataSheet, SMetaDataSheet>(steps, bOk);
        m_pDoc->OnMetaData();
    }
    // The same for the Properties sheet. A second call replaces the steps of the first, so one
    // test can cancel the sheet and then confirm it on the same book.
    void RunProperties(const std::function<void(CPropertiesSheet&)>& steps, bool bOk = true)
    {
        m_fakes.dialogs.m_onProperties = ShowSheet<CPropertiesSheet, SPropertiesData>(steps, bOk);
        m_pDoc->OnProperties();
    }
    // Records the questions the code asks and gives the prepared answers. Tests count the entries
    // of Asked() to show that a refusal was told to the user, or that nothing was asked.
    CRecordingPrompt m_prompt;
};

// ---- Meta Data --------------------------------------------------------------------------------------------

// The class and name of each widget, to say where a walk went.
std::string WidgetNames(const std::vector<QWidget*>& widgets)
{
    // A null entry is written as "none", since the focus can end up on no widget at all and the
    // message should still show the rest of the walk.
    QStringList names;
    for (QWidget* widget : widgets)
        names << (widget
                      ? QStringLiteral("%1 '%2'").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                      widget->accessibleName())
                      : QStringLiteral("none"));
    return names.join(QStringLiteral(" > ")).toStdString();
}

// Tab round every page of the sheet: from the page tab through the page's fields as they stand on it, then
// OK and Cancel, and from Cancel back to the page tab.
void ExpectTabWalksEveryPage(CPropertySheet& sheet)
{
    // A screen reader's bridge has each combo box make its list (a popup window of its own) before the
    // sheet shows.
    for (QComboBox* box : sheet.findChildren<QComboBox*>())
        ASSERT_NE(box->view(), nullptr);
    // Activating the window matters here: the walk is read from QApplication::focusWidget(), which
    // is null while no window of the program is active.
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    QApplication::processEvents();
    for (int page = 0; page < sheet.GetPageCount(); ++page)
    {
        const std::string title = sheet.Tabs()->tabText(page).toStdString();
        sheet.Tabs()->setCurrentIndex(page);
        QApplication::processEvents();
        QWidget* tabBar = sheet.Tabs()->tabBar();
        // Each page starts from a known place, the page tab, so the result for one page does not
        // depend on where the walk of the page before ended.
        tabBar->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), tabBar) << title;
        // The expected stops follow the order of the page's child widgets, not the tab order under
        // test. A new field therefore has to be created at its place in the reading order, or this
        // comparison fails.
        std::vector<QWidget*> expected;
        // Leaves out what Tab cannot stop at: widgets without Tab focus, hidden or disabled ones,
        // and those that hand their focus to a proxy. The visibility check also drops the lists of
        // closed combo boxes, which are children of the page too.
        for (QWidget* widget : sheet.Tabs()->currentWidget()->findChildren<QWidget*>())
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled() &&
                !widget->focusProxy())
                expected.push_back(widget);
        // Guards against an empty page, for which the walk would pass without testing a field.
        EXPECT_GT(expected.size(), 0u) << title;
        const auto buttons = sheet.findChildren<QPushButton*>();
        // The outer loop runs over the texts, so OK is put before Cancel whatever the order of the
        // buttons among the sheet's children. The texts are compared in the form SpokenText gives
        // them.
        for (const QString& text : {QStringLiteral("OK"), QStringLiteral("Cancel")})
            for (QPushButton* button : buttons)
                if (SpokenText(button->text()) == text)
                    expected.push_back(button);
        // The page tab closes the circle, so a walk that leaves the sheet or gets stuck is
        // noticed. With three fields the list has 3 + 2 + 1 = 6 stops, and Tab is pressed that
        // many times.
        expected.push_back(tabBar);
        std::vector<QWidget*> reached;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            // The key goes to whichever widget has the focus at that moment, because it is the
            // focused widget that moves the focus on. Sending it to the sheet would not test the
            // fields' own handling of Tab, such as that of a text box.
            QApplication::sendEvent(QApplication::focusWidget(), &tab);
            QApplication::processEvents();
            reached.push_back(QApplication::focusWidget());
        }
        // The whole walk is compared at once, and the message lists the widgets reached, since the
        // vectors alone would print as bare pointers.
        EXPECT_EQ(reached, expected) << title << ": " << WidgetNames(reached);
        // Shift+Tab goes the other way: from the page tab to Cancel.
        QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
        // The walk has just ended on the page tab, so one step back from there has to wrap round
        // to the last button.
        QApplication::sendEvent(QApplication::focusWidget(), &backtab);
        QApplication::processEvents();
        // The last entry is the page tab itself, so the one before it is Cancel: with six stops,
        // index 4.
        EXPECT_EQ(QApplication::focusWidget(), expected[expected.size() - 2]) << title;
    }
}

TEST(PropertySheetTabs, TabWalksThePageTabThePagesFieldsInReadingOrderThenOkAndCancel)
{
    {
        SCOPED_TRACE("Meta Data");
        SMetaDataSheet data;
        // Adds the page for NLS books, which an ordinary sheet does not have, so that its fields
        // are walked as well.
        data.bNlsPage = true;
        CMetaDataSheet sheet(data);
        ExpectTabWalksEveryPage(sheet);
    }
    {
        SCOPED_TRACE("Properties");
        SPropertiesData data;
        CPropertiesSheet sheet(data);
        ExpectTabWalksEveryPage(sheet);
    }
}

// The rows show that the prefix is matched without regard to case and only at the start:
// "x-us-nls" contains it but gets no extra page. Each row reads a new package into the same
// document.
TEST_F(CBookPagesTest, TheNlsPageIsAddedLastForNlsIdentifiersOnly)
{
    const struct
    {
        const char* uid;
        bool bNls;
    } rows[] = {{"US-NLS-0042", true}, {"us-nls-0042", true}, {"x-us-nls", false}, {"BOOK-11", false}};
    for (const auto& row : rows)
    {
        OpenPackage(PackageWithIdentifier(QString::fromLatin1(row.uid)));
        int pages = 0;
        QString last;
        // Cancelled, because the steps only look at the pages. The page count and the title of the
        // last tab are copied out while the sheet still exists.
        RunMetaData(
            [&](CMetaDataSheet& sheet)
            {
                pages = sheet.GetPageCount();
                last = sheet.Tabs()->tabText(pages - 1);
            },
            false);
        EXPECT_EQ(pages, row.bNls ? 7 : 6) << row.uid;
        EXPECT_EQ(last, row.bNls ? QStringLiteral("Special NLS Meta Data") : QStringLiteral("Narrators"))
            << row.uid;
    }
}

// The type shown is noted before the key is pressed, so the test checks both the preselection and
// the change. End takes the closed combo box to its last entry, which is textNCX.
TEST_F(CBookPagesTest, TheBooksTypeIsPreselectedAndAnotherChosenIsWritten)
{
    OpenPackage();
    QString shown;
    RunMetaData(
        [&](CMetaDataSheet& sheet)
        {
            QComboBox* types = sheet.m_pDtbPub->TypeList();
            shown = types->currentText();
            types->setFocus();
            PressKey(types, Qt::Key_End);
        });
    EXPECT_EQ(shown, QStringLiteral("audioFullText"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetMultimediaType(), QStringLiteral("textNCX"));
}

// "audioOnly" is not among the entries, so the box shows none (index -1). OK must then leave the
// package's value alone instead of writing the empty choice. The local starts at 0 so that steps
// that never ran could not pass for -1.
TEST_F(CBookPagesTest, ATypeOutsideTheListIsKeptUnlessAnotherIsChosen)
{
    OpenPackage(QString::fromUtf8(kDc11Package)
                    .replace(QStringLiteral("audioFullText"), QStringLiteral("audioOnly")));
    int index = 0;
    RunMetaData([&](CMetaDataSheet& sheet) { index = sheet.m_pDtbPub->TypeList()->currentIndex(); });
    EXPECT_EQ(index, -1);
    EXPECT_EQ(m_pDoc->m_pPackage->GetMultimediaType(), QStringLiteral("audioOnly"));
}

// Bo Author has no role in the package, yet the page already lists it with "aut". The test follows
// the list first and then the package, since both the order and the filled-in role have to survive
// OK.
TEST_F(CBookPagesTest, AnEditedCreatorMovesLastAndOneWithoutRoleIsWrittenAsAuthor)
{
    OpenPackage();
    QStringList afterEdit;
    RunMetaData(
        [&](CMetaDataSheet& sheet)
        {
            CPpgMetaCreators& page = *sheet.m_pCreators;
            sheet.SetActivePage(&page);
            EXPECT_EQ(Rows(page.List()),
                      (QStringList{QStringLiteral("Ann Editor\tedt"), QStringLiteral("Bo Author\taut")}));
            page.List()->setCurrentItem(page.List()->topLevelItem(0));
            // Edit moves the line out of the list and into the fields, so Edit has nothing
            // selected afterwards and Add is what puts the entry back. As Add appends, Ann Editor
            // goes from first to last even though nothing was altered.
            page.OnEdit();
            EXPECT_EQ(page.NewCreatorEdit()->text(), QStringLiteral("Ann Editor"));
            EXPECT_EQ(page.RoleEdit()->text(), QStringLiteral("edt"));
            EXPECT_TRUE(page.AddButton()->isEnabled());
            EXPECT_FALSE(page.EditButton()->isEnabled());
            page.OnAdd();
            // Copied before the next entry is added, to show the effect of the edit alone.
            afterEdit = Rows(page.List());
            // No role is typed for this entry, and it still reaches the package as "aut": the
            // "edt" of the entry edited before must not stick.
            TypeInto(page.NewCreatorEdit(), QStringLiteral("Cy Writer"));
            page.OnAdd();
            // Nothing without a name.
            TypeInto(page.RoleEdit(), QStringLiteral("ill"));
            // A role alone adds nothing, which the three names expected from the package below
            // confirm.
            page.OnAdd();
        });
    EXPECT_EQ(afterEdit, (QStringList{QStringLiteral("Bo Author\taut"), QStringLiteral("Ann Editor\tedt")}));
    QStringList names;
    QStringList roles;
    m_pDoc->m_pPackage->GetCreators(names, roles);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Bo Author"), QStringLiteral("Ann Editor"),
                                  QStringLiteral("Cy Writer")}));
    EXPECT_EQ(roles, (QStringList{QStringLiteral("aut"), QStringLiteral("edt"), QStringLiteral("aut")}));
    EXPECT_TRUE(m_pDoc->m_pPackage->GetXml().contains(QStringLiteral("role=\"aut\">Cy Writer<")));
}

// Two pages are changed in one run, one of them not the active page, to show that OK stores the
// whole sheet. An ASSERT inside the steps only leaves the steps, after which the sheet is still
// confirmed.
TEST_F(CBookPagesTest, RemovingTheOnlySubjectWritesNoSubject)
{
    OpenPackage();
    bool bRemoveEnabled = true;
    RunMetaData(
        [&](CMetaDataSheet& sheet)
        {
            CPpgMetaEntries& page = *sheet.m_pSubjects;
            sheet.SetActivePage(&page);
            ASSERT_EQ(Rows(page.List()), QStringList{QStringLiteral("Songs")});
            // Remove without a selected line does nothing.
            page.OnRemove();
            ASSERT_EQ(page.List()->topLevelItemCount(), 1);
            page.List()->setCurrentItem(page.List()->topLevelItem(0));
            page.OnRemove();
            // With the list empty, Remove has to be disabled. The flag starts as true, so it can
            // only turn false by being read here.
            EXPECT_EQ(page.List()->topLevelItemCount(), 0);
            bRemoveEnabled = page.RemoveButton()->isEnabled();
            // A narrator added on another page.
            TypeInto(sheet.m_pNarrators->NewEntryEdit(), QStringLiteral("Ola Voice"));
            sheet.m_pNarrators->OnAdd();
        });
    EXPECT_FALSE(bRemoveEnabled);
    QStringList subjects;
    m_pDoc->m_pPackage->GetSubjects(subjects);
    EXPECT_TRUE(subjects.isEmpty());
    // Looks at the XML and not only at the list of subjects, because an empty Subject element left
    // behind could still read as no subject.
    EXPECT_FALSE(m_pDoc->m_pPackage->GetXml().contains(QStringLiteral("Subject")));
    QStringList narrators;
    m_pDoc->m_pPackage->GetNarrators(narrators);
    EXPECT_EQ(narrators, (QStringList{QStringLiteral("Nia Reader"), QStringLiteral("Ola Voice")}));
}

// The changes cover a text field, an added subject and a removed creator, so a page that wrote
// straight to the package before OK would show up. The total time is checked apart from the rest,
// as the sheet works it out anew.
TEST_F(CBookPagesTest, CancelChangesNothingNotEvenTheTotalTime)
{
    OpenPackage();
    const QString before = MetadataWithoutTotalTime();
    // The sheet shows the time computed from the spine; only OK stores it.
    const QString totalBefore = m_pDoc->m_pPackage->GetTotalTime();
    RunMetaData(
        [&](CMetaDataSheet& sheet)
        {
            // Field returns a widget of a general type, so it is cast to the line edit that
            // TypeInto needs. The cast gives null for a field of another kind.
            TypeInto(qobject_cast<QLineEdit*>(sheet.m_pDtbPub->Field(CPpgMetaDtbPub::kTitle)),
                     QStringLiteral("New"));
            TypeInto(sheet.m_pSubjects->NewEntryEdit(), QStringLiteral("Jazz"));
            sheet.m_pSubjects->OnAdd();
            sheet.m_pCreators->List()->setCurrentItem(sheet.m_pCreators->List()->topLevelItem(0));
            sheet.m_pCreators->OnRemove();
        },
        false);
    EXPECT_EQ(MetadataWithoutTotalTime(), before);
    EXPECT_EQ(m_pDoc->m_pPackage->GetTotalTime(), totalBefore);
}

// OK is pressed twice: once by the steps with a blank identifier, which is refused, and once by
// ShowSheet after the steps have put in a usable one. Without that second value the sheet would be
// refused again and nothing stored.
TEST_F(CBookPagesTest, AnEmptyIdentifierIsRefusedAndTheSheetStaysOpen)
{
    OpenPackage();
    bool bVisibleAfterOk = false;
    bool bIdentifierFocused = false;
    RunMetaData(
        [&](CMetaDataSheet& sheet)
        {
            // Starts on another page, so the refusal has to bring the identifier's page to the
            // front as well as set the focus.
            sheet.SetActivePage(sheet.m_pNarrators);
            auto* identifier = qobject_cast<QLineEdit*>(sheet.m_pDtbPub->Field(CPpgMetaDtbPub::kIdentifier));
            // Two spaces, not an empty text: blanks alone count as no identifier.
            identifier->setText(QStringLiteral("  "));
            sheet.accept();
            bVisibleAfterOk = sheet.isVisible() && sheet.result() != QDialog::Accepted;
            bIdentifierFocused =
                sheet.Tabs()->currentWidget() == sheet.m_pDtbPub && QApplication::focusWidget() == identifier;
            identifier->setText(QStringLiteral("BOOK-12"));
        });
    EXPECT_TRUE(bVisibleAfterOk);
    EXPECT_TRUE(bIdentifierFocused);
    // Exactly one question, so the refused OK told the user and the later one passed silently.
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_TRUE(m_prompt.Asked()[0].text.contains(QStringLiteral("identifier")));
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("BOOK-12"));
}

// The texts hold characters outside ASCII, and '€' and 'Œ' lie outside Latin-1 too, so a step that
// narrowed the text on its way would lose them. The title is read both from the package and from
// the document.
TEST_F(CBookPagesTest, TypedCharactersReachTheBookAsTyped)
{
    OpenPackage();
    RunMetaData(
        [&](CMetaDataSheet& sheet)
        {
            TypeInto(qobject_cast<QLineEdit*>(sheet.m_pDtbPub->Field(CPpgMetaDtbPub::kTitle)),
                     QStringLiteral("Café für 5 €"));
            TypeInto(qobject_cast<QLineEdit*>(sheet.m_pSrcPub->Field(CPpgMetaSrcPub::kSourcePublisher)),
                     QStringLiteral("Éditions Œuvre"));
        });
    EXPECT_EQ(m_pDoc->m_pPackage->GetTitle(), QStringLiteral("Café für 5 €"));
    EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("Café für 5 €"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetSourcePublisher(), QStringLiteral("Éditions Œuvre"));
}

// ---- Manifest ---------------------------------------------------------------------------------------------

class CManifestPageTest : public CBookPagesTest
{
protected:
    // The page runs by itself here, without the Properties sheet around it. Its folder, items and
    // foreign ids are set before it is shown and initialised, because the list and the fields are
    // filled from them at that point.
    void SetUp() override
    {
        CBookPagesTest::SetUp();
        m_page.m_strPackageFolder = m_strFolder;
        m_page.m_items = {
            CManifestItem(QStringLiteral("a"), QStringLiteral("application/smil"), QStringLiteral("a.smil")),
            CManifestItem(QStringLiteral("b"), QStringLiteral("audio/x-wav"), QStringLiteral("b.wav")),
            CManifestItem(QStringLiteral("c"), QStringLiteral("text/xml"), QStringLiteral("c.xml"))};
        // Ids that other elements of the package already use. They are not lines of the list, but
        // an item must not take them, as an id may occur only once in an XML document.
        m_page.m_otherIds = QStringList{QStringLiteral("uid")};
        m_page.show();
        m_page.EnsureInitialised();
    }
    CManifestDlg m_page;
};

TEST_F(CManifestPageTest, ThreeItemsGiveThreeLinesWithTheFirstShown)
{
    EXPECT_EQ(Rows(m_page.List()),
              (QStringList{QStringLiteral("a\tapplication/smil\ta.smil"),
                           QStringLiteral("b\taudio/x-wav\tb.wav"), QStringLiteral("c\ttext/xml\tc.xml")}));
    EXPECT_EQ(CurrentRow(m_page.List()), 0);
    EXPECT_EQ(m_page.IdEdit()->text(), QStringLiteral("a"));
    EXPECT_EQ(m_page.MediaTypeEdit()->text(), QStringLiteral("application/smil"));
    EXPECT_EQ(m_page.HrefEdit()->text(), QStringLiteral("a.smil"));
    EXPECT_TRUE(m_page.RemoveButton()->isEnabled());
}

// Removing row 2 moves the selection to row 1, the new last line. The next two removals choose no
// line themselves, so they work only because each removal leaves a line selected while there is
// one.
TEST_F(CManifestPageTest, RemovingTheLastOfThreeSelectsTheSecondAndAnEmptyListDisablesRemove)
{
    m_page.List()->setCurrentItem(m_page.List()->topLevelItem(2));
    m_page.OnRemove();
    EXPECT_EQ(m_page.List()->topLevelItemCount(), 2);
    EXPECT_EQ(CurrentRow(m_page.List()), 1);
    EXPECT_EQ(m_page.IdEdit()->text(), QStringLiteral("b"));
    m_page.OnRemove();
    m_page.OnRemove();
    EXPECT_EQ(m_page.List()->topLevelItemCount(), 0);
    EXPECT_FALSE(m_page.RemoveButton()->isEnabled());
    EXPECT_FALSE(m_page.EditButton()->isEnabled());
}

// Taking out "b" leaves two lines, and Add appends it as row 2 with the new media type. The fields
// are empty afterwards, ready for another item.
TEST_F(CManifestPageTest, EditTakesTheItemOutAndAddPutsItBackLast)
{
    m_page.List()->setCurrentItem(m_page.List()->topLevelItem(1));
    m_page.OnEdit();
    EXPECT_EQ(m_page.List()->topLevelItemCount(), 2);
    EXPECT_EQ(m_page.IdEdit()->text(), QStringLiteral("b"));
    EXPECT_EQ(m_page.HrefEdit()->text(), QStringLiteral("b.wav"));
    TypeInto(m_page.MediaTypeEdit(), QStringLiteral("audio/wav"));
    m_page.OnAdd();
    EXPECT_EQ(RowText(m_page.List(), 2), QStringLiteral("b\taudio/wav\tb.wav"));
    EXPECT_TRUE(m_page.IdEdit()->text().isEmpty());
}

// An empty id is ignored without a word; the other rows each ask one question. Only the field
// named in the row is wrong, apart from the empty id, so each rule is tried by itself.
TEST_F(CManifestPageTest, AddRefusesWhatWouldBreakTheManifest)
{
    // An absolute path to a file beside the book's folder. cleanPath resolves the "..", so the
    // path itself no longer shows that it leaves the folder.
    const QString outside = QDir::cleanPath(m_strFolder + QStringLiteral("../elsewhere.mp3"));
    const struct
    {
        const char* name;
        QString id;
        QString href;
        bool bPrompt;
    } rows[] = {
        {"empty id", QString(), QStringLiteral("d.mp3"), false},
        {"id not a name", QStringLiteral("1 two"), QStringLiteral("d.mp3"), true},
        {"id of another element", QStringLiteral("uid"), QStringLiteral("d.mp3"), true},
        {"empty href", QStringLiteral("d"), QString(), true},
        {"href out of the folder", QStringLiteral("d"), QStringLiteral("../d.mp3"), true},
        {"absolute href outside", QStringLiteral("d"), outside, true},
        {"address", QStringLiteral("d"), QStringLiteral("http://host/d.mp3"), true},
    };
    for (const auto& row : rows)
    {
        // The prompt keeps what it recorded, so it is cleared for each row to make the count that
        // row's own.
        m_prompt.Clear();
        const CManifestList before = m_page.m_items;
        m_page.IdEdit()->setText(row.id);
        m_page.HrefEdit()->setText(row.href);
        m_page.MediaTypeEdit()->setText(QStringLiteral("audio/mpeg"));
        m_page.OnAdd();
        EXPECT_EQ(m_page.m_items, before) << row.name;
        EXPECT_EQ(m_prompt.Asked().size(), row.bPrompt ? 1u : 0u) << row.name;
    }
}

// The item is found by its id and not by the selected line, so it keeps position 1 and the list
// keeps three items. The href is stored in its short form: "sub/./b.mp3" becomes "sub/b.mp3".
TEST_F(CManifestPageTest, AnIdListedAlreadyUpdatesItsItem)
{
    // No line selected, and one selected elsewhere: either way the one item of the id changes.
    for (const int selected : {-1, 2})
    {
        // The line is chosen before the fields are filled, because the page shows the values of
        // the current line in those same fields.
        SetCurrentRow(m_page.List(), selected);
        m_page.IdEdit()->setText(QStringLiteral("b"));
        m_page.HrefEdit()->setText(QStringLiteral("sub/./b.mp3"));
        m_page.MediaTypeEdit()->setText(QStringLiteral("audio/mpeg"));
        m_page.OnAdd();
        ASSERT_EQ(m_page.m_items.size(), 3) << selected;
        EXPECT_EQ(m_page.m_items.at(1), CManifestItem(QStringLiteral("b"), QStringLiteral("audio/mpeg"),
                                                      QStringLiteral("sub/b.mp3")));
    }
}

TEST_F(CManifestPageTest, BrowseStoresThePathRelativeToThePackage)
{
    ASSERT_TRUE(QDir(m_strFolder).mkpath(QStringLiteral("audio")));
    QString chosen = m_strFolder + QStringLiteral("audio/track 1.mp3");
    QString startFolder;
    // Stands in for the file dialog. It captures the path by reference, so giving the variable
    // another value further down changes what the second Browse returns.
    m_page.m_chooseFile = [&](QWidget*, const QString& folder)
    {
        startFolder = folder;
        return chosen;
    };
    m_page.IdEdit()->setText(QStringLiteral("track1"));
    m_page.MediaTypeEdit()->setText(QStringLiteral("audio/mpeg"));
    m_page.OnBrowse();
    EXPECT_EQ(startFolder, m_strFolder);
    // The path is relative to the package's folder and keeps its space as typed, without
    // percent-encoding. The id entered before is left alone.
    EXPECT_EQ(m_page.HrefEdit()->text(), QStringLiteral("audio/track 1.mp3"));
    EXPECT_EQ(m_page.IdEdit()->text(), QStringLiteral("track1"));
    m_page.OnAdd();
    EXPECT_EQ(m_page.m_items.last(), CManifestItem(QStringLiteral("track1"), QStringLiteral("audio/mpeg"),
                                                   QStringLiteral("audio/track 1.mp3")));

    // A file outside the book is refused, and the href stays as it was.
    chosen = QDir::tempPath() + QStringLiteral("/other.mp3");
    m_page.HrefEdit()->setText(QStringLiteral("kept.mp3"));
    m_page.OnBrowse();
    EXPECT_EQ(m_page.HrefEdit()->text(), QStringLiteral("kept.mp3"));
    // One question in all: the refused file caused it, and the first Browse and the Add went
    // through without any.
    EXPECT_EQ(m_prompt.Asked().size(), 1u);
}

// The same kind of edit is first cancelled and then confirmed on one document. The cancelled run
// has to leave the manifest equal to the original, which is also what makes row 3 the same item in
// both runs.
TEST_F(CBookPagesTest, ThePackageGetsExactlyTheManifestOfThePageAndCancelNothing)
{
    OpenBook();
    const CManifestList original = [&]
    {
        CManifestList list;
        m_pDoc->m_pPackage->GetManifest(list);
        return list;
    }();
    RunProperties(
        [&](CPropertiesSheet& sheet)
        {
            CManifestDlg& page = *sheet.m_pManifest;
            page.List()->setCurrentItem(page.List()->topLevelItem(3));
            page.OnRemove();
            TypeInto(page.IdEdit(), QStringLiteral("cover"));
            TypeInto(page.HrefEdit(), QStringLiteral("cover.jpg"));
            TypeInto(page.MediaTypeEdit(), QStringLiteral("image/jpeg"));
            page.OnAdd();
        },
        false);
    CManifestList afterCancel;
    m_pDoc->m_pPackage->GetManifest(afterCancel);
    EXPECT_EQ(afterCancel, original);

    RunProperties(
        [&](CPropertiesSheet& sheet)
        {
            CManifestDlg& page = *sheet.m_pManifest;
            // Removes "audio", changes "smil-b", adds "cover".
            page.List()->setCurrentItem(page.List()->topLevelItem(3));
            page.OnRemove();
            // This id is in the list already, so Add changes the item in place and "smil-b" stays
            // second, while "cover" is new and goes to the end.
            TypeInto(page.IdEdit(), QStringLiteral("smil-b"));
            TypeInto(page.HrefEdit(), QStringLiteral("b2.smil"));
            TypeInto(page.MediaTypeEdit(), QStringLiteral("application/smil"));
            page.OnAdd();
            TypeInto(page.IdEdit(), QStringLiteral("cover"));
            TypeInto(page.HrefEdit(), QStringLiteral("cover.jpg"));
            TypeInto(page.MediaTypeEdit(), QStringLiteral("image/jpeg"));
            page.OnAdd();
        });
    CManifestList after;
    m_pDoc->m_pPackage->GetManifest(after);
    const CManifestList expected{
        CManifestItem(QStringLiteral("smil-a"), QStringLiteral("application/smil"), QStringLiteral("a.smil")),
        CManifestItem(QStringLiteral("smil-b"), QStringLiteral("application/smil"),
                      QStringLiteral("b2.smil")),
        CManifestItem(QStringLiteral("smil-c"), QStringLiteral("application/smil"), QStringLiteral("c.smil")),
        CManifestItem(QStringLiteral("ncx"), QStringLiteral("application/x-dtbncx+xml"),
                      QStringLiteral("book.ncx")),
        CManifestItem(QStringLiteral("cover"), QStringLiteral("image/jpeg"), QStringLiteral("cover.jpg"))};
    // Compares the whole list, so an item lost, doubled or moved fails the test as much as a wrong
    // value.
    EXPECT_EQ(after, expected);
}

// ---- Custom tests -----------------------------------------------------------------------------------------

class CCustomTestPageTest : public CBookPagesTest
{
protected:
    // Puts one test per id into the page, titled "<id> title", and only then initialises it, since
    // the list is filled from m_tests. The page is given a pointer to the document's tag table,
    // not a copy, so the table must outlive its use.
    void Show(const QStringList& ids)
    {
        for (const QString& id : ids)
        {
            CCustomTest test;
            test.SetId(id);
            test.SetTitle(id + QStringLiteral(" title"));
            m_page.m_tests.Add(test);
        }
        m_page.m_pTags = &m_pDoc->m_tags;
        m_page.show();
        m_page.EnsureInitialised();
    }
    // Sets the index and then calls the page's handler directly, as a choice made by the user
    // would. findText gives -1 for an id the box does not offer, which leaves it without a choice.
    void ChooseId(const QString& id)
    {
        m_page.IdList()->setCurrentIndex(m_page.IdList()->findText(id));
        m_page.OnSelchangeId();
    }
    QStringList Ids() const
    {
        QStringList ids;
        for (const CCustomTest& test : m_page.m_tests)
            ids.append(test.GetId());
        return ids;
    }
    CCustomTestDlg m_page;
};

TEST_F(CCustomTestPageTest, AddUpdateOfAnIdPresentUpdatesItWithOrWithoutASelection)
{
    // The ids on offer come from the tag table. With an empty one Add/Update does nothing, and the
    // checks below would fail for a reason that has nothing to do with them.
    ASSERT_GT(m_pDoc->m_tags.GetCount(), 0);
    Show({QStringLiteral("note"), QStringLiteral("sidebar")});
    for (const int selected : {-1, 1})
    {
        SetCurrentRow(m_page.List(), selected);
        m_page.IdList()->setCurrentIndex(m_page.IdList()->findText(QStringLiteral("note")));
        // The title differs in each pass, "Notes -1" and then "Notes 1", so the second pass cannot
        // succeed on what the first one wrote.
        TypeInto(m_page.NameEdit(), QStringLiteral("Notes %1").arg(selected));
        m_page.PlayByDefaultCheck()->setChecked(false);
        m_page.OnAddUpdate();
        EXPECT_EQ(Ids(), (QStringList{QStringLiteral("note"), QStringLiteral("sidebar")})) << selected;
        EXPECT_EQ(m_page.m_tests.GetAt(0).GetTitle(), QStringLiteral("Notes %1").arg(selected));
        EXPECT_EQ(m_page.m_tests.GetAt(0).GetDefaultState(), 0);
        EXPECT_EQ(RowText(m_page.List(), 0), QStringLiteral("note\tNotes %1\tfalse").arg(selected));
    }
    // An id not yet present is appended.
    m_page.IdList()->setCurrentIndex(m_page.IdList()->findText(QStringLiteral("prodnote")));
    TypeInto(m_page.NameEdit(), QStringLiteral("Producer notes"));
    m_page.OnAddUpdate();
    EXPECT_EQ(Ids(),
              (QStringList{QStringLiteral("note"), QStringLiteral("sidebar"), QStringLiteral("prodnote")}));
}

// Unlike the manifest page, which goes to the line before, this page returns to the first line:
// after row 2 is removed, row 0 is current.
TEST_F(CCustomTestPageTest, RemovingTheLastOfThreeSelectsTheFirst)
{
    Show({QStringLiteral("note"), QStringLiteral("sidebar"), QStringLiteral("prodnote")});
    SetCurrentRow(m_page.List(), 2);
    m_page.OnRemove();
    EXPECT_EQ(m_page.List()->topLevelItemCount(), 2);
    EXPECT_EQ(CurrentRow(m_page.List()), 0);
}

TEST_F(CCustomTestPageTest, ALineOrItsIdShowsTheTestsFlags)
{
    Show({QStringLiteral("note"), QStringLiteral("sidebar")});
    // The flags are changed in the list of tests after the page was filled. The boxes show them
    // only if the page reads the test itself when a line is chosen, and not the texts of the row.
    m_page.m_tests.ElementAt(1).m_bCreateNavList = 1;
    m_page.m_tests.ElementAt(1).SetDefaultState(0);
    m_page.List()->setCurrentItem(m_page.List()->topLevelItem(1));
    EXPECT_EQ(m_page.IdList()->currentText(), QStringLiteral("sidebar"));
    EXPECT_TRUE(m_page.CreateNavListCheck()->isChecked());
    EXPECT_FALSE(m_page.PlayByDefaultCheck()->isChecked());
    EXPECT_EQ(m_page.NameEdit()->text(), QStringLiteral("sidebar title"));

    // Now the other way round: choosing an id moves the current line and brings the flags of that
    // test with it, so the line, the id and the boxes stay together.
    ChooseId(QStringLiteral("note"));
    EXPECT_EQ(CurrentRow(m_page.List()), 0);
    EXPECT_FALSE(m_page.CreateNavListCheck()->isChecked());
    ChooseId(QStringLiteral("sidebar"));
    EXPECT_EQ(CurrentRow(m_page.List()), 1);
    EXPECT_TRUE(m_page.CreateNavListCheck()->isChecked());
}

// Without rows in the tag table there is no id to choose, so a typed name is not enough for
// Add/Update: neither the tests nor the list may gain an entry.
TEST_F(CCustomTestPageTest, AnEmptyTagTableMakesAddUpdateInert)
{
    CDTBTagSet empty;
    empty.LoadXml(QStringLiteral("<table/>"));
    empty.ReadRows();
    ASSERT_EQ(empty.GetCount(), 0);
    m_page.m_pTags = &empty;
    m_page.show();
    m_page.EnsureInitialised();
    EXPECT_EQ(m_page.IdList()->count(), 0);
    TypeInto(m_page.NameEdit(), QStringLiteral("Notes"));
    m_page.OnAddUpdate();
    EXPECT_TRUE(m_page.m_tests.IsEmpty());
    EXPECT_EQ(m_page.List()->topLevelItemCount(), 0);
}

// The list belongs to the test because its class, "sidebar", is the test's id. That link makes the
// box appear ticked, and clearing it asks before the list is dropped.
TEST_F(CBookPagesTest, ClearingTheFlagOfAListedTestRemovesTheListAfterTheQuestion)
{
    OpenBook(
        QStringLiteral("<navList id=\"list01\" class=\"sidebar\"><navLabel><text>Sidebars</text></navLabel>"
                       "<navTarget id=\"sidebar0001\" value=\"1\" playOrder=\"1\"><navLabel><text>1</text>"
                       "</navLabel><content src=\"a.smil#p1\"/></navTarget></navList>"));
    ASSERT_EQ(m_pDoc->m_navLists.GetSize(), 1);
    // The answer is prepared before the sheet runs, because the question comes up while the
    // command is still at work.
    m_prompt.Answer(EPromptAnswer::Yes);
    bool bShownChecked = false;
    RunProperties(
        [&](CPropertiesSheet& sheet)
        {
            CCustomTestDlg& page = *sheet.m_pCustomTests;
            sheet.SetActivePage(&page);
            page.List()->setCurrentItem(page.List()->topLevelItem(1));
            bShownChecked = page.CreateNavListCheck()->isChecked();
            page.CreateNavListCheck()->setChecked(false);
            // The NCX gives its tests no title: Add/Update waits for a name.
            TypeInto(page.NameEdit(), QStringLiteral("Sidebars"));
            page.OnAddUpdate();
        });
    EXPECT_TRUE(bShownChecked);
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_TRUE(m_prompt.Asked()[0].text.contains(QStringLiteral("sidebar")));
    EXPECT_EQ(m_pDoc->m_navLists.GetSize(), 0);
    // Saved under another name and read back as text, to show that the list is gone from the
    // written NCX and not only from the document's own lists.
    const QString path = m_strFolder + QStringLiteral("saved.ncx");
    ASSERT_EQ(m_pDoc->m_pNcx->Save(&m_pDoc->m_navMap, path), 1);
    EXPECT_FALSE(ReadTextFile(path).contains(QStringLiteral("<navList")));
}

// ---- Optional Content -------------------------------------------------------------------------------------

TEST_F(CBookPagesTest, OptionalContentWritesTheUnselectedAsSkippedAndEscNothing)
{
    // The cancelled pass has to come first: it expects "sidebar" still on and the SMIL unmodified,
    // which would no longer hold once the confirmed pass had switched it off.
    OpenBook();
    for (const bool bOk : {false, true})
    {
        m_fakes.dialogs.m_optionalContentAnswer = [&](CCustomTestList& tests)
        {
            CSkippableDlg dialog;
            dialog.m_tests = tests;
            dialog.show();
            EXPECT_EQ(dialog.List()->count(), 2);
            // A selected line is a test that is played. "sidebar" starts selected because its
            // state in the SMIL file is true, although the NCX declares it false.
            EXPECT_TRUE(dialog.List()->item(1)->isSelected());
            dialog.List()->item(1)->setSelected(false);
            if (bOk)
                dialog.accept();
            else
                PressKey(&dialog, Qt::Key_Escape);
            // The caller's list is replaced only after OK. After Esc the dialog's copy is dropped
            // together with the deselected line.
            if (dialog.result() != QDialog::Accepted)
                return false;
            tests = dialog.m_tests;
            return true;
        };
        m_pDoc->OnSelectOptionalContent();
        // Reads the tests from the SMIL again instead of trusting the list handed back, so the
        // test sees what was really written.
        CCustomTestList tests;
        m_pDoc->m_pSmil->ReadCustomTests(tests);
        ASSERT_EQ(tests.GetSize(), 2);
        EXPECT_EQ(tests.GetAt(0).GetDefaultStateText(), QStringLiteral("true")) << bOk;
        EXPECT_EQ(tests.GetAt(1).GetDefaultStateText(),
                  bOk ? QStringLiteral("false") : QStringLiteral("true"));
        EXPECT_EQ(m_pDoc->m_pSmil->IsModified(), bOk);
    }
}

// ---- About the Book ---------------------------------------------------------------------------------------

TEST_F(CBookPagesTest, AboutTheBookShowsTheAuthorWithItsRoleElseTheFirstCreator)
{
    // The rows try an author who is not first, creators without an author, and no creator at all.
    // In the second row "Two" has no role and is not taken for an author here, so the first
    // creator, an editor, is shown.
    const QString kAuthorRole = QStringLiteral("<dc:Creator role=\"aut\">Di Author</dc:Creator>");
    const struct
    {
        const char* name;
        QString creators;
        QString author;
    } rows[] = {
        {"an author among creators",
         QStringLiteral("<dc:Creator role=\"edt\">Ed One</dc:Creator>") + kAuthorRole,
         QStringLiteral("Di Author")},
        {"the first creator",
         QStringLiteral("<dc:Creator role=\"edt\">Ed One</dc:Creator><dc:Creator>Two</dc:Creator>"),
         QStringLiteral("Ed One")},
        {"none", QString(), QString()},
    };
    for (const auto& row : rows)
    {
        // Each row starts from a new copy of the package: the first creator is replaced by those
        // of the row and the second is removed, so no creators but the row's remain.
        QString package = QString::fromUtf8(kDc11Package);
        package.replace(QStringLiteral("<dc:Creator role=\"edt\">Ann Editor</dc:Creator>"), row.creators);
        package.replace(QStringLiteral("<dc:Creator>Bo Author</dc:Creator>"), QString());
        OpenPackage(package);
        m_pDoc->OnAboutBook();
        // The fake keeps the data of each About call, so the last entry belongs to this row. The
        // check comes first because back() on an empty container is undefined.
        ASSERT_FALSE(m_fakes.dialogs.m_about.empty());
        CAboutBookDlg dialog(m_fakes.dialogs.m_about.back());
        dialog.show();
        EXPECT_EQ(dialog.FieldText(CAboutBookDlg::kAuthor), row.author) << row.name;
        // The role reads "aut" in all the rows, even where the name shown is an editor's or is
        // empty.
        EXPECT_EQ(dialog.FieldText(CAboutBookDlg::kRole), QStringLiteral("aut")) << row.name;
        EXPECT_EQ(dialog.FieldText(CAboutBookDlg::kTitle), QStringLiteral("First title"));
        EXPECT_EQ(dialog.FieldText(CAboutBookDlg::kIdentifier), QStringLiteral("BOOK-11"));
        EXPECT_EQ(dialog.FieldText(CAboutBookDlg::kDate),
                  QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        EXPECT_EQ(dialog.FieldText(CAboutBookDlg::kTotalTime), QStringLiteral("0:01:30.250"));
    }
}

} // namespace
