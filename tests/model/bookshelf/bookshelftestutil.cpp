/*
 * Writes small DAISY books and other files to disk for the shelf tests, and counts strings in a
 * file. Both book writers fill a text template and end in WriteBytes, whose returned path a test
 * can hand straight to AddBook.
 */
#include "tests/model/bookshelf/bookshelftestutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The parent folders are made first, because QFile does not create them. WriteOnly truncates, so a
// second call replaces the file.
QString WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// Writes four files with one base name and returns the path of the package. The title is escaped
// for XML; uid and name go in as they are. One arg() call with all the values replaces the markers
// in a single pass, so a title containing "%1" stays intact.
QString WriteZ3986Book(const QString& folder, const QString& name, const QString& uid, const QString& title)
{
    const QString package = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid">
  <metadata>
    <dc-metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
      <dc:Title>%2</dc:Title>
      <dc:Identifier id="uid">%1</dc:Identifier>
    </dc-metadata>
  </metadata>
  <manifest>
    <item id="ncx" href="%3.ncx" media-type="application/x-dtbncx+xml"/>
    <item id="smil" href="%3.smil" media-type="application/smil"/>
    <item id="audio" href="%3.mp3" media-type="audio/mpeg"/>
  </manifest>
  <spine><itemref idref="smil"/></spine>
</package>
)")
                                .arg(uid, title.toHtmlEscaped(), name);
    // The clip times, 1.000 and 2.500 seconds, reach the shelf item as 1000 and 2500 milliseconds.
    const QString ncx = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
  <head><meta name="dtb:uid" content="%1"/></head>
  <docTitle><text>%2</text><audio src="%3.mp3" clipBegin="0:00:01.000" clipEnd="0:00:02.500"/></docTitle>
  <navMap><navPoint id="n1" playOrder="1"><navLabel><text>One</text></navLabel>
    <content src="%3.smil#p1"/></navPoint></navMap>
</ncx>
)")
                            .arg(uid, title.toHtmlEscaped(), name);
    WriteBytes(folder + QLatin1Char('/') + name + QStringLiteral(".ncx"), ncx.toUtf8());
    WriteBytes(folder + QLatin1Char('/') + name + QStringLiteral(".smil"),
               "<smil><body><seq/></body></smil>");
    WriteBytes(folder + QLatin1Char('/') + name + QStringLiteral(".mp3"), "not really audio");
    return WriteBytes(folder + QLatin1Char('/') + name + QStringLiteral(".opf"), package.toUtf8());
}

QString WriteNccBook(const QString& folder, const QString& fileName, const QString& uid, const QString& title)
{
    const QString ncc = QStringLiteral(R"(<html><head><meta name="dc:identifier" content="%1"/>
<meta name="dc:title" content="%2"/></head><body>
<h1 class="title" id="t"><a href="a.smil#t">%2</a></h1>
</body></html>
)")
                            .arg(uid, title.toHtmlEscaped());
    return WriteBytes(folder + QLatin1Char('/') + fileName, ncc.toUtf8());
}

// Counts plain text without parsing XML. A file that cannot be opened gives -1, so it never passes
// for a count of 0.
int CountInFile(const QString& path, const QString& needle)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return static_cast<int>(QString::fromUtf8(file.readAll()).count(needle));
}
