// A bookshelf file: its books, last marks and bookmarks read, a book promoted, then saved. Files that name
// search paths are passed over: a search path is walked on the file system (or read over the network) by
// design, which a fuzzer must not do.
#include "fuzz/fuzzsupport.h"
#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/xml/xmldomdoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFile(data, size, QStringLiteral("bookshelf.xml"));
    {
        // Asked of the file as the shelf's own parser reads it, entities and all.
        CXmlDomDoc probe;
        CXmlNodeList paths;
        if (probe.Load(path) && probe.SelectNodes(QStringLiteral("//searchPaths/path"), paths) &&
            !paths.empty())
            return 0;
    }
    CBookShelf shelf;
    if (!shelf.Load(path))
        return 0;
    int steps = 0;
    QString title;
    QString uid;
    for (CBookShelfItem* item = shelf.GetFirstItem(); item; item = shelf.GetNextItem())
    {
        if (++steps > shelf.GetItemCount())
            abort(); // the cursor must end
        title = item->m_bstrTitle;
        uid = item->m_bstrUid;
    }
    if (shelf.GetItemCount() > 0)
        shelf.FindAndPromoteItem(title, uid, FuzzFolder() + QStringLiteral("/book.opf"));
    shelf.Save(FuzzFolder() + QStringLiteral("/saved-bookshelf.xml"));
    return 0;
}
