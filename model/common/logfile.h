#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <concepts>
#include <cstdio>
#include <mutex>

// A writer of UTF-8 text files, appended to and flushed after every write. theLog is the trace log;
// every trace statement tests g_bTrace first so that nothing is formatted while tracing is off.
class CLogFile
{
public:
    CLogFile() = default;
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Only when no file is open: the file at the path starts empty (mode 0600), never written through a
    // link, and stays locked while it is open. When another process holds the file at the path, that file is
    // left alone and this one writes "name.<pid>.ext" beside it. When that fails the writer stays without a
    // file and every write is skipped.
    void Open(const QString& path);
    bool IsOpen() const;
    // Nothing for a null text or without a file; "\n" is written as it is.
    void Write(const char* text);
    void Write(const QByteArray& text);
    void Write(const QString& text);
    void Flush();
    // Flushes and closes; later writes do nothing and a later Open may open a file again.
    void Close();

    CLogFile& operator<<(const char* text)
    {
        Write(text);
        return *this;
    }
    CLogFile& operator<<(const QByteArray& text)
    {
        Write(text);
        return *this;
    }
    CLogFile& operator<<(const QString& text)
    {
        Write(text);
        return *this;
    }
    CLogFile& operator<<(char ch)
    {
        Write(QByteArray(1, ch));
        return *this;
    }
    // Integers in decimal, "-" before negative values.
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) CLogFile& operator<<(T value)
    {
        if constexpr (std::signed_integral<T>)
            WriteNumber(QByteArray::number(static_cast<qlonglong>(value)));
        else
            WriteNumber(QByteArray::number(static_cast<qulonglong>(value)));
        return *this;
    }

private:
    friend class CLogBatch;
    void WriteNumber(const QByteArray& digits) { Write(digits); }
    void WriteBytes(const char* data, qsizetype size);
    // Writes to the file and flushes, past any batch.
    void WriteNow(const char* data, qsizetype size);

    mutable std::mutex m_mutex;
    FILE* m_pFile = nullptr;
};

// While one lives on a thread, that thread's writes to the log are gathered and written together when the
// outermost one ends (and whenever 64 KB have gathered): a step that traces a line per element of a long
// book, such as the mapping of a SMIL file's pars, costs one write to the file instead of thousands. The
// thread's event loop writes what was gathered before it waits (a message box shown within the step). What
// such a step traced is lost if the program dies within it; writes of other threads go on as they come.
class CLogBatch
{
public:
    explicit CLogBatch(CLogFile& log);
    ~CLogBatch();
    CLogBatch(const CLogBatch&) = delete;
    CLogBatch& operator=(const CLogBatch&) = delete;

private:
    friend class CLogFile;
    // Writes what the thread's batch gathered so far, which goes on gathering.
    static void Flush();

    // This batch gathers (false: a batch of another log is open on the thread, and this one writes on).
    bool m_bCounted = false;
};

// The trace log; opened only when tracing was asked for.
extern CLogFile theLog;
// Non-zero while tracing is on. Written once at start-up, read everywhere.
extern std::atomic<int> g_bTrace;

// Writes the text to the trace log while tracing is on; nothing is written otherwise.
inline void TraceLog(const QString& text)
{
    if (g_bTrace)
        theLog << text;
}
