#pragma once

#include <QString>

#include <memory>

struct SXmlReadAheadResult;

// Local files read and parsed on a thread of their own ahead of the loads that will ask for them: the SMIL
// files of a book while its open maps the ones before, its text while the open does the rest. A load
// (CXmlDomDoc::Load) of a file that a live read-ahead holds takes the parsed tree, waiting while the file is
// being parsed, instead of reading and parsing it again; a file not yet begun is left to the load. Nothing is
// reported from the thread: a file that cannot be read or does not parse is read again by the load, which
// says why. At most kMaxWaiting parsed trees wait to be taken, which bounds the memory a read-ahead holds;
// destroying it stops the thread, ends a parse under way at its next element instead of waiting for the
// rest of the file, and frees every tree not taken.
class CXmlReadAhead
{
public:
    static constexpr int kMaxWaiting = 4;

    CXmlReadAhead();
    ~CXmlReadAhead();
    CXmlReadAhead(const CXmlReadAhead&) = delete;
    CXmlReadAhead& operator=(const CXmlReadAhead&) = delete;

    // Queues a file for a load with these load flags by a document whose content is element-only (SMIL) or
    // mixed (a text): what it is parsed as must be what the load would parse. Files are parsed in the order
    // they are queued.
    void Add(const QString& path, int flags, bool bElementOnly);

    // Waits until the thread has parsed all it may for now: every file queued, or kMaxWaiting trees waiting.
    void WaitUntilIdle() const;

    // Internal to model/xml: takes the tree of the file (its absolute path) from the live read-ahead that
    // parsed it for this kind of load; false when none holds it, it was not begun, it failed, or the file
    // changed on disc since it was read.
    static bool Take(const QString& absolutePath, int flags, bool bElementOnly, SXmlReadAheadResult& result);

    struct SState;

private:
    std::shared_ptr<SState> m_pState;
};
