#pragma once

#include "model/bookshelf/bookshelfitem.h"
#include "model/xml/xmldomdoc.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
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
    // Takes the item and puts it at the top; the cursor does not move. Always 1.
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

private:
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
    std::unique_ptr<CDTBook3Package> m_pPackageReader;
    std::unique_ptr<CDTBook3NCX> m_pNcxReader;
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
