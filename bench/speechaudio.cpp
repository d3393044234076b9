/*
 * Builds a speech WAV of a chosen length along with a list of where its silences lie. SpeechWav
 * has espeak-ng speak a fixed set of sentences, finds where the sound in each begins and ends,
 * then strings them together with pseudo-random gaps, noting the frame ranges between sounds in a
 * text file beside the WAV. SpeechSilences reads that text file back, so it has to be called after
 * SpeechWav has made the path.
 */
#include "bench/speechaudio.h"

#include "platform/audio/audiosource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int kSpeechWavRate = 22050;

// Silences are listed between entries, not inside them: the pause within "Chapter two. The journey
// north." goes unrecorded. An entry that yields no sound makes SpeechWav give up.
const char* const kSpokenSentences[] = {
    "The first chapter opens on a quiet morning in the harbour town.",
    "Nobody had expected the letter, least of all the old lighthouse keeper.",
    "She read it twice, folded it carefully, and put it in her coat pocket.",
    "By noon the whole street knew that something had changed.",
    "Page twelve.",
    "In the years that followed, the town grew, and the harbour was rebuilt in stone.",
    "What matters, he said, is not the answer but the way we look for it.",
    "Chapter two. The journey north.",
    "Five fishing boats came back before the storm.",
    "Several of them had lost their nets.",
    "History, she thought, is written by the patient.",
    "He waited by the door.",
};

// Samples quieter than this (about -78 dBFS, four steps of 16 bits) are espeak-ng's silence, not its sound.
constexpr float kSoundLevel = 4.0f / 32768.0f;

QString SilencesPath(const QString& wav)
{
    return wav + QStringLiteral(".silences");
}

// An empty result stands for a failed run or an unexpected format; SpeechWav then finds no sound
// in it and returns an empty path.
std::vector<float> Synthesise(const QString& folder, int index)
{
    const QString wav = QDir(folder).filePath(QStringLiteral("sentence-%1.wav").arg(index));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-w"), wav, QString::fromLatin1(kSpokenSentences[index])});
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
        return {};
    std::shared_ptr<CWavSource> source;
    // The samples are later written out as 22,050 Hz mono without conversion, so another format is
    // refused here.
    if (CWavSource::Open(wav, source) != kAudioOk || source->SampleRate() != kSpeechWavRate ||
        source->Channels() != 1)
        return {};
    std::vector<float> samples(static_cast<size_t>(source->Frames()));
    samples.resize(static_cast<size_t>(source->Read(0, samples.data(), source->Frames())));
    return samples;
}
} // namespace

QString SpeechWav(const QString& path, int seconds)
{
    // The length of an existing file is not compared with seconds, so one path has to stand for
    // one length.
    if (QFileInfo(path).size() > 0 && QFileInfo::exists(SilencesPath(path)))
        return path;
    const QString folder = QFileInfo(path).absolutePath();
    struct SSentence
    {
        std::vector<float> samples;
        int64_t nSoundBegin = 0; // first sample of sound
        int64_t nSoundEnd = 0;   // after its last
    };
    std::vector<SSentence> sentences;
    for (int i = 0; i < static_cast<int>(std::size(kSpokenSentences)); ++i)
    {
        SSentence sentence;
        sentence.samples = Synthesise(folder, i);
        const auto& v = sentence.samples;
        const auto loud = [](float x) { return std::abs(x) >= kSoundLevel; };
        const auto first = std::find_if(v.begin(), v.end(), loud);
        if (first == v.end())
            return QString();
        sentence.nSoundBegin = first - v.begin();
        // Counting from the back gives the index after the last loud sample: with 10 samples and
        // the last loud one at index 6, the reverse search stops 3 in and the result is 7.
        sentence.nSoundEnd = v.rend() - std::find_if(v.rbegin(), v.rend(), loud);
        sentences.push_back(std::move(sentence));
    }
    CWavWriter writer;
    if (writer.Create(path, SAudioFormat{kSpeechWavRate, 16, 1}) != kAudioOk)
        return QString();
    QFile silences(SilencesPath(path));
    if (!silences.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    const int64_t total = static_cast<int64_t>(seconds) * kSpeechWavRate;
    // A fixed start value gives the same gaps on every run.
    uint32_t seed = 11;
    std::vector<float> silence;
    int64_t nSilenceBegin = -1;
    for (size_t i = 0; writer.Frames() < total; ++i)
    {
        const SSentence& s = sentences[i % sentences.size()];
        const int64_t at = writer.Frames();
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(s.samples.size()), total - at);
        // The first sentence has no silence before it, and a last sentence cut off before its
        // sound begins ends none, so neither writes a line.
        if (nSilenceBegin >= 0 && s.nSoundBegin < n)
            silences.write(QByteArray::number(static_cast<qlonglong>(nSilenceBegin)) + ' ' +
                           QByteArray::number(static_cast<qlonglong>(at + s.nSoundBegin)) + '\n');
        writer.Write(s.samples.data(), n);
        // If the first sentence has 44,100 samples with sound up to 40,000, a gap of 37,154
        // follows and the next sound starts 1,000 in, the line reads "40000 82254".
        nSilenceBegin = at + s.nSoundEnd;
        seed = seed * 1664525u + 1013904223u;
        // Gaps run from 300 to 1,999 ms, 6,615 to 44,077 frames. The shift drops the low bits,
        // which vary least in such a generator.
        silence.assign(static_cast<size_t>((300 + (seed >> 8) % 1700) * kSpeechWavRate / 1000), 0.0f);
        writer.Write(silence.data(),
                     std::min<int64_t>(static_cast<int64_t>(silence.size()), total - writer.Frames()));
    }
    silences.close();
    return writer.Close() == kAudioOk && silences.error() == QFileDevice::NoError ? path : QString();
}

std::vector<SSpeechSilence> SpeechSilences(const QString& path)
{
    std::vector<SSpeechSilence> result;
    QFile file(SilencesPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : file.readAll().split('\n'))
    {
        const QList<QByteArray> fields = line.split(' ');
        // The piece after the final newline has a single empty field and is skipped here.
        if (fields.size() == 2)
            result.push_back(SSpeechSilence{fields[0].toLongLong(), fields[1].toLongLong()});
    }
    return result;
}
