/*
 * Answers HTTP requests on a loopback port with byte strings registered by path. The constructor
 * opens the socket and starts one thread, which accepts connections and answers them one after
 * another. Add may run on another thread meanwhile, so both sides reach the reply map under the
 * mutex.
 */
#include "tests/platform/net/testhttpserver.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CTestHttpServer::CTestHttpServer()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, and getsockname below reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(fd);
        return;
    }
    // Set before the thread starts, because Serve polls this descriptor. After any failure above
    // it stays -1 and no thread runs.
    m_nListenFd = fd;
    m_nPort = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

CTestHttpServer::~CTestHttpServer()
{
    m_bStop = true;
    // The thread has to end before the socket is closed, or it could poll a descriptor that is no
    // longer its own.
    if (m_thread.joinable())
        m_thread.join();
    if (m_nListenFd >= 0)
        ::close(m_nListenFd);
}

void CTestHttpServer::Add(const std::string& path, const QByteArray& reply)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_responses[path] = reply;
}

QString CTestHttpServer::Url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_nPort).arg(path);
}

void CTestHttpServer::Serve()
{
    while (!m_bStop)
    {
        pollfd waiting{m_nListenFd, POLLIN, 0};
        // The 50 ms limit brings the loop back to m_bStop even when no client comes.
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int connection = ::accept(m_nListenFd, nullptr, nullptr);
        if (connection < 0)
            continue;
        Answer(connection);
        ::close(connection);
    }
}

void CTestHttpServer::Answer(int connection)
{
    QByteArray request;
    char buffer[4096];
    // A request may arrive in pieces, so reading goes on until the blank line that ends the
    // headers. A client silent for two seconds is dropped without a reply.
    while (!request.contains("\r\n\r\n"))
    {
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, 2000) <= 0)
            return;
        const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return;
        request.append(buffer, got);
    }
    // "GET /path HTTP/1.1"
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const std::string path = words.size() > 1 ? words[1].toStdString() : std::string();
    QByteArray reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    {
        // The reply is copied under the lock and sent after its release, so a slow client does not
        // hold up Add.
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_responses.find(path);
        if (found != m_responses.end())
            reply = found->second;
    }
    qsizetype sent = 0;
    while (sent < reply.size())
    {
        // MSG_NOSIGNAL: a client that gives up early must not kill the test with SIGPIPE.
        const ssize_t put = ::send(connection, reply.constData() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (put <= 0)
            return;
        sent += put;
    }
    ::shutdown(connection, SHUT_WR);
}
