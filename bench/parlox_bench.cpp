// Benchmark of the portable-player export of a one-hour MP3 book (twelve chapters of espeak-ng speech in
// files of their own, phrase-sized clips of 2 to 6 s, headings and pages) whose clips all have the book's
// format, so that their frames are copied: the whole export ("-pxn" with "-pxcomplete": opening the book,
// finding its format, walking every par, writing the information, index and MP3 files, each made durable)
// against the same work done by a plain program in the same run (at most 2 times its time): libxml2's reads
// of the package, the NCX and the SMIL files, a scan of the MP3 frame headers, the clips' frames copied by the
// kernel, an information line per heading and page and an index record per clip, the files made durable.
// A plain copy of the audio files made durable is timed beside them, for a figure of the disc alone.
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "bench/speechaudio.h"
#include "document/audio/audioctl.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/mp3settings.h"
#include "production/parlox/parloxexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The book's length: 12 chapters of 300,000 ms each, one hour. The same figure sets the length of
// the speech that is encoded and the end of each chapter's last clip, so the clips cover the audio
// exactly.
constexpr int kChapters = 12;
constexpr int kChapterMs = 5 * 60 * 1000;

// Replaces the file's content with the text as UTF-8. The flush is part of the result because
// QFile buffers: a full disc may show only when the buffer is written out, not in the write before
// it.
bool WriteText(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0 &&
           file.flush();
}

// The book on disc and the places the three timed jobs write to, all under one temporary folder.
// The jobs take it as const, so each round starts from the same input.
struct SBook
{
    QTemporaryDir dir;
    QString package;
    // The chapters' MP3 files in chapter order; the sizes of these files are also the yardstick
    // for judging an export complete.
    QStringList audio;
    // A folder, with its closing slash.
    QString copies;
    // A path without an extension: the export's files are looked for under it with ".mp3" and
    // ".vxi" added.
    QString out;
    // A folder without a closing slash; PlainExport adds "/book" and the extensions itself.
    QString plain;
};

// Five minutes of speech encoded once at 32 kbit/s, 22.05 kHz mono, copied into each chapter's file.
void WriteAudio(SBook& book)
{
    const QString wav = SpeechWav(book.dir.filePath(QStringLiteral("speech.wav")), kChapterMs / 1000);
    if (wav.isEmpty())
        FailSetUp("espeak-ng could not make the speech audio");
    // The audio controller must have a started engine by now, which is why main starts it before
    // the first call of Book().
    int buffer = theAudioCtl.CreateBuffer();
    SMp3Settings settings;
    if (theAudioCtl.Load(buffer, wav, kMediaAudio) != 1 || !theAudioCtl.GetEncoderSettings(settings))
        FailSetUp("the speech audio did not load");
    // The settings are read from the encoder first and only these three fields are changed, so the
    // others keep the encoder's own values.
    settings.BitRate = 32;
    settings.ResampleRate = 22050;
    settings.Mode = SMp3Settings::kMono;
    const QString mp3 = book.dir.filePath(QStringLiteral("speech.mp3"));
    theAudioCtl.EncodeMp3(buffer, mp3, settings);
    theAudioCtl.CloseBuffer(buffer);
    QFile::remove(wav);
    for (int chapter = 1; chapter <= kChapters; ++chapter)
    {
        // Two digits filled with a zero, so the names run from ch01.mp3 to ch12.mp3 and match the
        // hrefs WriteFiles builds with the same pattern.
        const QString path =
            book.dir.filePath(QStringLiteral("book/ch%1.mp3").arg(chapter, 2, 10, QLatin1Char('0')));
        // QFile::copy does not make folders and does not overwrite: the "book" folder has to exist
        // and the chapter's file must not.
        if (!QFile::copy(mp3, path))
            FailSetUp("could not write the chapters' audio");
        book.audio << path;
    }
}

// The package, the NCX (a heading for each chapter, three sections in each, a page every 40 pars) and one
// SMIL file per chapter.
void WriteFiles(SBook& book)
{
    const QString folder = book.dir.filePath(QStringLiteral("book")) + QLatin1Char('/');
    QString manifest;
    QString spine;
    QString navMap;
    QString pageList;
    // Both counters run on through all the chapters, so page numbers and play orders do not start
    // again with a new SMIL file.
    int playOrder = 0;
    int page = 0;
    for (int chapter = 1; chapter <= kChapters; ++chapter)
    {
        const QString name = QStringLiteral("ch%1").arg(chapter, 2, 10, QLatin1Char('0'));
        manifest += QStringLiteral("<item id=\"s%1\" href=\"%1.smil\" media-type=\"application/smil\"/>\n"
                                   "<item id=\"a%1\" href=\"%1.mp3\" media-type=\"audio/mpeg\"/>\n")
                        .arg(name);
        spine += QStringLiteral("<itemref idref=\"s%1\"/>\n").arg(name);
        QString pars;
        QString sections;
        int n = 0;
        for (int begin = 0; begin < kChapterMs; ++n)
        {
            // Clip lengths vary from 2,000 to 5,999 ms but are the same in each run, as they
            // depend only on the par and the chapter. Chapter 1 begins with 104729 % 4000 = 729, a
            // clip from 0 to 2729 ms; its second par gives 112648 % 4000 = 648 and ends at 2729 +
            // 2648 = 5377 ms. The minimum cuts the last clip at the chapter's end, so that one may
            // be shorter.
            const int end = std::min(kChapterMs, begin + 2000 + (n * 7919 + chapter * 104729) % 4000);
            const QString id = QStringLiteral("p%1").arg(n);
            // The 40th par, the 80th and so on. These have odd indexes and the section headings
            // below even ones (30, 60, 90), so a page and a section never point at the same par.
            const bool bPage = n % 40 == 39;
            pars +=
                QStringLiteral(
                    "<par id=\"%1\"%2><audio src=\"%3.mp3\" clipBegin=\"%4ms\" clipEnd=\"%5ms\"/></par>\n")
                    .arg(id, bPage ? QStringLiteral(" class=\"pagenum\"") : QString(), name)
                    .arg(begin)
                    .arg(end);
            if (bPage)
                pageList +=
                    QStringLiteral("<pageTarget id=\"pg%1\" type=\"normal\" value=\"%1\" playOrder=\"%2\">"
                                   "<navLabel><text>%1</text></navLabel><content src=\"%3.smil#%4\"/>"
                                   "</pageTarget>\n")
                        .arg(++page)
                        .arg(++playOrder)
                        .arg(name, id);
            // Par 0 is left out because the chapter's own heading points at it. The upper bound
            // keeps a chapter to three sections at most, and a section is written only if the
            // chapter has that many pars.
            if (n > 0 && n % 30 == 0 && n <= 90)
                sections +=
                    QStringLiteral("<navPoint id=\"%1_%2\" class=\"h2\" playOrder=\"%3\"><navLabel><text>"
                                   "Section %2</text></navLabel><content src=\"%1.smil#%4\"/></navPoint>\n")
                        .arg(name)
                        .arg(n / 30)
                        .arg(++playOrder)
                        .arg(id);
            begin = end;
        }
        // The sections are nested inside the chapter's navPoint, after its own label and content.
        // Their text is put in by the last arg, so that the earlier ones cannot replace anything
        // within it.
        navMap +=
            QStringLiteral("<navPoint id=\"%1\" class=\"h1\" playOrder=\"%2\"><navLabel><text>Chapter %3"
                           "</text></navLabel><content src=\"%1.smil#p0\"/>\n%4</navPoint>\n")
                .arg(name)
                .arg(++playOrder)
                .arg(chapter)
                .arg(sections);
        if (!WriteText(folder + name + QStringLiteral(".smil"),
                       QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<smil>\n<head/>\n<body>\n"
                                      "<seq id=\"seq1\">\n%1</seq>\n</body>\n</smil>\n")
                           .arg(pars)))
            FailSetUp("could not write a SMIL file");
    }
    // Added once, after the chapters' items. PlainExport finds the NCX by this media type, not by
    // its name.
    manifest +=
        QStringLiteral("<item id=\"ncx\" href=\"book.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n");
    book.package = folder + QStringLiteral("book.opf");
    const QString package =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<package xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\" unique-identifier=\"uid\">\n"
            "<metadata><dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:oebpackage=\"http://openebook.org/namespaces/oeb-package/1.0/\">\n"
            "<dc:Title>An Hour of Speech</dc:Title><dc:Identifier id=\"uid\">BENCH-PX</dc:Identifier>\n"
            "<dc:Language>en</dc:Language></dc-metadata>\n<x-metadata><meta name=\"dtb:multimediaType\" "
            "content=\"audioNCX\"/></x-metadata></metadata>\n<manifest>\n%1</manifest>\n"
            "<spine>\n%2</spine>\n</package>\n")
            .arg(manifest, spine);
    const QString ncx =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
                       "<head><meta name=\"dtb:uid\" content=\"BENCH-PX\"/></head>\n"
                       "<docTitle><text>An Hour of Speech</text></docTitle>\n"
                       "<navMap id=\"navMap\">\n%1</navMap>\n<pageList id=\"pages\">\n%2</pageList>\n"
                       "</ncx>\n")
            .arg(navMap, pageList);
    if (!WriteText(book.package, package) || !WriteText(folder + QStringLiteral("book.ncx"), ncx))
        FailSetUp("could not write the package or the NCX");
}

SBook& Book()
{
    // Built at the first call and kept until the process ends, so references to it stay valid. The
    // folders come first because neither writer makes its own; the paths are filled in last, as
    // the writers do not use them.
    static SBook* book = []
    {
        auto* b = new SBook;
        if (!b->dir.isValid() || !QDir().mkpath(b->dir.filePath(QStringLiteral("book"))) ||
            !QDir().mkpath(b->dir.filePath(QStringLiteral("copies"))) ||
            !QDir().mkpath(b->dir.filePath(QStringLiteral("out"))) ||
            !QDir().mkpath(b->dir.filePath(QStringLiteral("plain"))))
            FailSetUp("could not make the book's folders");
        WriteAudio(*b);
        WriteFiles(*b);
        b->copies = b->dir.filePath(QStringLiteral("copies")) + QLatin1Char('/');
        b->out = b->dir.filePath(QStringLiteral("out/book"));
        b->plain = b->dir.filePath(QStringLiteral("plain"));
        return b;
    }();
    return *book;
}

// The disc's part: the audio files copied as they are, as any file manager would, and made durable as the
// export makes its files (each synced before it takes its name, their folder once).
bool CopyAudio(const SBook& book)
{
    return CopyFilesDurably(book.audio, book.copies);
}

// ---- The plain program -------------------------------------------------------------------------------------

// An element's attribute, empty when it has none.
std::string Attribute(xmlNodePtr node, const char* name)
{
    // xmlGetProp hands over a copy that the caller must free, or null for an absent attribute. The
    // text is copied into the string before the free, and xmlFree accepts null.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Compares the local name only, without a namespace, so "item" matches although the package
// declares a default namespace. The type is tested first because text and comment nodes also stand
// in the tree.
bool Named(xmlNodePtr node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Every element of a tree in document order.
template <class Visit> void EachElement(xmlNodePtr node, Visit&& visit)
{
    // Goes through the node and its following siblings, each one before its children. PlainExport
    // depends on that order: it must meet a par before the audio inside it. The visitor is handed
    // down by reference, so a stateful one keeps its state through the recursion.
    for (; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE)
        {
            visit(node);
            EachElement(node->children, visit);
        }
}

// A clock value of the forms the book uses: "1234ms", seconds.
long long ClockMs(const std::string& text)
{
    // atoll stops at the first letter, so "2729ms" gives 2729. A value without the unit is taken
    // as seconds, "2.5" giving 2500, and an empty one gives 0.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0)
        return std::atoll(text.c_str());
    return static_cast<long long>(std::atof(text.c_str()) * 1000);
}

// The frames of an MPEG layer III file, from their headers.
struct SPlainFrames
{
    // Rate and samples per frame are those of the last header accepted; one pair serves the whole
    // file, so its frames are taken to share a format.
    int nRate = 0;
    int nSamplesPerFrame = 0;
    // Byte offsets of the frames in rising order. An empty list also tells PlainExport that the
    // file has not been scanned yet.
    std::vector<long long> offsets;
    // Where the scan stopped, used as the end of a clip that reaches past the last frame.
    long long nEnd = 0;
};

// Gives the frame's length in bytes, header included, or 0 when the bytes are no layer III header;
// then rate and samples are left as they were. Needs three readable bytes. For the book's audio,
// 32 kbit/s at 22,050 Hz: bit rate index 4 of the second table is 32, 44100 >> 1 is 22050, and 72
// * 32 * 1000 / 22050 gives 104 bytes, or 105 with the padding bit set.
int FrameLength(const unsigned char* h, int& rate, int& samples)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return 0;
    const int version = (h[1] >> 3) & 3; // 3 MPEG 1, 2 MPEG 2, 0 MPEG 2.5
    const int bitIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // Turns away the reserved version, the other layers, the free and the invalid bit rate, and
    // the reserved sample rate. It must come before the look-ups: index 15 lies outside the bit
    // rate tables and index 3 outside the sample rates.
    if (version == 1 || ((h[1] >> 1) & 3) != 1 || bitIndex == 0 || bitIndex == 15 || rateIndex == 3)
        return 0;
    static constexpr int kV1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kV2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int kRates[3] = {44100, 48000, 32000};
    rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    samples = version == 3 ? 1152 : 576;
    return (version == 3 ? 144 * kV1[bitIndex] : 72 * kV2[bitIndex]) * 1000 / rate + ((h[2] >> 1) & 1);
}

// The file read whole and its frames found; the descriptor stays open for the copies.
bool ScanFrames(int fd, SPlainFrames& frames)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    const size_t size = static_cast<size_t>(st.st_size);
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    // pread may return fewer bytes than asked, so it is repeated until the file is whole. A return
    // of 0 before that, a file that became shorter, counts as failure and cannot loop for ever.
    for (size_t done = 0; done < size;)
    {
        const ssize_t n = ::pread(fd, bytes.get() + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    size_t pos = 0;
    // Steps over an ID3v2 tag, whose data could hold bytes that look like a frame header. Its size
    // is stored with 7 bits to a byte and does not count the 10-byte tag header: size bytes 0, 0,
    // 2, 1 mean 257, so the frames are looked for from byte 267.
    if (size >= 10 && std::memcmp(bytes.get(), "ID3", 3) == 0)
        pos = 10 + (size_t(bytes[6]) << 21 | size_t(bytes[7]) << 14 | size_t(bytes[8]) << 7 | bytes[9]);
    while (pos + 4 <= size)
    {
        const int length = FrameLength(bytes.get() + pos, frames.nRate, frames.nSamplesPerFrame);
        if (length == 0)
        {
            // Not a header: the search goes on one byte further until the next frame is found.
            ++pos;
            continue;
        }
        // A last frame cut off by the end of the file is left out, so each stored offset has its
        // whole frame behind it.
        if (pos + static_cast<size_t>(length) > size)
            break;
        frames.offsets.push_back(static_cast<long long>(pos));
        pos += static_cast<size_t>(length);
    }
    frames.nEnd = static_cast<long long>(pos);
    return !frames.offsets.empty();
}

// A file written to a temporary name, synced and renamed over its own.
class CPlainOutput
{
public:
    explicit CPlainOutput(const std::string& path) : m_path(path), m_temp(path + ".tmp")
    {
        // A failed open leaves the descriptor at -1, which callers see through Fd() and which
        // makes Write and Commit return false.
        m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    ~CPlainOutput()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Fd() const { return m_fd; }
    // One write call for the whole text; a short write counts as failure. The MP3 does not pass
    // through here: its bytes are copied to Fd() directly.
    bool Write(const std::string& bytes)
    {
        return m_fd >= 0 && ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bool Commit()
    {
        // The order matters: the data is synced before the rename, so the final name cannot come
        // to stand for content that has not reached the disc. The rename itself is made durable by
        // the caller's sync of the folder.
        const bool bOk = m_fd >= 0 && ::fsync(m_fd) == 0 && ::close(m_fd) == 0;
        // The destructor must not close the number again, as it may by then belong to another
        // file.
        m_fd = -1;
        return bOk && ::rename(m_temp.c_str(), m_path.c_str()) == 0;
    }

private:
    std::string m_path;
    std::string m_temp;
    int m_fd = -1;
};

// The reference: the export's files made by a plain program. True when every step succeeded.
bool PlainExport(const SBook& book)
{
    const CStockEntityLoader stock;
    const std::string folder = QFileInfo(book.package).absolutePath().toStdString() + '/';
    const std::string out = book.plain.toStdString() + "/book";
    // The package's spine, the headings' and pages' labels by the par they point at.
    xmlDocPtr package = xmlReadFile(book.package.toLocal8Bit().constData(), nullptr, XML_PARSE_NONET);
    if (!package)
        return false;
    // The manifest's hrefs by item id. The spine is kept as ids and resolved only when each SMIL
    // file is opened, after the whole manifest has been read.
    std::unordered_map<std::string, std::string> hrefs;
    std::vector<std::string> spine;
    std::string ncxPath;
    EachElement(xmlDocGetRootElement(package),
                [&](xmlNodePtr node)
                {
                    if (Named(node, "item"))
                    {
                        hrefs[Attribute(node, "id")] = Attribute(node, "href");
                        if (Attribute(node, "media-type") == "application/x-dtbncx+xml")
                            ncxPath = folder + Attribute(node, "href");
                    }
                    else if (Named(node, "itemref"))
                        spine.push_back(Attribute(node, "idref"));
                });
    xmlFreeDoc(package);
    xmlDocPtr ncx = xmlReadFile(ncxPath.c_str(), nullptr, XML_PARSE_NONET);
    if (!ncx)
        return false;
    // The key is the target as the NCX writes it, such as "ch01.smil#p39", and it is compared as
    // plain text with the SMIL file's href, '#' and the par's id. Several labels for one par are
    // kept in the NCX's order.
    std::unordered_map<std::string, std::vector<std::string>> labels;
    EachElement(xmlDocGetRootElement(ncx),
                [&](xmlNodePtr node)
                {
                    if (!Named(node, "navPoint") && !Named(node, "pageTarget"))
                        return;
                    std::string label;
                    std::string target;
                    // Only direct children are looked at. A chapter's navPoint contains those of
                    // its sections, and a deeper search would replace its label and target with
                    // theirs; the sections get visits of their own.
                    for (xmlNodePtr child = node->children; child; child = child->next)
                        if (Named(child, "navLabel"))
                        {
                            xmlChar* text = xmlNodeGetContent(child);
                            label = reinterpret_cast<const char*>(text);
                            xmlFree(text);
                        }
                        else if (Named(child, "content"))
                            target = Attribute(child, "src");
                    labels[target].push_back(label);
                });
    xmlFreeDoc(ncx);

    CPlainOutput mp3(out + ".mp3");
    CPlainOutput nav(out + ".nav");
    CPlainOutput index(out + ".vxi");
    if (mp3.Fd() < 0 || nav.Fd() < 0 || index.Fd() < 0)
        return false;
    // The heading lines and index records are gathered in memory and written once at the end; only
    // the MP3 grows while the clips are walked.
    std::string navText = "#version 1.0\r\n#title An Hour of Speech\r\n";
    std::string records;
    // The MP3's length counting the stretch still waiting to be copied, so it is ahead of what is
    // on disc until flush runs.
    long long length = 0;
    int mark = 0;
    // The frames of each audio file, and a stretch waiting to be copied: clips that follow each other in a
    // file are copied at once.
    std::unordered_map<std::string, SPlainFrames> scans;
    // The open audio file that from and to are offsets in, or -1 before the first. The waiting
    // stretch runs from "from" up to but not including "to", and is empty when they are equal.
    int source = -1;
    std::string sourcePath;
    long long from = 0;
    long long to = 0;
    // Copies the waiting stretch to its place and empties it. With from 1000, to 5000 and length
    // 12000, the 4,000 bytes go to offset 8000 of the MP3. An empty stretch succeeds without
    // touching a file, so it may be called before any source is open.
    const auto flush = [&]
    {
        // The frames waiting are the last (to - from) bytes of the length.
        for (loff_t in = from, at = length - (to - from); in < to;)
        {
            loff_t outAt = at;
            // The kernel moves "in" forward itself and may copy less than asked, hence the loop. A
            // return of 0 means the source ended early and is treated as an error, since it would
            // otherwise repeat without end.
            const ssize_t n = ::copy_file_range(source, &in, mp3.Fd(), &outAt, static_cast<size_t>(to - in), 0);
            if (n <= 0)
                return false;
            at += n;
        }
        from = to;
        return true;
    };
    for (const std::string& id : spine)
    {
        const std::string smilName = hrefs[id];
        xmlDocPtr smil = xmlReadFile((folder + smilName).c_str(), nullptr, XML_PARSE_NONET);
        if (!smil)
            return false;
        // The visitor cannot stop the walk, so after a failure it passes over the remaining audio
        // elements and the result is tested once the document has been freed.
        bool bOk = true;
        std::string parId;
        EachElement(xmlDocGetRootElement(smil),
                    [&](xmlNodePtr node)
                    {
                        if (Named(node, "par"))
                        {
                            parId = Attribute(node, "id");
                            // The par's audio has not been visited yet, so length is still the
                            // place where its new frames will start.
                            const auto found = labels.find(smilName + '#' + parId);
                            if (found != labels.end())
                                for (const std::string& label : found->second)
                                {
                                    // Offset and running number in hex, then the label: the book's
                                    // first line is "00000000 00000001 Chapter 1". The buffer has
                                    // room even for a 16-digit offset: 16 + 1 + 8 + 1 and the
                                    // closing null are 27 bytes.
                                    char line[32];
                                    std::snprintf(line, sizeof line, "%08llX %08X ", length, ++mark);
                                    navText += line + label + "\r\n";
                                }
                            return;
                        }
                        if (!bOk || !Named(node, "audio"))
                            return;
                        const std::string path = folder + Attribute(node, "src");
                        if (path != sourcePath)
                        {
                            // The waiting stretch belongs to the old file and has to be copied
                            // before its descriptor is closed. The close follows even if the copy
                            // failed.
                            bOk = flush();
                            if (source >= 0)
                                ::close(source);
                            source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                            sourcePath = path;
                            SPlainFrames& frames = scans[path];
                            // Each audio file is scanned once per export; coming back to it later
                            // finds its offsets in the map.
                            bOk = bOk && source >= 0 && (!frames.offsets.empty() || ScanFrames(source, frames));
                            // Below any real offset, so the first clip of the new file starts a
                            // stretch of its own.
                            from = to = -1;
                            if (!bOk)
                                return;
                        }
                        const SPlainFrames& frames = scans[path];
                        const long long perFrame = frames.nSamplesPerFrame;
                        // Turns a time into the byte offset of a frame, rounding the start of a
                        // clip down and its end up so that no part of it is lost. At 22,050 Hz and
                        // 576 samples per frame, 2729 ms is sample 60174, within frame 104: as an
                        // end it gives the offset of frame 105, as a start that of frame 104. A
                        // time past the last frame gives the end of the frames.
                        const auto frameAt = [&](long long ms, bool bUp)
                        {
                            const long long sample = ms * frames.nRate / 1000;
                            const long long frame = (sample + (bUp ? perFrame - 1 : 0)) / perFrame;
                            const size_t n = frames.offsets.size();
                            return frame >= static_cast<long long>(n) ? frames.nEnd
                                                                     : frames.offsets[static_cast<size_t>(frame)];
                        };
                        const long long begin = frameAt(ClockMs(Attribute(node, "clipBegin")), false);
                        const long long end = frameAt(ClockMs(Attribute(node, "clipEnd")), true);
                        // A clip that takes in no frames, for instance one wholly past the end of
                        // the audio, gets no index record.
                        if (end <= begin)
                            return;
                        // A clip that begins in or right after the frames waiting goes on from them.
                        if (begin < from || begin > to)
                        {
                            bOk = flush();
                            // The old stretch has been copied, so the new one starts empty at this
                            // clip and is extended below.
                            from = to = begin;
                        }
                        // An 8-byte record whose first four bytes stay zero; the other four take
                        // the first four bytes of the length in memory, its low half on a
                        // little-endian machine. It is made before the length grows, so it holds
                        // the place where the clip's new bytes go.
                        unsigned char record[8] = {};
                        const long long at = length;
                        std::memcpy(record + 4, &at, 4);
                        records.append(reinterpret_cast<const char*>(record), sizeof record);
                        // Only bytes beyond the waiting stretch are added. Two neighbouring clips
                        // both cover the frame they meet in, frame 104 in the example above, and
                        // this keeps it from being copied twice. A clip wholly inside the stretch
                        // adds a record but no bytes.
                        if (end > to)
                        {
                            length += end - to;
                            to = end;
                        }
                    });
        xmlFreeDoc(smil);
        if (!bOk)
            return false;
    }
    // The last stretch has no later clip to push it out, so it is copied here, while its source is
    // still open.
    const bool bCopied = flush();
    if (source >= 0)
        ::close(source);
    char end[40];
    std::snprintf(end, sizeof end, "%08llX 00000000 <end>", length);
    navText += end;
    // The chain stops at the first failure, so nothing takes its final name unless the audio was
    // copied and both texts were written.
    const bool bWritten = bCopied && nav.Write(navText) && index.Write(records) && nav.Commit() &&
                          index.Commit() && mp3.Commit();
    // One sync of the folder after the three renames covers them all.
    if (!bWritten || SyncPath(book.plain, O_DIRECTORY) != 0)
        return false;
    // Every clip's frames: the whole hour.
    qint64 audio = 0;
    for (const QString& path : book.audio)
        audio += QFileInfo(path).size();
    // The clips follow each other without a gap and no frame is copied twice, so the result cannot
    // be larger than the sources; the 5 percent below allows for tags and frames left out. At 32
    // kbit/s an hour is about 14.4 million bytes, so about 13.7 million are the least accepted.
    return length > audio * 95 / 100 && length <= audio;
}

// The export of every par; true when it ran and its MP3 holds the whole hour (the frames of every clip).
bool Export(const SBook& book)
{
    SParloxBookExport request;
    request.bookPath = book.package;
    request.outPath = book.out;
    request.bComplete = true;
    if (ExportBookToParlox(request) != 1)
        return false;
    qint64 audio = 0;
    for (const QString& path : book.audio)
        audio += QFileInfo(path).size();
    // The size shows whether clips were dropped or encoded anew at a much higher rate: at twice
    // the bit rate the file would be near 200 percent and fail. The upper limit is wider than the
    // plain program's, leaving room for bytes the sources do not have.
    const qint64 exported = QFileInfo(book.out + QStringLiteral(".mp3")).size();
    return exported > audio * 95 / 100 && exported < audio * 110 / 100 &&
           QFileInfo(book.out + QStringLiteral(".vxi")).size() > 0;
}

void BM_CopyAudioFiles(benchmark::State& state)
{
    // The book is fetched before the loop so that making it is not part of the measured time; the
    // two benchmarks below do the same.
    const SBook& book = Book();
    RunCheckedLoop(state, "the copy failed", [&] { return CopyAudio(book); });
}
BENCHMARK(BM_CopyAudioFiles)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PlainExport(benchmark::State& state)
{
    const SBook& book = Book();
    RunCheckedLoop(state, "the plain program's export failed", [&] { return PlainExport(book); });
}
BENCHMARK(BM_PlainExport)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ExportBookToParlox(benchmark::State& state)
{
    const SBook& book = Book();
    RunCheckedLoop(state, "the export failed", [&] { return Export(book); });
}
BENCHMARK(BM_ExportBookToParlox)->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    StockEntityLoader();
    // The engine is attached, given its temporary folder and started before Book() is called,
    // because writing the book encodes its speech through it.
    theAudioCtl.AttachEngine(CreateAudioEngine());
    QTemporaryDir engineFolder;
    theAudioCtl.SetTempFolder(engineFolder.path());
    if (theAudioCtl.InitEngine() != 1)
        FailSetUp("the audio engine did not start");
    const SBook& book = Book();
    RunBenchmarks(argc, argv);
    // The reference passed to the ratio returns nothing, so its failures are gathered here.
    // PlainExport stands first in the expression so that it still runs, and takes its full time,
    // in the rounds after a failure.
    bool bPlain = true;
    const bool bRan = ReportInterleavedRatio(
        "parlox_export_vs_plain_program", 7, 2.0, [&] { bPlain = PlainExport(book) && bPlain; },
        [&] { return Export(book); });
    theAudioCtl.AttachEngine(nullptr);
    // Tested before the ratio's own result, since a ratio against a failed reference says nothing.
    // Exit code 2 stands for this case and 1 for a comparison that did not run; otherwise the code
    // comes from BenchExitCode().
    if (!bPlain)
    {
        std::fprintf(stderr, "parlox_export_vs_plain_program: the plain program's export failed\n");
        return 2;
    }
    return bRan ? BenchExitCode() : 1;
}
