/*
 * Builds the XML text of a small DAISY talking book as strings: the package file, SMIL
 * presentations, the NCX navigation file and the DTBook text. Each function fills a fixed template
 * and returns it, writing nothing to disk and sharing no state. The caller therefore has to pass
 * the same uid to each builder and save the results under the names the package manifest lists.
 * Arguments go in verbatim, so titles must arrive already escaped for XML, while bodies and
 * navigation points are ready markup.
 */
#include "tests/document/book/smallbook.h"

namespace
{
QString ManifestItem(const QString& id, const QString& href, const char* type)
{
    return QStringLiteral("<item id=\"%1\" href=\"%2\" media-type=\"%3\"/>\n")
        .arg(id, href, QLatin1String(type));
}

// Cuts at the first dot, not the last: "ch1.smil" and "ch1.part.smil" both give "ch1", so names
// must differ before that dot to yield unique manifest ids.
QString BaseName(const QString& file)
{
    return file.section(QLatin1Char('.'), 0, 0);
}
} // namespace

QString SmallBookPackage(const SSmallBook& book)
{
    // These two entries are present whatever the book holds, with fixed file names; the resource,
    // audio and text entries depend on the fields set.
    QString manifest =
        ManifestItem(QStringLiteral("opf"), QStringLiteral("book.opf"), "text/xml") +
        ManifestItem(QStringLiteral("ncx"), QStringLiteral("book.ncx"), "application/x-dtbncx+xml");
    if (!book.resourceFile.isEmpty())
        manifest +=
            ManifestItem(QStringLiteral("resource"), book.resourceFile, "application/x-dtbresource+xml");
    QString spine;
    for (const QString& smil : book.smilFiles)
    {
        // The prefix keeps "ch1.smil" and "ch1.wav" apart as smil_ch1 and audio_ch1. The spine's
        // idref must repeat this id exactly, and the order of smilFiles becomes the reading order.
        manifest += ManifestItem(QStringLiteral("smil_") + BaseName(smil), smil, "application/smil");
        spine += QStringLiteral("<itemref idref=\"smil_%1\"/>\n").arg(BaseName(smil));
    }
    for (const QString& audio : book.audioFiles)
        manifest += ManifestItem(QStringLiteral("audio_") + BaseName(audio), audio, "audio/x-wav");
    if (!book.textFile.isEmpty())
        manifest += ManifestItem(QStringLiteral("text"), book.textFile, "application/x-dtbook+xml");
    // One arg call with all seven values substitutes in a single pass, so a "%2" inside a title
    // stays literal; chained calls would replace it.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE package PUBLIC "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN" "http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd">
<package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid">
<metadata>
<dc-metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:oebpackage="http://openebook.org/namespaces/oeb-package/1.0/">
<dc:Format>ANSI/NISO Z39.86-2005</dc:Format>
<dc:Language>en</dc:Language>
<dc:Publisher>Test press</dc:Publisher>
<dc:Title>%1</dc:Title>
<dc:Creator>Ann Author</dc:Creator>
<dc:Date>2020-01-01</dc:Date>
<dc:Identifier id="uid">%2</dc:Identifier>
</dc-metadata>
<x-metadata>
<meta name="dtb:multimediaType" content="%3"/>
<meta name="dtb:multimediaContent" content="%4"/>
<meta name="dtb:totalTime" content="%5"/>
</x-metadata>
</metadata>
<manifest>
%6</manifest>
<spine>
%7</spine>
</package>
)")
        .arg(book.title, book.uid, book.multimediaType, book.multimediaContent, book.totalTime, manifest,
             spine);
}

// The body lands inside the seq whose id is s1, so its own elements need other ids. Elapsed time
// is zero in each file produced.
QString SmallBookSmil(const QString& uid, const QString& body)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE smil PUBLIC "-//NISO//DTD dtbsmil 2005-1//EN" "http://www.daisy.org/z3986/2005/dtbsmil-2005-1.dtd">
<smil xmlns="http://www.w3.org/2001/SMIL20/">
<head>
<meta name="dtb:uid" content="%1"/>
<meta name="dtb:totalElapsedTime" content="0:00:00.000"/>
</head>
<body>
<seq id="s1">
%2</seq>
</body>
</smil>
)")
        .arg(uid, body);
}

// titleAudio is markup placed after the title text; an empty string leaves a text-only title.
// Depth is fixed at 1, which fits points without nesting.
QString SmallBookNcx(const QString& uid, const QString& title, const QString& titleAudio,
                     const QString& points)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "http://www.daisy.org/z3986/2005/ncx-2005-1.dtd">
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1" xml:lang="en">
<head>
<meta name="dtb:uid" content="%1"/>
<meta name="dtb:depth" content="1"/>
<meta name="dtb:totalPageCount" content="0"/>
<meta name="dtb:maxPageNumber" content="0"/>
</head>
<docTitle><text>%2</text>%3</docTitle>
<docAuthor><text>Ann Author</text></docAuthor>
<navMap id="navMap">
%4</navMap>
</ncx>
)")
        .arg(uid, title, titleAudio, points);
}

QString SmallBookText(const QString& uid, const QString& body)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE dtbook PUBLIC "-//NISO//DTD dtbook 2005-3//EN" "http://www.daisy.org/z3986/2005/dtbook-2005-3.dtd">
<dtbook xmlns="http://www.daisy.org/z3986/2005/dtbook/" version="2005-3" xml:lang="en">
<head><meta name="dtb:uid" content="%1"/></head>
<book><bodymatter><level1>%2</level1></bodymatter></book>
</dtbook>
)")
        .arg(uid, body);
}
