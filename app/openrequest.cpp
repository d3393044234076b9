#include "app/openrequest.h"

#include "model/common/logfile.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr qsizetype kHeaderSize = 8;
// A connection that has not sent a whole frame by then is dropped.
constexpr int kRequestTimeoutMs = 5000;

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
}

COpenRequestServer::~COpenRequestServer() = default;

bool COpenRequestServer::Listen(const QString& path)
{
    const QString socketPath = path.isEmpty() ? OpenRequestSocketPath() : path;
    if (QFile::exists(socketPath))
    {
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        if (probe.waitForConnected(200))
        {
            probe.abort();
            return false;
        }
        QLocalServer::removeServer(socketPath);
    }
    delete m_pServer;
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_pServer, &QLocalServer::newConnection, this, &COpenRequestServer::OnConnection);
    if (!m_pServer->listen(socketPath))
    {
        TraceLog(QStringLiteral("Open requests: cannot listen at ") + socketPath + QStringLiteral(".\n"));
        return false;
    }
    return true;
}

QString COpenRequestServer::SocketPath() const
{
    return m_pServer ? m_pServer->fullServerName() : QString();
}

void COpenRequestServer::OnConnection()
{
    while (QLocalSocket* socket = m_pServer->nextPendingConnection())
    {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!IsSameUserPeer(socket->socketDescriptor()))
        {
            TraceLog(QStringLiteral("Open request from another user refused.\n"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        // A peer that never completes its frame does not hold the connection open for ever.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            OnReadable(socket);
    }
}

void COpenRequestServer::OnReadable(QLocalSocket* socket)
{
    QByteArray buffer = socket->property("vxBuffer").toByteArray() + socket->readAll();
    if (buffer.size() > kHeaderSize + static_cast<qsizetype>(kOpenRequestMaxData))
        buffer.truncate(kHeaderSize + kOpenRequestMaxData + 1);
    const SOpenRequest request = ParseOpenRequest(buffer);
    if (request.state == SOpenRequest::kIncomplete)
    {
        socket->setProperty("vxBuffer", buffer);
        return;
    }
    socket->setProperty("vxBuffer", QByteArray());
    bool answer = false;
    if (request.state == SOpenRequest::kOpen)
    {
        TraceLog(QStringLiteral("Recieved open command from second instance.\n"));
        if (!request.path.isEmpty())
        {
            TraceLog(QStringLiteral("Opening ") + request.path + QStringLiteral(".\n"));
            if (m_open)
                m_open(request.path);
        }
        answer = true;
    }
    socket->write(answer ? "\1" : "\0", 1);
    socket->flush();
    socket->disconnectFromServer();
}
