#pragma once

#include "platform/audio/audioengine.h"

#include <QString>

// Test audio written into the test run's folder.

// A sine tone of `ms` at `hz` (0: silence) with the given format; returns the path.
QString WriteToneWav(const QString& name, int ms, const SAudioFormat& format = SAudioFormat{},
                     double hz = 440.0, float amplitude = 0.5f);
// A WAV whose header claims `frames` mono 16-bit frames at 44.1 kHz, its data a sparse hole: large files in
// no time and no disc space.
QString WriteSparseWav(const QString& name, int64_t frames);
// A fresh folder under the test run's folder.
QString MakeTestFolder(const QString& name);
