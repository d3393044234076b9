#include "tests/support/testsupport.h"

#include <QFile>

#include <QDir>
#include <QFileInfo>

QString SourceDir()
{
    return QStringLiteral(VX_SOURCE_DIR);
}

QString FixtureBooksDir()
{
    // VX_FIXTURE_BOOKS names the folder where a checkout has none beside it (a worktree).
    const QString given = qEnvironmentVariable("VX_FIXTURE_BOOKS");
    const QString dir =
        given.isEmpty() ? QDir::cleanPath(SourceDir() + QStringLiteral("/../shared/fixtures/books")) : given;
    return QFileInfo(dir).isDir() ? dir : QString();
}

QString FixtureBookPath(const QString& relative)
{
    const QString dir = FixtureBooksDir();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + relative;
}

QString TestRunDir()
{
    return qEnvironmentVariable("VX_TEST_RUN_DIR");
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}
