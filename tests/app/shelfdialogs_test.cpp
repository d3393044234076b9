/*
 * Drives the new-book dialog and the publisher-defaults dialog through their own widgets: a test
 * fills in fields, ends the dialog with accept or reject, then checks focus, result, members,
 * prompts or stored settings. The new-book tests read the outcome from the dialog object. The
 * defaults tests share a fixture that opens the settings store by itself, so they see what was
 * written and not what the dialog reports. That fixture empties the defaults group around each
 * test, so a test that needs defaults must write them first.
 */
#include "app/dialogs/dtbdefaultsdlg.h"
#include "app/dialogs/newbookdlg.h"

#include "model/common/appcore.h"
#include "model/common/prompt.h"
#include "model/common/profilekeys.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// Shows the dialog without entering a modal loop, so the test keeps control and can call accept()
// itself.
void ShowActive(QDialog& dialog)
{
    dialog.show();
    // hasFocus() is true only inside the active window, so without this the focus checks would
    // fail.
    QApplication::setActiveWindow(&dialog);
    // Delivers the pending show and activation events before the test starts to move the focus.
    QApplication::processEvents();
}

// Each refused row has one bad field, and the row names the edit that must get the focus. With
// "../base" the expected index is 2, so the dialog stays open with the base name edit focused.
TEST(NewBookDialog, OkFocusesTheFirstFieldThatIsMissingOrUnsafe)
{
    struct SCase
    {
        const char* title;
        const char* identifier;
        const char* baseName;
        const char* folder;
        // 0 title, 1 identifier, 2 base name, 3 folder, -1 accepted.
        int focused;
    };
    // A title of blanks counts as missing. Both kinds of slash are refused in the base name, since
    // either would lead into another folder on some platform.
    const SCase cases[] = {
        {"", "id", "base", "/tmp", 0},       {"   ", "id", "base", "/tmp", 0},
        {"T", "", "base", "/tmp", 1},        {"T", "id", "", "/tmp", 2},
        {"T", "id", "../base", "/tmp", 2},   {"T", "id", "sub/base", "/tmp", 2},
        {"T", "id", "sub\\base", "/tmp", 2}, {"T", "id", "base", "", 3},
        {"T", "id", "base", "/tmp", -1},
    };
    for (const SCase& c : cases)
    {
        // A new dialog for each row keeps the result and focus of one row out of the next.
        CNewBookDlg dialog;
        ShowActive(dialog);
        dialog.TitleEdit()->setText(QString::fromLatin1(c.title));
        dialog.IdentifierEdit()->setText(QString::fromLatin1(c.identifier));
        dialog.BaseNameEdit()->setText(QString::fromLatin1(c.baseName));
        dialog.FolderEdit()->setText(QString::fromLatin1(c.folder));
        // Starts the focus on the last field, so for rows expecting 0 to 2 it is accept() that
        // must have moved it.
        dialog.FolderEdit()->setFocus();
        dialog.accept();
        // The order has to match the numbering of SCase::focused, which indexes this array.
        QLineEdit* edits[] = {dialog.TitleEdit(), dialog.IdentifierEdit(), dialog.BaseNameEdit(),
                              dialog.FolderEdit()};
        if (c.focused < 0)
        {
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.baseName;
            EXPECT_EQ(dialog.m_strBaseName, QString::fromLatin1(c.baseName));
            // The type list was not touched: the first type.
            EXPECT_EQ(dialog.m_nBookType, 0);
            continue;
        }
        EXPECT_TRUE(dialog.isVisible()) << c.title << "|" << c.baseName;
        EXPECT_TRUE(edits[c.focused]->hasFocus()) << c.title << "|" << c.identifier << "|" << c.baseName;
    }
}

// A base name that cannot name the book's files is refused with a message that says why, and the base name
// takes the focus; an empty field is refused without one.
TEST(NewBookDialog, AnUnusableBaseNameIsRefusedWithTheReason)
{
    const struct
    {
        const char* name;
        // A QString and not a literal, because the name of 300 letters is built at run time.
        QString baseName;
        // Null really means that no message is expected. The empty name has null too and is still
        // refused.
        const char* reason; // nullptr: accepted
    } cases[] = {
        {"Slash", QStringLiteral("/"), "cannot hold \"/\""},
        {"Backslash", QStringLiteral("a\\b"), "cannot hold \"/\""},
        {"Dot", QStringLiteral("."), "cannot be \".\""},
        {"DotDot", QStringLiteral(".."), "cannot be \".\""},
        {"ControlCharacter", QStringLiteral("a\tb"), "control characters"},
        {"TooLong", QString(300, QLatin1Char('b')), "too long"},
        {"DotsInside", QStringLiteral("a.b"), nullptr},
        {"Empty", QString(), nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Created before accept() and anew for each row, so the count of one below covers this row
        // alone.
        CRecordingPrompt prompt;
        CNewBookDlg dialog;
        ShowActive(dialog);
        dialog.TitleEdit()->setText(QStringLiteral("T"));
        dialog.IdentifierEdit()->setText(QStringLiteral("id"));
        dialog.BaseNameEdit()->setText(c.baseName);
        dialog.FolderEdit()->setText(QStringLiteral("/tmp"));
        dialog.FolderEdit()->setFocus();
        dialog.accept();
        if (c.reason)
        {
            // Must stop the test on failure, since front() needs a list that is not empty.
            ASSERT_EQ(prompt.Texts().size(), 1);
            EXPECT_TRUE(prompt.Texts().front().contains(QLatin1String(c.reason)))
                << prompt.Texts().front().toStdString();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(dialog.BaseNameEdit()->hasFocus());
        }
        else
        {
            EXPECT_TRUE(prompt.Texts().isEmpty());
            // Covers both rows without a reason: "a.b" must be accepted, the empty name must not.
            EXPECT_EQ(dialog.result() == QDialog::Accepted, !c.baseName.isEmpty());
        }
    }
}

TEST(NewBookDialog, ListsTheTypesAndShowsTheHintOfTheFocusedField)
{
    CNewBookDlg dialog;
    // Set before the dialog is shown, which is when the members must reach the edits.
    dialog.m_strTitle = QStringLiteral("Preset");
    ShowActive(dialog);
    EXPECT_EQ(dialog.TitleEdit()->text(), QStringLiteral("Preset"));
    ASSERT_EQ(dialog.TypeList()->count(), 5);
    EXPECT_EQ(dialog.TypeList()->itemText(0), QStringLiteral("audioNCX"));
    EXPECT_EQ(dialog.TypeList()->itemText(4), QStringLiteral("textNCX"));
    EXPECT_EQ(dialog.TypeList()->currentIndex(), 0);

    dialog.TypeList()->setFocus();
    // The hint follows the focus, so the focus change has to be delivered before the hint is read.
    QApplication::processEvents();
    EXPECT_EQ(
        dialog.m_strHint,
        QStringLiteral("Type of DTB. Reflects the type of content and level of markup in this DTB.\r\n"));
    dialog.FolderEdit()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.HintLine()->text().startsWith(QStringLiteral("Required, the path on the storage")));
    // The title still holds "Preset", so filling the other three edits leaves accept() nothing to
    // refuse.
    dialog.TypeList()->setCurrentIndex(3);
    dialog.IdentifierEdit()->setText(QStringLiteral("id"));
    dialog.BaseNameEdit()->setText(QStringLiteral("b"));
    dialog.FolderEdit()->setText(QStringLiteral("/tmp"));
    dialog.accept();
    EXPECT_EQ(dialog.m_nBookType, 3);
}

TEST(NewBookDialog, BrowseOpensOnTheFolderAndACancelKeepsTheEdits)
{
    CNewBookDlg dialog;
    dialog.m_strFolder = QStringLiteral("/books/start");
    QStringList asked;
    // Captured by reference: empty stands for a cancelled chooser, and the value assigned later
    // answers the second browse.
    QString answer;
    dialog.m_chooseFolder = [&](QWidget* parent, const QString& title, const QString& start)
    {
        EXPECT_EQ(parent, &dialog);
        // Stores the start folder first and the title second, the order in which asked[0] and
        // asked[1] are read.
        asked << start << title;
        return answer;
    };
    ShowActive(dialog);
    dialog.FolderEdit()->setFocus();
    QApplication::processEvents();
    // Typed but not yet accepted, so a browse that refilled all edits from the members would lose
    // it.
    dialog.TitleEdit()->setText(QStringLiteral("Typed title"));
    dialog.OnBrowse();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QStringLiteral("/books/start"));
    EXPECT_TRUE(asked[1].startsWith(QStringLiteral("Required, the path")));
    EXPECT_EQ(dialog.TitleEdit()->text(), QStringLiteral("Typed title"));
    EXPECT_EQ(dialog.FolderEdit()->text(), QStringLiteral("/books/start"));

    answer = QStringLiteral("/books/chosen");
    dialog.OnBrowse();
    EXPECT_EQ(dialog.FolderEdit()->text(), QStringLiteral("/books/chosen"));
    EXPECT_EQ(dialog.TitleEdit()->text(), QStringLiteral("Typed title"));
}

// Clears on both sides of a test: before, so that values left by an aborted run do no harm, and
// after, so that nothing stays behind.
class PublisherDefaults : public ::testing::Test
{
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear();
    // Both a missing key and a key stored empty read as an empty string; only the present flag
    // tells them apart.
    static QString Raw(const char* key, bool* present = nullptr);
};

void PublisherDefaults::Clear()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("twk"),
                       QStringLiteral("Voxtrel Verozara"));
    // Removing a group name takes all keys below it as well. The change is written when the local
    // object is destroyed.
    settings.remove(QString::fromLatin1(kProfileDefaults));
}

QString PublisherDefaults::Raw(const char* key, bool* present)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("twk"),
                       QStringLiteral("Voxtrel Verozara"));
    const QString name = QString::fromLatin1(kProfileDefaults) + QLatin1Char('/') + QString::fromLatin1(key);
    if (present)
        *present = settings.contains(name);
    return settings.value(name).toString();
}

TEST_F(PublisherDefaults, ShowsTheFirstRunValues)
{
    WriteDefaultSettings();
    CDtbDefaultsDlg dialog;
    dialog.ReadFromProfile();
    ShowActive(dialog);
    // The labels are lookup keys and must match exactly, including whether they end in a colon.
    const std::pair<const char*, const char*> shown[] = {
        {"DTB Publisher:", ""},
        {"Rights:", ""},
        {"Verozara:", ""},
        {"Recording Agency", ""},
        {"Language:", "en"},
        {"Type of DTB:", "audioNcx"},
        {"DTB Format:", "ANSI/NISO Z39.86-2002"},
        {"Audio Format:", "wav"},
        {"Level 1", "level1"},
        {"Level 6", "level6"},
    };
    for (const auto& [label, text] : shown)
    {
        QLineEdit* edit = dialog.Edit(QString::fromLatin1(label));
        ASSERT_NE(edit, nullptr) << label;
        EXPECT_EQ(edit->text(), QString::fromLatin1(text)) << label;
    }
}

// RunAndStore() blocks until its dialog closes, so the edits are queued beforehand on a zero timer
// that fires once the dialog's event loop runs.
TEST_F(PublisherDefaults, OkWritesEveryValueAndCancelNone)
{
    WriteDefaultSettings();
    {
        CDtbDefaultsDlg dialog;
        QTimer::singleShot(
            0, &dialog,
            [&]
            {
                dialog.Edit(QStringLiteral("Level 3"))->clear();
                dialog.Edit(QStringLiteral("DTB Publisher:"))->setText(QStringLiteral("Press"));
                dialog.accept();
            });
        EXPECT_TRUE(dialog.RunAndStore());
    }
    bool present = false;
    EXPECT_EQ(Raw("Level3", &present), QString());
    // A cleared value is stored as an empty key, not dropped.
    EXPECT_TRUE(present);
    EXPECT_EQ(Raw("Publisher"), QStringLiteral("Press"));
    EXPECT_EQ(Raw("Level4"), QStringLiteral("level4"));
    EXPECT_EQ(Raw("Type"), QStringLiteral("audioNcx"));
    // Rights is empty by default and was not edited, yet its key must exist.
    Raw("Rights", &present);
    EXPECT_TRUE(present);

    CDtbDefaultsDlg dialog;
    QTimer::singleShot(0, &dialog,
                       [&]
                       {
                           dialog.Edit(QStringLiteral("Language:"))->setText(QStringLiteral("fr"));
                           dialog.Edit(QStringLiteral("Level 1"))->clear();
                           dialog.reject();
                       });
    EXPECT_FALSE(dialog.RunAndStore());
    // The rejected dialog had "fr" and an empty level 1 in its edits; the store must still hold
    // the earlier values.
    EXPECT_EQ(Raw("Language"), QStringLiteral("en"));
    EXPECT_EQ(Raw("Level1"), QStringLiteral("level1"));
}

TEST_F(PublisherDefaults, WithoutDefaultsAllFourteenEditsAreEmpty)
{
    CDtbDefaultsDlg dialog;
    dialog.ReadFromProfile();
    ShowActive(dialog);
    int edits = 0;
    // The search is recursive, so edits nested in group boxes count too.
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
    {
        ++edits;
        EXPECT_TRUE(edit->text().isEmpty());
    }
    EXPECT_EQ(edits, 14);
    // Starts as true so that the check proves Raw() found no key: reading the profile must not
    // create one.
    bool present = true;
    Raw("Language", &present);
    EXPECT_FALSE(present);
}
} // namespace
