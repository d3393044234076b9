// The engine's level meter, encoders, MP3 files, digests and remote controllers.
#include "platform/audio/vxaudioengine.h"

#include "platform/audio/editlistsource.h"
#include "platform/audio/encoderlist.h"
#include "platform/audio/filedigest.h"
#include "platform/audio/mp3encoder.h"
#include "platform/audio/mp3file.h"
#include "platform/audio/remotecontroller.h"

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>

namespace
{
// The meter window app/ draws: two bars with their scale.
constexpr int kMeterWidth = 240;
constexpr int kMeterHeight = 56;
} // namespace

AudioResult CVxAudioEngine::MeterSize(int& width, int& height)
{
    width = kMeterWidth;
    height = kMeterHeight;
    return kAudioOk;
}

AudioResult CVxAudioEngine::MeterQuery()
{
    return m_bMeterShown ? kAudioOk : kAudioFalse;
}

// Only remembers whether the meter is shown and where; nothing is drawn here. MeterQuery reads the
// flag back.
AudioResult CVxAudioEngine::MeterWindow(int show, int x, int y, int width, int height)
{
    m_bMeterShown = show != 0;
    m_meterRect = {x, y, width, height};
    return kAudioOk;
}

AudioResult CVxAudioEngine::MeterReset()
{
    m_meter.Reset();
    return kAudioOk;
}

AudioResult CVxAudioEngine::MeterLevels(float& left, float& right)
{
    // Read once, so that both sides come from the same reading. Without any channel both are 0,
    // and a single channel shows on both sides.
    const auto levels = m_meter.Levels();
    left = levels.empty() ? 0.0f : levels[0].fPeak;
    right = levels.size() > 1 ? levels[1].fPeak : left;
    return kAudioOk;
}

AudioResult CVxAudioEngine::MeterRmsLevels(float& left, float& right)
{
    const auto levels = m_meter.Levels();
    left = levels.empty() ? 0.0f : levels[0].fRms;
    right = levels.size() > 1 ? levels[1].fRms : left;
    return kAudioOk;
}

// The choice is only stored. It takes effect later, in GetMp3EncoderSettings for the VBR switch
// and in StartEncodeMp3, which refuses AMR-WB+.
AudioResult CVxAudioEngine::SelectEncoder(int type)
{
    if (type < 0 || type >= CEncoderList::kCount)
        return kAudioErrInvalidArgument;
    m_nEncoder = type;
    return kAudioOk;
}

// A caller can count the index up from 0 until kAudioErrNoMoreEncoders ends the list.
AudioResult CVxAudioEngine::DescribeEncoder(int index, SEncoderDescription& description)
{
    return CEncoderList::Describe(index, description) ? kAudioOk : kAudioErrNoMoreEncoders;
}

AudioResult CVxAudioEngine::GetMp3EncoderSettings(SMp3Settings& settings)
{
    const SMp3Settings defaults;
    // The header field belongs to the caller and is carried over; every other field is overwritten
    // with its default before UseVBR is set from the chosen encoder.
    const int32_t header = settings.nHeader;
    settings = defaults;
    settings.nHeader = header;
    settings.UseVBR = m_nEncoder == CEncoderList::kMp3Vbr ? 1 : 0;
    return kAudioOk;
}

// The blocking form: it starts the same background job and waits for it. A job that could not
// start has no number to finish, so its error is returned directly.
AudioResult CVxAudioEngine::EncodeMp3(int id, const QString& path, const SMp3Settings& settings)
{
    int job = -1;
    const AudioResult r = StartEncodeMp3(id, path, settings, job);
    return r == kAudioOk ? FinishEncodeMp3(job) : r;
}

AudioResult CVxAudioEngine::StartEncodeMp3(int id, const QString& path, const SMp3Settings& settings,
                                           int& job)
{
    // Stays -1 on each failing path, so a caller never holds a number for a job that was not
    // started.
    job = -1;
    if (m_nEncoder == CEncoderList::kAmrWbPlus)
        return Failure(kAudioErrNotAvailable, CEncoderList::AmrWbPlusUnavailableText());
    AudioResult r = kAudioOk;
    // The job reads a copy of the buffer's segments under a lock of its own: each source guards its file
    // with its own lock, so encoders of different files never wait for one another or for the engine.
    std::shared_ptr<CEditListSource> source = SnapshotSource(id, r, nullptr, nullptr, true);
    // SnapshotSource has put the reason into r when it returns nothing.
    if (!source)
        return r;
    if (source->Frames() == 0)
        return Failure(kAudioErrInvalidArgument, QStringLiteral("The buffer holds no audio to encode."));
    // Made at the first encoding. The engine's destructor waits for this pool before it takes the
    // rest down.
    if (!m_pEncoders)
        m_pEncoders = std::make_unique<QThreadPool>();
    // A packaged_task can only be moved, while the pool takes a copyable function, so the task is
    // shared. The lambda holds its own source, path and settings, and so does not depend on the
    // caller's arguments after this method returns.
    auto task = std::make_shared<std::packaged_task<std::pair<AudioResult, QString>()>>(
        [source, path, settings]
        {
            // The text travels back with the code, because Failure writes members of the engine
            // and this runs on a pool thread. FinishEncodeMp3 hands both to Failure on its
            // caller's thread.
            QString error;
            if (!CMp3Encoder::Encode(*source, path, settings, &error))
                return std::pair(kAudioErrWriteFailed, error);
            return std::pair(kAudioOk, QString());
        });
    job = m_nNextEncoding++;
    m_encodings[job] = task->get_future().share();
    m_pEncoders->start([task] { (*task)(); });
    return kAudioOk;
}

// Each job can be finished once: its entry is erased here, and a second call with the same number
// gets kAudioErrInvalidArgument.
AudioResult CVxAudioEngine::FinishEncodeMp3(int job)
{
    const auto found = m_encodings.find(job);
    if (found == m_encodings.end())
        return kAudioErrInvalidArgument;
    // Waits until the job is done. The result is copied, since erasing the entry may destroy the
    // state it lives in.
    const std::pair<AudioResult, QString> result = found->second.get();
    m_encodings.erase(found);
    return result.first == kAudioOk ? kAudioOk : Failure(result.first, result.second);
}

AudioResult CVxAudioEngine::Mp3FileInfo(const QString& path, int, SMp3Settings& settings)
{
    CMp3File file;
    QString error;
    // The same failure gets one of two codes: a path that does not exist is kAudioErrFileNotFound,
    // an existing file that does not open as MP3 is kAudioErrUnsupportedFile.
    if (!file.Open(path, &error))
        return Failure(QFileInfo::exists(path) ? kAudioErrUnsupportedFile : kAudioErrFileNotFound, error);
    file.FillSettings(settings);
    return kAudioOk;
}

AudioResult CVxAudioEngine::AppendMp3(const QString& source, int beginMs, int endMs,
                                      const QString& destination, int& value)
{
    int64_t length = 0;
    QString error;
    if (!CMp3File::Append(source, beginMs, endMs, destination, &length, nullptr, &error))
        return Failure(QFileInfo::exists(source) ? kAudioErrWriteFailed : kAudioErrFileNotFound, error);
    // Set only on success, and capped so that a long result does not wrap to a negative int.
    value = static_cast<int>(std::min<int64_t>(length, INT32_MAX));
    return kAudioOk;
}

AudioResult CVxAudioEngine::EncodeAmrWbPlus(int, const QString&, const QByteArray&)
{
    return Failure(kAudioErrNotAvailable, CEncoderList::AmrWbPlusUnavailableText());
}

AudioResult CVxAudioEngine::FileDigest(const QString& path, QByteArray& md5)
{
    unsigned char digest[16];
    if (!CFileDigest::Md5(path, digest))
    {
        // Cleared, so that a caller who ignores the result does not take an earlier digest for
        // this file's.
        md5.clear();
        return Failure(QFileInfo::exists(path) ? kAudioErrReadFailed : kAudioErrFileNotFound,
                       QStringLiteral("The file \"%1\" cannot be read for its digest.").arg(path));
    }
    // The 16 raw bytes, not hex text. The length is given because a digest may contain a zero
    // byte, at which a plain string constructor would stop.
    md5 = QByteArray(reinterpret_cast<const char*>(digest), 16);
    return kAudioOk;
}

AudioResult CVxAudioEngine::OpenRemoteController(const QString& name, const QString& port, int& handle)
{
    handle = -1;
    // Keys arrive on the controller's thread and go out as a queued signal on the engine's thread.
    auto controller = std::make_unique<CRemoteController>(
        [this](int16_t code)
        {
            // With the engine as the context object, Qt drops a call that is still queued when the
            // engine is destroyed.
            QMetaObject::invokeMethod(
                this, [this, code] { emit RemoteKey(code); }, Qt::QueuedConnection);
        });
    QString error;
    // An empty name is refused without trying to open anything. The code depends on the port:
    // without one the failure is kAudioErrDevice, with one kAudioErrNotAvailable.
    if (name.isEmpty() || !controller->Open(name, port, &error, m_strInputFolder))
        return Failure(port.isEmpty() ? kAudioErrDevice : kAudioErrNotAvailable,
                       name.isEmpty() ? QStringLiteral("No remote controller is chosen.") : error);
    handle = m_nNextRemote++;
    // The map owns the controller from here on; CloseRemoteController destroys it by erasing the
    // entry.
    m_remotes[handle] = std::move(controller);
    return kAudioOk;
}

AudioResult CVxAudioEngine::CloseRemoteController(int handle)
{
    return m_remotes.erase(handle) ? kAudioOk : kAudioErrInvalidArgument;
}

AudioResult CVxAudioEngine::ListRemoteControllers(QStringList& names, std::vector<int>& kinds)
{
    // Adds to both lists without clearing them. A name and its kind share an index as long as the
    // lists come in equally long.
    for (const SRemoteControllerInfo& info : CRemoteController::List(m_strInputFolder))
    {
        names << info.strName;
        kinds.push_back(info.nKind);
    }
    return kAudioOk;
}

// Records the code and its text and returns the code, so a failing path needs one statement. Paths
// that return a bare code leave the previous detail in place, so compare m_nDetailCode before
// using the text.
AudioResult CVxAudioEngine::Failure(AudioResult code, const QString& detail)
{
    m_nDetailCode = code;
    m_strDetail = detail;
    return code;
}
