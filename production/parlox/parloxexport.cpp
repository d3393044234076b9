#include "production/parlox/parloxexport.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "model/distinfo/distinfo.h"
#include "model/ncc/dtbook2ncc.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/nav/navpoint.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "platform/audio/mp3settings.h"
#include "production/parlox/parloxaudio.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <memory>
#include <vector>

namespace
{
const QString kBookNotLoaded = QStringLiteral("ERROR! Failed to load book.\n");

QString Hex8(qint64 value)
{
    return QStringLiteral("%1").arg(static_cast<quint32>(value), 8, 16, QLatin1Char('0')).toUpper();
}

// A path the export keeps using after the book's folder became the current folder.
QString Absolute(const QString& path)
{
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

void ReportUnopenedFile(const QString& path)
{
    const QString text = QStringLiteral("Error, unable to open file ") + path + QStringLiteral(".\n");
    TraceLog(text);
    ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Error);
}

// The information file: text lines in the player's code page, written while it is open.
class CNavFile
{
public:
    bool Open(const QString& path)
    {
        m_file.setFileName(path);
        return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    bool IsOpen() const { return m_file.isOpen(); }
    void Write(const QString& text)
    {
        if (m_file.isOpen())
            m_file.write(PlayerText(text));
    }
    // False when what was written did not reach the file.
    bool Close()
    {
        if (!m_file.isOpen())
            return true;
        m_file.close();
        return m_file.error() == QFileDevice::NoError;
    }
    void Remove()
    {
        m_file.close();
        m_file.remove();
    }

private:
    QFile m_file;
};

// The index file of 8-byte records.
class CIndexFile
{
public:
    bool Open(const QString& path)
    {
        m_file.setFileName(path);
        return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    void Write(quint32 flags, qint64 offset)
    {
        if (g_bTrace)
            theLog << "Index: " << Hex8(flags) << ' ' << Hex8(offset) << "\nMark of type " << (flags >> 28)
                   << " placed at position " << offset << ".\n";
        uchar record[8];
        qToLittleEndian<quint32>(flags, record);
        qToLittleEndian<quint32>(static_cast<quint32>(offset), record + 4);
        m_file.write(reinterpret_cast<const char*>(record), sizeof record);
    }
    // Closes the file, deleting it when it holds no record; false when what was written did not reach it.
    bool Close()
    {
        if (!m_file.isOpen())
            return true;
        const bool bEmpty = m_file.pos() == 0;
        m_file.close();
        const bool bWritten = m_file.error() == QFileDevice::NoError;
        if (bEmpty)
            m_file.remove();
        return bWritten;
    }

private:
    QFile m_file;
};

// Whether the current par's SMIL file is on the mounted volume. With a distInfo the document's own check;
// otherwise the current nav point's volume, compared here so that an export never changes the user's
// "Auto Advance" setting as the interactive check does.
bool OnMountedVolume(CLektoDoc& doc)
{
    if (doc.m_pDistInfo)
        return doc.CheckVolume();
    const CNavPoint* point = doc.m_navMap.GetCurrentNavPoint();
    return !point || point->m_nVolume == 0 || point->m_nVolume == doc.m_nVolume;
}

// The document at the book's first par: the first par of the first spine entry on the mounted volume that
// has one. False when the book has no par.
bool MoveToFirstPar(CLektoDoc& doc)
{
    for (int i = 0; i < doc.m_spine.size(); ++i)
        if (doc.NavigateSpine(i == 0 ? kPosFirst : kPosNext) && doc.m_pSmil && OnMountedVolume(doc))
            if (const CXmlNode first = doc.m_pSmil->GetFirstLeafContainer())
            {
                doc.m_pSmil->SetCurrentNode(first);
                return doc.NavigateSmil(kPosCurrent) != kNavSmilNone;
            }
    return false;
}

// A pause found inside a clip: its time in the clip's file and its flag word.
struct SPause
{
    int nMs;
    quint32 nFlags;
};

// The pauses of level 0 inside a clip loaded in its buffer, from 2 s after its begin to 2 s before its end,
// at least 2 s apart; a pause with a level-1 pause near it carries the mark flags.
std::vector<SPause> FindPauses(const AUDIOINFO& clip, int pauseWindowMs)
{
    std::vector<SPause> pauses;
    const int limit = clip.m_nClipEnd - kParloxPauseMarginMs;
    for (int position = clip.m_nClipBegin + kParloxPauseMarginMs; position < limit;)
    {
        theAudioCtl.SetPosition(clip.m_nBuffer, position);
        const int pause = theAudioCtl.FindNextPause(clip.m_nBuffer, 0, clip.m_nClipEnd - position);
        if (pause < 0 || pause < position)
            break;
        if (pause < limit)
        {
            const bool bMark = theAudioCtl.HasPauseNear(clip.m_nBuffer, 1, pauseWindowMs);
            pauses.push_back({pause, bMark ? kParloxMark : 0u});
        }
        position = pause + kParloxPauseMarginMs;
    }
    return pauses;
}

// One export of a book: the walk's counters and the open files.
class CBookExport
{
public:
    explicit CBookExport(const SParloxBookExport& request) : m_request(request) {}
    int Run();

private:
    QString Out(const char* suffix) const { return m_request.outPath + QLatin1String(suffix); }
    // The header lines after "#version 1.0".
    void WriteHeader(const QString& title, const QString& uid, const QString& type);
    void WriteSettings();
    // Steps of the walk for the current par.
    void ExportPar(CParloxAudio& audio);
    // Closes every file and the document; 1, or 0 when a file was not written whole.
    int Finish(CParloxAudio* audio);
    // The files of an export that could not go on are removed; 0.
    int Abandon();

    const SParloxBookExport m_request;
    std::unique_ptr<CLektoDoc> m_pDoc;
    CNavFile m_nav;
    CIndexFile m_index;
    SMp3Settings m_settings;
    bool m_bRangeActive = false;
    int m_nPauseWindowMs = 0;

    int m_nMark = 0;
    quint32 m_nFlags = ParloxHeadingFlags(1);
    qint64 m_nElapsedMs = 0;
    qint64 m_nOffset = 0;
    qint64 m_nEndEstimate = 0;
    QString m_strLastHeadingId;
    int m_nLastPageIndex = -1;
    int m_nFirstPage = -1;
    int m_nLastPage = 0;
    bool m_bPastRange = false;
};

int CBookExport::Run()
{
    const SParloxBookExport& r = m_request;
    if (g_bTrace)
        theLog << "Sending book to parlox.\nBook path = " << r.bookPath << "\nOutput path = " << r.outPath
               << "\n\nStart = " << r.nStart << "\nThrough = " << r.nThrough << "\n";
    m_bRangeActive = r.nStart >= 0 || r.bComplete || r.bTextOnly;
    CParloxAudio audio(Out(".mp3"));
    QFile::remove(Out(".mp3"));
    m_pDoc = CLektoDoc::CreateObject();

    if (r.bTextOnly)
    {
        // The text beside the package, of its name: the last extension replaced, the letter case kept.
        QString textPath = r.bookPath;
        RemoveExtension(textPath);
        const qint64 limit = static_cast<qint64>(r.nTextLimit) * 1024;
        if (ExportTextToParlox(textPath + QStringLiteral(".xml"), Out(".txt"), limit, r.marks))
            return 1;
        // Without the text the book's audio is exported, and no information file is written.
    }
    else
    {
        if (!m_nav.Open(Out(".nav")))
        {
            ReportUnopenedFile(Out(".nav"));
            return 0;
        }
        m_nav.Write(QStringLiteral("#version 1.0\r\n"));
        // A package that says its book has no audio needs no walk. One that does not load goes on to the
        // document's open, which reports it.
        if (!r.bComplete && CLektoDoc::GetFileKind(r.bookPath) == kFileKindOpf)
        {
            CDTBook3Package package;
            // A package that does not load is reported once, by the document's open below.
            const CRecordingPrompt quiet;
            if (package.Load(r.bookPath))
            {
                const QString type = package.GetMultimediaType().toLower();
                if (!type.isEmpty() && !type.contains(QLatin1String("audio")))
                {
                    QString uid;
                    QString uidId;
                    package.GetIdentifier(uid, uidId);
                    m_nav.Write(QStringLiteral("#title %1\r\n#guid %2\r\n#type text\r\n#protected no\r\n")
                                    .arg(package.GetTitle(), uid));
                    return m_nav.Close() ? 1 : 0;
                }
            }
        }
    }

    // Opening the book.
    m_pDoc->m_bAlive = false;
    if (!m_pDoc->OnNewDocument() || !m_pDoc->OpenBook(r.bookPath))
    {
        ThePrompt().Ask(kBookNotLoaded, EPromptButtons::Ok, EPromptIcon::Error);
        return Abandon();
    }
    if (!m_index.Open(Out(".vxi")))
    {
        ReportUnopenedFile(Out(".vxi"));
        return Abandon();
    }
    theAudioCtl.GetPauseParameters(nullptr, &m_nPauseWindowMs, nullptr, nullptr);
    CLektoDoc& doc = *m_pDoc;
    const QString type = doc.m_bHasAudio  ? QStringLiteral("audio")
                         : doc.m_bHasText ? QStringLiteral("text")
                                          : QStringLiteral("n/a");
    WriteHeader(doc.GetBookTitle(), doc.m_bstrUid, type);
    if (type == QLatin1String("text") && !r.bTextOnly)
        return Finish(nullptr);

    // Settings and pages.
    theAudioCtl.GetEncoderSettings(m_settings);
    m_settings.BitRate = 32;
    m_settings.ResampleRate = 22050;
    m_settings.Quality = 3;
    MoveToFirstPar(doc);
    GetPredominantAudioFormat(doc, m_settings, audio.Buffer());
    WriteSettings();
    const bool bHasPar = MoveToFirstPar(doc);
    TraceLog(QStringLiteral("Page Map:\n"));
    doc.m_pageMap.SetPagePositions();
    if (!doc.m_pageMap.IsEmpty())
        m_nLastPage = doc.m_pageMap.GetAt(doc.m_pageMap.GetUpperBound())->m_nPosition;

    for (bool bPar = bHasPar; bPar; bPar = doc.NavigateSmil(kPosNext) != kNavSmilNone)
        ExportPar(audio);

    m_nav.Write(Hex8(m_nEndEstimate) + QStringLiteral(" 00000000 <end>"));
    if (!doc.m_pageMap.IsEmpty())
    {
        const int first = m_nFirstPage != -1 ? m_nFirstPage : doc.m_pageMap.GetAt(0)->m_nPosition;
        m_nav.Write(QStringLiteral("\r\n#pages %1 %2\r\n").arg(first).arg(m_nLastPage));
    }
    return Finish(&audio);
}

void CBookExport::WriteHeader(const QString& title, const QString& uid, const QString& type)
{
    m_nav.Write(
        QStringLiteral("#title %1\r\n#guid %2\r\n#type %3\r\n#protected no\r\n").arg(title, uid, type));
}

void CBookExport::WriteSettings()
{
    const SMp3Settings& s = m_settings;
    const std::pair<const char*, int> lines[] = {{"BitRate", s.BitRate},
                                                 {"MaxBitRate", s.MaxBitRate},
                                                 {"Mode", s.Mode},
                                                 {"ResampleRate", s.ResampleRate},
                                                 {"Level", s.Level},
                                                 {"Layer", s.Layer},
                                                 {"Quality", s.Quality},
                                                 {"VBRQuality", s.VBRQuality},
                                                 {"UseVBR", static_cast<int16_t>(s.UseVBR)}};
    for (const auto& [name, value] : lines)
        m_nav.Write(QStringLiteral("#MP3.%1 %2\r\n").arg(QLatin1String(name)).arg(value));
}

void CBookExport::ExportPar(CParloxAudio& audio)
{
    CLektoDoc& doc = *m_pDoc;
    const CNavPoint* point = doc.m_navMap.GetCurrentNavPoint();
    const CPagePoint* page = doc.m_pageMap.GetCurrentPage();
    if (!point || !OnMountedVolume(doc))
        return;
    QString label;
    const AUDIOINFO* current = doc.GetClip(kPosCurrent);

    // Estimates from the bit rate, in the player's units: seconds times kbit/s over 8.
    const int bitRate = m_settings.BitRate;
    if (current && bitRate != 0)
    {
        m_nOffset = (m_nElapsedMs / 1000) * (bitRate / 8);
        m_nEndEstimate = m_nOffset + (current->GetDuration() / 1000) * (bitRate / 8);
        m_nElapsedMs += current->GetDuration();
    }

    // A page begins. The page numbers the book skips get records of their own, at the place of this one.
    const int pageIndex = doc.m_pageMap.m_nCurrent;
    if (pageIndex > m_nLastPageIndex)
    {
        ++m_nMark;
        m_nFlags |= kParloxPage | kParloxMark;
        if (m_nLastPageIndex > 0 && page)
            for (int missing = doc.m_pageMap.GetAt(m_nLastPageIndex)->m_nPosition + 1;
                 missing < page->m_nPosition; ++missing)
                m_index.Write(m_nFlags, audio.Length());
        m_nLastPageIndex = pageIndex;
        if (page)
            label = page->m_label.m_bstrText;
    }

    // A heading begins.
    if (point->m_bstrId != m_strLastHeadingId && point->m_bInNcx)
    {
        ++m_nMark;
        m_nFlags |= ParloxHeadingFlags(point->m_nLevel);
        m_strLastHeadingId = point->m_bstrId;
        label = point->m_label.m_bstrText;
        // A heading without a label is named by the minutes of audio before it ends.
        if (label.isEmpty())
            label = QStringLiteral("%1 m").arg(m_nElapsedMs / 60000);
    }
    if (!label.isEmpty())
        m_nav.Write(Hex8(m_nOffset) + QLatin1Char(' ') + Hex8(m_nMark) + QLatin1Char(' ') + label +
                    QStringLiteral("\r\n"));

    if (m_nMark <= m_request.nThrough && page)
    {
        m_nLastPage = page->m_nPosition;
        if (g_bTrace)
            theLog << "Page " << m_nLastPage << "\n";
    }
    if (m_nMark > m_request.nThrough && m_request.nThrough != 0)
        m_bPastRange = true;
    const bool bInRange = m_nMark >= m_request.nStart && !m_bPastRange;
    if (!bInRange && !m_request.bComplete)
        return;

    if (m_nMark >= m_request.nStart && m_nFirstPage == -1)
    {
        if (page)
            m_nFirstPage = page->m_nPosition;
    }
    else if (point->m_nVolume > 1 && m_nFirstPage < 10 && page)
        m_nFirstPage = page->m_nPosition - 1;

    if (!current || !m_bRangeActive)
        return;
    AUDIOINFO clip = *current;
    CExportBuffer& buffer = audio.Buffer();
    if (!buffer.Load(clip))
    {
        if (g_bTrace)
            theLog << "Error, failed to load " << clip.m_bstrSrc << " into buffer " << buffer.Id() << ".\n";
        return;
    }
    m_nOffset = audio.Length();
    m_index.Write(m_nFlags, m_nOffset);
    m_nFlags = 0;
    std::vector<SPause> pauses;
    if (m_request.bPauseIndex && clip.GetDuration() >= kParloxPauseClipMs)
    {
        if (g_bTrace)
            theLog << "Searching for pauses beginning at offset " << m_nOffset << ".\n";
        if (buffer.Fill(clip))
            pauses = FindPauses(clip, m_nPauseWindowMs);
    }
    audio.AppendClipToExport(clip, m_settings);
    // A pause's record points at the frame that holds it in the exported audio, which only exists once the
    // clip was appended.
    if (!audio.LastClipAppended())
        return;
    for (const SPause& pause : pauses)
    {
        const qint64 offset = audio.OffsetOfClipTime(pause.nMs);
        if (g_bTrace)
            theLog << "Pause found at position " << pause.nMs << ".\nByte offset = " << offset
                   << ".\nLength in bytes " << audio.Length() << ".\n";
        m_index.Write(pause.nFlags, offset);
    }
}

int CBookExport::Finish(CParloxAudio* audio)
{
    bool bWritten = m_index.Close();
    bWritten = m_nav.Close() && bWritten;
    if (audio)
        bWritten = audio->Close() && bWritten;
    m_pDoc->OnCloseDocument();
    m_pDoc.reset();
    if (!bWritten)
        ThePrompt().Ask(QStringLiteral("Error, the files for the portable player at \"%1\" could not be "
                                       "written whole.\n")
                            .arg(m_request.outPath),
                        EPromptButtons::Ok, EPromptIcon::Error);
    return bWritten ? 1 : 0;
}

int CBookExport::Abandon()
{
    m_nav.Remove();
    m_index.Close();
    QFile::remove(Out(".vxi"));
    if (m_pDoc)
    {
        m_pDoc->OnCloseDocument();
        m_pDoc.reset();
    }
    return 0;
}
} // namespace

quint32 ParloxHeadingFlags(int level)
{
    quint32 flags = kParloxHeading | kParloxMark;
    if (level < 1 || level > 6)
        return flags;
    for (int n = level; n <= 6; ++n)
        flags |= kParloxLevelBit << (n - 1);
    if (level == 1)
        flags |= kParloxLevelOne;
    return flags;
}

int ExportBookToParlox(const SParloxBookExport& request)
{
    SParloxBookExport absolute = request;
    absolute.bookPath = Absolute(request.bookPath);
    absolute.outPath = Absolute(request.outPath);
    return CBookExport(absolute).Run();
}

int ExportTitleToParlox(const QString& bookPathArgument, const QString& outPathArgument)
{
    TraceLog(QStringLiteral("Sending title to parlox.\n"));
    const QString bookPath = Absolute(bookPathArgument);
    const QString outPath = Absolute(outPathArgument);
    QString title;
    AUDIOINFO titleClip;
    bool bRead = false;
    const QString fileName = GetFileNamePart(bookPath).toLower();
    if (fileName.section(QLatin1Char('.'), -1) == QLatin1String("opf") && fileName.contains(QLatin1Char('.')))
    {
        CDTBook3Package package;
        if (package.Load(bookPath))
        {
            bRead = true;
            title = package.GetTitle();
            const CXmlNode item = package.GetManifestItem(QStringLiteral("ncx"));
            if (item)
            {
                CDTBook3NCX ncx;
                if (ncx.Load(GetFolderPart(bookPath) + package.GetAttribute(item, QStringLiteral("href"))))
                    ncx.GetTitleAudio(titleClip);
                else
                    ThePrompt().Ask(QStringLiteral("ERROR! Failed to load navigation control file."),
                                    EPromptButtons::Ok, EPromptIcon::Error);
            }
        }
    }
    else if (fileName == QLatin1String("ncc.html"))
    {
        CDTBook2NCC ncc;
        if (ncc.Load(bookPath))
        {
            bRead = true;
            title = ncc.GetTitle();
            ncc.GetTitleAudio(titleClip);
        }
    }
    const QString mp3Path = outPath + QStringLiteral("_title.mp3");
    const QString txtPath = outPath + QStringLiteral("_title.txt");
    QFile::remove(mp3Path);
    if (!bRead)
    {
        ThePrompt().Ask(kBookNotLoaded, EPromptButtons::Ok, EPromptIcon::Error);
        QFile::remove(txtPath);
        return 0;
    }
    if (titleClip.GetDuration() > 0)
    {
        int length = 0;
        theAudioCtl.AppendMp3(titleClip.m_bstrSrc, titleClip.m_nClipBegin, titleClip.m_nClipEnd, mp3Path,
                              &length);
    }
    QFile file(txtPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(PlayerText(title)) < 0 ||
        !file.flush())
    {
        ThePrompt().Ask(QStringLiteral("ERROR! Opening target file.\n"), EPromptButtons::Ok,
                        EPromptIcon::Error);
        file.close();
        QFile::remove(txtPath);
        QFile::remove(mp3Path);
        return 0;
    }
    return 1;
}
