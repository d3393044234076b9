#include "bench/speechaudio.h"

#include "platform/audio/audiosource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sndfile.h>

#include <vector>

namespace
{
constexpr int kRate = 22050;

const char* const kSentences[] = {
    "The first chapter opens on a quiet morning in the harbour town.",
    "Nobody had expected the letter, least of all the old lighthouse keeper.",
    "She read it twice, folded it carefully, and put it in her coat pocket.",
    "By noon the whole street knew that something had changed.",
    "Page twelve.",
    "In the years that followed, the town grew, and the harbour was rebuilt in stone.",
    "What matters, he said, is not the answer but the way we look for it.",
    "Chapter two. The journey north.",
};

std::vector<float> Synthesise(const QString& folder, int index)
{
    const QString wav = QDir(folder).filePath(QStringLiteral("sentence-%1.wav").arg(index));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-w"), wav, QString::fromLatin1(kSentences[index])});
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
        return {};
    std::shared_ptr<CWavSource> source;
    if (CWavSource::Open(wav, source) != kAudioOk || source->SampleRate() != kRate || source->Channels() != 1)
        return {};
    std::vector<float> samples(static_cast<size_t>(source->Frames()));
    samples.resize(static_cast<size_t>(source->Read(0, samples.data(), source->Frames())));
    return samples;
}
} // namespace

QString SpeechWav(const QString& path, int seconds)
{
    if (QFileInfo(path).size() > 0)
        return path;
    const QString folder = QFileInfo(path).absolutePath();
    std::vector<std::vector<float>> sentences;
    for (int i = 0; i < static_cast<int>(std::size(kSentences)); ++i)
    {
        sentences.push_back(Synthesise(folder, i));
        if (sentences.back().empty())
            return QString();
    }
    CWavWriter writer;
    if (writer.Create(path, SAudioFormat{kRate, 16, 1}) != kAudioOk)
        return QString();
    const int64_t total = static_cast<int64_t>(seconds) * kRate;
    uint32_t seed = 11;
    std::vector<float> silence;
    for (size_t i = 0; writer.Frames() < total; ++i)
    {
        const std::vector<float>& s = sentences[i % sentences.size()];
        writer.Write(s.data(), std::min<int64_t>(static_cast<int64_t>(s.size()), total - writer.Frames()));
        seed = seed * 1664525u + 1013904223u;
        silence.assign(static_cast<size_t>((300 + (seed >> 8) % 1700) * kRate / 1000), 0.0f);
        writer.Write(silence.data(),
                     std::min<int64_t>(static_cast<int64_t>(silence.size()), total - writer.Frames()));
    }
    return writer.Close() == kAudioOk ? path : QString();
}
