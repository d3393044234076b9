#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// Small servers on 127.0.0.1 for the tests of the URL reader, one connection at a time on their own thread.

// A socket listening on 127.0.0.1 at a free port, or -1; port receives the port.
int ListenOnLoopback(int& port);
// True once something accepts connections on 127.0.0.1:port, waiting at most timeoutMs.
bool WaitForListener(int port, int timeoutMs);

class CLoopbackServer
{
public:
    virtual ~CLoopbackServer();
    CLoopbackServer(const CLoopbackServer&) = delete;
    CLoopbackServer& operator=(const CLoopbackServer&) = delete;

    // What the server sends for path; may be called while the server runs.
    void Add(const std::string& path, const QByteArray& content);

    bool IsListening() const { return m_nListenFd >= 0; }
    int Port() const { return m_nPort; }
    // "<scheme>://127.0.0.1:<port>" followed by the path.
    QString Url(const QString& path) const;

protected:
    explicit CLoopbackServer(const char* scheme);
    // Called by the derived constructor once it is complete, and by its destructor.
    void Start();
    void Stop();
    bool Find(const std::string& path, QByteArray& content);
    // Input waiting on the socket within two seconds, unless the server stops first.
    bool Readable(int connection) const;
    // One CRLF-terminated line without its end, or false when the peer has gone or is silent.
    bool ReadLine(int connection, QByteArray& line) const;
    virtual void Answer(int connection) = 0;

private:
    void Serve();

    QString m_scheme;
    std::mutex m_mutex;
    std::map<std::string, QByteArray> m_contents;
    int m_nListenFd = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// HTTP: each path maps to the raw reply (status line, headers and body exactly as given), after which the
// connection is closed. Unknown paths get a 404.
class CTestHttpServer : public CLoopbackServer
{
public:
    CTestHttpServer();
    ~CTestHttpServer() override;

protected:
    void Answer(int connection) override;
};

// FTP with passive transfers: each path maps to a file's content. Accepts any user and password.
class CTestFtpServer : public CLoopbackServer
{
public:
    CTestFtpServer();
    ~CTestFtpServer() override;

protected:
    void Answer(int connection) override;
};
