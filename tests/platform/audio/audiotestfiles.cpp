/*
 * Makes audio files for tests and wraps an engine to load them. Tones are computed as interleaved
 * floats and share the WAV writing of given samples, speech comes from an external program, and a
 * huge file is a header followed by a hole. The functions that make a WAV return an empty path
 * when they detect a failure. The engine wrapper records failed loads and reads as test failures
 * and carries on.
 */
#include "tests/platform/audio/audiotestfiles.h"

#include "bench/mp3decode.h"
#include "platform/audio/audiosource.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cmath>
#include <vector>

// Deletes what an earlier call with the same name left, so two users of one name would lose the
// first one's files.
QString MakeTestFolder(const QString& name)
{
    const QString path = TestRunDir() + QStringLiteral("/audio/") + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

bool RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished gives false both when the program never started and when 120 seconds run
    // out. The exit code means something only after a normal exit, so that is tested first.
    const bool bOk = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
                     process.exitCode() == 0;
    EXPECT_TRUE(bOk) << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                     << process.readAllStandardError().toStdString();
    return bOk;
}

QString SpokenSentenceWav(const QString& folder)
{
    const QString path = folder + QStringLiteral("/sentence.wav");
    if (!RunTool(
            QStringLiteral("espeak-ng"),
            {QStringLiteral("-w"), path,
             QStringLiteral("She found five shells, then history spoke of the harbour's quiet stones.")}))
        return QString();
    return path;
}

std::vector<float> DecodeMp3(const QString& path, int* pChannels, int* pRate)
{
    std::vector<float> samples;
    // Stays 1 when no block arrives.
    int channels = 1;
    DecodeMp3Blocks(
        path,
        [&](const float* p, int64_t n, int nChannels)
        {
            // n is used as a number of floats over all channels, not of frames.
            samples.insert(samples.end(), p, p + n);
            channels = nChannels;
        },
        pRate);
    if (pChannels)
        *pChannels = channels;
    return samples;
}

QString WriteSamplesWav(const QString& name, const std::vector<float>& samples, const SAudioFormat& format)
{
    // Test audio shares one folder that is never emptied, so earlier files of a test stay.
    const QString tones = TestRunDir() + QStringLiteral("/audio/tones");
    QDir().mkpath(tones);
    // A name that starts with a slash is taken as a full path and bypasses the shared folder.
    const QString path = name.startsWith(QLatin1Char('/')) ? name : tones + QLatin1Char('/') + name;
    CWavWriter writer;
    if (!AudioSucceeded(writer.Create(path, format)))
        return QString();
    // Write is given frames, not floats: 88200 stereo floats make 44100 frames.
    writer.Write(samples.data(), static_cast<int64_t>(samples.size()) / format.nChannels);
    return AudioSucceeded(writer.Close()) ? path : QString();
}

QString WriteToneWav(const QString& name, int ms, const SAudioFormat& format, double hz, float amplitude)
{
    // Widened before multiplying so that long tones do not overflow an int. The result rounds
    // down: 333 ms at 44100 Hz gives 14685 frames.
    const int64_t frames = static_cast<int64_t>(ms) * format.nSampleRate / 1000;
    std::vector<float> data(static_cast<size_t>(frames) * format.nChannels);
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < format.nChannels; ++c)
            data[static_cast<size_t>(f * format.nChannels + c)] =
                hz > 0 ? amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * f / format.nSampleRate))
                       : 0.0f;
    return WriteSamplesWav(name, data, format);
}

namespace
{
// Lowest byte first, as RIFF requires, whatever the machine's own order: 44100 (0xAC44) becomes 44
// AC 00 00.
void Put32(QByteArray& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(QByteArray& b, uint16_t v)
{
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>(v >> 8));
}
} // namespace

QString WriteSparseWav(const QString& name, int64_t frames)
{
    const QString path = MakeTestFolder(QStringLiteral("sparse-") + name) + QLatin1Char('/') + name;
    // Two bytes per mono frame. The size fields have 32 bits, so frames may be at most 2147483629
    // for 36 + dataBytes to fit.
    const uint32_t dataBytes = static_cast<uint32_t>(frames * 2);
    QByteArray h;
    h.append("RIFF");
    // The RIFF size counts what follows its own field: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data chunk's header, then the data.
    Put32(h, 36 + dataBytes);
    h.append("WAVEfmt ");
    Put32(h, 16);
    Put16(h, 1);
    Put16(h, 1);
    Put32(h, 44100);
    Put32(h, 88200);
    Put16(h, 2);
    Put16(h, 16);
    h.append("data");
    Put32(h, dataBytes);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(h);
    // Growing the file gives it the length the header claims without writing any samples.
    f.resize(h.size() + static_cast<qint64>(dataBytes));
    return path;
}

// pDevice is declared before engine and so is initialised first; the raw pointer has to be taken
// before the device is moved away.
STestEngine::STestEngine(std::unique_ptr<CAudioDevice> device, const QString& tempFolder)
    : pDevice(device.get()), engine(CreateAudioEngine(std::move(device)))
{
    engine->SetTempFolder(MakeTestFolder(tempFolder));
    engine->Open();
}

// A failed load is recorded but does not stop the test, and the id is returned all the same.
int STestEngine::Load(const QString& path)
{
    int id = kNoBuffer;
    engine->CreateBuffer(id);
    engine->SetBufferFile(id, path);
    EXPECT_EQ(engine->LoadFile(id, kMediaAudio), kAudioOk) << path.toStdString();
    return id;
}

int STestEngine::Length(int id)
{
    // A value no length can have, so a call that leaves it untouched is noticed.
    int ms = -1;
    EXPECT_EQ(engine->GetLength(id, ms), kAudioOk);
    return ms;
}

int STestEngine::Position(int id)
{
    int ms = -1;
    EXPECT_EQ(engine->GetPosition(id, ms), kAudioOk);
    return ms;
}
