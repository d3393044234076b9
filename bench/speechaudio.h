#pragma once

#include <QString>

// Realistic audio for the audio benchmarks: sentences synthesised by the espeak-ng command line (22.05 kHz
// mono), joined with silences of 0.3 to 2 s, written as a 16-bit WAV of the asked length (the sentences
// repeat). Made once per path; empty when espeak-ng cannot be run.
QString SpeechWav(const QString& path, int seconds);
