/*
 * Makes one stretch of speech and gives it a name beside each SMIL file, in a fixed order: WAV,
 * audio buffer, MP3, links.
 */
#include "bench/bookaudio.h"

#include "bench/benchsupport.h"
#include "bench/speechaudio.h"
#include "document/audio/audioctl.h"
#include "platform/audio/mp3settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

void LinkSpeechMp3(const QString& folder, const QStringList& smilPaths, int seconds)
{
    const QDir dir(folder);
    const QString wav = SpeechWav(dir.filePath(QStringLiteral("speech.wav")), seconds);
    if (wav.isEmpty())
        FailSetUp("espeak-ng could not make the speech audio");
    int buffer = theAudioCtl.CreateBuffer();
    SMp3Settings settings;
    if (theAudioCtl.Load(buffer, wav, 0) != 1 || !theAudioCtl.GetEncoderSettings(settings))
        FailSetUp("the speech audio did not load");
    const QString mp3 = dir.filePath(QStringLiteral("speech.mp3"));
    theAudioCtl.EncodeMp3(buffer, mp3, settings);
    theAudioCtl.CloseBuffer(buffer);
    // No result of the encoding is read above, so the file being there is what tells that it
    // worked.
    if (!QFileInfo(mp3).isFile())
        FailSetUp("the speech audio was not encoded");
    for (const QString& smil : smilPaths)
    {
        const QFileInfo info(smil);
        // Only the last suffix is dropped: "part1.a.smil" gets "part1.a.mp3".
        const QString audio =
            info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".mp3");
        // link() refuses a name that exists and cannot cross filesystems, so the audio names must
        // be new and on the folder's filesystem.
        if (::link(QFile::encodeName(mp3).constData(), QFile::encodeName(audio).constData()) != 0)
            FailSetUp("could not link the audio files");
    }
}
