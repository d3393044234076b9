// The Edit Nav Point dialog: which element type it opens with, what it hands back, and the NCX check.

#include "app/dialogs/edititemdlg.h"

#include "model/text/dtbtagset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace
{
TEST(EditItemDlg, OpensWithThePointsOwnTypeNeverANearName)
{
    const CDTBTagSet tags;
    // An empty tag set would leave only "(none)" in the list and make the rows below meaningless.
    ASSERT_GT(tags.GetCount(), 10);
    // A type is found regardless of case and handed back in the tag set's spelling, so "LI"
    // returns "li". An empty type returns the text "(none)".
    const struct
    {
        const char* type;
        const char* shown;
        const char* returned;
        bool bDescribed;
    } rows[] = {
        {"pagenum", "pagenum", "pagenum", true},
        {"LI", "li", "li", true},
        // Only names that begin like the type ("dd", "dfn"): the type is kept as it is.
        {"d", "d", "d", false},
        {"", "(none)", "(none)", false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.type);
        CEditItemDlg dialog(&tags);
        // Must be set before show(), when the dialog looks the type up.
        dialog.m_strElementType = QString::fromLatin1(row.type);
        dialog.show();
        EXPECT_EQ(dialog.ElementCombo()->currentText(), QString::fromLatin1(row.shown));
        EXPECT_EQ(dialog.ElementCombo()->itemText(0), QStringLiteral("(none)"));
        // Any type that is not empty enables the box, even "d", which has no description to show.
        EXPECT_EQ(dialog.DescriptionBox()->isEnabled(), *row.type != '\0');
        EXPECT_EQ(dialog.DescriptionBox()->toPlainText().isEmpty(), !row.bDescribed);
        dialog.accept();
        EXPECT_EQ(dialog.m_strElementType, QString::fromLatin1(row.returned));
    }
}

TEST(EditItemDlg, ChoosingATagDescribesItAndNoneClearsTheDescription)
{
    const CDTBTagSet tags;
    CEditItemDlg dialog(&tags);
    dialog.show();
    const int note = dialog.ElementCombo()->findText(QStringLiteral("note"));
    // findText() gives -1 for a missing text, and 0 would be "(none)"; either would make note - 1
    // a wrong index below.
    ASSERT_GT(note, 0);
    dialog.ElementCombo()->setCurrentIndex(note);
    // The member follows the selection at once, without accept().
    EXPECT_EQ(dialog.m_strElementType, QStringLiteral("note"));
    CDTBTag row;
    // The list begins with "(none)", so entry n of the list is tag n - 1 of the set.
    tags.GetAt(row, note - 1);
    EXPECT_EQ(dialog.DescriptionBox()->toPlainText(),
              row.m_strName + QStringLiteral(": ") + row.m_strDescription);
    dialog.ElementCombo()->setCurrentIndex(0);
    EXPECT_EQ(dialog.m_strElementType, QStringLiteral("(none)"));
    EXPECT_TRUE(dialog.DescriptionBox()->toPlainText().isEmpty());
    EXPECT_FALSE(dialog.DescriptionBox()->isEnabled());
}

TEST(EditItemDlg, OutsideTheNcxTheLabelAndClassAreDisabledButReturned)
{
    // The dialog also works without a tag set; this test needs no types.
    CEditItemDlg dialog(nullptr);
    dialog.m_strLabel = QStringLiteral("Chapter");
    dialog.m_strClass = QStringLiteral("h1");
    dialog.m_bIncludeInNcx = true;
    dialog.show();
    EXPECT_TRUE(dialog.LabelEdit()->isEnabled());
    dialog.LabelEdit()->setText(QStringLiteral("Caf\u00e9 \u00e9t\u00e9"));
    dialog.IncludeBox()->setChecked(false);
    EXPECT_FALSE(dialog.LabelEdit()->isEnabled());
    EXPECT_FALSE(dialog.ClassEdit()->isEnabled());
    dialog.accept();
    EXPECT_FALSE(dialog.m_bIncludeInNcx);
    // Typed text comes back as typed.
    EXPECT_EQ(dialog.m_strLabel, QStringLiteral("Caf\u00e9 \u00e9t\u00e9"));
    // The class edit is disabled by now, yet accept() still hands its text back.
    EXPECT_EQ(dialog.m_strClass, QStringLiteral("h1"));
}
} // namespace
