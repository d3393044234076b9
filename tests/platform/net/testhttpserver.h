#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// A tiny HTTP server on 127.0.0.1 for tests: each request path maps to the raw bytes sent back (status line,
// headers and body exactly as given), after which the connection is closed. Unknown paths get a 404.
class CTestHttpServer
{
public:
    CTestHttpServer();
    ~CTestHttpServer();
    CTestHttpServer(const CTestHttpServer&) = delete;
    CTestHttpServer& operator=(const CTestHttpServer&) = delete;

    // The raw reply to requests for path; may be called while the server runs.
    void Add(const std::string& path, const QByteArray& reply);

    bool IsListening() const { return m_nListenFd >= 0; }
    int Port() const { return m_nPort; }
    // "http://127.0.0.1:<port>" followed by the path.
    QString Url(const QString& path) const;

private:
    void Serve();
    void Answer(int connection);

    std::mutex m_mutex;
    std::map<std::string, QByteArray> m_responses;
    int m_nListenFd = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
