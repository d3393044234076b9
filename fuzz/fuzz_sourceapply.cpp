// The XML source view's edited text applied to a book file of each kind (package, NCX, SMIL file, text,
// distInfo), as the view applies it to an open book, and the book then used as the program uses it: its
// source texts shown again, its pars walked and its nav points followed. The first byte chooses the kind,
// the rest is the text. Whatever the text holds, the book stays usable. (Its save is the savers' own
// targets' and tests' concern: here it would cost most of each run.)
#include "fuzz/fuzzsupport.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/positioncodes.h"
#include "model/nav/navpoint.h"

#include <QFile>

#include <cstdlib>

namespace
{
const char kPackage[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE package PUBLIC "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN" "http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd">
<package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid">
<metadata>
<dc-metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:oebpackage="http://openebook.org/namespaces/oeb-package/1.0/">
<dc:Format>ANSI/NISO Z39.86-2005</dc:Format>
<dc:Language>en</dc:Language>
<dc:Publisher>Press</dc:Publisher>
<dc:Title>Book</dc:Title>
<dc:Identifier id="uid">book-1</dc:Identifier>
</dc-metadata>
<x-metadata>
<meta name="dtb:multimediaType" content="audioFullText"/>
<meta name="dtb:multimediaContent" content="audio,text"/>
<meta name="dtb:totalTime" content="0:00:03.000"/>
</x-metadata>
</metadata>
<manifest>
<item id="opf" href="book.opf" media-type="text/xml"/>
<item id="ncx" href="book.ncx" media-type="application/x-dtbncx+xml"/>
<item id="smil_1" href="book.smil" media-type="application/smil"/>
<item id="text" href="book.xml" media-type="application/x-dtbook+xml"/>
</manifest>
<spine><itemref idref="smil_1"/></spine>
</package>
)";

const char kNcx[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "http://www.daisy.org/z3986/2005/ncx-2005-1.dtd">
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
<head><meta name="dtb:uid" content="book-1"/><meta name="dtb:depth" content="2"/>
<meta name="dtb:totalPageCount" content="1"/><meta name="dtb:maxPageNumber" content="1"/></head>
<docTitle><text>Book</text></docTitle>
<navMap>
<navPoint id="np_1" playOrder="1"><navLabel><text>One</text></navLabel><content src="book.smil#s1"/>
<navPoint id="np_2" playOrder="2"><navLabel><text>Two</text></navLabel><content src="book.smil#p2"/></navPoint>
</navPoint>
</navMap>
<pageList><pageTarget id="pg1" type="normal" value="1" playOrder="3"><navLabel><text>1</text></navLabel>
<content src="book.smil#p3"/></pageTarget></pageList>
<navList id="notes"><navLabel><text>Notes</text></navLabel><navTarget id="nt1" playOrder="4">
<navLabel><text>Note</text></navLabel><content src="book.smil#p3"/></navTarget></navList>
</ncx>
)";

const char kSmil[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE smil PUBLIC "-//NISO//DTD dtbsmil 2005-1//EN" "http://www.daisy.org/z3986/2005/dtbsmil-2005-1.dtd">
<smil xmlns="http://www.w3.org/2001/SMIL20/">
<head><meta name="dtb:uid" content="book-1"/><meta name="dtb:totalElapsedTime" content="0:00:00.000"/>
<customAttributes><customTest id="pagenum" defaultState="false" override="visible"/></customAttributes></head>
<body><seq id="s1">
<par id="p1" class="h1"><text src="book.xml#t1"/><audio src="a.wav" clipBegin="0:00:00.000" clipEnd="0:00:01.000"/></par>
<par id="p2" class="p"><text src="book.xml#t2"/><audio src="a.wav" clipBegin="0:00:01.000" clipEnd="0:00:02.000"/></par>
<par id="p3" class="pagenum" customTest="pagenum"><text src="book.xml#t3"/><audio src="a.wav" clipBegin="0:00:02.000" clipEnd="0:00:03.000"/></par>
</seq></body>
</smil>
)";

const char kText[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE dtbook PUBLIC "-//NISO//DTD dtbook 2005-2//EN" "http://www.daisy.org/z3986/2005/dtbook-2005-2.dtd">
<dtbook xmlns="http://www.daisy.org/z3986/2005/dtbook/" version="2005-2" xml:lang="en">
<head><meta name="dtb:uid" content="book-1"/><meta name="dc:Title" content="Book"/></head>
<book><bodymatter><level1 id="l1"><h1 id="t1" smilref="book.smil#p1">One</h1>
<p id="t2" smilref="book.smil#p2">A paragraph.</p>
<pagenum id="t3" page="normal" smilref="book.smil#p3">1</pagenum></level1></bodymatter></book>
</dtbook>
)";

const char kDistInfo[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE distInfo PUBLIC "-//NISO//DTD distInfo v1.1.0//EN" "distInfo110.dtd">
<distInfo version="1.1.0">
<book uid="book-1" pkgRef="book.opf" media="1:1"><smilRef mediaRef="1:1" file="book.smil"/></book>
</distInfo>
)";

void Write(const QString& name, const char* text)
{
    QFile file(FuzzFolder() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    file.write(text);
}

const int kKinds[] = {kBookFilePackage, kBookFileNcx, kBookFileSmil, kBookFileText, kBookFileDistInfo};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The book's files, written once: an apply changes the book in memory only.
    static const bool written = []
    {
        Write(QStringLiteral("book.opf"), kPackage);
        Write(QStringLiteral("book.ncx"), kNcx);
        Write(QStringLiteral("book.smil"), kSmil);
        Write(QStringLiteral("book.xml"), kText);
        Write(QStringLiteral("book.dinf"), kDistInfo);
        return true;
    }();
    (void)written;

    CLektoDoc doc;
    doc.m_nFileKind = kFileKindOpf;
    doc.m_bstrBookFolder = FuzzFolder() + QLatin1Char('/');
    if (!doc.LoadBook(FuzzFolder() + QStringLiteral("/book.opf")))
        abort(); // the book the target writes must open, or every input would test nothing
    const int kind = kKinds[data[0] % (sizeof(kKinds) / sizeof(kKinds[0]))];
    doc.UpdateFromSourceText(FuzzText(data + 1, size - 1), kind);

    for (const int shown : kKinds)
        doc.GetSourceText(shown);
    // The pars in order, then each nav point followed, as the player and the contents view do.
    doc.NavigateSmil(kPosFirst);
    for (int step = 0; step < 64 && doc.NavigateSmil(kPosNext) == kNavSmilPar; ++step)
    {
    }
    for (int i = 0; i < doc.m_navMap.GetSize() && i < 64; ++i)
        doc.NavigateNcx(doc.m_navMap.GetNavPointAt(i));
    return 0;
}
