// The copy's SMIL and audio: the conversion of every nav point into the copy's SMIL and audio files, divided
// by heading level, SMIL size, audio minutes and the medium's capacity, with every reference of the copy's
// navigation pointed at the new files; the audio written (encoded, or copied when it is already in the
// copy's format), the last files finished and the destination cleaned of what the copy does not list.

#include "production/distribution/distbuild.h"

#include "document/audio/audioctl.h"
#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/progress.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/package/manifestlist.h"
#include "model/text/booktext.h"
#include "platform/audio/mp3appender.h"
#include "platform/audio/mp3file.h"
#include "platform/file/regularfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <future>
#include <memory>
#include <vector>

namespace
{

constexpr int kIdsBuildMediaCapacity = 2046; // a clip or file longer than a whole volume
// Structure, end and generic marks: none of them belongs in the copy's audio files.
constexpr quint32 kBuildClearedMarks = 0x1FFFFE1;

QString BuildFolderOf(const QString& path)
{
    const QString folder = GetFolderPart(NormalizeSeparators(path));
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A copy of a book's SMIL element without its children, appended under a parent of the copy's SMIL file: the
// element in the file's own namespace with the attributes a time container of a talking book carries.
CXmlNode AppendShallowCopy(const CSmil& input, const CXmlNode& element, CSmil& output, const CXmlNode& parent)
{
    const CXmlNode copy =
        output.InsertBefore(parent, output.CreateNode(EXmlNodeType::Element, input.GetLocalName(element)));
    if (!copy)
        return {};
    for (const char* name :
         {"id", "class", "customTest", "fill", "dur", "end", "endsync", "system-required", "region"})
        if (input.HasAttribute(element, QLatin1String(name)))
            output.SetAttribute(copy, QLatin1String(name), input.GetAttribute(element, QLatin1String(name)));
    return copy;
}

// Gives an element of the copy's SMIL file an id of its own when another element of the file has its id
// already (two files of the book may use the same ids). An escapable seq ends at the end of its last par
// ("DTBuserEscape;<id>.end"): the seq that holds a renamed par names the new id there.
void KeepIdUnique(CSmil& output, const CXmlNode& element)
{
    const QString id = output.GetAttribute(element, QStringLiteral("id"));
    if (output.FindElementByAttribute("id", id) == element)
        return;
    const QString unique = output.MakeUniqueId(output.GetLocalName(element));
    output.SetAttribute(element, QStringLiteral("id"), unique);
    const CXmlNode parent = output.GetParentNode(element);
    if (id.isEmpty() || !parent || !output.IsElementNamed(parent, "seq"))
        return;
    QString end = output.GetAttribute(parent, QStringLiteral("end"));
    const QString named = QLatin1Char(';') + id + QStringLiteral(".end");
    if (end.endsWith(named))
        output.SetAttribute(parent, QStringLiteral("end"),
                            end.replace(end.size() - named.size(), named.size(),
                                        QLatin1Char(';') + unique + QStringLiteral(".end")));
}

// The key of a reference to an element of a SMIL file of the book: its file name in lower case, "#", the id.
QString ReferenceKey(const QString& file, const QString& id)
{
    return GetFileNamePart(NormalizeSeparators(file)).toLower() + QLatin1Char('#') + id;
}

// Whole seconds of a duration in ms, rounded.
qint64 RoundedSeconds(qint64 ms)
{
    return (std::max<qint64>(ms, 0) + 500) / 1000;
}

} // namespace

// ---- The operations -----------------------------------------------------------------------------------

void CDistributionBuild::EmptySmilBody(CSmil& smil)
{
    // The head (metas, layout, custom tests) stays from file to file; the body starts again with an empty
    // copy of the main seq, which the pars of the next file fill.
    const CXmlNode mainSeq = smil.GetTopContainer();
    const CXmlNode emptySeq =
        mainSeq && smil.IsElementNamed(mainSeq, "seq") ? smil.CloneNode(mainSeq, false) : CXmlNode();
    smil.ClearBody();
    if (emptySeq)
        smil.InsertBefore(smil.GetTopContainer(), emptySeq);
}

int CDistributionBuild::CopyClipToBuffer(AUDIOINFO& clip, int from, int to)
{
    if (from < 0 || to < 0 || clip.GetDuration() <= 0)
        return 0;
    const int before = theAudioCtl.GetLength(to);
    const int after = theAudioCtl.CopyRegion(from, to, clip.m_nClipBegin, clip.m_nClipEnd);
    if (after <= before)
        return 0;
    clip.m_nClipBegin = before;
    clip.m_nClipEnd = after;
    clip.m_nOffset = 0;
    clip.m_nPosition = 0;
    return after;
}

CDistributionBuild::EStep CDistributionBuild::ExportAudioFile(const QString& sourcePath, int buffer,
                                                              bool bWholeFile)
{
    const QString target = m_strOutputAudioPath;
    const QString extension = m_plan.audio.strExtension;
    // Audio already in the copy's format goes over as it is: no second encoding of compressed audio. Such a
    // source need not be in the buffer (see OpenWholeSource).
    const bool bSameFormat = QFileInfo(sourcePath).suffix().compare(extension, Qt::CaseInsensitive) == 0;
    const bool bCopyWhole = bWholeFile && bSameFormat && QFileInfo(sourcePath).isFile();
    if (!bCopyWhole && (buffer < 0 || theAudioCtl.GetLength(buffer) <= 0))
        return EStep::Continue;
    if (QFileInfo(sourcePath) == QFileInfo(target))
        return Fail(QStringLiteral("Error, the audio file \"%1\" would be written over itself.").arg(target));
    QFile::remove(target);
    bool bPending = false;
    if (bCopyWhole)
    {
        // On a worker while the conversion goes on: the next source is scanned, and the copies' writes to
        // disc overlap. FinishEncoding waits for them before anything of the copy that lists them is written.
        auto task = std::make_shared<std::packaged_task<QString()>>(
            [sourcePath, target]
            {
                QString error;
                if (CopyRegularFile(sourcePath, target, &error))
                    return QString();
                return error.isEmpty() ? QStringLiteral("the file was not written") : error;
            });
        m_copies.push_back({task->get_future(), sourcePath, target});
        m_copyPool.start([task] { (*task)(); });
        bPending = true;
    }
    else
    {
        theAudioCtl.ClearAllMarks(buffer, kBuildClearedMarks);
        if (m_plan.audio.nEngineEncoder == 0 || m_plan.audio.nEngineEncoder == 1)
        {
            // Encoded on a worker thread while the conversion goes on; FinishEncoding checks the file
            // before anything of the copy that lists it is written.
            const int job = theAudioCtl.StartEncodeMp3(buffer, target, m_mp3Settings);
            if (job < 0)
                return Fail(QStringLiteral("Error, failed to write the audio file \"%1\".").arg(target));
            m_encodings.emplace_back(job, target);
            bPending = true;
        }
        else
        {
            // Uncompressed output: the buffer saved under the copy's name. The buffer keeps its source's name
            // afterwards, so that a later save of the book never writes into the copy.
            const QString path = theAudioCtl.GetBufferPath(buffer);
            theAudioCtl.SetBufferPath(buffer, target);
            theAudioCtl.SaveBuffer(buffer, false);
            theAudioCtl.SetBufferPath(buffer, path);
        }
    }
    if (!bPending && (!QFileInfo(target).isFile() || QFileInfo(target).size() == 0))
        return Fail(QStringLiteral("Error, failed to write the audio file \"%1\".").arg(target));
    m_package.AddManifestItem(m_package.MakeUniqueId(QStringLiteral("audio")), GetFileNamePart(target),
                              m_plan.audio.strMediaType);
    ++m_nAudioCounter;
    theAudioCtl.ClearBuffer(buffer);
    theAudioCtl.SetPosition(buffer, 0);
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::StartNextSmilChunk(CSmil& smil, const QString& folder,
                                                                 quint16 counter)
{
    qint64 elapsed = 0;
    if (smil.GetMediaKinds() != 0)
    {
        elapsed = ClockTextToMs(smil.GetTotalElapsedTimeMeta()) + smil.CalcTotalElapsedTime();
        smil.RenameTextFile(m_plan.strPrefix);
        if (!m_plan.bText)
            smil.RemoveAllText();
        smil.WriteCustomTests(m_customTests);
        if (!smil.Save(smil.GetPath()))
            return Fail(QStringLiteral("Error, failed to save \"%1\".").arg(smil.GetPath()));
        m_smilFiles.append(smil.GetPath());
    }
    EmptySmilBody(smil);
    smil.SetPath(
        QStringLiteral("%1%2-%3.smil").arg(folder, m_plan.strPrefix).arg(counter, 4, 10, QLatin1Char('0')));
    smil.SetTotalElapsedTimeMeta(MsToClockText(elapsed));
    return EStep::Continue;
}

void CDistributionBuild::KeepAudioLink(CSmil& input, const CXmlNode& inputPar, CSmil& output,
                                       const CXmlNode& par)
{
    // A note reference plays its audio inside a link to the note: the par's new audio goes into a copy of it.
    const CXmlNode link = inputPar && input.IsElementNamed(inputPar, "par")
                              ? input.FirstChildElement(inputPar, "a")
                              : CXmlNode();
    if (!link || !par)
        return;
    CXmlNode audio;
    for (CXmlNode child = output.GetFirstChildElement(par); child && !audio;
         child = output.GetNextSiblingElement(child))
        if (output.IsElementNamed(child, "audio") || output.IsElementNamed(child, "seq"))
            audio = child;
    if (!audio)
        return;
    CBstrArray attributes;
    for (const QString& name : {QStringLiteral("external"), QStringLiteral("href")})
        if (input.HasAttribute(link, name))
            attributes.append(name + QLatin1Char('=') + input.GetAttribute(link, name));
    const CXmlNode copy = output.InsertChildNode(par, QStringLiteral("a"), &attributes, audio);
    if (copy)
        output.InsertBefore(copy, audio);
}

CDistributionBuild::EStep CDistributionBuild::LinkSmilFiles()
{
    const QString failed = LinkSmilFiles(m_smilFiles);
    return failed.isEmpty() ? EStep::Continue
                            : Fail(QStringLiteral("Error, failed to save \"%1\".").arg(failed));
}

QString CDistributionBuild::LinkSmilFiles(const QStringList& paths)
{
    // Read and written as plain XML: only the links change, everything else of a file stays as written.
    // The ids of each file, and the first file that holds each id.
    std::vector<QSet<QString>> ids(static_cast<size_t>(paths.size()));
    QHash<QString, QString> fileOfId;
    for (qsizetype i = 0; i < paths.size(); ++i)
    {
        CXmlDomDoc smil;
        if (!smil.Load(paths[i]))
            continue;
        for (CXmlNode x = smil.GetDocumentElement(); x; x = smil.GetNextElement(x))
            if (const QString id = smil.GetAttribute(x, QStringLiteral("id")); !id.isEmpty())
            {
                ids[static_cast<size_t>(i)].insert(id);
                if (!fileOfId.contains(id))
                    fileOfId.insert(id, GetFileNamePart(paths[i]));
            }
    }
    for (qsizetype i = 0; i < paths.size(); ++i)
    {
        CXmlDomDoc smil;
        if (!smil.Load(paths[i]))
            continue;
        std::vector<CXmlNode> links;
        for (CXmlNode x = smil.GetDocumentElement(); x; x = smil.GetNextElement(x))
            if (smil.IsElementNamed(x, "a"))
                links.push_back(x);
        if (links.empty())
            continue;
        for (const CXmlNode& link : links)
        {
            // The fragment alone counts: the file the book named is not a file of the copy.
            const QString id = smil.GetAttribute(link, QStringLiteral("href")).section(QLatin1Char('#'), 1);
            const bool bExternal = smil.GetAttribute(link, QStringLiteral("external"))
                                       .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            const bool bOwn = !id.isEmpty() && ids[static_cast<size_t>(i)].contains(id);
            const QString file = bOwn || id.isEmpty() ? QString() : fileOfId.value(id);
            if (!bExternal && (bOwn || !file.isEmpty()))
            {
                smil.SetAttribute(link, QStringLiteral("href"), file + QLatin1Char('#') + id);
                continue;
            }
            const CXmlNode parent = smil.GetParentNode(link);
            while (const CXmlNode child = smil.GetFirstChild(link))
                smil.InsertBefore(parent, child, link);
            smil.RemoveNode(link);
        }
        if (!smil.Save(paths[i]))
            return paths[i];
    }
    return QString();
}

CXmlNode CDistributionBuild::FindParForTarget(const CNavPoint* point, CSmil& input, CSmil& output,
                                              bool bContinuation, QHash<QString, CXmlNode>& copies)
{
    if (!point || !point->m_pParent)
        return {};
    if (bContinuation)
    {
        const CXmlNode top = output.GetTopContainer();
        if (!top || !output.InsertParNode(top, output.MakeUniqueId(QStringLiteral("par")), QString(), nullptr,
                                          nullptr))
            return {};
        return output.GetCurrentNode();
    }
    // The fragment comes from the book's NCX: it is matched as an attribute value, never made into a query.
    const CXmlNode element = input.FindElementByAttribute("id", point->GetContentFragment());
    if (!element)
        return {};
    const auto keyOf = [&input](const QString& id) { return input.GetPath() + QLatin1Char('#') + id; };
    const QString parentId = input.GetAttribute(input.GetParentNode(element), QStringLiteral("id"));
    CXmlNode container = parentId.isEmpty() ? CXmlNode() : copies.value(keyOf(parentId));
    if (container && !output.IsInTree(container))
        container = CXmlNode();
    // A seq inside a par (the clips of a par played one after another) holds audio, never the pars that
    // follow.
    for (CXmlNode above = container; above; above = output.GetParentElement(above))
        if (output.IsElementNamed(above, "par"))
        {
            container = CXmlNode();
            break;
        }
    if (!container)
        container = output.GetTopContainer();
    if (!container)
        return {};
    const CXmlNode clone = AppendShallowCopy(input, element, output, container);
    if (!clone)
        return {};
    copies.insert(keyOf(point->GetContentFragment()), clone);
    KeepIdUnique(output, clone);
    if (output.IsElementNamed(clone, "seq"))
    {
        const CXmlNode firstPar = input.FirstChildElement(element, "par");
        const CXmlNode par = firstPar ? AppendShallowCopy(input, firstPar, output, clone) : CXmlNode();
        if (par)
        {
            copies.insert(keyOf(input.GetAttribute(firstPar, QStringLiteral("id"))), par);
            KeepIdUnique(output, par);
            output.SetCurrentNode(par);
        }
        else
            output.SetCurrentNode(clone);
        return clone;
    }
    output.SetCurrentNode(clone);
    return clone;
}

void CDistributionBuild::RetargetNavPoint(const QString& id, CNavMap& map, const QString& smilPath)
{
    CNavPoint* point = id.isEmpty() ? nullptr : map.GetNavPointById(id);
    if (!point || smilPath.isEmpty())
        return;
    point->SetContentSrc(GetFileNamePart(smilPath), point->GetContentFragment());
    AUDIOINFO& clip = point->m_label.m_audio;
    if (clip.GetDuration() > 0 && !clip.m_bstrSrc.isEmpty())
        clip.m_bstrSrc = BuildFolderOf(smilPath) + GetFileNamePart(NormalizeSeparators(clip.m_bstrSrc));
}

namespace
{
// Whether a content reference names the element of an id in a file of the book (compared by file name).
bool NamesElement(const QString& content, const QString& file, const QString& id)
{
    QString contentFile;
    QString fragment;
    CXmlDomDoc::SplitFragment(content, contentFile, fragment);
    return fragment == id &&
           GetFileNamePart(NormalizeSeparators(contentFile))
                   .compare(GetFileNamePart(NormalizeSeparators(file)), Qt::CaseInsensitive) == 0;
}
} // namespace

int CDistributionBuild::RetargetNavTarget(const QString& file, const QString& id, const QString& smilPath,
                                          const QString& newId, CNavListCollection& lists,
                                          QSet<const void*>& done)
{
    int count = 0;
    for (int l = 0; l < lists.GetSize(); ++l)
        for (int t = 0; t < lists.ElementAt(l).GetSize(); ++t)
            if (CNavTarget& target = lists.ElementAt(l).ElementAt(t);
                !done.contains(&target) && NamesElement(target.m_bstrContent, file, id))
            {
                target.SetContentSrc(GetFileNamePart(smilPath), newId);
                done.insert(&target);
                ++count;
            }
    return count;
}

int CDistributionBuild::RetargetPagePoint(const QString& file, const QString& id, const QString& smilPath,
                                          const QString& newId, CPageMap& pages, QSet<const void*>& done)
{
    int count = 0;
    for (int i = 0; i < pages.GetSize(); ++i)
        if (CPagePoint* page = pages.GetAt(i);
            page && !done.contains(page) && NamesElement(page->m_bstrContent, file, id))
        {
            // The copy's NCX lies beside the SMIL file (or, with volumes, names every volume's files by
            // name).
            page->SetContentSrc(GetFileNamePart(smilPath), newId);
            done.insert(page);
            ++count;
        }
    return count;
}

QStringList CDistributionBuild::DeleteUnlistedFiles(const QString& folder, CDTBook3Package& package,
                                                    const QStringList& volumeFolders)
{
    CManifestList items;
    package.GetManifest(items);
    QStringList listed;
    for (const CManifestItem& item : items)
        listed.append(QDir::cleanPath(NormalizeSeparators(item.m_strHref)).toLower());
    QStringList volumes;
    for (const QString& volume : volumeFolders.mid(1))
        volumes.append(QDir(folder).relativeFilePath(volume).toLower());
    QStringList deleted;
    const QDir root(folder);
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext())
    {
        const QString path = files.next();
        const QString relative = root.relativeFilePath(path).toLower();
        bool bListed = listed.contains(relative);
        // The package in every volume lists the files of its own volume by their name.
        const QString inFolder = GetFolderPart(relative);
        for (const QString& volume : volumes)
            if (!bListed && QDir::cleanPath(inFolder) == volume)
                bListed = listed.contains(GetFileNamePart(relative));
        if (!bListed && QFile::remove(path))
            deleted.append(relative);
    }
    return deleted;
}

bool CDistributionBuild::HeadingDivides(const CNavPoint& point, const QString& previousId, int divideLevel)
{
    return point.m_bInNcx && divideLevel != 0 && point.m_bstrId != previousId &&
           point.m_nLevel <= divideLevel;
}

bool CDistributionBuild::FitsVolume(qint64 usedSeconds, qint64 seconds, qint64 limitSeconds)
{
    return usedSeconds + seconds < limitSeconds;
}

bool CDistributionBuild::ReachesAudioMinutes(qint64 outputMs, qint64 clipMs, int maxMinutes)
{
    if (maxMinutes == 0 || outputMs <= 0)
        return false;
    const qint64 clipMinutes = (RoundedSeconds(clipMs) + 30) / 60;
    const qint64 outputMinutes = (RoundedSeconds(outputMs) + 30) / 60;
    return outputMinutes + clipMinutes >= maxMinutes;
}

bool CDistributionBuild::IsAnnouncementFile(const QString& path, const QString& bookPrefix)
{
    const QFileInfo file(NormalizeSeparators(path));
    const QString base = file.completeBaseName();
    return !bookPrefix.isEmpty() &&
           (base.compare(bookPrefix + QStringLiteral("ann"), Qt::CaseInsensitive) == 0 ||
            base.compare(bookPrefix + QStringLiteral("ann-0001"), Qt::CaseInsensitive) == 0);
}

// ---- The steps ------------------------------------------------------------------------------------------

namespace
{
// The time in ms at which a sample of an MP3 stream plays, counted from the sample decoders give first.
int64_t Mp3SampleMs(int64_t sample, int delay, int rate)
{
    return rate > 0 ? std::max<int64_t>(0, sample - delay) * 1000 / rate : 0;
}
} // namespace

bool CDistributionBuild::ConsolidateSmilAudio(const QString& target, CXmlDomDoc* doc)
{
    if (target.isEmpty() || !doc)
        return false;
    const CXmlNodeList elements = doc->ElementsNamed("audio");
    if (elements.empty())
        return false;
    const QFileInfo targetFile(target);
    const bool bFrames = targetFile.suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0;
    // Written beside the target and renamed over it at the end: until then the target, which clips may
    // still be read from, stays as it was, and no file an earlier attempt left is ever appended to.
    CSafeFileWriter out(target);
    if (!out.Open())
    {
        TraceLog(QStringLiteral("Headings audio not gathered: %1\n").arg(out.ErrorString()));
        return false;
    }
    struct SGathered
    {
        CXmlNode element;
        AUDIOINFO clip;
    };
    std::vector<SGathered> gathered;
    bool bTargetLost = false;
    const auto leftOut = [&](const AUDIOINFO& clip, const QString& why)
    {
        TraceLog(QStringLiteral("The headings audio keeps the clip of \"%1\" where it is: %2\n")
                     .arg(clip.m_bstrSrc, why));
        // Its times would name other audio in the new file.
        if (QFileInfo(clip.m_bstrSrc) == targetFile)
            bTargetLost = true;
    };
    // The target is the book's, in the book's folder: only the book's own audio goes into it, as into the
    // copy, which would otherwise take in through it what it leaves out of a clip.
    const QString bookFolder = targetFile.absolutePath();
    const auto outsideBook = [&](const AUDIOINFO& clip)
    {
        if (!LiesOutside(bookFolder, clip.m_bstrSrc))
            return false;
        leftOut(clip,
                QStringLiteral("it lies outside the book's folder, or a symbolic link leads it there."));
        return true;
    };

    if (bFrames)
    {
        CMp3Appender appender(out.TempPath());
        // Frames in the new file, which holds one stream throughout (the appender refuses any other).
        int64_t frames = 0;
        for (const CXmlNode& element : elements)
        {
            AUDIOINFO clip;
            doc->GetAudioClip(element, clip);
            if (clip.GetDuration() <= 0 || clip.m_bstrSrc.isEmpty() || outsideBook(clip))
                continue;
            QString error;
            const CMp3File* scan = appender.Scan(clip.m_bstrSrc, &error);
            if (!scan)
            {
                leftOut(clip, error);
                continue;
            }
            // Read before the append, which may scan the file again.
            const int spf = scan->Info().nSamplesPerFrame;
            const int rate = scan->Info().nRate;
            const int delay = scan->Info().nDelay;
            int64_t first = 0;
            int64_t last = 0;
            scan->StretchAtMs(clip.m_nClipBegin, clip.m_nClipEnd, first, last);
            if (last <= first)
                continue;
            if (!appender.Append(clip.m_bstrSrc, clip.m_nClipBegin, clip.m_nClipEnd, &error))
            {
                leftOut(clip, error);
                continue;
            }
            // The clip keeps its place inside the frames copied: the new file has no encoder delay, so its
            // frame k plays from k frames on.
            const int64_t sourceStart = Mp3SampleMs(first * spf, delay, rate);
            const int64_t begin = Mp3SampleMs(frames * spf, 0, rate) +
                                  std::max<int64_t>(0, clip.m_nClipBegin - sourceStart);
            frames += last - first;
            const int64_t end = std::min<int64_t>(begin + clip.GetDuration(), Mp3SampleMs(frames * spf, 0, rate));
            clip.m_nClipBegin = static_cast<int>(begin);
            clip.m_nClipEnd = static_cast<int>(end);
            gathered.push_back({element, clip});
        }
        QString error;
        if (!appender.Close(&error))
        {
            TraceLog(QStringLiteral("Headings audio not gathered: %1\n").arg(error));
            return false;
        }
    }
    else
    {
        CScratchBuffer source;
        CScratchBuffer output;
        if (source.Id() < 0 || output.Id() < 0)
            return false;
        for (const CXmlNode& element : elements)
        {
            AUDIOINFO clip;
            doc->GetAudioClip(element, clip);
            if (clip.GetDuration() <= 0 || clip.m_bstrSrc.isEmpty() || outsideBook(clip))
                continue;
            // The file the source buffer holds already is not read again.
            if (theAudioCtl.Load(source.Id(), clip.m_bstrSrc, 0) != 1)
            {
                leftOut(clip, QStringLiteral("the file does not load."));
                continue;
            }
            if (theAudioCtl.GetBufferKind(source.Id()) != 0)
            {
                leftOut(clip, QStringLiteral("its audio is not uncompressed."));
                continue;
            }
            int rate = 0, bits = 0, channels = 0;
            if (theAudioCtl.IsBufferEmpty(output.Id()) &&
                theAudioCtl.GetBufferFormat(source.Id(), rate, bits, channels))
                theAudioCtl.SetBufferFormat(output.Id(), bits, rate, channels);
            if (CopyClipToBuffer(clip, source.Id(), output.Id()) == 0)
            {
                leftOut(clip, QStringLiteral("its audio could not be copied."));
                continue;
            }
            gathered.push_back({element, clip});
        }
        if (!gathered.empty())
        {
            theAudioCtl.SetBufferPath(output.Id(), out.TempPath());
            if (theAudioCtl.SaveBuffer(output.Id(), false) != 1)
            {
                TraceLog(QStringLiteral("Headings audio not gathered: \"%1\" could not be written.\n")
                             .arg(out.TempPath()));
                return false;
            }
        }
    }
    if (gathered.empty() || bTargetLost || !out.Commit())
    {
        out.Cancel();
        return false;
    }
    for (SGathered& item : gathered)
    {
        item.clip.m_bstrSrc = target;
        item.clip.m_nOffset = 0;
        item.clip.m_nPosition = 0;
        item.clip.m_nBuffer = -1;
        doc->SetAudioClip(item.element, item.clip);
    }
    return true;
}

void CDistributionBuild::ConsolidateSourceHeadings(const QString& headingsPath)
{
    CDTBook3NCX& ncx = *m_doc.m_pNcx;
    if (!ConsolidateSmilAudio(headingsPath, &ncx))
        return;
    // The book names the file now: its manifest lists it.
    CDTBook3Package& book = *m_doc.m_pPackage;
    if (book.GetItemIdByHref(book.GetRelativePath(headingsPath)).isEmpty())
    {
        m_doc.AddAudioToManifest(headingsPath);
        if (!book.Save())
            Report(QStringLiteral("Error, failed to save \"%1\".").arg(book.GetPath()), true);
    }
    // The NCX is saved from the nav map: its root (the title), its points and the pages take the clips their
    // labels now have, each as the NCX's reading gives it (a point's file with the NCX's folder, the title's
    // and a page's as written).
    for (CXmlNode element = ncx.GetDocumentElement(); element; element = ncx.GetNextNode(element))
    {
        LABELINFO* label = nullptr;
        CXmlNode audio;
        bool bFullPath = false;
        if (ncx.IsElementNamed(element, "docTitle"))
        {
            if (CNavPoint* root = m_doc.m_navMap.GetRootNavPoint())
                label = &root->m_label;
            audio = ncx.FirstChildElement(element, "audio");
        }
        else
        {
            const bool bPoint = ncx.IsElementNamed(element, "navPoint");
            if (!bPoint && !ncx.IsElementNamed(element, "pageTarget"))
                continue;
            const QString id = ncx.GetAttribute(element, QStringLiteral("id"));
            if (bPoint)
            {
                if (CNavPoint* point = m_doc.m_navMap.GetNavPointById(id))
                    label = &point->m_label;
                bFullPath = true;
            }
            else if (CPagePoint* page = m_doc.m_pageMap.GetPageById(id))
                label = &page->m_label;
            const CXmlNode navLabel = ncx.FirstChildElement(element, "navLabel");
            audio = navLabel ? ncx.FirstChildElement(navLabel, "audio") : CXmlNode();
        }
        if (!label || !audio)
            continue;
        AUDIOINFO clip;
        ncx.GetAudioClip(audio, clip);
        label->m_audio.m_bstrSrc = bFullPath ? clip.m_bstrSrc : ncx.GetAttribute(audio, QStringLiteral("src"));
        label->m_audio.m_nClipBegin = clip.m_nClipBegin;
        label->m_audio.m_nClipEnd = clip.m_nClipEnd;
        label->m_audio.m_nOffset = 0;
        label->m_audio.m_nPosition = 0;
    }
}

CDistributionBuild::EStep CDistributionBuild::BuildUncompressedHeadings()
{
    // The copy's navigation as the book has it; the audio of its labels gathered from the book's files into
    // the copy's headings file, in the copy's format.
    CopyNavigationFromBook();
    return GatherLabelAudio(false);
}

CDistributionBuild::EStep CDistributionBuild::GatherLabelAudio(bool bFrames)
{
    const QString target = m_plan.HeadingsPath();
    // Only the book's headings file copied by this build is appended to, never one an earlier build left.
    if (!m_bHeadingsListed)
        QFile::remove(target);
    const bool bMp3 = m_plan.audio.strExtension == QLatin1String("mp3");
    // ms of audio in the headings file so far.
    qint64 offset = 0;
    if (bFrames && FileExists(target) == 1)
    {
        CMp3File file;
        if (file.Open(target))
            offset = file.Info().nDurationMs;
    }
    bool bGathered = false;
    const auto leaveOut = [this](AUDIOINFO& clip, const QString& why)
    {
        Report(QStringLiteral("Left out the label audio of \"%1\": %2")
                   .arg(GetFileNamePart(clip.m_bstrSrc), why),
               true);
        clip = AUDIOINFO();
    };
    // A label's src as its NCX was read: a relative one is relative to that NCX's folder (the copy's for the
    // labels of the copy's navigation, which point into the book from there, the book's for its title and
    // author).
    const QString copyNcxFolder = WithSlash(GetFolderPart(m_ncx.GetPath()));
    const QString bookNcxFolder = WithSlash(GetFolderPart(m_doc.m_pNcx->GetPath()));
    const auto gatherFrom = [&](AUDIOINFO& clip, const QString& ncxFolder)
    {
        if (clip.GetDuration() <= 0 || clip.m_bstrSrc.isEmpty())
            return false;
        const QString src = NormalizeSeparators(clip.m_bstrSrc);
        const QString path = QDir::cleanPath(QDir::isRelativePath(src) ? ncxFolder + src : src);
        if (QFileInfo(path) == QFileInfo(target))
            return false;
        // Only the book's own audio goes into the copy.
        const QString source =
            CDTBook3Package::ResolveInsideFolder(m_strBookFolder, QDir(m_strBookFolder).relativeFilePath(path));
        if (source.isEmpty() || !QFileInfo(source).isFile())
        {
            leaveOut(clip, QStringLiteral("the book has no such file."));
            return false;
        }
        if (LeftOutAsOutsideBook(source))
        {
            clip = AUDIOINFO();
            return false;
        }
        if (bFrames)
        {
            if (!bMp3 || QFileInfo(source).suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) != 0)
            {
                leaveOut(clip, QStringLiteral("its audio is not in the copy's format."));
                return false;
            }
            int64_t length = 0;
            int64_t appended = 0;
            QString error;
            if (!CMp3File::Append(source, clip.m_nClipBegin, clip.m_nClipEnd, target, &length, &appended,
                                  &error))
            {
                leaveOut(clip, error);
                return false;
            }
            // The times of the frames appended, not of the clip asked for: the next label starts where they
            // end.
            clip.m_nClipBegin = static_cast<int>(offset);
            clip.m_nClipEnd = static_cast<int>(offset + appended);
            offset += appended;
        }
        else
        {
            if (source != m_strLoadedSource && !LoadSource(source))
            {
                clip = AUDIOINFO();
                return false;
            }
            if (CopyClipToBuffer(clip, m_nSourceBuffer, m_nOutputBuffer) == 0)
            {
                leaveOut(clip, QStringLiteral("its audio could not be copied."));
                return false;
            }
        }
        clip.m_bstrSrc = target;
        clip.m_nOffset = 0;
        clip.m_nPosition = 0;
        clip.m_nBuffer = -1;
        bGathered = true;
        return true;
    };
    const auto gather = [&](AUDIOINFO& clip) { return gatherFrom(clip, bookNcxFolder); };
    ForEachCopyLabel([&](LABELINFO& label) { gatherFrom(label.m_audio, copyNcxFolder); });
    // The root's label is the title: its audio was gathered with the labels.
    AUDIOINFO title;
    if (const CNavPoint* root = m_navMap.GetRootNavPoint(); root && root->m_label.m_audio.GetDuration() > 0)
        m_ncx.SetTitle(QString(), &root->m_label.m_audio);
    else if (m_doc.m_pNcx->GetTitleAudio(title) && title.GetDuration() > 0)
    {
        if (gather(title) || title.m_bstrSrc.isEmpty())
            m_ncx.SetTitle(QString(), title.m_bstrSrc.isEmpty() ? nullptr : &title);
    }
    AUDIOINFO author;
    if (m_doc.m_pNcx->GetAuthorAudio(author) && author.GetDuration() > 0)
    {
        if (gather(author) || author.m_bstrSrc.isEmpty())
            m_ncx.SetAuthor(QString(), author.m_bstrSrc.isEmpty() ? nullptr : &author);
    }
    m_strLoadedSource.clear();
    if (!bGathered)
        return EStep::Continue;
    if (!bFrames)
    {
        // The gathered audio written as the copy's headings file, under its own name and number.
        const QString next = m_strOutputAudioPath;
        const quint16 counter = m_nAudioCounter;
        m_strOutputAudioPath = target;
        Report(QStringLiteral("Saving audio file %1.").arg(GetFileNamePart(target)));
        const EStep step = ExportAudioFile(QString(), m_nOutputBuffer, false);
        m_strOutputAudioPath = next;
        m_nAudioCounter = counter;
        if (step != EStep::Continue)
            return step;
        // Listed by the export.
        m_bHeadingsListed = true;
    }
    if (!m_bHeadingsListed)
        m_package.AddManifestItem(m_package.MakeUniqueId(QStringLiteral("audio")), GetFileNamePart(target),
                                  m_plan.audio.strMediaType);
    m_bHeadingsListed = true;
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::ConvertNavPoints()
{
    CNavMap& map = m_doc.m_navMap;
    m_strBookPrefix = FilePrefixOf(m_doc.m_pPackage->GetPath());
    map.SetCurrentNavPoint(map.GetRootNavPoint());
    m_nVolumeSeconds = 0;
    TraceLog(QStringLiteral("Processing nav points.\n"));
    m_textRefs.clear();
    if (m_plan.bText && m_pText)
        for (CXmlNode x = m_pText->GetDocumentElement(); x; x = m_pText->GetNextNode(x))
            if (m_pText->HasAttribute(x, QStringLiteral("smilref")))
            {
                QString file;
                QString id;
                CXmlDomDoc::SplitFragment(m_pText->GetAttribute(x, QStringLiteral("smilref")), file, id);
                m_textRefs[ReferenceKey(file, id)].push_back(x);
            }
    const int range = map.GetSize();
    int done = 0;
    // Every point in document order below the root.
    for (CNavPoint* point = map.GetNextNavPoint(CNavMap::kAnyLevel); point;
         point = map.GetNextNavPoint(CNavMap::kAnyLevel))
    {
        if (SetProgress(done++, range) == 2)
            return Step();
        map.SetCurrentNavPoint(point);
        if (const EStep step = ConvertNavPoint(point); step != EStep::Continue)
            return step;
    }
    // The points after the last par placed lead to it.
    if (!m_lastPlacement.file.isEmpty())
        for (const SPointRef& from : m_unplaced)
            RedirectReferences(from, m_lastPlacement.file, m_lastPlacement.fragment, m_lastPlacement.parId);
    m_unplaced.clear();
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::ConvertNavPoint(CNavPoint* point)
{
    if (m_strPreviousId.isEmpty())
        m_strPreviousId = point->m_bstrId;
    QString content = point->m_bstrContent;
    if (!content.isEmpty() && QFileInfo(point->GetContentFile()).isRelative())
        content = BuildFolderOf(m_doc.m_pPackage->GetPath()) + content;
    // A point whose file or element is missing places nothing; its references lead where the next par goes.
    // The book's files are only read: an id the reading gives a par never goes back into them.
    if (content.isEmpty() || m_inputSmil.Open(content, 1) <= 0)
    {
        m_unplaced.push_back({point->m_bstrId, point->m_bInNcx, point->GetContentFile(),
                              point->GetContentFragment(), QString()});
        return EStep::Continue;
    }
    // A file of the copy takes pars of several files of the book: it declares the tests of each of them.
    CCustomTestList tests;
    m_inputSmil.ReadCustomTests(tests);
    for (const CCustomTest& test : tests)
        if (m_customTests.FindById(test.GetId()) < 0)
            m_customTests.Add(test);
    if (const EStep step = OpenOutputSmil(); step != EStep::Continue)
        return step;

    // The heading rule: a heading at or above the level starts new files, except the first one and one
    // handled twice in a row.
    if (HeadingDivides(*point, m_strPreviousId, m_plan.nDivideLevel))
    {
        m_bNewAudioFile = m_doc.m_buildInfo.m_bDivideAudio;
        m_bNewSmilFile = m_doc.m_buildInfo.m_bDivideSmil;
    }
    // The SMIL size rule: the point that finds the file full goes into the next one.
    if (m_plan.nMaxSmilBytes > 0 && !m_bNewSmilFile && m_nSmilSize >= m_plan.nMaxSmilBytes)
        m_bNewSmilFile = true;

    if (m_clips.IsEmpty())
        m_inputSmil.GetAudioList(m_inputSmil.GetCurrentNode(), m_clips, -1);
    for (;;)
    {
        bool bSplit = false;
        for (int i = 0; i < m_clips.GetSize() && !bSplit; ++i)
        {
            if (m_clips[i]->GetDuration() <= 0)
                continue;
            if (const EStep step = ApplyAudioRules(point, i, bSplit); step != EStep::Continue)
                return step;
        }
        TakeText();
        if (m_bNewVolume)
            if (const EStep step = StartNewVolume(); step != EStep::Continue)
                return step;
        if (const EStep step = StartNewSmilFile(); step != EStep::Continue)
            return step;
        if (m_carry.IsEmpty())
            break;
        // The clips carried over the volume boundary: a par of their own in the new volume's file.
        m_clips = std::move(m_carry);
        m_carry = CAudioInfoList();
        m_bContinuation = true;
    }
    PlacePar(point);
    m_strPreviousId = point->m_bstrId;
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::OpenOutputSmil()
{
    if (m_bOutputSmilOpen)
    {
        if (m_plan.nMaxSmilBytes > 0 && m_lastPlaced)
            m_nSmilSize += m_outputSmil.GetXmlLength(m_lastPlaced);
        m_lastPlaced = CXmlNode();
        return EStep::Continue;
    }
    if (m_outputSmil.Open(m_inputSmil.GetPath()) <= 0)
    {
        if (g_bTrace)
            ThePrompt().Ask(QStringLiteral("Error, failed to load source SMIL."), EPromptButtons::Ok,
                            EPromptIcon::Error);
        return Fail(QStringLiteral("Error, failed to load source SMIL \"%1\".").arg(m_inputSmil.GetPath()));
    }
    m_bOutputSmilOpen = true;
    const QString folder = VolumeFolder();
    const bool bNumbered = m_doc.m_buildInfo.m_bDivideSmil || m_nVolume > 0;
    // Emptied like every later file; the first one starts the book at 0.
    EmptySmilBody(m_outputSmil);
    m_copiedElements.clear();
    m_outputSmil.SetTotalElapsedTimeMeta(MsToClockText(0));
    m_outputSmil.SetPath(bNumbered ? QStringLiteral("%1%2-%3.smil")
                                         .arg(folder, m_plan.strPrefix)
                                         .arg(m_nSmilCounter, 4, 10, QLatin1Char('0'))
                                   : folder + m_plan.strPrefix + QStringLiteral(".smil"));
    if (m_nVolume > 0)
    {
        m_distInfo.SetTotalMedia(m_strIdentifier, m_nVolume);
        m_distInfo.SetMediaRef(m_strIdentifier, GetFileNamePart(m_outputSmil.GetPath()), m_nVolume);
    }
    if (m_plan.nMaxSmilBytes > 0)
        m_nSmilSize = m_outputSmil.GetXmlLength();
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::ApplyAudioRules(CNavPoint* point, int index, bool& bSplit)
{
    AUDIOINFO& clip = *m_clips[index];
    // A carried clip that started the new volume counts toward it once.
    const bool bCountedAlready = m_bCarriedCounted && index == 0;
    m_bCarriedCounted = false;
    const qint64 limit = m_nVolumeTimeLimit;
    if (m_doc.m_buildInfo.m_bDivideAudio)
    {
        const qint64 clipSeconds = RoundedSeconds(clip.GetDuration());
        if (clipSeconds > limit)
        {
            MessageBoxById(kIdsBuildMediaCapacity);
            m_bFailureShown = true;
            return Fail(QStringLiteral("Error, the clip of \"%1\" is longer than a whole volume.")
                            .arg(point->m_bstrId));
        }
        if (!bCountedAlready)
        {
            if (const EStep step = ApplyVolumeRule(point, clipSeconds, index, bSplit);
                step != EStep::Continue)
                return step;
            if (bSplit)
                return EStep::Continue;
        }
        const qint64 outputMs = theAudioCtl.GetLength(m_nOutputBuffer);
        const bool bOutputHasAudio = outputMs > 0;
        bool bNewFile = m_bNewAudioFile;
        if (ReachesAudioMinutes(outputMs, clip.GetDuration(), m_plan.nMaxAudioMinutes))
            bNewFile = true;
        m_bNewAudioFile = false;
        // The announcements go into one file of their own name, whatever headings they hold; the file that
        // holds them never takes other audio, nor does a numbered file take theirs, as the clips of each
        // name the file their own source gives.
        const bool bAnnouncement = IsAnnouncementFile(clip.m_bstrSrc, m_strBookPrefix);
        const bool bOtherKind =
            bOutputHasAudio && bAnnouncement != IsAnnouncementFile(m_strOutputSource, m_strBookPrefix);
        if (bOutputHasAudio && ((bNewFile && !bAnnouncement) || bOtherKind))
        {
            Report(QStringLiteral("Saving %1.\n").arg(GetFileNamePart(m_strOutputAudioPath)), true);
            if (const EStep step = WriteAudio(m_strOutputSource, m_nOutputBuffer, false);
                step != EStep::Continue)
                return step;
        }
        if (clip.m_bstrSrc != m_strLoadedSource)
        {
            if (!LoadSource(clip.m_bstrSrc))
            {
                clip.m_nClipEnd = clip.m_nClipBegin; // left out of the par
                return EStep::Continue;
            }
        }
        if (CopyClipToBuffer(clip, m_nSourceBuffer, m_nOutputBuffer) == 0)
        {
            Report(QStringLiteral("Error, the audio of \"%1\" could not be copied: it is left out.")
                       .arg(GetFileNamePart(clip.m_bstrSrc)),
                   true);
            clip.m_nClipEnd = clip.m_nClipBegin;
            return EStep::Continue;
        }
        m_strOutputSource = clip.m_bstrSrc;
    }
    else if (clip.m_bstrSrc != m_strLoadedSource)
    {
        if (!m_strLoadedSource.isEmpty() && !m_wholeFiles.contains(m_strLoadedSource))
        {
            Report(QStringLiteral("Saving audio file %1.").arg(m_strOutputAudioPath));
            if (const EStep step = WriteAudio(m_strLoadedSource, m_nSourceBuffer, true);
                step != EStep::Continue)
                return step;
        }
        // A file the book comes back to (the notes it reads where they are referred to) is in this volume
        // already: its clips name that file, which takes no more room.
        if (m_wholeFiles.contains(clip.m_bstrSrc))
        {
            m_strLoadedSource = clip.m_bstrSrc;
            NameClip(clip);
            return EStep::Continue;
        }
        qint64 fileMs = 0;
        if (!OpenWholeSource(clip.m_bstrSrc, fileMs))
        {
            clip.m_nClipEnd = clip.m_nClipBegin;
            return EStep::Continue;
        }
        const qint64 fileSeconds = RoundedSeconds(fileMs);
        Report(QStringLiteral("Total Time = %1").arg(m_nVolumeSeconds));
        Report(QStringLiteral("File time = %1").arg(fileSeconds));
        if (fileSeconds > limit)
        {
            MessageBoxById(kIdsBuildMediaCapacity);
            m_bFailureShown = true;
            return Fail(QStringLiteral("Error, the audio file \"%1\" is longer than a whole volume.")
                            .arg(GetFileNamePart(clip.m_bstrSrc)));
        }
        if (const EStep step = ApplyVolumeRule(point, fileSeconds, index, bSplit); step != EStep::Continue)
            return step;
        if (bSplit)
            return EStep::Continue;
    }
    NameClip(clip);
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::ApplyVolumeRule(CNavPoint* point, qint64 seconds, int index,
                                                              bool& bSplit)
{
    if (FitsVolume(m_nVolumeSeconds, seconds, m_nVolumeTimeLimit))
    {
        m_nVolumeSeconds += seconds;
        return EStep::Continue;
    }
    m_nVolumeSeconds = seconds;
    m_bNewVolume = true;
    // What the output buffer holds so far belongs to the volume that is full: written there now, so that
    // the SMIL files of that volume find it beside them.
    if (m_doc.m_buildInfo.m_bDivideAudio && theAudioCtl.GetLength(m_nOutputBuffer) > 0)
    {
        Report(QStringLiteral("Saving %1.\n").arg(GetFileNamePart(m_strOutputAudioPath)), true);
        m_bNewAudioFile = false;
        if (const EStep step = WriteAudio(m_strOutputSource, m_nOutputBuffer, false); step != EStep::Continue)
            return step;
    }
    if (index == 0)
        return EStep::Continue;
    // The par is split: the clips before this one stay in the full volume, the rest move on.
    bSplit = true;
    while (m_clips.GetSize() > index)
        m_carry.Add(m_clips.Take(index));
    // The carried clip that starts the volume was counted just now.
    m_bCarriedCounted = true;
    TakeText();
    PlacePar(point);
    return EStep::Continue;
}

void CDistributionBuild::TakeText()
{
    if (!m_plan.bText || !m_pText)
        return;
    if (m_texts.IsEmpty())
        m_inputSmil.GetTextList(m_texts, QString());
    if (m_texts.IsEmpty() || m_bContinuation)
        return;
    m_textNode = m_pText->FindNodeById(m_texts[0]->m_bstrId);
    m_pText->SetCurrentNode(m_textNode);
}

void CDistributionBuild::PlacePar(CNavPoint* point)
{
    // Clips left out (a file that did not load) have no duration: without them and without text the par
    // would be empty, which no SMIL file may hold.
    CAudioInfoList clips;
    for (const auto& clip : m_clips)
        if (clip->GetDuration() > 0)
            clips.AddCopy(*clip)->m_nBuffer = -1;
    const CXmlNode placed =
        clips.IsEmpty() && m_texts.IsEmpty()
            ? CXmlNode()
            : FindParForTarget(point, m_inputSmil, m_outputSmil, m_bContinuation, m_copiedElements);
    const CXmlNode par = placed ? m_outputSmil.GetCurrentNode() : CXmlNode();
    if (!m_bContinuation)
        m_unplaced.push_back({point->m_bstrId, point->m_bInNcx, m_inputSmil.GetPath(),
                              point->GetContentFragment(),
                              m_inputSmil.GetAttribute(m_inputSmil.GetCurrentNode(), QStringLiteral("id"))});
    if (placed && par)
    {
        const QString smilPath = m_outputSmil.GetPath();
        // The copy's references keep their fragment; an id the copy's file had to change goes with them.
        const QString placedId = m_outputSmil.GetAttribute(placed, QStringLiteral("id"));
        const QString id = m_outputSmil.GetAttribute(par, QStringLiteral("id"));
        // The point, and the points before it that had nothing to place, lead here.
        for (const SPointRef& from : m_unplaced)
            RedirectReferences(from, smilPath, placedId, id);
        m_unplaced.clear();
        m_lastPlacement = {QString(), false, smilPath, placedId, id};
        if (m_textNode && !m_bContinuation)
            m_pText->SetAttribute(m_textNode, QStringLiteral("smilref"),
                                  GetFileNamePart(smilPath) + QLatin1Char('#') + id);
        if (!m_texts.IsEmpty())
            m_outputSmil.SetTextInfo(par, *m_texts[0]);
        if (!clips.IsEmpty())
        {
            m_outputSmil.SetAudioFromList(par, clips);
            if (!m_bContinuation)
                KeepAudioLink(m_inputSmil, m_inputSmil.GetCurrentNode(), m_outputSmil, par);
        }
        m_lastPlaced = placed;
    }
    m_bContinuation = false;
    m_clips.RemoveAll();
    m_texts.RemoveAll();
    m_textNode = CXmlNode();
}

void CDistributionBuild::RedirectReferences(const SPointRef& from, const QString& smilPath,
                                            const QString& placedId, const QString& parId)
{
    if (from.bInNcx)
    {
        RetargetNavPoint(from.id, m_navMap, smilPath);
        if (CNavPoint* copy = m_navMap.GetNavPointById(from.id))
            copy->SetContentSrc(GetFileNamePart(smilPath), placedId);
    }
    // Pages, navigation-list targets and elements of the text (a note's, which names its seq) that name the
    // point's element, or its par, follow it.
    for (const auto& [oldId, newId] : {std::pair(from.fragment, placedId), std::pair(from.parId, parId)})
        if (!oldId.isEmpty())
        {
            RetargetPagePoint(from.file, oldId, smilPath, newId, m_pageMap, m_retargeted);
            RetargetNavTarget(from.file, oldId, smilPath, newId, m_navLists, m_retargeted);
            if (const auto found = m_textRefs.find(ReferenceKey(from.file, oldId)); found != m_textRefs.end())
            {
                for (const CXmlNode& element : found.value())
                    m_pText->SetAttribute(element, QStringLiteral("smilref"),
                                          GetFileNamePart(smilPath) + QLatin1Char('#') + newId);
                m_textRefs.erase(found);
            }
        }
}

CDistributionBuild::EStep CDistributionBuild::StartNewVolume()
{
    ++m_nVolume;
    Report(QStringLiteral("Volume full, starting volume %1").arg(m_nVolume));
    const QString folder =
        QStringLiteral("%1m%2/").arg(m_plan.strDestination).arg(m_nVolume, 2, 10, QLatin1Char('0'));
    m_volumeFolders.append(folder);
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))
        return Fail(QStringLiteral("Error, failed to create the volume folder \"%1\".").arg(folder));
    // The SMIL files of the new volume find their audio beside them.
    m_wholeFiles.clear();
    m_distInfo.SetTotalMedia(m_strIdentifier, m_nVolume);
    m_bNewSmilFile = true;
    m_bNewVolume = false;
    m_strOutputAudioPath = m_plan.AudioPath(folder, m_nAudioCounter);
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::StartNewSmilFile()
{
    if (!m_bNewSmilFile || m_outputSmil.GetMediaKinds() == 0)
        return EStep::Continue;
    m_outputSmil.WriteCustomTests(m_customTests);
    m_package.AddSpineItem(GetFileNamePart(m_outputSmil.GetPath()), QStringLiteral("application/smil"),
                           QString());
    m_nElapsedSum += m_outputSmil.CalcTotalElapsedTime();
    ++m_nSmilCounter;
    if (const EStep step = StartNextSmilChunk(m_outputSmil, VolumeFolder(), m_nSmilCounter);
        step != EStep::Continue)
        return step;
    m_nSmilSize = 0;
    m_lastPlaced = CXmlNode();
    if (m_nVolume > 0)
        m_distInfo.SetMediaRef(m_strIdentifier, GetFileNamePart(m_outputSmil.GetPath()), m_nVolume);
    m_bNewSmilFile = false;
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::WriteAudio(const QString& sourcePath, int buffer,
                                                         bool bWholeFile)
{
    // An announcement file is written under its own name and uses no number.
    const bool bAnnouncement = TakesAnnouncementName(sourcePath);
    if (bAnnouncement)
    {
        const QString folder = m_nVolume > 0 ? VolumeFolder() : m_plan.strDestination;
        m_strOutputAudioPath = folder + m_plan.strPrefix + QStringLiteral("ann.") + m_plan.audio.strExtension;
        --m_nAudioCounter;
    }
    const QString target = m_strOutputAudioPath;
    const int counter = m_nAudioCounter;
    const EStep step = ExportAudioFile(sourcePath, buffer, bWholeFile);
    const bool bWritten = m_nAudioCounter != counter;
    if (bAnnouncement && !bWritten)
        ++m_nAudioCounter; // nothing was written: the number stays as it was
    if (bAnnouncement && bWritten)
        m_bAnnouncementWritten = true;
    if (bWholeFile && bWritten)
        m_wholeFiles.insert(sourcePath, GetFileNamePart(target));
    m_strOutputAudioPath = m_plan.AudioPath(VolumeFolder(), m_nAudioCounter);
    return step;
}

bool CDistributionBuild::LoadSource(const QString& path)
{
    m_strLoadedSource = path;
    if (LeftOutAsOutsideBook(path))
    {
        m_strLoadedSource.clear();
        return false;
    }
    Report(QStringLiteral("Loading audio file %1").arg(GetFileNamePart(path)));
    if (!m_failedSources.contains(path) && theAudioCtl.Load(m_nSourceBuffer, path, 0) == 1)
    {
        int rate = 0, bits = 0, channels = 0;
        if (theAudioCtl.GetBufferFormat(m_nSourceBuffer, rate, bits, channels) &&
            theAudioCtl.GetLength(m_nOutputBuffer) == 0)
            theAudioCtl.SetBufferFormat(m_nOutputBuffer, bits, rate, channels);
        return true;
    }
    return SourceFailed(path);
}

bool CDistributionBuild::OpenWholeSource(const QString& path, qint64& lengthMs)
{
    const QString mp3 = QStringLiteral("mp3");
    if (LeftOutAsOutsideBook(path))
    {
        m_strLoadedSource.clear();
        return false;
    }
    if (m_plan.audio.strExtension != mp3 || QFileInfo(path).suffix().compare(mp3, Qt::CaseInsensitive) != 0)
    {
        if (!LoadSource(path))
            return false;
        lengthMs = theAudioCtl.GetLength(m_nSourceBuffer);
        return true;
    }
    // Copied byte for byte: a scan of its frame headers gives its length without decoding it, and the source
    // buffer stays empty.
    m_strLoadedSource = path;
    Report(QStringLiteral("Loading audio file %1").arg(GetFileNamePart(path)));
    CMp3File file;
    if (!m_failedSources.contains(path) && file.Open(path))
    {
        lengthMs = file.Info().nDurationMs;
        return true;
    }
    return SourceFailed(path);
}

bool CDistributionBuild::SourceFailed(const QString& path)
{
    Report(QStringLiteral("Error, Failed to load \"%1\": its clip is left out.").arg(path), true);
    if (!m_failedSources.contains(path))
    {
        m_failedSources.append(path);
        ThePrompt().Ask(QStringLiteral("Error, Failed to load \"%1\"").arg(path), EPromptButtons::Ok,
                        EPromptIcon::Error);
    }
    // Nothing usable is loaded: the next clip of that file tries (and reports) again.
    m_strLoadedSource.clear();
    return false;
}

void CDistributionBuild::NameClip(AUDIOINFO& clip)
{
    if (const auto written = m_wholeFiles.constFind(clip.m_bstrSrc); written != m_wholeFiles.cend())
    {
        clip.m_bstrSrc = written.value();
        return;
    }
    if (TakesAnnouncementName(clip.m_bstrSrc))
        m_strOutputAudioPath =
            VolumeFolder() + m_plan.strPrefix + QStringLiteral("ann.") + m_plan.audio.strExtension;
    else
        m_strOutputAudioPath = m_plan.AudioPath(VolumeFolder(), m_nAudioCounter);
    clip.m_bstrSrc = GetFileNamePart(m_strOutputAudioPath);
}

CDistributionBuild::EStep CDistributionBuild::SaveLastAudioFile()
{
    Report(QStringLiteral("Saving audio file %1.").arg(GetFileNamePart(m_strOutputAudioPath)));
    if (m_doc.m_buildInfo.m_bDivideAudio)
        return WriteAudio(m_strOutputSource, m_nOutputBuffer, false);
    return m_strLoadedSource.isEmpty() || m_wholeFiles.contains(m_strLoadedSource)
               ? EStep::Continue
               : WriteAudio(m_strLoadedSource, m_nSourceBuffer, true);
}

CDistributionBuild::EStep CDistributionBuild::FinishEncoding()
{
    if (const EStep step = FinishCopies(); step != EStep::Continue)
        return step;
    QString failed;
    for (const auto& [job, path] : m_encodings)
    {
        Report(QStringLiteral("Encoding audio file %1.").arg(GetFileNamePart(path)));
        const bool bDone = theAudioCtl.FinishEncodeMp3(job);
        if ((!bDone || !QFileInfo(path).isFile() || QFileInfo(path).size() == 0) && failed.isEmpty())
            failed = path;
    }
    m_encodings.clear();
    if (!failed.isEmpty())
        return Fail(QStringLiteral("Error, failed to write the audio file \"%1\".").arg(failed));
    return EStep::Continue;
}

CDistributionBuild::EStep CDistributionBuild::DeleteFilesNotInManifest()
{
    for (const QString& name : DeleteUnlistedFiles(m_plan.strDestination, m_package, m_volumeFolders))
        TraceLog(QStringLiteral("Deleted ") + name + QStringLiteral(", which the copy does not list.\n"));
    return EStep::Continue;
}
