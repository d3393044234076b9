// Finding books for the shelf: search paths, folder trees, distInfo files and addresses, one book's
// identity, and deleting a book's files.
#include "model/bookshelf/bookshelfscan.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/distinfo/distinfo.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/ncc/dtbook2ncc.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/package/manifestlist.h"
#include "platform/tidy/tidy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
constexpr int kIdsNoDistInfo = 2027;
const QString kDistInfoName = QStringLiteral("distinfo.dinf");

bool EndsWithDistInfo(const QString& path)
{
    return path.endsWith(kDistInfoName, Qt::CaseInsensitive);
}

// A search path as it is listed: '/' separators and a trailing '/', except for a distInfo file.
QString SearchPathForm(const QString& path)
{
    QString form = NormalizeSeparators(path.trimmed());
    if (!form.isEmpty() && !form.endsWith(QLatin1Char('/')) && !EndsWithDistInfo(form))
        form += QLatin1Char('/');
    return form;
}

// The device and inode of an existing folder; false when it cannot be read.
bool FolderIdentity(const QString& path, std::pair<quint64, quint64>& id)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    id = {static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
    return true;
}

// Two search paths name the same place: addresses compared ignoring case, as before; local paths exactly
// or as the same folder (a folder on a disc written in capitals may be typed either way). Local paths that
// differ only in case are different folders on this system.
bool SameSearchPath(const QString& a, const QString& b)
{
    if (IsAddress(a) || IsAddress(b))
        return a.compare(b, Qt::CaseInsensitive) == 0;
    if (a == b)
        return true;
    std::pair<quint64, quint64> idA;
    std::pair<quint64, quint64> idB;
    return FolderIdentity(a, idA) && FolderIdentity(b, idB) && idA == idB;
}

// The folder or address lies under the search path.
bool IsUnder(const QString& path, const QString& searchPath)
{
    return path.startsWith(searchPath, IsAddress(searchPath) ? Qt::CaseInsensitive : Qt::CaseSensitive);
}
} // namespace

// ---- Search paths --------------------------------------------------------------------------------------

int CBookShelf::AddSearchPath(const QString& pathIn)
{
    CompletePendingScan();
    const QString path = SearchPathForm(pathIn);
    if (path.isEmpty())
        return 0;
    for (const QString& listed : std::as_const(m_arrSearchPaths))
        if (SameSearchPath(listed, path))
            return 0;
    if (AddBooksFrom(path) <= 0)
        return 0;
    m_arrSearchPaths.append(path);
    return 1;
}

int CBookShelf::RemoveSearchPath(const QString& pathIn)
{
    CompletePendingScan();
    const QString path = SearchPathForm(pathIn);
    if (path.isEmpty())
        return 0;
    for (int i = static_cast<int>(m_arrSearchPaths.size()) - 1; i >= 0; --i)
        if (SameSearchPath(m_arrSearchPaths.at(i), path))
            m_arrSearchPaths.removeAt(i);
    for (const QString& remaining : std::as_const(m_arrSearchPaths))
        if (IsUnder(path, remaining))
            return 1;
    // A book that a remaining search path (a folder inside the removed one) still covers keeps its path.
    const auto covered = [this](const QString& folder)
    {
        return std::any_of(m_arrSearchPaths.cbegin(), m_arrSearchPaths.cend(),
                           [&](const QString& remaining) { return IsUnder(folder, remaining); });
    };
    for (int i = m_items.GetUpperBound(); i >= 0; --i)
    {
        CBookShelfItem* item = m_items.GetAt(i);
        const QString folder = GetFolderPart(item->m_bstrPath);
        if (!item->m_bstrPath.isEmpty() && IsUnder(folder, path) && !covered(folder))
            item->m_bstrPath.clear();
    }
    return 1;
}

// ---- Scanning --------------------------------------------------------------------------------------------

int CBookShelf::AddBooksFrom(const QString& location)
{
    CompletePendingScan();
    if (IsAddress(location))
        return AddBooksFromUrl(location);
    if (EndsWithDistInfo(location))
        return AddBooksFromDistInfoFile(NormalizeSeparators(location));
    return AddBooksFromFolder(location);
}

bool CBookShelf::ListBookFiles(const QString& folder, std::vector<std::pair<QString, int>>& files)
{
    files.clear();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // Depth first, each folder's own books before its sub-folders, as a recursive walk would go; without
    // recursion, so a deep tree cannot exhaust the stack. Symbolic links to folders are not followed, and a
    // folder seen before (a bind mount of its own parent) is not walked again.
    std::vector<QString> pending{folder};
    QSet<std::pair<quint64, quint64>> seen;
    while (!pending.empty())
    {
        const QString current = pending.back();
        pending.pop_back();
        std::pair<quint64, quint64> id;
        if (!FolderIdentity(current, id) || seen.contains(id))
            continue;
        seen.insert(id);
        const QFileInfoList entries = QDir(current).entryInfoList(
            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        std::vector<QString> packageFiles;
        std::vector<QString> folders;
        for (const QFileInfo& entry : entries)
        {
            const QString name = entry.fileName();
            if (entry.isDir())
            {
                if (!entry.isSymLink())
                    folders.push_back(current + name + QLatin1Char('/'));
            }
            else if (name.compare(QLatin1String("ncc.html"), Qt::CaseInsensitive) == 0)
                files.emplace_back(current + name, kKindNcc);
            else if (name.endsWith(QLatin1String(".opf"), Qt::CaseInsensitive))
                packageFiles.push_back(current + name);
        }
        for (const QString& file : packageFiles)
            files.emplace_back(file, kKindPackage);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            pending.push_back(*it);
    }
    return true;
}

int CBookShelf::AddBooksFromFolder(const QString& folderIn)
{
    CompletePendingScan();
    const QString folder = SearchPathForm(folderIn);
    TraceLog(QStringLiteral("Getting books from path ") + folder + QStringLiteral(".\n"));
    std::vector<std::pair<QString, int>> files;
    if (!ListBookFiles(folder, files))
    {
        RemoveSearchPath(folder);
        return 0;
    }
    TraceLog(QStringLiteral("Adding books...\n"));
    for (const auto& [file, kind] : files)
        AddBook(file, kind);
    return static_cast<int>(files.size());
}

QString CBookShelf::DistInfoAddress(const QString& addressIn)
{
    QString address = NormalizeSeparators(addressIn);
    if (!address.endsWith(kDistInfoName))
    {
        if (!address.endsWith(QLatin1Char('/')))
            address += QLatin1Char('/');
        address += kDistInfoName;
    }
    return address;
}

int CBookShelf::AddBooksFromUrl(const QString& addressIn)
{
    CompletePendingScan();
    const QString address = DistInfoAddress(addressIn);
    QStringList packages;
    if (ReadDistInfo(address, packages))
        return AddBooksFromDistInfo(address, packages);
    MessageBoxById(kIdsNoDistInfo, address);
    RemoveSearchPath(address);
    return 0;
}

int CBookShelf::AddBooksFromDistInfoFile(const QString& path)
{
    QStringList packages;
    return ReadDistInfo(path, packages) ? AddBooksFromDistInfo(path, packages) : 0;
}

CBookShelf::SDistInfoRead CBookShelf::ReadDistInfoFile(const QString& path)
{
    SDistInfoRead read;
    // Validated against the shipped DTD; the parser never fetches a DTD or an entity from the network. A
    // distribution on a server only names packages on servers.
    CDistInfo distInfo;
    // No books can also be a valid file that lists none: a document that did not load leaves the template
    // in place, whose path is its resource ("#8513").
    if (!distInfo.Load(path) &&
        (distInfo.GetPath().isEmpty() || distInfo.GetPath().startsWith(QLatin1Char('#'))))
        return read;
    read.bRead = true;
    for (const CDistInfoItem& item : distInfo.m_items)
        if (!item.m_bstrPkgRef.isEmpty())
            read.packages.append(item.m_bstrPkgRef);
    return read;
}

int CBookShelf::AddBooksFromDistInfo(const QString& distInfoPath, const QStringList& packagePaths)
{
    CompletePendingScan();
    TraceLog(QStringLiteral("Getting books from ") + distInfoPath + QStringLiteral(".\n"));
    int added = 0;
    for (const QString& package : packagePaths)
        if (AddBook(package, kKindPackage))
            ++added;
    TraceLog(QString::number(added) + QStringLiteral(" books found.\n"));
    return added;
}

// ---- The reads of a scan on a worker thread -------------------------------------------------------------

// The same locations in the same order as ScanLocations, each read the way AddBooksFrom reads it.
void CBookShelf::PrefetchLocations(SScan& scan)
{
    // Nothing of the reads reaches the user from this thread: their messages and cues are kept with them.
    CDeferredReports deferred;
    CTidy::SetStopFlagForThisThread(&scan.bStop);
    SReaders readers;
    const auto distInfo = [&](const QString& path) -> const SDistInfoRead&
    {
        auto it = scan.distInfos.find(path);
        if (it == scan.distInfos.end())
        {
            SScan::SDistInfo entry;
            entry.read = ReadDistInfoFile(path);
            entry.reports = deferred.Take();
            it = scan.distInfos.insert(path, std::move(entry));
        }
        return it->read;
    };
    const auto location = [&](const QString& where)
    {
        QStringList packages;
        if (IsAddress(where))
            packages = distInfo(DistInfoAddress(where)).packages;
        else if (EndsWithDistInfo(where))
            packages = distInfo(NormalizeSeparators(where)).packages;
        else
        {
            std::vector<std::pair<QString, int>> files;
            ListBookFiles(SearchPathForm(where), files);
            for (const auto& [file, kind] : files)
                PrefetchBook(scan, file, kind, readers);
            return;
        }
        for (const QString& package : packages)
            PrefetchBook(scan, package, kKindPackage, readers);
    };
    if (!scan.booksFolder.isEmpty())
        location(scan.booksFolder);
    for (const QString& searchPath : std::as_const(scan.stored))
        if (!scan.bStop.load())
            location(searchPath);
    CTidy::SetStopFlagForThisThread(nullptr);
}

void CBookShelf::PrefetchBook(SScan& scan, const QString& path, int kind, SReaders& readers)
{
    const QString key = BookReadKey(kind, path);
    if (scan.bStop.load() || path.isEmpty() || scan.books.contains(key))
        return;
    CDeferredReports* deferred = CDeferredReports::ForThisThread();
    SScan::SBook entry;
    entry.read = ReadBook(path, kind, readers);
    if (deferred)
        entry.reports = deferred->Take();
    // A read that was stopped is no read: the scan reads the book itself if it ever needs it.
    if (!scan.bStop.load())
        scan.books.insert(key, std::move(entry));
}

// ---- One book --------------------------------------------------------------------------------------------

CBookShelf::SBookRead CBookShelf::ReadBook(const QString& path, int kind, SReaders& readers)
{
    SBookRead read;
    if (kind == kKindPackage)
    {
        TraceLog(QStringLiteral("Adding NISO book.\n"));
        if (!readers.pPackage)
            readers.pPackage = std::make_unique<CDTBook3Package>();
        CDTBook3Package& package = *readers.pPackage;
        if (!package.Load(path))
            return read;
        QString id;
        package.GetIdentifier(read.uid, id);
        read.title = package.GetTitle();
        const QString href =
            package.GetAttribute(package.GetManifestItem(QStringLiteral("ncx")), QStringLiteral("href"));
        if (href.isEmpty())
            return read;
        if (!readers.pNcx)
            readers.pNcx = std::make_unique<CDTBook3NCX>();
        if (!readers.pNcx->Load(nullptr, GetFolderPart(path) + NormalizeSeparators(href)))
        {
            TraceLog(QStringLiteral("ERROR! Failed to load NCX.\n"));
            return read;
        }
        readers.pNcx->GetTitleAudio(read.clip);
    }
    else if (kind == kKindNcc)
    {
        TraceLog(QStringLiteral("Getting Daisy 2.X book.\n"));
        CDTBook2NCC ncc;
        // Read with maps: a file whose body has no title element and no h1 is no book.
        CNavMap navMap;
        CPageMap pageMap;
        if (!ncc.Load(path, &navMap, &pageMap))
            return read;
        TraceLog(QStringLiteral("Checking for book on bookshelf.\n"));
        TraceLog(QStringLiteral("Checking for identifier...\n"));
        read.uid = ncc.GetIdentifier();
        TraceLog(read.uid + QStringLiteral(".\n"));
        read.title = ncc.GetTitle();
        TraceLog(read.title + QStringLiteral(".\n"));
        ncc.GetTitleAudio(read.clip);
    }
    read.bRead = true;
    return read;
}

int CBookShelf::AddBook(const QString& path, int kind)
{
    if (path.isEmpty())
        return 0;
    CompletePendingScan();
    const auto done = [](int result)
    {
        TraceLog(QStringLiteral("Cleaning up.\n"));
        TraceLog(result ? QStringLiteral("Book added, OK.\n") : QStringLiteral("Book not added.\n"));
        return result;
    };
    if (kind != kKindPackage && kind != kKindNcc)
        return done(1);
    const SBookRead read = ReadBookNow(path, kind);
    if (!read.bRead)
        return done(0);
    const QString& title = read.title;
    const QString& uid = read.uid;

    // Promoted only once every file of the book has loaded: a book that does not load changes nothing.
    if (FindAndPromoteItem(title, uid, path))
    {
        m_items.GetAt(0)->m_titleAudio = read.clip;
        return done(1);
    }
    TraceLog(QStringLiteral("Adding ") + title + QStringLiteral(" to bookshelf.\n"));
    auto item = std::make_unique<CBookShelfItem>();
    item->m_bstrTitle = title.left(CBookShelfItem::kMaxTitleLength);
    item->m_bstrUid = uid;
    item->m_bstrPath = path;
    item->m_titleAudio = read.clip;
    // A book that was on the shelf before gets back its last mark and bookmarks.
    for (const CXmlNode& set : ElementsNamed("bookmarkSet"))
        if (GetAttribute(set, QStringLiteral("uid")) == uid)
        {
            ReadMarks(set, *item);
            break;
        }
    InsertItemAtTop(std::move(item));
    TraceLog(QStringLiteral("Added \"") + title + QStringLiteral("\".\n"));
    return done(1);
}

int CBookShelf::DeleteBook(int index)
{
    CompletePendingScan();
    if (index < 0 || index >= m_items.GetSize())
        return 0;
    CBookShelfItem* item = m_items.GetAt(index);
    if (item->m_bstrPath.isEmpty())
    {
        RemoveItemAt(index);
        return 0;
    }
    CDTBook3Package package;
    if (IsAddress(item->m_bstrPath) || !package.Load(item->m_bstrPath))
        return 0;
    CManifestList manifest;
    if (package.GetManifest(manifest) == 0)
        return 0;
    const QString folder = GetFolderPart(item->m_bstrPath);
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder.isEmpty())
        return 0;
    // Only regular files inside the package's folder: an href that leads out of it, an absolute one, a
    // symbolic link or a file behind a linked sub-folder is passed over.
    const auto deleteInside = [&](const QString& path)
    {
        const QFileInfo info(path);
        if (path.isEmpty() || info.isSymLink() || !info.isFile())
            return false;
        const QString parent = info.absoluteDir().canonicalPath();
        if (parent != canonicalFolder && !parent.startsWith(canonicalFolder + QLatin1Char('/')))
            return false;
        return QFile::remove(path);
    };
    int deleted = 0;
    for (const CManifestItem& entry : manifest)
        if (deleteInside(CDTBook3Package::ResolveInsideFolder(folder, entry.m_strHref)))
            ++deleted;
    if (deleteInside(item->m_bstrPath))
        ++deleted;
    if (deleted == 0)
        return 0;
    RemoveItemAt(index);
    return 1;
}
