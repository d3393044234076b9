// Loading a book by the kind of file it was opened from (package, partial package, ncc.html, and the kinds
// that build a book from text or audio), reading the spine and one SMIL file at a time with the volume check
// of a multi-volume book, moving through the spine, and reading a DAISY 2.02 book into an in-memory package.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "document/book/navrefindex.h"
#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/distinfo/distinfo.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/ncc/dtbook2ncc.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/package/manifestlist.h"
#include "model/smil/smil.h"
#include "model/xml/xmlreadahead.h"
#include "model/text/booktext.h"
#include "platform/file/safefilewriter.h"

#include <QByteArrayView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <unistd.h>

namespace
{

// "ERROR! Undefined document type."
constexpr int kIdsUndefinedDocType = 21970;
// "A SMIL file cannot be opened by itself. Open the book's package file or ncc.html."
constexpr int kIdsLoneSmil = 21971;
// The characters a file-system name cannot hold: "/\:?<>|*".
constexpr int kIdsUnsafeIdChars = 2226;

// The path with its last extension replaced (letter case of the old extension ignored); without that
// extension, the new one is appended, so the result never equals the path.
QString ReplaceExtension(const QString& path, const QString& oldExt, const QString& newExt)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (path.endsWith(oldExt, Qt::CaseInsensitive) && path.size() - oldExt.size() > slash + 1)
        return path.left(path.size() - oldExt.size()) + newExt;
    return path + newExt;
}

// The path of an existing file whose name differs from the path's only in letter case, looked up once in
// its folder; the path itself when it exists, is an address, or nothing matches.
QString FindFileIgnoringCase(const QString& path)
{
    if (path.isEmpty() || IsAddress(path) || QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QDir folder = info.dir();
    const QString name = info.fileName();
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    return path;
}

// One form of a local path for comparing: separators normalised, "." and ".." folded.
QString ComparablePath(const QString& path)
{
    const QString normal = NormalizeSeparators(path);
    return IsAddress(normal) ? normal : QDir::cleanPath(normal);
}

// The first entry of a path is the one found: a later one of the same path does not replace it.
void AddFirst(QHash<QString, int>& index, const QString& path, int entry)
{
    if (!index.contains(path))
        index.insert(path, entry);
}

// A paragraph of a warning: its first line, then the files (the first ten).
QString FilesParagraph(QString text, const QStringList& files)
{
    constexpr qsizetype kNamed = 10;
    text += files.mid(0, kNamed).join(QLatin1Char('\n'));
    if (files.size() > kNamed)
        text += QStringLiteral("\nand %1 more.").arg(files.size() - kNamed);
    return text;
}

// What the book opened without, in one warning however many files it names: the SMIL files of the spine
// that could not be read, and the audio files its SMIL files name that are not there (so that a part that
// plays silent is not taken for silence in the recording).
void ReportFilesOpenedWithout(const QStringList& smilFiles, const QStringList& audioFiles)
{
    QStringList paragraphs;
    if (!smilFiles.isEmpty())
        paragraphs << FilesParagraph(
            QStringLiteral("The book opens without %1 of its SMIL files, which could not be read:\n")
                .arg(smilFiles.size()),
            smilFiles);
    if (!audioFiles.isEmpty())
        paragraphs << FilesParagraph(
            QStringLiteral("%1 of the book's audio files could not be found; the parts "
                           "that use them have no sound:\n")
                .arg(audioFiles.size()),
            audioFiles);
    if (paragraphs.isEmpty())
        return;
    const QString text = paragraphs.join(QStringLiteral("\n\n"));
    TraceLog(text + QLatin1Char('\n'));
    ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Warning);
}

// Adds the local audio files the SMIL file names that do not exist to the list, each once. A file not found
// by its own name is looked for in any letter case among its folder's names, which are listed once per folder
// into folderNames (case-folded name to name, the first of the listing's order): a book whose audio is gone
// names hundreds of files of one folder.
void NoteMissingAudio(const CSmil& smil, QSet<QString>& checked, QStringList& missing,
                      QHash<QString, QHash<QString, QString>>& folderNames)
{
    const QString folder = GetFolderPart(smil.GetPath());
    // The clips of a file mostly name one audio file after another: a src written as the one before was
    // checked with it.
    QByteArray last;
    bool bHaveLast = false;
    QByteArray buffer;
    for (const CXmlNode& audio : smil.ElementsNamed("audio"))
    {
        const QByteArrayView raw = smil.GetAttributeUtf8(audio, "src", buffer);
        if (bHaveLast && !raw.isNull() && raw == last)
            continue;
        last = raw.toByteArray();
        bHaveLast = !raw.isNull();
        const QString src = NormalizeSeparators(smil.GetAttribute(audio, QStringLiteral("src")));
        if (src.isEmpty() || IsAddress(src))
            continue;
        const QString path = QDir::isAbsolutePath(src) ? src : folder + src;
        if (checked.contains(path))
            continue;
        checked.insert(path);
        if (FileExists(path) == 1)
            continue;
        const QFileInfo info(path);
        const QString dir = info.path();
        auto names = folderNames.find(dir);
        if (names == folderNames.end())
        {
            names = folderNames.insert(dir, {});
            for (const QString& entry : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
                names->insert(entry.toCaseFolded(), entry);
        }
        const QString found = names->value(info.fileName().toCaseFolded());
        if (found.isEmpty() || FileExists(QDir(dir).filePath(found)) != 1)
            missing.append(path);
    }
}

const char* const kSpineCodeNames[] = {"Current", "First", "Prior", "Next", "Last"};

} // namespace

// ---- Spine and SMIL reading -------------------------------------------------------------------------------

CLektoDoc::SComparableEntry CLektoDoc::SComparableEntry::Of(const QString& href)
{
    return SComparableEntry{href, ComparablePath(href)};
}

bool CLektoDoc::SComparableEntry::IsOf(const QString& path) const
{
    // The same text the entry holds (and so keeps alive) is the same path; any other is compared.
    return (path.constData() == href.constData() && path.size() == href.size()) || path == href;
}

void CLektoDoc::IndexSpineEntries(bool bCheckAll) const
{
    const size_t count = static_cast<size_t>(m_spine.size());
    bool bRebuild = false;
    if (m_spineComparablePaths.size() > count)
    {
        m_spineComparablePaths.resize(count);
        bRebuild = true;
    }
    if (bCheckAll || m_pIndexedSpine != m_spine.constData())
        for (size_t i = 0; i < m_spineComparablePaths.size(); ++i)
        {
            const QString& href = m_spine.at(static_cast<qsizetype>(i)).m_strHref;
            if (!m_spineComparablePaths[i].IsOf(href))
            {
                m_spineComparablePaths[i] = SComparableEntry::Of(href);
                bRebuild = true;
            }
        }
    m_pIndexedSpine = m_spine.constData();
    if (bRebuild)
    {
        m_spineEntryByPath.clear();
        for (size_t i = 0; i < m_spineComparablePaths.size(); ++i)
            AddFirst(m_spineEntryByPath, m_spineComparablePaths[i].comparable, static_cast<int>(i));
    }
    for (size_t i = m_spineComparablePaths.size(); i < count; ++i)
    {
        m_spineComparablePaths.push_back(
            SComparableEntry::Of(m_spine.at(static_cast<qsizetype>(i)).m_strHref));
        AddFirst(m_spineEntryByPath, m_spineComparablePaths.back().comparable, static_cast<int>(i));
    }
}

int CLektoDoc::FindSpineEntry(const QString& path) const
{
    if (path.isEmpty())
        return -1;
    const QString wanted = ComparablePath(path);
    IndexSpineEntries(false);
    const int found = m_spineEntryByPath.value(wanted, -1);
    if (found >= 0 && m_spineComparablePaths[static_cast<size_t>(found)].IsOf(m_spine.at(found).m_strHref))
        return found;
    // A miss, or an entry changed in place since it was indexed: every entry is checked, and the index asked
    // again.
    IndexSpineEntries(true);
    return m_spineEntryByPath.value(wanted, -1);
}

bool CLektoDoc::IsInsideBookFolder(const QString& path) const
{
    const QString folder =
        m_bstrBookFolder.isEmpty() && m_pPackage ? GetFolderPart(m_pPackage->GetPath()) : m_bstrBookFolder;
    const QString normal = NormalizeSeparators(path);
    if (folder.isEmpty() || normal.isEmpty() || IsAddress(normal) || IsAddress(folder))
        return false;
    const QString root = QDir::cleanPath(QFileInfo(NormalizeSeparators(folder)).absoluteFilePath());
    const QString file = QDir::cleanPath(QFileInfo(normal).absoluteFilePath());
    return file.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')) && file != root;
}

QString CLektoDoc::SmilFileOf(const QString& reference, QString* pFragment) const
{
    QString file;
    QString fragment;
    SplitFragment(NormalizeSeparators(reference), file, fragment);
    if (pFragment)
        *pFragment = fragment;
    // A relative reference is read from the package folder; an absolute path or an address as it stands.
    const QString folder = m_pPackage ? GetFolderPart(m_pPackage->GetPath()) : QString();
    if (!folder.isEmpty() && !file.startsWith(QLatin1Char('/')) && !IsAddress(file))
        file = folder + file;
    return FindFileIgnoringCase(file);
}

bool CLektoDoc::ReadSmil(const QString& reference)
{
    if (!m_pSmil)
        m_pSmil = std::make_unique<CSmil>();
    TraceLog(QStringLiteral("Reading SMIL...\n"));
    if (reference.isEmpty())
        return false;
    QString fragment;
    const QString file = SmilFileOf(reference, &fragment);
    const QString target = fragment.isEmpty() ? file : file + QLatin1Char('#') + fragment;

    const int entry = FindSpineEntry(file);
    // A file the open has not mapped yet: the files before it are mapped first, in reading order.
    if (m_pPendingSpine && entry >= m_pPendingSpine->nNext)
        FinishSpineMapping();
    if (entry >= 0)
        m_nSpineIndex = entry;
    if (m_pDistInfo)
    {
        const bool bOnVolume = CheckVolume(GetFileNamePart(file));
        TheAppCore().m_nPendingNavigation = bOnVolume ? 0 : 1;
        if (!bOnVolume)
            return false;
    }
    // Edits of the file loaded so far never go with it: they are saved first (a failed save keeps it loaded
    // and refuses the move), or, where the file cannot be saved now (a read-only or locked book, a DAISY 2
    // file converted in memory), the document is kept aside and comes back when its file is read again.
    const QString oldPath = m_pSmil->GetPath();
    const bool bOtherFile = ComparablePath(oldPath) != ComparablePath(file);
    // A file out of the book's folder is never written, edited or not: its edits stay with the book until a
    // save says they cannot be written.
    const bool bCanSave = m_bWritable && !m_bLocked && !m_pSmil->IsConvertedDaisy2() &&
                          (oldPath.isEmpty() || IsInsideBookFolder(oldPath));
    const bool bKeepAside = bOtherFile && m_pSmil->IsModified() && !bCanSave;
    std::unique_ptr<CSmil> kept = bOtherFile ? TakeKeptSmil(file) : nullptr;
    int result = 0;
    if (kept || bKeepAside)
    {
        const bool bWasKept = kept != nullptr;
        std::unique_ptr<CSmil> next = bWasKept ? std::move(kept) : std::make_unique<CSmil>();
        if (m_pSmil->IsModified() && bCanSave && m_pSmil->Save() == 0)
            result = 0;
        else
            result = next->Open(target, 1, 0);
        if (result == 0)
        {
            if (bWasKept)
                m_keptSmil.push_back(std::move(next));
        }
        else
        {
            if (bKeepAside)
                m_keptSmil.push_back(std::move(m_pSmil));
            m_pSmil = std::move(next);
        }
    }
    else
        result = m_pSmil->Open(target, bCanSave ? 0 : 1, 0);
    if (result == 0)
    {
        TraceLog(QStringLiteral("SMIL file failed to load.\n"));
        return false;
    }
    if (result > 1 || ComparablePath(oldPath) != ComparablePath(m_pSmil->GetPath()))
        UpdateSmilMap(m_pSmil.get());
    const int loaded = FindSpineEntry(m_pSmil->GetPath());
    if (loaded >= 0)
        m_nSpineIndex = loaded;
    return true;
}

int CLektoDoc::KeptSmilIndex(const QString& path) const
{
    const QString wanted = ComparablePath(path);
    for (size_t i = 0; i < m_keptSmil.size(); ++i)
        if (ComparablePath(m_keptSmil[i]->GetPath()) == wanted)
            return static_cast<int>(i);
    return -1;
}

CSmil* CLektoDoc::FindKeptSmil(const QString& path) const
{
    const int index = KeptSmilIndex(path);
    return index < 0 ? nullptr : m_keptSmil[static_cast<size_t>(index)].get();
}

std::unique_ptr<CSmil> CLektoDoc::TakeKeptSmil(const QString& path)
{
    const int index = KeptSmilIndex(path);
    if (index < 0)
        return nullptr;
    std::unique_ptr<CSmil> smil = std::move(m_keptSmil[static_cast<size_t>(index)]);
    m_keptSmil.erase(m_keptSmil.begin() + index);
    return smil;
}

int CLektoDoc::LoadSpine()
{
    m_pPendingSpine.reset();
    if (!m_pPackage || m_navMap.GetSize() == 0 || !m_navMap.GetRootNavPoint())
        return 0;
    TraceLog(QStringLiteral("Loading spine.\n"));
    m_spine.clear();
    m_pPackage->InitNamespaces();
    QStringList hrefs;
    for (QString href = m_pPackage->GetSpineItem(kPosFirst); !href.isEmpty();
         href = m_pPackage->GetSpineItem(kPosNext))
        hrefs.append(FindFileIgnoringCase(NormalizeSeparators(href)));
    StartSpineMapping(hrefs.isEmpty() ? QString() : hrefs.front());
    // The files are parsed on a thread of their own ahead of the mapping here, which takes them in order. (A
    // SMIL document loads with no load flags and element-only content.)
    auto pending = std::make_unique<SPendingSpine>();
    if (hrefs.size() > 1)
    {
        pending->readAhead = std::make_unique<CXmlReadAhead>();
        for (const QString& href : hrefs)
            pending->readAhead->Add(SmilFileOf(href), 0, true);
    }
    // An open that starts in the first file (or its last mark's) plays once that file is mapped: the files
    // after it, most of a long book, are mapped while it plays. A book of several volumes maps them all.
    const qsizetype lastMapped =
        m_bDeferSpineMapping && !m_pDistInfo ? SpineEntryTheOpenStartsIn(hrefs) : hrefs.size() - 1;
    // The first file, once read and mapped, waits aside while the others are read: the book opens on it, and
    // reading it again would parse and map what is often the largest file of the book twice.
    std::unique_ptr<CSmil> first;
    bool bStopped = false;
    for (qsizetype i = 0; i <= lastMapped && i < hrefs.size(); ++i)
    {
        const QString& resolved = hrefs.at(i);
        // Asked to end: the open stops here, and the program ends as soon as the open has returned.
        if (IsProgramEndRequested())
        {
            TraceLog(QStringLiteral("The program is asked to end: the spine is not read further.\n"));
            bStopped = true;
            break;
        }
        // The trace of each file's reading and mapping goes to the log in one write.
        const CLogBatch traceBatch(theLog);
        m_spine.append(CSmilSequence(static_cast<int>(m_spine.size()), resolved));
        // A file that is missing or does not parse is skipped; the book still opens. A file on another volume
        // of the book is no loss.
        const bool bRead = ReadSmil(resolved);
        if (!bRead)
        {
            TraceLog(QStringLiteral("Spine item not read: ") + resolved + QStringLiteral(".\n"));
            if (!m_pDistInfo || TheAppCore().m_nPendingNavigation == 0)
                pending->skipped.append(resolved);
        }
        else
            NoteMissingAudio(*m_pSmil, pending->audioChecked, pending->audioMissing, pending->folderNames);
        if (bRead && m_spine.size() == 1)
        {
            ReadTextAhead();
            if (hrefs.size() > 1)
            {
                first = std::move(m_pSmil);
                m_pSmil = std::make_unique<CSmil>();
            }
        }
    }
    // The last file makes way for the first only without edits of its own; with them, it stays for the move
    // to the first file to deal with.
    if (first && !m_pSmil->IsModified())
        m_pSmil = std::move(first);
    pending->nNext = m_spine.size();
    if (!bStopped && pending->nNext < hrefs.size())
    {
        // The rest of the spine waits for FinishSpineMapping, in the book's entries already.
        for (qsizetype i = pending->nNext; i < hrefs.size(); ++i)
            m_spine.append(CSmilSequence(static_cast<int>(i), hrefs.at(i)));
        pending->hrefs = std::move(hrefs);
        pending->nMappingPage = m_pageMap.m_nCurrent;
        m_pPendingSpine = std::move(pending);
    }
    if (!m_spine.isEmpty())
        m_nSpineIndex = 0;
    if (m_pPendingSpine)
        return static_cast<int>(m_spine.size());
    // Every file was taken or is past use: the thread and the trees not taken go before anything is said.
    pending->readAhead.reset();
    ReportFilesOpenedWithout(pending->skipped, pending->audioMissing);
    return static_cast<int>(m_spine.size());
}

CLektoDoc::SPendingSpine::SPendingSpine() = default;
CLektoDoc::SPendingSpine::~SPendingSpine() = default;

qsizetype CLektoDoc::SpineEntryTheOpenStartsIn(const QStringList& hrefs) const
{
    // The open resumes at the last mark of the book's shelf entry; any entry of the book's identifier counts
    // (the title is matched only by the open), and the latest file any of them names is mapped through.
    const CBookShelf* shelf = TheDocApplication().GetBookShelf();
    qsizetype entry = 0;
    if (!shelf || m_bstrUid.isEmpty())
        return entry;
    for (int i = 0; i < shelf->m_items.GetSize(); ++i)
    {
        const CBookShelfItem* item = shelf->m_items.GetAt(i);
        if (item->m_bstrUid != m_bstrUid || item->m_lastMark.m_bstrUri.isEmpty())
            continue;
        const QString file = item->m_lastMark.GetUriFile();
        qsizetype found = -1;
        for (qsizetype k = 0; k < hrefs.size() && found < 0; ++k)
            if (GetFileNamePart(hrefs.at(k)).compare(GetFileNamePart(file), Qt::CaseInsensitive) == 0)
                found = k;
        // A mark in no file of the spine: where the open goes is not known.
        if (found < 0)
            return hrefs.size() - 1;
        entry = std::max(entry, found);
    }
    return entry;
}

void CLektoDoc::FinishSpineMapping(bool bTellViews)
{
    if (!m_pPendingSpine)
        return;
    if (MapPendingSpineFiles(-1))
        EndSpineMapping(bTellViews);
}

bool CLektoDoc::IsSpineMappingPending() const
{
    return m_pPendingSpine != nullptr;
}

void CLektoDoc::MapSpineFromEventLoop()
{
    if (!m_pPendingSpine)
        return;
    if (!m_pSpineSliceContext)
        m_pSpineSliceContext = std::make_unique<QObject>();
    QTimer::singleShot(0, m_pSpineSliceContext.get(),
                       [this]
                       {
                           if (!m_pPendingSpine)
                               return;
                           if (MapPendingSpineFiles(kSpineSliceNs))
                               EndSpineMapping(true);
                           else
                               MapSpineFromEventLoop();
                       });
}

bool CLektoDoc::MapPendingSpineFiles(qint64 budgetNs)
{
    // Taken for the time of the mapping: a prompt's own event loop within it finds no mapping to go on with.
    std::unique_ptr<SPendingSpine> pending = std::move(m_pPendingSpine);
    QElapsedTimer clock;
    clock.start();
    TraceLog(QStringLiteral("Mapping the rest of the spine.\n"));
    // Each file is mapped from the root and from the page the file before left, as LoadSpine maps them; the
    // current nav point and page are the user's between the slices.
    CNavPoint* current = m_navMap.GetCurrentNavPoint();
    const int currentPage = m_pageMap.m_nCurrent;
    m_navMap.SetCurrentNavPoint(m_navMap.GetRootNavPoint());
    m_pageMap.m_nCurrent = pending->nMappingPage;
    bool bDone = true;
    for (; pending->nNext < pending->hrefs.size(); ++pending->nNext)
    {
        if (IsProgramEndRequested())
        {
            TraceLog(QStringLiteral("The program is asked to end: the spine is not read further.\n"));
            pending->nNext = pending->hrefs.size();
            break;
        }
        if (budgetNs >= 0 && clock.nsecsElapsed() >= budgetNs)
        {
            bDone = false;
            break;
        }
        const CLogBatch traceBatch(theLog);
        const QString& resolved = pending->hrefs.at(pending->nNext);
        TraceLog(QStringLiteral("Reading SMIL...\n"));
        // Read for its pars only, as MapSpineAgain reads a file; playback reads it again when it gets there.
        CSmil smil;
        if (smil.Open(SmilFileOf(resolved), 1, 0) > 0)
        {
            UpdateSmilMap(&smil);
            NoteMissingAudio(smil, pending->audioChecked, pending->audioMissing, pending->folderNames);
        }
        else
        {
            TraceLog(QStringLiteral("Spine item not read: ") + resolved + QStringLiteral(".\n"));
            pending->skipped.append(resolved);
        }
    }
    pending->nMappingPage = m_pageMap.m_nCurrent;
    m_navMap.SetCurrentNavPoint(current);
    m_pageMap.m_nCurrent = currentPage;
    // A mapping begun meanwhile (the book mapped again from its start) replaces this one.
    if (!m_pPendingSpine)
        m_pPendingSpine = std::move(pending);
    return bDone;
}

void CLektoDoc::EndSpineMapping(bool bTellViews)
{
    const std::unique_ptr<SPendingSpine> pending = std::move(m_pPendingSpine);
    if (!pending)
        return;
    pending->readAhead.reset();
    TraceLog(QStringLiteral("The rest of the spine is mapped.\n"));
    if (bTellViews)
        UpdateAllViews(nullptr, kHintNavTree);
    ReportFilesOpenedWithout(pending->skipped, pending->audioMissing);
}

namespace
{
// A read-ahead of the text file, or null when it is not a local XML file (a text imported from HTML is not
// parsed as is).
std::unique_ptr<CXmlReadAhead> ReadAheadOfText(const QString& path)
{
    const QString lower = path.toLower();
    if (path.isEmpty() || IsAddress(path) || lower.endsWith(QLatin1String("tml")) ||
        lower.endsWith(QLatin1String("htm")) || FileExists(path) != 1)
        return nullptr;
    // A text loads with no load flags and mixed content.
    auto readAhead = std::make_unique<CXmlReadAhead>();
    readAhead->Add(path, 0, false);
    return readAhead;
}
} // namespace

void CLektoDoc::ReadTextAhead()
{
    // The text of the first par, which the open shows first.
    m_pTextReadAhead.reset();
    if (!m_bReadTextAhead || !m_bAlive || !m_pSmil)
        return;
    CTextInfoList texts;
    m_pSmil->GetTextList(texts, m_bstrBookFolder);
    const QString text = texts.IsEmpty() ? QString() : texts.GetAt(0)->m_bstrSrc;
    if (!m_pPackageTextReadAhead || text != m_strPackageTextAhead)
        m_pTextReadAhead = ReadAheadOfText(text);
}

void CLektoDoc::ReadPackageTextAhead()
{
    m_pPackageTextReadAhead.reset();
    if (!m_bReadTextAhead || !m_bAlive || !m_pPackage)
        return;
    CManifestList items;
    m_pPackage->GetManifest(items);
    QString href;
    for (const CManifestItem& item : items)
        if (item.m_strMediaType == QLatin1String("application/x-dtbook+xml"))
        {
            // Of several texts, the first par tells which comes first.
            if (!href.isEmpty())
                return;
            href = item.m_strHref;
        }
    if (href.isEmpty())
        return;
    m_strPackageTextAhead = m_bstrBookFolder + NormalizeSeparators(href);
    m_pPackageTextReadAhead = ReadAheadOfText(m_strPackageTextAhead);
}

void CLektoDoc::StartSpineMapping(const QString& firstFile)
{
    CNavPoint* root = m_navMap.GetRootNavPoint();
    m_navMap.SetCurrentNavPoint(root);
    root->SetContentSrc(GetFileNamePart(firstFile), root->GetContentFragment());
    m_navMap.NoteChanged();
    m_pageMap.SetCurrentPage(nullptr);
}

void CLektoDoc::MapSpineAgain()
{
    FinishSpineMapping();
    if (!m_navMap.GetRootNavPoint())
        return;
    if (m_spine.isEmpty())
    {
        m_navMap.SetCurrentNavPoint(m_navMap.GetRootNavPoint());
        UpdateSmilMap(m_pSmil.get());
        return;
    }
    TraceLog(QStringLiteral("Mapping the spine again.\n"));
    StartSpineMapping(m_spine.at(0).m_strHref);
    const QString current = m_pSmil ? ComparablePath(m_pSmil->GetPath()) : QString();
    for (const CSmilSequence& entry : m_spine)
    {
        const QString path = entry.m_strHref;
        if (m_pSmil && ComparablePath(path) == current)
            UpdateSmilMap(m_pSmil.get());
        else if (CSmil* kept = FindKeptSmil(path))
            UpdateSmilMap(kept);
        else if (FileExists(path) == 1)
        {
            // Read for its pars only, as the spine's loading reads it; playback reads it again when it gets
            // there. A file that does not parse, or lies on another volume, is left out, as it was then.
            CSmil smil;
            if (smil.Open(path, 1, 0) > 0)
                UpdateSmilMap(&smil);
        }
    }
}

int CLektoDoc::NavigateSpine(int code)
{
    if (m_spine.isEmpty())
        return 0;
    if (g_bTrace)
    {
        const bool bKnown = code >= kPosCurrent && code <= kPosLast;
        TraceLog(QStringLiteral("Navigating the spine by command, %1.\n")
                     .arg(bKnown ? QLatin1String(kSpineCodeNames[code - kPosCurrent]) : QLatin1String("")));
    }
    const int count = static_cast<int>(m_spine.size());
    if (m_nSpineIndex < 0 || m_nSpineIndex >= count)
        return 0;
    int index = 0;
    switch (code)
    {
    case kPosFirst:
        index = 0;
        break;
    case kPosPrior:
        index = m_nSpineIndex - 1;
        break;
    case kPosNext:
        index = m_nSpineIndex + 1;
        break;
    case kPosLast:
        index = count - 1;
        break;
    default:
        return 0;
    }
    if (index < 0)
    {
        m_nSpineIndex = 0;
        return 0;
    }
    if (index >= count)
    {
        m_nSpineIndex = count - 1;
        return 0;
    }
    const QString path = m_spine.at(index).m_strHref;
    TraceLog(QStringLiteral("Getting spine item #%1 %2.\n").arg(index).arg(path));
    m_nSpineIndex = index;
    if (ReadSmil(path))
        return 1;
    // A file of this book that cannot be read (damaged or gone) is passed over, as at opening; a file on
    // another volume is left to the volume prompt.
    const int step = code == kPosNext ? 1 : code == kPosPrior ? -1 : 0;
    if (step == 0 || m_pDistInfo)
        return 0;
    for (index += step; index >= 0 && index < count; index += step)
    {
        TraceLog(QStringLiteral("Passing over it to spine item #%1.\n").arg(index));
        m_nSpineIndex = index;
        if (ReadSmil(m_spine.at(index).m_strHref))
            return 1;
    }
    return 0;
}

void CLektoDoc::ResumePendingNavigation()
{
    CAppCore& app = TheAppCore();
    if (app.m_nPendingNavigation == 0)
        return;
    CNavPoint* current = m_navMap.GetCurrentNavPoint();
    if (!current)
        return;
    app.m_nPendingNavigation = 0;
    ReadSmil(current->m_bstrContent);
}

// ---- Loading by kind --------------------------------------------------------------------------------------

CNavPoint* CLektoDoc::EnsureRootNavPoint()
{
    CNavPoint* root = m_navMap.GetRootNavPoint();
    if (!root)
    {
        m_navMap.SetRootNavPoint(std::make_unique<CNavPoint>());
        root = m_navMap.GetRootNavPoint();
        m_navMap.SetCurrentNavPoint(root);
    }
    return root;
}

bool CLektoDoc::LoadBook(const QString& path)
{
    m_bComplete = false;
    m_keptSmil.clear();
    m_bHasText = false;
    m_bHasAudio = false;
    switch (m_nFileKind)
    {
    case kFileKindOpf:
        return LoadPackageBook(path);
    case kFileKindPopf:
        return LoadPartialPackage(path);
    case kFileKindNcc:
        return LoadNccBook(path);
    case kFileKindSmil:
        // A SMIL file alone has no package for its folder, its identifier or the save: refused.
        TraceLog(QStringLiteral("SMIL file opened without its book.\n"));
        MessageBoxById(kIdsLoneSmil);
        return false;
    case kFileKindXml:
        return LoadDtbookAsBook(path);
    case kFileKindText:
        return LoadPlainTextAsBook(path);
    case kFileKindHtml:
        return LoadHtmlAsBook(path);
    case kFileKindWav:
    case kFileKindMp3:
        // Only "wav" and "mp3" are audio; another extension of these kinds ("mpg", "mp4") is refused so the
        // open operation is never asked for it again.
        if (GetFileNamePart(path)
                .section(QLatin1Char('.'), -1)
                .compare(m_nFileKind == kFileKindWav ? QLatin1String("wav") : QLatin1String("mp3"),
                         Qt::CaseInsensitive) != 0)
        {
            TraceLog(QStringLiteral("Not an audio file: ") + path + QStringLiteral(".\n"));
            return false;
        }
        return LoadAudioAsBook(path);
    default:
        MessageBoxById(kIdsUndefinedDocType);
        return false;
    }
}

bool CLektoDoc::LoadPackageBook(const QString& path)
{
    TraceLog(QStringLiteral("Opening DTBook package file.\n"));
    m_pNcx = std::make_unique<CDTBook3NCX>();
    m_pSmil = std::make_unique<CSmil>();
    if (!ReadPackage(path))
        return false;
    if (m_pPackage->GetSpineItem(kPosFirst).isEmpty())
    {
        // No SMIL file yet: written once as a partial package beside itself and completed from there. The
        // ".opf" file stays as it was.
        const QString popf =
            ReplaceExtension(m_pPackage->GetPath(), QStringLiteral(".opf"), QStringLiteral(".popf"));
        m_pPackage->SetPath(popf);
        if (!m_pPackage->Save(popf))
            return false;
        m_nFileKind = kFileKindPopf;
        return LoadBook(popf);
    }
    // The text is parsed while the NCX and the first SMIL file are read.
    ReadPackageTextAhead();
    m_pDistInfo = FindDistInfo(m_bstrBookFolder);
    if (m_pDistInfo)
        m_nVolume = m_pDistInfo->GetCurrentMedia(m_bstrUid);
    const CXmlNode ncxItem = m_pPackage->GetManifestItem(QStringLiteral("ncx"));
    if (!ncxItem.IsNull())
    {
        const QString href = NormalizeSeparators(m_pPackage->GetAttribute(ncxItem, QStringLiteral("href")));
        const QString ncxPath = CDTBook3Package::ResolveInsideFolder(m_bstrBookFolder, href);
        if (ncxPath.isEmpty() || !ReadNcx(FindFileIgnoringCase(ncxPath)))
        {
            m_pNcx.reset();
            m_pPackage.reset();
            return false;
        }
    }
    else
    {
        const QString ncxPath =
            ReplaceExtension(m_pPackage->GetPath(), QStringLiteral(".opf"), QStringLiteral(".ncx"));
        m_pNcx->SetPath(ncxPath);
        m_pPackage->AddManifestItem(QStringLiteral("ncx"), GetFileNamePart(ncxPath),
                                    QStringLiteral("text/xml"));
    }
    // The spine is read below the root point, so the root comes first (a package without an NCX has none).
    CNavPoint* root = EnsureRootNavPoint();
    LoadSpine();

    QString first = m_spine.isEmpty() ? QString() : m_spine.first().m_strHref;
    if (m_pDistInfo)
    {
        const int volume = m_pDistInfo->GetCurrentMedia(m_bstrUid);
        for (const CSmilSequence& entry : m_spine)
        {
            first = entry.m_strHref;
            if (m_pDistInfo->GetMediaRef(m_bstrUid, GetFileNamePart(entry.m_strHref)) == volume)
                break;
        }
    }
    // The NCX keeps the title it was read with (its docTitle labels the root); only a book without one
    // takes the package's.
    if (!m_pNcx || !m_pNcx->HasDocument() || ncxItem.IsNull() || root->m_label.m_bstrText.isEmpty())
        root->m_label.m_bstrText = m_pPackage->GetTitle();
    if (!first.isEmpty())
        ReadSmil(first);
    else
    {
        m_pSmil->SetPath(
            ReplaceExtension(m_pPackage->GetPath(), QStringLiteral(".opf"), QStringLiteral(".smil")));
        m_pPackage->AddSmilToSpine(*m_pSmil, QString());
    }
    root->SetContentSrc(GetFileNamePart(m_pSmil->GetPath()), m_pSmil->GetFirstSeqId());
    m_navMap.NoteChanged();

    const QString type = m_pPackage->GetMultimediaType().toLower();
    if (!type.isEmpty())
    {
        m_bHasText = type.contains(QLatin1String("text"));
        m_bHasAudio = type.contains(QLatin1String("audio"));
    }
    else
    {
        const int kinds = m_pSmil->GetMediaKinds();
        m_bHasText = (kinds & 2) != 0;
        m_bHasAudio = (kinds & 1) != 0;
    }
    // The book is known by the package's title; the NCX's docTitle is written only when the title is edited.
    NoteBookTitle(m_pPackage->GetTitle(), &m_titleAudio);
    m_pPackage->SetModified(false);
    if (m_pNcx)
        m_pNcx->SetModified(false);
    theAudioCtl.SetBufferModified(m_nMainBuffer, false);
    SetModifiedFlag(false);
    return true;
}

bool CLektoDoc::LoadPartialPackage(const QString& path)
{
    TraceLog(QStringLiteral("Opening partial package file.\n"));
    m_pNcx = std::make_unique<CDTBook3NCX>();
    m_pSmil = std::make_unique<CSmil>();
    if (!ReadPackage(path))
        return false;
    CDTBook3Package& package = *m_pPackage;
    package.SetRecordingAgency(ReadSetting(kDefaultRecordingAgency));
    package.SetDate(package.GetDate());
    package.SetProducedDate(package.GetProducedDate());
    package.SetProducer(package.GetProducer());
    QString revision;
    QString revisionDate;
    QString description;
    package.GetRevision(revision, revisionDate, description);
    package.SetRevision(revision, revisionDate, description);

    const QString packagePath = package.GetPath();
    package.AddManifestItem(QStringLiteral("opf"), GetFileNamePart(packagePath), QStringLiteral("text/xml"));
    WriteDtdFiles();
    const QString ncxPath = ReplaceExtension(packagePath, QStringLiteral(".opf"), QStringLiteral(".ncx"));
    m_pNcx->SetPath(ncxPath);
    package.AddManifestItem(QStringLiteral("ncx"), GetFileNamePart(ncxPath), QStringLiteral("text/xml"));
    m_pSmil->SetPath(ReplaceExtension(packagePath, QStringLiteral(".opf"), QStringLiteral(".smil")));
    package.AddSmilToSpine(*m_pSmil, QString());

    CNavPoint* root = EnsureRootNavPoint();
    CXmlNode seq;
    if (m_pSmil->SelectSingleNode(QStringLiteral("//seq"), seq) && !seq.IsNull())
    {
        root->SetContentSrc(GetFileNamePart(m_pSmil->GetPath()),
                            m_pSmil->GetAttribute(seq, QStringLiteral("id")));
        m_navMap.NoteChanged();
    }
    root->m_label.m_bstrText = package.GetTitle();
    // The recorded audio of the book folder: the files named after the SMIL file.
    QString base = GetFileNamePart(m_pSmil->GetPath());
    base.chop(static_cast<qsizetype>(qstrlen(".smil")));
    if (AddAudioFiles(base, QStringLiteral("wav")) > 0)
    {
        LoadSpine();
        package.SetTotalTime(MsToClockText(ComputeTotalTime(&package, m_spine)));
        if (CNavPoint* current = m_navMap.GetRootNavPoint())
            m_pNcx->GetTitleAudio(current->m_label.m_audio);
    }
    SetBookTitle(package.GetTitle(), &m_titleAudio);
    return true;
}

bool CLektoDoc::LoadHtmlAsBook(const QString& path)
{
    m_pPackage.reset();
    m_pSmil.reset();
    m_pNcx.reset();
    m_pText.reset();
    m_navMap.DeleteAll();
    if (!ReadHtmlFile(path))
    {
        m_pText.reset();
        m_pPackage.reset();
        m_pNcx.reset();
        m_pSmil.reset();
        return false;
    }
    m_pPackage->SetMultimediaType(QStringLiteral("textNCX"));
    m_bHasText = true;
    m_bHasAudio = false;
    // A recording of the same name beside the HTML file is its narration: WAV first, else MP3.
    TraceLog(QStringLiteral("Checking for associated audio files.\n"));
    QString base = NormalizeSeparators(path);
    RemoveExtension(base);
    QString audio;
    for (const char* extension : {".wav", ".mp3"})
    {
        const QString candidate = FindFileIgnoringCase(base + QLatin1String(extension));
        TraceLog(QStringLiteral("Checking for ") + candidate + QStringLiteral(".\n"));
        if (FileExists(candidate) == 1)
        {
            audio = candidate;
            break;
        }
    }
    if (!audio.isEmpty())
    {
        TraceLog(QStringLiteral("Loading audio file: ") + audio + QStringLiteral(".\n"));
        if (CNavPoint* first = m_navMap.GetFirstNavPoint(1))
        {
            m_navMap.SetCurrentNavPoint(first);
            NavigateNcx(first);
        }
        if (InsertAudioFile(audio, true))
            m_bHasAudio = true;
    }
    WriteDtdFiles();
    LoadSpine();
    return true;
}

bool CLektoDoc::LoadAudioAsBook(const QString& path)
{
    bool bLoaded = OpenAudioAsBook(path);
    if (!bLoaded)
    {
        bLoaded = NewBookFromAudioFile(path);
        if (bLoaded)
        {
            m_pPackage->SetModified(true);
            m_pSmil->SetModified(true);
            m_pNcx->SetModified(true);
        }
    }
    if (bLoaded && m_pPackage)
        WriteDtdFiles();
    return bLoaded;
}

int CLektoDoc::MakeBookFromText()
{
    CDocProduction& production = TheDocProduction();
    if (!production.HasBookFromText())
    {
        TraceLog(QStringLiteral("Book generation from text is not available.\n"));
        return 0;
    }
    return production.MakeBookFromText(*this);
}

bool CLektoDoc::LoadDtbookAsBook(const QString& path)
{
    TraceLog(QStringLiteral("Opening DTBook text file.\n"));
    m_pText = std::make_unique<CBookText>();
    if (!m_pText->Open(path))
        return false;
    // Any other XML file (a project file, a SMIL file or a package under another name) is no text to make
    // a book from: it is left as it is and nothing is written.
    if (!m_pText->IsDtbook())
    {
        m_pText.reset();
        const QString text = QStringLiteral("The file \"%1\" is not a dtbook text, so no book can be made "
                                            "from it. Nothing was written.")
                                 .arg(QDir::toNativeSeparators(path));
        TraceLog(text + QLatin1Char('\n'));
        ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Error);
        return false;
    }
    // The book is made in a folder of its own beside the text, named after it, where the text is saved as
    // the book's own copy: the source text is never written over.
    if (!PlaceTextInOwnFolder(path))
    {
        m_pText.reset();
        return false;
    }
    if (!MakeBookFromText())
        return false;
    m_bHasText = true;
    m_pNcx->UpdateNavMap(&m_navMap);
    // The spine of the one SMIL file, which is the one loaded: moves through the book go by the spine.
    LoadSpine();
    // The generated files as they stand, for a look at what the generation made.
    if (g_bTrace)
    {
        const QString folder = TheAppCore().m_strTempFolder;
        m_pSmil->DumpToFile(folder + QStringLiteral("smil.xml"));
        m_pNcx->DumpToFile(folder + QStringLiteral("ncx.xml"));
    }
    return true;
}

bool CLektoDoc::PlaceTextInOwnFolder(const QString& sourcePath)
{
    const QString source = NormalizeSeparators(sourcePath);
    const QString sourceFolder = GetFolderPart(source);
    QString name = GetFileNamePart(source);
    RemoveExtension(name);
    name = BookFileNamePart(name);
    if (name.isEmpty())
        name = QStringLiteral("book");
    const QString folder = sourceFolder + name + QLatin1Char('/');
    const QString textPath = folder + name + QStringLiteral(".xml");
    if (QFileInfo::exists(textPath) &&
        ThePrompt().Ask(
            QStringLiteral("The folder \"%1\" holds a book made from this text already. Replace its "
                           "files when the new book is saved?")
                .arg(QDir::toNativeSeparators(folder)),
            EPromptButtons::YesNo, EPromptIcon::Question) != EPromptAnswer::Yes)
        return false;
    if (!CreateFolders(folder))
    {
        ThePrompt().Ask(QStringLiteral("The folder \"%1\" for the book cannot be made.")
                            .arg(QDir::toNativeSeparators(folder)),
                        EPromptButtons::Ok, EPromptIcon::Error);
        return false;
    }
    // The images the text shows go with it, so that its references resolve inside the book's folder.
    for (const CXmlNode& image : m_pText->ElementsNamed("img"))
    {
        const QString src = NormalizeSeparators(m_pText->GetAttribute(image, QStringLiteral("src")));
        if (src.isEmpty() || IsAddress(src))
            continue;
        const QString from = CDTBook3Package::ResolveInsideFolder(sourceFolder, src);
        const QString to = CDTBook3Package::ResolveInsideFolder(folder, src);
        if (from.isEmpty() || to.isEmpty() || !QFileInfo(from).isFile() || QFileInfo::exists(to))
            continue;
        CreateFolders(GetFolderPart(to));
        QFile::copy(from, to);
    }
    m_bstrBookFolder = folder;
    m_pText->MakeOwnText(textPath);
    return true;
}

bool CLektoDoc::LoadPlainTextAsBook(const QString& path)
{
    // The import places the text in a new book folder named after the title and saves it there.
    if (!ImportRawText(path))
        return false;
    if (!MakeBookFromText())
    {
        m_pText.reset();
        return false;
    }
    m_pPackage->SetMultimediaType(QStringLiteral("textNCX"));
    m_bHasText = true;
    m_bHasAudio = false;
    TraceLog(QStringLiteral("New text document complete.\n"));
    WriteDtdFiles();
    UpdateSmilMap(m_pSmil.get());
    UpdateAllViews(nullptr, kHintNavTree);
    LoadSpine();
    // The book's shelf entry is made by the open operation once the book is loaded: the package exists
    // only in memory until the first save, so it cannot be read from its file here.
    return true;
}

bool CLektoDoc::LoadNccBook(const QString& path)
{
    TraceLog(QStringLiteral("Loading DTBook2 file.\n"));
    m_pNcx.reset();
    m_pPackage.reset();
    m_pSmil.reset();
    if (!ReadNcc(path) || !m_pPackage)
    {
        m_pPackage.reset();
        return false;
    }
    m_pNcx = std::make_unique<CDTBook3NCX>();
    if (!m_pNcx->LoadTemplate(kNcx2005TemplateId))
    {
        m_pNcx.reset();
        m_pPackage.reset();
        return false;
    }
    // Named after the package (the safe identifier), never by the title: a title may hold any character.
    // The path comes first: the title clip's source is written relative to it.
    const QString ncxPath =
        ReplaceExtension(m_pPackage->GetPath(), QStringLiteral(".opf"), QStringLiteral(".ncx"));
    m_pNcx->SetPath(ncxPath);
    m_titleAudio.m_nBuffer = m_nEditBuffer;
    m_pNcx->SetTitle(GetBookTitle(), &m_titleAudio);
    const QString author = m_pPackage->GetAuthor();
    if (!author.isEmpty())
        m_pNcx->SetAuthor(author, nullptr);
    m_pNcx->UpdateNavMap(&m_navMap);
    // The NCC's page classes ("page-normal", "page-front", "page-special") are its kinds of page: in a
    // Z39.86 book a page is of the class "pagenum" and of the type normal, front or special.
    for (int i = 0; i < m_pageMap.GetSize(); ++i)
    {
        CPagePoint* page = m_pageMap.GetAt(i);
        const QString kind = (page->m_bstrType.isEmpty() ? page->m_bstrClass : page->m_bstrType).toLower();
        page->m_bstrType = kind.contains(QLatin1String("front"))     ? QStringLiteral("front")
                           : kind.contains(QLatin1String("special")) ? QStringLiteral("special")
                                                                     : QStringLiteral("normal");
        page->m_bstrClass = QStringLiteral("pagenum");
    }
    m_pPackage->AddManifestItem(QStringLiteral("ncx"), GetFileNamePart(ncxPath),
                                QStringLiteral("application/x-dtbncx+xml"));
    m_pPackage->SetTitle(GetBookTitle());

    m_pSmil = std::make_unique<CSmil>();
    CNavPoint* root = m_navMap.GetRootNavPoint();
    if (!root || !ReadSmil(root->GetContentFile()))
    {
        m_pPackage.reset();
        m_pNcx.reset();
        m_pSmil.reset();
        return false;
    }
    const int kinds = m_pSmil->GetMediaKinds();
    m_bHasText = (kinds & 2) != 0;
    m_bHasAudio = (kinds & 1) != 0;
    // The package and NCX stand in for files the book does not have: made in memory, they are no change of
    // the book. A save after a real change writes them (and asks first, the conversion being for good).
    m_pPackage->SetModified(false);
    m_pNcx->SetModified(false);
    SetModifiedFlag(false);
    return true;
}

// ---- DAISY 2.02 books -------------------------------------------------------------------------------------

void CLektoDoc::CopyNccMetadata(CDTBook2NCC& reader)
{
    if (!m_pPackage)
        return;
    // The NCC's metas by name without regard to letter case ("dc:Creator" and "dc:creator" alike), each
    // name's contents in file order. Names are compared in code: nothing from the file goes into an XPath.
    QHash<QString, QStringList> metas;
    for (const CXmlNode& meta : reader.ElementsNamed("meta"))
    {
        const QString name = reader.GetAttribute(meta, QStringLiteral("name")).trimmed().toLower();
        const QString content = reader.GetAttribute(meta, QStringLiteral("content")).trimmed();
        if (!name.isEmpty() && !content.isEmpty())
            metas[name].append(content);
    }
    const auto first = [&](const char* name) { return metas.value(QLatin1String(name)).value(0); };
    CDTBook3Package& package = *m_pPackage;
    QStringList creators = metas.value(QStringLiteral("dc:creator"));
    QStringList roles;
    if (!creators.isEmpty())
        package.SetCreators(creators, roles);
    const struct
    {
        const char* ncc;
        const char* dc;
    } dublinCore[] = {
        {"dc:publisher", "dc:Publisher"},     {"dc:language", "dc:Language"},
        {"dc:description", "dc:Description"}, {"dc:source", "dc:Source"},
        {"dc:rights", "dc:Rights"},           {"dc:type", "dc:Type"},
        {"dc:coverage", "dc:Coverage"},       {"dc:relation", "dc:Relation"},
    };
    for (const auto& entry : dublinCore)
        if (const QString value = first(entry.ncc); !value.isEmpty())
            package.SetDcElement(QString::fromLatin1(entry.dc), value);
    package.SetSubjects(metas.value(QStringLiteral("dc:subject")));
    package.SetContributors(metas.value(QStringLiteral("dc:contributor")));
    // Required in a Z39.86 package: the book's date (today's when the NCC has none) and its language (the
    // NCC's own document language when no meta names it).
    package.SetDate(first("dc:date"));
    if (package.GetLanguage().isEmpty())
    {
        const CXmlNode root = reader.GetDocumentElement();
        QString language = reader.GetAttribute(root, QStringLiteral("xml:lang"));
        if (language.isEmpty())
            language = reader.GetAttribute(root, QStringLiteral("lang"));
        if (!language.isEmpty())
            package.SetLanguage(language);
    }
    // What the NCC does not say of what every Z39.86 package must have comes from "Defaults", else from the
    // program's own values.
    package.FillRequiredMetadata();
    package.SetNarrators(metas.value(QStringLiteral("ncc:narrator")));
    const struct
    {
        const char* ncc;
        const char* dtb;
    } extensions[] = {
        {"ncc:producer", "dtb:producer"},
        {"ncc:produceddate", "dtb:producedDate"},
        {"ncc:sourcedate", "dtb:sourceDate"},
        {"ncc:sourceedition", "dtb:sourceEdition"},
        {"ncc:sourcepublisher", "dtb:sourcePublisher"},
        {"ncc:sourcerights", "dtb:sourceRights"},
        {"ncc:sourcetitle", "dtb:sourceTitle"},
        {"ncc:revision", "dtb:revision"},
        {"ncc:revisiondate", "dtb:revisionDate"},
    };
    for (const auto& entry : extensions)
        if (const QString value = first(entry.ncc); !value.isEmpty())
            package.SetMetaContent(QString::fromLatin1(entry.dtb), value);
}

QString CLektoDoc::MakeSafeIdentifier(const QString& identifier, const QString& title)
{
    QString id = identifier.isEmpty() ? title : identifier;
    id.replace(QStringLiteral(" _T("), QStringLiteral("_"));
    const QString unsafe = LoadString(kIdsUnsafeIdChars);
    for (QChar& ch : id)
        if (unsafe.contains(ch) || ch == QLatin1Char('"') || ch == QLatin1Char('\'') || ch.unicode() < 0x20 ||
            ch.unicode() == 0x7F)
            ch = QLatin1Char('_');
    // No name of its own may lead out of the folder.
    while (id.contains(QLatin1String("..")))
        id.replace(QStringLiteral(".."), QStringLiteral("_"));
    // One pass from the left: "___" becomes "__".
    id.replace(QStringLiteral("__"), QStringLiteral("_"));
    // It names the package file: a long title must still make a name the file system takes.
    return FitFileNamePart(id);
}

bool CLektoDoc::ReadNcc(const QString& path)
{
    TraceLog(QStringLiteral("Reading 'ncc.html'.\n"));
    // The package stands in for the book as it will be saved: a Z39.86-2005 book, whose NCX keeps the NCC's
    // pages in a pageList and whose text is a dtbook 2005 (the text conversion makes one).
    m_pPackage = std::make_unique<CDTBook3Package>();
    if (!m_pPackage->StartAsZ3986Of2005())
        return false;
    auto reader = std::make_unique<CDTBook2NCC>();
    if (!reader->Load(path, &m_navMap, &m_pageMap))
        return false;
    TraceLog(QStringLiteral("NCC file loaded OK.\n"));
    const bool bLocal = !IsAddress(path) || path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive);
    const QString localPath =
        bLocal ? NormalizeSeparators(path).remove(QRegularExpression(QStringLiteral("^file://"))) : QString();
    const QString folder = bLocal ? GetFolderPart(localPath) : QString();
    // Stale temporary files of an interrupted save are left from an earlier run.
    if (bLocal)
        CSafeFileWriter::RemoveStaleTemporaryFilesIn(folder);
    // A book over http(s) or on a medium that cannot be written is read only.
    if (!bLocal || !CSafeFileWriter::MayReplace(localPath))
        m_bWritable = false;

    CopyNccMetadata(*reader);
    const QString rawUid = reader->GetIdentifier();
    m_bstrUid = rawUid;
    m_nVolume = reader->GetSetInfo();
    TraceLog(QStringLiteral("ID=") + m_bstrUid + QStringLiteral(".\n"));
    reader->GetTitleAudio(m_titleAudio);
    m_titleAudio.m_nBuffer = m_nEditBuffer;
    if (m_titleAudio.m_nClipEnd > m_titleAudio.m_nClipBegin && m_bAlive)
    {
        TraceLog(m_titleAudio.m_bstrSrc + QStringLiteral("\n"));
        theAudioCtl.PlayClip(&m_titleAudio, 0);
    }
    SetBookTitle(reader->GetTitle(), nullptr);
    TraceLog(QStringLiteral("Title=") + GetBookTitle() + QStringLiteral(".\n"));
    const QString safeId = MakeSafeIdentifier(rawUid, GetBookTitle());
    TraceLog(QStringLiteral("ID=") + safeId + QStringLiteral(".\n"));
    // The raw identifier stays the book's (the bookshelf knows the book by it; an empty one takes the
    // title); the safe form names the package, so a save writes "<id>.opf" and leaves ncc.html as it is.
    if (m_bstrUid.isEmpty())
        m_bstrUid = GetBookTitle();
    m_pPackage->SetPath(folder + (safeId.isEmpty() ? QStringLiteral("book") : safeId) +
                        QStringLiteral(".opf"));
    m_bstrBookFolder = folder;
    m_pageMap.SetCurrentPage(m_pageMap.GetFirstPage());
    m_pPackage->SetTotalTime(reader->GetTotalTime());
    reader->GetTitleAudio(m_titleAudio);
    m_titleAudio.m_nBuffer = m_nEditBuffer;
    reader.reset();

    QString lastFile;
    for (int i = 0; i < m_navMap.GetSize(); ++i)
    {
        const CNavPoint* point = m_navMap.GetNavPointAt(i);
        TraceLog(point->m_label.m_bstrText + QStringLiteral("\n"));
        const QString file = point->GetContentFile();
        if (file.isEmpty() || file == lastFile)
            continue;
        lastFile = file;
        m_pPackage->AddSpineItem(file, QStringLiteral("application/smil"), QString());
    }
    LoadSpine();
    return true;
}
