// Benchmark of the contents view filling its tree from the nav map of the synthetic book's NCX (5,000 nav
// points), against building a QTreeWidget of the same shape and labels directly, in the same run (at most 2
// times its time). Before the run, the filled tree must hold every point and follow the last one by its id.
// Then a single mark in the shown tree of a 12-hour book (11,000 points): a point added in the middle of the
// book and removed again, the view updating its tree after each, against the same two items inserted into
// and removed from a shown QTreeWidget of the same tree and the view left as it is after a fill (at most 8
// times its time: the view, told only that the map changed, also walks the map and its items comparing ids
// and labels, a walk bound by memory that measured 3.5 to 5.7 times the insertion on a loaded machine), and
// against the whole fill each hint made before (at most 0.2 of it; 0.08 to 0.12 measured).
#include "app/views/navview.h"
#include "bench/benchsupport.h"
#include "bench/synthbook.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/nav/navpoint.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace
{
struct SNavBook
{
    QTemporaryDir dir;
    SSynthBook book;
    std::unique_ptr<CLektoDoc> doc;
};

// A synthetic book written and its NCX read into a document of its own that tells no view; the set-up
// fails unless the map holds the book's nav points.
SNavBook* MakeNavBook(int smilFiles, int pars, int navPoints)
{
    auto* b = new SNavBook;
    SSynthBookOptions options;
    options.nSmilFiles = smilFiles;
    options.nPars = pars;
    options.nLargestSmilPars = 500;
    options.nNavPoints = navPoints;
    if (!b->dir.isValid() || !WriteSynthBook(b->dir.path(), options, b->book))
        FailSetUp("could not write the synthetic book");
    b->doc = std::make_unique<CLektoDoc>();
    b->doc->m_bAlive = false;
    if (!b->doc->ReadNcx(b->book.ncxPath) || b->doc->m_navMap.GetSize() < navPoints)
        FailSetUp("the synthetic NCX did not give the book's nav points");
    return b;
}

SNavBook& Book()
{
    static SNavBook* book = MakeNavBook(50, 5000, 5000);
    return *book;
}

void AddDirect(QTreeWidgetItem* item, const CNavPoint* point)
{
    for (const CNavPoint* child = point->m_pFirstChild; child; child = child->m_pNextSibling)
    {
        auto* childItem = new QTreeWidgetItem(item, QStringList(child->m_label.m_bstrText));
        childItem->setData(0, Qt::UserRole, child->m_bstrId);
        AddDirect(childItem, child);
    }
}

void DirectTree()
{
    QTreeWidget tree;
    const CNavPoint* root = Book().doc->m_navMap.GetRootNavPoint();
    auto* rootItem = new QTreeWidgetItem(&tree, QStringList(root->m_label.m_bstrText));
    AddDirect(rootItem, root);
    rootItem->setExpanded(true);
    benchmark::DoNotOptimize(tree.topLevelItemCount());
}

bool ViewTree()
{
    CNavView view(*Book().doc);
    view.FillTree();
    return view.topLevelItemCount() == 1;
}

// ---- A single mark in a long book ----

struct SMarkBook
{
    SNavBook* nav = nullptr;
    CLektoDoc* doc = nullptr;
    std::unique_ptr<CNavView> view;
    QTreeWidget direct;
    // Where the mark goes: under a level-1 point in the middle of the book, before its third child.
    CNavPoint* parent = nullptr;
    CNavPoint* before = nullptr;
    QTreeWidgetItem* directParent = nullptr;
    int row = 0;
    int next = 0;
};

SMarkBook& MarkBook()
{
    static SMarkBook* book = []
    {
        auto* b = new SMarkBook;
        b->nav = MakeNavBook(120, 11000, 11000);
        b->doc = b->nav->doc.get();
        b->doc->m_bOpenComplete = true;
        CNavMap& map = b->doc->m_navMap;
        CNavPoint* root = map.GetRootNavPoint();
        int count = 0;
        for (CNavPoint* child = root->m_pFirstChild; child; child = child->m_pNextSibling)
            ++count;
        b->parent = root->m_pFirstChild;
        for (int i = 0; i < count / 2; ++i)
            b->parent = b->parent->m_pNextSibling;
        b->before = b->parent->m_pFirstChild->m_pNextSibling->m_pNextSibling;
        b->row = 2;
        b->view = std::make_unique<CNavView>(*b->doc);
        b->view->resize(400, 600);
        b->view->show();
        b->view->FillTree();
        // The same tree, shown, as a QTreeWidget of its own.
        b->direct.setHeaderHidden(true);
        b->direct.resize(400, 600);
        b->direct.show();
        auto* rootItem = new QTreeWidgetItem(QStringList(root->m_label.m_bstrText));
        AddDirect(rootItem, root);
        b->direct.addTopLevelItem(rootItem);
        rootItem->setExpanded(true);
        b->directParent = rootItem->child(count / 2);
        QApplication::processEvents();
        return b;
    }();
    return *book;
}

void ViewLeftAsFilled(QTreeWidget& tree)
{
    tree.selectionModel()->clear();
    tree.collapseAll();
    tree.topLevelItem(0)->setExpanded(true);
    tree.scrollToTop();
}

// A point added and removed in the map, told after each; tell is the tree's work then. False when the map
// refused the point.
bool MarkInMap(const std::function<void(const QString& id, bool bAdded)>& tell)
{
    SMarkBook& b = MarkBook();
    CNavMap& map = b.doc->m_navMap;
    auto point = std::make_unique<CNavPoint>();
    point->m_bstrId = QStringLiteral("mark_%1").arg(++b.next);
    point->m_label.m_bstrText = QStringLiteral("Mark");
    CNavPoint* raw = point.get();
    if (!map.AddNavPoint(raw, b.parent, b.before))
        return false;
    point.release();
    const QString id = raw->m_bstrId;
    tell(id, true);
    map.RemoveNavPoint(raw);
    tell(id, false);
    return true;
}

// The least a tree shown must do for one mark and its removal: the item put in at its place and taken out
// again, the view left as the contents view leaves it.
void DirectMark()
{
    SMarkBook& b = MarkBook();
    MarkInMap(
        [&b](const QString& id, bool bAdded)
        {
            if (bAdded)
            {
                auto* item = new QTreeWidgetItem(QStringList(QStringLiteral("Mark")));
                item->setData(0, Qt::UserRole, id);
                b.directParent->insertChild(b.row, item);
            }
            else
                delete b.directParent->takeChild(b.row);
            ViewLeftAsFilled(b.direct);
        });
}

// The same mark in the contents view, update being its work on the tree hint. False when the tree did not
// take the point or kept it.
bool ViewMark(const std::function<void(CNavView&)>& update)
{
    SMarkBook& b = MarkBook();
    bool bOk = true;
    return MarkInMap(
               [&](const QString& id, bool bAdded)
               {
                   update(*b.view);
                   bOk = (b.view->ItemOf(id) != nullptr) == bAdded && bOk;
               }) &&
           bOk;
}

bool UpdatedMark()
{
    return ViewMark([](CNavView& view) { view.UpdateTree(); });
}

bool FilledMark()
{
    return ViewMark([](CNavView& view) { view.FillTree(); });
}

void BM_DirectMark(benchmark::State& state)
{
    for (auto _ : state)
        DirectMark();
}

void BM_NavViewMark(benchmark::State& state)
{
    RunCheckedLoop(state, "the tree did not take the mark", UpdatedMark);
}

void BM_DirectTree(benchmark::State& state)
{
    for (auto _ : state)
        DirectTree();
}

void BM_NavViewFill(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ViewTree());
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        // The tree must hold every point, and following must find the last one by its id.
        CNavView view(*Book().doc);
        view.FillTree();
        CNavMap& map = Book().doc->m_navMap;
        CNavPoint* last = map.GetNavPointAt(map.GetSize() - 1);
        map.SetCurrentNavPoint(last);
        view.FollowCurrentNavPoint();
        if (!view.currentItem() || view.PointOf(view.currentItem()) != last)
        {
            std::fprintf(stderr, "the tree does not follow the nav map\n");
            return 2;
        }
    }
    benchmark::RegisterBenchmark("BM_DirectTree_5000", BM_DirectTree)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_NavViewFill_5000", BM_NavViewFill)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DirectMark_11000", BM_DirectMark)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_NavViewMark_11000", BM_NavViewMark)->Unit(benchmark::kMicrosecond);
    // A mark is timed in batches: one is too short for the timer's CPU figures.
    const auto batch = [](auto&& work)
    {
        return [work]
        {
            bool bOk = true;
            for (int i = 0; i < 20; ++i)
                bOk = work() && bOk;
            return bOk;
        };
    };
    const auto directBatch = batch(
        []
        {
            DirectMark();
            return true;
        });
    if (!ReportInterleavedRatio("navview_mark_vs_direct_insert", 7, 8.0, directBatch, batch(UpdatedMark)) ||
        !ReportInterleavedRatio("navview_mark_vs_fill", 5, 0.2, batch(FilledMark), batch(UpdatedMark)))
        return 1;
    return RunBenchmarksAndRatio(argc, argv, "navview_fill_vs_direct_tree", 5, 2.0, DirectTree, ViewTree);
}
