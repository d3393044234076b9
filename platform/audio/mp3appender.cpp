#include "platform/audio/mp3appender.h"

#include "platform/audio/failwith.h"
#include "platform/audio/mp3file.h"
#include "platform/file/regularfile.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Bytes moved per read where the kernel cannot copy from file to file.
constexpr int64_t kCopyChunk = 1 << 20;
// Stretches of at most this many bytes after their first frame gather in memory, and are written once this
// many bytes have gathered: a kernel copy of each phrase of a book costs more than its bytes.
constexpr int64_t kGatheredStretch = 256 * 1024;
constexpr int64_t kGatheredBytes = 1 << 20;
// The window read about a stretch's first frame: bytes before it and from it on. The frames a rewrite looks
// at mostly lie within these (the bit reservoir holds at most 511 bytes); a read outside reads a new window.
constexpr int64_t kWindowBack = 2048;
constexpr int64_t kWindowOn = 4096;

// Why a write that failed just now failed.
QString WriteFailedText(const QString& strDestination)
{
    return QStringLiteral("The file \"%1\" cannot be written: %2")
        .arg(strDestination, QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace

// What tells a file's content apart from the content it had when it was scanned: its size and modification
// time (read with one stat call: the clips of a book ask for their file's scan hundreds of times).
struct CMp3Appender::SFileState
{
    int64_t nSize = -1;
    int64_t nModifiedNs = -1;
    bool operator==(const SFileState&) const = default;
    static SFileState Of(const QString& strPath)
    {
        struct stat st;
        if (::stat(QFile::encodeName(strPath).constData(), &st) != 0)
            return {};
        return {static_cast<int64_t>(st.st_size),
                static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
};

// A scanned source, and what identifies the file's state when it was scanned.
struct CMp3Appender::SSource
{
    QString strPath;
    SFileState state;
    CMp3File file;
};

CMp3Appender::CMp3Appender(const QString& strDestination) : m_strDestination(strDestination) {}

CMp3Appender::~CMp3Appender()
{
    Close();
}

bool CMp3Appender::OpenDestination(QString* pError)
{
    if (m_out.isOpen())
        return true;
    const QFileInfo info(m_strDestination);
    if (info.exists() && info.size() > 0)
    {
        CMp3File dest;
        QString strReason;
        if (!dest.Open(m_strDestination, &strReason))
            return FailWith(pError, QStringLiteral("MP3 audio cannot be appended to \"%1\": %2")
                                        .arg(m_strDestination, strReason));
        m_nRate = dest.Info().nRate;
        m_nChannels = dest.Info().nChannels;
        m_nLayer = dest.Info().nLayer;
    }
    // Written at explicit offsets through the descriptor: opened without truncation, without Qt's buffer.
    m_out.setFileName(m_strDestination);
    if (!m_out.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return FailWith(pError, QStringLiteral("The file \"%1\" cannot be written: %2")
                                    .arg(m_strDestination, m_out.errorString()));
    m_nLength = m_out.size();
    return true;
}

std::shared_ptr<CMp3Appender::SSource> CMp3Appender::SourceOf(const QString& strSource, QString* pError)
{
    const SFileState state = SFileState::Of(strSource);
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it)
        if ((*it)->strPath == strSource)
        {
            if (state == (*it)->state)
                return *it;
            m_nKeptFrames -= static_cast<int64_t>((*it)->file.Info().frameOffsets.size());
            m_sources.erase(it);
            break;
        }
    auto source = std::make_shared<SSource>();
    source->strPath = strSource;
    source->state = state;
    if (!source->file.Open(strSource, pError))
        return nullptr;
    m_sources.push_back(source);
    m_nKeptFrames += static_cast<int64_t>(source->file.Info().frameOffsets.size());
    while (m_sources.size() > 1 && m_nKeptFrames > kKeptFrames)
    {
        m_nKeptFrames -= static_cast<int64_t>(m_sources.front()->file.Info().frameOffsets.size());
        m_sources.pop_front();
    }
    return source;
}

const CMp3File* CMp3Appender::Scan(const QString& strSource, QString* pError)
{
    const std::shared_ptr<SSource> source = SourceOf(strSource, pError);
    return source ? &source->file : nullptr;
}

bool CMp3Appender::Append(const QString& strSource, int64_t nBeginMs, int64_t nEndMs, QString* pError)
{
    const std::shared_ptr<SSource> source = SourceOf(strSource, pError);
    if (!source)
        return false;
    const SMp3FileInfo& info = source->file.Info();
    if (!OpenDestination(pError))
        return false;
    if (m_nRate != 0 && (info.nRate != m_nRate || info.nChannels != m_nChannels || info.nLayer != m_nLayer))
        return FailWith(pError,
                        CMp3File::OtherStreamText(strSource, info, m_strDestination, m_nRate, m_nChannels));
    int64_t nFirst = 0;
    int64_t nLast = 0;
    source->file.StretchAtMs(nBeginMs, nEndMs, nFirst, nLast);
    if (nLast <= nFirst)
        return true;

    const QString strReadFailed = QStringLiteral("The MP3 file \"%1\" cannot be read.").arg(strSource);
    if (!OpenSource(strSource))
        return FailWith(pError, strReadFailed);
    const QByteArray firstFrame =
        source->file.StandaloneFrame([this](int64_t nOffset, int nLength, QByteArray& bytes)
                                     { return ReadAround(nOffset, nLength, bytes); },
                                     nFirst);
    if (firstFrame.isEmpty())
        return FailWith(pError, strReadFailed);
    const auto& offsets = info.frameOffsets;
    const int64_t nFrames = static_cast<int64_t>(offsets.size());
    const int64_t nFrom = nFirst + 1 >= nFrames ? info.nDataEnd : offsets[static_cast<size_t>(nFirst + 1)];
    const int64_t nTo = nLast >= nFrames ? info.nDataEnd : offsets[static_cast<size_t>(nLast)];

    if (!m_strWriteFailed.isEmpty())
        return FailWith(pError, m_strWriteFailed);
    if (nTo - nFrom <= kGatheredStretch)
    {
        const qsizetype nOld = m_pending.size();
        if (m_pending.capacity() == 0)
            m_pending.reserve(kGatheredBytes + kGatheredStretch + 4096);
        m_pending.resize(nOld + firstFrame.size() + (nTo - nFrom));
        std::memcpy(m_pending.data() + nOld, firstFrame.constData(), static_cast<size_t>(firstFrame.size()));
        for (int64_t nIn = nFrom; nIn < nTo;)
        {
            char* p = m_pending.data() + nOld + firstFrame.size() + (nIn - nFrom);
            const ssize_t nGot = ::pread(m_in.handle(), p, static_cast<size_t>(nTo - nIn), nIn);
            if (nGot < 0 && errno == EINTR)
                continue;
            if (nGot <= 0)
            {
                m_pending.truncate(nOld);
                return FailWith(pError, strReadFailed);
            }
            nIn += nGot;
        }
        NoteAppended(source, nFirst, nLast, m_nLength, firstFrame.size());
        m_nLength += m_pending.size() - nOld;
        return m_pending.size() < kGatheredBytes || WritePending(pError);
    }
    if (!WritePending(pError))
        return false;
    const int64_t nStart = m_nLength;
    // A stretch that could not be written whole is cut off again, so the file never ends in a part of one.
    const auto undo = [&](const QString& strReason)
    {
        // Should the cut fail too, the next stretch still goes at the end of the last whole one.
        [[maybe_unused]] const int nCut = ::ftruncate(m_out.handle(), nStart);
        m_nLength = nStart;
        return FailWith(pError, strReason);
    };
    const auto writeFailed = [&] { return WriteFailedText(m_strDestination); };
    const int out = m_out.handle();
    int64_t nAt = nStart;
    const auto put = [&](const char* p, int64_t n)
    {
        while (n > 0)
        {
            const ssize_t nDone = ::pwrite(out, p, static_cast<size_t>(n), nAt);
            if (nDone < 0 && errno == EINTR)
                continue;
            if (nDone <= 0)
                return false;
            p += nDone;
            n -= nDone;
            nAt += nDone;
        }
        return true;
    };
    if (!put(firstFrame.constData(), firstFrame.size()))
        return undo(writeFailed());
    // The frames after the first are copied by the kernel from file to file where it can, through a buffer
    // where it cannot (another file system, a kernel without the call).
    loff_t nIn = nFrom;
    while (nIn < nTo)
    {
        loff_t nOut = nAt;
        const ssize_t nDone =
            ::copy_file_range(m_in.handle(), &nIn, out, &nOut, static_cast<size_t>(nTo - nIn), 0);
        if (nDone > 0)
            nAt += nDone;
        else if (nDone == 0)
            return undo(strReadFailed);
        else if (errno != EINTR)
            break;
    }
    if (nIn < nTo)
    {
        QByteArray chunk(static_cast<qsizetype>(std::min<int64_t>(kCopyChunk, nTo - nIn)), Qt::Uninitialized);
        while (nIn < nTo)
        {
            const ssize_t nGot =
                ::pread(m_in.handle(), chunk.data(),
                        static_cast<size_t>(std::min<int64_t>(chunk.size(), nTo - nIn)), nIn);
            if (nGot < 0 && errno == EINTR)
                continue;
            if (nGot <= 0)
                return undo(strReadFailed);
            if (!put(chunk.constData(), nGot))
                return undo(writeFailed());
            nIn += nGot;
        }
    }
    m_nLength = nAt;
    NoteAppended(source, nFirst, nLast, nStart, firstFrame.size());
    return true;
}

void CMp3Appender::NoteAppended(const std::shared_ptr<const SSource>& source, int64_t nFirst, int64_t nLast,
                                int64_t nOutStart, int64_t nFirstLength)
{
    if (m_nRate == 0)
    {
        m_nRate = source->file.Info().nRate;
        m_nChannels = source->file.Info().nChannels;
        m_nLayer = source->file.Info().nLayer;
    }
    m_last.pSource = source;
    m_last.nFirst = nFirst;
    m_last.nLast = nLast;
    m_last.nOutStart = nOutStart;
    m_last.nFirstLength = nFirstLength;
}

bool CMp3Appender::WritePending(QString* pError)
{
    if (!m_strWriteFailed.isEmpty())
        return FailWith(pError, m_strWriteFailed);
    const char* p = m_pending.constData();
    int64_t nLeft = m_pending.size();
    int64_t nAt = m_nLength - nLeft;
    while (nLeft > 0)
    {
        const ssize_t nDone = ::pwrite(m_out.handle(), p, static_cast<size_t>(nLeft), nAt);
        if (nDone < 0 && errno == EINTR)
            continue;
        if (nDone <= 0)
        {
            m_strWriteFailed = WriteFailedText(m_strDestination);
            return FailWith(pError, m_strWriteFailed);
        }
        p += nDone;
        nLeft -= nDone;
        nAt += nDone;
    }
    m_pending.resize(0);
    return true;
}

bool CMp3Appender::OpenSource(const QString& strSource)
{
    if (m_strInPath == strSource && m_in.isOpen())
        return true;
    m_in.close();
    m_strInPath.clear();
    m_window.clear();
    if (!OpenRegularFile(m_in, strSource))
        return false;
    m_strInPath = strSource;
    return true;
}

bool CMp3Appender::ReadAround(int64_t nOffset, int nLength, QByteArray& bytes)
{
    const int64_t nWindowEnd = m_nWindowStart + m_window.size();
    if (nOffset < m_nWindowStart || nOffset + nLength > nWindowEnd)
    {
        // Reads go back a few frames for the borrowed bytes and on a few for the bytes later frames borrow.
        m_nWindowStart = std::max<int64_t>(0, nOffset - kWindowBack);
        m_window.resize(
            static_cast<qsizetype>(nOffset - m_nWindowStart + std::max<int64_t>(nLength, kWindowOn)));
        ssize_t nGot = -1;
        do
            nGot =
                ::pread(m_in.handle(), m_window.data(), static_cast<size_t>(m_window.size()), m_nWindowStart);
        while (nGot < 0 && errno == EINTR);
        if (nGot < 0)
        {
            m_window.clear();
            return false;
        }
        m_window.resize(nGot);
    }
    const int64_t nAt = nOffset - m_nWindowStart;
    bytes = m_window.mid(static_cast<qsizetype>(nAt),
                         static_cast<qsizetype>(std::min<int64_t>(nLength, m_window.size() - nAt)));
    return true;
}

bool CMp3Appender::AppendAll(const QString& strSource, QString* pError)
{
    return Append(strSource, 0, std::numeric_limits<int32_t>::max(), pError);
}

int64_t CMp3Appender::OffsetAtMs(int64_t nMs) const
{
    if (!m_last.pSource)
        return -1;
    const SMp3FileInfo& info = m_last.pSource->file.Info();
    const int64_t nFrame = m_last.pSource->file.FrameAtMs(nMs);
    if (nFrame <= m_last.nFirst)
        return m_last.nOutStart;
    const int64_t nFrames = static_cast<int64_t>(info.frameOffsets.size());
    const auto sourceOffset = [&](int64_t n)
    { return n >= nFrames ? info.nDataEnd : info.frameOffsets[static_cast<size_t>(n)]; };
    // Every frame after the first was copied as it stands, right after the rewritten first one.
    return m_last.nOutStart + m_last.nFirstLength + sourceOffset(std::min(nFrame, m_last.nLast)) -
           sourceOffset(m_last.nFirst + 1);
}

bool CMp3Appender::Close(QString* pError)
{
    if (!m_out.isOpen())
        return m_strWriteFailed.isEmpty() || FailWith(pError, m_strWriteFailed);
    if (!WritePending(pError))
    {
        m_out.close();
        return false;
    }
    const bool bFlushed = m_out.flush();
    const QString strReason = m_out.errorString();
    m_out.close();
    if (!bFlushed)
        return FailWith(
            pError, QStringLiteral("The file \"%1\" cannot be written: %2").arg(m_strDestination, strReason));
    return true;
}
