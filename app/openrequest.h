#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;
class QTimer;

// Open requests from other processes of the same user: a local socket in the user's runtime folder. A request
// is one frame: the tag (32 bits, little-endian), the data length (32 bits, little-endian) and that many
// bytes of UTF-8 "path" or "path#id" (a zero byte, when present, ends the path early). The answer is one
// byte, 1 (true) or 0 (false), after which the server closes the connection.
constexpr quint32 kOpenRequestTag = 57601;
constexpr quint32 kOpenRequestMaxData = 64 * 1024;

struct SOpenRequest
{
    enum EState
    {
        kIncomplete, // more bytes are needed
        kRefused,    // another tag, or a length above the limit: answered false, nothing opened
        kOpen,       // a request for path (empty: nothing to open, answered true)
    };
    EState state = kIncomplete;
    QString path;
    // Bytes of the buffer the frame took (kOpen and kRefused).
    qsizetype consumed = 0;
};
// Reads one frame from the front of the bytes received so far.
SOpenRequest ParseOpenRequest(const QByteArray& received);
// The frame of a request, as a sender writes it.
QByteArray MakeOpenRequest(const QString& path, quint32 tag = kOpenRequestTag);

// The socket's path: "voxtrel-open" in $XDG_RUNTIME_DIR (Qt's private runtime folder when unset).
QString OpenRequestSocketPath();

// The listening end of the open requests. It accepts connections itself rather than through QLocalServer,
// which closes its socket for good at the first failed accept: when the process runs out of descriptors
// (EMFILE) the waiting connections stay queued, the server rests a while (longer after each failure, up to a
// second) and accepts them when descriptors are free again. It keeps listening until it is destroyed. The
// connections are read on their own descriptors too: the program then needs no QtNetwork (nor the Kerberos
// and proxy libraries it brings), which every start would load and bind.
class COpenRequestServer : public QObject
{
    Q_OBJECT

public:
    // open runs for each request with a path that is not empty; its answer is not sent (the answer is true).
    explicit COpenRequestServer(std::function<void(const QString&)> open, QObject* parent = nullptr);
    ~COpenRequestServer() override;
    // Listens at path (OpenRequestSocketPath() by default), for this user only. A socket file nobody
    // answers on is a leftover and is replaced; a live one belongs to another copy of the program and is
    // left alone (false).
    bool Listen(const QString& path = QString());
    QString SocketPath() const;

    // The first and the longest rest after a failed accept. Milliseconds.
    static constexpr int kFirstRetryMs = 50;
    static constexpr int kLongestRetryMs = 1000;

private:
    void Close();
    // Accepts every connection that waits.
    void OnConnection();
    // One accepted connection: what it has sent so far. It closes when it is destroyed.
    class CConnection : public QObject
    {
    public:
        CConnection(int descriptor, QObject* parent);
        ~CConnection() override;
        const int fd;
        QSocketNotifier* const notifier;
        QByteArray buffer;
        bool bDone = false; // answered or ended: it only waits to be destroyed
    };
    void OnReadable(CConnection* connection);

    std::function<void(const QString&)> m_open;
    int m_nListener = -1;
    QSocketNotifier* m_pNotifier = nullptr;
    QTimer* m_pRetry = nullptr;
    int m_nRetryMs = 0;
    QString m_strPath;
};

// Whether the peer of a connected local socket runs as this process's user.
bool IsSameUserPeer(qintptr socketDescriptor);
