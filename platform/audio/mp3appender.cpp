#include "platform/audio/mp3appender.h"

#include "platform/audio/mp3file.h"
#include "platform/file/regularfile.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace
{
bool Fail(QString* pError, const QString& strText)
{
    if (pError)
        *pError = strText;
    return false;
}

// Bytes moved per read while copying frames.
constexpr int64_t kCopyChunk = 1 << 20;
} // namespace

// A scanned source with its file open for reading, and what identifies the file's state when it was
// scanned.
struct CMp3Appender::SSource
{
    QString strPath;
    int64_t nSize = -1;
    QDateTime modified;
    CMp3File file;
    QFile in;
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
            return Fail(pError, QStringLiteral("MP3 audio cannot be appended to \"%1\": %2")
                                    .arg(m_strDestination, strReason));
        m_nRate = dest.Info().nRate;
        m_nChannels = dest.Info().nChannels;
        m_nLayer = dest.Info().nLayer;
    }
    m_out.setFileName(m_strDestination);
    if (!m_out.open(QIODevice::WriteOnly | QIODevice::Append))
        return Fail(pError, QStringLiteral("The file \"%1\" cannot be written: %2")
                                .arg(m_strDestination, m_out.errorString()));
    m_nLength = m_out.size();
    return true;
}

std::shared_ptr<CMp3Appender::SSource> CMp3Appender::SourceOf(const QString& strSource, QString* pError)
{
    const QFileInfo info(strSource);
    if (m_pLastSource && m_pLastSource->strPath == strSource && info.size() == m_pLastSource->nSize &&
        info.lastModified() == m_pLastSource->modified)
        return m_pLastSource;
    auto source = std::make_shared<SSource>();
    source->strPath = strSource;
    source->nSize = info.size();
    source->modified = info.lastModified();
    if (!source->file.Open(strSource, pError))
        return nullptr;
    if (!OpenRegularFile(source->in, strSource))
    {
        Fail(pError, QStringLiteral("The MP3 file \"%1\" cannot be read.").arg(strSource));
        return nullptr;
    }
    m_pLastSource = source;
    return source;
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
        return Fail(pError,
                    CMp3File::OtherStreamText(strSource, info, m_strDestination, m_nRate, m_nChannels));
    int64_t nFirst = 0;
    int64_t nLast = 0;
    source->file.StretchAtMs(nBeginMs, nEndMs, nFirst, nLast);
    if (nLast <= nFirst)
        return true;

    const QByteArray firstFrame = source->file.StandaloneFrame(source->in, nFirst);
    if (firstFrame.isEmpty())
        return Fail(pError, QStringLiteral("The MP3 file \"%1\" cannot be read.").arg(strSource));
    const auto& offsets = info.frameOffsets;
    const int64_t nFrames = static_cast<int64_t>(offsets.size());
    const int64_t nFrom = nFirst + 1 >= nFrames ? info.nDataEnd : offsets[static_cast<size_t>(nFirst + 1)];
    const int64_t nTo = nLast >= nFrames ? info.nDataEnd : offsets[static_cast<size_t>(nLast)];

    const int64_t nStart = m_nLength;
    // A stretch that could not be written whole is cut off again, so the file never ends in a part of one.
    const auto undo = [&](const QString& strReason)
    {
        m_out.flush();
        m_out.resize(nStart);
        m_nLength = nStart;
        return Fail(pError, strReason);
    };
    const auto writeFailed = [&]
    {
        return QStringLiteral("The file \"%1\" cannot be written: %2")
            .arg(m_strDestination, m_out.errorString());
    };
    const QString strReadFailed = QStringLiteral("The MP3 file \"%1\" cannot be read.").arg(strSource);
    if (m_out.write(firstFrame) != firstFrame.size())
        return undo(writeFailed());
    if (nTo > nFrom)
    {
        if (!source->in.seek(nFrom))
            return undo(strReadFailed);
        QByteArray chunk(static_cast<qsizetype>(std::min(kCopyChunk, nTo - nFrom)), Qt::Uninitialized);
        for (int64_t nLeft = nTo - nFrom; nLeft > 0;)
        {
            const qint64 nGot = source->in.read(chunk.data(), std::min<int64_t>(nLeft, chunk.size()));
            if (nGot <= 0)
                return undo(strReadFailed);
            if (m_out.write(chunk.constData(), nGot) != nGot)
                return undo(writeFailed());
            nLeft -= nGot;
        }
    }
    m_nLength = nStart + firstFrame.size() + std::max<int64_t>(0, nTo - nFrom);
    if (m_nRate == 0)
    {
        m_nRate = info.nRate;
        m_nChannels = info.nChannels;
        m_nLayer = info.nLayer;
    }
    m_last.pSource = source;
    m_last.nFirst = nFirst;
    m_last.nLast = nLast;
    m_last.nOutStart = nStart;
    m_last.nFirstLength = firstFrame.size();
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
        return true;
    const bool bFlushed = m_out.flush();
    const QString strReason = m_out.errorString();
    m_out.close();
    if (!bFlushed)
        return Fail(pError,
                    QStringLiteral("The file \"%1\" cannot be written: %2").arg(m_strDestination, strReason));
    return true;
}
