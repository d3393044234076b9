#include "app/views/navlistview.h"

#include "app/dialogs/navlistdialogs.h"
#include "app/dialogs/propertysheet.h"
#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/prompt.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "tests/document/book/pagestestutil.h"
#include "tests/model/package/packagetestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// A book with the lists "Notes" (class note, three targets) and "Sidebars" (class sidebar, one target),
// each target's label a second of its own in one WAV, and the view on it.
class NavListViewTest : public CDocBookTest
{
protected:
    // The lists and the NCX are in place before the view is built and given its initial update, so
    // every test starts with the first list and its first target selected and that target's label
    // already previewed.
    void SetUp() override
    {
        CDocBookTest::SetUp();
        m_strWav = WriteToneWav(QStringLiteral("labels.wav"), 5000);
        m_pDoc->m_pNcx = std::make_unique<CDTBook3NCX>();
        m_pDoc->m_navLists.Add(
            MakeList(QStringLiteral("list01"), QStringLiteral("note"), QStringLiteral("Notes"), 3));
        m_pDoc->m_navLists.Add(
            MakeList(QStringLiteral("list02"), QStringLiteral("sidebar"), QStringLiteral("Sidebars"), 1));
        m_pDoc->m_bComplete = true;
        m_pView = std::make_unique<CNavListView>(*m_pDoc);
        // The hook looks up m_answer at each call, so a test can set it after the view exists.
        // With none set, a dialog comes back as rejected and changes nothing.
        m_pView->m_run = [this](QDialog& dialog)
        { return m_answer ? m_answer(dialog) : int(QDialog::Rejected); };
        m_pView->OnInitialUpdate();
    }
    void TearDown() override
    {
        // The view was built on the document and goes first, while the document still exists.
        m_pView.reset();
        CDocBookTest::TearDown();
    }
    // Numbers in a target start from 1 while its row starts from 0: for class note, n = 1 gives
    // the id note2, value 2, label "note 2", clip 1000 to 1500 and content a.smil#p2. A count of 0
    // gives a list without targets.
    CNavList MakeList(const QString& id, const QString& cls, const QString& label, int targets) const
    {
        CNavList list;
        list.m_bstrId = id;
        list.m_bstrClass = cls;
        list.m_label.m_bstrText = label;
        for (int n = 0; n < targets; ++n)
        {
            CNavTarget target;
            target.m_bstrId = QStringLiteral("%1%2").arg(cls).arg(n + 1);
            target.m_nValue = n + 1;
            target.m_label.m_bstrText = QStringLiteral("%1 %2").arg(cls).arg(n + 1);
            target.m_label.m_audio.m_bstrSrc = m_strWav;
            // The begin is the row times 1000, which is how a test can tell from a clip which
            // target was previewed.
            target.m_label.m_audio.m_nClipBegin = n * 1000;
            target.m_label.m_audio.m_nClipEnd = n * 1000 + 500;
            target.m_bstrContent = QStringLiteral("a.smil#p%1").arg(n + 1);
            list.Add(target);
        }
        return list;
    }
    void SelectList(int row) { m_pView->ListList()->setCurrentRow(row); }
    void SelectTarget(int row) { SetCurrentRow(m_pView->TargetList(), row); }
    // The three columns joined by tabs, or an empty string when the row does not exist, so a
    // missing row fails a comparison instead of crashing.
    QString TargetRow(int row) const
    {
        const QTreeWidgetItem* item = m_pView->TargetList()->topLevelItem(row);
        return item ? item->text(0) + QLatin1Char('\t') + item->text(1) + QLatin1Char('\t') + item->text(2)
                    : QString();
    }
    // The clip the view's preview last played (its begin), -1 when it played none.
    int PreviewedBegin() const
    {
        // The first target's clip begins at 0, so 0 cannot stand for no preview; a negative buffer
        // gives -1 instead.
        return m_pView->Preview().GetBuffer() >= 0 ? m_pView->Preview().GetClip().m_nClipBegin : -1;
    }
    bool NcxModified() const { return m_pDoc->m_pNcx->IsModified(); }

    QString m_strWav;
    std::unique_ptr<CNavListView> m_pView;
    // Stands in for the user at a dialog: it fills in the controls and returns the dialog's
    // result.
    std::function<int(QDialog&)> m_answer;
    // Hands out the queued answers one per question and keeps the questions asked, so a test can
    // count them and read their text.
    CRecordingPrompt m_prompt;
};

TEST_F(NavListViewTest, TheFirstListAndItsFirstTargetAreShownAndPreviewed)
{
    ASSERT_EQ(m_pView->ListList()->count(), 2);
    EXPECT_EQ(m_pView->ListList()->item(0)->text(), QStringLiteral("Notes"));
    EXPECT_EQ(m_pView->ListList()->currentRow(), 0);
    ASSERT_EQ(m_pView->TargetList()->topLevelItemCount(), 3);
    // The last column shows the file of the content only: a.smil#p2 becomes a.smil.
    EXPECT_EQ(TargetRow(1), QStringLiteral("2\tnote 2\ta.smil"));
    EXPECT_EQ(m_pView->GetSelectedTarget(), 0);
    EXPECT_EQ(PreviewedBegin(), 0);
    EXPECT_TRUE(theAudioCtl.IsPlaying(m_pView->Preview().GetBuffer()));
    SelectTarget(2);
    EXPECT_EQ(PreviewedBegin(), 2000);
    // Target 2 was selected in the first list; the other list starts again from its own first
    // target.
    SelectList(1);
    EXPECT_EQ(m_pView->TargetList()->topLevelItemCount(), 1);
    EXPECT_EQ(m_pView->GetSelectedTarget(), 0);
}

TEST_F(NavListViewTest, SelectionsStayWithinRefilledLists)
{
    const struct
    {
        const char* name;
        int list;
        int target;
        std::function<void(CNavListCollection&)> change;
        int expectedList;
        int expectedTarget;
    } rows[] = {
        {"the selected list went: the last", 1, 0, [](CNavListCollection& lists) { lists.RemoveAt(1); }, 0,
         0},
        {"targets past the end: the last", 0, 2,
         [](CNavListCollection& lists) { lists.ElementAt(0).RemoveAt(2); }, 0, 1},
        {"a list kept: its target kept", 0, 1,
         [](CNavListCollection& lists) { lists.ElementAt(1).RemoveAt(0); }, 0, 1},
        {"every target gone: none", 0, 1, [](CNavListCollection& lists) { lists.ElementAt(0).RemoveAll(); },
         0, -1},
    };
    for (const auto& row : rows)
    {
        // The previous row's change altered the lists, so each row starts from fresh ones, and the
        // hint lets the view show them before anything is selected.
        m_pDoc->m_navLists.RemoveAll();
        m_pDoc->m_navLists.Add(
            MakeList(QStringLiteral("list01"), QStringLiteral("note"), QStringLiteral("Notes"), 3));
        m_pDoc->m_navLists.Add(
            MakeList(QStringLiteral("list02"), QStringLiteral("sidebar"), QStringLiteral("Sidebars"), 1));
        m_pDoc->UpdateAllViews(nullptr, kHintNavLists);
        SelectList(row.list);
        SelectTarget(row.target);
        // The change goes straight to the collection; the hint after it is what makes the view
        // refill and correct its selection.
        row.change(m_pDoc->m_navLists);
        m_pDoc->UpdateAllViews(nullptr, kHintNavLists);
        // The view's own index and the widget's current row are both checked, since the two must
        // agree after a refill.
        EXPECT_EQ(m_pView->GetSelectedList(), row.expectedList) << row.name;
        EXPECT_EQ(m_pView->ListList()->currentRow(), row.expectedList) << row.name;
        EXPECT_EQ(m_pView->GetSelectedTarget(), row.expectedTarget) << row.name;
        EXPECT_EQ(CurrentRow(m_pView->TargetList()), row.expectedTarget) << row.name;
        EXPECT_EQ(m_pView->GoToItemButton()->isEnabled(), row.expectedTarget >= 0) << row.name;
        EXPECT_EQ(m_pView->DeleteItemButton()->isEnabled(), row.expectedTarget >= 0) << row.name;
    }
    // From no list at all, lists that come back are shown from the first.
    m_pDoc->m_navLists.RemoveAll();
    m_pDoc->UpdateAllViews(nullptr, kHintNavLists);
    EXPECT_EQ(m_pView->GetSelectedList(), -1);
    m_pDoc->m_navLists.Add(
        MakeList(QStringLiteral("list01"), QStringLiteral("note"), QStringLiteral("Notes"), 2));
    m_pDoc->UpdateAllViews(nullptr, kHintNavLists);
    EXPECT_EQ(m_pView->GetSelectedList(), 0);
    EXPECT_EQ(m_pView->GetSelectedTarget(), 0);
}

TEST_F(NavListViewTest, AddListOffersTheUnusedElementNamesOnly)
{
    QStringList offered;
    // The hook takes the place of the dialog's modal run, so the answer itself must show the
    // dialog, fill it in and accept it before returning the result.
    m_answer = [&](QDialog& dialog)
    {
        auto& info = dynamic_cast<CNavListInfoDlg&>(dialog);
        dialog.show();
        offered = info.m_arrTypes;
        // The position in m_arrTypes is used as the combo box index, which relies on both having
        // the same order.
        info.TypeList()->setCurrentIndex(
            static_cast<int>(info.m_arrTypes.indexOf(QStringLiteral("prodnote"))));
        info.LabelEdit()->setText(QStringLiteral("Producer notes"));
        dialog.accept();
        return dialog.result();
    };
    m_pView->OnAddList();
    ASSERT_GT(m_pDoc->m_tags.GetCount(), 2);
    // Two fewer than the tag table, because note and sidebar already have lists.
    EXPECT_EQ(offered.size(), m_pDoc->m_tags.GetCount() - 2);
    EXPECT_FALSE(offered.contains(QStringLiteral("note")));
    EXPECT_FALSE(offered.contains(QStringLiteral("sidebar")));
    CDTBTag first;
    EXPECT_EQ(offered.value(0), m_pDoc->m_tags.GetAt(first, 0).m_strTag);
    ASSERT_EQ(m_pDoc->m_navLists.GetSize(), 3);
    const CNavList& added = m_pDoc->m_navLists.GetAt(2);
    EXPECT_EQ(added.m_bstrId, QStringLiteral("list03"));
    EXPECT_EQ(added.m_bstrClass, QStringLiteral("prodnote"));
    EXPECT_EQ(added.m_label.m_bstrText, QStringLiteral("Producer notes"));
    EXPECT_EQ(m_pView->ListList()->currentRow(), 2);
    EXPECT_TRUE(NcxModified());
}

TEST_F(NavListViewTest, AddListAddsNothingWhenEveryNameHasAList)
{
    CDTBTag row;
    for (int n = 0; n < m_pDoc->m_tags.GetCount(); ++n)
    {
        const QString tag = m_pDoc->m_tags.GetAt(row, n).m_strTag;
        // A negative index means no list has this class yet, so note and sidebar are not added
        // twice. The id is made anew for each addition, when the lists added before it are already
        // in the collection.
        if (m_pDoc->m_navLists.FindListByClass(tag) < 0)
            m_pDoc->m_navLists.Add(MakeList(m_pDoc->m_navLists.MakeUniqueListId(), tag, tag, 0));
    }
    const int lists = m_pDoc->m_navLists.GetSize();
    // Starts at -1 so that a dialog that never ran is not mistaken for one that offered nothing.
    int offered = -1;
    m_answer = [&](QDialog& dialog)
    {
        auto& info = dynamic_cast<CNavListInfoDlg&>(dialog);
        dialog.show();
        offered = info.TypeList()->count();
        // A label is given and the dialog accepted, so the missing element name is what keeps a
        // list from being added.
        info.LabelEdit()->setText(QStringLiteral("More"));
        dialog.accept();
        return dialog.result();
    };
    m_pView->OnAddList();
    EXPECT_EQ(offered, 0);
    EXPECT_EQ(m_pDoc->m_navLists.GetSize(), lists);
    EXPECT_FALSE(NcxModified());
}

TEST_F(NavListViewTest, RemovingTheLastListEmptiesBothListsAfterTheQuestion)
{
    m_prompt.Answer(EPromptAnswer::No);
    m_pView->OnRemoveList();
    EXPECT_EQ(m_pDoc->m_navLists.GetSize(), 2);
    // One answer for each of the two removals that follow; with the No before them, three
    // questions are asked.
    m_prompt.Answer(EPromptAnswer::Yes);
    m_prompt.Answer(EPromptAnswer::Yes);
    m_pView->OnRemoveList();
    m_pView->OnRemoveList();
    EXPECT_EQ(m_prompt.Asked().size(), 3u);
    EXPECT_EQ(m_pDoc->m_navLists.GetSize(), 0);
    EXPECT_EQ(m_pView->ListList()->count(), 0);
    EXPECT_EQ(m_pView->TargetList()->topLevelItemCount(), 0);
    EXPECT_FALSE(m_pView->TargetList()->isEnabled());
    for (QPushButton* button : {m_pView->RemoveListButton(), m_pView->EditItemButton(),
                                m_pView->DeleteItemButton(), m_pView->GoToItemButton()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    EXPECT_TRUE(NcxModified());
}

TEST_F(NavListViewTest, EditAndDeleteChangeTheTargetAndMarkTheNcxModified)
{
    SelectTarget(1);
    m_answer = [&](QDialog& dialog)
    {
        auto& info = dynamic_cast<CNavTargetInfoDlg&>(dialog);
        dialog.show();
        EXPECT_EQ(info.LabelEdit()->text(), QStringLiteral("note 2"));
        EXPECT_EQ(info.ValueEdit()->value(), 2);
        info.LabelEdit()->setText(QStringLiteral("Note B"));
        info.ValueEdit()->setValue(7);
        dialog.accept();
        return dialog.result();
    };
    m_pView->OnEditItem();
    // Refers to an element inside the list, so it is read only before the deletion further down.
    const CNavTarget& edited = m_pDoc->m_navLists.GetAt(0).GetAt(1);
    EXPECT_EQ(edited.m_label.m_bstrText, QStringLiteral("Note B"));
    EXPECT_EQ(edited.m_nValue, 7);
    // The new value 7 does not reorder the rows: the target stays in row 1, ahead of the one with
    // value 3.
    EXPECT_EQ(TargetRow(1), QStringLiteral("7\tNote B\ta.smil"));
    EXPECT_TRUE(NcxModified());

    // Clears the mark left by the edit, so the checks below see only what the deletion does.
    m_pDoc->m_pNcx->SetModified(false);
    m_prompt.Answer(EPromptAnswer::No);
    m_pView->OnDeleteItem();
    EXPECT_EQ(m_pDoc->m_navLists.GetAt(0).GetSize(), 3);
    EXPECT_FALSE(NcxModified());
    m_prompt.Answer(EPromptAnswer::Yes);
    m_pView->OnDeleteItem();
    ASSERT_EQ(m_prompt.Asked().size(), 2u);
    // Entry 1 is the confirmed question; it names the target by its edited label, and the list it
    // belongs to.
    EXPECT_TRUE(m_prompt.Asked()[1].text.contains(QStringLiteral("Note B")));
    EXPECT_TRUE(m_prompt.Asked()[1].text.contains(QStringLiteral("Notes")));
    EXPECT_EQ(m_pDoc->m_navLists.GetAt(0).GetSize(), 2);
    EXPECT_EQ(m_pView->TargetList()->topLevelItemCount(), 2);
    // The third target moves up to row 1 and keeps its value 3; deleting does not renumber the
    // rest.
    EXPECT_EQ(TargetRow(1), QStringLiteral("3\tnote 3\ta.smil"));
    EXPECT_TRUE(NcxModified());
}

TEST_F(NavListViewTest, ATargetSelectedWhilePlayingIsNotPreviewed)
{
    m_pDoc->m_nTransport = kTransportStatePlaying;
    SelectTarget(2);
    EXPECT_EQ(m_pView->GetSelectedTarget(), 2);
    // Still the clip of the first target, previewed during set-up: the selection moved to row 2
    // without starting a new preview.
    EXPECT_EQ(PreviewedBegin(), 0);
    m_pDoc->m_nTransport = kTransportStateIdle;
    SelectTarget(1);
    EXPECT_EQ(PreviewedBegin(), 1000);
}

TEST_F(NavListViewTest, GoToItemMovesTheBookToTheTarget)
{
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.opf"), QString::fromUtf8(kDc11Package)));
    ASSERT_TRUE(m_pDoc->ReadPackage(m_strFolder + QStringLiteral("book.opf")));
    // The ids p1 to p3 match the fragments in the targets' contents, so row 2, with a.smil#p3,
    // leads to the third par.
    OpenSmil(ParXml(QStringLiteral("p1"), m_strWav, 0, 1000) +
             ParXml(QStringLiteral("p2"), m_strWav, 1000, 2000) +
             ParXml(QStringLiteral("p3"), m_strWav, 2000, 3000));
    SelectTarget(2);
    m_pView->OnGoToItem();
    EXPECT_EQ(m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("id")),
              QStringLiteral("p3"));
}

TEST_F(NavListViewTest, ThePickDialogPreviewsTheFirstTargetAndEachOneSelected)
{
    const CNavList& notes = m_pDoc->m_navLists.GetAt(0);
    // Declared outside the block so the buffer can still be looked up once the dialog is gone.
    int buffer = -1;
    {
        CNavListDlg dialog;
        dialog.m_pNavList = &notes;
        dialog.show();
        ASSERT_EQ(dialog.List()->count(), 3);
        EXPECT_EQ(dialog.List()->currentRow(), 0);
        buffer = dialog.Preview().GetBuffer();
        ASSERT_GE(buffer, 0);
        EXPECT_EQ(dialog.Preview().GetClip().m_nClipBegin, 0);
        EXPECT_TRUE(theAudioCtl.IsPlaying(buffer));
        EXPECT_GT(m_fakes.speech.m_nStops, 0);
        dialog.List()->setCurrentRow(2);
        EXPECT_EQ(dialog.Preview().GetClip().m_nClipBegin, 2000);
        // Accepting stores the selected row in m_nIndex and gives up the preview, after which the
        // dialog has no buffer.
        dialog.accept();
        EXPECT_EQ(dialog.m_nIndex, 2);
        EXPECT_EQ(dialog.Preview().GetBuffer(), -1);
    }
    EXPECT_FALSE(theAudioCtl.HasBuffer(buffer));
    // An index past the end opens on the last target.
    CNavListDlg dialog;
    dialog.m_pNavList = &notes;
    // With three targets, index 9 is brought back to row 2.
    dialog.m_nIndex = 9;
    dialog.show();
    EXPECT_EQ(dialog.List()->currentRow(), 2);
}

} // namespace
