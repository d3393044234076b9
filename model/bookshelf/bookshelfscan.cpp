// The scan of the shelf's locations as the program starts: every book file the scan will read is read first
// on a worker thread (a hostile ncc.html keeps the HTML clean-up busy for its whole budget), and the scan
// itself then runs on the user-interface thread from those reads, telling their messages afterwards.
#include "model/bookshelf/bookshelfscan.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <tuple>

QString BookReadKey(int kind, const QString& path)
{
    return QString::number(kind) + QLatin1Char(':') + path;
}

CBookShelf::CBookShelf()
{
    LoadTemplate(kTemplateId);
}

CBookShelf::~CBookShelf()
{
    CancelScan();
    m_items.DeleteAll();
    m_arrSearchPaths.clear();
}

int CBookShelf::LoadWithScanInBackground(const QString& path)
{
    CancelScan();
    if (!LoadFile(path, 0))
        return 0;
    auto scan = std::make_unique<SScan>();
    std::tie(scan->booksFolder, scan->stored) = StoredLocations();
    // Until the scan is complete the search paths are those the file lists: a save in between keeps them.
    m_arrSearchPaths.clear();
    if (!scan->booksFolder.isEmpty())
        m_arrSearchPaths.append(scan->booksFolder);
    m_arrSearchPaths.append(scan->stored);
    SScan* reads = scan.get();
    m_pScan = std::move(scan);
    const std::weak_ptr<int> alive = reads->pAlive;
    QCoreApplication* application = QCoreApplication::instance();
    reads->worker = std::thread(
        [this, reads, alive, application]
        {
            PrefetchLocations(*reads);
            if (!application || reads->bStop.load())
                return;
            QMetaObject::invokeMethod(
                application,
                [this, alive]
                {
                    if (!alive.expired())
                        FinishScan();
                },
                Qt::QueuedConnection);
        });
    return 1;
}

void CBookShelf::FinishScan()
{
    if (!m_pScan || m_pScan->bCompleting)
        return;
    SScan& scan = *m_pScan;
    if (scan.worker.joinable())
        scan.worker.join();
    scan.bCompleting = true;
    std::vector<CDeferredReports::SReport> reports;
    {
        // The scan tells nothing while it runs, so that no message box's loop runs inside it; its messages,
        // the read ones and its own, follow in their order once the shelf is whole.
        CDeferredReports deferred;
        ScanLocations(scan.booksFolder, scan.stored);
        // An item put at the top while the worker read (a book opened meanwhile) stays above the books the
        // scan found, as when the scan had come first.
        for (const CBookShelfItem* item : scan.inserted)
        {
            const int index = m_items.Find(item);
            if (index > 0)
                m_items.InsertAt(0, m_items.Take(index));
        }
        reports = deferred.Take();
    }
    TraceLog(QStringLiteral("Bookshelf loaded OK.\n"));
    m_pScan.reset();
    TellReports(reports);
}

void CBookShelf::CancelScan()
{
    if (!m_pScan)
        return;
    m_pScan->bStop.store(true);
    if (m_pScan->worker.joinable())
        m_pScan->worker.join();
    TraceLog(QStringLiteral("Bookshelf scan dropped; the search paths stay as stored.\n"));
    m_pScan.reset();
}

void CBookShelf::CompletePendingScan()
{
    if (m_pScan && !m_pScan->bCompleting)
        FinishScan();
}

bool CBookShelf::IsCompletingScan() const
{
    return m_pScan && m_pScan->bCompleting;
}

void CBookShelf::NoteInsertedDuringScan(const CBookShelfItem* item)
{
    if (m_pScan && !m_pScan->bCompleting)
        m_pScan->inserted.push_back(item);
}

CBookShelf::SBookRead CBookShelf::ReadBookNow(const QString& path, int kind)
{
    if (IsCompletingScan())
    {
        const auto it = m_pScan->books.constFind(BookReadKey(kind, path));
        if (it != m_pScan->books.cend())
        {
            TellReports(it->reports);
            return it->read;
        }
    }
    return ReadBook(path, kind, m_readers);
}

bool CBookShelf::ReadDistInfo(const QString& path, QStringList& packagePaths)
{
    SDistInfoRead read;
    if (IsCompletingScan() && m_pScan->distInfos.contains(path))
    {
        const SScan::SDistInfo& prefetched = m_pScan->distInfos[path];
        TellReports(prefetched.reports);
        read = prefetched.read;
    }
    else
        read = ReadDistInfoFile(path);
    packagePaths = read.packages;
    return read.bRead;
}
