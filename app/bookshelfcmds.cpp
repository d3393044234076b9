// The application's operations on the bookshelf: loading and saving it, its items, the books of a location,
// the disc mounts, and the Open Book command.
#include "app/dialogs/bookshelfdlg.h"
#include "app/lektoapp.h"
#include "app/mainframe.h"
#include "app/mountwatcher.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/profilekeys.h"

#include <QStorageInfo>

#include <algorithm>

namespace
{
// Gives a path the one form in which this file compares paths: normalised separators and a slash
// at the end. An empty result would become "/", the root of everything, so callers test for an
// empty path first.
QString WithTrailingSlash(const QString& path)
{
    QString result = NormalizeSeparators(path);
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}
} // namespace

// Takes a fresh snapshot on each call. Volumes that are invalid or not ready stay in the list with
// ready set to false; ScanCdDrives is what skips them.
QList<SMountInfo> SystemMounts()
{
    QList<SMountInfo> mounts;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        mounts.append({WithTrailingSlash(volume.rootPath()), QString::fromUtf8(volume.fileSystemType()),
                       QString::fromUtf8(volume.device()), volume.isValid() && volume.isReady()});
    return mounts;
}

// Either sign is enough: a disc image on a loop device counts by its iso9660 type, and a disc in
// /dev/sr0 counts whatever its file system.
bool IsDiscMount(const SMountInfo& mount)
{
    return mount.fsType == QLatin1String("iso9660") || mount.fsType == QLatin1String("udf") ||
           mount.device.startsWith(QLatin1String("/dev/sr"));
}

// A folder counts as under itself. The slash on both sides keeps "/media/cd1" from passing as part
// of "/media/cd". Without the empty check an empty folder would turn into "/" and match every
// absolute path.
bool IsPathUnder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    return WithTrailingSlash(path).startsWith(WithTrailingSlash(folder));
}

// Answers 0 without a shelf, which ReloadBookshelf takes as failure. The file name is appended
// directly, so m_strUserDataFolder must already end in a separator.
int CLektoApp::LoadBookshelf()
{
    // A file that does not parse is reported by the parser and never saved over by this shelf.
    return m_pBookShelf ? m_pBookShelf->Load(m_strUserDataFolder + QStringLiteral("bookshelf.xml")) : 0;
}

int CLektoApp::LoadBookshelfAtStart()
{
    return m_pBookShelf
               ? m_pBookShelf->LoadWithScanInBackground(m_strUserDataFolder + QStringLiteral("bookshelf.xml"))
               : 0;
}

// The open documents fetch their bookmark data again even when the load failed; only the return
// value tells the two cases apart.
bool CLektoApp::ReloadBookshelf()
{
    const bool bLoaded = LoadBookshelf() != 0;
    for (const auto& doc : m_documents)
        doc->GetBookmarkData();
    return bLoaded;
}

void CLektoApp::SaveBookshelf()
{
    TraceLog(QStringLiteral("Saving Bookshelf.\n"));
    CDocApplication::SaveBookshelf();
}

// Takes ownership in every case: when it answers 0, a non-null item is destroyed with the
// parameter.
int CLektoApp::AddBookshelfItem(std::unique_ptr<CBookShelfItem> item)
{
    if (!item || !m_pBookShelf)
        return 0;
    m_pBookShelf->InsertItemAtTop(std::move(item));
    return 1;
}

// More than a count: the call goes to AddBooksFrom, so it works on the shelf itself.
int CLektoApp::CountBooksAt(const QString& location)
{
    return m_pBookShelf ? m_pBookShelf->AddBooksFrom(location) : 0;
}

// Rescans the ready discs, or just the one mounted at rootFilter, and returns the sum of what
// CountBooksAt reports for them.
int CLektoApp::ScanCdDrives(const QString& rootFilter)
{
    if (!m_pBookShelf || !m_mountTable)
        return 0;
    // The search paths are listed here directly: a scan at start completes first.
    m_pBookShelf->FinishScan();
    QList<SMountInfo> mounts = m_mountTable();
    // In a fixed order, as drive letters were.
    std::sort(mounts.begin(), mounts.end(),
              [](const SMountInfo& a, const SMountInfo& b) { return a.root < b.root; });
    // The filter gets the same form as the roots, so "/media/cd" matches "/media/cd/". An empty
    // filter must stay empty, since that means all discs.
    const QString filter = rootFilter.isEmpty() ? QString() : WithTrailingSlash(rootFilter);
    int found = 0;
    for (const SMountInfo& mount : mounts)
    {
        if (!IsDiscMount(mount) || !mount.ready)
            continue;
        const QString root = WithTrailingSlash(mount.root);
        if (!filter.isEmpty() && filter != root)
            continue;
        // A root already listed is taken out before it is appended again, so a repeated scan does
        // not list it twice. It stays listed even if no book is found there.
        if (m_pBookShelf->m_arrSearchPaths.contains(root))
            m_pBookShelf->RemoveSearchPath(root);
        m_pBookShelf->m_arrSearchPaths.append(root);
        found += CountBooksAt(root);
    }
    return found;
}

void CLektoApp::ForgetBooksUnder(const QString& root)
{
    if (root.isEmpty())
        return;
    // The hook's list covers all open documents; without the hook only the active book can be
    // closed. The loop runs over this local list, so closing a document does not disturb it.
    QList<CLektoDoc*> documents;
    if (m_hooks.openDocuments)
        documents = m_hooks.openDocuments();
    else if (CLektoDoc* active = GetActiveBook())
        documents.append(active);
    // Every book of the volume goes, and only those: whole path components are compared, so a folder that
    // merely begins with the same letters stays open.
    for (CLektoDoc* doc : documents)
    {
        if (!doc || !IsPathUnder(doc->m_bstrBookFolder, root))
            continue;
        if (m_hooks.closeDocument)
            m_hooks.closeDocument(*doc);
        else
        {
            doc->m_bAlive = false;
            doc->OnCloseDocument();
        }
    }
    // Uses the slashed form in which ScanCdDrives added the path, otherwise the entry would not be
    // found.
    if (m_pBookShelf)
        m_pBookShelf->RemoveSearchPath(WithTrailingSlash(root));
}

int CLektoApp::RunBookShelfDlg(CBookShelfDlg& dialog)
{
    dialog.m_pBookShelf = m_pBookShelf.get();
    dialog.m_scanDiscs = [this](const QString& filter) { return ScanCdDrives(filter); };
    dialog.m_forgetBooks = [this](const QString& root) { ForgetBooksUnder(root); };
    // The main window is not active under the dialog: the dialog watches the mounts itself.
    CMountWatcher watcher;
    // Runs before the signals are connected, so nothing the first check reports reaches the
    // dialog.
    watcher.Check();
    QObject::connect(&watcher, &CMountWatcher::Arrived, &dialog, &CBookShelfDlg::OnVolumeArrived);
    QObject::connect(&watcher, &CMountWatcher::Removed, &dialog, &CBookShelfDlg::OnVolumeRemoved);
    watcher.Start();
    // Set only while the dialog runs. OnDiscRemoved reads it and leaves the removal to the dialog,
    // which gets its own signal from the watcher.
    m_pBookShelfDlg = &dialog;
    const int result = m_runBookShelfDlg ? m_runBookShelfDlg(dialog) : dialog.exec();
    m_pBookShelfDlg = nullptr;
    return result;
}

// Cancelling with no book open also writes 0 to the kLoadRecent setting; with a book open,
// cancelling changes no setting.
void CLektoApp::OnOpenBook()
{
    CBookShelfDlg dialog(GetMainWnd());
    CLektoDoc* book = GetActiveBook();
    if (book)
    {
        TheDocFrame().SendCommand(kCmdPause);
        dialog.m_strPath = book->m_bstrBookFolder;
        dialog.m_strPreselectTitle = book->GetBookTitle();
    }
    TraceLog(QStringLiteral("Opening bookshelf.\n"));
    if (RunBookShelfDlg(dialog) == QDialog::Accepted)
    {
        // A book typed into the Path field opens even while the shelf lists none.
        const bool bTyped = FileExists(dialog.m_strPath) != 0;
        if (m_pBookShelf && (m_pBookShelf->GetItemCount() > 0 || bTyped) && m_hooks.openDocumentFile)
            m_hooks.openDocumentFile(dialog.m_strPath);
    }
    else if (!book)
        WriteSetting(kLoadRecent, 0);
}

// On cancel chosen keeps its old value. On accept it is overwritten, and an empty path still
// answers false.
bool CLektoApp::ChooseBookOnShelf(const QString& startPath, QString& chosen)
{
    CBookShelfDlg dialog(GetMainWnd());
    dialog.m_strPath = startPath;
    TraceLog(QStringLiteral("Opening bookshelf.\n"));
    if (RunBookShelfDlg(dialog) != QDialog::Accepted)
        return false;
    chosen = dialog.m_strPath;
    return !chosen.isEmpty();
}

void CLektoApp::OnDiscArrived(const QString& root)
{
    const int found = ScanCdDrives(root);
    if (found == 0 || !m_pBookShelf || !m_hooks.openDocumentFile)
        return;
    // A single book opens without a dialog. It is taken from position 0, so this relies on the new
    // book standing first on the shelf.
    if (found == 1)
    {
        if (m_pBookShelf->GetItemCount() > 0)
            m_hooks.openDocumentFile(m_pBookShelf->GetItemAt(0)->m_bstrPath);
        return;
    }
    CBookShelfDlg dialog(GetMainWnd());
    if (RunBookShelfDlg(dialog) != QDialog::Accepted || m_pBookShelf->GetItemCount() == 0)
        return;
    if (FileExists(dialog.m_strPath) != 0)
        m_hooks.openDocumentFile(dialog.m_strPath);
}

// Opens the volume that a pending navigation waits for. A package that failed to open is
// remembered and not tried again while the search keeps finding the same one; a different package
// is tried, and a success clears the memory.
bool CLektoApp::OpenWaitedVolume()
{
    if (m_nPendingNavigation == 0 || !m_hooks.openDocumentFile)
        return false;
    CLektoDoc* book = GetActiveBook();
    const int volume = book ? book->WaitedVolume() : 0;
    const QString package = volume > 0 ? book->FindWaitedVolume() : QString();
    if (package.isEmpty() || package == m_strWaitedVolumeFailed)
        return false;
    TraceLog(QStringLiteral("Volume %1 found: \"%2\".\n").arg(volume).arg(package));
    if (!m_hooks.openDocumentFile(package))
    {
        m_strWaitedVolumeFailed = package;
        return false;
    }
    m_strWaitedVolumeFailed.clear();
    return true;
}

void CLektoApp::OnDiscRemoved(const QString& root)
{
    if (!m_pBookShelfDlg)
        ForgetBooksUnder(root);
}
