/*
 * Implements the engine's set-up, its error texts and its audio buffers: loading, saving, format,
 * length and waveform peaks. Buffers live in a map under m_mutex and are named by id, so methods
 * look the id up again each time they take the lock. A buffer's audio is an edit list of segments
 * that point into shared file sources, which makes a snapshot cheap to copy. Loading, saving and
 * peak drawing copy what they need under the lock, do the long work outside it, and loading and
 * saving then return to the buffer to store the result. Closing or clearing a buffer stops its
 * transport first.
 */
#include "platform/audio/vxaudioengine.h"

#include "platform/audio/audiolibraries.h"
#include "platform/audio/waveformpeaks.h"
#include "platform/file/regularfile.h"
#include "platform/file/safefilewriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <limits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{
// Bounds both the memory SaveBuffer uses and how long it holds the engine lock at a time. For two
// channels a block is 131072 floats, or 512 KiB.
constexpr int64_t kCopyBlockFrames = 65536;

struct SErrorText
{
    AudioResult code;
    const char* text;
};

constexpr SErrorText kErrorTexts[] = {
    {kAudioErrFileNotFound, "The audio file was not found"},
    {kAudioErrBufferBusy, "The audio buffer is busy"},
    {kAudioErrNoPause, "No pause was found"},
    {kAudioErrInvalidBuffer, "The audio to play or edit is no longer open"},
    {kAudioErrCompressed, "Compressed audio cannot be edited"},
    {kAudioErrUnsupportedFile, "The file is not an audio file that can be read"},
    {kAudioErrWriteFailed, "The audio file could not be written"},
    {kAudioErrDevice, "The sound device could not be started"},
    {kAudioErrNotImplemented, "The audio engine cannot do this"},
    {kAudioErrInvalidArgument, "The audio engine was given an invalid value"},
    {kAudioErrNotAvailable, "This audio format is not available"},
    {kAudioErrNoFile, "No file is named for the audio buffer"},
    {kAudioErrReadFailed, "The audio file could not be read"},
    {kAudioErrNotOpen, "The audio engine is not open"},
    {kAudioErrNoMark, "No mark was found"},
    {kAudioErrNoSelection, "No audio is selected"},
    {kAudioErrClipboardEmpty, "The audio clipboard is empty"},
    {kAudioErrInputLost, "Part of the input was lost while recording"},
};
} // namespace

// A null device is replaced by a silent one, so the engine has a device object to call even
// without sound output.
std::unique_ptr<CAudioEngine> CreateAudioEngine(std::unique_ptr<CAudioDevice> device)
{
    if (!device)
        device = std::make_unique<CSilentDevice>();
    return std::make_unique<CVxAudioEngine>(std::move(device));
}

std::unique_ptr<CAudioEngine> CreateAudioEngine()
{
    return CreateAudioEngine(CreateDeviceOnFirstUse(&CreatePortAudioDevice));
}

// ---- Engine life ----

AudioResult CVxAudioEngine::Open()
{
    // A folder chosen earlier through SetTempFolder is kept; the cache folder is only the default.
    if (m_strTempFolder.isEmpty())
    {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        SetTempFolder(base + QStringLiteral("/twk/Voxtrel"));
    }
    // SetTempFolder does not report a folder it could not create, so the failure comes out here
    // and the engine stays unopened.
    if (!QDir().mkpath(m_strTempFolder))
        return kAudioErrWriteFailed;
    m_bOpen = true;
    return kAudioOk;
}

AudioResult CVxAudioEngine::AfterCreation(int value)
{
    m_nAfterCreation = value;
    return kAudioOk;
}

AudioResult CVxAudioEngine::StartSettings(int a, int b, int c, int d)
{
    m_startSettings[0] = a;
    m_startSettings[1] = b;
    m_startSettings[2] = c;
    m_startSettings[3] = d;
    return kAudioOk;
}

// Fills the fifth slot of the array whose first four StartSettings fills.
AudioResult CVxAudioEngine::StartSetting(int value)
{
    m_startSettings[4] = value;
    return kAudioOk;
}

// The path is stored even if the folder cannot be made yet; Open tries again and reports the
// failure.
AudioResult CVxAudioEngine::SetTempFolder(const QString& path)
{
    if (path.isEmpty())
        return kAudioErrInvalidArgument;
    m_strTempFolder = QDir::cleanPath(path);
    // The rights are narrowed to the owner, which keeps other accounts from listing or opening the
    // files inside.
    if (QDir().mkpath(m_strTempFolder))
        QFile::setPermissions(m_strTempFolder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return kAudioOk;
}

// Negative times count as no roll.
AudioResult CVxAudioEngine::SetPrePostRoll(int preRollMs, int postRollMs)
{
    m_nPreRollMs = std::max(0, preRollMs);
    m_nPostRollMs = std::max(0, postRollMs);
    return kAudioOk;
}

AudioResult CVxAudioEngine::EnableSounds(bool on)
{
    m_bSounds = on;
    // A sound playing now ends with the switch (its stream stops at the next poll).
    if (!on)
        m_nSoundRequest.store(0);
    return kAudioOk;
}

AudioResult CVxAudioEngine::GetOptionFlags(int& flags)
{
    flags = m_nOptionFlags;
    return kAudioOk;
}

AudioResult CVxAudioEngine::ChangeOptionFlags(int set, int clear)
{
    // Clearing comes before setting, so a bit named in both ends up set. Flags 0110 with set 0001
    // and clear 0011 become 0101.
    m_nOptionFlags = (m_nOptionFlags & ~clear) | set;
    return kAudioOk;
}

// One turn of a waiting loop: it blocks the caller for about 10 ms, then lets Poll move the
// engine's state on.
AudioResult CVxAudioEngine::WaitStep()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Poll();
    return kAudioOk;
}

// The return value speaks for the report, not for the reported code, so it is kAudioOk even for an
// error.
AudioResult CVxAudioEngine::ReportError(int kind, AudioResult code)
{
    QString text;
    ErrorText(kind, code, text);
    emit ErrorReported(code, text);
    return kAudioOk;
}

// A detailed message stored for this same code wins over the table's general text. An unknown code
// still gets a text, so the call does not fail.
AudioResult CVxAudioEngine::ErrorText(int, AudioResult code, QString& text)
{
    if (code == m_nDetailCode && !m_strDetail.isEmpty())
    {
        text = m_strDetail;
        return kAudioOk;
    }
    for (const SErrorText& e : kErrorTexts)
    {
        if (e.code == code)
        {
            text = QString::fromLatin1(e.text);
            return kAudioOk;
        }
    }
    // The cast to unsigned prints a negative code as its eight hex digits; 10 prints as
    // 0x0000000a.
    text =
        QStringLiteral("Audio engine error 0x%1").arg(static_cast<uint32_t>(code), 8, 16, QLatin1Char('0'));
    return kAudioOk;
}

AudioResult CVxAudioEngine::InfoText(int, QString& text)
{
    QString sndfile;
    if (const SSndfile* api = Sndfile(&sndfile))
        sndfile = QString::fromLatin1(api->sf_version_string());
    // The three texts are filled in by one arg call, so a percent sign in a device name is not
    // taken for a placeholder.
    text =
        QStringLiteral("Voxtrel audio engine\nDevice: %1\n%2\nSoundTouch %3")
            .arg(m_pDevice->Name(), sndfile, QString::fromLatin1(soundtouch::SoundTouch::getVersionString()));
    return kAudioOk;
}

// Only builds a name and creates no file. The process id keeps two running programs apart, the
// counter two calls in one program: stem "rec" in process 4321 at count 7 gives rec-4321-7.wav.
// The counter moves on although the method is const.
QString CVxAudioEngine::TempFilePath(const QString& stem) const
{
    QString folder = m_strTempFolder.isEmpty() ? QDir::tempPath() : m_strTempFolder;
    return QStringLiteral("%1/%2-%3-%4.wav")
        .arg(folder, stem)
        .arg(static_cast<qint64>(::getpid()))
        .arg(const_cast<CVxAudioEngine*>(this)->m_nTempCounter++);
}

// ---- Buffers ----

SEngineBuffer* CVxAudioEngine::FindBuffer(int id)
{
    // Takes no lock, so the caller must hold m_mutex, and may use the pointer only while holding
    // it, since CloseBuffer destroys the buffer.
    const auto it = m_buffers.find(id);
    return it == m_buffers.end() ? nullptr : it->second.get();
}

// Rounds to the nearest frame: 10 ms at 22050 Hz is 220.5 frames and gives 221. Meant for times
// from zero up, as the added half rounds upwards.
int64_t CVxAudioEngine::MsToFrames(const SEngineBuffer& buffer, int64_t ms)
{
    return (ms * buffer.format.nSampleRate + 500) / 1000;
}

// Rounds to the nearest millisecond, so 221 frames at 22050 Hz come back as 10 ms. The lower bound
// of 1 prevents a division by zero when the rate is not set.
int64_t CVxAudioEngine::FramesToMs(const SEngineBuffer& buffer, int64_t frames)
{
    const int64_t rate = std::max(1, buffer.format.nSampleRate);
    return (frames * 1000 + rate / 2) / rate;
}

// Keeps marks and selection on the same audio after an insertion. With 100 to 200 selected, 50
// frames inserted at 100 move the selection to 150 to 250, while the same insertion at 200
// stretches it to 100 to 250. Position and cursor are not touched here, unlike in FramesErased.
void CVxAudioEngine::FramesInserted(SEngineBuffer& buffer, int64_t pos, int64_t count)
{
    buffer.marks.OnInsert(pos, count);
    if (buffer.bHasSelection)
    {
        if (buffer.nSelBegin >= pos)
            buffer.nSelBegin += count;
        if (buffer.nSelEnd >= pos)
            buffer.nSelEnd += count;
    }
}

void CVxAudioEngine::FramesErased(SEngineBuffer& buffer, int64_t pos, int64_t count)
{
    const int64_t end = pos + count;
    buffer.marks.OnDelete(pos, count);
    // A point behind the cut moves back by its length, one inside falls to the start of the cut,
    // one before it stays. Erasing 50 frames at 100 takes 180 to 130, 120 to 100 and leaves 80.
    auto shift = [&](int64_t& p) { p = p >= end ? p - count : std::min(p, pos); };
    if (buffer.bHasSelection)
    {
        shift(buffer.nSelBegin);
        shift(buffer.nSelEnd);
        // A selection that lay wholly inside the cut has both ends at the same frame and is
        // dropped.
        buffer.bHasSelection = buffer.nSelEnd > buffer.nSelBegin;
    }
    shift(buffer.nPosition);
    shift(buffer.nCursor);
}

AudioResult CVxAudioEngine::CreateBuffer(int& id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto buffer = std::make_unique<SEngineBuffer>();
    buffer->nId = m_nNextId++;
    id = buffer->nId;
    m_buffers.emplace(id, std::move(buffer));
    return kAudioOk;
}

// The id is checked first so that an unknown one stops nothing. The lock is then let go for
// StopTransport and taken again to erase, which keeps the audio in place until its transport has
// been told to stop.
AudioResult CVxAudioEngine::CloseBuffer(int id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!FindBuffer(id))
            return kAudioErrInvalidBuffer;
    }
    StopTransport(id);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffers.erase(id);
    // The range must not go on naming a buffer that is gone.
    if (m_nRangeBuffer == id)
        m_nRangeBuffer = kNoBuffer;
    return kAudioOk;
}

// The file name set by SetBufferFile and the format are kept, so the emptied buffer can be loaded
// or saved under the same name.
AudioResult CVxAudioEngine::ClearBuffer(int id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!FindBuffer(id))
            return kAudioErrInvalidBuffer;
    }
    StopTransport(id);
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    b->audio.Clear();
    b->pMp3.reset();
    // Back to PCM, so that a buffer that held compressed audio accepts SetFormat again.
    b->nKind = kBufferPcm;
    b->marks.Clear();
    b->bHasSelection = false;
    b->nPosition = b->nCursor = 0;
    b->strLoadedPath.clear();
    // The audio is dropped on purpose: an empty buffer holds nothing to save, and the next load is welcome.
    b->bModified = false;
    return kAudioOk;
}

// Only records the name for the next LoadFile or SaveBuffer. The path the audio came from is kept
// apart in strLoadedPath, so a new name followed by SaveBuffer writes a copy elsewhere.
AudioResult CVxAudioEngine::SetBufferFile(int id, const QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    if (path.isEmpty())
        return kAudioErrNoFile;
    b->strPath = path;
    return kAudioOk;
}

AudioResult CVxAudioEngine::GetBufferFile(int id, QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    path = b->strPath;
    return kAudioOk;
}

// The path is copied under the lock and the file is opened without it, so a slow disk does not
// hold up the engine. The buffer is changed only after a reader has accepted the file; on failure
// the old audio stays.
AudioResult CVxAudioEngine::LoadFile(int id, int mediaType)
{
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SEngineBuffer* b = FindBuffer(id);
        if (!b)
            return kAudioErrInvalidBuffer;
        if (IsTransportOn(id))
            return kAudioErrBufferBusy;
        path = b->strPath;
    }
    if (path.isEmpty())
        return kAudioErrNoFile;
    // This format is not read, but a missing file is still reported as missing.
    if (mediaType == kMediaAmrWbPlus)
        return QFileInfo(path).isFile() ? kAudioErrNotAvailable : kAudioErrFileNotFound;

    std::shared_ptr<CWavSource> wav;
    std::shared_ptr<CMp3Source> mp3;
    // The MP3 reader gets its turn only when the first one refuses the format or has no library.
    // Other failures, such as a file that is not found, are final.
    AudioResult r = CWavSource::Open(path, wav);
    if (r == kAudioErrUnsupportedFile || r == kAudioErrNotAvailable)
    {
        const AudioResult wavResult = r;
        r = CMp3Source::Open(path, mp3);
        // A file that neither reader takes while one of them could not be loaded: the missing library is
        // what the user must hear of.
        if (r == kAudioErrUnsupportedFile && wavResult == kAudioErrNotAvailable)
            r = wavResult;
    }
    if (r == kAudioErrNotAvailable)
    {
        QString why;
        // The second library is asked only if the first one loads, so the reason names the first
        // that is missing.
        if (!Sndfile(&why) || !Mpg123(&why))
            return Failure(r, QStringLiteral("The audio file \"%1\" cannot be read: %2").arg(path, why));
    }
    if (!AudioSucceeded(r))
        return r;

    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    // The buffer may have been closed while the file was being opened.
    if (!b)
        return kAudioErrInvalidBuffer;
    b->audio.Clear();
    b->marks.Clear();
    b->bHasSelection = false;
    b->nPosition = b->nCursor = 0;
    if (wav)
    {
        b->nKind = kBufferPcm;
        b->pMp3.reset();
        b->format = SAudioFormat{wav->SampleRate(), wav->Bits(), wav->Channels()};
        // The whole file becomes one segment; its samples stay in the source.
        b->audio.Append(SSegment{wav, 0, wav->Frames()});
        ReadMarksFromFile(*b, *wav);
    }
    else
    {
        b->nKind = kBufferCompressed;
        b->pMp3 = mp3;
        // MP3 has no sample size of its own, so 16 bits is a nominal value.
        b->format = SAudioFormat{mp3->SampleRate(), 16, mp3->Channels()};
        b->audio.Append(SSegment{mp3, 0, mp3->Frames()});
    }
    b->strLoadedPath = path;
    b->bModified = false;
    b->bReady = true;
    if (wav)
        m_pPeakBuilder->Add(wav);
    else
        m_pPeakBuilder->Add(mp3);
    return kAudioOk;
}

// Works in three stages: copy the buffer's state under the lock, write the file from that copy,
// then point the buffer at the new file. Edits made during the writing therefore do not get into
// the file.
AudioResult CVxAudioEngine::SaveBuffer(int id)
{
    CEditList snapshot;
    SEngineBuffer copy;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SEngineBuffer* b = FindBuffer(id);
        if (!b)
            return kAudioErrInvalidBuffer;
        if (b->strPath.isEmpty())
            return kAudioErrNoFile;
        // Only recording blocks a save; a buffer that is playing can be written.
        if (IsTransportOn(id) && (TransportStateLocked() & kTransportRecording))
            return kAudioErrBufferBusy;
        if (b->nKind == kBufferCompressed)
        {
            // Compressed audio is never edited, so its file can only be written as it is.
            if (b->bModified)
                return kAudioErrCompressed;
            // Canonical paths see through links and relative parts, so saving compressed audio
            // onto its own file is recognised and needs no work. Under another name the file is
            // copied byte for byte below.
            if (QFileInfo(b->strPath).canonicalFilePath() == QFileInfo(b->strLoadedPath).canonicalFilePath())
                return kAudioOk;
        }
        snapshot = b->audio;
        copy.nId = b->nId;
        copy.strPath = b->strPath;
        copy.strLoadedPath = b->strLoadedPath;
        copy.format = b->format;
        copy.nKind = b->nKind;
        copy.marks = b->marks;
    }

    const QString target = copy.strPath;
    const QFileInfo targetInfo(target);
    if (!QDir().mkpath(targetInfo.absolutePath()))
        return kAudioErrWriteFailed;
    CSafeFileWriter file(target);
    AudioResult r = kAudioOk;
    if (!file.Open())
        r = kAudioErrWriteFailed;
    else if (copy.nKind == kBufferCompressed)
    {
        QFile source;
        if (!OpenRegularFile(source, copy.strLoadedPath))
            r = kAudioErrWriteFailed;
        while (AudioSucceeded(r) && !source.atEnd())
        {
            const QByteArray chunk = source.read(1 << 20);
            // A failed read shows up as an empty chunk with an error set, which tells it from the
            // end of the file.
            if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
                r = kAudioErrWriteFailed;
            else if (!file.Write(chunk))
                r = kAudioErrWriteFailed;
        }
    }
    else
    {
        CWavWriter writer;
        r = writer.Create(file.Device(), copy.format);
        if (AudioSucceeded(r))
        {
            // The marks come from the copy taken together with the audio, so both belong to the
            // same moment.
            WriteMarksToFile(copy, writer);
            std::vector<float> block(static_cast<size_t>(kCopyBlockFrames) * copy.format.nChannels);
            for (int64_t pos = 0; pos < snapshot.Frames() && AudioSucceeded(r); pos += kCopyBlockFrames)
            {
                int64_t got = 0;
                {
                    // The sources are shared with playback: read them under the engine lock, block by block.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    got = snapshot.Read(pos, block.data(), kCopyBlockFrames, copy.format.nChannels);
                }
                // The last block is usually shorter: 100000 frames are written as 65536 and then
                // 34464.
                r = writer.Write(block.data(), got);
            }
            // The writer is closed after a failed block too, but the error of the block is the one
            // that is kept.
            const AudioResult closed = writer.Close();
            if (AudioSucceeded(r))
                r = closed;
        }
    }
    // Commit is tried only when everything was written. If it fails itself, there is no earlier
    // error to pass on, so the result is a write failure.
    if (!AudioSucceeded(r) || !file.Commit())
    {
        file.Cancel();
        return AudioSucceeded(r) ? kAudioErrWriteFailed : r;
    }

    // The buffer now reads the saved file; the old sources stay open while other buffers or the clipboard use
    // them.
    std::shared_ptr<CWavSource> wav;
    std::shared_ptr<CMp3Source> mp3;
    // A failure to reopen does not fail the save: the file is written, and the buffer simply goes
    // on reading its old sources.
    const AudioResult reopened =
        copy.nKind == kBufferCompressed ? CMp3Source::Open(target, mp3) : CWavSource::Open(target, wav);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SEngineBuffer* b = FindBuffer(id);
        if (!b)
            return kAudioErrInvalidBuffer;
        // While the transport is on, the sources are left alone, since swapping them would change
        // the audio under it.
        if (AudioSucceeded(reopened) && !IsTransportOn(id))
        {
            b->audio.Clear();
            if (wav)
                b->audio.Append(SSegment{wav, 0, wav->Frames()});
            else
            {
                b->pMp3 = mp3;
                b->audio.Append(SSegment{mp3, 0, mp3->Frames()});
            }
            b->strLoadedPath = target;
        }
        b->bModified = false;
    }
    PostReleased(id, kReleaseSave);
    return kAudioOk;
}

// Yes and no come back as kAudioOk and kAudioFalse, as in IsReady and IsModified. A buffer whose
// transport is on does not count as empty, even if its edit list still is.
AudioResult CVxAudioEngine::IsEmpty(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    return b->audio.IsEmpty() && !IsTransportOn(id) ? kAudioOk : kAudioFalse;
}

AudioResult CVxAudioEngine::IsReady(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    return b->bReady ? kAudioOk : kAudioFalse;
}

AudioResult CVxAudioEngine::IsModified(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    return b->bModified ? kAudioOk : kAudioFalse;
}

AudioResult CVxAudioEngine::IsBusy(int id, bool& busy)
{
    // Poll runs before the lock is taken, so the answer reflects the state after it.
    Poll();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!FindBuffer(id))
        return kAudioErrInvalidBuffer;
    busy = IsTransportOn(id);
    return kAudioOk;
}

AudioResult CVxAudioEngine::GetKind(int id, int& kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    kind = b->nKind;
    return kAudioOk;
}

AudioResult CVxAudioEngine::SetChanged(int id, bool changed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    b->bModified = changed;
    return kAudioOk;
}

AudioResult CVxAudioEngine::GetFormat(int id, SAudioFormat& format)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    format = b->format;
    return kAudioOk;
}

// Sample size and channels can change with audio present because they take effect on writing. The
// rate cannot: the same frames would then play at another speed and last a different time.
AudioResult CVxAudioEngine::SetFormat(int id, const SAudioFormat& format)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    if (b->nKind != kBufferPcm)
        return kAudioErrCompressed;
    if (!format.IsValid())
        return kAudioErrInvalidArgument;
    if (IsTransportOn(id))
        return kAudioErrBufferBusy;
    // Audio already in the buffer keeps its rate: sample size and channels change when it is saved.
    if (!b->audio.IsEmpty() && format.nSampleRate != b->format.nSampleRate)
        return kAudioErrInvalidArgument;
    // A different format makes the buffer differ from its file, so it needs saving; setting the
    // same format again does not.
    if (!b->audio.IsEmpty() && !(format == b->format))
        b->bModified = true;
    b->format = format;
    return kAudioOk;
}

AudioResult CVxAudioEngine::GetLengthSamples(int id, int64_t& frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    frames = b->audio.Frames();
    if (IsTransportOn(id))
        frames = TransportLength(frames);
    return kAudioOk;
}

AudioResult CVxAudioEngine::GetLength(int id, int& ms)
{
    int64_t frames = 0;
    // GetLengthSamples takes m_mutex itself, and a std::mutex cannot be locked twice by one
    // thread, so this call must stay ahead of the lock below.
    const AudioResult r = GetLengthSamples(id, frames);
    if (!AudioSucceeded(r))
        return r;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Very long audio is capped at INT32_MAX ms, about 24.8 days, instead of wrapping to a
    // negative length.
    ms = static_cast<int>(std::min<int64_t>(FramesToMs(*FindBuffer(id), frames), INT32_MAX));
    return kAudioOk;
}

// On entry count is the number of frames wanted, on return the number read. The caller's array
// must hold count times the buffer's channels in floats.
AudioResult CVxAudioEngine::ReadFrames(int id, int64_t start, float* data, int64_t& count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    if (!data || count < 0)
        return kAudioErrInvalidArgument;
    count = b->audio.Read(start, data, count, b->format.nChannels);
    return kAudioOk;
}

bool CVxAudioEngine::PeaksReady(int id)
{
    CEditList audio;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SEngineBuffer* b = FindBuffer(id);
        if (!b)
            return false;
        audio = b->audio;
    }
    // An empty buffer has nothing to wait for, so it counts as ready.
    return std::all_of(audio.Segments().begin(), audio.Segments().end(),
                       [](const SSegment& segment) { return CPeakSummary::IsReady(*segment.source); });
}

// Gives the lowest and highest sample of each column, over all channels together. A column is cut
// into the segments it crosses, and each piece takes its whole blocks from the source's summary
// and reads only the ends as samples. All of it works on a snapshot of the edit list, so edits
// made meanwhile do not show.
AudioResult CVxAudioEngine::GetPeaks(int id, int64_t start, int64_t framesPerColumn, int count, float* mins,
                                     float* maxs)
{
    if (!mins || !maxs || count < 0 || framesPerColumn <= 0)
        return kAudioErrInvalidArgument;
    CEditList audio;
    int ch = 1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SEngineBuffer* b = FindBuffer(id);
        if (!b)
            return kAudioErrInvalidBuffer;
        audio = b->audio;
        ch = b->format.nChannels;
    }
    // Sources hold their own read locks, so the snapshot is read without the engine's.
    constexpr int64_t kBlock = CPeakSummary::kBlockFrames;
    std::vector<float> block;
    // Each column starts empty and takes its bounds from its own samples.
    constexpr float kEmptyLo = std::numeric_limits<float>::infinity();
    float lo = kEmptyLo;
    float hi = -kEmptyLo;
    // Widens the current column's bounds by reading samples directly; a length of zero or less
    // does nothing, which the edge calls below rely on.
    auto scan = [&](int64_t from, int64_t n)
    {
        if (n <= 0)
            return;
        block.resize(static_cast<size_t>(n) * ch);
        const int64_t got = audio.Read(from, block.data(), n, ch);
        for (int64_t i = 0; i < got * ch; ++i)
        {
            lo = std::min(lo, block[static_cast<size_t>(i)]);
            hi = std::max(hi, block[static_cast<size_t>(i)]);
        }
    };
    const std::vector<SSegment>& segments = audio.Segments();
    // Each segment's summary, looked up once (a lookup takes the summary's lock).
    std::vector<std::shared_ptr<const CPeakSummary>> summaries(segments.size());
    size_t seg = 0;
    int64_t segAt = 0; // buffer frame where segments[seg] begins
    for (int col = 0; col < count; ++col)
    {
        lo = kEmptyLo;
        hi = -kEmptyLo;
        // Parts before frame 0 or after the end are cut off. With start -100 and 50 frames per
        // column, the first two columns hold nothing and the third covers 0 to 50.
        const int64_t colStart = std::max<int64_t>(0, start + col * framesPerColumn);
        const int64_t colEnd = std::min(start + (col + 1) * framesPerColumn, audio.Frames());
        // Columns go forward: move to the segment holding the column's start.
        if (colStart < segAt)
        {
            seg = 0;
            segAt = 0;
        }
        // The place is kept from column to column, so the segments are walked once in all rather
        // than anew for each column.
        while (seg < segments.size() && segAt + segments[seg].nCount <= colStart)
            segAt += segments[seg++].nCount;
        // A separate running position, because one column may span several segments while the next
        // column may still begin in the first of them.
        int64_t at = segAt;
        for (size_t s = seg; s < segments.size() && at < colEnd; at += segments[s++].nCount)
        {
            const SSegment& segment = segments[s];
            const int64_t from = std::max(colStart, at);
            const int64_t to = std::min(colEnd, at + segment.nCount);
            if (to <= from)
                continue;
            // The summary holds the samples as the source stores them: exact unless channels are mixed down.
            const int srcCh = segment.source->Channels();
            // Turns buffer frames into source frames. If a segment sits at buffer frame 1000 and
            // starts at source frame 5000, buffer frame 1200 is source frame 5200.
            const int64_t srcFrom = segment.nStart + (from - at);
            const int64_t srcTo = srcFrom + (to - from);
            // Rounded up, while the end is rounded down, so only blocks wholly inside the piece
            // are used. A piece from 1.5 to 4.25 blocks takes blocks 2 and 3 from the summary and
            // reads half a block before them and a quarter after.
            const int64_t firstBlock = (srcFrom + kBlock - 1) / kBlock;
            // The last block of a source is short: a stretch that reaches the source's end takes it whole.
            const bool bToEnd = srcTo == segment.source->Frames();
            const int64_t endBlock = bToEnd ? (srcTo + kBlock - 1) / kBlock : srcTo / kBlock;
            // Columns whose edges fall on block edges (as the waveform window asks at its wider zooms) read
            // no samples at all once the summary is built; only the parts of blocks at other edges are read.
            // A short stretch is read while the summary is not complete rather than wait for all of it.
            if (firstBlock >= endBlock || (srcCh != ch && srcCh != 1) ||
                (to - from <= 4 * kBlock && !CPeakSummary::IsReady(*segment.source)))
            {
                scan(from, to - from);
                continue;
            }
            if (!summaries[s])
                summaries[s] = CPeakSummary::Of(*segment.source);
            const CPeakSummary* summary = summaries[s].get();
            if (bToEnd && summary->Frames() != srcTo)
            {
                // A summary cut short by a failed read does not hold the last block.
                scan(from, to - from);
                continue;
            }
            scan(from, firstBlock * kBlock - srcFrom);
            summary->Extend(firstBlock, endBlock, lo, hi);
            // When the piece takes in the source's short last block, endBlock * kBlock can lie
            // beyond srcTo. The minimum then makes the length zero and nothing more is read.
            scan(from + (std::min(srcTo, endBlock * kBlock) - srcFrom),
                 srcTo - std::min(srcTo, endBlock * kBlock));
        }
        // A column past the end holds no samples.
        mins[col] = lo <= hi ? lo : 0.0f;
        maxs[col] = lo <= hi ? hi : 0.0f;
    }
    return kAudioOk;
}
