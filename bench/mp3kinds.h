#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// MP3 files of every kind the lame command line makes, for the length checks of the tests and benchmarks:
// CBR, VBR and ABR; with and without the Info frame; CRC-protected; ID3v2 and ID3v1 tags; MPEG-1, 2 and
// 2.5; mono and stereo; free format.
struct SLameKind
{
    const char* name;
    bool bStereo;          // made from the stereo copy of the speech
    QStringList arguments; // lame's options besides --quiet and --noreplaygain
};
const std::vector<SLameKind>& LameKinds();

// A stereo copy of a mono WAV made by sox (the right channel a little quieter, so that joint stereo has a
// side signal to code); empty when sox fails.
QString StereoCopy(const QString& monoWav, const QString& path);
// The file of a kind made by lame from the mono or the stereo WAV; empty when lame fails.
QString MakeLameMp3(const SLameKind& kind, const QString& monoWav, const QString& stereoWav,
                    const QString& path);
