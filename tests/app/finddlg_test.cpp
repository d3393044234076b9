// The program's one find dialog: the slot every view shares, the presets and what a Find Next hands over.

#include "app/dialogs/finddlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
class FindDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { FindDialog::Install(); }
    void TearDown() override { FindDialog::Uninstall(); }
};

TEST_F(FindDialogTest, OneDialogForTheProgramWhicheverViewAsks)
{
    auto first = std::make_unique<QWidget>();
    auto second = std::make_unique<QWidget>();
    std::vector<CFindDlg::SRequest> requests;
    ASSERT_TRUE(FindDialog::Open(first.get(), QStringLiteral("word"), false,
                                 [&](const CFindDlg::SRequest& request) { requests.push_back(request); }));
    CFindDlg* dialog = FindDialog::Current();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->FindWhat(), QStringLiteral("word"));
    EXPECT_TRUE(dialog->UpButton()->isChecked());

    // Another view asking while it is open gets nothing; the dialog stays its first owner's.
    EXPECT_FALSE(
        FindDialog::Open(second.get(), QStringLiteral("other"), true, [](const CFindDlg::SRequest&) {}));
    EXPECT_EQ(FindDialog::Current(), dialog);
    FindDialog::CloseFor(second.get());
    EXPECT_EQ(FindDialog::Current(), dialog);

    // Find Next hands over what the dialog shows now; an empty text cannot be searched for.
    dialog->DownButton()->setChecked(true);
    dialog->MatchCaseBox()->setChecked(true);
    dialog->TextEdit()->setText(QStringLiteral("caf\u00e9"));
    dialog->FindNextButton()->click();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, QStringLiteral("caf\u00e9"));
    EXPECT_TRUE(requests[0].bDown);
    EXPECT_TRUE(requests[0].bMatchCase);
    dialog->TextEdit()->clear();
    EXPECT_FALSE(dialog->FindNextButton()->isEnabled());

    // Closing the owner's dialog empties the slot at once; then another view may open one.
    FindDialog::CloseFor(first.get());
    EXPECT_FALSE(FindDialog::IsOpen());
    ASSERT_TRUE(FindDialog::Open(second.get(), QString(), true, [](const CFindDlg::SRequest&) {}));
    EXPECT_TRUE(FindDialog::Current()->DownButton()->isChecked());
    EXPECT_FALSE(FindDialog::Current()->FindNextButton()->isEnabled());
    // A view that goes takes its dialog with it.
    second.reset();
    EXPECT_FALSE(FindDialog::IsOpen());
}

TEST_F(FindDialogTest, NotInstalledItNeverOpens)
{
    QWidget owner;
    FindDialog::Uninstall();
    EXPECT_FALSE(FindDialog::Open(&owner, QStringLiteral("x"), true, [](const CFindDlg::SRequest&) {}));
    EXPECT_FALSE(FindDialog::IsOpen());
}

TEST_F(FindDialogTest, TheOwnerMayCloseItFromInsideItsSearch)
{
    QWidget owner;
    int searches = 0;
    ASSERT_TRUE(FindDialog::Open(&owner, QStringLiteral("x"), true,
                                 [&](const CFindDlg::SRequest&)
                                 {
                                     ++searches;
                                     FindDialog::Close();
                                 }));
    FindDialog::Current()->FindNextButton()->click();
    EXPECT_EQ(searches, 1);
    EXPECT_FALSE(FindDialog::IsOpen());
}
} // namespace
