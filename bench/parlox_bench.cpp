// Benchmark of the portable-player export of a one-hour MP3 book (twelve chapters of espeak-ng speech in
// files of their own, phrase-sized clips of 2 to 6 s, headings and pages) whose clips all have the book's
// format, so that their frames are copied: the whole export ("-pxn" with "-pxcomplete": opening the book,
// finding its format, walking every par, writing the information, index and MP3 files, each made durable)
// against a plain copy of its audio files made durable in the same run (at most 2 times its time).
#include "bench/benchsupport.h"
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

namespace
{
constexpr int kChapters = 12;
constexpr int kChapterMs = 5 * 60 * 1000;

bool WriteText(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0 &&
           file.flush();
}

struct SBook
{
    QTemporaryDir dir;
    QString package;
    QStringList audio;
    QString copies;
    QString out;
};

// Five minutes of speech encoded once at 32 kbit/s, 22.05 kHz mono, copied into each chapter's file.
void WriteAudio(SBook& book)
{
    const QString wav = SpeechWav(book.dir.filePath(QStringLiteral("speech.wav")), kChapterMs / 1000);
    if (wav.isEmpty())
        FailSetUp("espeak-ng could not make the speech audio");
    int buffer = theAudioCtl.CreateBuffer();
    SMp3Settings settings;
    if (theAudioCtl.Load(buffer, wav, kMediaAudio) != 1 || !theAudioCtl.GetEncoderSettings(settings))
        FailSetUp("the speech audio did not load");
    settings.BitRate = 32;
    settings.ResampleRate = 22050;
    settings.Mode = SMp3Settings::kMono;
    const QString mp3 = book.dir.filePath(QStringLiteral("speech.mp3"));
    theAudioCtl.EncodeMp3(buffer, mp3, settings);
    theAudioCtl.CloseBuffer(buffer);
    QFile::remove(wav);
    for (int chapter = 1; chapter <= kChapters; ++chapter)
    {
        const QString path =
            book.dir.filePath(QStringLiteral("book/ch%1.mp3").arg(chapter, 2, 10, QLatin1Char('0')));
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
            const int end = std::min(kChapterMs, begin + 2000 + (n * 7919 + chapter * 104729) % 4000);
            const QString id = QStringLiteral("p%1").arg(n);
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
    static SBook* book = []
    {
        auto* b = new SBook;
        if (!b->dir.isValid() || !QDir().mkpath(b->dir.filePath(QStringLiteral("book"))) ||
            !QDir().mkpath(b->dir.filePath(QStringLiteral("copies"))) ||
            !QDir().mkpath(b->dir.filePath(QStringLiteral("out"))))
            FailSetUp("could not make the book's folders");
        WriteAudio(*b);
        WriteFiles(*b);
        b->copies = b->dir.filePath(QStringLiteral("copies")) + QLatin1Char('/');
        b->out = b->dir.filePath(QStringLiteral("out/book"));
        return b;
    }();
    return *book;
}

// The reference: the audio files copied as they are, as any file manager would, and made durable as the
// export makes its files (each synced before it takes its name, their folder once).
bool CopyAudio(const SBook& book)
{
    return CopyFilesDurably(book.audio, book.copies);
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
    const qint64 exported = QFileInfo(book.out + QStringLiteral(".mp3")).size();
    return exported > audio * 95 / 100 && exported < audio * 110 / 100 &&
           QFileInfo(book.out + QStringLiteral(".vxi")).size() > 0;
}

void BM_CopyAudioFiles(benchmark::State& state)
{
    const SBook& book = Book();
    RunCheckedLoop(state, "the copy failed", [&] { return CopyAudio(book); });
}
BENCHMARK(BM_CopyAudioFiles)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
    theAudioCtl.AttachEngine(CreateAudioEngine());
    QTemporaryDir engineFolder;
    theAudioCtl.SetTempFolder(engineFolder.path());
    if (theAudioCtl.InitEngine() != 1)
        FailSetUp("the audio engine did not start");
    const SBook& book = Book();
    const int result = RunBenchmarksAndRatio(
        argc, argv, "parlox_export_vs_audio_copy", 7, 2.0, [&] { CopyAudio(book); },
        [&] { return Export(book); });
    theAudioCtl.AttachEngine(nullptr);
    return result;
}
