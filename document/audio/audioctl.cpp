/*
 * Owns the audio engine and wraps its calls, so the rest of the program works with buffer ids,
 * clips and milliseconds. AttachEngine hands over an engine, InitEngine then opens it and applies
 * the stored settings, and DetachEngine or the destructor undoes this. m_paths remembers which
 * source each buffer holds: playing a clip compares that name with the clip's source, loads the
 * file when they differ and then plays the range. Web sources are first read to a local copy, and
 * clip sources outside the book and work folders are marked so their buffers are not saved over
 * them. Notification sounds use separate buffers in m_cueBuffers, and requests from other threads
 * are queued to the control's own thread.
 */
#include "document/audio/audioctl.h"

#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/records/audioinfo.h"
#include "platform/audio/audioengine.h"
#include "platform/file/safefilewriter.h"
#include "platform/net/vxinternetsession.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <mutex>

// Starts without an engine. Until AttachEngine supplies one, calls end at their null check with a
// neutral result such as 0, -1 or false.
CAudioCtl theAudioCtl;

namespace
{
const QString kSettings = QStringLiteral("Settings");
// Option flags the engine keeps while buffers are saved or encoded.
constexpr int kSaveOptionFlags = 0x500;

// Two names of one file: separators made '/' and the path cleaned, letter case kept.
QString SamePathKey(const QString& path)
{
    // For comparison only, the recorded name keeps its own spelling. "audio\x\..\01.wav" and
    // "audio/01.wav" give the same key, while "01.WAV" and "01.wav" stay different.
    return QDir::cleanPath(NormalizeSeparators(path));
}

bool IsWebAddress(const QString& path)
{
    // An http address counts wherever it stands in the text, an https address only at the start.
    // LocalFileFor drops whatever precedes the first "http".
    return path.contains(QLatin1String("http://"), Qt::CaseInsensitive) ||
           path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The absolute path with links and ".." resolved as far as the path exists.
QString ResolvedPath(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(NormalizeSeparators(path)));
    // canonicalFilePath is empty for a file that does not exist, so only an existing file can be
    // resolved whole.
    if (info.exists())
        return info.canonicalFilePath();
    // A file still to be written is resolved through its folder: the folder's real path plus the
    // file name. If the folder does not exist either, the plain absolute path is returned with its
    // links unresolved.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

// Expects a path that already went through ResolvedPath; only the folder is resolved here.
// Comparing a raw path would miss links and "..".
bool IsInsideFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    // The closing slash keeps sibling folders apart: with the root "/books/a", "/books/a/1.wav" is
    // inside but "/books/ab/1.wav" is not.
    const QString root = ResolvedPath(folder);
    return !root.isEmpty() &&
           path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}
} // namespace

CAudioCtl::CAudioCtl() = default;

// Takes ownership of the engine and goes through the same steps as a later AttachEngine.
CAudioCtl::CAudioCtl(std::unique_ptr<CAudioEngine> engine)
{
    AttachEngine(std::move(engine));
}

CAudioCtl::~CAudioCtl()
{
    // The sound player goes first: it takes the mutex that a cue holds while it plays, so no other
    // thread is inside PlayCue when the engine goes away.
    RemoveSoundPlayer();
    if (TheAudioMarks() == this)
        SetAudioMarks(nullptr);
    // The remote controller and the event connections need a live engine, so both are released
    // before the engine is destroyed.
    if (m_pEngine)
    {
        CloseRemoteController();
        m_hRemote = -1;
        UnadviseEvents();
    }
    m_pEngine.reset();
}

// Replaces the current engine, which is destroyed here because the pointer DetachEngine returns is
// dropped. A null engine leaves the control without one. Events and settings wait for InitEngine.
void CAudioCtl::AttachEngine(std::unique_ptr<CAudioEngine> engine)
{
    if (m_pEngine)
        DetachEngine();
    m_pEngine = std::move(engine);
    if (!m_pEngine)
        return;
    SetAudioMarks(this);
    m_pEngine->AfterCreation(10);
    m_hRemote = -1;
    m_pEngine->ChangeOptionFlags(kSaveOptionFlags, 0);
    // The engine's own error reports become message boxes.
    connect(m_pEngine.get(), &CAudioEngine::ErrorReported, this,
            [](int, const QString& text) { ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Error); });
    InstallSoundPlayer();
}

// Gives the engine back to the caller and leaves the control as if none had been attached, ready
// for another AttachEngine. Cue buffers are closed because only this class knows their ids; the
// buffers in m_paths are forgotten here but not closed.
std::unique_ptr<CAudioEngine> CAudioCtl::DetachEngine()
{
    if (!m_pEngine)
        return nullptr;
    RemoveSoundPlayer();
    if (TheAudioMarks() == this)
        SetAudioMarks(nullptr);
    UnadviseEvents();
    // UnadviseEvents drops only the connections AdviseEvents stored. This also drops the
    // ErrorReported connection from AttachEngine, so a detached engine no longer opens message
    // boxes here.
    disconnect(m_pEngine.get(), nullptr, this, nullptr);
    // An id of -1 records a cue that failed to load, so there is nothing to close for it.
    for (const auto& [waveId, id] : m_cueBuffers)
        if (id >= 0)
            m_pEngine->CloseBuffer(id);
    m_cueBuffers.clear();
    m_paths.clear();
    m_readOnlyPaths.clear();
    m_hRemote = -1;
    return std::move(m_pEngine);
}

// m_speechStop is an optional callback. The methods that play buffers, ranges, phrases and clips
// call it before they start the engine; PlayCue does not, so a notification sound leaves speech
// running.
void CAudioCtl::StopSpeech()
{
    if (m_speechStop)
        m_speechStop();
}

void CAudioCtl::ReportError(int code)
{
    if (m_pEngine)
        m_pEngine->ReportError(9, code);
}

// Returns 1 when the engine is open, 0 when opening failed and -1 without an engine, so a plain
// truth test would take -1 for success. A remote controller that cannot be opened does not make
// the call fail.
int CAudioCtl::InitEngine()
{
    if (!m_pEngine)
        return -1;
    if (!AudioSucceeded(m_pEngine->Open()))
        return 0;
    AdviseEvents();
    m_pEngine->StartSettings(60, 0, 60, 0);
    const CAppCore& app = TheAppCore();
    OpenRemoteController(app.GetProfileString(kSettings, QStringLiteral("Remote Controller Name")),
                         app.GetProfileString(kSettings, QStringLiteral("Remote Controller Port")));
    // Inside the class this is the member function, which only tells the engine. The free
    // EnableSounds at the end would also write the setting back to the profile.
    EnableSounds(AreSoundsEnabled());
    SetPrePostRoll();
    m_pEngine->StartSetting(-1);
    return 1;
}

// Needs an attached engine, otherwise the path is not even remembered. The folder is also the
// first choice for fetched files and cue sounds, and it counts as writable in IsWritableAudioPath.
void CAudioCtl::SetTempFolder(const QString& path)
{
    if (!m_pEngine)
        return;
    m_strEnginePath = path;
    m_pEngine->SetTempFolder(path);
}

// Can be called repeatedly: m_bAdvised keeps a second call from connecting again, which would
// deliver each event twice. Returns 0 only without an engine.
int CAudioCtl::AdviseEvents()
{
    if (m_bAdvised)
        return 1;
    if (!m_pEngine)
        return 0;
    // The engine posts its events; they reach the UI thread's handlers after the current operation.
    m_connections.push_back(
        connect(m_pEngine.get(), &CAudioEngine::Notified, this, &CAudioCtl::EngineNotify));
    m_connections.push_back(connect(m_pEngine.get(), &CAudioEngine::RemoteKey, this,
                                    [this](int key) { emit RemoteKey(static_cast<qint16>(key)); }));
    m_connections.push_back(connect(m_pEngine.get(), &CAudioEngine::BufferReleased, this,
                                    [this](int buffer, int reason, int param)
                                    {
                                        // Cue buffers are internal, so their release is swallowed
                                        // here. Listeners of AudioNotify would otherwise get ids
                                        // they never created.
                                        for (const auto& [waveId, id] : m_cueBuffers)
                                            if (id == buffer)
                                                return;
                                        emit AudioNotify(buffer, reason, param);
                                    }));
    // The cookie is just the number of stored connections, 3 after the calls above, and 0 means
    // not connected.
    m_dwCookie = static_cast<unsigned>(m_connections.size());
    m_bAdvised = true;
    return 1;
}

void CAudioCtl::UnadviseEvents()
{
    if (!m_bAdvised)
        return;
    for (const QMetaObject::Connection& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_dwCookie = 0;
    m_bAdvised = false;
}

// ---- Buffers ----

int CAudioCtl::CreateBuffer()
{
    // The format is read from the profile for each new buffer, so a changed setting applies to
    // buffers created afterwards. The defaults are 16 bits, 44100 Hz and one channel.
    const CAppCore& app = TheAppCore();
    const int sampleSize = app.GetProfileInt(kSettings, QStringLiteral("Sample Size"), 16);
    const int sampleRate = app.GetProfileInt(kSettings, QStringLiteral("Sample Rate"), 44100);
    const int channels = app.GetProfileInt(kSettings, QStringLiteral("Channels"), 1);
    if (!m_pEngine)
        return -1;
    int id = -1;
    if (!AudioSucceeded(m_pEngine->CreateBuffer(id)) || id < 0)
        return -1;
    SetBufferFormat(id, sampleSize, sampleRate, channels);
    // The empty entry makes HasBuffer true for the new id, while FindBufferByFileName skips it and
    // Load does not mistake it for a loaded file.
    m_paths[id] = QString();
    return id;
}

bool CAudioCtl::HasBuffer(int id) const
{
    return m_paths.find(id) != m_paths.end();
}

// Names the buffer's file without reading it. A later Load of the same path finds the name
// recorded and returns 1 without reading either. A null path is ignored, an empty one is stored.
void CAudioCtl::SetBufferPath(int id, const QString& path)
{
    if (path.isNull() || !m_pEngine)
        return;
    if (g_bTrace)
        theLog << "Setting file path for buffer " << id << " to \"" << path << "\".\n";
    m_paths[id] = path;
    m_pEngine->SetBufferFile(id, path);
}

QString CAudioCtl::GetBufferPath(int id) const
{
    const auto it = m_paths.find(id);
    return it == m_paths.end() ? QString() : it->second;
}

int CAudioCtl::FindBufferByFileName(const QString& path) const
{
    if (path.isNull())
        return -1;
    // The whole path decides: two folders may each hold a "01.wav".
    const QString key = SamePathKey(path);
    // Buffers without a file have an empty name and are skipped. If several buffers hold the same
    // file, the first one met is returned.
    for (const auto& [id, recorded] : m_paths)
        if (!recorded.isEmpty() && SamePathKey(recorded) == key)
            return id;
    return -1;
}

// Turns a source into a file name the engine can open. A local path passes through unchecked; an
// address is downloaded on each call, and false means the user has already been shown the reason.
bool CAudioCtl::LocalFileFor(const QString& source, QString& local)
{
    if (!IsWebAddress(source))
    {
        local = source;
        return true;
    }
    // An address is read to a local copy in the work folder; the buffer keeps the address as its name.
    const QString address = source.mid(source.indexOf(QLatin1String("http"), 0, Qt::CaseInsensitive));
    // The engine's folder comes first, then the program's temporary folder, then the system's.
    // CueBuffer chooses its folder the same way.
    QString folder = m_strEnginePath.isEmpty() ? TheAppCore().m_strTempFolder : m_strEnginePath;
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // The hash gives each address a fixed file name, so fetching it again replaces the earlier
    // copy and characters of the address cannot end up in the name.
    const QByteArray hash = QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Md5).toHex();
    // Only letters and digits of the suffix are kept, eight at most: "mp3?x=1" becomes "mp3x1". An
    // address without a usable suffix gets "bin".
    QString suffix = QFileInfo(GetFileNamePart(address)).suffix();
    suffix.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
    local = QDir(folder).filePath(
        QStringLiteral("fetched-%1.%2")
            .arg(QString::fromLatin1(hash), suffix.isEmpty() ? QStringLiteral("bin") : suffix.left(8)));
    CVxInternetSession session;
    session.SetTimeouts(m_fetchLimits.nConnectSeconds, m_fetchLimits.nTotalSeconds);
    QByteArray content;
    QString error;
    if (!session.ReadUrl(address, content, error, m_fetchLimits.nMaxBytes))
    {
        if (g_bTrace)
            theLog << "Error, failed to fetch audio: " << error << "\n";
        ThePrompt().Ask(QStringLiteral("The audio could not be fetched: %1").arg(error), EPromptButtons::Ok,
                        EPromptIcon::Error);
        return false;
    }
    QDir().mkpath(folder);
    // Open, Write and Commit must all succeed. After a failure at one of them Load stops before
    // the engine is pointed at the file.
    CSafeFileWriter file(local);
    if (!file.Open() || !file.Write(content) || !file.Commit())
    {
        if (g_bTrace)
            theLog << "Error, failed to write fetched audio to \"" << local << "\".\n";
        ThePrompt().Ask(QStringLiteral("The fetched audio could not be written to \"%1\": %2")
                            .arg(local, file.ErrorString()),
                        EPromptButtons::Ok, EPromptIcon::Error);
        return false;
    }
    return true;
}

// Decides by where the path really leads: a link inside the book folder that points elsewhere is
// judged by its target. Accepted are the open book's folder, the engine's folder, the temporary
// folder and the user data folder; empty paths and addresses are refused.
bool CAudioCtl::IsWritableAudioPath(const QString& path) const
{
    if (path.isEmpty() || IsWebAddress(path))
        return false;
    const QString resolved = ResolvedPath(path);
    const CAppCore& app = TheAppCore();
    for (const QString& folder :
         {app.GetActiveBookFolder(), m_strEnginePath, app.m_strTempFolder, app.m_strUserDataFolder})
        if (IsInsideFolder(resolved, folder))
            return true;
    return false;
}

// Returns 1 when the buffer holds the file afterwards and 0 otherwise. On failure m_paths keeps
// the old name, so callers can still tell what the buffer was recorded as holding.
int CAudioCtl::Load(int id, const QString& path, int mediaType)
{
    if (path.isNull())
        return 0;
    if (g_bTrace)
        theLog << "Load( " << id << ", " << path << ")\n";
    if (!m_pEngine)
        return 0;
    // The same file is not read again, even if the buffer has unsaved changes. ClearBuffer empties
    // the recorded name, which makes the next Load read the file.
    const QString recorded = GetBufferPath(id);
    if (!recorded.isEmpty() && SamePathKey(recorded) == SamePathKey(path))
        return 1;
    // Loading another file over unsaved changes would lose them: the caller saves or clears the buffer first.
    if (m_pEngine->IsModified(id) == kAudioOk)
    {
        if (g_bTrace)
            theLog << "Error, buffer " << id << " holds unsaved changes; \"" << path
                   << "\" was not loaded.\n";
        return 0;
    }
    QString local;
    if (!LocalFileFor(path, local))
        return 0;
    if (g_bTrace)
        theLog << "Loading audio file \"" << local << "\".\n";
    // LoadFile reads whatever file the buffer names, so the name has to change before the load.
    // The old one is kept to be put back if the load fails.
    QString previousFile;
    m_pEngine->GetBufferFile(id, previousFile);
    if (!AudioSucceeded(m_pEngine->SetBufferFile(id, local)))
        return 0;
    const AudioResult r = m_pEngine->LoadFile(id, mediaType);
    if (r == kAudioOk)
    {
        // The source as given is recorded, not the local copy. Later comparisons with a clip's
        // address then match, and the file is not fetched again.
        m_paths[id] = path;
        SetBufferChanged(id, false);
        return 1;
    }
    // The buffer keeps the file it named before, so a later save writes where it did.
    if (!previousFile.isEmpty())
        m_pEngine->SetBufferFile(id, previousFile);
    if (r == kAudioErrFileNotFound || r == kAudioErrBufferBusy)
    {
        // A missing file or a buffer still playing (a book closed while its opening cue plays) is no
        // reason to stop the user with a message: the trace says it, whether or not tracing is on.
        if (g_bTrace)
        {
            QString text;
            m_pEngine->ErrorText(9, r, text);
            theLog << text << ", \"" << path << "\".\n";
        }
        return 0;
    }
    QString text;
    m_pEngine->ErrorText(9, r, text);
    if (!text.isEmpty())
        ThePrompt().Ask(QStringLiteral("%1, \"%2\".\n").arg(text, path), EPromptButtons::Ok,
                        EPromptIcon::Error);
    return 0;
}

// Loads the clip's source into its buffer, notes whether that buffer may be saved, and fills in
// the clip's codec and format. Returns 0 without touching the codec or format when the load fails.
int CAudioCtl::LoadClip(AUDIOINFO* clip)
{
    if (!m_pEngine || !clip || clip->m_bstrSrc.isEmpty())
        return 0;
    // The missing media type is stored in the clip itself, so it is still set after the load.
    // Lowercasing lets "A.3GP" match as well.
    if (clip->m_bstrMediaType.isEmpty() && clip->m_bstrSrc.toLower().endsWith(QLatin1String("3gp")))
        clip->m_bstrMediaType = QStringLiteral("audio/3gpp");
    const int code = clip->m_bstrMediaType.compare(QLatin1String("audio/3gpp"), Qt::CaseInsensitive) == 0
                         ? kMediaAmrWbPlus
                         : kMediaAudio;
    const int result = Load(clip->m_nBuffer, clip->m_bstrSrc, code);
    if (!result)
        return 0;
    // A clip source outside the book plays, but its buffer is never saved over it.
    if (IsWritableAudioPath(clip->m_bstrSrc))
        m_readOnlyPaths.erase(clip->m_nBuffer);
    else
        m_readOnlyPaths[clip->m_nBuffer] = clip->m_bstrSrc;
    if (code == kMediaAudio)
    {
        const int kind = GetBufferKind(clip->m_nBuffer);
        if (kind == kBufferCompressed)
        {
            clip->m_nCodec = 1;
            SMp3Settings info;
            // The file the buffer was loaded from (the local copy of an address, fetched once).
            QString local;
            m_pEngine->GetBufferFile(clip->m_nBuffer, local);
            if (GetMp3FileInfo(local, info))
            {
                // For compressed audio, slot 0 takes the sample rate, 2 the bit rate and 3 the
                // mode; slot 1 keeps its value. If the file information cannot be read, all of
                // them stay as they were.
                clip->m_dwFormat[0] = static_cast<quint32>(info.ResampleRate);
                clip->m_dwFormat[2] = static_cast<quint32>(info.BitRate);
                clip->m_dwFormat[3] = static_cast<quint32>(info.Mode);
            }
        }
        else if (kind == kBufferPcm)
        {
            clip->m_nCodec = 0;
            int v1 = 0, v2 = 0, v3 = 0;
            if (GetBufferFormat(clip->m_nBuffer, v1, v2, v3))
            {
                // For PCM, slot 0 takes the sample rate, 1 the sample size and 3 the channels. A
                // mono CD-rate buffer gives 44100, 16 and 1, and slot 2 is left alone.
                clip->m_dwFormat[0] = static_cast<quint32>(v1);
                clip->m_dwFormat[1] = static_cast<quint32>(v2);
                clip->m_dwFormat[3] = static_cast<quint32>(v3);
            }
        }
    }
    return result;
}

int CAudioCtl::SaveBuffer(int id, bool keepFlags)
{
    if (!m_pEngine)
        return 0;
    if (g_bTrace)
        theLog << "Saving audio file \"" << GetBufferPath(id) << "\".\n";
    // The mark counts only while the buffer still carries the name it was marked with. After
    // SetBufferPath has given it another name, the buffer can be saved there.
    if (const auto it = m_readOnlyPaths.find(id);
        it != m_readOnlyPaths.end() && SamePathKey(it->second) == SamePathKey(GetBufferPath(id)))
        return RefuseWrite(it->second);
    // Without keepFlags the engine's flags are read before the save and handed back after it. The
    // result is returned only after that, so a failed save restores them too.
    int flags = 0;
    if (!keepFlags)
    {
        m_pEngine->GetOptionFlags(flags);
        m_pEngine->ChangeOptionFlags(0, kSaveOptionFlags);
    }
    const AudioResult r = m_pEngine->SaveBuffer(id);
    if (!keepFlags)
        m_pEngine->ChangeOptionFlags(flags, 0);
    return r == kAudioOk ? 1 : 0;
}

// Names the buffer after the clip's source and saves it there. The path is checked first, because
// SetBufferPath changes the recorded name even if the save fails afterwards. Unlike SaveBuffer, it
// treats only negative results as failure and reports them.
int CAudioCtl::SaveClipBuffer(AUDIOINFO* clip)
{
    if (!m_pEngine || !clip)
        return 0;
    if (!IsWritableAudioPath(clip->m_bstrSrc))
        return RefuseWrite(clip->m_bstrSrc);
    SetBufferPath(clip->m_nBuffer, clip->m_bstrSrc);
    const AudioResult r = m_pEngine->SaveBuffer(clip->m_nBuffer);
    if (r < 0)
    {
        ReportError(r);
        return 0;
    }
    return 1;
}

// Returns 0 so that the save methods can pass its result on as their own failure.
int CAudioCtl::RefuseWrite(const QString& path)
{
    if (g_bTrace)
        theLog << "Error, \"" << path << "\" lies outside the book; the audio is not written.\n";
    ThePrompt().Ask(
        QStringLiteral("The audio file \"%1\" lies outside the book's folder and is not written.").arg(path),
        EPromptButtons::Ok, EPromptIcon::Error);
    return 0;
}

// Sets the caller's id to -1 so that a closed buffer is not used again through it. The result says
// whether the id was recorded here, not whether the engine closed it; an unrecorded id is still
// passed to the engine.
int CAudioCtl::CloseBuffer(int& id)
{
    m_readOnlyPaths.erase(id);
    const auto it = m_paths.find(id);
    const bool known = it != m_paths.end();
    if (m_pEngine && id >= 0)
        m_pEngine->CloseBuffer(id);
    if (known)
        m_paths.erase(it);
    id = -1;
    return known ? 1 : 0;
}

// Unlike CloseBuffer, this keeps the id valid: the entry in m_paths stays, so HasBuffer is still
// true.
void CAudioCtl::ClearBuffer(int id)
{
    if (!m_pEngine || id < 0)
        return;
    m_pEngine->ClearBuffer(id);
    // The buffer holds no file now: loading the same path again reads it.
    if (const auto it = m_paths.find(id); it != m_paths.end())
        it->second.clear();
}

// The engine says yes with kAudioOk, and any other result counts as no. False without an engine
// therefore does not mean that the buffer holds audio. IsBufferReady and IsBufferModified work the
// same way.
bool CAudioCtl::IsBufferEmpty(int id)
{
    return m_pEngine && m_pEngine->IsEmpty(id) == kAudioOk;
}

bool CAudioCtl::IsBufferReady(int id)
{
    return m_pEngine && m_pEngine->IsReady(id) == kAudioOk;
}

bool CAudioCtl::IsBufferModified(int id)
{
    return m_pEngine && m_pEngine->IsModified(id) == kAudioOk;
}

void CAudioCtl::SetBufferChanged(int id, bool changed)
{
    if (m_pEngine)
        m_pEngine->SetChanged(id, changed);
}

// An id of -1 asks about the buffers in m_paths and stops at the first busy one; other negative
// ids give 0. Cue buffers are not in m_paths, so a playing notification sound does not count in
// that case.
int CAudioCtl::IsBufferBusy(int id)
{
    if (g_bTrace)
        theLog << "Checking for busy buffers, " << id << ".\n";
    if (!m_pEngine)
        return 0;
    auto ask = [this](int buffer)
    {
        bool busy = false;
        const AudioResult r = m_pEngine->IsBusy(buffer, busy);
        // A failed query is reported and counts as not busy, so the search goes on with the next
        // buffer.
        if (r < 0)
        {
            ReportError(r);
            return false;
        }
        return busy;
    };
    if (id >= 0)
        return ask(id) ? 1 : 0;
    if (id != -1)
        return 0;
    bool busy = false;
    for (const auto& entry : m_paths)
    {
        busy = ask(entry.first);
        if (busy)
            break;
    }
    return busy ? 1 : 0;
}

// Returns -1 without an engine or for a negative id, and 0 when the engine cannot tell the kind.
int CAudioCtl::GetBufferKind(int id)
{
    if (!m_pEngine || id < 0)
        return -1;
    int kind = 0;
    return m_pEngine->GetKind(id, kind) == kAudioOk ? kind : 0;
}

bool CAudioCtl::IsPcmBuffer(int id)
{
    return m_pEngine && id >= 0 && GetBufferKind(id) == kBufferPcm;
}

// The three values are written only on success; after a failure they keep what the caller put in
// them. The error itself is reported only while tracing is on.
bool CAudioCtl::GetBufferFormat(int id, int& value1, int& value2, int& value3)
{
    if (!m_pEngine)
        return false;
    SAudioFormat format;
    const AudioResult r = m_pEngine->GetFormat(id, format);
    if (r != kAudioOk)
    {
        if (g_bTrace)
            ReportError(r);
        return false;
    }
    // The first value is the sample rate; sample size and channels follow.
    value1 = format.nSampleRate;
    value2 = format.nBits;
    value3 = format.nChannels;
    return true;
}

// Takes the sample size before the rate, while GetBufferFormat gives the rate first, so its values
// cannot be passed on in the same order. Buffers that are not PCM are refused.
bool CAudioCtl::SetBufferFormat(int id, int sampleSize, int sampleRate, int channels)
{
    if (!m_pEngine || !IsPcmBuffer(id))
        return false;
    return m_pEngine->SetFormat(id, SAudioFormat{sampleRate, sampleSize, channels}) == kAudioOk;
}

// ---- Playback ----

bool CAudioCtl::Play(int id)
{
    if (!m_pEngine)
        return false;
    StopSpeech();
    return m_pEngine->Play(id) == kAudioOk;
}

bool CAudioCtl::PlayRange(int id, int begin, int end, int stopPosition, int maxLength)
{
    if (!m_pEngine || id == -1)
        return false;
    StopSpeech();
    // Limits the range from its start: begin 1000, end 9000 and maxLength 5000 play 1000 to 6000.
    if (end - begin > maxLength)
        end = begin + maxLength;
    if (g_bTrace)
    {
        theLog << "Playing range:\nBuffer=" << id << "\nStart=" << begin << "\nEnd=" << end << "\n";
        if (stopPosition >= 0)
            theLog << "Stopp at=" << stopPosition << ".\n";
    }
    // A refused range is never followed by a start, which would play the range set before it.
    if (m_pEngine->SetPlayRange(id, begin, end, stopPosition, 0) != kAudioOk)
        return false;
    const AudioResult r = m_pEngine->StartPlayRange();
    if (r != kAudioOk)
    {
        if (g_bTrace)
            ReportError(r);
        return false;
    }
    return true;
}

// Plays from the cursor to the end of the phrase the engine finds, for at least minimumMs and at
// most maximumMs. If the two limits conflict, the maximum wins because it is applied last.
bool CAudioCtl::PlayPhrase(int id, int pauseLevel, int minimumMs, int maximumMs)
{
    if (!m_pEngine)
        return false;
    StopSpeech();
    // The flag 0 asks for the cursor in milliseconds.
    int64_t cursorMs = 0;
    if (m_pEngine->GetCursor(id, cursorMs, 0) != kAudioOk)
        return false;
    // The engine's 64-bit position is limited to the int range before narrowing, so a very large
    // value cannot turn negative.
    const int cursor = static_cast<int>(std::clamp<int64_t>(cursorMs, 0, INT32_MAX));
    int start = 0;
    int length = 0;
    if (m_pEngine->Phrase(id, pauseLevel, 60000, start, length) < 0)
        return false;
    // With the cursor at 2000 and a phrase from 1500 lasting 3000, 2500 ms remain; a maximum of
    // 2000 then plays 2000 to 4000. A cursor past the phrase's end gives a negative rest, which
    // the minimum replaces.
    int play = std::max(start + length - cursor, minimumMs);
    play = std::min(play, maximumMs);
    return PlayRange(id, cursor, cursor + play, cursor, play);
}

// Plays the clip from offset milliseconds after its beginning, loading its file first if the
// buffer holds another one. A clip from 5000 to 9000 with offset 1000 plays 6000 to 9000.
bool CAudioCtl::PlayClip(AUDIOINFO* clip, int offset)
{
    if (!clip || clip->GetDuration() == 0)
        return false;
    StopSpeech();
    const int begin = clip->m_nClipBegin + offset;
    const int end = clip->m_nClipEnd;
    // The test for an empty name is needed because two empty paths have equal keys. Such a clip
    // then goes to LoadClip, which refuses an empty source.
    if (SamePathKey(GetBufferPath(clip->m_nBuffer)) != SamePathKey(clip->m_bstrSrc) ||
        GetBufferPath(clip->m_nBuffer).isEmpty())
    {
        // A failed load leaves the old file in the buffer: the new clip's range must not play in it.
        if (!LoadClip(clip))
            return false;
    }
    // A clip that begins where its file has ended (audio cut or replaced after the SMIL was written) has
    // nothing to play: the user is told which, instead of a silent refusal.
    const int length = GetLength(clip->m_nBuffer);
    // A negative length means that it could not be read, so the clip is then left for the engine
    // to judge. The check uses the clip's own beginning, without the offset.
    if (length >= 0 && clip->m_nClipBegin >= length)
    {
        const QString text =
            QStringLiteral("The clip begins at %1, after the end of its audio file \"%2\" (%3).\n")
                .arg(MsToClockText(clip->m_nClipBegin), clip->m_bstrSrc, MsToClockText(length));
        if (g_bTrace)
            theLog << text;
        ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Error);
        return false;
    }
    return PlayRange(clip->m_nBuffer, begin, end, -1, end - begin);
}

void CAudioCtl::StopBuffer(int id)
{
    if (m_pEngine)
        m_pEngine->StopBuffer(id);
}

void CAudioCtl::StopClip(AUDIOINFO* clip)
{
    if (clip)
        StopBuffer(clip->m_nBuffer);
}

void CAudioCtl::Stop()
{
    if (!m_pEngine)
        return;
    m_pEngine->StopAll();
    if (g_bTrace)
        theLog << "Audio transport stopped.\n";
}

// Returns 0 without an engine, which IsBusy reads as neither playing nor recording.
int CAudioCtl::GetTransportState()
{
    int state = 0;
    if (m_pEngine)
        m_pEngine->GetTransportState(state);
    return state;
}

bool CAudioCtl::IsBusy()
{
    return (GetTransportState() & (kTransportPlaying | kTransportRecording)) != 0;
}

bool CAudioCtl::IsPlaying(int id)
{
    // Only a plain yes counts: a failed query (a closed buffer) is not playing, or closes would wait forever.
    return m_pEngine && id >= 0 && m_pEngine->IsPlaying(id) == kAudioOk;
}

bool CAudioCtl::IsRecording(int id)
{
    return m_pEngine && m_pEngine->IsRecording(id) == kAudioOk;
}

bool CAudioCtl::Record(AUDIOINFO* clip, bool insert)
{
    if (!m_pEngine || !clip)
        return false;
    const AudioResult r =
        insert ? m_pEngine->RecordInsert(clip->m_nBuffer, 0) : m_pEngine->RecordOver(clip->m_nBuffer, 0);
    if (r == kAudioOk)
        return true;
    if (g_bTrace)
        theLog << "Error, record command failed!\n" << clip->Describe();
    // A failed recording is always reported, while PlayRange reports a failed start only when
    // tracing is on.
    ReportError(r);
    return false;
}

// ---- Positions ----

int CAudioCtl::GetPosition(int id)
{
    if (id < 0)
        return -1;
    if (!m_pEngine)
    {
        if (g_bTrace)
            theLog << "GetPosition Failed. No interface to Sondar.\n";
        return -1;
    }
    int ms = 0;
    // A failed read is no position: 0 would put callers at the start of the file.
    return m_pEngine->GetPosition(id, ms) == kAudioOk ? ms : -1;
}

// Returns 0 without an engine but -1 when the engine fails to read the length. PlayClip relies on
// that difference to skip its end check.
int CAudioCtl::GetLength(int id)
{
    if (!m_pEngine)
        return 0;
    int ms = 0;
    return m_pEngine->GetLength(id, ms) < 0 ? -1 : ms;
}

void CAudioCtl::SetPosition(int id, int ms)
{
    if (!m_pEngine)
        return;
    const int length = GetLength(id);
    const int current = GetPosition(id);
    // With a length of 10000, 12000 becomes 10000 and -50 becomes 0. If the length is unreadable
    // it is -1, so 500 becomes -1 and the max below turns it into 0. An unreadable current
    // position also leads to 0.
    if (ms >= length)
        ms = length;
    else if (current < 0 || ms < 0)
        ms = 0;
    m_pEngine->SetPosition(id, std::max(ms, 0));
}

int CAudioCtl::GetClipPosition(AUDIOINFO* clip)
{
    if (!m_pEngine || !clip || clip->m_nBuffer < 0)
        return -1;
    return GetPosition(clip->m_nBuffer);
}

void CAudioCtl::SetClipPosition(AUDIOINFO* clip, int ms)
{
    if (clip)
        SetPosition(clip->m_nBuffer, ms);
}

void CAudioCtl::SkipBy(int id, int ms)
{
    if (!m_pEngine)
        return;
    if (g_bTrace)
        theLog << "Jumping by " << ms << ".\n";
    m_pEngine->StopBuffer(id);
    // The engine takes a positive distance in both directions: -3000 becomes JumpBack by 3000. The
    // buffer was stopped above and is not started again here.
    if (ms < 0)
        m_pEngine->JumpBack(id, -ms);
    else
        m_pEngine->JumpForward(id, ms);
}

bool CAudioCtl::Scrub(int id, int skipMs, int playMs, int direction, int mask, int flags)
{
    return m_pEngine && m_pEngine->Scrub(id, skipMs, playMs, direction, mask, flags) == kAudioOk;
}

// ---- Speed, volume, roll, sounds ----

int CAudioCtl::SetSpeed(int value)
{
    if (!m_pEngine)
        return -1;
    m_pEngine->SetSpeed(value);
    // Reads the speed back, so the caller gets the value the engine holds, not the one asked for.
    return GetSpeed();
}

int CAudioCtl::GetSpeed()
{
    if (!m_pEngine)
        return -1;
    int value = 0;
    m_pEngine->GetSpeed(value);
    return value;
}

int CAudioCtl::SetDefaultSpeed(int value)
{
    if (!m_pEngine)
        return 0;
    m_pEngine->SpeedPreset(value);
    return value;
}

int CAudioCtl::SetVolume(int left, int right)
{
    if (!m_pEngine)
        return 0;
    // The old volume has to be read before the new one is set. Only the old left value is
    // returned.
    int oldLeft = 0;
    int oldRight = 0;
    m_pEngine->GetVolume(oldLeft, oldRight);
    m_pEngine->SetVolume(left, right);
    return oldLeft;
}

bool CAudioCtl::GetVolume(int& left, int& right)
{
    if (!m_pEngine)
        return false;
    return m_pEngine->GetVolume(left, right) == kAudioOk;
}

void CAudioCtl::SetPrePostRoll()
{
    // The setting is in seconds and the engine gets milliseconds: the default of 2 becomes 2000
    // before and 2000 after. A changed setting takes effect when this is called again.
    const int seconds = TheAppCore().GetProfileInt(kSettings, QStringLiteral("Pre/Post Roll Interval"), 2);
    if (m_pEngine)
        m_pEngine->SetPrePostRoll(seconds * 1000, seconds * 1000);
}

void CAudioCtl::EnableSounds(bool on)
{
    if (m_pEngine)
        m_pEngine->EnableSounds(on);
}

// ---- Notification sounds ----

namespace
{
// The control PlayOnSound and PlayOffSound reach; guarded by g_soundCtlMutex.
std::recursive_mutex g_soundCtlMutex;
// The control that installed itself last. The mutex is recursive, so a call that comes back here
// on the same thread while a cue is being played does not block itself.
CAudioCtl* g_pSoundCtl = nullptr;
} // namespace

void CAudioCtl::InstallSoundPlayer()
{
    {
        std::lock_guard lock(g_soundCtlMutex);
        g_pSoundCtl = this;
    }
    // The handler captures nothing and looks the control up at each call. It can therefore stay
    // installed after RemoveSoundPlayer, when it just returns false.
    SetSoundPlayer(
        [](int waveId)
        {
            // Held until PlayCue returns, so RemoveSoundPlayer on another thread waits and the
            // control cannot be destroyed in the middle of the call.
            std::lock_guard lock(g_soundCtlMutex);
            return g_pSoundCtl && g_pSoundCtl->PlayCue(waveId);
        });
}

void CAudioCtl::RemoveSoundPlayer()
{
    std::lock_guard lock(g_soundCtlMutex);
    // Clears the pointer only for its own control; the end of an older one does not silence a
    // newer one.
    if (g_pSoundCtl == this)
        g_pSoundCtl = nullptr;
}

// Loads a notification sound on first use and returns the same buffer afterwards. The caller must
// have checked that there is an engine, as PlayCue does.
int CAudioCtl::CueBuffer(int waveId)
{
    const auto it = m_cueBuffers.find(waveId);
    if (it != m_cueBuffers.end())
        return it->second;
    int id = -1;
    const QString resource = FindResource(waveId, QStringLiteral("wave"));
    QString folder = m_strEnginePath.isEmpty() ? TheAppCore().m_strTempFolder : m_strEnginePath;
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QString local = QDir(folder).filePath(QStringLiteral("cue-%1.wav").arg(waveId));
    // Written again once a run: the file of an older version of the program may differ.
    QDir().mkpath(folder);
    QFile::remove(local);
    if (!resource.isEmpty() && WriteResourceToFile(resource, local) == 1 &&
        AudioSucceeded(m_pEngine->CreateBuffer(id)) && id >= 0)
    {
        // A buffer whose file could not be set or loaded is closed at once, since no id for it
        // would remain.
        if (!AudioSucceeded(m_pEngine->SetBufferFile(id, local)) ||
            !AudioSucceeded(m_pEngine->LoadFile(id, kMediaAudio)))
        {
            m_pEngine->CloseBuffer(id);
            id = -1;
        }
    }
    if (id < 0 && g_bTrace)
        theLog << "Error, failed to load the notification sound " << waveId << ".\n";
    // A failure is stored as -1 too, so a missing sound is not tried again at each request.
    // DetachEngine empties the map, and the next engine starts afresh.
    m_cueBuffers[waveId] = id;
    return id;
}

// On another thread, true means only that the request was queued; the cue may still be skipped
// when its turn comes. On the control's own thread, true means that the engine started it.
bool CAudioCtl::PlayCue(int waveId)
{
    if (thread() != QThread::currentThread())
    {
        // The engine is reached from its own thread only.
        return QMetaObject::invokeMethod(
            this, [this, waveId] { PlayCue(waveId); }, Qt::QueuedConnection);
    }
    // A cue is dropped, not delayed, while something plays or records. This also drops a cue that
    // comes while another is still sounding.
    if (!m_pEngine || IsBusy())
        return false;
    const int id = CueBuffer(waveId);
    if (id < 0)
        return false;
    // Play starts the transport and returns; the engine ends it when the cue has played.
    return m_pEngine->SetPosition(id, 0) == kAudioOk && m_pEngine->Play(id) == kAudioOk;
}

void CAudioCtl::WaitStep()
{
    if (m_pEngine)
        m_pEngine->WaitStep();
}

QString CAudioCtl::GetEngineInfo()
{
    QString text;
    if (m_pEngine)
        m_pEngine->InfoText(2, text);
    return text;
}

// ---- Files and remote controllers ----

bool CAudioCtl::GetMp3FileInfo(const QString& path, SMp3Settings& settings)
{
    return m_pEngine && m_pEngine->Mp3FileInfo(path, -1, settings) == kAudioOk;
}

// Closes the controller that is open before opening the new one, so at most one handle is held.
// Returns the handle or -1; pError is optional and filled only when the engine refuses.
int CAudioCtl::OpenRemoteController(const QString& name, const QString& port, QString* pError)
{
    if (m_hRemote >= 0)
        CloseRemoteController();
    if (!m_pEngine)
        return m_hRemote;
    int handle = -1;
    const AudioResult r = m_pEngine->OpenRemoteController(name, port, handle);
    if (!AudioSucceeded(r) && pError)
        m_pEngine->ErrorText(9, r, *pError);
    m_hRemote = AudioSucceeded(r) ? handle : -1;
    return m_hRemote;
}

void CAudioCtl::CloseRemoteController()
{
    if (m_pEngine && m_hRemote >= 0)
        m_pEngine->CloseRemoteController(m_hRemote);
    m_hRemote = -1;
}

// Switches the sounds and also stores the choice in the profile, which the member function of the
// same name does not do.
void EnableSounds(bool on)
{
    theAudioCtl.EnableSounds(on);
    TheAppCore().WriteProfileString(kSettings, QStringLiteral("Sounds"), BoolToYesNo(on));
}
