// The contents view over a document whose nav map the test builds: the tree mirrors the map, follows the
// current point without a second navigation, announces only while stopped, finds by label through the
// program's find dialog and edits a point through the Edit Nav Point dialog.

#include "app/dialogs/edititemdlg.h"
#include "app/dialogs/finddlg.h"
#include "app/views/navview.h"

#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/nav/navpoint.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/smil/smiltestutil.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
class NavViewTest : public CDocTest
{
protected:
    void SetUp() override
    {
        CDocTest::SetUp();
        FindDialog::Install();
        m_pDoc->m_bOpenComplete = true;
        m_pDoc->m_bComplete = true;
        m_fakes.speech.m_bSelfVoicing = true;
        MakeMap();
        m_pView = std::make_unique<CNavView>(*m_pDoc);
        m_pView->SetCommandSink([this](int id) { m_sent.push_back(id); });
        m_pView->OnUpdate(nullptr, kHintNavTree, nullptr);
    }
    void TearDown() override
    {
        m_pView.reset();
        FindDialog::Uninstall();
        CDocTest::TearDown();
    }
    // root > h1 > (h1a > h1a1, h1b), h2
    void MakeMap()
    {
        auto root = std::make_unique<CNavPoint>();
        root->m_bstrId = QStringLiteral("_root");
        root->m_label.m_bstrText = QStringLiteral("Title");
        m_pDoc->m_navMap.SetRootNavPoint(std::move(root));
        Add(QStringLiteral("h1"), QStringLiteral("One"), m_pDoc->m_navMap.GetRootNavPoint());
        Add(QStringLiteral("h1a"), QStringLiteral("One A"), Point("h1"));
        Add(QStringLiteral("h1a1"), QStringLiteral("One A one"), Point("h1a"));
        Add(QStringLiteral("h1b"), QStringLiteral("One B"), Point("h1"));
        Add(QStringLiteral("h2"), QStringLiteral("Two"), m_pDoc->m_navMap.GetRootNavPoint());
    }
    // Under the parent, before the given child of it (last without one).
    void Add(const QString& id, const QString& label, CNavPoint* parent, CNavPoint* before = nullptr)
    {
        auto point = std::make_unique<CNavPoint>();
        point->m_bstrId = id;
        point->m_label.m_bstrText = label;
        point->m_bInNcx = true;
        point->m_bstrContent = QStringLiteral("a.smil#") + id;
        CNavPoint* raw = point.get();
        ASSERT_NE(m_pDoc->m_navMap.AddNavPoint(raw, parent, before), nullptr);
        point.release();
    }
    CNavPoint* Point(const char* id) const
    {
        return m_pDoc->m_navMap.GetNavPointById(QString::fromLatin1(id));
    }
    QTreeWidgetItem* Item(const char* id) const { return m_pView->ItemOf(QString::fromLatin1(id)); }
    // The document moves on to the point and tells its views.
    void DocumentMovesTo(const char* id)
    {
        m_pDoc->m_navMap.SetCurrentNavPoint(Point(id));
        m_pView->OnUpdate(nullptr, kHintNavPoint, nullptr);
    }
    int Announced() const { return static_cast<int>(m_fakes.speech.m_spoken.size()); }

    std::unique_ptr<CNavView> m_pView;
    std::vector<int> m_sent;
};

TEST_F(NavViewTest, TheTreeMirrorsTheNavMap)
{
    ASSERT_EQ(m_pView->topLevelItemCount(), 1);
    const QTreeWidgetItem* root = m_pView->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Title"));
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("One"));
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("Two"));
    ASSERT_EQ(root->child(0)->childCount(), 2);
    EXPECT_EQ(root->child(0)->child(0)->child(0)->text(0), QStringLiteral("One A one"));
    EXPECT_EQ(m_pView->PointOf(root->child(0)->child(1)), Point("h1b"));
    SCmdState state;
    ASSERT_TRUE(m_pView->OnUpdateCmdUI(kCmdEditCut, state));
    EXPECT_TRUE(state.bEnabled);

    // An empty map: an empty tree, and Cut is disabled.
    m_pDoc->m_navMap.DeleteAll();
    m_pView->OnUpdate(nullptr, kHintNavTree, nullptr);
    EXPECT_EQ(m_pView->topLevelItemCount(), 0);
    ASSERT_TRUE(m_pView->OnUpdateCmdUI(kCmdEditCut, state));
    EXPECT_FALSE(state.bEnabled);
}

// What a reader meets in the view: each item's id and text nested as shown, which are open, and the current
// item; an item the view would not find by its id is marked.
QString Shown(const CNavView& view)
{
    QString shown;
    const std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth)
    {
        const QString id = item->data(0, Qt::UserRole).toString();
        shown += QString(depth * 2, QLatin1Char(' ')) + id + QLatin1Char(' ') + item->text(0) +
                 (item->isExpanded() ? QStringLiteral(" (open)") : QString()) +
                 (view.ItemOf(id) != item ? QStringLiteral(" (lost)") : QString()) + QLatin1Char('\n');
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < view.topLevelItemCount(); ++i)
        walk(view.topLevelItem(i), 0);
    const QTreeWidgetItem* current = view.currentItem();
    return shown + QStringLiteral("current: ") +
           (current ? current->data(0, Qt::UserRole).toString() : QStringLiteral("none")) +
           QStringLiteral(", selected: ") + QString::number(view.selectedItems().size());
}

// An edit of the map after the tree was filled (a mark, a removal, a level move) changes the items of the
// points it concerns, the others staying the items they were; the view is left as a tree filled again would
// be, here beside one that fills it again, up to the current point followed after. A change of most of the
// tree fills it again.
TEST_F(NavViewTest, AnEditChangesOnlyTheItemsOfItsPointsAndEndsAsFillingTheTreeAgain)
{
    CNavPoint* root = m_pDoc->m_navMap.GetRootNavPoint();
    const struct
    {
        const char* what;
        std::function<void()> edit;
        QStringList made; // the points whose items are new
        bool bFilledAgain;
    } cases[] = {
        {"a heading added last",
         [&] { Add(QStringLiteral("h3"), QStringLiteral("Three"), root); },
         {"h3"},
         false},
        {"a paragraph put between two",
         [&] { Add(QStringLiteral("p1"), QStringLiteral("Para"), Point("h1"), Point("h1b")); },
         {"p1"},
         false},
        {"a section removed with what it holds",
         [&] { m_pDoc->m_navMap.RemoveNavPoint(Point("h1a")); },
         {},
         false},
        {"a heading one level down", [&] { m_pDoc->m_navMap.DemoteNavPoint(Point("h2")); }, {}, false},
        {"a heading one level up", [&] { m_pDoc->m_navMap.PromoteNavPoint(Point("h1a")); }, {}, false},
        {"a label edited",
         [&] { Point("h1b")->m_label.m_bstrText = QStringLiteral("One B, edited"); },
         {},
         false},
        {"the map read again", [&] { MakeMap(); }, {}, false},
        {"a map of other points",
         [&]
         {
             root = m_pDoc->m_navMap.GetRootNavPoint();
             for (int i = 0; i < 20; ++i)
                 Add(QStringLiteral("n%1").arg(i), QStringLiteral("New %1").arg(i), root);
             m_pDoc->m_navMap.RemoveNavPoint(Point("h1"));
         },
         {},
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MakeMap();
        root = m_pDoc->m_navMap.GetRootNavPoint();
        m_pView->FillTree();
        Item("h1")->setExpanded(true);
        Item("h1a")->setExpanded(true);
        DocumentMovesTo("h1a1");
        QHash<QString, QTreeWidgetItem*> before;
        for (const char* id : {"_root", "h1", "h1a", "h1a1", "h1b", "h2"})
            before.insert(QString::fromLatin1(id), Item(id));
        CNavView filling(*m_pDoc);

        c.edit();
        const QString trace = TraceOf([this] { m_pDoc->UpdateAllViews(nullptr, kHintNavTree); });
        EXPECT_EQ(Shown(*m_pView), Shown(filling));
        EXPECT_EQ(trace.count(QStringLiteral("Adding items to tree.")), c.bFilledAgain ? 2 : 1);
        if (!c.bFilledAgain)
            for (auto kept = before.cbegin(); kept != before.cend(); ++kept)
                if (m_pDoc->m_navMap.GetNavPointById(kept.key()) && !c.made.contains(kept.key()))
                    EXPECT_EQ(m_pView->ItemOf(kept.key()), kept.value()) << kept.key().toStdString();

        // Both follow the current point from there alike.
        m_pDoc->m_navMap.SetCurrentNavPoint(Point("h1b") ? Point("h1b") : Point("n19"));
        m_pDoc->UpdateAllViews(nullptr, kHintNavPoint);
        EXPECT_EQ(Shown(*m_pView), Shown(filling));
        EXPECT_NE(m_pView->currentItem(), nullptr);
    }
}

TEST_F(NavViewTest, FollowingAHeadingWhileStoppedClosesTheBranchAndAnnouncesOnce)
{
    Item("h1")->setExpanded(true);
    Item("h1a")->setExpanded(true);
    // The reader's selection moves the document and announces the heading.
    m_pView->setCurrentItem(Item("h1a1"));
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), Point("h1a1"));
    ASSERT_EQ(Announced(), 1);
    // The document moves on: the branch left closes down to the level followed (1), the new item is
    // selected, and the heading is announced once; the tree's own selection change navigates nowhere.
    DocumentMovesTo("h2");
    EXPECT_EQ(m_pView->currentItem(), Item("h2"));
    EXPECT_FALSE(Item("h1a")->isExpanded());
    EXPECT_TRUE(Item("h1")->isExpanded());
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), Point("h2"));
    EXPECT_EQ(Announced(), 2);
    // The same point again changes nothing.
    DocumentMovesTo("h2");
    EXPECT_EQ(Announced(), 2);
    // Expanding an item under the selection follows one level deeper; collapsing, its own level.
    m_pView->setCurrentItem(Item("h1"));
    Item("h1a")->setExpanded(true);
    EXPECT_EQ(m_pView->FollowedLevel(), 2);
    Item("h1a")->setExpanded(false);
    EXPECT_EQ(m_pView->FollowedLevel(), 1);
}

TEST_F(NavViewTest, WhilePlayingNothingIsAnnouncedAndTheRootIsNeverAnnounced)
{
    m_pDoc->m_nTransport = kTransportStatePlaying;
    const QString trace = TraceOf([&] { DocumentMovesTo("h2"); });
    EXPECT_EQ(m_pView->currentItem(), Item("h2"));
    EXPECT_EQ(Announced(), 0);
    EXPECT_TRUE(trace.contains(QStringLiteral("Transport is already playing.\n")));
    m_pDoc->m_nTransport = kTransportStateIdle;
    // The root: the beginning of the book, made current without an announcement.
    m_pView->setCurrentItem(Item("_root"));
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), m_pDoc->m_navMap.GetRootNavPoint());
    EXPECT_EQ(Announced(), 0);
}

// While the book opens, a tree hint builds nothing until the event loop turns: the book's first audio comes
// first. The tree then shows the whole map at the point the open left the book, silently; after the open a
// tree hint builds the tree at once.
TEST_F(NavViewTest, WhileTheBookOpensTheTreeIsBuiltWhenTheEventLoopTurns)
{
    const struct
    {
        const char* name;
        quint32 hint;
        const char* movedTo; // the point the document moves to while the tree waits, or null
    } rows[] = {
        {"tree", kHintNavTree, nullptr},
        {"tree and point", kHintNavTree | kHintNavPoint, nullptr},
        {"tree, then a move", kHintNavTree, "h1b"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc->m_navMap.SetCurrentNavPoint(Point("h2"));
        m_pDoc->m_bOpenComplete = false;
        m_pView = std::make_unique<CNavView>(*m_pDoc);
        const int announced = Announced();
        const QString waiting = TraceOf(
            [&]
            {
                m_pView->OnUpdate(nullptr, row.hint, nullptr);
                if (row.movedTo)
                    DocumentMovesTo(row.movedTo);
            });
        EXPECT_FALSE(waiting.contains(QStringLiteral("Updating Nav Tree.\n")));
        EXPECT_EQ(m_pView->topLevelItemCount(), 0);
        m_pDoc->m_bOpenComplete = true;
        const QString built = TraceOf([] { QCoreApplication::processEvents(); });
        EXPECT_EQ(built.count(QStringLiteral("Updating Nav Tree.\n")), 1);
        EXPECT_TRUE(built.contains(QStringLiteral("Added 6 items to tree.\n")));
        ASSERT_EQ(m_pView->topLevelItemCount(), 1);
        EXPECT_EQ(m_pView->topLevelItem(0)->child(0)->child(1), Item("h1b"));
        EXPECT_EQ(m_pView->currentItem(), Item(row.movedTo ? row.movedTo : "h2"));
        EXPECT_EQ(Announced(), announced);
        // Nothing waits any longer.
        EXPECT_FALSE(TraceOf([] { QCoreApplication::processEvents(); }).contains(QStringLiteral("Nav Tree")));
    }
    // Once open, at once.
    m_pView = std::make_unique<CNavView>(*m_pDoc);
    const QString built = TraceOf([&] { m_pView->OnUpdate(nullptr, kHintNavTree, nullptr); });
    EXPECT_EQ(built.count(QStringLiteral("Updating Nav Tree.\n")), 1);
    EXPECT_EQ(m_pView->topLevelItemCount(), 1);
}

// After the open, while the SMIL files after the first are still mapped from the event loop, the tree waits
// for the whole map: it is built once, when the document tells of it at the mapping's end, and shows the
// point the book is at then.
TEST_F(NavViewTest, WhileTheRestOfTheSpineIsMappedTheTreeWaitsForTheWholeMap)
{
    m_pDoc->m_navMap.SetCurrentNavPoint(Point("h1a"));
    m_pDoc->m_bOpenComplete = false;
    m_pView = std::make_unique<CNavView>(*m_pDoc);
    m_pDoc->m_pPendingSpine = std::make_unique<CLektoDoc::SPendingSpine>();
    const QString waiting = TraceOf(
        [&]
        {
            m_pView->OnUpdate(nullptr, kHintNavTree | kHintNavPoint, nullptr);
            m_pDoc->m_bOpenComplete = true;
            QCoreApplication::processEvents();
            m_pView->OnUpdate(nullptr, kHintNavTree, nullptr);
            QCoreApplication::processEvents();
        });
    EXPECT_FALSE(waiting.contains(QStringLiteral("Updating Nav Tree.\n")));
    EXPECT_EQ(m_pView->topLevelItemCount(), 0);
    DocumentMovesTo("h2");
    const int announced = Announced();
    const QString built = TraceOf([&] { m_pDoc->FinishSpineMapping(); });
    EXPECT_FALSE(m_pDoc->IsSpineMappingPending());
    EXPECT_EQ(built.count(QStringLiteral("Updating Nav Tree.\n")), 1);
    EXPECT_TRUE(built.contains(QStringLiteral("Added 6 items to tree.\n")));
    EXPECT_EQ(m_pView->currentItem(), Item("h2"));
    EXPECT_EQ(Announced(), announced);
    EXPECT_FALSE(TraceOf([] { QCoreApplication::processEvents(); }).contains(QStringLiteral("Nav Tree")));
}

TEST_F(NavViewTest, FindNextWithoutSearchTextOpensTheFindDialogFacingTheWay)
{
    DocumentMovesTo("h1");
    m_pView->OnUpdate(nullptr, HintWithCommand(kHintAudioClip, 32971), nullptr);
    ASSERT_TRUE(FindDialog::IsOpen());
    EXPECT_TRUE(FindDialog::Current()->UpButton()->isChecked());
    FindDialog::Close();
    m_pView->OnUpdate(nullptr, HintWithCommand(kHintAudioClip, 32970), nullptr);
    CFindDlg* dialog = FindDialog::Current();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->DownButton()->isChecked());
    // A second Find while it is open does nothing.
    EXPECT_TRUE(m_pView->OnCmdMsg(57636));
    EXPECT_EQ(FindDialog::Current(), dialog);
    // One search per dialog, by label, in the view's direction.
    dialog->TextEdit()->setText(QStringLiteral("two"));
    dialog->FindNextButton()->click();
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), Point("h2"));
    EXPECT_FALSE(FindDialog::IsOpen());
    EXPECT_EQ(m_pView->SearchText(), QStringLiteral("two"));
    // With a search text the find commands search at once.
    m_pView->OnUpdate(nullptr, HintWithCommand(kHintAudioClip, 32971), nullptr);
    EXPECT_FALSE(FindDialog::IsOpen());
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), Point("h2"));
    m_pView->OnUpdate(nullptr, HintWithCommand(kHintAudioClip, 32970), nullptr);
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), Point("h2"));
}

TEST_F(NavViewTest, APointRemovedWithoutATreeHintLeavesNoDanglingItem)
{
    QTreeWidgetItem* item = Item("h1a1");
    m_pDoc->m_navMap.RemoveNavPoint(Point("h1a"));
    // The items of the removed points find nothing: selecting one does nothing.
    EXPECT_EQ(m_pView->PointOf(item), nullptr);
    m_pView->setCurrentItem(item);
    EXPECT_EQ(Announced(), 0);
    DocumentMovesTo("h1b");
    EXPECT_EQ(m_pView->currentItem(), Item("h1b"));
    SCmdState state;
    m_pView->setCurrentItem(Item("h1a"));
    m_pView->OnCmdMsg(32999);
    ASSERT_TRUE(m_pView->OnUpdateCmdUI(32999, state));
    EXPECT_FALSE(state.bEnabled);
}

TEST_F(NavViewTest, EditNavPointCancelledChangesNothingAndOkApplies)
{
    m_pView->setCurrentItem(Item("h2"));
    CNavPoint* point = Point("h2");
    point->m_bstrClass = QStringLiteral("h1");
    for (const bool ok : {false, true})
    {
        SCOPED_TRACE(ok);
        m_pView->m_run = [ok](QDialog& dialog)
        {
            auto& edit = static_cast<CEditItemDlg&>(dialog);
            dialog.show();
            edit.LabelEdit()->setText(QStringLiteral("Caf\u00e9 Zw\u00f6lf"));
            edit.ClassEdit()->setText(QStringLiteral("h3"));
            if (ok)
                dialog.accept();
            else
                dialog.reject();
            return dialog.result();
        };
        m_pView->OnTextLabel();
        EXPECT_EQ(point->m_label.m_bstrText,
                  ok ? QStringLiteral("Caf\u00e9 Zw\u00f6lf") : QStringLiteral("Two"));
        EXPECT_EQ(point->m_bstrClass, ok ? QStringLiteral("h3") : QStringLiteral("h1"));
        EXPECT_EQ(Item("h2")->text(0), point->m_label.m_bstrText);
    }
}
} // namespace
