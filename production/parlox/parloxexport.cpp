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
#include "platform/file/safefilewriter.h"
#include "production/parlox/parloxaudio.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstdio>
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

// Removes the file that an earlier export left at a name of the set that this export does not write, so that
// it is not taken for part of this one (a link there was refused before anything was written).
void RemoveEarlierFile(const QString& path)
{
    if (QFileInfo(path).isFile())
        QFile::remove(path);
}

// One output file of the export. Its content goes to a temporary file beside its name, which the export puts in
// place only when it completes: an export that fails, or a book that does not open, leaves whatever the name
// held before.
class COutputFile
{
public:
    explicit COutputFile(const QString& path) : m_writer(path) {}
    bool Open()
    {
        m_bOpen = m_writer.Open();
        return m_bOpen;
    }
    bool IsOpen() const { return m_bOpen; }
    // The temporary file, for a writer that opens files by name.
    QString TempPath() const { return m_writer.TempPath(); }
    QString Path() const { return m_writer.TargetPath(); }
    void Write(const QByteArray& bytes)
    {
        if (m_bOpen)
            m_writer.Write(bytes);
    }
    qint64 Size() const { return m_bOpen ? QFileInfo(m_writer.TempPath()).size() : 0; }
    // Puts the file in place; false when it could not be written whole (the name then keeps what it held).
    bool Commit()
    {
        if (!m_bOpen)
            return true;
        m_bOpen = false;
        return m_writer.Commit();
    }
    void Cancel()
    {
        m_bOpen = false;
        m_writer.Cancel();
    }

private:
    CSafeFileWriter m_writer;
    bool m_bOpen = false;
};

// The information file: text lines in the player's code page.
class CNavFile : public COutputFile
{
public:
    using COutputFile::COutputFile;
    void Write(const QString& text) { COutputFile::Write(PlayerText(text)); }
};

// The index file of 8-byte records.
class CIndexFile : public COutputFile
{
public:
    using COutputFile::COutputFile;
    void Write(quint32 flags, qint64 offset)
    {
        if (g_bTrace)
            theLog << "Index: " << Hex8(flags) << ' ' << Hex8(offset) << "\nMark of type " << (flags >> 28)
                   << " placed at position " << offset << ".\n";
        uchar record[8];
        qToLittleEndian<quint32>(flags, record);
        qToLittleEndian<quint32>(static_cast<quint32>(offset), record + 4);
        COutputFile::Write(QByteArray(reinterpret_cast<const char*>(record), sizeof record));
        ++m_nRecords;
    }
    int Records() const { return m_nRecords; }

private:
    int m_nRecords = 0;
};

// An output name that is a symbolic link is refused: the export never writes through a link, which could
// name any file of the user's. False, with the message shown, for the first such name.
bool RefuseLinks(const QStringList& paths)
{
    for (const QString& path : paths)
        if (QFileInfo(path).isSymLink())
        {
            const QString text = QStringLiteral("Error, \"%1\" is a symbolic link: the files for the portable "
                                                "player are not written through links.\n")
                                     .arg(path);
            TraceLog(text);
            ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Error);
            return false;
        }
    return true;
}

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

// What one step of the walk finds where the document stands: its nav point and page, whether its SMIL file
// is on the mounted volume and whether its par is skipped by default, and its clip. The points stay the
// document's while it is open.
struct SStep
{
    const CNavPoint* pPoint = nullptr;
    const CPagePoint* pPage = nullptr;
    int nPageIndex = -1;
    bool bMounted = true;
    bool bSkipped = false;
    bool bClip = false;
    AUDIOINFO clip;
};

// The steps of the playback walk from the document's current par to the last, which it is left at.
std::vector<SStep> WalkToTheEnd(CLektoDoc& doc)
{
    std::vector<SStep> steps;
    for (bool bPar = doc.m_pSmil && doc.m_pSmil->GetCurrentNode(); bPar;
         bPar = doc.NavigateSmil(kPosNext) != kNavSmilNone)
    {
        SStep& step = steps.emplace_back();
        step.pPoint = doc.m_navMap.GetCurrentNavPoint();
        step.pPage = doc.m_pageMap.GetCurrentPage();
        step.nPageIndex = doc.m_pageMap.m_nCurrent;
        if (step.pPoint)
            step.bMounted = OnMountedVolume(doc);
        step.bSkipped = doc.m_pSmil && doc.m_pSmil->IsSkipped(doc.m_pSmil->GetCurrentNode());
        if (const AUDIOINFO* clip = doc.GetClip(kPosCurrent))
        {
            step.bClip = true;
            step.clip = *clip;
        }
    }
    return steps;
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
    // What a step of the walk exports.
    void ExportStep(const SStep& step, CParloxAudio& audio);
    // Closes the document and puts the files in place: those written replace the files of their names, and
    // the names of the set that this export did not write (an empty index, audio outside the range) are
    // removed, so that no file of an earlier export is taken for part of this one. Says on standard error
    // which files were written. 1, or 0 when a file was not written whole (the names then keep what they
    // held).
    int Finish(CParloxAudio* audio);
    // An export that could not go on: its temporary files are removed and every name keeps what it held; 0.
    int Abandon();

    const SParloxBookExport m_request;
    std::unique_ptr<CLektoDoc> m_pDoc;
    CNavFile m_nav{Out(".nav")};
    CIndexFile m_index{Out(".vxi")};
    COutputFile m_mp3{Out(".mp3")};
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
    if (!RefuseLinks({Out(".nav"), Out(".vxi"), Out(".mp3"), Out(".txt")}))
        return 0;
    // The audio goes to a file beside its name until the export completes.
    if (!m_mp3.Open())
    {
        ReportUnopenedFile(Out(".mp3"));
        return 0;
    }
    CParloxAudio audio(m_mp3.TempPath());
    m_pDoc = CLektoDoc::CreateObject();

    if (r.bTextOnly)
    {
        // The text beside the package, of its name: the last extension replaced, the letter case kept.
        QString textPath = r.bookPath;
        RemoveExtension(textPath);
        const qint64 limit = static_cast<qint64>(r.nTextLimit) * 1024;
        if (ExportTextToParlox(textPath + QStringLiteral(".xml"), Out(".txt"), limit, r.marks))
        {
            m_mp3.Cancel();
            return 1;
        }
        // Without the text the book's audio is exported, and no information file is written.
    }
    else
    {
        if (!m_nav.Open())
        {
            ReportUnopenedFile(Out(".nav"));
            return Abandon();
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
                    return Finish(nullptr);
                }
            }
        }
    }

    // Opening the book. The walk visits the pars of structures the book skips by default (page numbers) too,
    // so that every page gets its mark; their audio is left out as a player would leave it out.
    m_pDoc->m_bAlive = false;
    m_pDoc->m_bStepIntoSkipped = true;
    if (!m_pDoc->OnNewDocument() || !m_pDoc->OpenBook(r.bookPath))
    {
        ThePrompt().Ask(kBookNotLoaded, EPromptButtons::Ok, EPromptIcon::Error);
        return Abandon();
    }
    if (!m_index.Open())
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
    TraceLog(QStringLiteral("Page Map:\n"));
    doc.m_pageMap.SetPagePositions();
    if (!doc.m_pageMap.IsEmpty())
        m_nLastPage = doc.m_pageMap.GetAt(doc.m_pageMap.GetUpperBound())->m_nPosition;
    // One walk of the book gives both the clips whose format the settings take and what each step exports:
    // the format must be known before the first line of marks and the first clip's frames.
    const bool bHasPar = MoveToFirstPar(doc);
    const std::vector<SStep> steps = WalkToTheEnd(doc);
    std::vector<AUDIOINFO> clips;
    clips.reserve(steps.size());
    for (const SStep& step : steps)
        if (step.bClip)
            clips.push_back(step.clip);
    GetPredominantAudioFormat(clips, m_settings, audio.Buffer());
    WriteSettings();

    if (bHasPar)
        for (const SStep& step : steps)
            ExportStep(step, audio);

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

void CBookExport::ExportStep(const SStep& step, CParloxAudio& audio)
{
    CLektoDoc& doc = *m_pDoc;
    const CNavPoint* point = step.pPoint;
    const CPagePoint* page = step.pPage;
    if (!point || !step.bMounted)
        return;
    QString label;
    const AUDIOINFO* current = step.bSkipped || !step.bClip ? nullptr : &step.clip;

    // Estimates from the bit rate, in the player's units: seconds times kbit/s over 8.
    const int bitRate = m_settings.BitRate;
    if (current && bitRate != 0)
    {
        m_nOffset = (m_nElapsedMs / 1000) * (bitRate / 8);
        m_nEndEstimate = m_nOffset + (current->GetDuration() / 1000) * (bitRate / 8);
        m_nElapsedMs += current->GetDuration();
    }

    // A page begins. The page numbers the book skips get records of their own, at the place of this one.
    const int pageIndex = step.nPageIndex;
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
            label = page->m_label.m_bstrText.simplified();
    }

    // A heading begins.
    if (point->m_bstrId != m_strLastHeadingId && point->m_bInNcx)
    {
        ++m_nMark;
        m_nFlags |= ParloxHeadingFlags(point->m_nLevel);
        m_strLastHeadingId = point->m_bstrId;
        label = point->m_label.m_bstrText.simplified();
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
    bool bWritten = !audio || audio->Close();
    if (m_pDoc)
    {
        m_pDoc->OnCloseDocument();
        m_pDoc.reset();
    }
    const bool bAudio = audio && audio->Length() > 0;
    const bool bIndex = m_index.Records() > 0;
    // Every file of the set is checked before any is put in place: a failed export changes none of them.
    if (!bWritten)
        return Abandon();
    QStringList written;
    QStringList left;
    const auto place = [&](COutputFile& file, bool bKeep)
    {
        const bool bWasOpen = file.IsOpen();
        if (!bWritten)
        {
            file.Cancel();
            return;
        }
        if (bKeep && bWasOpen)
        {
            bWritten = file.Commit() && bWritten;
            written << file.Path();
            return;
        }
        file.Cancel();
        if (!bWasOpen)
            return;
        RemoveEarlierFile(file.Path());
        left << file.Path();
    };
    QString syncError;
    {
        // Each file is synced before it takes its name; their folder is synced once, for the set.
        CFolderSyncBatch folder;
        place(m_nav, true);
        place(m_index, bIndex);
        place(m_mp3, bAudio);
        if (!folder.Finish(&syncError))
            TraceLog(
                QStringLiteral("The names of the files may not last a power loss: %1.\n").arg(syncError));
    }
    if (!bWritten)
    {
        ThePrompt().Ask(QStringLiteral("Error, the files for the portable player at \"%1\" could not be "
                                       "written whole.\n")
                            .arg(m_request.outPath),
                        EPromptButtons::Ok, EPromptIcon::Error);
        return 0;
    }
    QString text = QStringLiteral("Written: %1.\n").arg(written.join(QStringLiteral(", ")));
    if (!left.isEmpty())
        text += QStringLiteral("Not written: %1 (%2).\n")
                    .arg(left.join(QStringLiteral(", ")),
                         m_bRangeActive ? QStringLiteral("no audio in the exported range")
                                        : QStringLiteral("no range was given: -pxstart, -pxcomplete"));
    // For the script that ran the export: standard error, not a message box.
    TraceLog(text);
    std::fputs(text.toLocal8Bit().constData(), stderr);
    return 1;
}

int CBookExport::Abandon()
{
    m_nav.Cancel();
    m_index.Cancel();
    m_mp3.Cancel();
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
    if (!bRead)
    {
        ThePrompt().Ask(kBookNotLoaded, EPromptButtons::Ok, EPromptIcon::Error);
        return 0;
    }
    if (!RefuseLinks({mp3Path, txtPath}))
        return 0;
    // Both files are written beside their names and put in place together once both are whole; until then
    // the files of an earlier export stay as they were.
    COutputFile text(txtPath);
    COutputFile audio(mp3Path);
    const bool bAudio = titleClip.GetDuration() > 0;
    bool bWritten = text.Open() && (!bAudio || audio.Open());
    if (bWritten)
    {
        text.Write(PlayerText(title));
        if (bAudio)
        {
            int length = 0;
            theAudioCtl.AppendMp3(titleClip.m_bstrSrc, titleClip.m_nClipBegin, titleClip.m_nClipEnd,
                                  audio.TempPath(), &length);
        }
        bWritten = text.Commit();
    }
    if (!bWritten)
    {
        audio.Cancel();
        ThePrompt().Ask(QStringLiteral("ERROR! Opening target file.\n"), EPromptButtons::Ok,
                        EPromptIcon::Error);
        return 0;
    }
    if (bAudio && audio.Size() > 0)
        audio.Commit();
    else
    {
        audio.Cancel();
        // The title of this export has no audio: an earlier export's is not taken for it.
        RemoveEarlierFile(mp3Path);
    }
    return 1;
}
