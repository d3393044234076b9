/*
 * Turns the path typed for a distribution copy into an absolute folder and tests the build
 * parameters before anything is written. A destination goes through ResolveBuildDestination first,
 * and CheckBuildDestination then judges the result against what is on the disk at that moment. The
 * checks return the text to show the user, or an empty string to accept, so a caller can run them
 * in turn and stop at the first refusal.
 */
#include "production/distribution/buildpagefields.h"

#include "model/common/helpers.h"
#include "platform/audio/encoderlist.h"

#include <QDir>
#include <QFileInfo>

namespace
{

// The path with its longest existing leading part resolved through symbolic links, so that two names of one
// folder compare equal; the rest is kept as written.
QString RealPath(const QString& path)
{
    QString existing = QDir::cleanPath(path);
    QString rest;
    while (!existing.isEmpty())
    {
        // canonicalFilePath is empty for a path that does not exist, so each pass moves the last
        // part into rest and tries the parent. With /a/link leading to /b, /a/link/new becomes
        // /b/new.
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + rest);
        const qsizetype cut = existing.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0)
            break;
        rest = existing.mid(cut) + rest;
        existing = existing.left(cut);
    }
    return QDir::cleanPath(path);
}

} // namespace

SBuildPageFields::SBuildPageFields() : CDtbBuildInfo(SBlank{}) {}

int BookTypePosition(const QString& type)
{
    for (int n = 0; n < kBookTypeCount; ++n)
        if (LoadString(kIdsBookTypeFirst + n) == type)
            return n;
    return -1;
}

QString ResolveBuildDestination(const QString& bookFolder, const QString& path)
{
    const QString typed = NormalizeSeparators(path.trimmed());
    if (typed.isEmpty())
        return {};
    // Cleaning comes after joining, so "../copy" typed for the book folder /books/one/ gives
    // /books/copy/.
    const QString absolute = QDir::isAbsolutePath(typed) ? typed : WithSlash(bookFolder) + typed;
    return WithSlash(QDir::cleanPath(absolute));
}

QString CheckBuildDestination(const QString& bookFolder, const QString& destination)
{
    if (destination.isEmpty())
        return QStringLiteral("Enter the folder the distribution copy is written to.");
    // Both paths need the closing slash: without it /books/ab would seem to lie in /books/a. Equal
    // paths match too, while a target inside the book's folder passes.
    const QString book = WithSlash(RealPath(bookFolder));
    const QString target = WithSlash(RealPath(destination));
    if (!bookFolder.isEmpty() && book.startsWith(target))
        return QStringLiteral(
                   "The copy cannot be written to \"%1\": it is the book's folder or holds it, and "
                   "the build would write over the book's own files. Choose a new or empty "
                   "folder, such as one inside the book's folder.")
            .arg(QDir::toNativeSeparators(destination));
    const QFileInfo folder(QDir::cleanPath(destination));
    if (folder.exists() && !folder.isDir())
        return QStringLiteral("The copy cannot be written to \"%1\": it is a file, not a folder.")
            .arg(QDir::toNativeSeparators(destination));
    // The build makes the folder itself, not the folders above it.
    if (!QFileInfo(destination).isDir() && !QFileInfo(GetFolderPart(QDir::cleanPath(destination))).isDir())
        return QStringLiteral("The folder \"%1\" cannot be made: the folder it would lie in does not exist.")
            .arg(QDir::toNativeSeparators(destination));
    return {};
}

QString CheckFilePrefix(const QString& prefix)
{
    if (prefix.isEmpty())
        return QStringLiteral("Enter the file prefix that begins the copy's file names.");
    if (IsPlainFileName(prefix))
        return {};
    return QStringLiteral("The file prefix \"%1\" cannot begin the copy's file names: enter a name without "
                          "\"/\", \"\\\" or \"..\".")
        .arg(prefix);
}

QString CheckEncoder(int encoder)
{
    // Negative positions pass as well.
    return encoder >= CEncoderList::kAmrWbPlus ? CEncoderList::AmrWbPlusUnavailableText() : QString();
}
