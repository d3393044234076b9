// Benchmarks of speech into WAV files, each against the espeak-ng command line with the same voice and rate
// in the same run:
//   - speaking 3,000 words of text through the speech engine into one WAV file against the command line
//     writing the same text (-w): at most 1.2 times its time, in wall time or in CPU time;
//   - the narration of a book made from a text (a file per sentence, heading, title and author, as Generate
//     Audio from Text makes them) against the command line run once per text into a file of its own: at most
//     half its time, in wall time or in CPU time (the command line loads its voice for every text, where the
//     narration speaks them all through one engine).
// A reference or our side that fails ends the program with a message and a non-zero status.
#include "bench/benchsupport.h"
#include "bench/synthbook.h"
#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "document/book/lektodoc.h"
#include "document/speech/speechengine.h"
#include "model/common/profilekeys.h"
#include "platform/audio/audiodevice.h"
#include "platform/audio/audioengine.h"
#include "platform/speech/espeakbackend.h"
#include "production/productiontools.h"
#include "production/text/narration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{
QTemporaryDir& WorkDir()
{
    static QTemporaryDir dir;
    return dir;
}

CSpeechEngine& Speech()
{
    static CSpeechEngine* speech = []
    {
        auto* s = new CSpeechEngine([] { return std::make_unique<CEspeakBackend>(); });
        s->SetAudioEngine(theAudioCtl.GetEngine());
        if (s->Initialize(nullptr, QStringLiteral("Voxtrel Verozara")) != 0)
            FailSetUp("espeak-ng did not start");
        return s;
    }();
    return *speech;
}

// The espeak-ng command line with the engine's voice and rate, writing the text (or the file after -f)
// into a WAV file. False when it did not run to its end.
bool RunEspeakNg(const QStringList& input, const QString& wavPath)
{
    CSpeechEngine& speech = Speech();
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 QStringList{QStringLiteral("-v"), speech.Voice(), QStringLiteral("-s"),
                             QString::number(SpeechRateToWordsPerMinute(speech.GetRate())),
                             QStringLiteral("-w"), wavPath} +
                     input);
    return espeak.waitForFinished(600000) && espeak.exitStatus() == QProcess::NormalExit &&
           espeak.exitCode() == 0;
}

// Book-like prose: varied sentences with punctuation, numbers and names, repeated to the word count.
QString Prose(int words)
{
    static const char* const sentences[] = {
        "Chapter one begins on a grey morning in early March, when the river was still high.",
        "Margaret opened the shutters, looked down at the empty street, and counted the carts.",
        "There were twelve of them, each loaded with timber from the hills above Millbrook.",
        "\"We shall need every plank before the winter comes again,\" her father said quietly.",
        "She did not answer; the letter from the harbour master lay unopened on the table.",
        "In 1848 the town had burned twice, and nobody had forgotten the smell of the smoke.",
        "By noon the rain returned, soft at first, then heavy enough to drown the bells.",
        "Page forty-two of the ledger showed a debt that no one in the family could explain.",
    };
    QString text;
    int count = 0;
    for (int i = 0; count < words; ++i)
    {
        const QString sentence = QString::fromUtf8(sentences[i % std::size(sentences)]);
        text += sentence + (i % 5 == 4 ? QStringLiteral("\n\n") : QStringLiteral(" "));
        count += static_cast<int>(sentence.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    }
    return text;
}

void BM_SpeakIntoWav(benchmark::State& state)
{
    constexpr int kWords = 3000;
    const QString text = Prose(kWords);
    const QString textPath = WorkDir().filePath(QStringLiteral("prose.txt"));
    QFile file(textPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        FailSetUp("the text could not be written");
    file.close();

    CSpeechEngine& speech = Speech();
    const QString referencePath = WorkDir().filePath(QStringLiteral("reference.wav"));
    const QString oursPath = WorkDir().filePath(QStringLiteral("ours.wav"));
    bool referenceRan = true;
    bool oursWritten = true;
    SRatios ratios;
    for (auto _ : state)
    {
        // Rounds enough for the median to stand above a round that a busy machine slowed on one side.
        ratios = InterleavedRatios(
            3,
            [&]
            {
                referenceRan =
                    RunEspeakNg({QStringLiteral("-f"), textPath}, referencePath) && referenceRan;
            },
            [&]
            {
                QFile::remove(oursPath);
                speech.SetOutputFile(oursPath, 0);
                speech.Speak(text);
                speech.SetOutputFile(QString(), 0);
                oursWritten = QFileInfo::exists(oursPath) && oursWritten;
            });
    }
    if (!referenceRan)
        FailSetUp("espeak-ng -w did not run");
    if (!oursWritten)
        FailSetUp("the speech engine did not write its WAV file");
    const qint64 ours = QFileInfo(oursPath).size();
    const qint64 reference = QFileInfo(referencePath).size();
    std::printf(
        "Speaking %d words into a WAV file (voice %s, %d words a minute): %.1f MB, the command line "
        "%.1f MB\n",
        kWords, qPrintable(speech.Voice()), SpeechRateToWordsPerMinute(speech.GetRate()), ours / 1e6,
        reference / 1e6);
    state.counters["ratio"] = ratios.wall;
    state.counters["cpu_ratio"] = ratios.cpu;
    // The same speech: the files differ at most by a little.
    if (reference <= 0 || ours < reference * 0.95 || ours > reference * 1.05)
        FailSetUp("the two files do not hold the same speech");
    ReportRatiosAtMost("speak_3000_words_wav_vs_espeak_ng_w", ratios, 1.2);
}
BENCHMARK(BM_SpeakIntoWav)->Iterations(1)->Unit(benchmark::kMillisecond);

// A book made from an authored text of a few levels (sentence division on, as a book for narration is
// made), narrated as the Tools menu does it.
struct SNarratedBook
{
    QString folder;
    std::unique_ptr<CLektoDoc> doc;
    QStringList texts; // what the narration spoke, in order
};

SNarratedBook& Book()
{
    static SNarratedBook* book = []
    {
        auto* b = new SNarratedBook;
        SSynthTextOptions options;
        options.nLevels = 3;
        options.nLevel2PerLevel1 = 2;
        options.nParagraphs = 12;
        options.bAuthored = true;
        QString written;
        b->folder = WorkDir().filePath(QStringLiteral("book")) + QLatin1Char('/');
        if (!WriteSynthText(WorkDir().filePath(QStringLiteral("text")), options, written) ||
            !QDir().mkpath(b->folder) || !QFile::copy(written, b->folder + QStringLiteral("dtbook.xml")))
            FailSetUp("could not write the text");
        b->doc = std::make_unique<CLektoDoc>();
        b->doc->m_nFileKind = kFileKindXml;
        b->doc->m_bstrBookFolder = b->folder;
        if (!b->doc->LoadBook(b->folder + QStringLiteral("dtbook.xml")) || !b->doc->m_pSmil)
            FailSetUp("the book was not made from the text");
        return b;
    }();
    return *book;
}

// The narration of the whole book; true when every text got its file.
bool Narrate(SNarratedBook& book)
{
    const SpeakIntoFile speak = SpeakIntoFileWith(Speech());
    const bool bRecord = book.texts.isEmpty();
    CNarration narration(*book.doc,
                         [&](const QString& text, const QString& path)
                         {
                             if (bRecord)
                                 book.texts.append(text);
                             return speak(text, path);
                         });
    narration.Run();
    return !narration.m_bStopped && !narration.m_bUnsynced && narration.m_failedFiles.isEmpty() &&
           narration.m_refusedIds.isEmpty();
}

// The command line once per text the narration spoke, each into a file of its own.
bool EspeakNgPerText(const SNarratedBook& book)
{
    bool bOk = true;
    int index = 0;
    for (const QString& text : book.texts)
        bOk = RunEspeakNg({text}, WorkDir().filePath(QStringLiteral("ref-%1.wav").arg(index++ % 8))) && bOk;
    return bOk;
}

void CheckNarration()
{
    SNarratedBook& book = Book();
    if (!Narrate(book) || book.texts.size() < 50)
        FailSetUp("the narration did not make every file");
    std::printf("Narration: %lld texts\n", static_cast<long long>(book.texts.size()));
    bool bReferenceRan = true;
    const bool bOk = ReportInterleavedRatio(
        "narration_vs_espeak_ng_per_text", 3, 0.5, [&] { bReferenceRan = EspeakNgPerText(book) && bReferenceRan; },
        [&] { return Narrate(book); });
    if (!bReferenceRan)
        FailSetUp("the espeak-ng command line did not run on every text");
    if (!bOk)
        FailSetUp("the narration failed");
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir engineFolder;
    theAudioCtl.AttachEngine(CreateAudioEngine(std::make_unique<CSilentDevice>()));
    theAudioCtl.SetTempFolder(engineFolder.path());
    if (theAudioCtl.InitEngine() != 1)
        FailSetUp("the audio engine did not start");
    WriteSetting(kSentences, true);
    // The tools the program's start-up installs.
    CProductionTools tools;
    SetDocProduction(&tools);
    RunBenchmarks(argc, argv);
    CheckNarration();
    Book().doc.reset();
    SetDocProduction(nullptr);
    theAudioCtl.AttachEngine(nullptr);
    return BenchExitCode();
}
