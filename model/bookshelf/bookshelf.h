#pragma once

#include "model/bookshelf/bookshelfitem.h"
#include "model/xml/xmldomdoc.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class CDTBook3NCX;
class CDTBook3Package;

// The bookshelf: "bookshelf.xml" (template 8512) with its items and search paths. One "bookmarkSet" element
// per book identifier keeps the book's title, title clip, last mark, bookmarks and highlights; elements of
// books taken off the shelf stay in the file, marked "removed", so that their marks come back with the
// book but the book does not come back by itself. Books are found on the search paths: folders (searched
// without following symbolic links to folders), distInfo files and http(s) addresses of distributions.
class CBookShelf : public CXmlDomDoc
{
public:
    static constexpr int kTemplateId = 8512;
    // Book file kinds of AddBook.
    static constexpr int kKindPackage = 1;
    static constexpr int kKindNcc = 2;

    CBookShelf();
    ~CBookShelf() override;

    using CXmlDomDoc::Load;
    // Loads the file (a missing one leaves the empty template; the next Save creates it), reads the items,
    // then scans the shared books folder and the stored search paths. 1 when the shelf is ready; 0 when the
    // path is refused or an existing file does not load: that file is then never saved over by this shelf.
    int Load(const QString& path, int flags = 0) override;
    // Load as the program starts: the file and its items at once, while the books of the shared books folder
    // and of the stored search paths are read on a worker thread (an ncc.html's clean-up may take seconds).
    // The scan is completed from this thread's event loop once they are read, or at once by FinishScan;
    // its messages are told then, in the order a scan on this thread would have told them. Until then the
    // search paths are the ones the file lists. 1 when the file loaded (the scan follows).
    int LoadWithScanInBackground(const QString& path);
    // Completes a scan that reads in the background: waits for its reads, puts its books on the shelf,
    // lists its search paths and tells its messages. Nothing without one.
    void FinishScan();
    // Drops a scan that reads in the background, stopping its reads at once: the shelf keeps its items and
    // the search paths the file lists. Nothing without one.
    void CancelScan();
    bool IsScanPending() const { return m_pScan != nullptr; }
    // Writes the search paths and the items, then the file through a temporary file and a rename. 0 without
    // writing when the shelf holds no item and the file holds no book either, or when the path is the file
    // that did not load.
    int Save(const QString& path = QString()) override;

    // ---- The item cursor ------------------------------------------------------------------------------
    CBookShelfItem* GetFirstItem();
    CBookShelfItem* GetLastItem();
    CBookShelfItem* GetNextItem();
    CBookShelfItem* GetPrevItem();
    CBookShelfItem* GetCurrentItem() const;
    CBookShelfItem* GetItemAt(int index);
    // Takes the item and puts it at the top; the cursor does not move. Always 1. While a scan reads in the
    // background the item stays above the books the scan puts on the shelf, as if it had come after.
    int InsertItemAtTop(std::unique_ptr<CBookShelfItem> item);
    // Deletes the item at the index; the cursor steps back when it was at or after it. 0 for a bad index.
    int RemoveItemAt(int index);
    // The first item of this identifier and title (titles compared by their first 256 characters) gets the
    // path and moves to the top; 1, or 0 when there is none.
    int FindAndPromoteItem(const QString& title, const QString& uid, const QString& path);
    int GetItemCount() const { return m_items.GetSize(); }
    // Whether the shelf knows a book of the identifier: one of its items, or a book taken off it whose marks
    // the file keeps for its return (both are kept under the identifier alone).
    bool HoldsUid(const QString& uid) const;

    // ---- Finding books ----------------------------------------------------------------------------------
    // Scans a folder or address and lists it when books were found there; 0 for an empty path, one already
    // listed, or one without books.
    int AddSearchPath(const QString& path);
    // Unlists a path; the books under it lose their paths unless a remaining search path covers it. 0 only
    // for an empty path.
    int RemoveSearchPath(const QString& path);
    // The number of books found at a folder, an http(s) address or a local "distinfo.dinf".
    int AddBooksFrom(const QString& location);
    // The number of book files ("ncc.html", "*.opf", any letter case) in the folder tree, read or not.
    int AddBooksFromFolder(const QString& folder);
    // The books of the distInfo file of a distribution address.
    int AddBooksFromUrl(const QString& address);
    // Adds each package of a distInfo file; the number added. The package paths are those the distInfo
    // lists, relative ones resolved against its folder.
    int AddBooksFromDistInfo(const QString& distInfoPath, const QStringList& packagePaths);
    // Reads a book's identity (kind 1 a package, kind 2 an ncc.html) and puts it at the top of the shelf;
    // a book already there is promoted with the new path. 1 when the book is on the shelf; 0 when its files
    // cannot be read.
    int AddBook(const QString& path, int kind);
    // Deletes the regular files a package lists inside its folder, then the package, and removes the item.
    // 1 when files were deleted and the item removed; 0 otherwise (DAISY 2.02 books are never deleted).
    int DeleteBook(int index);

    QStringList m_arrSearchPaths;
    CBookShelfItemList m_items;
    int m_nCurrent = 0;

    // A book's identity as its files give it: what AddBook reads before it changes the shelf.
    struct SBookRead
    {
        bool bRead = false;
        QString uid;
        QString title;
        AUDIOINFO clip;
    };
    // A distInfo file's package paths; bRead false when it does not load.
    struct SDistInfoRead
    {
        bool bRead = false;
        QStringList packages;
    };

private:
    struct SScan;
    // The shelf's own readers of packages and NCX files, or a worker thread's.
    struct SReaders
    {
        std::unique_ptr<CDTBook3Package> pPackage;
        std::unique_ptr<CDTBook3NCX> pNcx;
    };
    // Loads the file and reads its items: the first steps of Load.
    bool LoadFile(const QString& path, int flags);
    // The shared books folder (empty when there is none) and the other search paths the file lists.
    std::pair<QString, QStringList> StoredLocations();
    // Scans the books folder (listed whether or not books are there) and offers each stored path to
    // AddSearchPath: the last steps of Load.
    void ScanLocations(const QString& books, const QStringList& stored);
    // The book files of a folder tree in the order a scan adds them (each folder's ncc.html files, then its
    // packages, then its sub-folders, depth first), with their kinds; false when the folder is none.
    static bool ListBookFiles(const QString& folder, std::vector<std::pair<QString, int>>& files);
    // The address of the distInfo file of a distribution address.
    static QString DistInfoAddress(const QString& address);
    static SBookRead ReadBook(const QString& path, int kind, SReaders& readers);
    static SDistInfoRead ReadDistInfoFile(const QString& path);
    // Reads every book and distInfo file the scan of the locations will read (on the worker thread).
    static void PrefetchLocations(SScan& scan);
    static void PrefetchBook(SScan& scan, const QString& path, int kind, SReaders& readers);
    // AddBook's and ReadDistInfo's reads: from a scan's prefetched reads while it is completed, else from
    // the files.
    SBookRead ReadBookNow(const QString& path, int kind);
    // Completes a scan that reads in the background before an operation that needs the whole shelf (not
    // while the scan itself is being completed).
    void CompletePendingScan();
    bool IsCompletingScan() const;
    // An item put at the top while a scan reads in the background, to stay above the books it finds.
    void NoteInsertedDuringScan(const CBookShelfItem* item);

    void ReadItems();
    void ReadMarks(const CXmlNode& set, CBookShelfItem& item) const;
    void WriteItem(CBookShelfItem& item, const CXmlNode& set);
    // The "bookmarkSet" elements of the file by identifier (the first of each), built in one walk.
    QHash<QString, CXmlNode> BookmarkSets() const;
    CXmlNode NewBookmarkSet(const CXmlNode& collection);
    // The "searchPaths" or "collection" element.
    CXmlNode TopElement(const char* name);
    CXmlNode Child(const CXmlNode& parent, const char* name) const;
    QString ChildText(const CXmlNode& parent, const char* name) const;
    void SetChildText(const CXmlNode& parent, const char* name, const QString& text);
    // The package paths a distInfo file lists; false when it does not load.
    bool ReadDistInfo(const QString& path, QStringList& packagePaths);
    int AddBooksFromDistInfoFile(const QString& path);

    // Readers of the books' packages and NCX files, made once and reused by every AddBook: a scan reads
    // hundreds of small files.
    SReaders m_readers;
    // The scan that reads in the background, until it is completed or dropped.
    std::unique_ptr<SScan> m_pScan;
    // The file that existed but did not load: never written over.
    QString m_strUnreadableFile;
    // What an item last wrote, and where: an unchanged item is not written again (the shelf is saved at
    // every change of position).
    struct SWrittenItem
    {
        SWrittenItem() = default;
        SWrittenItem(const CBookShelfItem& item, const CXmlNode& element);
        bool Matches(const CBookShelfItem& item) const;

        QString title;
        QString uid;
        QString clipSrc;
        int clipBegin = 0;
        int clipEnd = 0;
        BOOKMARK lastMark;
        std::vector<BOOKMARK> bookmarks;
        std::vector<BOOKMARK> highlights; // start and end of each
        CXmlNode set;
    };
    QHash<const CBookShelfItem*, SWrittenItem> m_written;
    // The item that last wrote the element of each identifier.
    QHash<QString, const CBookShelfItem*> m_setWriter;
};
