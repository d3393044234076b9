// The project file beside a package: build parameters, page labels and navigation-list labels read into a
// book, then written back.
#include "fuzz/fuzzsupport.h"
#include "document/book/lektodoc.h"
#include "model/nav/navlist.h"
#include "model/nav/navtarget.h"
#include "model/nav/pagepoint.h"
#include "model/package/dtbook3package.h"

#include <memory>

// Runs the project file reader and writer on a hand-built book. The input becomes book.vxp; the
// document gets a package that has only a path in the same folder and is never loaded, four page
// points and one navigation list with two targets. The ids are fixed, so an input reaches these
// entries by naming them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFile(data, size, QStringLiteral("book.vxp"));
    CLektoDoc doc;
    doc.m_bAlive = false;
    doc.m_pPackage = std::make_unique<CDTBook3Package>();
    doc.m_pPackage->SetPath(FuzzFolder() + QStringLiteral("/book.opf"));
    for (const char* id : {"page_1", "p1", "front-1", "x"})
    {
        auto page = std::make_unique<CPagePoint>();
        page->m_bstrId = QString::fromLatin1(id);
        page->m_bAutoNumber = 0;
        doc.m_pageMap.Add(std::move(page));
    }
    CNavList list;
    list.m_bstrId = QStringLiteral("list01");
    for (const char* id : {"note1", "n2"})
    {
        CNavTarget target;
        target.m_bstrId = QString::fromLatin1(id);
        list.Add(target);
    }
    doc.m_navLists.Add(list);
    // Reading comes first, so the write works on whatever the input left in the book.
    doc.ReadProjectFile();
    doc.WriteProjectFile();
    return 0;
}
