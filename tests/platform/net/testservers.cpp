/*
 * Runs small HTTP and FTP servers on loopback ports, which hand out contents registered by path.
 * The base class owns the socket, the thread and the content map, and its loop passes each
 * accepted connection to the derived class's Answer. Because that call is virtual, the thread may
 * run only while the derived object is whole: derived constructors start it and derived
 * destructors stop it. Waiting is done in short slices that watch the stop flag.
 */
#include "tests/platform/net/testservers.h"

#include <QList>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// One send may take fewer bytes than offered, so the loop continues from where the last one ended.
// False means the connection failed before all bytes were handed over.
bool SendAll(int connection, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL: a client that gives up early must not kill the test with SIGPIPE.
        const ssize_t put = ::send(connection, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        sent += put;
    }
    return true;
}

} // namespace

// The port is set only on success; on failure the caller's variable keeps its old value.
int ListenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool WaitForListener(int port, int timeoutMs)
{
    // The first try comes before any waiting, so a timeout of 0 still tries once and 100 tries up
    // to three times, at 0, 50 and 100. Each try uses a new socket, since one whose connect failed
    // cannot be relied on for another.
    for (int waited = 0; waited <= timeoutMs; waited += 50)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = Loopback(port);
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        if (ok)
            return true;
        QThread::msleep(50);
    }
    return false;
}

CLoopbackServer::CLoopbackServer(const char* scheme) : m_scheme(QString::fromLatin1(scheme))
{
    // The socket listens from here on, so the port is known and clients can queue before Start
    // runs the thread.
    m_nListenFd = ListenOnLoopback(m_nPort);
}

CLoopbackServer::~CLoopbackServer()
{
    // Usually the derived destructor has already stopped the thread; a second call does no harm,
    // as a joined thread is no longer joinable. The socket is closed only after that.
    Stop();
    if (m_nListenFd >= 0)
        ::close(m_nListenFd);
}

void CLoopbackServer::Start()
{
    if (m_nListenFd >= 0)
        m_thread = std::thread([this] { Serve(); });
}

void CLoopbackServer::Stop()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

QString CLoopbackServer::Url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(m_nPort).arg(path);
}

void CLoopbackServer::Add(const std::string& path, const QByteArray& content)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_contents[path] = content;
}

// Copies the content out under the lock, so the caller can send it while Add replaces the entry.
// When the path is unknown, content is left as it was.
bool CLoopbackServer::Find(const std::string& path, QByteArray& content)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_contents.find(path);
    if (found == m_contents.end())
        return false;
    content = found->second;
    return true;
}

// Waits in up to 40 slices of 50 ms. A peer that hangs up also makes poll return, so true does not
// promise data: the recv that follows may return 0.
bool CLoopbackServer::Readable(int connection) const
{
    // In short slices, so that stopping the server never waits for an idle client.
    for (int waited = 0; waited < 2000 && !m_bStop; waited += 50)
    {
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, 50) > 0)
            return true;
    }
    return false;
}

// Reads byte by byte so that nothing past the line end is taken; a second command sent in the same
// packet stays in the socket for the next call. "PWD\r\n" gives "PWD".
bool CLoopbackServer::ReadLine(int connection, QByteArray& line) const
{
    line.clear();
    char c = 0;
    while (Readable(connection) && ::recv(connection, &c, 1, 0) == 1)
    {
        if (c == '\n')
        {
            if (line.endsWith('\r'))
                line.chop(1);
            return true;
        }
        line.append(c);
    }
    return false;
}

void CLoopbackServer::Serve()
{
    while (!m_bStop)
    {
        // Also false when two seconds pass with no client, in which case the loop just checks the
        // stop flag and waits again.
        if (!Readable(m_nListenFd))
            continue;
        const int connection = ::accept(m_nListenFd, nullptr, nullptr);
        if (connection < 0)
            continue;
        Answer(connection);
        ::close(connection);
    }
}

CTestHttpServer::CTestHttpServer() : CLoopbackServer("http")
{
    Start();
}

// Stops the thread while this class's Answer still exists; by the time the base destructor runs,
// the override is gone.
CTestHttpServer::~CTestHttpServer()
{
    Stop();
}

void CTestHttpServer::Answer(int connection)
{
    QByteArray request;
    char buffer[4096];
    while (!request.contains("\r\n\r\n"))
    {
        if (!Readable(connection))
            return;
        const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return;
        request.append(buffer, got);
    }
    // "GET /path HTTP/1.1"
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    QByteArray reply;
    // Find fills reply when the path is known, so the 404 is used only for an unknown path or a
    // request line without one.
    if (words.size() < 2 || !Find(words[1].toStdString(), reply))
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (SendAll(connection, reply))
        ::shutdown(connection, SHUT_WR);
}

CTestFtpServer::CTestFtpServer() : CLoopbackServer("ftp")
{
    Start();
}

CTestFtpServer::~CTestFtpServer()
{
    Stop();
}

// Holds one FTP control connection: greets, then answers command by command until QUIT, a failed
// send, or a client that leaves or stays silent. The current folder and the passive socket last as
// long as the connection.
void CTestFtpServer::Answer(int connection)
{
    auto reply = [connection](const QByteArray& line) { return SendAll(connection, line + "\r\n"); };
    if (!reply("220 test server"))
        return;
    QByteArray folder = "/";
    int dataFd = -1;
    QByteArray line;
    while (ReadLine(connection, line))
    {
        const qsizetype space = line.indexOf(' ');
        const QByteArray command = line.left(space < 0 ? line.size() : space).toUpper();
        const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
        // Relative names are joined to the folder as plain text. The folder starts and ends with
        // '/', so path is never empty, and the back() call under CWD has a character to look at.
        const std::string path = (argument.startsWith('/') ? argument : folder + argument).toStdString();
        QByteArray content;
        bool ok = true;
        if (command == "USER")
            ok = reply("331 password please");
        else if (command == "PASS")
            ok = reply("230 logged in");
        else if (command == "PWD")
            ok = reply("257 \"" + folder + "\"");
        else if (command == "CWD")
        {
            // The folder always gets a closing '/': after "CWD pub" it is "/pub/", and "RETR
            // a.txt" then looks up "/pub/a.txt".
            folder = QByteArray::fromStdString(path) + (path.back() == '/' ? "" : "/");
            ok = reply("250 folder changed");
        }
        else if (command == "TYPE")
            ok = reply("200 type set");
        else if (command == "EPSV" || command == "PASV")
        {
            // Each passive request opens a new socket, so the one before it is closed first to
            // keep descriptors from piling up.
            if (dataFd >= 0)
                ::close(dataFd);
            int port = 0;
            dataFd = ListenOnLoopback(port);
            // PASV splits the port into two bytes: 50000 is sent as 195,80, since 195 * 256 + 80 =
            // 50000. EPSV sends it as one number.
            ok = command == "EPSV"
                     ? reply("229 Entering Extended Passive Mode (|||" + QByteArray::number(port) + "|)")
                     : reply("227 Entering Passive Mode (127,0,0,1," + QByteArray::number(port / 256) + "," +
                             QByteArray::number(port % 256) + ")");
        }
        else if (command == "SIZE")
            ok = Find(path, content) ? reply("213 " + QByteArray::number(content.size()))
                                     : reply("550 no such file");
        else if (command == "RETR")
        {
            // A transfer needs an EPSV or PASV before it; without one dataFd is still -1 and the
            // client gets the same 550 as for an unknown file.
            if (!Find(path, content) || dataFd < 0)
                ok = reply("550 no such file");
            else if ((ok = reply("150 sending")))
            {
                // Waiting first keeps accept from blocking forever when the client never opens its
                // data connection; that case ends in the 425 reply.
                const int data = Readable(dataFd) ? ::accept(dataFd, nullptr, nullptr) : -1;
                if (data >= 0)
                {
                    // The client learns where the file ends from the close of the data connection,
                    // so that comes before the final reply on the control connection.
                    SendAll(data, content);
                    ::close(data);
                }
                ok = reply(data >= 0 ? "226 sent" : "425 no data connection");
            }
        }
        else if (command == "QUIT")
        {
            reply("221 bye");
            break;
        }
        else
            ok = reply("502 not implemented");
        if (!ok)
            break;
    }
    // Reached from each way out of the loop, so the last passive socket is released however the
    // session ended.
    if (dataFd >= 0)
        ::close(dataFd);
}
