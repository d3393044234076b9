// Benchmark of the contents view filling its tree from the nav map of the synthetic book's NCX (5,000 nav
// points), against building a QTreeWidget of the same shape and labels directly, in the same run (at most 2
// times its time). Before the run, the filled tree must hold every point and follow the last one by its id.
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
#include <memory>

namespace
{
struct SNavBook
{
    QTemporaryDir dir;
    SSynthBook book;
    std::unique_ptr<CLektoDoc> doc;
};

SNavBook& Book()
{
    static SNavBook* book = []
    {
        auto* b = new SNavBook;
        SSynthBookOptions options;
        options.nSmilFiles = 50;
        options.nPars = 5000;
        options.nLargestSmilPars = 500;
        if (!b->dir.isValid() || !WriteSynthBook(b->dir.path(), options, b->book))
            FailSetUp("could not write the synthetic book");
        b->doc = std::make_unique<CLektoDoc>();
        b->doc->m_bAlive = false;
        if (!b->doc->ReadNcx(b->book.ncxPath) || b->doc->m_navMap.GetSize() < 5000)
            FailSetUp("the synthetic NCX did not give 5,000 nav points");
        return b;
    }();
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
    return RunBenchmarksAndRatio(argc, argv, "navview_fill_vs_direct_tree", 5, 2.0, DirectTree, ViewTree);
}
