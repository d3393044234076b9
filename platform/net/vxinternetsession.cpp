#include "platform/net/vxinternetsession.h"

#include "platform/file/regularfile.h"
#include "platform/lazylib/lazylibrary.h"

#include <QRegularExpression>
#include <QUrl>

// libcurl's option checks are macros named as its functions, which would take the place of the table's
// members of those names.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>

namespace
{
// Schemes read over the network, also the only ones a redirect may lead to.
constexpr const char* kNetworkSchemes = "http,https,ftp";
constexpr long kMaxRedirects = 10;
// A server that accepts the connection and then sends nothing must not block the caller for ever.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;

enum class EAddressKind
{
    Local,
    Network,
    Refused,
};

struct SAddress
{
    EAddressKind kind = EAddressKind::Local;
    QString localPath; // for Local
    QUrl url;          // for Network
    QString reason;    // for Refused
};

// A scheme is at least two characters: "C:/book/ncc.html" is a path with a drive letter, not a URL.
const QRegularExpression& SchemePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]+):"));
    return pattern;
}

SAddress Classify(const QString& address)
{
    SAddress result;
    const QRegularExpressionMatch match = SchemePattern().match(address);
    if (!match.hasMatch())
    {
        // A plain path is taken as it is: a '%' in a file name is not an escape.
        result.localPath = address;
        return result;
    }
    const QString scheme = match.captured(1).toLower();
    if (scheme == QLatin1String("file"))
    {
        const QUrl url(address);
        const QString host = url.host();
        if (!url.isValid() || url.path().isEmpty())
        {
            result.kind = EAddressKind::Refused;
            result.reason = QStringLiteral("it is not a valid file URL");
        }
        else if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        {
            result.kind = EAddressKind::Refused;
            result.reason = QStringLiteral("it names a file on another host");
        }
        else
            result.localPath = url.path(QUrl::FullyDecoded);
        return result;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"))
    {
        result.url = QUrl(address);
        if (!result.url.isValid() || result.url.host().isEmpty())
        {
            result.kind = EAddressKind::Refused;
            result.reason = QStringLiteral("it is not a valid URL");
        }
        else
            result.kind = EAddressKind::Network;
        return result;
    }
    if (address.mid(match.capturedEnd()).startsWith(QLatin1String("//")))
    {
        result.kind = EAddressKind::Refused;
        result.reason =
            QStringLiteral("the scheme \"%1\" is not read (only http, https, ftp and local files)")
                .arg(scheme);
        return result;
    }
    // "notes:1.html" is a legal file name on Linux.
    result.localPath = address;
    return result;
}

// The address as error texts show it: never with a password.
QString DisplayAddress(const QString& address, const SAddress& parsed)
{
    if (parsed.kind == EAddressKind::Network)
        return parsed.url.toDisplayString(QUrl::RemoveUserInfo);
    if (parsed.kind == EAddressKind::Local)
        return parsed.localPath;
    const QUrl url(address);
    return url.isValid() ? url.toDisplayString(QUrl::RemoveUserInfo) : address;
}

QString TooLargeText(qint64 maxBytes)
{
    return QStringLiteral("the content is larger than %1 bytes").arg(maxBytes);
}

// libcurl, loaded with the first read over the network.
#define VX_CURL_FUNCTIONS(X)                                                                                 \
    X(curl_global_init)                                                                                      \
    X(curl_easy_init)                                                                                        \
    X(curl_easy_cleanup) X(curl_easy_reset) X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo)    \
        X(curl_easy_strerror)
struct SCurl
{
    VX_CURL_FUNCTIONS(VX_LAZY_MEMBER)
};

CLazyLibrary g_curlLibrary(VX_CURL_SONAME);

// The library with its global state made; null when it cannot be loaded or initialised (cause says why).
const SCurl* Curl(QString& cause)
{
    // Process-wide and never undone: libcurl's global state must outlive every handle.
    static const SCurl* curl = []() -> const SCurl*
    {
        const SCurl* api = LoadLazyTable<SCurl>(g_curlLibrary, [](CLazyLibrary& library, SCurl& table)
                                                { return VX_CURL_FUNCTIONS(VX_LAZY_RESOLVE) true; });
        return api && api->curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? api : nullptr;
    }();
    if (!curl)
    {
        cause = g_curlLibrary.ErrorString();
        if (cause.isEmpty())
            cause = QStringLiteral("the network library could not be initialised");
    }
    return curl;
}

struct SCurlDeleter
{
    const SCurl* curl = nullptr;
    void operator()(CURL* handle) const { curl->curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, SCurlDeleter>;

struct SBodySink
{
    QByteArray data;
    qint64 maxBytes = 0;
    bool tooLarge = false;
};

size_t WriteBody(char* bytes, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<SBodySink*>(userData);
    const size_t length = size * count;
    if (static_cast<qint64>(length) > sink->maxBytes - sink->data.size())
    {
        sink->tooLarge = true;
        return 0; // anything but length aborts the transfer
    }
    sink->data.append(bytes, static_cast<qsizetype>(length));
    return length;
}

bool IsHttpScheme(const char* scheme)
{
    return scheme && (qstricmp(scheme, "http") == 0 || qstricmp(scheme, "https") == 0);
}
} // namespace

struct CVxInternetSession::SImpl
{
    CurlPtr curl;
    long connectSeconds = kConnectTimeoutSeconds;
    long totalSeconds = 0;

    bool ReadNetwork(const QUrl& url, qint64 maxBytes, QByteArray& content, QString& cause);
};

bool CVxInternetSession::SImpl::ReadNetwork(const QUrl& url, qint64 maxBytes, QByteArray& content,
                                            QString& cause)
{
    const SCurl* api = Curl(cause);
    if (!api)
        return false;
    // The session's handle is made with its first read over the network: most sessions read local files.
    if (!curl)
        curl = CurlPtr(api->curl_easy_init(), SCurlDeleter{api});
    if (!curl)
    {
        cause = QStringLiteral("the internet session could not be created");
        return false;
    }
    CURL* handle = curl.get();
    // Options of an earlier read must not leak into this one; the connection cache survives the reset.
    api->curl_easy_reset(handle);

    SBodySink sink;
    sink.maxBytes = maxBytes;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray encoded = url.toEncoded();

    api->curl_easy_setopt(handle, CURLOPT_URL, encoded.constData());
    api->curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kNetworkSchemes);
    api->curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kNetworkSchemes);
    api->curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    api->curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    api->curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    api->curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    api->curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    api->curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectSeconds);
    api->curl_easy_setopt(handle, CURLOPT_TIMEOUT, totalSeconds);
    api->curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    api->curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    api->curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    api->curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteBody);
    api->curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    const CURLcode rc = api->curl_easy_perform(handle);
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    {
        cause = TooLargeText(maxBytes);
        return false;
    }
    if (rc == CURLE_UNSUPPORTED_PROTOCOL)
    {
        cause = QStringLiteral("it was redirected to an address that is not http, https or ftp");
        return false;
    }
    if (rc != CURLE_OK)
    {
        cause = QString::fromUtf8(errorBuffer[0] ? errorBuffer : api->curl_easy_strerror(rc));
        return false;
    }
    char* scheme = nullptr;
    long status = 0;
    api->curl_easy_getinfo(handle, CURLINFO_SCHEME, &scheme);
    api->curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (IsHttpScheme(scheme) && (status < 200 || status > 299))
    {
        cause = QStringLiteral("the server answered with status %1").arg(status);
        return false;
    }
    content = std::move(sink.data);
    return true;
}

CVxInternetSession::CVxInternetSession() : m_pImpl(std::make_unique<SImpl>()) {}

CVxInternetSession::~CVxInternetSession() = default;

void CVxInternetSession::SetTimeouts(long connectSeconds, long totalSeconds)
{
    m_pImpl->connectSeconds = std::max(1L, connectSeconds);
    m_pImpl->totalSeconds = std::max(0L, totalSeconds);
}

bool CVxInternetSession::IsLocalAddress(const QString& address)
{
    return Classify(address).kind == EAddressKind::Local;
}

bool CVxInternetSession::ReadUrl(const QString& address, QByteArray& content, QString& errorText,
                                 qint64 maxBytes)
{
    if (address.isEmpty())
    {
        errorText = QStringLiteral("No address or path was given.");
        return false;
    }
    const SAddress parsed = Classify(address);
    QString cause;
    bool ok = false;
    switch (parsed.kind)
    {
    case EAddressKind::Local:
        // Only a regular file: a FIFO would block the caller for ever, a device ("/dev/zero") feed it without
        // end.
        ok = ReadRegularFile(parsed.localPath, maxBytes, content, cause);
        break;
    case EAddressKind::Network:
        ok = m_pImpl->ReadNetwork(parsed.url, maxBytes, content, cause);
        break;
    case EAddressKind::Refused:
        cause = parsed.reason;
        break;
    }
    if (!ok)
        errorText = QStringLiteral("Cannot read '%1': %2.").arg(DisplayAddress(address, parsed), cause);
    return ok;
}
