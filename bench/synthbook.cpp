/*
 * Generates the XML files of synthetic DAISY books in whatever size the options ask for.
 * WriteSynthBook writes the SMIL files first, because the NCX needs to know which file holds which
 * par and the package needs the total time they add up to; it refers to dtbook.xml and the MP3
 * files by name without creating them. WriteSynthText independently writes a dtbook.xml of
 * chapters, sections and paragraphs, whose paragraph ids follow the same dtb<n> pattern that the
 * SMIL pars point at. Both build a file in memory and hand it over in one piece, and both return
 * false at the first failure.
 */
#include "bench/synthbook.h"

#include <QDir>
#include <QSaveFile>

namespace
{
// Hours are not padded, the other fields are: 3,723,004 ms becomes "1:02:03.004".
QByteArray Clock(qint64 ms)
{
    return QByteArray::number(ms / 3600000) + ':' +
           QByteArray::number(ms / 60000 % 60).rightJustified(2, '0') + ':' +
           QByteArray::number(ms / 1000 % 60).rightJustified(2, '0') + '.' +
           QByteArray::number(ms % 1000).rightJustified(3, '0');
}

// QSaveFile replaces the target only on commit, so a failed or short write leaves an earlier file
// of that name as it was.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Index 0 gives "speechgen0001". The SMIL and MP3 names, the NCX links and the manifest all come
// from here, which keeps them in agreement.
QByteArray SmilName(int index)
{
    return "speechgen" + QByteArray::number(index + 1).rightJustified(4, '0');
}

// Pars of each SMIL file: the first holds nLargestSmilPars, the others share the rest evenly.
std::vector<int> ParsPerFile(const SSynthBookOptions& o)
{
    std::vector<int> counts(static_cast<size_t>(o.nSmilFiles), 0);
    if (o.nSmilFiles <= 0)
        return counts;
    // A lone file takes all the pars, whatever nLargestSmilPars says. Otherwise the minimum keeps
    // the rest from going negative.
    counts[0] = o.nSmilFiles == 1 ? o.nPars : std::min(o.nLargestSmilPars, o.nPars);
    const int rest = o.nPars - counts[0];
    // The remainder is dealt out one par at a time from the second file on: 1,001 pars in 4 files
    // with a largest of 400 leave 601, giving 400, 201, 200 and 200.
    for (int i = 1; i < o.nSmilFiles; ++i)
        counts[static_cast<size_t>(i)] =
            rest / (o.nSmilFiles - 1) + (i - 1 < rest % (o.nSmilFiles - 1) ? 1 : 0);
    return counts;
}
} // namespace

bool WriteSynthBook(const QString& folderIn, const SSynthBookOptions& o, SSynthBook& book)
{
    const QString folder = QDir::cleanPath(folderIn) + QLatin1Char('/');
    if (!QDir().mkpath(folder))
        return false;
    // Clears a book used before, so that smilPaths does not grow from call to call. After a
    // failure it holds the SMIL files written up to then.
    book = SSynthBook();
    book.folder = folder;
    const std::vector<int> counts = ParsPerFile(o);

    // SMIL files; par n (over the whole book) is "tcp<n>", text "dtb<n>", nParMs of audio each.
    const qint64 parMs = o.nParMs;
    // Whole clips that fit into one audio file, or 0 when the clips are to run on without
    // wrapping. Audio of 60,000 ms with pars of 2,500 ms gives 24, so the 25th par of a SMIL file
    // starts at 0 again.
    const int clipsPerAudio = o.nAudioMs >= o.nParMs && o.nParMs > 0 ? o.nAudioMs / o.nParMs : 0;
    int parNumber = 0;
    qint64 elapsedMs = 0;
    std::vector<int> firstParOfFile;
    for (int f = 0; f < o.nSmilFiles; ++f)
    {
        // A file without pars records the same number as the file after it; parRef relies on this
        // to pass over it.
        firstParOfFile.push_back(parNumber + 1);
        const QByteArray name = SmilName(f);
        QByteArray x;
        x.reserve(counts[static_cast<size_t>(f)] * 220 + 1024);
        // The elapsed time in the head is that of the files before this one, so the first says
        // 0:00:00.000; elapsedMs grows only once the body is done.
        x += "<?xml version='1.0' encoding='UTF-8'?>\n"
             "<!DOCTYPE smil PUBLIC \"-//NISO//DTD dtbsmil 2005-2//EN\" "
             "\"http://www.daisy.org/z3986/2005/dtbsmil-2005-2.dtd\">\n"
             "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\">\n"
             "  <head>\n"
             "    <meta name=\"dtb:uid\" content=\"SYNTH-0001\"/>\n"
             "    <meta name=\"dtb:generator\" content=\"synthetic book\"/>\n"
             "    <meta name=\"dtb:totalElapsedTime\" content=\"" +
             Clock(elapsedMs) +
             "\"/>\n"
             "  </head>\n"
             "  <body>\n"
             "    <seq id=\"mseq\" fill=\"remove\" dur=\"" +
             Clock(counts[static_cast<size_t>(f)] * parMs) + "\">\n";
        for (int p = 0; p < counts[static_cast<size_t>(f)]; ++p)
        {
            ++parNumber;
            const QByteArray n = QByteArray::number(parNumber);
            // Clip times restart with each SMIL file because each has an MP3 of its own, while the
            // par numbers run on through the book. Wrapped clips still count in full towards the
            // durations.
            const qint64 begin = (clipsPerAudio > 0 ? p % clipsPerAudio : p) * parMs;
            x += "      <par id=\"tcp" + n + "\">\n        <text src=\"dtbook.xml#dtb" + n +
                 "\"/>\n        <audio src=\"" + name + ".mp3\" clipBegin=\"" + Clock(begin) +
                 "\" clipEnd=\"" + Clock(begin + parMs) + "\"/>\n      </par>\n";
        }
        x += "    </seq>\n  </body>\n</smil>\n";
        elapsedMs += counts[static_cast<size_t>(f)] * parMs;
        const QString path = folder + QString::fromLatin1(name) + QStringLiteral(".smil");
        if (!WriteFile(path, x))
            return false;
        book.smilPaths.append(path);
    }

    // NCX: nav points in levels of three (a level-1 point every 25, a level-2 point every 5), each pointing
    // at a par spread over the book; a page list.
    auto parRef = [&](int index, int count)
    {
        // Needs the finished par count, so it can be used only after the SMIL loop. With 100 pars
        // and 25 points, index 10 lands on par 41 and the last index, 24, on par 97. The 64-bit
        // product keeps large books from overflowing.
        const int par =
            count > 0 && parNumber > 0 ? 1 + static_cast<int>(qint64(index) * parNumber / count) : 1;
        int file = 0;
        // Moves on while the next file starts at or before the par: with first pars 1, 401 and
        // 602, par 401 is found in the second file.
        while (file + 1 < static_cast<int>(firstParOfFile.size()) && firstParOfFile[file + 1] <= par)
            ++file;
        return SmilName(file) + ".smil#tcp" + QByteArray::number(par);
    };
    QByteArray n;
    n += "<?xml version='1.0' encoding='UTF-8'?>\n"
         "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" "
         "\"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">\n"
         "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"en\">\n"
         "  <head>\n"
         "    <meta name=\"dtb:uid\" content=\"SYNTH-0001\"/>\n"
         "    <meta name=\"dtb:depth\" content=\"3\"/>\n"
         "    <meta name=\"dtb:totalPageCount\" content=\"" +
         QByteArray::number(o.nPages) +
         "\"/>\n"
         "    <meta name=\"dtb:maxPageNumber\" content=\"" +
         QByteArray::number(o.nPages) +
         "\"/>\n"
         "  </head>\n"
         "  <docTitle><text>Synthetic book</text></docTitle>\n"
         "  <navMap>\n";
    int open = 0; // levels open
    for (int i = 0; i < o.nNavPoints; ++i)
    {
        const int level = i % 25 == 0 ? 1 : (i % 5 == 0 ? 2 : 3);
        // Closes the points that cannot contain the new one. At i = 10, a level-2 point, three are
        // open: the level-3 and level-2 points are closed and the level-1 point stays as the
        // parent. At i = 25 all of them are closed.
        while (open >= level)
        {
            n += QByteArray(2 + 2 * open, ' ') + "</navPoint>\n";
            --open;
        }
        const QByteArray id = QByteArray::number(i + 1);
        // Taken before open is raised, this equals the indent that the closing tag computes from
        // the raised value.
        const QByteArray indent(4 + 2 * open, ' ');
        n += indent + "<navPoint id=\"nav" + id + "\" class=\"level" + QByteArray::number(level) +
             "\" playOrder=\"" + id + "\">\n" + indent + "  <navLabel><text>Heading " + id +
             "</text></navLabel>\n" + indent + "  <content src=\"" + parRef(i, o.nNavPoints) + "\"/>\n";
        ++open;
    }
    // The last points are still open when the loop ends; without this the navMap would not be
    // well-formed.
    while (open > 0)
    {
        n += QByteArray(2 + 2 * open, ' ') + "</navPoint>\n";
        --open;
    }
    n += "  </navMap>\n  <pageList>\n";
    for (int i = 0; i < o.nPages; ++i)
    {
        const QByteArray id = QByteArray::number(i + 1);
        // Play order carries on after the nav points, so no number is used twice: with 100 nav
        // points, page 1 gets 101.
        n += "    <pageTarget id=\"page" + id + "\" type=\"normal\" value=\"" + id + "\" playOrder=\"" +
             QByteArray::number(o.nNavPoints + i + 1) + "\">\n      <navLabel><text>" + id +
             "</text></navLabel>\n      <content src=\"" + parRef(i, o.nPages) + "\"/>\n    </pageTarget>\n";
    }
    n += "  </pageList>\n</ncx>\n";
    book.ncxPath = folder + QStringLiteral("book.ncx");
    if (!WriteFile(book.ncxPath, n))
        return false;

    // Package: metadata, a manifest of every file and the spine.
    QByteArray p;
    // By now elapsedMs covers all the SMIL files, which makes it the total time of the book.
    p += "<?xml version='1.0' encoding='UTF-8'?>\n"
         "<!DOCTYPE package PUBLIC \"+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN\" "
         "\"http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd\">\n"
         "<package xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\" unique-identifier=\"uid\">\n"
         "  <metadata>\n"
         "    <dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "      <dc:Format>ANSI/NISO Z39.86-2005</dc:Format>\n"
         "      <dc:Language>en</dc:Language>\n"
         "      <dc:Title>Synthetic book</dc:Title>\n"
         "      <dc:Identifier id=\"uid\">SYNTH-0001</dc:Identifier>\n"
         "    </dc-metadata>\n"
         "    <x-metadata>\n"
         "      <meta name=\"dtb:multimediaType\" content=\"audioFullText\"/>\n"
         "      <meta name=\"dtb:totalTime\" content=\"" +
         Clock(elapsedMs) +
         "\"/>\n"
         "    </x-metadata>\n"
         "  </metadata>\n"
         "  <manifest>\n"
         "    <item id=\"opf\" href=\"book.opf\" media-type=\"text/xml\"/>\n"
         "    <item id=\"ncx\" href=\"book.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
         "    <item id=\"text\" href=\"dtbook.xml\" media-type=\"application/x-dtbook+xml\"/>\n";
    for (int f = 0; f < o.nSmilFiles; ++f)
    {
        const QByteArray name = SmilName(f);
        p += "    <item id=\"smil" + QByteArray::number(f + 1) + "\" href=\"" + name +
             ".smil\" media-type=\"application/smil\"/>\n    <item id=\"aud" + QByteArray::number(f + 1) +
             "\" href=\"" + name + ".mp3\" media-type=\"audio/mpeg\"/>\n";
    }
    p += "  </manifest>\n  <spine>\n";
    // The idrefs have to match the manifest's "smil<n>" ids, and their order is the reading order
    // of the book.
    for (int f = 0; f < o.nSmilFiles; ++f)
        p += "    <itemref idref=\"smil" + QByteArray::number(f + 1) + "\"/>\n";
    p += "  </spine>\n</package>\n";
    book.packagePath = folder + QStringLiteral("book.opf");
    return WriteFile(book.packagePath, p);
}

bool WriteSynthText(const QString& folderIn, const SSynthTextOptions& o, QString& path)
{
    const QString folder = QDir::cleanPath(folderIn) + QLatin1Char('/');
    // Both counts have to be positive because their product divides the paragraphs below.
    if (!QDir().mkpath(folder) || o.nLevels <= 0 || o.nLevel2PerLevel1 <= 0)
        return false;
    path = folder + QStringLiteral("dtbook.xml");
    const int sections = o.nLevels * o.nLevel2PerLevel1;
    QByteArray x;
    x.reserve(o.nParagraphs * 260 + sections * 200 + 1024);
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook 2005-2//EN\" "
         "\"http://www.daisy.org/z3986/2005/dtbook-2005-2.dtd\">\n"
         "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\" version=\"2005-2\" xml:lang=\"en-US\">\n"
         "  <head>\n"
         "    <meta name=\"dc:Title\" content=\"A Synthetic Book\"/>\n"
         "    <meta name=\"dtb:uid\" content=\"SYNTH-0001\"/>\n"
         "  </head>\n"
         "  <book>\n"
         "    <frontmatter>\n"
         "      <doctitle id=\"doctitle\"" +
         QByteArray(o.bAuthored ? "" : " smilref=\"text.smil#tcp0\"") +
         ">A Synthetic Book</doctitle>\n"
         "      <docauthor id=\"docauthor\">The Benchmark</docauthor>\n"
         "    </frontmatter>\n"
         "    <bodymatter>\n";
    // Runs through the whole text from 1, so paragraph ids stay unique across sections and tcp0 is
    // left to the title.
    int paragraph = 0;
    for (int l = 1; l <= o.nLevels; ++l)
    {
        const QByteArray level = QByteArray::number(l);
        x += "      <level1 id=\"level1_" + level + "\">\n        <h1 id=\"h1_" + level + "\">Chapter " +
             level + "</h1>\n";
        for (int s = 1; s <= o.nLevel2PerLevel1; ++s)
        {
            // Ids need a number that is unique in the book, whereas the heading shows the one
            // within its chapter: with 2 sections a chapter, the first of chapter 2 has id 3 and
            // reads "Section 1 of chapter 2".
            const int section = (l - 1) * o.nLevel2PerLevel1 + s;
            const QByteArray sec = QByteArray::number(section);
            x += "        <level2 id=\"level2_" + sec + "\">\n          <h2 id=\"h2_" + sec + "\">Section " +
                 QByteArray::number(s) + " of chapter " + level + "</h2>\n";
            // Earlier sections take the remainder: 14 paragraphs in 6 sections give 3, 3, 2, 2, 2
            // and 2.
            const int count = o.nParagraphs / sections + (section - 1 < o.nParagraphs % sections ? 1 : 0);
            for (int p = 0; p < count; ++p)
            {
                const QByteArray n = QByteArray::number(++paragraph);
                // The authored paragraph has no smilref and mixes sentence ends with stops that
                // end nothing, as in "Dr." and "3.5", which gives sentence division something to
                // get wrong. The other is a single sentence already tied to its par.
                if (o.bAuthored)
                    x += "          <p id=\"dtb" + n + "\">Paragraph " + n +
                         " tells what happened next. Dr. Brown had waited 3.5 hours, said <em>not one "
                         "word</em> and left the room! Was that the end of it? Nobody in the house knew, "
                         "and nobody asked.</p>\n";
                else
                    x += "          <p id=\"dtb" + n + "\" smilref=\"text.smil#tcp" + n + "\">Paragraph " +
                         n +
                         " tells what happened next, in words a narrator reads aloud, with <em>one stressed "
                         "phrase</em> and a plain end.</p>\n";
                // Counted within the section, so one with fewer than 40 paragraphs gets no page
                // number. The page bears its paragraph's number: two sections of 100 give pages
                // 40, 80, 140 and 180.
                if (p % 40 == 39)
                    x += "          <pagenum id=\"page" + n + "\" page=\"normal\">" + n + "</pagenum>\n";
            }
            x += "        </level2>\n";
        }
        x += "      </level1>\n";
    }
    x += "    </bodymatter>\n  </book>\n</dtbook>\n";
    return WriteFile(path, x);
}
