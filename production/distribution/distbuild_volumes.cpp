// The change messages of a copy with volumes, the NLS checksum files of the book and of the copy, and the
// outside validators run on the copy.

#include "production/distribution/distbuild.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "document/book/lektodoc.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "production/validate/nlsmd5.h"
#include "production/validate/validators.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace
{
// String-table ids before the first change message's name: "changemsg_01" is 2161, "nls_changemsg_01" 2171.
constexpr int kIdsChangeMessageBase = 2160;
constexpr int kIdsNlsChangeMessageBase = 2170;
// Prompts of each kind the program ships.
constexpr int kChangeMessagePrompts = 10;

// Shown only while the trace log is on: the build goes on without that part of the message.
void ReportPromptWhileTracing(const QString& text)
{
    if (g_bTrace)
        ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Error);
}

// Fills a check file and saves it at its path; the reason when it was not written.
QString SaveCheckFile(CNlsMd5& check, const QString& path)
{
    // One unreadable file is enough to leave the checksum file unwritten. The message names only
    // the first of them.
    if (!check.UnreadableFiles().isEmpty())
        return QStringLiteral("Error, the checksum file \"%1\" was not written: \"%2\" could not be read.")
            .arg(path, check.UnreadableFiles().constFirst());
    if (!check.Save(path))
        return QStringLiteral("Error, failed to save the checksum file \"%1\".").arg(path);
    // The null string stands for success, so callers test isEmpty() to tell it from a reason.
    return QString();
}
} // namespace

// Each section's WAV file in the book's folder gets a checksum file of its own beside it. The
// first one that cannot be written ends the step; those saved before it stay where they are.
CDistributionBuild::EStep CDistributionBuild::WriteSourceChecksums()
{
    // File names are joined straight onto this path here, so it has to end in a separator.
    const QString folder = m_strBookFolder;
    QString identifier, idAttribute;
    m_doc.m_pPackage->GetIdentifier(identifier, idAttribute);
    // QDir matches name filters without regard to case unless told otherwise, so a section ending
    // in ".WAV" is found too.
    const QStringList sections = QDir(folder).entryList({m_strBookPrefix + QStringLiteral("s*.wav")},
                                                        QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : sections)
    {
        QString path = folder + name;
        // The filter guarantees a four-character ".wav" ending, so "abcs02.wav" becomes
        // "abcs02.md5".
        path.chop(4);
        path += QStringLiteral(".md5");
        CNlsMd5 check;
        check.SetPath(path);
        check.AddFolder(folder, identifier, name);
        // The first section's file also covers the announcements and the headings.
        if (name.toLower().contains(QLatin1String("s01")))
            for (const char* suffix : {"ann.wav", "hdgs.wav"})
                if (const QString extra = folder + m_strBookPrefix + QLatin1String(suffix);
                    FileExists(extra) == 1)
                    check.AddFile(extra);
        if (const QString error = SaveCheckFile(check, path); !error.isEmpty())
            return Fail(error);
    }
    return EStep::Continue;
}

// For each volume, looks up a prompt, reads its text and audio, and records both in the distInfo.
// The output buffer holds one prompt at a time, while the source buffer grows by each prompt's
// samples and is written out once after the loop. A missing prompt does not fail the build;
// missing buffers or an unwritten audio file do.
CDistributionBuild::EStep CDistributionBuild::WriteChangeMessages()
{
    // The list holds one folder more than there are volumes: three entries mean two volumes. With
    // one entry or none there is nothing to announce.
    const int volumes = static_cast<int>(m_volumeFolders.size()) - 1;
    if (volumes < 1)
        return EStep::Continue;
    // The buffers are members that may exist already, so one is created only while its id is
    // negative.
    if (m_nSourceBuffer < 0)
        m_nSourceBuffer = theAudioCtl.CreateBuffer();
    if (m_nOutputBuffer < 0)
        m_nOutputBuffer = theAudioCtl.CreateBuffer();
    if (m_nSourceBuffer < 0 || m_nOutputBuffer < 0)
    {
        TraceLog(QStringLiteral("Error, failed to create new buffer.\n"));
        return Fail(QStringLiteral("Error, failed to create new buffer."));
    }
    // The source buffer gathers the messages' audio one after the other.
    theAudioCtl.ClearBuffer(m_nOutputBuffer);
    theAudioCtl.CloseBuffer(m_nSourceBuffer);
    // The new buffer has length 0, which the loop takes as the sign that no prompt has set its
    // format yet.
    m_nSourceBuffer = theAudioCtl.CreateBuffer();

    const int base = m_package.IsNlsBook() ? kIdsNlsChangeMessageBase : kIdsChangeMessageBase;
    const QString prompts = WithSlash(TheAppCore().GetProgramFolder()) + QStringLiteral("messages/");
    // All the clips recorded below refer to this one name, since the prompts end up in a single
    // file.
    const QString audioName = QStringLiteral("changemsg.") + m_plan.audio.strExtension;
    for (int n = 1; n <= volumes; ++n)
    {
        // Volumes past the tenth share the last prompt: volume 12 uses prompt 10, which is string
        // id 2170 for a book that is not NLS and 2180 for an NLS one.
        const int prompt = std::min(n, kChangeMessagePrompts);
        const QString name = LoadString(base + prompt);
        if (prompt != n)
            Report(QStringLiteral("Volume %1 has no change message of its own; it uses \"%2\".")
                       .arg(n)
                       .arg(name),
                   true);

        // A null text writes no text.
        QString text;
        const QString textPath = prompts + name + QStringLiteral(".txt");
        if (QFile file(textPath); file.open(QIODevice::ReadOnly))
            text = QString::fromLocal8Bit(file.readAll()).trimmed();
        else
            ReportPromptWhileTracing(
                QStringLiteral("Error, failed to load text prompt file \"%1\".").arg(textPath));

        AUDIOINFO clip;
        // Stays false until the samples have really been joined, so the distInfo gets no clip for
        // audio that the joined file lacks.
        bool bClip = false;
        if (m_plan.bAudioType)
        {
            const QString audioPath = prompts + name + QStringLiteral(".wav");
            if (FileExists(audioPath) != 1)
                ThePrompt().Ask(
                    QStringLiteral("Error, failed to find audio prompt file \"%1\".").arg(audioPath),
                    EPromptButtons::Ok, EPromptIcon::Error);
            else if (theAudioCtl.Load(m_nOutputBuffer, audioPath, 0) != 1)
                ReportPromptWhileTracing(
                    QStringLiteral("Error, failed to load audio prompt file \"%1\".").arg(audioPath));
            else
            {
                int rate = 0, bits = 0, channels = 0;
                // Only the first prompt that loads into the empty source buffer decides its
                // format; once samples are there, it is left alone. The setter takes bits before
                // rate, the getter rate before bits.
                if (theAudioCtl.GetLength(m_nSourceBuffer) == 0 &&
                    theAudioCtl.GetBufferFormat(m_nOutputBuffer, rate, bits, channels))
                    theAudioCtl.SetBufferFormat(m_nSourceBuffer, bits, rate, channels);
                // For the copy, the clip names the prompt file and covers its whole length.
                clip.m_bstrSrc = audioPath;
                clip.m_nClipBegin = 0;
                clip.m_nClipEnd = theAudioCtl.GetLength(m_nOutputBuffer);
                if (CopyClipToBuffer(clip, m_nOutputBuffer, m_nSourceBuffer) > 0)
                {
                    // From here on the clip has to point at the joined file, because that is the
                    // one the copy carries. The name changes only after the copy has worked.
                    clip.m_bstrSrc = audioName;
                    bClip = true;
                }
                else
                    Report(QStringLiteral("Error, the audio of \"%1\" could not be joined to the change "
                                          "messages.")
                               .arg(audioPath),
                           true);
            }
        }
        if (text.isEmpty() && !bClip)
            Report(QStringLiteral("Volume %1 has no change message: \"%2\" has neither text nor audio.")
                       .arg(n)
                       .arg(name));
        else
            m_distInfo.SetChangeMessage(m_strIdentifier, n, text.isEmpty() ? QString() : text,
                                        bClip ? &clip : nullptr);
        // Emptied on every pass, so no prompt's samples stay behind for a volume whose own audio
        // is missing.
        theAudioCtl.ClearBuffer(m_nOutputBuffer);
    }

    // The messages' audio, one file in the destination that every volume gets a copy of.
    if (theAudioCtl.GetLength(m_nSourceBuffer) <= 0)
        return EStep::Continue;
    const QString target = m_plan.strDestination + audioName;
    // With an earlier file out of the way, the check for a non-empty file below speaks for this
    // run's output.
    QFile::remove(target);
    if (m_plan.audio.nEngineEncoder == 0 || m_plan.audio.nEngineEncoder == 1)
        theAudioCtl.EncodeMp3(m_nSourceBuffer, target, m_mp3Settings);
    else
    {
        theAudioCtl.SetBufferPath(m_nSourceBuffer, target);
        theAudioCtl.SaveBuffer(m_nSourceBuffer, false);
    }
    // Cleared before the result is checked, so the samples are dropped on failure as well.
    theAudioCtl.ClearBuffer(m_nSourceBuffer);
    if (!QFileInfo(target).isFile() || QFileInfo(target).size() == 0)
        return Fail(QStringLiteral("Error, failed to write the audio file \"%1\".").arg(target));
    return EStep::Continue;
}

// Volume 3 gives "dtb-03.md5" after the prefix, volume 12 "dtb-12.md5", and 0, for a folder
// without a volume number, plain "dtb.md5". Two digits is a minimum width, so volume 100 keeps all
// three.
CDistributionBuild::EStep CDistributionBuild::WriteCopyChecksums(const QString& folder, int volume)
{
    const QString path = folder + m_plan.strPrefix +
                         (volume > 0 ? QStringLiteral("dtb-%1.md5").arg(volume, 2, 10, QLatin1Char('0'))
                                     : QStringLiteral("dtb.md5"));
    CNlsMd5 check;
    check.SetPath(path);
    check.AddFolder(folder, m_strIdentifier);
    if (const QString error = SaveCheckFile(check, path); !error.isEmpty())
        return Fail(error);
    return EStep::Continue;
}

// Each way out returns Continue: a validator that is absent or not configured is reported, but
// never stops the build.
CDistributionBuild::EStep CDistributionBuild::RunValidators()
{
    CDocProduction& tools = TheDocProduction();
    if (!tools.HasValidators())
    {
        Report(QStringLiteral("The copy was not validated: no validator is installed."), true);
        return EStep::Continue;
    }
    // "Validate on Build" is on in a new profile while no validator may be installed: the log says so, and
    // the build does not end in an error box.
    const CStringSetting& program = m_package.IsNlsBook() ? kNlsValidatorsProgram : kZedValProgram;
    // The test uses the path with normalized separators, while the report shows the setting as it
    // was entered, so it can be found again.
    const QString path = ReadSetting(program);
    if (path.isEmpty() || !QFileInfo(NormalizeSeparators(path)).isFile())
    {
        Report(QStringLiteral("The copy was not validated: no validator program is configured (\"%1\" in "
                              "\"%2\" names \"%3\", which is not there).")
                   .arg(QLatin1String(program.name), QLatin1String(program.section), path),
               true);
        return EStep::Continue;
    }
    if (m_package.IsNlsBook())
        tools.RunNlsValidators(m_doc, &m_package);
    else
        tools.RunZedVal(m_doc, &m_package);
    return EStep::Continue;
}
