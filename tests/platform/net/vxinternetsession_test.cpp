#include "platform/net/vxinternetsession.h"
#include "tests/platform/net/testservers.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
QByteArray Body(int length)
{
    QByteArray body;
    body.reserve(length);
    for (int i = 0; i < length; ++i)
        body.append(static_cast<char>('a' + i % 26));
    return body;
}

QByteArray WithLength(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray Chunked(const QByteArray& body, int chunkSize)
{
    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += chunkSize)
    {
        const QByteArray chunk = body.mid(at, chunkSize);
        reply += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return reply + "0\r\n\r\n";
}

QByteArray Redirect(const QByteArray& location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

constexpr qint64 kCap = 1000;

class VxInternetSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test server is local: a proxy from the environment must not be asked for it.
        qputenv("no_proxy", "127.0.0.1,localhost");
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        ASSERT_TRUE(m_dir.isValid());
    }

    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
    CVxInternetSession m_session;
};
} // namespace

struct SHttpCase
{
    const char* name;
    const char* path;
    QByteArray reply;
    QByteArray content; // expected on success
    const char* error;  // expected part of the error text, or null for success
};

TEST_F(VxInternetSessionTest, ReadsHttpBodiesToTheEndWithinTheCap)
{
    CTestHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const QByteArray page = "<html><body><p>Caf\xc3\xa9 &amp; more</p></body></html>";
    const QByteArray self = server.Url(QString()).toLatin1();
    const SHttpCase cases[] = {
        {"chunked", "/chunked", Chunked(Body(900), 64), Body(900), nullptr},
        {"content length", "/length", WithLength(page), page, nullptr},
        {"no length, until close", "/until-close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + page,
         page, nullptr},
        {"exactly the cap", "/exactly-cap", Chunked(Body(kCap), 100), Body(kCap), nullptr},
        {"empty body", "/empty", WithLength(QByteArray()), QByteArray(), nullptr},
        {"relative redirect", "/redirect", Redirect("/length"), page, nullptr},
        {"absolute redirect", "/redirect-absolute", Redirect(self + "/chunked"), Body(900), nullptr},
        {"chunked over the cap", "/big-chunked", Chunked(Body(3 * kCap), 128), {}, "larger than 1000 bytes"},
        {"length over the cap", "/big-length", WithLength(Body(3 * kCap)), {}, "larger than 1000 bytes"},
        {"close before the length",
         "/short",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789",
         {},
         "Cannot read"},
        {"not found", "/missing", QByteArray(), {}, "status 404"},
        {"server error",
         "/error",
         "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops",
         {},
         "status 500"},
        {"redirect to a local file",
         "/to-file",
         Redirect("file:///etc/hostname"),
         {},
         "not http, https or ftp"},
        {"redirect to another scheme",
         "/to-dict",
         Redirect("dict://127.0.0.1/d:word"),
         {},
         "not http, https or ftp"},
        {"redirect loop", "/loop", Redirect("/loop"), {}, "redirects"},
    };
    for (const SHttpCase& row : cases)
        if (!row.reply.isEmpty())
            server.Add(row.path, row.reply);

    for (const SHttpCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        QByteArray content = "previous";
        QString error;
        const bool ok = m_session.ReadUrl(server.Url(QString::fromLatin1(row.path)), content, error, kCap);
        if (!row.error)
        {
            EXPECT_TRUE(ok) << error.toStdString();
            EXPECT_EQ(content, row.content);
        }
        else
        {
            EXPECT_FALSE(ok);
            EXPECT_EQ(content, "previous") << "a failed read must leave the content as it was";
            EXPECT_TRUE(error.contains(QLatin1String(row.error))) << error.toStdString();
            EXPECT_TRUE(error.contains(QString::fromLatin1(row.path))) << error.toStdString();
        }
    }
}

TEST_F(VxInternetSessionTest, ReadsFtpFilesToTheEndWithinTheCap)
{
    CTestFtpServer server;
    ASSERT_TRUE(server.IsListening());
    const QByteArray page = "<html><body>ncc</body></html>";
    server.Add("/ncc.html", page);
    server.Add("/books/one/ncc.html", page + "1");
    server.Add("/big.html", Body(3 * kCap));
    const struct
    {
        const char* name;
        const char* path;
        QByteArray content;
        const char* error;
    } cases[] = {
        {"file at the root", "/ncc.html", page, nullptr},
        {"file in a folder", "/books/one/ncc.html", page + "1", nullptr},
        {"missing file", "/none.html", {}, "Cannot read"},
        {"file over the cap", "/big.html", {}, "larger than 1000 bytes"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        QByteArray content = "previous";
        QString error;
        const bool ok = m_session.ReadUrl(server.Url(QString::fromLatin1(row.path)), content, error, kCap);
        EXPECT_EQ(ok, row.error == nullptr) << error.toStdString();
        EXPECT_EQ(content, row.error ? QByteArray("previous") : row.content);
        if (row.error)
        {
            EXPECT_TRUE(error.contains(QLatin1String(row.error))) << error.toStdString();
        }
    }
}

TEST_F(VxInternetSessionTest, ErrorTextsNeverShowAPassword)
{
    CTestHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const QString address = QStringLiteral("http://reader:s3cret@127.0.0.1:%1/missing").arg(server.Port());
    QByteArray content;
    QString error;
    EXPECT_FALSE(m_session.ReadUrl(address, content, error));
    EXPECT_TRUE(error.contains(QLatin1String("status 404"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QLatin1String("s3cret"))) << error.toStdString();
}

TEST_F(VxInternetSessionTest, ReadsLocalFilesByPathAndFileUrl)
{
    const QByteArray page = "<html><body>ncc</body></html>";
    const QString plain = WriteFile(QStringLiteral("ncc.html"), page);
    const QString spaced = WriteFile(QStringLiteral("my book.html"), page + "1");
    // A '%' in a plain path is part of the name, never an escape.
    const QString percent = WriteFile(QStringLiteral("a%20b.html"), page + "2");
    const QString atCap = WriteFile(QStringLiteral("cap.html"), Body(kCap));
    const QString folder = QDir(m_dir.path()).absolutePath();
    const struct
    {
        const char* name;
        QString address;
        QByteArray content;
    } cases[] = {
        {"plain path", plain, page},
        {"file URL", QUrl::fromLocalFile(plain).toString(), page},
        {"file URL with localhost", QStringLiteral("file://localhost") + plain, page},
        {"file URL in capitals", QStringLiteral("FILE://") + plain, page},
        {"escaped space in a file URL",
         QStringLiteral("file://") + folder + QStringLiteral("/my%20book.html"), page + "1"},
        {"plain path with a space", spaced, page + "1"},
        {"plain path with a percent sign", percent, page + "2"},
        {"exactly the cap", atCap, Body(kCap)},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        QByteArray content;
        QString error;
        EXPECT_TRUE(m_session.ReadUrl(row.address, content, error, kCap)) << error.toStdString();
        EXPECT_EQ(content, row.content);
        EXPECT_TRUE(CVxInternetSession::IsLocalAddress(row.address));
    }
}

TEST_F(VxInternetSessionTest, RefusesWhatItCannotOrMustNotRead)
{
    const QString big = WriteFile(QStringLiteral("big.html"), Body(kCap + 1));
    // Nobody ever writes to the FIFO: a reader that opened it would wait for ever.
    const QString fifo = m_dir.path() + QStringLiteral("/ncc.html");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        const char* name;
        QString address;
        const char* error;
    } cases[] = {
        {"missing file", m_dir.path() + QStringLiteral("/none.html"), "does not exist"},
        {"folder", m_dir.path(), "folder"},
        {"FIFO by path", fifo, "FIFO (named pipe), not a regular file"},
        {"FIFO by file URL", QUrl::fromLocalFile(fifo).toString(), "FIFO (named pipe), not a regular file"},
        {"endless device", QStringLiteral("/dev/zero"), "a device, not a regular file"},
        {"file over the cap", big, "larger than 1000 bytes"},
        {"empty address", QString(), "No address"},
        {"file URL of another host", QStringLiteral("file://example.org/etc/hostname"), "another host"},
        {"gopher", QStringLiteral("gopher://127.0.0.1/1"), "\"gopher\" is not read"},
        {"dict", QStringLiteral("dict://127.0.0.1/d:word"), "\"dict\" is not read"},
        {"scp", QStringLiteral("scp://127.0.0.1/etc/hostname"), "\"scp\" is not read"},
        {"ftps", QStringLiteral("ftps://127.0.0.1/x"), "\"ftps\" is not read"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        QByteArray content = "previous";
        QString error;
        EXPECT_FALSE(m_session.ReadUrl(row.address, content, error, kCap));
        EXPECT_EQ(content, "previous");
        EXPECT_TRUE(error.contains(QLatin1String(row.error))) << error.toStdString();
    }
    EXPECT_FALSE(CVxInternetSession::IsLocalAddress(QStringLiteral("HTTP://127.0.0.1/ncc.html")));
    EXPECT_FALSE(CVxInternetSession::IsLocalAddress(QStringLiteral("gopher://127.0.0.1/1")));
}

TEST_F(VxInternetSessionTest, ReadsAFileThatAnotherWriterHoldsOpen)
{
    const QString path = m_dir.path() + QStringLiteral("/growing.html");
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("<html><body>first part");
    writer.flush();

    QByteArray content;
    QString error;
    EXPECT_TRUE(m_session.ReadUrl(path, content, error)) << error.toStdString();
    EXPECT_EQ(content, "<html><body>first part");
}

TEST_F(VxInternetSessionTest, RefusesAServerWhoseCertificateIsNotTrusted)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl not installed: no TLS test server";
    const QString key = m_dir.path() + QStringLiteral("/key.pem");
    const QString cert = m_dir.path() + QStringLiteral("/cert.pem");
    QProcess request;
    request.setStandardOutputFile(QProcess::nullDevice());
    request.setStandardErrorFile(QProcess::nullDevice());
    request.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                            QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                            QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                            QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    ASSERT_TRUE(request.waitForFinished(60000));
    ASSERT_EQ(request.exitCode(), 0) << "openssl could not make a test certificate";

    int port = 0;
    const int probe = ListenOnLoopback(port);
    ASSERT_GE(probe, 0);
    ::close(probe);
    QProcess server;
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(openssl, {QStringLiteral("s_server"), QStringLiteral("-accept"),
                           QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"), cert,
                           QStringLiteral("-key"), key, QStringLiteral("-www"), QStringLiteral("-quiet")});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(WaitForListener(port, 5000)) << "openssl s_server did not start";

    QByteArray content = "previous";
    QString error;
    const bool ok = m_session.ReadUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port), content, error);
    server.kill();
    server.waitForFinished();
    EXPECT_FALSE(ok) << "a self-signed certificate must not be accepted";
    EXPECT_EQ(content, "previous");
    EXPECT_TRUE(error.contains(QLatin1String("certificate"), Qt::CaseInsensitive)) << error.toStdString();
}
