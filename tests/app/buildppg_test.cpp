/*
 * Exercises the build page the way a user meets it: fields are filled, the page is shown, controls
 * are clicked or edited, and the fields are read back. Showing the page carries the fields into
 * the controls, so a test sets its special values before Show(); StoreControls() and accept()
 * carry them back. The fixture supplies a fixed encoder list and a recording prompt, so lists can
 * be compared exactly and messages counted. One test uses no page at all and checks that blank
 * page fields ignore the stored build settings.
 */
#include "app/dialogs/buildppg.h"

#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "tests/support/testsupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QSet>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QValidator>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The engine's list as the program's engine gives it: two MP3 encoders, AMR-WB+ (not available here), then
// the end code.
AudioResult ThreeEncoders(int index, SEncoderDescription& description)
{
    // Indexes 0 to 2 describe an encoder and 3 is the first to get the end code, so a caller
    // counting up from 0 learns here where to stop.
    if (index > 2)
        return kAudioErrNoMoreEncoders;
    description.strName = index == 2 ? QStringLiteral("AMR-WB+") : QStringLiteral("LAME MP3");
    description.strDescription = QStringLiteral("encoder %1").arg(index);
    // Each version word packs two 16-bit numbers, high half first: 3 and 100, then 7 and 2, which
    // the page shows as 3.100.7.2.
    description.dwVersion1 = 3u << 16 | 100u;
    description.dwVersion2 = 7u << 16 | 2u;
    // Only index 2 is unavailable. As it comes last, the list positions of the two offered
    // encoders equal their engine indexes, and the tests count on that.
    description.bAvailable = index < 2;
    return kAudioOk;
}

// Copies the texts in list order, so one comparison covers the count, the order and the wording.
QStringList Entries(const QComboBox* list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries.append(list->itemText(i));
    return entries;
}

// Holds one page and the folder of its book. Members are destroyed in reverse order, so the page
// goes before the temporary folder it points into.
class CBuildPpgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        m_strBook = m_pDir->path() + QStringLiteral("/book/");
        ASSERT_TRUE(QDir().mkpath(m_strBook));
        // The page has no parent, so the unique_ptr is its only owner. The second argument
        // replaces the engine's enumeration and makes the encoder list the same on every machine.
        m_pPage = std::make_unique<CBuildPpg>(nullptr, ThreeEncoders);
        CBuildPpg& page = *m_pPage;
        // These go into the fields only. A test may still overwrite any of them until Show(), when
        // the controls take them.
        page.m_bDivideSmil = true;
        page.m_bDivideAudio = true;
        page.m_bEncodeAudio = true;
        page.m_nLevel = 1;
        page.m_nBitRate = 48;
        page.m_nResampleRate = 22050;
        page.m_nMaxAudioFileSize = 30;
        page.m_nMaxSmilFileSize = 100;
        page.m_nMaxMediaSize = 650;
        page.m_strDtbType = QStringLiteral("audioFullText");
        page.m_strFilePrefix = QStringLiteral("book");
        page.m_strBookFolder = m_strBook;
        // A folder inside the book's folder is a destination Finish accepts, unlike the book's
        // folder itself or one above it.
        page.m_strDestination = m_strBook + QStringLiteral("distribution/");
        page.m_nSourceRate = 44100;
    }
    // Kept apart from SetUp() because showing can also correct a field: a bit rate the list lacks
    // is replaced at this point.
    void Show() { m_pPage->show(); }

    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strBook;
    std::unique_ptr<CBuildPpg> m_pPage;
    CRecordingPrompt m_prompt;
};

TEST(CBuildPpgFields, ThePageStartsBlank)
{
    // The stored build settings differ from a blank page in every field: the page's fields must not take them
    // (the build fills the page itself), while the build's own parameters do.
    ASSERT_TRUE(WriteSetting(kLevel, 4));
    ASSERT_TRUE(WriteSetting(kDivideSmil, true));
    ASSERT_TRUE(WriteSetting(kEncodeAudio, true));
    ASSERT_TRUE(WriteSetting(kValidateOnBuild, true));
    ASSERT_TRUE(WriteSetting(kBitRate, 64));
    ASSERT_TRUE(WriteSetting(kResampleRate, 16000));
    ASSERT_TRUE(WriteSetting(kMaxMediaSize, 700));
    // Must be built after the writes, since it takes the stored values when it is constructed. The
    // assertions below prove that the settings really changed; without them the blank-page checks
    // could pass for the wrong reason.
    const CDtbBuildInfo stored;
    ASSERT_EQ(stored.m_nLevel, 4);
    ASSERT_TRUE(stored.m_bDivideSmil && stored.m_bEncodeAudio && stored.m_bValidate);
    ASSERT_EQ(stored.m_nBitRate, 64);
    ASSERT_EQ(stored.m_nResampleRate, 16000);
    ASSERT_EQ(stored.m_nMaxMediaSize, 700);

    const SBuildPageFields fields;
    EXPECT_EQ(fields.m_nLevel, 1);
    EXPECT_FALSE(fields.m_bDivideSmil);
    EXPECT_FALSE(fields.m_bEncodeAudio);
    EXPECT_FALSE(fields.m_bValidate);
    EXPECT_EQ(fields.m_nBitRate, 0);
    EXPECT_EQ(fields.m_nResampleRate, 0);
    EXPECT_EQ(fields.m_nMaxMediaSize, 0);
    // -1 is no position in the type list. On a shown page the name "audioFullText" turns this
    // field into 2.
    EXPECT_EQ(fields.m_nDtbType, -1);
    EXPECT_EQ(fields.m_nSourceRate, 44100);

    // The other tests of this program see the settings as they were.
    WriteSetting(kLevel, kLevel.def);
    // A failed EXPECT above does not return, so the settings are put back even when a field check
    // fails.
    WriteSetting(kDivideSmil, kDivideSmil.def);
    WriteSetting(kEncodeAudio, kEncodeAudio.def);
    WriteSetting(kValidateOnBuild, kValidateOnBuild.def);
    WriteSetting(kBitRate, kBitRate.def);
    WriteSetting(kResampleRate, kResampleRate.def);
    WriteSetting(kMaxMediaSize, kMaxMediaSize.def);
}

TEST_F(CBuildPpgTest, TheListsFromTheFields)
{
    // The second entry, so that a page which ignored the field and selected the first would fail.
    m_pPage->m_nEncoder = 1;
    Show();
    CBuildPpg& page = *m_pPage;
    EXPECT_EQ(Entries(page.LevelList()), QStringList({"0", "1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(page.LevelList()->currentIndex(), 1);
    EXPECT_EQ(page.TypeList()->count(), 5);
    EXPECT_EQ(page.TypeList()->currentText(), QStringLiteral("audioFullText"));
    // The fixture sets only the type's name; the index is worked out when the page is shown.
    EXPECT_EQ(page.m_nDtbType, 2);
    // The engine's MP3 encoders; AMR-WB+ is not offered.
    EXPECT_EQ(Entries(page.EncoderList()),
              QStringList({"0: LAME MP3 3.100.7.2 encoder 0", "1: LAME MP3 3.100.7.2 encoder 1"}));
    EXPECT_EQ(page.EncoderList()->currentIndex(), 1);
    EXPECT_EQ(page.BitRateList()->count(), 16);
    EXPECT_EQ(page.BitRateList()->itemText(0), QStringLiteral("8"));
    EXPECT_EQ(page.BitRateList()->itemText(15), QStringLiteral("128"));
    EXPECT_EQ(page.BitRateList()->currentText(), QStringLiteral("48"));
    EXPECT_EQ(page.ResampleList()->currentText(), QStringLiteral("22050"));
    EXPECT_EQ(page.PrefixEdit()->text(), QStringLiteral("book"));
    EXPECT_EQ(page.MediaSizeEdit()->text(), QStringLiteral("650"));
    // Each mnemonic leads to one control only.
    QStringList mnemonics;
    // findChildren() goes through the whole widget tree, so labels and buttons inside nested
    // containers count too.
    for (QWidget* widget : page.findChildren<QWidget*>())
    {
        const auto* label = qobject_cast<QLabel*>(widget);
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        const QString text = label ? label->text() : button ? button->text() : QString();
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        // An ampersand at the very end has no letter after it and is skipped. The letter is
        // lowered because mnemonics ignore case: "&B" and "&b" would clash.
        if (amp >= 0 && amp + 1 < text.size())
            mnemonics.append(text.mid(amp + 1, 1).toLower());
    }
    // The set drops repeated letters, so the sizes agree only if no letter occurs twice. On
    // failure the joined list shows which one does.
    EXPECT_EQ(mnemonics.size(), QSet<QString>(mnemonics.begin(), mnemonics.end()).size())
        << mnemonics.join(' ').toStdString();
    // Every control has a name a screen reader says.
    for (QWidget* control : page.findChildren<QWidget*>())
    {
        // Buttons are left out because their own text already names them. Controls that take no
        // focus or are hidden within the page are not checked either.
        if (control->focusPolicy() != Qt::NoFocus && control->isVisibleTo(&page) &&
            !qobject_cast<QAbstractButton*>(control))
        {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    }
}

TEST_F(CBuildPpgTest, ABitRateTheListLacksBecomesItsFirst)
{
    m_pPage->m_nBitRate = 50;
    Show();
    EXPECT_EQ(m_pPage->BitRateList()->currentText(), QStringLiteral("8"));
    // The page writes its replacement back at once: 50 becomes 8 in the field without any store,
    // so list and field agree.
    EXPECT_EQ(m_pPage->m_nBitRate, 8);
}

TEST_F(CBuildPpgTest, TheResampleListStopsAtTheBooksRate)
{
    m_pPage->m_nSourceRate = 16000;
    Show();
    EXPECT_EQ(Entries(m_pPage->ResampleList()), QStringList({"Default", "8000", "11025", "12000", "16000"}));
    // A resample rate is treated differently from a bit rate. 22050 lies above the book's 16000
    // and is not in the list, so nothing is selected, and storing without a selection leaves 22050
    // in the field.
    EXPECT_EQ(m_pPage->ResampleList()->currentIndex(), -1);
    ASSERT_TRUE(m_pPage->StoreControls());
    EXPECT_EQ(m_pPage->m_nResampleRate, 22050);
    m_pPage->ResampleList()->setCurrentIndex(0);
    // Qt sends activated() only for a user's choice, not for setCurrentIndex(), so the test emits
    // it. The entry "Default" stores a rate of 0.
    emit m_pPage->ResampleList()->activated(0);
    EXPECT_EQ(m_pPage->m_nResampleRate, 0);
}

TEST_F(CBuildPpgTest, EnableRules)
{
    // The first four values after the name are the input; the last five are the enabled states
    // expected from it.
    struct SRow
    {
        const char* name;
        bool bDivideSmil, bDivideAudio, bEncode;
        int nEncoder;
        bool bLevel, bMaxAudio, bMaxSmil, bEncoderList, bMp3Settings;
    };
    // The level list needs either division, while each size limit needs its own. The encoder list
    // follows the encoding box. The MP3 settings depend on the encoder alone: on for 0 and 1 even
    // with encoding off, off for 2 and 5, which the list does not offer.
    const SRow rows[] = {
        {"everything on", true, true, true, 0, true, true, true, true, true},
        {"divisions off", false, false, true, 0, false, false, false, true, true},
        {"SMIL divided only", true, false, true, 0, true, false, true, true, true},
        {"audio divided only", false, true, true, 1, true, true, false, true, true},
        {"encoding off", true, true, false, 0, true, true, true, false, true},
        {"AMR-WB+ stored", true, true, true, 2, true, true, true, true, false},
        {"beyond the list", true, true, true, 5, true, true, true, true, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row gets a new page, or the clicks of the row before would carry over.
        SetUp();
        CBuildPpg& page = *m_pPage;
        page.m_nEncoder = row.nEncoder;
        Show();
        // The boxes are clicked as the user would, from the page's start state.
        if (page.DivideSmilBox()->isChecked() != row.bDivideSmil)
            page.DivideSmilBox()->click();
        // click() toggles, so it may be called only when the box differs from the wanted state.
        // All three boxes start checked.
        if (page.DivideAudioBox()->isChecked() != row.bDivideAudio)
            page.DivideAudioBox()->click();
        if (page.EncodeAudioBox()->isChecked() != row.bEncode)
            page.EncodeAudioBox()->click();
        EXPECT_EQ(page.LevelList()->isEnabled(), row.bLevel);
        EXPECT_EQ(page.MaxAudioEdit()->isEnabled(), row.bMaxAudio);
        EXPECT_EQ(page.MaxSmilEdit()->isEnabled(), row.bMaxSmil);
        EXPECT_EQ(page.EncoderList()->isEnabled(), row.bEncoderList);
        EXPECT_EQ(page.FastEncodeBox()->isEnabled(), row.bMp3Settings);
        EXPECT_EQ(page.BitRateList()->isEnabled(), row.bMp3Settings);
        EXPECT_EQ(page.ResampleList()->isEnabled(), row.bMp3Settings);
        // The clicks alone must have updated the fields, since nothing was stored here.
        EXPECT_EQ(page.m_bDivideSmil, row.bDivideSmil);
        EXPECT_EQ(page.m_bDivideAudio, row.bDivideAudio);
    }
}

TEST_F(CBuildPpgTest, AStoredEncoderThatIsNotOfferedStaysUntilAnotherIsChosen)
{
    m_pPage->m_nEncoder = 2;
    Show();
    CBuildPpg& page = *m_pPage;
    // Index 2 is known to the engine but not offered, so no entry can stand for it; the
    // placeholder text tells the user why the list looks empty.
    EXPECT_EQ(page.EncoderList()->currentIndex(), -1);
    EXPECT_TRUE(page.EncoderList()->placeholderText().contains(QStringLiteral("not available")));
    // Storing succeeds and keeps the 2. Refusing such an encoder is the task of accept().
    ASSERT_TRUE(page.StoreControls());
    EXPECT_EQ(page.m_nEncoder, 2);
    // Finish asks for another encoder and stays.
    page.accept();
    EXPECT_TRUE(page.isVisible());
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_TRUE(m_prompt.Texts()[0].contains(QStringLiteral("AMR-WB+")));
    // Choosing the first entry enables the MP3 settings and lets Finish end the page.
    page.EncoderList()->setCurrentIndex(0);
    emit page.EncoderList()->activated(0);
    // The choice replaces the 2 immediately, before Finish stores the page.
    EXPECT_EQ(page.m_nEncoder, 0);
    EXPECT_TRUE(page.BitRateList()->isEnabled());
    page.accept();
    EXPECT_EQ(page.result(), QDialog::Accepted);
}

TEST_F(CBuildPpgTest, UncheckingRevisionStoresEmptyTexts)
{
    CBuildPpg& page = *m_pPage;
    page.m_bRevision = true;
    page.m_strRevisionNumber = QStringLiteral("3");
    page.m_strRevisionDate = QStringLiteral("2025-02-01");
    page.m_strRevisionDescription = QStringLiteral("Fixed pages");
    Show();
    EXPECT_TRUE(page.RevisionNumberEdit()->isEnabled());
    EXPECT_EQ(page.RevisionNumberEdit()->text(), QStringLiteral("3"));
    // Unchecking empties and disables the edits, but the texts must survive until Finish, because
    // the next click brings them back.
    page.RevisionBox()->click();
    EXPECT_FALSE(page.RevisionNumberEdit()->isEnabled());
    EXPECT_TRUE(page.RevisionDateEdit()->text().isEmpty());
    // Checking it again shows the stored texts, and what was typed elsewhere stays.
    page.PrefixEdit()->setText(QStringLiteral("typed"));
    page.RevisionBox()->click();
    EXPECT_EQ(page.RevisionDescriptionEdit()->toPlainText(), QStringLiteral("Fixed pages"));
    // The typed prefix is not in its field yet, so a handler that reloaded every control from the
    // fields would lose it.
    EXPECT_EQ(page.PrefixEdit()->text(), QStringLiteral("typed"));
    page.RevisionBox()->click();
    page.accept();
    ASSERT_EQ(page.result(), QDialog::Accepted);
    EXPECT_FALSE(page.m_bRevision);
    EXPECT_TRUE(page.m_strRevisionNumber.isEmpty());
    EXPECT_TRUE(page.m_strRevisionDate.isEmpty());
    EXPECT_TRUE(page.m_strRevisionDescription.isEmpty());
    EXPECT_EQ(page.m_strFilePrefix, QStringLiteral("typed"));
}

TEST_F(CBuildPpgTest, FinishStaysOnThePageUntilItsValuesCanBuild)
{
    CBuildPpg& page = *m_pPage;
    Show();
    // Each row spoils one value; focus is the control that must have the focus after the refusal.
    struct SRow
    {
        const char* name;
        std::function<void()> edit;
        QWidget* focus;
        const char* message;
    };
    const SRow rows[] = {
        {"the book folder", [&] { page.DestinationEdit()->setText(m_strBook); }, page.DestinationEdit(),
         "the book's folder or holds it"},
        {"the folder above it", [&] { page.DestinationEdit()->setText(m_pDir->path()); },
         page.DestinationEdit(), "the book's folder or holds it"},
        {"a prefix naming a folder", [&] { page.PrefixEdit()->setText(QStringLiteral("../book")); },
         page.PrefixEdit(), "cannot begin the copy's file names"},
        {"an empty number", [&] { page.MediaSizeEdit()->clear(); }, page.MediaSizeEdit(),
         "Please enter an integer."},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_prompt.Clear();
        // All three edits go back to good values first, so the row's own edit is the only problem
        // and exactly one message can be expected.
        page.DestinationEdit()->setText(m_strBook + QStringLiteral("copy"));
        page.PrefixEdit()->setText(QStringLiteral("book"));
        page.MediaSizeEdit()->setText(QStringLiteral("650"));
        row.edit();
        page.accept();
        EXPECT_TRUE(page.isVisible());
        ASSERT_EQ(m_prompt.Texts().size(), 1);
        EXPECT_TRUE(m_prompt.Texts()[0].contains(QLatin1String(row.message)))
            << m_prompt.Texts()[0].toStdString();
        // The page's focusWidget() is the child that last received the focus, so the check does
        // not depend on the window being active.
        EXPECT_EQ(page.focusWidget(), row.focus);
    }
    // An empty number stops the store at its edit: the fields after it keep their values.
    page.MaxSmilEdit()->setText(QStringLiteral("77"));
    page.RevisionNumberEdit()->setText(QStringLiteral("9"));
    page.MediaSizeEdit()->clear();
    EXPECT_FALSE(page.StoreControls());
    // The edit holds 77, but it comes after the empty media size in storing order, so the field
    // keeps the fixture's 100. The 77 arrives at the end of the test, once the number is filled
    // in.
    EXPECT_EQ(page.m_nMaxSmilFileSize, 100);
    EXPECT_EQ(page.m_nMaxMediaSize, 650);
    // The edits take digits only, nine at most.
    for (const char* text : {"-4", "4x", "1234567890"})
    {
        QString typed = QLatin1String(text);
        int position = 0;
        // Invalid, unlike Intermediate, means the edit refuses the input outright. Nine digits
        // give at most 999999999, which fits an int; the third text has ten.
        EXPECT_EQ(page.MediaSizeEdit()->validator()->validate(typed, position), QValidator::Invalid) << text;
    }
    page.MediaSizeEdit()->setText(QStringLiteral("47"));
    page.accept();
    EXPECT_EQ(page.result(), QDialog::Accepted);
    EXPECT_EQ(page.m_nMaxMediaSize, 47);
    EXPECT_EQ(page.m_nMaxSmilFileSize, 77);
    // This destination is the one the last row set before its own edit.
    EXPECT_EQ(page.m_strDestination, m_strBook + QStringLiteral("copy"));
}

} // namespace
