#pragma once
// The state of a shelf scan whose book files are read on a worker thread (bookshelfscan.cpp), shared with the
// reads themselves (bookshelffind.cpp).
#include "model/bookshelf/bookshelf.h"
#include "model/common/prompt.h"

#include <QHash>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// The reads of the books and distInfo files a scan of the stored locations makes, by kind and path.
struct CBookShelf::SScan
{
    QString booksFolder;
    QStringList stored;
    // Set to stop the reads: the worker leaves at its next book, a clean-up at its next allocation.
    std::atomic<bool> bStop{false};
    // The reads are being used: the scan runs on the user-interface thread.
    bool bCompleting = false;
    struct SBook
    {
        SBookRead read;
        std::vector<CDeferredReports::SReport> reports;
    };
    struct SDistInfo
    {
        SDistInfoRead read;
        std::vector<CDeferredReports::SReport> reports;
    };
    // Written by the worker only, read only after it has ended.
    QHash<QString, SBook> books;
    QHash<QString, SDistInfo> distInfos;
    // Items put at the top while the worker read, oldest first.
    std::vector<const CBookShelfItem*> inserted;
    // Expires with the scan: a completion posted by an earlier scan finds it gone.
    std::shared_ptr<int> pAlive = std::make_shared<int>(0);
    std::thread worker;
};

// The key of a book read: its kind and path.
QString BookReadKey(int kind, const QString& path);
