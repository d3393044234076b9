// Benchmarks of the distribution copy of books of eight audio files of espeak-ng speech, built as the Tools
// menu builds it, each against a reference in the same run:
//   - a WAV book (eight minutes) encoded to MP3 at 48 kbit/s (one encoder per file, on every core) against as
//   many lame
//     processes with the same settings run in parallel on the same files: at most 1.15 times their time, on
//     1, 2, 4 and 8 cores, at each count the machine has (the process and its children pinned to that many
//     cores). A figure of parallel work is judged by wall time alone: the CPU time of one encoder per file
//     is the same whether the files are encoded one after another or at once, so it would pass a build that
//     uses one core of eight. The cores the two kept busy (CPU time over wall time) are printed beside it;
//   - an undivided copy of an hour's book as MP3 (its files copied whole, nothing encoded) against a plain
//     copy of the same files made durable (at most twice its time). The build syncs every file of the copy
//     before it takes its name and the copy's folders before it says it completed, so the reference puts
//     the same bytes on disc: each file copied by the kernel as cp copies it, then the copies and their
//     folder synced, as sync after cp would.
#include "bench/benchsupport.h"
#include "bench/speechaudio.h"
#include "document/audio/audioctl.h"
#include "document/book/lektodoc.h"
#include "document/book/dochost.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/appcore.h"
#include "platform/audio/fakeaudioengine.h"
#include "platform/audio/mp3settings.h"
#include "production/distribution/distbuild.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sched.h>

namespace
{

constexpr int kFiles = 8;
// The WAV book's files: long enough for a file's encoding to outweigh starting a process, short enough for
// eight files on one core to take seconds.
constexpr int kWavFileSeconds = 60;
// The MP3 book's files, copied whole: long enough for the copy's bytes to outweigh opening the book.
constexpr int kMp3FileSeconds = 450;

bool WriteText(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

// A book of kFiles audio files ("a1.<ext>" ...), a par and a nav point each, with its text.
struct SAudioBook
{
    QString folder;
    QStringList audio;
    QString copy;
    std::unique_ptr<CLektoDoc> doc;
};

QString ClockOf(int seconds)
{
    return QStringLiteral("%1:%2:%3.000")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The book the program's commands act on.
void MakeActive(CLektoDoc& doc)
{
    TheAppCore().SetActiveBookHook([&doc]() { return &doc; },
                                   [](const CLektoDoc& active) { return active.m_bstrBookFolder; });
}

void WriteBook(SAudioBook& book, const QString& folder, const QString& audioFile, int seconds,
               const QString& extension)
{
    book.folder = folder;
    book.copy = folder + QStringLiteral("../copy-") + extension + QLatin1Char('/');
    if (!QDir().mkpath(folder))
        FailSetUp("could not make the book's folder");
    const QString type =
        extension == QLatin1String("mp3") ? QStringLiteral("audio/mpeg") : QStringLiteral("audio/x-wav");
    QString items;
    QString points;
    QString pars;
    QString paragraphs;
    for (int i = 1; i <= kFiles; ++i)
    {
        const QString name = QStringLiteral("a%1.%2").arg(i).arg(extension);
        book.audio.append(folder + name);
        QFile::remove(folder + name);
        if (!QFile::copy(audioFile, folder + name))
            FailSetUp("could not copy the book's audio");
        items += QStringLiteral("    <item id=\"audio%1\" href=\"%2\" media-type=\"%3\"/>\n")
                     .arg(i)
                     .arg(name, type);
        points +=
            QStringLiteral("    <navPoint id=\"n%1\" class=\"h1\" playOrder=\"%1\"><navLabel><text>Chapter "
                           "%1</text></navLabel><content src=\"book.smil#p%1\"/></navPoint>\n")
                .arg(i);
        pars += QStringLiteral("      <par id=\"p%1\"><text src=\"book.xml#t%1\"/><audio src=\"%2\" "
                               "clipBegin=\"0:00:00.000\" clipEnd=\"%3\"/></par>\n")
                    .arg(i)
                    .arg(name, ClockOf(seconds));
        paragraphs += QStringLiteral(
                          "      <level1><h1 id=\"t%1\" smilref=\"book.smil#p%1\">Chapter %1</h1></level1>\n")
                          .arg(i);
    }
    const QString total = ClockOf(kFiles * seconds);
    const bool bOk =
        WriteText(
            folder + QStringLiteral("book.opf"),
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<package xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\" "
                "unique-identifier=\"uid\">\n"
                "  <metadata>\n    <dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                "xmlns:oebpackage=\"http://openebook.org/namespaces/oeb-package/1.0/\">\n"
                "      <dc:Title>Hour Book</dc:Title>\n      <dc:Identifier "
                "id=\"uid\">HOUR-1</dc:Identifier>\n"
                "      <dc:Format>ANSI/NISO Z39.86-2005</dc:Format>\n      <dc:Language>en</dc:Language>\n"
                "    </dc-metadata>\n    <x-metadata>\n"
                "      <meta name=\"dtb:multimediaType\" content=\"audioFullText\"/>\n"
                "      <meta name=\"dtb:totalTime\" content=\"%1\"/>\n"
                "      <meta name=\"dtb:audioFormat\" content=\"%2\"/>\n    </x-metadata>\n  </metadata>\n"
                "  <manifest>\n    <item id=\"opf\" href=\"book.opf\" media-type=\"text/xml\"/>\n"
                "    <item id=\"ncx\" href=\"book.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
                "    <item id=\"dtbook\" href=\"book.xml\" media-type=\"application/x-dtbook+xml\"/>\n"
                "    <item id=\"smil1\" href=\"book.smil\" media-type=\"application/smil\"/>\n%3"
                "  </manifest>\n  <spine>\n    <itemref idref=\"smil1\"/>\n  </spine>\n</package>\n")
                .arg(total, extension, items)) &&
        WriteText(folder + QStringLiteral("book.ncx"),
                  QStringLiteral(
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
                      "  <head><meta name=\"dtb:uid\" content=\"HOUR-1\"/><meta name=\"dtb:depth\" "
                      "content=\"1\"/></head>\n"
                      "  <docTitle><text>Hour Book</text></docTitle>\n  <navMap>\n%1  </navMap>\n</ncx>\n")
                      .arg(points)) &&
        WriteText(
            folder + QStringLiteral("book.smil"),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\">\n  <head><meta name=\"dtb:uid\" "
                           "content=\"HOUR-1\"/><meta name=\"dtb:totalElapsedTime\" "
                           "content=\"0:00:00\"/></head>\n"
                           "  <body>\n    <seq id=\"s1\" dur=\"%1\" fill=\"remove\">\n%2    </seq>\n  "
                           "</body>\n</smil>\n")
                .arg(total, pars)) &&
        WriteText(
            folder + QStringLiteral("book.xml"),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\" version=\"2005-2\">\n"
                           "  <head><meta name=\"dtb:uid\" content=\"HOUR-1\"/></head>\n"
                           "  <book>\n    <bodymatter>\n%1    </bodymatter>\n  </book>\n</dtbook>\n")
                .arg(paragraphs));
    if (!bOk)
        FailSetUp("could not write the book's files");
    book.doc = std::make_unique<CLektoDoc>();
    MakeActive(*book.doc);
    if (!book.doc->OpenBook(folder + QStringLiteral("book.opf")))
        FailSetUp("the book did not open");
}

// The copy built as the Tools menu builds it: undivided, the audio encoded to MP3 at 48 kbit/s (or copied
// when it is MP3 already), no validators.
bool BuildCopy(SAudioBook& book)
{
    QDir(book.copy).removeRecursively();
    if (!QDir().mkpath(book.copy))
        return false;
    book.doc->m_bLocked = false;
    MakeActive(*book.doc);
    CDistributionBuild build(*book.doc,
                             [&](SBuildPageFields& fields)
                             {
                                 fields.m_strDestination = book.copy;
                                 fields.m_bDivideSmil = false;
                                 fields.m_bDivideAudio = false;
                                 fields.m_bEncodeAudio = true;
                                 fields.m_bFastEncode = true;
                                 fields.m_bValidate = false;
                                 fields.m_nEncoder = 0;
                                 fields.m_nBitRate = 48;
                                 fields.m_nResampleRate = 22050;
                                 return true;
                             });
    if (build.Run() != EBuildResult::Completed)
        return false;
    for (int i = 1; i <= kFiles; ++i)
        if (!QFile::exists(book.copy + QStringLiteral("book-%1.mp3").arg(i, 4, 10, QLatin1Char('0'))))
            return false;
    return true;
}

// The build's settings on the lame command line, one process per file, all at once.
bool RunLameInParallel(const SAudioBook& book, const QString& folder)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < book.audio.size(); ++i)
    {
        auto lame = std::make_unique<QProcess>();
        lame->start(QStringLiteral("lame"),
                    {QStringLiteral("--quiet"), QStringLiteral("--noreplaygain"), QStringLiteral("-b"),
                     QStringLiteral("48"), QStringLiteral("-m"), QStringLiteral("m"), QStringLiteral("-q"),
                     QStringLiteral("3"), QStringLiteral("--resample"), QStringLiteral("22.05"),
                     book.audio[i], folder + QStringLiteral("lame%1.mp3").arg(i)});
        processes.push_back(std::move(lame));
    }
    bool bOk = true;
    for (const auto& lame : processes)
        bOk = lame->waitForFinished(1800000) && lame->exitStatus() == QProcess::NormalExit &&
              lame->exitCode() == 0 && bOk;
    return bOk;
}

// The cores this process may run on when it started.
const cpu_set_t& StartCores()
{
    static const cpu_set_t cores = []
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof(set), &set);
        return set;
    }();
    return cores;
}

// Pins every thread of this process (and so every thread and process it starts later) to the first count of
// its cores, or to all of them with 0; false when it has fewer.
bool PinToCores(int count)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && (count == 0 || taken < count); ++cpu)
        if (CPU_ISSET(cpu, &StartCores()))
        {
            CPU_SET(cpu, &set);
            ++taken;
        }
    if (count > 0 && taken < count)
        return false;
    bool bOk = true;
    for (const QString& thread :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (sched_setaffinity(thread.toInt(), sizeof(set), &set) != 0 && errno != ESRCH)
        {
            std::fprintf(stderr, "thread %s %d cores: %s\n", qPrintable(thread), count, std::strerror(errno));
            bOk = false;
        }
    return bOk;
}

// The encoded copy against lame in parallel on so many cores, judged by wall time; false when a side failed.
bool EncodedCopyOnCores(SAudioBook& book, const QString& lameFolder, int cores)
{
    bool bLameRan = true;
    bool bBuilt = true;
    constexpr int kRounds = 3;
    std::vector<double> wall;
    double busy[2] = {0, 0}; // lame, ours: CPU time over wall time, averaged over the rounds
    for (int round = 0; round < kRounds; ++round)
    {
        double wallNs[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn)
        {
            const int side = (turn == 0) == (round % 2 == 0) ? 0 : 1;
            QElapsedTimer timer;
            const double cpuStart = CpuNs();
            timer.start();
            if (side == 0)
                bLameRan = RunLameInParallel(book, lameFolder) && bLameRan;
            else
                bBuilt = BuildCopy(book) && bBuilt;
            wallNs[side] = static_cast<double>(timer.nsecsElapsed());
            busy[side] += (CpuNs() - cpuStart) / wallNs[side] / kRounds;
        }
        wall.push_back(wallNs[1] / wallNs[0]);
    }
    if (!bLameRan || !bBuilt)
    {
        std::fprintf(stderr, bLameRan ? "the encoded copy failed\n" : "the lame command line did not run\n");
        return false;
    }
    std::printf("Encoded copy on %d core%s: busy cores %.2f, lame's %.2f\n", cores, cores == 1 ? "" : "s",
                busy[1], busy[0]);
    const std::string name = "copy_encoded_on_" + std::to_string(cores) + "_cores_vs_parallel_lame_wall";
    ReportRatioAtMost(name.c_str(), Median(wall), 1.15);
    return true;
}

// The program's shelf, which every opened book is entered on.
class CShelfApplication : public CDocApplication
{
public:
    CBookShelf* GetBookShelf() override { return &m_shelf; }

private:
    CBookShelf m_shelf;
};

struct SBooks
{
    QTemporaryDir dir;
    SAudioBook wav;
    SAudioBook mp3;
};

SBooks& Books()
{
    static SBooks* books = []
    {
        auto* b = new SBooks;
        const QString speech = SpeechWav(b->dir.filePath(QStringLiteral("speech.wav")), kWavFileSeconds);
        const QString longSpeech =
            SpeechWav(b->dir.filePath(QStringLiteral("speech-long.wav")), kMp3FileSeconds);
        if (speech.isEmpty() || longSpeech.isEmpty())
            FailSetUp("espeak-ng could not make the speech audio");
        WriteBook(b->wav, b->dir.filePath(QStringLiteral("wav")) + QLatin1Char('/'), speech, kWavFileSeconds,
                  QStringLiteral("wav"));
        int buffer = theAudioCtl.CreateBuffer();
        SMp3Settings settings;
        if (theAudioCtl.Load(buffer, longSpeech, 0) != 1 || !theAudioCtl.GetEncoderSettings(settings))
            FailSetUp("the speech audio did not load");
        settings.BitRate = 48;
        const QString mp3 = b->dir.filePath(QStringLiteral("speech.mp3"));
        theAudioCtl.EncodeMp3(buffer, mp3, settings);
        theAudioCtl.CloseBuffer(buffer);
        QFile::remove(longSpeech);
        WriteBook(b->mp3, b->dir.filePath(QStringLiteral("mp3")) + QLatin1Char('/'), mp3, kMp3FileSeconds,
                  QStringLiteral("mp3"));
        return b;
    }();
    return *books;
}

void BM_BuildUndividedCopyOfAnMp3Book(benchmark::State& state)
{
    SBooks& books = Books();
    RunCheckedLoop(state, "the build failed", [&] { return BuildCopy(books.mp3); });
}
BENCHMARK(BM_BuildUndividedCopyOfAnMp3Book)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir engineFolder;
    theAudioCtl.AttachEngine(std::make_unique<CFakeAudioEngine>());
    theAudioCtl.SetTempFolder(engineFolder.path());
    if (theAudioCtl.InitEngine() != 1)
        FailSetUp("the fake audio engine did not start");
    CShelfApplication application;
    SetDocApplication(&application);
    SBooks& books = Books();
    RunBenchmarks(argc, argv);
    const QString lameFolder = books.dir.filePath(QStringLiteral("lame")) + QLatin1Char('/');
    QDir().mkpath(lameFolder);
    // The encoded copy is timed in the ratios' rounds only, at each count of cores the machine has.
    bool bOk = true;
    for (const int cores : {1, 2, 4, 8})
    {
        if (!PinToCores(cores))
        {
            std::printf("Encoded copy on %d cores: not measured, this process may run on fewer\n", cores);
            continue;
        }
        bOk = EncodedCopyOnCores(books.wav, lameFolder, cores) && bOk;
    }
    PinToCores(0);
    const QString plainFolder = books.dir.filePath(QStringLiteral("plain")) + QLatin1Char('/');
    bool bCopied = true;
    bool bPlainCopied = true;
    const SRatios copyRatios = InterleavedRatios(
        5, [&] { bPlainCopied = CopyFilesDurably(books.mp3.audio, plainFolder) && bPlainCopied; },
        [&] { bCopied = BuildCopy(books.mp3) && bCopied; });
    ReportRatiosAtMost("undivided_mp3_copy_vs_plain_copy", copyRatios, 2.0);
    if (!bCopied || !bPlainCopied)
    {
        std::fprintf(stderr, bCopied ? "the plain copy of the MP3 book failed\n"
                                     : "the undivided copy of the MP3 book failed\n");
        bOk = false;
    }
    TheAppCore().SetActiveBookHook(nullptr, nullptr);
    books.wav.doc.reset();
    books.mp3.doc.reset();
    theAudioCtl.DetachEngine();
    SetDocApplication(nullptr);
    return bOk ? BenchExitCode() : 2;
}
