// Finding books for the shelf: search paths, folder trees, distInfo files and addresses, one book's
// identity, and deleting a book's files.
#include "model/bookshelf/bookshelf.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/distinfo/distinfo.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/ncc/dtbook2ncc.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/package/manifestlist.h"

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
    if (IsAddress(location))
        return AddBooksFromUrl(location);
    if (EndsWithDistInfo(location))
        return AddBooksFromDistInfoFile(NormalizeSeparators(location));
    return AddBooksFromFolder(location);
}

int CBookShelf::AddBooksFromFolder(const QString& folderIn)
{
    const QString folder = SearchPathForm(folderIn);
    TraceLog(QStringLiteral("Getting books from path ") + folder + QStringLiteral(".\n"));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
    {
        RemoveSearchPath(folder);
        return 0;
    }
    TraceLog(QStringLiteral("Adding books...\n"));
    int found = 0;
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
        std::vector<QString> nccFiles;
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
                nccFiles.push_back(current + name);
            else if (name.endsWith(QLatin1String(".opf"), Qt::CaseInsensitive))
                packageFiles.push_back(current + name);
        }
        for (const QString& file : nccFiles)
            AddBook(file, kKindNcc);
        for (const QString& file : packageFiles)
            AddBook(file, kKindPackage);
        found += static_cast<int>(nccFiles.size() + packageFiles.size());
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            pending.push_back(*it);
    }
    return found;
}

int CBookShelf::AddBooksFromUrl(const QString& addressIn)
{
    QString address = NormalizeSeparators(addressIn);
    if (!address.endsWith(kDistInfoName))
    {
        if (!address.endsWith(QLatin1Char('/')))
            address += QLatin1Char('/');
        address += kDistInfoName;
    }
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

bool CBookShelf::ReadDistInfo(const QString& path, QStringList& packagePaths)
{
    packagePaths.clear();
    // Validated against the shipped DTD; the parser never fetches a DTD or an entity from the network. A
    // distribution on a server only names packages on servers.
    CDistInfo distInfo;
    // No books can also be a valid file that lists none: a document that did not load leaves the template
    // in place, whose path is its resource ("#8513").
    if (!distInfo.Load(path) &&
        (distInfo.GetPath().isEmpty() || distInfo.GetPath().startsWith(QLatin1Char('#'))))
        return false;
    for (const CDistInfoItem& item : distInfo.m_items)
        if (!item.m_bstrPkgRef.isEmpty())
            packagePaths.append(item.m_bstrPkgRef);
    return true;
}

int CBookShelf::AddBooksFromDistInfo(const QString& distInfoPath, const QStringList& packagePaths)
{
    TraceLog(QStringLiteral("Getting books from ") + distInfoPath + QStringLiteral(".\n"));
    int added = 0;
    for (const QString& package : packagePaths)
        if (AddBook(package, kKindPackage))
            ++added;
    TraceLog(QString::number(added) + QStringLiteral(" books found.\n"));
    return added;
}

// ---- One book --------------------------------------------------------------------------------------------

int CBookShelf::AddBook(const QString& path, int kind)
{
    if (path.isEmpty())
        return 0;
    const auto done = [](int result)
    {
        TraceLog(QStringLiteral("Cleaning up.\n"));
        TraceLog(result ? QStringLiteral("Book added, OK.\n") : QStringLiteral("Book not added.\n"));
        return result;
    };
    QString uid;
    QString title;
    AUDIOINFO clip;
    if (kind == kKindPackage)
    {
        TraceLog(QStringLiteral("Adding NISO book.\n"));
        if (!m_pPackageReader)
            m_pPackageReader = std::make_unique<CDTBook3Package>();
        CDTBook3Package& package = *m_pPackageReader;
        if (!package.Load(path))
            return done(0);
        QString id;
        package.GetIdentifier(uid, id);
        title = package.GetTitle();
        const QString href =
            package.GetAttribute(package.GetManifestItem(QStringLiteral("ncx")), QStringLiteral("href"));
        if (href.isEmpty())
            return done(0);
        if (!m_pNcxReader)
            m_pNcxReader = std::make_unique<CDTBook3NCX>();
        if (!m_pNcxReader->Load(nullptr, GetFolderPart(path) + NormalizeSeparators(href)))
        {
            TraceLog(QStringLiteral("ERROR! Failed to load NCX.\n"));
            return done(0);
        }
        m_pNcxReader->GetTitleAudio(clip);
    }
    else if (kind == kKindNcc)
    {
        TraceLog(QStringLiteral("Getting Daisy 2.X book.\n"));
        CDTBook2NCC ncc;
        // Read with maps: a file whose body has no title element and no h1 is no book.
        CNavMap navMap;
        CPageMap pageMap;
        if (!ncc.Load(path, &navMap, &pageMap))
            return done(0);
        TraceLog(QStringLiteral("Checking for book on bookshelf.\n"));
        TraceLog(QStringLiteral("Checking for identifier...\n"));
        uid = ncc.GetIdentifier();
        TraceLog(uid + QStringLiteral(".\n"));
        title = ncc.GetTitle();
        TraceLog(title + QStringLiteral(".\n"));
        ncc.GetTitleAudio(clip);
    }
    else
        return done(1);

    // Promoted only once every file of the book has loaded: a book that does not load changes nothing.
    if (FindAndPromoteItem(title, uid, path))
    {
        m_items.GetAt(0)->m_titleAudio = clip;
        return done(1);
    }
    TraceLog(QStringLiteral("Adding ") + title + QStringLiteral(" to bookshelf.\n"));
    auto item = std::make_unique<CBookShelfItem>();
    item->m_bstrTitle = title.left(CBookShelfItem::kMaxTitleLength);
    item->m_bstrUid = uid;
    item->m_bstrPath = path;
    item->m_titleAudio = clip;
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
