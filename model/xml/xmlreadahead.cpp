/*
 * Runs one worker thread per read-ahead, which picks queued items in order, reads and parses them
 * with the state's mutex released, and stores the results back under it. Loads reach the trees
 * through a process-wide registry: Take finds an item by path, flags and content kind and moves
 * its result out. One condition variable carries the changes between them, so a waiter tests its
 * own predicate. A taken document can come back through freeOnThread for the worker to free. The
 * destructor leaves the registry first, then stops and joins the worker.
 */
#include "model/xml/xmlreadahead.h"

#include "model/common/helpers.h"
#include "model/xml/xmlparser.h"
#include "platform/file/regularfile.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

struct CXmlReadAhead::SState
{
    // The worker moves an item from Queued through Parsing to Parsed or Failed, and Take moves it
    // to Taken. No item goes back to Queued, so it is parsed at most once.
    enum class EStage
    {
        Queued,
        Parsing,
        Parsed,
        Failed,
        Taken
    };
    struct SItem
    {
        QString path;
        int flags = 0;
        bool bElementOnly = true;
        EStage stage = EStage::Queued;
        SFileStamp stamp;
        SXmlReadAheadResult result;
    };

    // Guards items, toFree and bStop. It is not held together with g_registryMutex, so the two
    // need no lock order.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<SItem> items; // in the order queued; items taken or failed stay until the read-ahead ends
    std::vector<xmlDocPtr> toFree; // documents it parsed, given back to be freed here
    bool bStop = false;
    // Set with bStop: the parse under way ends at once (nobody will take it; the parser cannot be
    // stopped from outside, so it is asked to stop itself).
    std::atomic<bool> bDropParse{false};
    std::thread worker;

    int Waiting() const
    {
        return static_cast<int>(std::count_if(items.begin(), items.end(),
                                              [](const SItem& i) { return i.stage == EStage::Parsed; }));
    }
    SItem* NextQueued()
    {
        for (SItem& item : items)
            if (item.stage == EStage::Queued)
                return &item;
        return nullptr;
    }
    void Run();
};

namespace
{
// The live read-aheads, for loads to look in.
std::mutex g_registryMutex;
std::vector<std::shared_ptr<CXmlReadAhead::SState>> g_registry;
} // namespace

void CXmlReadAhead::SState::Run()
{
    QByteArray bytes;
    std::unique_lock lock(mutex);
    for (;;)
    {
        // With six good files queued, the worker parses four and then waits, since Waiting() is 4;
        // one Take brings it to 3 and the fifth begins. Documents to free wake it even at the
        // limit.
        changed.wait(lock,
                     [this] { return bStop || !toFree.empty() || (Waiting() < kMaxWaiting && NextQueued()); });
        if (bStop)
            return;
        if (!toFree.empty())
        {
            std::vector<xmlDocPtr> docs;
            docs.swap(toFree);
            lock.unlock();
            for (xmlDocPtr doc : docs)
                xmlFreeDoc(doc);
            lock.lock();
            // The wait may have ended for toFree alone, with nothing queued, so its conditions are
            // tested again before NextQueued() is dereferenced.
            continue;
        }
        // The reference stays valid through the unlocked parse: items are not erased, and
        // push_back on a deque does not move its elements.
        SItem& item = *NextQueued();
        item.stage = EStage::Parsing;
        const QString path = item.path;
        const int flags = item.flags;
        const bool bElementOnly = item.bElementOnly;
        lock.unlock();

        SXmlReadAheadResult result;
        SFileStamp stamp;
        bool bOk = false;
        const int fd = OpenRegularFileFd(path);
        if (fd >= 0)
        {
            // Taken before the read, so that a change to the file while it is being read is not
            // hidden behind a newer stamp.
            stamp = FileStampOf(fd);
            const qint64 read = ReadFdToEnd(fd, kMaxXmlBytes, bytes);
            ::close(fd);
            if (read >= 0 && read <= kMaxXmlBytes)
            {
                result.outcome = ParseXmlBytes(bytes, path, flags, bElementOnly, &bDropParse);
                result.sourceBytes = bytes.size();
                result.utf16Length = Utf16Length(bytes);
                bOk = result.outcome.bOk;
            }
        }

        lock.lock();
        item.stamp = stamp;
        item.result = std::move(result);
        // Set after a dropped parse too, before bStop is looked at again, so that a Take waiting
        // on Parsing is released.
        item.stage = bOk ? EStage::Parsed : EStage::Failed;
        changed.notify_all();
    }
}

CXmlReadAhead::CXmlReadAhead() : m_pState(std::make_shared<SState>())
{
    InitXmlLibrary();
    // A plain pointer is enough: the destructor joins the thread while m_pState still holds the
    // state.
    m_pState->worker = std::thread([state = m_pState.get()] { state->Run(); });
    const std::lock_guard lock(g_registryMutex);
    g_registry.push_back(m_pState);
}

CXmlReadAhead::~CXmlReadAhead()
{
    {
        const std::lock_guard lock(g_registryMutex);
        g_registry.erase(std::remove(g_registry.begin(), g_registry.end(), m_pState), g_registry.end());
    }
    {
        const std::lock_guard lock(m_pState->mutex);
        m_pState->bStop = true;
        m_pState->bDropParse = true;
    }
    m_pState->changed.notify_all();
    m_pState->worker.join();
    // Read without the lock: the worker has ended, and freeOnThread adds nothing once bStop is
    // set.
    for (xmlDocPtr doc : m_pState->toFree)
        xmlFreeDoc(doc);
    m_pState->toFree.clear();
}

void CXmlReadAhead::Add(const QString& path, int flags, bool bElementOnly)
{
    SState::SItem item;
    item.path = QFileInfo(path).absoluteFilePath();
    item.flags = flags;
    item.bElementOnly = bElementOnly;
    {
        const std::lock_guard lock(m_pState->mutex);
        m_pState->items.push_back(std::move(item));
    }
    m_pState->changed.notify_all();
}

void CXmlReadAhead::WaitUntilIdle() const
{
    std::unique_lock lock(m_pState->mutex);
    m_pState->changed.wait(
        lock,
        [state = m_pState.get()]
        {
            const bool bParsing =
                std::any_of(state->items.begin(), state->items.end(),
                            [](const SState::SItem& i) { return i.stage == SState::EStage::Parsing; });
            return !bParsing && (state->Waiting() >= kMaxWaiting || state->NextQueued() == nullptr);
        });
}

bool CXmlReadAhead::Take(const QString& absolutePath, int flags, bool bElementOnly,
                         SXmlReadAheadResult& result)
{
    std::vector<std::shared_ptr<SState>> live;
    {
        const std::lock_guard lock(g_registryMutex);
        // Copied so that waiting for a parse does not block the registry; the shared pointers keep
        // a state alive if its read-ahead is destroyed meanwhile.
        live = g_registry;
    }
    for (const std::shared_ptr<SState>& state : live)
    {
        std::unique_lock lock(state->mutex);
        for (SState::SItem& item : state->items)
        {
            if (item.path != absolutePath || item.flags != flags || item.bElementOnly != bElementOnly ||
                item.stage == SState::EStage::Taken || item.stage == SState::EStage::Failed)
                continue;
            if (item.stage == SState::EStage::Queued)
            {
                // Not begun: the load is quicker on its own than after the files queued before it.
                item.stage = SState::EStage::Taken;
                return false;
            }
            state->changed.wait(lock, [&item] { return item.stage != SState::EStage::Parsing; });
            // Also false when another Take got the item during the wait.
            const bool bParsed = item.stage == SState::EStage::Parsed;
            SXmlReadAheadResult taken = std::move(item.result);
            item.result = SXmlReadAheadResult();
            const SFileStamp stamp = item.stamp;
            item.stage = SState::EStage::Taken;
            lock.unlock();
            state->changed.notify_all();
            // The file is looked at after the mutex is released; an outdated tree is freed here,
            // with taken.
            if (!bParsed || !(FileStampOf(absolutePath) == stamp))
                return false;
            result = std::move(taken);
            // Weak, so that a document in use does not keep the state and its untaken trees alive.
            // Ownership passes only on true; on false the caller still has to free the document.
            result.freeOnThread = [weak = std::weak_ptr<SState>(state)](xmlDocPtr doc)
            {
                const std::shared_ptr<SState> live = weak.lock();
                if (!live)
                    return false;
                {
                    const std::lock_guard freeLock(live->mutex);
                    if (live->bStop)
                        return false;
                    live->toFree.push_back(doc);
                }
                live->changed.notify_all();
                return true;
            };
            return true;
        }
    }
    return false;
}
