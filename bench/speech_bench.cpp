// Benchmark of speech into a WAV file, with the ratio asked of it: speaking 10,000 words of text through the
// speech engine into a WAV file takes at most 1.2 times as long as the espeak-ng command line writing the
// same text with the same voice and rate (-w), in wall time or in CPU time (ours against the command line's).
#include "bench/benchsupport.h"
#include "document/speech/speechengine.h"
#include "platform/speech/espeakbackend.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
QTemporaryDir& WorkDir()
{
    static QTemporaryDir dir;
    return dir;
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
    const QString text = Prose(10000);
    const QString textPath = WorkDir().filePath(QStringLiteral("prose.txt"));
    QFile file(textPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
    {
        state.SkipWithError("the text could not be written");
        return;
    }
    file.close();

    CSpeechEngine speech([] { return std::make_unique<CEspeakBackend>(); });
    if (speech.Initialize(nullptr, QStringLiteral("Voxtrel Verozara")) != 0)
    {
        state.SkipWithError("espeak-ng did not start");
        return;
    }
    const QString voice = speech.Voice();
    const int rate = speech.GetRate();
    const int wordsPerMinute = SpeechRateToWordsPerMinute(rate);
    const QString referencePath = WorkDir().filePath(QStringLiteral("reference.wav"));
    const QString oursPath = WorkDir().filePath(QStringLiteral("ours.wav"));
    bool referenceRan = true;
    SRatios ratios;
    for (auto _ : state)
    {
        // Rounds enough for the median to stand above a round that a busy machine slowed on one side.
        ratios = InterleavedRatios(
            5,
            [&]
            {
                QProcess espeak;
                espeak.start(QStringLiteral("espeak-ng"),
                             {QStringLiteral("-v"), voice, QStringLiteral("-s"),
                              QString::number(wordsPerMinute), QStringLiteral("-w"), referencePath,
                              QStringLiteral("-f"), textPath});
                referenceRan = espeak.waitForFinished(600000) && espeak.exitCode() == 0 && referenceRan;
            },
            [&]
            {
                speech.SetOutputFile(oursPath, 0);
                speech.Speak(text);
                speech.SetOutputFile(QString(), 0);
            });
    }
    if (!referenceRan)
    {
        state.SkipWithError("espeak-ng -w did not run");
        return;
    }
    const qint64 ours = QFileInfo(oursPath).size();
    const qint64 reference = QFileInfo(referencePath).size();
    std::printf(
        "Speaking 10,000 words into a WAV file (voice %s, %d words a minute): %.1f MB, the command line "
        "%.1f MB\n",
        qPrintable(voice), wordsPerMinute, ours / 1e6, reference / 1e6);
    state.counters["ratio"] = ratios.wall;
    state.counters["cpu_ratio"] = ratios.cpu;
    // The same speech: the files differ at most by a little.
    if (reference <= 0 || ours < reference * 0.95 || ours > reference * 1.05)
        state.SkipWithError("the two files do not hold the same speech");
    ReportRatiosAtMost("speak_10000_words_wav_vs_espeak_ng_w", ratios, 1.2);
}
BENCHMARK(BM_SpeakIntoWav)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    return BenchExitCode();
}
