#include "app/openrequest.h"

#include "model/common/logfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr qsizetype kHeaderSize = 8;
// A connection that has not sent a whole frame by then is dropped.
constexpr int kRequestTimeoutMs = 5000;

// Whether a program listens at the socket path: a connection it accepts (or queues) within timeoutMs.
bool SomeoneListens(const QByteArray& path, int timeoutMs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EAGAIN)
    {
        // The listener's queue is full: it is alive if room comes within the time.
        pollfd wait{fd, POLLOUT, 0};
        connected = ::poll(&wait, 1, timeoutMs) == 1 && (wait.revents & POLLOUT) &&
                    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ::close(fd);
    return connected;
}

quint32 ReadLittleEndian32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
    return value;
}
} // namespace

SOpenRequest ParseOpenRequest(const QByteArray& received)
{
    SOpenRequest request;
    if (received.size() < kHeaderSize)
        return request;
    const quint32 tag = ReadLittleEndian32(received, 0);
    const quint32 length = ReadLittleEndian32(received, 4);
    if (tag != kOpenRequestTag || length > kOpenRequestMaxData)
    {
        request.state = SOpenRequest::kRefused;
        request.consumed = received.size();
        return request;
    }
    if (received.size() < kHeaderSize + static_cast<qsizetype>(length))
        return request;
    // Only the length's bytes are the path: never read past them, terminated or not.
    QByteArray data = received.mid(kHeaderSize, length);
    const qsizetype end = data.indexOf('\0');
    if (end >= 0)
        data.truncate(end);
    request.state = SOpenRequest::kOpen;
    request.path = QString::fromUtf8(data);
    request.consumed = kHeaderSize + length;
    return request;
}

QByteArray MakeOpenRequest(const QString& path, quint32 tag)
{
    const QByteArray data = path.toUtf8() + '\0';
    QByteArray frame(kHeaderSize, '\0');
    qToLittleEndian<quint32>(tag, frame.data());
    qToLittleEndian<quint32>(static_cast<quint32>(data.size()), frame.data() + 4);
    return frame + data;
}

QString OpenRequestSocketPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder + QStringLiteral("/voxtrel-open");
}

bool IsSameUserPeer(qintptr socketDescriptor)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

COpenRequestServer::COpenRequestServer(std::function<void(const QString&)> open, QObject* parent)
    : QObject(parent), m_open(std::move(open))
{
    m_pRetry = new QTimer(this);
    m_pRetry->setSingleShot(true);
    connect(m_pRetry, &QTimer::timeout, this,
            [this]
            {
                if (m_pNotifier)
                    m_pNotifier->setEnabled(true);
                OnConnection();
            });
}

COpenRequestServer::~COpenRequestServer()
{
    Close();
}

void COpenRequestServer::Close()
{
    m_pRetry->stop();
    delete m_pNotifier;
    m_pNotifier = nullptr;
    if (m_nListener >= 0)
    {
        ::close(m_nListener);
        m_nListener = -1;
        QFile::remove(m_strPath);
    }
    m_strPath.clear();
}

bool COpenRequestServer::Listen(const QString& path)
{
    const QString socketPath = path.isEmpty() ? OpenRequestSocketPath() : path;
    if (QFileInfo::exists(socketPath) || QFileInfo(socketPath).isSymLink())
    {
        if (SomeoneListens(QFile::encodeName(socketPath), 200))
            return false;
        QFile::remove(socketPath);
    }
    Close();
    const QByteArray name = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof address.sun_path)
    {
        TraceLog(QStringLiteral("Open requests: the socket path is too long: ") + socketPath +
                 QStringLiteral(".\n"));
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Made without rights for others from the start: the peer check refuses them too, but they need not come
    // that far.
    const mode_t oldMask = ::umask(0077);
    const bool bBound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(oldMask);
    if (!bBound || ::listen(fd, SOMAXCONN) != 0)
    {
        TraceLog(QStringLiteral("Open requests: cannot listen at ") + socketPath + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(".\n"));
        if (fd >= 0)
            ::close(fd);
        if (bBound)
            QFile::remove(socketPath);
        return false;
    }
    m_nListener = fd;
    m_strPath = socketPath;
    m_nRetryMs = 0;
    m_pNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &COpenRequestServer::OnConnection);
    return true;
}

QString COpenRequestServer::SocketPath() const
{
    return m_strPath;
}

void COpenRequestServer::OnConnection()
{
    while (m_nListener >= 0)
    {
        const int fd = ::accept4(m_nListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
        {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            // A peer that gave up before its turn, or a signal: the next one may be fine.
            if (error == EINTR || error == ECONNABORTED || error == EPROTO)
                continue;
            // Out of descriptors (EMFILE, ENFILE) or memory: the connection stays queued, and the listener,
            // which would report it again at once, rests before the next try.
            m_nRetryMs = m_nRetryMs == 0 ? kFirstRetryMs : std::min(2 * m_nRetryMs, kLongestRetryMs);
            TraceLog(
                QStringLiteral("Open requests: a connection cannot be accepted now (%1); trying again in "
                               "%2 ms.\n")
                    .arg(QString::fromLocal8Bit(std::strerror(error)))
                    .arg(m_nRetryMs));
            m_pNotifier->setEnabled(false);
            m_pRetry->start(m_nRetryMs);
            return;
        }
        m_nRetryMs = 0;
        if (!IsSameUserPeer(fd))
        {
            TraceLog(QStringLiteral("Open request from another user refused.\n"));
            ::close(fd);
            continue;
        }
        auto* connection = new CConnection(fd, this);
        connect(connection->notifier, &QSocketNotifier::activated, this,
                [this, connection] { OnReadable(connection); });
        // A peer that never completes its frame does not hold the connection open for ever.
        QTimer::singleShot(kRequestTimeoutMs, connection, [connection] { connection->deleteLater(); });
        OnReadable(connection);
    }
}

COpenRequestServer::CConnection::CConnection(int descriptor, QObject* parent)
    : QObject(parent), fd(descriptor), notifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
{
}

COpenRequestServer::CConnection::~CConnection()
{
    delete notifier;
    ::close(fd);
}

void COpenRequestServer::OnReadable(CConnection* connection)
{
    if (connection->bDone)
        return;
    // Everything that has come; an end of the stream or an error ends the connection.
    bool bEnded = false;
    for (;;)
    {
        char chunk[4096];
        const ssize_t got = ::recv(connection->fd, chunk, sizeof chunk, 0);
        if (got > 0)
        {
            connection->buffer.append(chunk, got);
            if (connection->buffer.size() > kHeaderSize + static_cast<qsizetype>(kOpenRequestMaxData))
            {
                connection->buffer.truncate(kHeaderSize + kOpenRequestMaxData + 1);
                break;
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        bEnded = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    const SOpenRequest request = ParseOpenRequest(connection->buffer);
    if (request.state == SOpenRequest::kIncomplete)
    {
        if (bEnded)
        {
            connection->bDone = true;
            connection->notifier->setEnabled(false);
            connection->deleteLater();
        }
        return;
    }
    connection->bDone = true;
    connection->notifier->setEnabled(false);
    const bool answer = request.state == SOpenRequest::kOpen;
    // The answer goes out at once and the book is opened afterwards, from the event loop: an open may take
    // long (a message box waits for its answer, a large book loads). One byte fits in any socket's buffer.
    const char byte = answer ? 1 : 0;
    while (::send(connection->fd, &byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR)
    {
    }
    connection->deleteLater();
    if (!answer)
        return;
    TraceLog(QStringLiteral("Recieved open command from second instance.\n"));
    if (request.path.isEmpty())
        return;
    QMetaObject::invokeMethod(
        this,
        [this, path = request.path]
        {
            TraceLog(QStringLiteral("Opening ") + path + QStringLiteral(".\n"));
            if (m_open)
                m_open(path);
        },
        Qt::QueuedConnection);
}
