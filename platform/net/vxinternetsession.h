#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// Reads a local file or an http, https or ftp address into memory through one interface, so that a caller
// handles "ncc.html" or an HTML page the same way whether it lies on disk or on a web server.
//
// A plain path (no scheme) and a "file:" URL name a local file; http, https and ftp addresses are read over
// the network with certificate checks on, the proxy from the environment, and redirects that stay within
// those three schemes. Every other scheme is refused. Content is always read to its end and never trusted to
// match a Content-Length header; anything larger than the cap fails instead of filling memory. A local file
// must be a regular file (a FIFO or a device is refused with the reason). Reads block.
class CVxInternetSession
{
public:
    // Large enough for the biggest dtbook or SMIL file of a book, small enough to keep a hostile server from
    // exhausting memory. Bytes.
    static constexpr qint64 kDefaultMaxBytes = 128LL * 1024 * 1024;

    CVxInternetSession();
    ~CVxInternetSession();
    CVxInternetSession(const CVxInternetSession&) = delete;
    CVxInternetSession& operator=(const CVxInternetSession&) = delete;

    // Reads the whole content that the address or path names. On success fills content and returns true.
    // On failure returns false, leaves content as it was and sets errorText to an English description that
    // names the address (without any password it holds) and the cause.
    bool ReadUrl(const QString& address, QByteArray& content, QString& errorText,
                 qint64 maxBytes = kDefaultMaxBytes);

    // Bounds of a network read in seconds: to connect, and for the whole transfer (0: none, only the stall
    // limit). By default 30 s to connect and no total bound.
    void SetTimeouts(long connectSeconds, long totalSeconds);

    // True when the address names a local file (a plain path or a "file:" URL) rather than a network address.
    static bool IsLocalAddress(const QString& address);

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl;
};
