// An NCX: the nav map, page list, navigation lists and custom tests read, then written back and saved.
#include "fuzz/fuzzsupport.h"
#include "model/nav/navlistcollection.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/records/customtest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFile(data, size, QStringLiteral("fuzz.ncx"));
    CDTBook3NCX ncx;
    CNavMap map;
    if (!ncx.Load(&map, path))
        return 0;
    CPageMap pages;
    ncx.BuildPageMap(&pages);
    CNavListCollection lists;
    ncx.ReadNavLists(lists);
    CCustomTestList tests;
    ncx.ReadCustomTests(tests);
    ncx.GetDepth();
    ncx.WritePageList(&pages);
    ncx.WriteNavLists(lists);
    ncx.WriteCustomTests(tests);
    ncx.Save(&map, FuzzFolder() + QStringLiteral("/saved.ncx"));
    return 0;
}
