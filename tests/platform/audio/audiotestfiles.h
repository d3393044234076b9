#pragma once

#include "platform/audio/audiodevice.h"
#include "platform/audio/audioengine.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Test audio written into the test run's folder.

// A sine tone of `ms` at `hz` (0: silence) with the given format; returns the path.
QString WriteToneWav(const QString& name, int ms, const SAudioFormat& format = SAudioFormat{},
                     double hz = 440.0, float amplitude = 0.5f);
// Interleaved samples in a WAV of the given format; returns the path.
QString WriteSamplesWav(const QString& name, const std::vector<float>& samples,
                        const SAudioFormat& format = SAudioFormat{});
// A WAV whose header claims `frames` mono 16-bit frames at 44.1 kHz, its data a sparse hole: large files in
// no time and no disc space.
QString WriteSparseWav(const QString& name, int64_t frames);
// A fresh folder under the test run's folder.
QString MakeTestFolder(const QString& name);
// Runs a command-line tool (espeak-ng, lame, sox) to its end; false (with its messages in the test's
// failure) when it cannot be started or fails.
bool RunTool(const QString& program, const QStringList& arguments);
// A sentence spoken by the espeak-ng command line into the folder (22.05 kHz mono, about 3 s); empty when
// espeak-ng does not run.
QString SpokenSentenceWav(const QString& folder);
// Every sample a gapless decoder gives back, read to the end by libmpg123 with its defaults (interleaved):
// the reference of every MP3 read.
std::vector<float> DecodeMp3(const QString& path, int* pChannels = nullptr, int* pRate = nullptr);

// An open engine over a device, with its temporary files in a folder of the test run, and the reads tests
// make.
struct STestEngine
{
    STestEngine(std::unique_ptr<CAudioDevice> device, const QString& tempFolder);
    // A new buffer holding the file.
    int Load(const QString& path);
    int Length(int id);
    int Position(int id);
    CAudioDevice* pDevice = nullptr; // owned by the engine
    std::unique_ptr<CAudioEngine> engine;
};
