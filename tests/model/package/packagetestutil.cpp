/*
 * Supplies two small packages as text, and a fixture that puts a text on disc and loads it through
 * CDTBook3Package. The constructor writes and loads one path, and ReadBack opens that same path
 * again, so a test can compare the object with what a save wrote. The file lies in the fixture's
 * temporary folder and goes away with it.
 */
#include "tests/model/package/packagetestutil.h"

#include <QFile>

// The creator without a role comes second, so taking the first creator and taking the author give
// different names. The total time 0:01:30.250 is 90250 ms.
const char kDc11Package[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid">
  <metadata>
    <dc-metadata xmlns:dc="http://purl.org/dc/elements/1.1/"
                 xmlns:oebpackage="http://openebook.org/namespaces/oeb-package/1.0/">
      <dc:Title>First title</dc:Title>
      <dc:Creator role="edt">Ann Editor</dc:Creator>
      <dc:Creator>Bo Author</dc:Creator>
      <dc:Contributor>Cy Helper</dc:Contributor>
      <dc:Subject>Songs</dc:Subject>
      <dc:Identifier id="uid">BOOK-11</dc:Identifier>
      <dc:Language>en</dc:Language>
    </dc-metadata>
    <x-metadata>
      <meta name="dtb:multimediaType" content="audioFullText"/>
      <meta name="dtb:narrator" content="Nia Reader"/>
      <meta name="dtb:totalTime" content="0:01:30.250"/>
      <meta name="prod:helpFile" content="help/index.html"/>
    </x-metadata>
  </metadata>
  <manifest>
    <item id="smil-a" href="a.smil" media-type="application/smil"/>
    <item id="smil-b" href="b.smil" media-type="application/smil"/>
    <item id="smil-c" href="c.smil" media-type="application/smil"/>
    <item id="audio" href="Audio/Track01.MP3" media-type="audio/mpeg"/>
    <item id="ncx" href="book.ncx" media-type="application/x-dtbncx+xml"/>
  </manifest>
  <spine>
    <itemref idref="smil-a"/>
    <!-- the second part begins here -->
    <itemref idref="smil-b"/>

    <itemref idref="smil-c"/>
  </spine>
</package>
)";

const char kDc10Package[] = R"(<?xml version="1.0"?>
<package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid">
  <metadata>
    <dc-metadata xmlns:dc="http://purl.org/dc/elements/1.0/"
                 xmlns:oebpackage="http://openebook.org/namespaces/oeb-package/1.0/">
      <dc:Title>Old title</dc:Title>
      <dc:Identifier id="uid" scheme="DTB">BOOK-10</dc:Identifier>
      <dc:Format>ANSI/NISO Z39.86-2002</dc:Format>
    </dc-metadata>
    <x-metadata>
      <meta name="dtb:multimediaType" content="audioNCX"/>
    </x-metadata>
  </metadata>
  <manifest>
    <item id="s1" href="s1.smil" media-type="application/smil"/>
  </manifest>
  <spine>
    <itemref idref="s1"/>
  </spine>
</package>
)";

SPackageFile::SPackageFile(const QString& text)
{
    path = dir.filePath(QStringLiteral("book.opf"));
    QFile file(path);
    // write() returns -1 on failure, so an empty text, which writes 0 bytes, still goes on to
    // Load.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return;
    // Flushes the buffered bytes; otherwise Load could find a short or empty file.
    file.close();
    package = std::make_unique<CDTBook3Package>();
    if (!package->Load(path))
        package.reset();
}

QString SPackageFile::ReadBack() const
{
    // A file that can't be opened gives an empty string, just as an empty file does.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int CountOf(const QString& text, const QString& needle)
{
    // QString::count includes overlapping matches: "aa" occurs twice in "aaa".
    return static_cast<int>(text.count(needle));
}
