#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Realistic audio for the audio benchmarks and tests: sentences synthesised by the espeak-ng command line
// (22.05 kHz mono), joined with silences of 0.3 to 2 s, written as a 16-bit WAV of the asked length (the
// sentences repeat). Made once per path; empty when espeak-ng cannot be run.
QString SpeechWav(const QString& path, int seconds);

// A silence of a file SpeechWav made, in frames: from the first frame after a sentence's sound to the first
// frame of the next sentence's sound (espeak-ng's own quiet lead-in and tail belong to the silence).
struct SSpeechSilence
{
    int64_t nBegin = 0;
    int64_t nEnd = 0;
};
// Every silence between two sentences of the file, in order; empty when SpeechWav did not make it.
std::vector<SSpeechSilence> SpeechSilences(const QString& path);
