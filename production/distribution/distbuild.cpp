// The distribution build: the parameters, the copy's package, NCX, text and headings audio, the volumes,
// the copy written out with or without volumes, the lock and the way back to where the reader was.

#include "production/distribution/distbuild.h"

#include "document/audio/audioctl.h"
#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/common/progress.h"
#include "model/common/prompt.h"
#include "model/package/manifestlist.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/text/booktext.h"
#include "platform/file/regularfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include <fcntl.h>

namespace
{

constexpr int kIdsMediaCapacity = 2046; // the copy does not fit the medium
constexpr int kIdsCancelled = 2140;     // "The operation was cancelled."
constexpr qint64 kBytesPerMb = 1048576;
// Bytes every volume keeps for its DTD files, distInfo, change messages and checksum files.
constexpr qint64 kVolumeReserveBytes = 512 * 1024;

const QString kSmilMediaType = QStringLiteral("application/smil");
// The package lists itself with this type in both Z39.86 versions.
const QString kPackageMediaType = QStringLiteral("text/xml");

// The local time as the C library's "%c" writes it ("Tue Dec 16 04:19:09 2025").
QString ClockText(const QDateTime& time)
{
    const std::time_t seconds = static_cast<std::time_t>(time.toSecsSinceEpoch());
    std::tm local = {};
    localtime_r(&seconds, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, "%c", &local);
    return QString::fromLocal8Bit(text);
}

// "hh:mm:ss" of a time of day, or of a duration in ms.
QString TimeOfDayText(const QDateTime& time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}
QString DurationText(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The page's values become the profile's defaults for the next build; the output path is the book's own
// and stays out of the profile.
void WriteToProfile(const CDtbBuildInfo& info)
{
    CSettingsWrite()
        .Add(kDivideSmil, info.m_bDivideSmil)
        .Add(kDivideAudio, info.m_bDivideAudio)
        .Add(kFastEncode, info.m_bFastEncode)
        .Add(kValidateOnBuild, info.m_bValidate)
        .Add(kEncodeAudio, info.m_bEncodeAudio)
        .Add(kRevision, info.m_bRevision)
        .Add(kLevel, info.m_nLevel)
        .Add(kMaxAudioFileSize, info.m_nMaxAudioFileSize)
        .Add(kMaxSmilFileSize, info.m_nMaxSmilFileSize)
        .Add(kMaxMediaSize, info.m_nMaxMediaSize)
        .Add(kBitRate, info.m_nBitRate)
        .Add(kResampleRate, info.m_nResampleRate)
        .Add(kEncoder, info.m_nEncoder)
        .Add(kRevisionNumber, info.m_strRevisionNumber)
        .Add(kRevisionDate, info.m_strRevisionDate)
        .Add(kRevisionDescription, info.m_strRevisionDescription)
        .Write();
}

// The audio files a resource file names, as clean paths resolved from its folder (only those inside it).
QStringList ResourceAudioFiles(const QString& path)
{
    QStringList files;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return files;
    const QString folder = WithSlash(GetFolderPart(path));
    QXmlStreamReader reader(&file);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("audio"))
        {
            const QString resolved = CDTBook3Package::ResolveInsideFolder(
                folder, reader.attributes().value(QLatin1String("src")).toString());
            if (!resolved.isEmpty())
                files.append(resolved);
        }
    return files;
}

// Whether the file, with every symbolic link on its way followed, lies inside the folder (followed too).
bool ResolvesInside(const QString& folder, const QString& path)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && !real.isEmpty() && real.startsWith(WithSlash(root));
}

bool SameFileName(const QString& a, const QString& b)
{
    return GetFileNamePart(NormalizeSeparators(a))
               .compare(GetFileNamePart(NormalizeSeparators(b)), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- Derived values ---------------------------------------------------------------------------------------

SBuildAudioOutput SBuildAudioOutput::ForEncoder(int encoder, int bitRate)
{
    // The AMR-WB+ sizing rate, kbit/s.
    constexpr double kAmrWbPlusKbps = 24.0;
    SBuildAudioOutput out;
    if (encoder == 0 || encoder == 1)
    {
        out.strExtension = QStringLiteral("mp3");
        out.strMediaType = QStringLiteral("audio/mpeg");
        out.strAudioFormat = QStringLiteral("mp3");
        out.nEngineEncoder = encoder;
        out.dSizingKbps = bitRate;
    }
    else if (encoder == 2)
    {
        out.strExtension = QStringLiteral("3gp");
        out.strMediaType = QStringLiteral("audio/3gpp");
        out.strAudioFormat = QStringLiteral("3gpp");
        out.nEngineEncoder = 2;
        out.dSizingKbps = kAmrWbPlusKbps;
    }
    else
    {
        out.strExtension = QStringLiteral("wav");
        out.strMediaType = QStringLiteral("audio/x-wav");
        out.strAudioFormat = QStringLiteral("wav");
        out.nEngineEncoder = encoder < 0 ? -1 : 2;
        out.dSizingKbps = encoder < 0 ? bitRate : kAmrWbPlusKbps;
    }
    return out;
}

SBuildPlan SBuildPlan::Derive(const SBuildPageFields& fields, const QString& bookFolder)
{
    SBuildPlan plan;
    const int type = fields.m_nDtbType;
    const bool bKnownType = type >= 0 && type < kBookTypeCount;
    plan.strBookType = LoadString(bKnownType ? kIdsBookTypeFirst + type : kIdsBookTypeNone);
    // audioNCX, audioPartText, audioFullText have audio; all but audioNCX have text.
    plan.bAudioType = bKnownType && type <= 2;
    plan.bText = bKnownType && type >= 1;
    plan.strPrefix = fields.m_strFilePrefix;
    plan.strPrefix.remove(QStringLiteral(".opf"));
    plan.strDestination = ResolveBuildDestination(bookFolder, fields.m_strDestination);
    if (fields.m_bDivideSmil)
    {
        // 95 % of the KB, whole KB; a negative size reads as the huge unsigned value it is in 32 bits.
        const qint64 kb =
            static_cast<qint64>(static_cast<double>(static_cast<quint32>(fields.m_nMaxSmilFileSize)) * 0.95);
        plan.nMaxSmilBytes = static_cast<int>(std::min<qint64>(kb * 1024, std::numeric_limits<int>::max()));
    }
    plan.nDivideLevel = fields.m_bDivideSmil || fields.m_bDivideAudio ? fields.m_nLevel : 0;
    plan.nMaxAudioMinutes = fields.m_bDivideAudio ? fields.m_nMaxAudioFileSize : 0;
    plan.nMediaSize = fields.m_nMaxMediaSize;
    plan.audio = SBuildAudioOutput::ForEncoder(fields.m_nEncoder, fields.m_nBitRate);
    plan.strLogPath = WithSlash(bookFolder) + QStringLiteral("BuildLog.txt");
    return plan;
}

QString SBuildPlan::AudioPath(const QString& folder, int number) const
{
    return QStringLiteral("%1%2-%3.%4")
        .arg(folder, strPrefix)
        .arg(number, 4, 10, QLatin1Char('0'))
        .arg(audio.strExtension);
}

QString CDistributionBuild::FilePrefixOf(const QString& packagePath)
{
    QString prefix = GetFileNamePart(NormalizeSeparators(packagePath));
    prefix.remove(QStringLiteral(".opf"));
    return prefix;
}

bool CDistributionBuild::IsDroppedFromCopy(const QString& id, const QString& mediaType)
{
    const QString type = mediaType.toLower();
    // The copy writes its own NCX, SMIL, text and audio; "text/xml" is the NCX's and the text's type in a
    // Z39.86-2002 book, the others are the registered types of Z39.86-2005.
    return type.contains(QLatin1String("audio/")) ||
           id.compare(QLatin1String("ncx"), Qt::CaseInsensitive) == 0 ||
           type == QLatin1String("application/smil") || type == QLatin1String("text/xml") ||
           type == QLatin1String("application/x-dtbncx+xml") ||
           type == QLatin1String("application/x-dtbook+xml");
}

qint64 CDistributionBuild::VolumeTimeLimit(qint64 roomBytes, double kbps)
{
    if (roomBytes <= 0 || kbps <= 0)
        return 0;
    // kbit/s x 1000 / 8 = bytes per second.
    return static_cast<qint64>(static_cast<double>(roomBytes) / (kbps * 1000 * 0.125) + 0.5);
}

bool CDistributionBuild::NeedsVolumes(qint64 totalMs, qint64 limitSeconds)
{
    return (std::max<qint64>(totalMs, 0) + 500) / 1000 > limitSeconds;
}

// ---- The command ------------------------------------------------------------------------------------------

CDistributionBuild::CDistributionBuild(CLektoDoc& doc, PageRunner runPage)
    : m_doc(doc), m_runPage(std::move(runPage))
{
}

CDistributionBuild::~CDistributionBuild()
{
    theAudioCtl.CloseBuffer(m_nSourceBuffer);
    theAudioCtl.CloseBuffer(m_nOutputBuffer);
}

SBuildPageFields CDistributionBuild::MakePageFields() const
{
    SBuildPageFields fields;
    static_cast<CDtbBuildInfo&>(fields) = m_doc.m_buildInfo;
    fields.m_strDtbType = m_doc.m_pPackage ? m_doc.m_pPackage->GetMultimediaType() : QString();
    fields.m_nDtbType = BookTypePosition(fields.m_strDtbType);
    fields.m_strFilePrefix = m_doc.m_pPackage ? FilePrefixOf(m_doc.m_pPackage->GetPath()) : QString();
    fields.m_nSourceRate = m_nSourceRate;
    fields.m_strBookFolder = m_strBookFolder;
    const QString stored = ResolveBuildDestination(m_strBookFolder, fields.m_strDestination);
    if (stored.isEmpty() || !QFileInfo(stored).isDir())
        fields.m_strDestination = m_strBookFolder + QLatin1String(kDefaultFolderName) + QLatin1Char('/');
    return fields;
}

EBuildResult CDistributionBuild::Run()
{
    TraceLog(QStringLiteral("Building distribution.\n"));
    if (!m_doc.m_pPackage || !m_doc.m_pSmil || !m_doc.m_pNcx)
        return EBuildResult::NotRun;
    m_start = QDateTime::currentDateTime();
    m_strBookFolder = WithSlash(NormalizeSeparators(m_doc.m_bstrBookFolder));
    if (m_doc.m_nMainBuffer >= 0)
        theAudioCtl.GetBufferFormat(m_doc.m_nMainBuffer, m_nSourceRate, m_nSourceBits, m_nSourceChannels);

    SBuildPageFields fields = MakePageFields();
    if (!m_runPage || !m_runPage(fields))
        return EBuildResult::NotRun;
    WriteToProfile(fields);
    m_doc.m_buildInfo = static_cast<const CDtbBuildInfo&>(fields);
    m_plan = SBuildPlan::Derive(fields, m_strBookFolder);
    if (!fields.m_bEncodeAudio)
    {
        // Without encoding the copy keeps the book's audio format: MP3 files go over as they are, and
        // uncompressed audio stays uncompressed (sized at its own rate), so that every file the copy lists
        // is written.
        if (m_doc.m_pPackage->GetAudioFormat().compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0)
            m_plan.audio = SBuildAudioOutput::ForEncoder(0, fields.m_nBitRate);
        else
        {
            m_plan.audio = SBuildAudioOutput::ForEncoder(-1, fields.m_nBitRate);
            m_plan.audio.dSizingKbps =
                static_cast<double>(m_nSourceRate) * m_nSourceBits * std::max(m_nSourceChannels, 1) / 1000.0;
        }
    }

    // Refused before anything is written (the page refuses them too).
    QString refusal = CheckFilePrefix(m_plan.strPrefix);
    if (refusal.isEmpty())
        refusal = CheckBuildDestination(m_strBookFolder, m_plan.strDestination);
    if (refusal.isEmpty())
        refusal = CheckEncoder(fields.m_nEncoder);
    if (refusal.isEmpty())
    {
        // A folder with files of its own (the book's, or anybody's) is never written into or cleaned: only an
        // earlier copy of this book is replaced.
        QString identifier;
        QString idAttribute;
        m_doc.m_pPackage->GetIdentifier(identifier, idAttribute);
        const QStringList foreign = ForeignFiles(m_plan.strDestination, identifier);
        if (!foreign.isEmpty())
            refusal = QStringLiteral("The copy cannot be written to \"%1\": the folder holds files that are not "
                                     "an earlier copy of this book, which the build would delete or mix with "
                                     "its own:\n%2\nChoose a new or empty folder.")
                          .arg(QDir::toNativeSeparators(m_plan.strDestination), foreign.join(QLatin1Char('\n')));
    }
    if (!refusal.isEmpty())
    {
        ThePrompt().Ask(refusal, EPromptButtons::Ok, EPromptIcon::Warning);
        return EBuildResult::NotRun;
    }
    if (m_plan.nMediaSize <= 0)
    {
        MessageBoxById(kIdsMediaCapacity);
        return EBuildResult::NotRun;
    }

    m_pReturnPoint = m_doc.m_navMap.GetCurrentNavPoint();
    m_strReturnId = m_pReturnPoint ? m_pReturnPoint->m_bstrId : QString();
    const EBuildResult result = Build();
    ReturnToNavPoint();
    return result;
}

EBuildResult CDistributionBuild::Build()
{
    CDTBook3Package& book = *m_doc.m_pPackage;
    // Only what the producer changed is saved before the build: an unedited book's files stay as they are.
    m_bBookChanged = m_doc.HasUnsavedChanges();
    if (book.GetAudioFormat().isEmpty() && theAudioCtl.IsPcmBuffer(m_doc.m_nMainBuffer))
        book.SetAudioFormat(QStringLiteral("wav"));

    CProgressScope progress(m_plan.strLogPath);
    m_bProgressShown = true;
    Report(QStringLiteral(
               "Building \"%1\"\r\nStart: %2\r\nBook Type: %3\r\nSource: %4\r\nDestination: %5\r\nMedia "
               "Size: %6 mb\n")
               .arg(book.GetTitle(), ClockText(m_start), m_plan.strBookType, m_strBookFolder,
                    m_plan.strDestination)
               .arg(m_plan.nMediaSize),
           true);
    const CDtbBuildInfo& info = m_doc.m_buildInfo;
    Report(QStringLiteral("Divide SMIL: %1\r\nDivide Audio: %2\r\nEncode Audio: %3\n")
               .arg(BoolToYesNo(info.m_bDivideSmil), BoolToYesNo(info.m_bDivideAudio),
                    BoolToYesNo(info.m_bEncodeAudio)),
           true);
    if (info.m_bDivideSmil || info.m_bDivideAudio)
        Report(QStringLiteral("Divide Level: %1\n").arg(m_plan.nDivideLevel), true);
    if (info.m_bDivideAudio)
        Report(QStringLiteral("Max Audio: %1 min\n").arg(m_plan.nMaxAudioMinutes), true);

    // Each stage runs only after the one before it went on, and after a look at the Stop button.
    EStep step = EStep::Continue;
    const auto then = [this, &step](EStep (CDistributionBuild::*stage)())
    {
        if (step == EStep::Continue)
            step = Step();
        if (step == EStep::Continue)
            step = (this->*stage)();
    };
    then(&CDistributionBuild::Prepare);
    m_pCopyFolders = std::make_unique<CFolderSyncBatch>();
    then(&CDistributionBuild::CopyPackage);
    then(&CDistributionBuild::CopyNcxAndText);
    then(&CDistributionBuild::CopyHeadingsAudio);
    then(&CDistributionBuild::PrepareVolumes);
    if (step == EStep::Continue)
    {
        Report(QStringLiteral("Converting SMIL"));
        if (!QFileInfo(m_volumeFolders.value(m_nVolume)).isDir())
            step = Fail(QStringLiteral("Error, the folder \"%1\" of the copy is missing.")
                            .arg(m_volumeFolders.value(m_nVolume)));
    }
    then(&CDistributionBuild::ConvertNavPoints);
    then(&CDistributionBuild::SaveLastAudioFile);
    then(&CDistributionBuild::FinishEncoding);
    then(&CDistributionBuild::FinishSmil);
    then(&CDistributionBuild::LinkSmilFiles);
    then(&CDistributionBuild::DeleteFilesNotInManifest);
    if (book.IsNlsBook())
        then(&CDistributionBuild::WriteSourceChecksums);
    then(m_volumeFolders.size() > 1 ? &CDistributionBuild::WriteVolumes
                                    : &CDistributionBuild::WriteSingleCopy);

    // A build that stopped early still lets its encoders end: none writes into the copy afterwards.
    for (const auto& [job, path] : m_encodings)
        theAudioCtl.FinishEncodeMp3(job);
    m_encodings.clear();
    for (SPendingCopy& copy : m_copies)
        copy.result.wait();
    m_copies.clear();
    m_pCopyFolders.reset();
    // A copy that did not complete is not left behind; the output folder is as it was.
    if (step != EStep::Continue && !m_strFinalDestination.isEmpty() && m_plan.strDestination != m_strFinalDestination)
        QDir(m_plan.strDestination).removeRecursively();
    const QString now = ClockText(QDateTime::currentDateTime());
    if (step == EStep::Continue)
    {
        // Only a build that completed locks the book against structure edits.
        if (!m_doc.m_bLocked)
            m_doc.OnLockBook();
        TraceLog(QStringLiteral("Build Completed: %1\n").arg(now));
    }
    else
        Report(QStringLiteral("%1: %2\n")
                   .arg(step == EStep::Cancelled ? QStringLiteral("Build Cancelled")
                                                 : QStringLiteral("Build Failed"),
                        now),
               true);
    ShowProgress(false);
    m_bProgressShown = false;
    theAudioCtl.CloseBuffer(m_nSourceBuffer);
    theAudioCtl.CloseBuffer(m_nOutputBuffer);
    if (step == EStep::Failed && !m_strFailure.isEmpty() && !m_bFailureShown)
        ThePrompt().Ask(QStringLiteral("The distribution copy was not built.\n%1\nThe folder \"%2\" is as it was.")
                            .arg(m_strFailure, QDir::toNativeSeparators(m_strFinalDestination)),
                        EPromptButtons::Ok, EPromptIcon::Error);
    switch (step)
    {
    case EStep::Continue:
        return EBuildResult::Completed;
    case EStep::Cancelled:
        return EBuildResult::Cancelled;
    case EStep::Failed:
        break;
    }
    return EBuildResult::Failed;
}

// ---- Preparation: the destination and the book saved --------------------------------------------------

CDistributionBuild::EStep CDistributionBuild::Prepare()
{
    // The copy is written into a staging folder beside the output folder (its parent must exist) and put in
    // place only once complete: until then an earlier copy there stays whole, and a build that is stopped,
    // fails or is killed leaves no folder that could be taken for the book.
    m_strFinalDestination = m_plan.strDestination;
    const QString staging = StagingFolder(m_strFinalDestination);
    // What a build that was killed left.
    if (QFileInfo::exists(staging))
        QDir(staging).removeRecursively();
    if (!QDir().mkdir(staging))
        return Fail(QStringLiteral("Error, failed to create the folder \"%1\" beside the destination.").arg(staging));
    m_plan.strDestination = staging;

    const QString format = m_doc.m_pPackage->GetAudioFormat();
    if (format.compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0 ||
        format.compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0)
        m_strSourceHeadings = m_strBookFolder + m_plan.strPrefix + QStringLiteral("hdgs.") + format.toLower();

    // A locked book is not written: its edits are locked, and it was saved before it was locked. A book
    // without changes is not written either: the copy gathers its label audio itself, and the book's files
    // (another producer's among them) stay as they are.
    if (!m_doc.m_bWritable || m_doc.m_bLocked || !m_bBookChanged)
        return EStep::Continue;
    // Each file of the book is synced before its rename; the folders they went into once, after the NCX.
    CFolderSyncBatch bookFolders;
    if (!m_doc.OnSave())
        return Fail(QStringLiteral("Error, the book could not be saved, so the copy would not hold its last "
                                   "changes."));
    Report(QStringLiteral("Saving audio for source headings."));
    if (!m_strSourceHeadings.isEmpty())
        ConsolidateSourceHeadings(m_strSourceHeadings);
    if (!m_doc.m_pNcx->Save(&m_doc.m_navMap, m_doc.m_pNcx->GetPath()))
        return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(m_doc.m_pNcx->GetPath()));
    return EStep::Continue;
}

// ---- The package --------------------------------------------------------------------------------------

CDistributionBuild::EStep CDistributionBuild::CopyPackage()
{
    CDTBook3Package& book = *m_doc.m_pPackage;
    Report(QStringLiteral("Converting package file."));
    m_doc.ComputeTotalTime(&book, m_doc.m_spine);
    // The total time (and an audio format "wav" it had none) of a book without changes waits in memory for
    // the book's next save: they alone are no change to ask about at the close.
    if (!m_bBookChanged)
        book.SetModified(false);
    if (!m_package.Load(book.GetPath()))
        return Fail(QStringLiteral("Error, failed to load the package \"%1\".").arg(book.GetPath()));
    m_nBaseSize = m_package.GetXmlLength();

    const CXmlNodeList itemrefs = m_package.ElementsNamed("itemref");
    if (!itemrefs.empty())
    {
        TraceLog(QStringLiteral("Removing spine items.\n"));
        TraceLog(QStringLiteral("Got parent OK.\n"));
        for (const CXmlNode& itemref : itemrefs)
            if (m_package.IsElementNamed(m_package.GetParentNode(itemref), "spine"))
                m_package.RemoveNode(itemref);
    }

    // The book's own package, NCX and text are written anew, whatever their items say.
    const QStringList ownFiles = {QDir::cleanPath(book.GetPath()), QDir::cleanPath(m_doc.m_pNcx->GetPath()),
                                  QDir::cleanPath(BookTextPath())};
    const CXmlNodeList items = m_package.ElementsNamed("item");
    if (!items.empty())
        TraceLog(QStringLiteral("Removing extra files from manifest.\n"));
    // The copy writes its own audio, but a resource file goes over as it is, with the audio it names.
    QSet<QString> resourceAudio;
    for (const CXmlNode& item : items)
        if (m_package.GetAttribute(item, QStringLiteral("media-type"))
                .compare(QLatin1String("application/x-dtbresource+xml"), Qt::CaseInsensitive) == 0)
            for (const QString& audio : ResourceAudioFiles(CDTBook3Package::ResolveInsideFolder(
                     m_strBookFolder, m_package.GetAttribute(item, QStringLiteral("href")))))
                resourceAudio.insert(audio);
    for (const CXmlNode& item : items)
    {
        if (!m_package.IsElementNamed(m_package.GetParentNode(item), "manifest"))
            continue;
        const QString id = m_package.GetAttribute(item, QStringLiteral("id"));
        const QString href = m_package.GetAttribute(item, QStringLiteral("href"));
        TraceLog(QStringLiteral("Removing ") + id + QStringLiteral(".\n"));
        const QString source = CDTBook3Package::ResolveInsideFolder(m_strBookFolder, href);
        const bool bResourceAudio = !source.isEmpty() && resourceAudio.contains(source);
        if ((IsDroppedFromCopy(id, m_package.GetAttribute(item, QStringLiteral("media-type"))) &&
             !bResourceAudio) ||
            (!source.isEmpty() && ownFiles.contains(source)))
        {
            m_package.RemoveNode(item);
            continue;
        }
        // Hrefs come from the book: a file is read only inside the book's folder and written only inside
        // the destination.
        const QString target = CDTBook3Package::ResolveInsideFolder(m_plan.strDestination, href);
        if (source.isEmpty() || target.isEmpty())
        {
            Report(QStringLiteral("Left out \"%1\": it lies outside the book's folder.").arg(href));
            m_package.RemoveNode(item);
            continue;
        }
        if (!QFileInfo(source).isFile())
        {
            Report(QStringLiteral("Left out \"%1\": the book has no such file.").arg(href));
            m_package.RemoveNode(item);
            continue;
        }
        // The href lies inside the book by its letters; a symbolic link on the way may still lead out.
        if (!ResolvesInside(m_strBookFolder, source))
        {
            Report(QStringLiteral("Left out \"%1\": a symbolic link leads it outside the book's folder.").arg(href));
            m_package.RemoveNode(item);
            continue;
        }
        if (!CreateFolders(GetFolderPart(target)))
            return Fail(
                QStringLiteral("Error, failed to create the folder of \"%1\" in the copy.").arg(href));
        if (!CopyIntoCopy(source, target))
            return EStep::Failed;
        m_nBaseSize += GetPathSize(target);
    }

    const QString packagePath = m_plan.PackagePath();
    m_package.InitNamespaces();
    m_package.SetPath(packagePath);
    m_package.AddManifestItem(QStringLiteral("opf"), GetFileNamePart(packagePath), kPackageMediaType);
    QString uniqueIdentifier;
    m_package.GetIdentifier(m_strIdentifier, uniqueIdentifier);
    m_distInfo.AddBook(m_strIdentifier, GetFileNamePart(packagePath));
    m_package.SetMultimediaType(m_plan.strBookType);
    m_package.SetProducedDate(QString());
    const CDtbBuildInfo& info = m_doc.m_buildInfo;
    if (info.m_bRevision)
        m_package.SetRevision(info.m_strRevisionNumber, info.m_strRevisionDate,
                              info.m_strRevisionDescription);

    m_nAudioCounter = 1;
    m_nSmilCounter = 1;
    m_nVolume = 0;
    m_volumeFolders = {m_plan.strDestination};
    m_strOutputAudioPath = m_plan.AudioPath(m_plan.strDestination, 1);

    const int encoder = m_plan.audio.nEngineEncoder;
    if (encoder == 0 || encoder == 1)
    {
        theAudioCtl.SelectEncoder(encoder);
        theAudioCtl.GetEncoderSettings(m_mp3Settings);
        const SMp3Settings read = m_mp3Settings;
        m_mp3Settings.BitRate = info.m_nBitRate;
        m_mp3Settings.ResampleRate = info.m_nResampleRate;
        // LAME's algorithm quality: 3 is fast, 1 is near the best.
        m_mp3Settings.Quality = info.m_bFastEncode ? 3 : 1;
        Report(QStringLiteral("MP3.BitRate: %1 kbps").arg(m_mp3Settings.BitRate));
        Report(QStringLiteral("#MP3.MaxBitRate %1 kbps").arg(read.MaxBitRate));
        Report(QStringLiteral("#MP3.Mode %1").arg(read.Mode));
        Report(QStringLiteral("#MP3.ResampleRate %1").arg(read.ResampleRate));
        Report(QStringLiteral("#MP3.Level %1").arg(read.Level));
        Report(QStringLiteral("#MP3.Layer %1").arg(read.Layer));
        Report(QStringLiteral("#MP3.Quality %1").arg(m_mp3Settings.Quality));
        Report(QStringLiteral("#MP3.VBRQuality %1").arg(read.VBRQuality));
        Report(QStringLiteral("#MP3.UseVBR %1").arg(read.UseVBR));
    }
    return EStep::Continue;
}

// ---- NCX and text -------------------------------------------------------------------------------------

CDistributionBuild::EStep CDistributionBuild::CopyNcxAndText()
{
    Report(QStringLiteral("Converting navigation control file."));
    const QString bookNcx = m_doc.m_pNcx->GetPath();
    if (!m_ncx.Load(&m_navMap, bookNcx))
        return Fail(QStringLiteral("Error, failed to load the navigation control file \"%1\".").arg(bookNcx));
    m_nBaseSize += m_ncx.GetXmlLength();
    m_ncx.SetPath(m_plan.NcxPath());
    m_package.AddManifestItem(QStringLiteral("ncx"), GetFileNamePart(m_plan.NcxPath()), NcxMediaType());
    m_navMap.DeleteAll();

    if (!m_plan.bText)
        return EStep::Continue;
    const QString bookText = BookTextPath();
    if (bookText.isEmpty())
    {
        m_plan.bText = false;
        return EStep::Continue;
    }
    // A package may name a text that is not there (a converted book's save writes none): the copy is then
    // one without text, and says so.
    if (!QFileInfo(bookText).isFile())
    {
        Report(QStringLiteral("The book's text \"%1\" is not there: the copy has no text.").arg(bookText), true);
        m_plan.bText = false;
        return EStep::Continue;
    }
    m_pText = std::make_unique<CBookText>();
    if (!m_pText->Open(bookText))
        return Fail(QStringLiteral("Error, failed to load the text \"%1\".").arg(bookText));
    m_nBaseSize += m_pText->GetXmlLength();
    m_pText->SetPath(m_plan.TextPath());
    if (!m_pText->SaveText(m_plan.TextPath()))
        return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(m_plan.TextPath()));
    m_package.AddManifestItem(QStringLiteral("text"), GetFileNamePart(m_plan.TextPath()), TextMediaType());
    return EStep::Continue;
}

QString CDistributionBuild::BookTextPath() const
{
    if (m_doc.m_pText && !m_doc.m_pText->GetPath().isEmpty())
        return m_doc.m_pText->GetPath();
    // The text is read when the first par that refers to it becomes current: before that the manifest names
    // it.
    CManifestList items;
    m_doc.m_pPackage->GetManifest(items);
    for (const CManifestItem& item : items)
        if (item.m_strMediaType.compare(QLatin1String("application/x-dtbook+xml"), Qt::CaseInsensitive) == 0)
            return CDTBook3Package::ResolveInsideFolder(m_strBookFolder, item.m_strHref);
    return {};
}

QString CDistributionBuild::NcxMediaType()
{
    return m_package.GetFormat().contains(QLatin1String("2002")) ? QStringLiteral("text/xml")
                                                                 : QStringLiteral("application/x-dtbncx+xml");
}

QString CDistributionBuild::TextMediaType()
{
    return m_package.GetFormat().contains(QLatin1String("2002")) ? QStringLiteral("text/xml")
                                                                 : QStringLiteral("application/x-dtbook+xml");
}

// ---- Headings audio -----------------------------------------------------------------------------------

void CDistributionBuild::CopyNavigationFromBook()
{
    m_ncx.UpdateNavMap(&m_doc.m_navMap);
    m_ncx.WriteNavLists(m_doc.m_navLists);
    m_ncx.WritePageList(&m_doc.m_pageMap);
    m_ncx.BuildNavMap(&m_navMap);
    m_ncx.BuildPageMap(&m_pageMap);
    m_navLists.RemoveAll();
    m_ncx.ReadNavLists(m_navLists);
    CCustomTestList tests;
    m_doc.m_pNcx->ReadCustomTests(tests);
    m_ncx.WriteCustomTests(tests);
}

void CDistributionBuild::ForEachCopyLabel(const std::function<void(LABELINFO&)>& action)
{
    for (int i = 0; i < m_navMap.GetSize(); ++i)
        if (CNavPoint* point = m_navMap.GetNavPointAt(i); point && point->m_bInNcx)
            action(point->m_label);
    for (int i = 0; i < m_pageMap.GetSize(); ++i)
        action(m_pageMap.GetAt(i)->m_label);
    for (CNavList& list : m_navLists)
        for (CNavTarget& target : list)
            action(target.m_label);
}

CDistributionBuild::EStep CDistributionBuild::CopyHeadingsAudio()
{
    EStep step = EStep::Continue;
    theAudioCtl.CloseBuffer(m_nSourceBuffer);
    theAudioCtl.CloseBuffer(m_nOutputBuffer);
    m_nSourceBuffer = theAudioCtl.CreateBuffer();
    m_nOutputBuffer = theAudioCtl.CreateBuffer();
    if (m_doc.m_pPackage->GetAudioFormat().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0)
    {
        CopyNavigationFromBook();
        const QString source =
            m_strBookFolder + m_plan.strPrefix + QStringLiteral("hdgs.") + m_plan.audio.strExtension;
        if (FileExists(source) == 1 && !LeftOutAsOutsideBook(source))
        {
            const QString target = m_plan.HeadingsPath();
            if (!CopyIntoCopy(source, target))
                return EStep::Failed;
            m_package.AddManifestItem(m_package.MakeUniqueId(QStringLiteral("audio")),
                                      GetFileNamePart(target), m_plan.audio.strMediaType);
            m_bHeadingsListed = true;
            // Labels the book keeps in its headings file keep their times in the copy's one.
            ForEachCopyLabel(
                [&](LABELINFO& label)
                {
                    if (label.m_audio.GetDuration() > 0 && SameFileName(label.m_audio.m_bstrSrc, source))
                        label.m_audio.m_bstrSrc = target;
                });
        }
        // Labels that name other audio of the book (its section files): their audio joins the copy's
        // headings file, whose frames are copied as they are.
        step = GatherLabelAudio(true);
    }
    else
        step = BuildUncompressedHeadings();
    // The headings file counts toward every volume's size: its encoding ends before it is measured.
    if (step == EStep::Continue)
        step = FinishEncoding();
    if (step == EStep::Continue && FileExists(m_plan.HeadingsPath()) == 1)
        m_nBaseSize += GetPathSize(m_plan.HeadingsPath());
    // The conversion starts from empty buffers.
    theAudioCtl.CloseBuffer(m_nSourceBuffer);
    theAudioCtl.CloseBuffer(m_nOutputBuffer);
    m_nSourceBuffer = theAudioCtl.CreateBuffer();
    m_nOutputBuffer = theAudioCtl.CreateBuffer();
    m_strLoadedSource.clear();
    return step;
}

// ---- Volumes ------------------------------------------------------------------------------------------

CDistributionBuild::EStep CDistributionBuild::PrepareVolumes()
{
    const qint64 mediaBytes = static_cast<qint64>(m_plan.nMediaSize) * kBytesPerMb;
    // Besides its audio a volume holds its SMIL files (about as large as the book's), its DTD files, the
    // distInfo, change messages and checksum files: room is kept for them, so that no volume outgrows the
    // medium.
    qint64 reserve = kVolumeReserveBytes;
    for (int i = 0; i < m_doc.m_spine.size(); ++i)
        if (const QString smil = CDTBook3Package::ResolveInsideFolder(m_strBookFolder, m_doc.m_spine.at(i).m_strHref);
            !smil.isEmpty())
            reserve += QFileInfo(smil).size();
    const qint64 room = mediaBytes - m_nBaseSize - reserve;
    Report(QStringLiteral("Media size = %1").arg(mediaBytes));
    Report(QStringLiteral("Base Size = %1").arg(m_nBaseSize));
    Report(QStringLiteral("Max Media = %1").arg(room));
    m_nVolumeTimeLimit = VolumeTimeLimit(room, m_plan.audio.dSizingKbps);
    Report(QStringLiteral("MaxTime = %1").arg(m_nVolumeTimeLimit));
    // No room for audio at all: the files every volume carries fill the medium already.
    if (m_nVolumeTimeLimit <= 0)
    {
        MessageBoxById(kIdsMediaCapacity);
        return EStep::Failed;
    }
    if (NeedsVolumes(m_doc.m_pPackage->GetTotalTimeMs(), m_nVolumeTimeLimit))
    {
        const QString first = m_plan.strDestination + QStringLiteral("m01/");
        m_volumeFolders.append(first);
        if (!QFileInfo(first).isDir() && !QDir().mkdir(first))
            return Fail(QStringLiteral("Error, failed to create the volume folder \"%1\".").arg(first));
        m_nVolume = 1;
        m_strOutputAudioPath = m_plan.AudioPath(first, 1);
    }
    return EStep::Continue;
}

// ---- The last SMIL file -------------------------------------------------------------------------------

CDistributionBuild::EStep CDistributionBuild::FinishSmil()
{
    // A file started for points that then placed nothing is left out when an earlier one holds the book:
    // its body would be an empty seq, and nothing leads to it (those points lead to the last par placed).
    const bool bHasSmil = m_bOutputSmilOpen &&
                          (m_outputSmil.GetMediaKinds() != 0 || m_package.GetSpineItem(kPosFirst).isEmpty());
    Report(QStringLiteral("Setting SMIL text source references."));
    if (bHasSmil)
        m_outputSmil.RenameTextFile(m_plan.strPrefix);
    Report(QStringLiteral("Setting SMIL file references in NCX."));
    Report(QStringLiteral("Saving Package, NCX, and SMIL files"));
    qint64 total = m_nElapsedSum;
    if (bHasSmil)
    {
        if (!m_plan.bText)
            m_outputSmil.RemoveAllText();
        m_outputSmil.WriteCustomTests(m_customTests);
        // The elapsed times go into the file before it is written.
        total += m_outputSmil.CalcTotalElapsedTime();
        if (!m_outputSmil.Save(m_outputSmil.GetPath()))
            return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(m_outputSmil.GetPath()));
        m_smilFiles.append(m_outputSmil.GetPath());
        m_package.AddSpineItem(GetFileNamePart(m_outputSmil.GetPath()), kSmilMediaType, QString());
    }
    m_package.SetTotalTimeMs(static_cast<int>(std::min<qint64>(total, std::numeric_limits<int>::max())));
    m_package.SetAudioFormat(m_plan.audio.strAudioFormat);
    return EStep::Continue;
}

// ---- Writing the copy ---------------------------------------------------------------------------------

bool CDistributionBuild::SaveNcx(const QString& path)
{
    m_ncx.SetPath(path);
    m_ncx.WritePageList(&m_pageMap);
    m_ncx.WriteNavLists(m_navLists);
    return m_ncx.Save(&m_navMap, path);
}

bool CDistributionBuild::WriteDtdFiles(const QString& folder)
{
    // The document writes them beside the book: for the copy, its folder is the copy's for the moment.
    const QString bookFolder = m_doc.m_bstrBookFolder;
    m_doc.m_bstrBookFolder = folder;
    m_doc.WriteDtdFiles(&m_package);
    m_doc.m_bstrBookFolder = bookFolder;
    if (!m_package.Save(m_package.GetPath()))
        return false;
    // The DTD files the copy's doctypes name by a file name, beside them: of the package, NCX and text, and
    // of the SMIL and resource files the folder holds too.
    QStringList files;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        files.append(folder + name);
    m_doc.WriteNamedDtdFiles(files);
    return true;
}

CDistributionBuild::EStep CDistributionBuild::WriteVolumes()
{
    EStep step = WriteChangeMessages();
    const QString destination = m_plan.strDestination;
    const QStringList shared = QDir(destination).entryList(QDir::Files | QDir::Hidden);
    for (int n = 1; n < m_volumeFolders.size() && step == EStep::Continue; ++n)
    {
        const QString folder = m_volumeFolders[n];
        for (const QString& name : shared)
            if (!CopyIntoCopy(destination + name, folder + name))
                return EStep::Failed;
        const QString packagePath = folder + GetFileNamePart(m_package.GetPath());
        m_package.SetPath(packagePath);
        if (!m_package.Save(packagePath))
            return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(packagePath));
        // Under the name the distInfo's doctype declares: names differ by case here.
        if (!WriteResourceToFile(QStringLiteral(":/dtd/z39862002/distInfo110.dtd"),
                                 folder + QStringLiteral("distInfo110.dtd")))
            return Fail(QStringLiteral("Error, failed to write \"%1distInfo110.dtd\".").arg(folder));
        // Every volume has its own copy of the headings file beside its NCX.
        ForEachCopyLabel(
            [](LABELINFO& label)
            {
                if (!label.m_audio.m_bstrSrc.isEmpty())
                    label.m_audio.m_bstrSrc = GetFileNamePart(NormalizeSeparators(label.m_audio.m_bstrSrc));
            });
        const QString ncxPath = folder + GetFileNamePart(m_plan.NcxPath());
        if (!SaveNcx(ncxPath))
            return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(ncxPath));
        const QString textPath = folder + GetFileNamePart(m_plan.TextPath());
        if (m_pText && !m_pText->SaveText(textPath))
            return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(textPath));
        // After the NCX and the text, whose doctypes may name DTD files too.
        if (!WriteDtdFiles(folder))
            return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(packagePath));
        const QString distInfoPath = folder + QStringLiteral("distinfo.dinf");
        m_distInfo.SetPath(distInfoPath);
        m_distInfo.SetCurrentMedia(m_strIdentifier, n);
        if (!m_distInfo.Save(distInfoPath))
            return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(distInfoPath));
        if (m_package.IsNlsBook())
            step = WriteCopyChecksums(folder, n);
    }
    // Every volume holds its own copy of the files the destination gathered: the root keeps only the volumes.
    for (const QString& name : shared)
        if (step == EStep::Continue && !QFile::remove(destination + name))
            step = Fail(QStringLiteral("Error, failed to remove \"%1\" from the copy's folder.").arg(name));
    if (step == EStep::Continue)
        step = CheckVolumeSizes();
    if (step == EStep::Continue)
        step = SyncCopyFolders();
    if (step == EStep::Continue)
        step = PutCopyInPlace();
    if (step != EStep::Continue)
        return step;
    ReportLock();
    // Each volume is validated where it now lies.
    for (int n = 1; n < m_volumeFolders.size() && m_doc.m_buildInfo.m_bValidate; ++n)
    {
        m_package.SetPath(m_volumeFolders[n] + GetFileNamePart(m_package.GetPath()));
        RunValidators();
    }
    Report(QStringLiteral("Build Completed: %1").arg(ClockText(QDateTime::currentDateTime())));
    ShowProgress(false);
    m_bProgressShown = false;
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::WriteSingleCopy()
{
    if (!m_package.Save(m_package.GetPath()))
        return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(m_package.GetPath()));
    if (!SaveNcx(m_plan.NcxPath()))
        return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(m_plan.NcxPath()));
    if (m_pText && !m_pText->SaveText(m_plan.TextPath()))
        return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(m_plan.TextPath()));
    if (!WriteDtdFiles(m_plan.strDestination))
        return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(m_package.GetPath()));
    if (m_package.IsNlsBook())
        if (const EStep step = WriteCopyChecksums(m_plan.strDestination, 0); step != EStep::Continue)
            return step;
    if (const EStep step = CheckVolumeSizes(); step != EStep::Continue)
        return step;
    if (const EStep step = SyncCopyFolders(); step != EStep::Continue)
        return step;
    if (const EStep step = PutCopyInPlace(); step != EStep::Continue)
        return step;
    ReportLock();
    const QDateTime now = QDateTime::currentDateTime();
    Report(QStringLiteral("Build Completed: %1\r\nElapsed Time: %2\n")
               .arg(TimeOfDayText(now), DurationText(m_start.msecsTo(now))),
           true);
    ShowProgress(false);
    m_bProgressShown = false;
    if (m_doc.m_buildInfo.m_bValidate)
        RunValidators();
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::CheckVolumeSizes()
{
    const qint64 mediaBytes = static_cast<qint64>(m_plan.nMediaSize) * kBytesPerMb;
    for (int n = m_volumeFolders.size() > 1 ? 1 : 0; n < m_volumeFolders.size(); ++n)
    {
        qint64 bytes = 0;
        QDirIterator files(m_volumeFolders[n], QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
        {
            files.next();
            bytes += files.fileInfo().size();
        }
        if (bytes > mediaBytes)
            return Fail(QStringLiteral("Error, the copy's volume %1 holds %2 bytes, more than the %3 MB its medium "
                                       "holds. Increase the media capacity or divide the audio into smaller files.")
                            .arg(std::max(n, 1))
                            .arg(bytes)
                            .arg(m_plan.nMediaSize));
    }
    return EStep::Continue;
}

void CDistributionBuild::ReportLock()
{
    // The build that completes locks the book (below): the producer learns it here, not from a save that
    // later writes nothing.
    Report(m_doc.m_bLocked ? QStringLiteral("The book stays locked for editing.")
                           : QStringLiteral("The book is now locked for editing: Lock Book (Ctrl+Alt+L) unlocks "
                                            "it."),
           true);
}

// ---- The output folder ---------------------------------------------------------------------------------

QString CDistributionBuild::StagingFolder(const QString& destination)
{
    const QString folder = QDir::cleanPath(destination);
    return WithSlash(GetFolderPart(folder)) + QLatin1Char('.') + GetFileNamePart(folder) +
           QStringLiteral(".incomplete/");
}

CDistributionBuild::EStep CDistributionBuild::PutCopyInPlace()
{
    const QString staging = m_plan.strDestination;
    const QString final = m_strFinalDestination;
    if (staging == final)
        return EStep::Continue;
    const QByteArray from = QFile::encodeName(QDir::cleanPath(staging));
    const QByteArray to = QFile::encodeName(QDir::cleanPath(final));
    // An existing folder (empty, or an earlier copy of the book) changes places with the new copy in one
    // step, then goes; without one the new copy is simply renamed.
    bool bPlaced = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0;
    if (!bPlaced && errno == ENOENT && !QFileInfo::exists(final))
        bPlaced = ::rename(from.constData(), to.constData()) == 0;
    if (!bPlaced && QFileInfo(final).isDir())
    {
        // A file system without the exchange: the earlier copy steps aside first.
        const QString aside = QDir::cleanPath(staging) + QStringLiteral(".old");
        QDir(aside).removeRecursively();
        if (QDir().rename(QDir::cleanPath(final), aside))
        {
            bPlaced = QDir().rename(QDir::cleanPath(staging), QDir::cleanPath(final));
            if (!bPlaced)
                QDir().rename(aside, QDir::cleanPath(final));
        }
        if (bPlaced)
            QDir(aside).removeRecursively();
    }
    else if (bPlaced && QFileInfo(staging).isDir())
        QDir(staging).removeRecursively();
    if (!bPlaced)
        return Fail(QStringLiteral("Error, failed to put the copy in place as \"%1\": %2")
                        .arg(final, QString::fromLocal8Bit(std::strerror(errno))));
    // The copy's paths from here on name the output folder.
    m_plan.strDestination = final;
    for (QString& folder : m_volumeFolders)
        folder = final + folder.mid(staging.size());
    m_package.SetPath(final + GetFileNamePart(m_package.GetPath()));
    return EStep::Continue;
}

QStringList CDistributionBuild::ForeignFiles(const QString& folder, const QString& identifier, int limit)
{
    QStringList foreign;
    const QString root = WithSlash(QDir::cleanPath(folder));
    if (!QFileInfo(root).isDir())
        return foreign;
    static const QRegularExpression volumeName(QStringLiteral("^m\\d{2,}$"));
    // The files an earlier copy wrote in one of its folders (by their clean paths); false when a package
    // there belongs to another book.
    QSet<QString> owned;
    const auto ownCopyFolder = [&](const QString& copyFolder)
    {
        for (const QString& name : QDir(copyFolder).entryList({QStringLiteral("*.opf")}, QDir::Files))
        {
            CDTBook3Package package;
            QString id;
            QString idAttribute;
            if (!package.Load(copyFolder + name) || !package.GetIdentifier(id, idAttribute) || id != identifier)
                continue;
            owned.insert(QDir::cleanPath(copyFolder + name));
            CManifestList items;
            package.GetManifest(items);
            for (const CManifestItem& item : items)
                if (const QString path = CDTBook3Package::ResolveInsideFolder(copyFolder, item.m_strHref);
                    !path.isEmpty())
                    owned.insert(path);
            // Beside the package the build writes the distInfo, the DTD files its doctypes name, the change
            // messages' audio and the checksum files, which it does not list.
            const QString prefix = FilePrefixOf(name);
            const QStringList written = {QStringLiteral("distinfo.dinf"), QStringLiteral("*.dtd"),
                                         QStringLiteral("*.ent"),         QStringLiteral("*.mod"),
                                         QStringLiteral("changemsg.*"),   prefix + QStringLiteral("dtb*.md5")};
            for (const QString& file : QDir(copyFolder).entryList(written, QDir::Files))
                owned.insert(QDir::cleanPath(copyFolder + file));
        }
    };
    QStringList volumes;
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (volumeName.match(name).hasMatch())
            volumes.append(name);
    ownCopyFolder(root);
    for (const QString& volume : volumes)
    {
        const QString volumeFolder = root + volume + QLatin1Char('/');
        const qsizetype before = owned.size();
        ownCopyFolder(volumeFolder);
        // The files an earlier build left in the root of a copy in volumes: each one a volume also holds.
        if (owned.size() > before)
            for (const QString& name : QDir(root).entryList(QDir::Files | QDir::Hidden))
                if (owned.contains(QDir::cleanPath(volumeFolder + name)))
                    owned.insert(QDir::cleanPath(root + name));
    }
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext() && foreign.size() < limit)
    {
        const QString path = QDir::cleanPath(files.next());
        if (!owned.contains(path))
            foreign.append(path.mid(root.size()));
    }
    std::sort(foreign.begin(), foreign.end());
    return foreign;
}

// ---- What the steps share -----------------------------------------------------------------------------

void CDistributionBuild::Report(const QString& text, bool bTrace)
{
    if (m_bProgressShown)
        AddProgressText(text);
    if (bTrace)
        TraceLog(text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
}

CDistributionBuild::EStep CDistributionBuild::Fail(const QString& text)
{
    Report(text, true);
    if (m_strFailure.isEmpty())
        m_strFailure = text;
    return EStep::Failed;
}

CDistributionBuild::EStep CDistributionBuild::Step()
{
    if (SetProgress(0, 0) != 2)
        return EStep::Continue;
    MessageBoxById(kIdsCancelled);
    return EStep::Cancelled;
}

bool CDistributionBuild::LiesOutside(const QString& folder, const QString& path)
{
    // A missing file fails where it is read.
    return QFileInfo::exists(path) && !ResolvesInside(folder, path);
}

bool CDistributionBuild::LeftOutAsOutsideBook(const QString& path)
{
    if (!LiesOutside(m_strBookFolder, path))
        return false;
    if (!m_failedSources.contains(path))
    {
        m_failedSources.append(path);
        const bool bInsideByName = !CDTBook3Package::ResolveInsideFolder(
                                        m_strBookFolder, QDir(m_strBookFolder).relativeFilePath(path))
                                        .isEmpty();
        Report(QStringLiteral("Left out the audio of \"%1\": %2")
                   .arg(GetFileNamePart(path),
                        bInsideByName ? QStringLiteral("a symbolic link leads it outside the book's folder.")
                                      : QStringLiteral("it lies outside the book's folder.")),
               true);
    }
    return true;
}

bool CDistributionBuild::CopyIntoCopy(const QString& source, const QString& target)
{
    QString error;
    if (CopyRegularFile(source, target, &error))
        return true;
    ReportCopyFailure(source, target, error);
    return false;
}

void CDistributionBuild::ReportCopyFailure(const QString& source, const QString& target, const QString& error)
{
    Fail(QStringLiteral("Error, failed to copy \"%1\" to \"%2\": %3").arg(source, target, error));
}

CDistributionBuild::EStep CDistributionBuild::FinishCopies()
{
    EStep step = EStep::Continue;
    for (SPendingCopy& copy : m_copies)
    {
        const QString error = copy.result.get();
        if (error.isEmpty() || step != EStep::Continue)
            continue;
        ReportCopyFailure(copy.source, copy.target, error);
        step = EStep::Failed;
    }
    m_copies.clear();
    return step;
}

CDistributionBuild::EStep CDistributionBuild::SyncCopyFolders()
{
    QString error;
    if (m_pCopyFolders && !m_pCopyFolders->Finish(&error))
        return Fail(QStringLiteral("Error, the copy could not be saved to disc: %1.").arg(error));
    return EStep::Continue;
}

void CDistributionBuild::ReturnToNavPoint()
{
    // The pointer is compared, never followed: the map may have been rebuilt meanwhile.
    CNavMap& map = m_doc.m_navMap;
    CNavPoint* point = nullptr;
    for (int i = 0; i < map.GetSize() && !point; ++i)
        if (map.GetNavPointAt(i) == m_pReturnPoint)
            point = m_pReturnPoint;
    if (!point && !m_strReturnId.isEmpty())
        point = map.GetNavPointById(m_strReturnId);
    if (!point)
        return;
    map.SetCurrentNavPoint(point);
    if (!point->m_bstrContent.isEmpty())
        m_doc.NavigateSmilByRef(point->m_bstrContent);
}
