/*
 * Makes MP3 test files by running the command line encoder lame, and sox for the stereo source, as
 * child processes. A caller first turns its mono WAV into a stereo one with StereoCopy, then goes
 * through the table of LameKinds and hands each entry to MakeLameMp3 with both WAVs. Both makers
 * go through RunMp3Tool, which blocks until the tool ends, and turn its success into the output
 * path or an empty string. The only state kept between calls is the constant table.
 */
#include "bench/mp3kinds.h"

#include <QProcess>

namespace
{
// Arguments go to the program as a list and no shell splits them, so a value with a space, such as
// "A title", arrives whole.
bool RunMp3Tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The wait gives false when the program could not start or still runs after 120 seconds; in
    // the latter case the destructor of process kills it. The exit code means something only after
    // a normal exit, so the status is tested before it.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}
} // namespace

const std::vector<SLameKind>& LameKinds()
{
    // Built on the first call and kept, so the returned reference stays valid. No entry asks lame
    // for mono: bStereo has to agree with the name, since the WAV it selects decides the channels.
    static const std::vector<SLameKind> kinds = {
        {"CBR MPEG-1 joint stereo 44.1 kHz", true, {"-b", "128", "--resample", "44.1", "-m", "j"}},
        {"CBR MPEG-1 mono 32 kHz", false, {"-b", "64", "--resample", "32"}},
        {"CBR MPEG-1 stereo 48 kHz", true, {"-b", "160", "--resample", "48", "-m", "s"}},
        {"VBR MPEG-1 joint stereo", true, {"-V", "4", "--resample", "44.1"}},
        {"ABR MPEG-1 mono", false, {"--abr", "96", "--resample", "44.1"}},
        {"CBR MPEG-2 mono 22.05 kHz", false, {"-b", "32"}},
        {"VBR MPEG-2 mono 16 kHz", false, {"-V", "6", "--resample", "16"}},
        {"ABR MPEG-2 stereo 24 kHz", true, {"--abr", "48", "--resample", "24"}},
        {"CBR MPEG-2.5 mono 8 kHz", false, {"-b", "8", "--resample", "8"}},
        {"CBR MPEG-2.5 stereo 11.025 kHz", true, {"-b", "24", "--resample", "11.025"}},
        {"VBR MPEG-2.5 mono 12 kHz", false, {"-V", "5", "--resample", "12"}},
        {"CBR MPEG-1 without Info frame", true, {"-t", "-b", "128", "--resample", "44.1"}},
        {"VBR MPEG-1 without Info frame", false, {"-t", "-V", "5", "--resample", "44.1"}},
        {"CBR MPEG-2 without Info frame", false, {"-t", "-b", "40"}},
        {"VBR MPEG-2.5 without Info frame", false, {"-t", "-V", "6", "--resample", "8"}},
        {"CRC-protected CBR MPEG-1 stereo", true, {"-p", "-b", "128", "--resample", "44.1"}},
        {"CRC-protected CBR MPEG-2 mono", false, {"-p", "-b", "32"}},
        {"CRC-protected VBR MPEG-1", false, {"-p", "-V", "4", "--resample", "48"}},
        {"CRC-protected without Info frame", false, {"-p", "-t", "-b", "48"}},
        {"ID3v2 tag",
         false,
         {"--id3v2-only", "--tt", "A title", "--ta", "An author", "-b", "64", "--resample", "44.1"}},
        {"ID3v1 tag", false, {"--id3v1-only", "--tt", "A title", "-b", "32"}},
        {"ID3v1 and ID3v2 tags on VBR",
         true,
         {"--add-id3v2", "--tt", "A title", "-V", "5", "--resample", "44.1"}},
        {"ID3v1 tag without Info frame", false, {"--id3v1-only", "--tt", "A title", "-t", "-b", "32"}},
        {"free format MPEG-1 mono", false, {"--freeformat", "-b", "200", "--resample", "44.1"}},
        {"free format MPEG-1 stereo", true, {"--freeformat", "-b", "330", "--resample", "48"}},
        {"free format without Info frame", false, {"--freeformat", "-t", "-b", "100", "--resample", "32"}},
        {"free format MPEG-2 mono", false, {"--freeformat", "-b", "40"}},
    };
    return kinds;
}

QString StereoCopy(const QString& monoWav, const QString& path)
{
    // Both output channels come from input channel 1, the second scaled by 0.7: a sample of 0.5
    // gives 0.5 left and 0.35 right.
    return RunMp3Tool(QStringLiteral("sox"),
                      {monoWav, path, QStringLiteral("remix"), QStringLiteral("1"), QStringLiteral("1v0.7")})
               ? path
               : QString();
}

// An empty stereoWav, as StereoCopy returns on failure, is not tested here, so the caller has to
// check it first.
QString MakeLameMp3(const SLameKind& kind, const QString& monoWav, const QString& stereoWav,
                    const QString& path)
{
    // The second entry gives: --quiet --noreplaygain -b 64 --resample 32, then monoWav, then path.
    // The input has to come before the output.
    const QStringList arguments = QStringList{QStringLiteral("--quiet"), QStringLiteral("--noreplaygain")} +
                                  kind.arguments + QStringList{kind.bStereo ? stereoWav : monoWav, path};
    return RunMp3Tool(QStringLiteral("lame"), arguments) ? path : QString();
}
