/*
 * Drives the page info dialog, the two text entry dialogs and the bookmark list as a user would,
 * through key events, row changes and direct calls of their handlers. The page tests work on a
 * page map that the dialog changes in place, and count playback calls in a fake audio engine to
 * see when a label is heard. The text entry tests replace the modal run with a lambda that types
 * and closes the dialog. The bookmark tests hand the dialog a map of keyed lines and read the
 * remaining lines and the chosen key back from its fields after it ends.
 */
#include "app/dialogs/bookmarklistdlg.h"
#include "app/dialogs/docdialogs.h"
#include "app/dialogs/pageinfodlg.h"
#include "app/dialogs/textentrydlg.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "model/nav/pagemap.h"
#include "model/nav/pagepoint.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace
{

// A key pressed and released over the widget, as the keyboard sends it.
void Key(QWidget* widget, int key, const QString& text = QString())
{
    // sendEvent delivers at once and leaves ownership with the caller, so the events can live on
    // the stack and the widget has handled both when Key returns.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

void Type(QWidget* widget, const QString& text)
{
    // Qt's key codes for letters are those of the capitals, while the text keeps the character as
    // typed: 'i' goes out as the key code of 'I' with the text "i".
    for (const QChar ch : text)
        Key(widget, ch.toUpper().unicode(), QString(ch));
}

// ---- Page Info --------------------------------------------------------------------------------------------

// Four pages, the first two and the last auto-numbered, the third fixed at 10; the second and the third have
// label audio in a tone file.
class PageInfoDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture keeps a plain pointer to count calls with, since ownership moves to
        // theAudioCtl on attaching. The pointer must not be used after DetachEngine.
        auto engine = std::make_unique<CFakeAudioEngine>();
        m_pEngine = engine.get();
        theAudioCtl.AttachEngine(std::move(engine));
        theAudioCtl.SetTempFolder(MakeTestFolder(QStringLiteral("pageinfo-engine")));
        ASSERT_EQ(theAudioCtl.InitEngine(), 1);
        const QString tone = WriteToneWav(QStringLiteral("pageinfo-label.wav"), 3000);
        // The values come out as 1, 2, 10 and 4. The last page has 4 although it follows the fixed
        // 10, because nothing has renumbered the map yet; the tests that renumber rely on seeing
        // that value change.
        for (int i = 0; i < 4; ++i)
        {
            auto page = std::make_unique<CPagePoint>();
            page->m_bstrId = QStringLiteral("page_%1").arg(i + 1);
            page->m_bstrType = QStringLiteral("normal");
            page->m_bAutoNumber = i == 2 ? 0 : 1;
            page->m_nValue = i == 2 ? 10 : i + 1;
            page->m_label.m_bstrText = QString::number(page->m_nValue);
            // Both pages use the same file and clip, so the tests tell label playback apart by the
            // number of plays and not by what was played.
            if (i == 1 || i == 2)
            {
                page->m_label.m_audio.m_bstrSrc = tone;
                page->m_label.m_audio.m_nClipBegin = 0;
                page->m_label.m_audio.m_nClipEnd = 1000;
            }
            m_pages.Add(std::move(page));
        }
        // An index, not a page value: it picks the second page, which has label audio, so opening
        // the dialog has something to play and a label buffer to hold.
        m_pages.m_nCurrent = 1;
    }
    void TearDown() override
    {
        // The dialog goes first because it works on m_pages and holds a buffer of the engine, and
        // both are taken down right after it.
        m_pDialog.reset();
        m_pages.DeleteAll();
        theAudioCtl.DetachEngine();
    }
    void Open()
    {
        // Pages are read when the dialog is made and shown, so a test that wants another map has
        // to change m_pages before this call. Pending events are processed so that the start-up
        // work is done before the test looks.
        m_pDialog = std::make_unique<CPageInfoDlg>(nullptr, m_pages);
        m_pDialog->show();
        QApplication::setActiveWindow(m_pDialog.get());
        QApplication::processEvents();
    }
    // A running total since the engine was attached, not the plays since the last look; a test
    // expects the same number again to show that nothing was played.
    int Plays() const { return m_pEngine->Calls(QStringLiteral("StartPlayRange")); }
    QStringList Lines() const
    {
        // Reads the visible list itself rather than the page map, so a page that changed without
        // its line being rewritten is noticed.
        QStringList lines;
        for (int i = 0; i < m_pDialog->PageList()->count(); ++i)
            lines.append(m_pDialog->PageList()->item(i)->text());
        return lines;
    }

    CFakeAudioEngine* m_pEngine = nullptr;
    CPageMap m_pages;
    std::unique_ptr<CPageInfoDlg> m_pDialog;
};

TEST_F(PageInfoDialog, OpensOnTheCurrentPageAndPlaysItsLabelOnce)
{
    Open();
    EXPECT_EQ(m_pDialog->PageList()->currentRow(), 1);
    EXPECT_EQ(m_pDialog->TextEdit()->text(), QStringLiteral("2"));
    EXPECT_EQ(m_pDialog->TypeBox()->currentText(), QStringLiteral("normal"));
    EXPECT_EQ(Plays(), 1);
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("1\t1\tnormal"), QStringLiteral("2\t2\tnormal"),
                                    QStringLiteral("10\t10\tnormal"), QStringLiteral("4\t4\tnormal")}));
    // The same item again plays nothing; another with audio plays its label; one without plays nothing.
    m_pDialog->OnSelchangePageList();
    EXPECT_EQ(Plays(), 1);
    // The row change reaches the dialog through the list's own signal, without a direct call of
    // the handler. Row 2 has audio and takes the count from 1 to 2; row 0 has none and leaves it
    // at 2. The map's current page follows the selection.
    m_pDialog->PageList()->setCurrentRow(2);
    EXPECT_EQ(Plays(), 2);
    EXPECT_EQ(m_pages.m_nCurrent, 2);
    m_pDialog->PageList()->setCurrentRow(0);
    EXPECT_EQ(Plays(), 2);
}

TEST_F(PageInfoDialog, ANewValueRenumbersTheAutoNumberedPagesAfterIt)
{
    Open();
    // setText does not move the focus, so the handler for leaving the field is called by hand. The
    // same is done for the second value below.
    m_pDialog->ValueEdit()->setText(QStringLiteral("5"));
    m_pDialog->OnKillfocusValue();
    // Page 2 becomes 5 by hand but stays auto-numbered, so renumbering gives it the counter again; the
    // fixed page keeps 10 and the last one follows it.
    m_pDialog->PageList()->setCurrentRow(2);
    // The fixed page takes the typed 20 and the counter goes on from there, so the auto-numbered
    // page after it becomes 21 in its value, its label text and its list line. The first page lies
    // before the change and keeps 1.
    m_pDialog->ValueEdit()->setText(QStringLiteral("20"));
    m_pDialog->OnKillfocusValue();
    EXPECT_EQ(m_pages.GetAt(2)->m_nValue, 20);
    EXPECT_EQ(m_pages.GetAt(3)->m_nValue, 21);
    EXPECT_EQ(m_pages.GetAt(3)->m_label.m_bstrText, QStringLiteral("21"));
    EXPECT_EQ(Lines().at(3), QStringLiteral("21\t21\tnormal"));
    EXPECT_EQ(m_pages.GetAt(0)->m_nValue, 1);
}

TEST_F(PageInfoDialog, EnterThenOkKeepsTheTypedTextAndTheTypeRewritesItsLine)
{
    Open();
    // The index is set in code and the handler then called directly; the type goes into the page
    // at once, without waiting for OK.
    m_pDialog->TypeBox()->setCurrentIndex(1);
    m_pDialog->OnSelchangeType();
    EXPECT_EQ(m_pages.GetAt(1)->m_bstrType, QStringLiteral("front"));
    EXPECT_EQ(Lines().at(1), QStringLiteral("2\t2\tfront"));

    m_pDialog->TextEdit()->setFocus();
    // With the old "2" selected, the typed letters replace it; otherwise they would be added to
    // it.
    m_pDialog->TextEdit()->selectAll();
    Type(m_pDialog->TextEdit(), QStringLiteral("ii"));
    // Return in the text field stores the label but must not act as the OK button, so the dialog
    // has to be still visible afterwards.
    Key(m_pDialog->TextEdit(), Qt::Key_Return);
    EXPECT_TRUE(m_pDialog->isVisible());
    EXPECT_EQ(m_pages.GetAt(1)->m_label.m_bstrText, QStringLiteral("ii"));
    // Typed and taken by OK straight away, without leaving the field.
    m_pDialog->TextEdit()->setText(QStringLiteral("iii"));
    // The page still holds "ii" here. OK has to fetch the field's text itself, since no Return and
    // no loss of focus has stored "iii".
    m_pDialog->accept();
    EXPECT_EQ(m_pages.GetAt(1)->m_label.m_bstrText, QStringLiteral("iii"));
    EXPECT_EQ(m_pDialog->result(), QDialog::Accepted);
}

TEST_F(PageInfoDialog, TheLabelBufferIsReleasedOnEveryWayOut)
{
    // The four ways out are OK, Cancel, the Escape key and closing the window. Each gets a dialog
    // of its own, because each one ends the dialog it is tried on.
    const std::function<void(CPageInfoDlg&)> exits[] = {
        [](CPageInfoDlg& dialog) { dialog.accept(); },
        [](CPageInfoDlg& dialog) { dialog.reject(); },
        [](CPageInfoDlg& dialog) { Key(&dialog, Qt::Key_Escape); },
        [](CPageInfoDlg& dialog) { dialog.close(); },
    };
    for (size_t i = 0; i < std::size(exits); ++i)
    {
        SCOPED_TRACE(i);
        Open();
        // The id is read before leaving, as the dialog answers -1 afterwards and the engine could
        // no longer be asked about the old buffer. The two asserts make sure there was a buffer to
        // release.
        const int buffer = m_pDialog->LabelBuffer();
        ASSERT_GE(buffer, 0);
        ASSERT_TRUE(theAudioCtl.HasBuffer(buffer));
        exits[i](*m_pDialog);
        EXPECT_FALSE(m_pDialog->isVisible());
        EXPECT_FALSE(theAudioCtl.HasBuffer(buffer));
        EXPECT_EQ(m_pDialog->LabelBuffer(), -1);
        m_pDialog.reset();
    }
}

TEST_F(PageInfoDialog, AnEmptyPageMapShowsAnEmptyListAndTheThreeTypes)
{
    // The map is emptied after SetUp filled it and before the dialog is made. The type box does
    // not depend on the pages, and renumbering with no pages must leave the list empty.
    m_pages.DeleteAll();
    Open();
    EXPECT_EQ(m_pDialog->PageList()->count(), 0);
    ASSERT_EQ(m_pDialog->TypeBox()->count(), 3);
    EXPECT_EQ(m_pDialog->TypeBox()->itemText(2), QStringLiteral("special"));
    m_pDialog->OnRenumber();
    EXPECT_EQ(m_pDialog->PageList()->count(), 0);
}

// ---- Go To Page and Go To Time ----------------------------------------------------------------------------

TEST(TextEntryDialogs, ReturnWhatWasTypedOverTheTextShown)
{
    CAppDocDialogs dialogs;
    QString typedPage = QStringLiteral("xii");
    // Stands in for the modal run: the lambda plays the user and returns the dialog's result. It
    // holds typedPage by reference, so changing that string is enough to use it again for the time
    // dialog.
    dialogs.m_run = [&typedPage](QDialog& dialog)
    {
        // The cast is unchecked and holds because both calls that use this lambda run a
        // CTextEntryDlg.
        auto& entry = static_cast<CTextEntryDlg&>(dialog);
        entry.show();
        // The whole text has to be selected when the dialog shows; that is why the first typed
        // character replaces it instead of being added.
        EXPECT_EQ(entry.TextEdit()->selectedText(), entry.m_strText);
        Type(entry.TextEdit(), typedPage);
        entry.accept();
        return entry.result();
    };
    QString label;
    EXPECT_TRUE(dialogs.RunGotoPage(label));
    EXPECT_EQ(label, QStringLiteral("xii"));

    // The time field takes 15 characters at most; the text shown is replaced by what is typed.
    typedPage = QStringLiteral("00:00:00:00:00:10");
    QString time = QStringLiteral("00:01:00.000");
    EXPECT_TRUE(dialogs.RunGotoTime(time));
    EXPECT_EQ(time, QStringLiteral("00:00:00:00:00:"));

    // A rejected dialog has to report false and leave the caller's string as it was, so a caller
    // can go on using its old value.
    dialogs.m_run = [](QDialog& dialog)
    {
        dialog.reject();
        return dialog.result();
    };
    time = QStringLiteral("00:01:00.000");
    EXPECT_FALSE(dialogs.RunGotoTime(time));
    EXPECT_EQ(time, QStringLiteral("00:01:00.000"));
    for (const int dialog : {kDlgGotoPage, kDlgGotoTime, kDlgBookmarkList, kDlgPageInfo, kDlgNavList})
        EXPECT_TRUE(dialogs.HasDialog(dialog)) << dialog;
    EXPECT_FALSE(dialogs.HasDialog(0));
}

// ---- Book Mark List ---------------------------------------------------------------------------------------

class BookmarkListDialog : public ::testing::Test
{
protected:
    // The same dialog object serves several openings: lines and key are set before show, which
    // fills the list and selects the key's line. Key 0 selects the first line, and a key missing
    // from the map selects none.
    void Open(const QMap<int, QString>& lines, int key)
    {
        m_dialog.m_lines = lines;
        m_dialog.m_nKey = key;
        m_dialog.show();
        QApplication::processEvents();
    }
    int SelectedKey() const
    {
        // A current item that is not selected counts as no selection, because a list can have the
        // one without the other. The key comes from the item's user data, so it does not depend on
        // the row or the text; 0 stands for none.
        const QListWidgetItem* item = m_dialog.List()->currentItem();
        return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : 0;
    }
    const QMap<int, QString> kLines{{1, QStringLiteral("1\t-\t00:00:10\tOne")},
                                    {2, QStringLiteral("2\t-\t00:00:20\tTwo")},
                                    {3, QStringLiteral("3\t-\t00:00:30\tThree")}};
    CBookmarkListDlg m_dialog;
};

TEST_F(BookmarkListDialog, RemovingTheLastLineSelectsTheOneBeforeAndOkGivesNoKey)
{
    Open(kLines, 3);
    EXPECT_EQ(SelectedKey(), 3);
    // Starting from keys 1, 2 and 3 with 3 selected, the button leaves 1 and 2 with 2 selected,
    // and the Delete key then leaves 1 alone, selected. There is no line after the removed one in
    // either case, so the selection moves back.
    m_dialog.OnRemove();
    EXPECT_EQ(m_dialog.List()->count(), 2);
    EXPECT_EQ(SelectedKey(), 2);
    Key(m_dialog.List(), Qt::Key_Delete);
    EXPECT_EQ(SelectedKey(), 1);
    m_dialog.accept();
    // Key 1 is still selected, yet OK gives 0: it keeps the removals without asking for a jump.
    // The caller finds the remaining lines in m_lines.
    EXPECT_EQ(m_dialog.m_nKey, 0);
    EXPECT_EQ(m_dialog.m_lines.keys(), QList<int>{1});
    EXPECT_EQ(m_dialog.result(), QDialog::Accepted);
}

TEST_F(BookmarkListDialog, GoToGivesTheSelectedKeyAndNoneWithoutASelection)
{
    Open(kLines, 0);
    EXPECT_EQ(SelectedKey(), 1);
    // Row 1 holds key 2; rows count from 0 and the keys here from 1.
    m_dialog.List()->setCurrentRow(1);
    m_dialog.OnGoTo();
    EXPECT_EQ(m_dialog.m_nKey, 2);

    // A key the map does not hold selects nothing, and Go To then gives no key.
    Open(kLines, 9);
    EXPECT_EQ(SelectedKey(), 0);
    m_dialog.OnGoTo();
    EXPECT_EQ(m_dialog.m_nKey, 0);
}

TEST_F(BookmarkListDialog, EqualLinesKeepTheirOwnKeys)
{
    const QString line = QStringLiteral("1\t-\t00:00:10\tSame");
    // The two lines read the same, so a lookup by text could pick key 4 where 7 was meant.
    // Selecting 7, removing it and finding 4 left shows that the key kept with the item decides.
    Open({{4, line}, {7, line}}, 7);
    EXPECT_EQ(SelectedKey(), 7);
    m_dialog.OnRemove();
    EXPECT_EQ(m_dialog.m_lines.keys(), QList<int>{4});
    m_dialog.List()->setCurrentRow(0);
    m_dialog.OnGoTo();
    EXPECT_EQ(m_dialog.m_nKey, 4);
}

} // namespace
