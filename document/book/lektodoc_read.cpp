// Reading the book files into the document: package, distInfo, NCX, a raw text import; the XML source view's
// texts; the total time; the volume checks of a multi-volume book; the DTD files written beside a book; and
// the title, author and identifier written into every file of the book.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "model/common/profilekeys.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/distinfo/distinfo.h"
#include "model/nav/navpoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstring>

namespace
{

// "The text file %1 already exists. Replace it?"
constexpr int kIdsReplaceTextFile = 21901;

const QString kDtdMediaType = QStringLiteral("text/dtd");

struct SDtdFile
{
    int nResource;
    const char* pszFile;
    const char* pszManifestId;
    const char* pszResourcePath;
    // Written only for a book whose multimedia type names text.
    bool bTextOnly;
};

// In manifest order.
constexpr SDtdFile kDtdFiles[] = {
    {kDtdOebPackage, "oebpkg101.dtd", "oebdtd", ":/dtd/oeb/oebpkg101.dtd", false},
    {kDtdOebEntities, "oeb1.ent", "oebent", ":/dtd/oeb/oeb1.ent", false},
    {kDtdDtbook, "dtbook110.dtd", "dtbookdtd", ":/dtd/z39862002/dtbook110.dtd", true},
    {kDtdSmil, "dtbsmil110.dtd", "smildtd", ":/dtd/z39862002/dtbsmil110.dtd", false},
    {kDtdNcx, "ncx110.dtd", "ncxdtd", ":/dtd/z39862002/ncx110.dtd", false},
};

} // namespace

bool CLektoDoc::ReadPackage(const QString& path, int flags)
{
    TraceLog(QStringLiteral("Reading book package file.\n"));
    m_pPackage.reset();
    m_pPackage = std::make_unique<CDTBook3Package>();
    if (!m_pPackage->Load(path, flags))
    {
        m_pPackage.reset();
        return false;
    }
    // A ".popf" package is saved as ".opf".
    QString packagePath = m_pPackage->GetPath();
    if (packagePath.right(4).compare(QLatin1String("popf"), Qt::CaseInsensitive) == 0)
    {
        packagePath.chop(4);
        m_pPackage->SetPath(packagePath + QStringLiteral("opf"));
    }
    m_bstrBookFolder = GetFolderPart(path);
    QString uid;
    QString elementId;
    m_pPackage->GetIdentifier(uid, elementId);
    m_bstrUid = uid;
    if (!elementId.isEmpty())
        m_bstrUidElementId = elementId;
    return true;
}

std::unique_ptr<CDistInfo> CLektoDoc::FindDistInfo(const QString& folder) const
{
    if (folder.isEmpty())
        return nullptr;
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*.dinf")}, QDir::Files | QDir::Readable, QDir::Name);
    // Without a file there is nothing to load (and nothing to report).
    if (files.isEmpty())
        return nullptr;
    auto distInfo = std::make_unique<CDistInfo>();
    if (!distInfo->Load(QDir(folder).filePath(files.first())))
        return nullptr;
    return distInfo;
}

bool CLektoDoc::ReadNcx(const QString& path, int flags)
{
    TraceLog(QStringLiteral("Reading DTBook Navigation Control.\n"));
    if (!m_pNcx)
        m_pNcx = std::make_unique<CDTBook3NCX>();
    if (!m_pNcx->Load(&m_navMap, path, flags))
    {
        TraceLog(QStringLiteral("NCX load failed.\n"));
        m_pNcx.reset();
        return false;
    }
    PlayTitleAudio();
    PlayAuthorAudio();
    m_pNcx->BuildPageMap(&m_pageMap);
    return true;
}

QString CLektoDoc::GetTextTitle() const
{
    return m_pText ? m_pText->GetCurrentText() : QString();
}

bool CLektoDoc::ImportRawText(const QString& path)
{
    TraceLog(QStringLiteral("Reading raw text file.\n"));
    // The book goes into the folder "Source path" names, else beside its text; the New Book dialog offers
    // that folder and the user may name another one there.
    QString base = NormalizeSeparators(ReadSetting(kSourcePath));
    if (base.isEmpty())
        base = GetFolderPart(NormalizeSeparators(path));
    if (base.isEmpty())
        base = TheAppCore().GetSharedBooksFolder();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    m_clips.DeleteAll();
    m_bstrBookFolder = base;
    m_pText.reset();
    m_pText = std::make_unique<CBookText>();
    if (!m_pText->ImportRawText(path))
    {
        TraceLog(QStringLiteral("Failed to open text file.\n"));
        return false;
    }
    m_bHasText = true;
    SetBookTitle(GetTextTitle(), nullptr);
    m_bstrUid = GetBookTitle();
    // The text's type ("textNCX") is the one offered: the book has text and, until it is narrated, no audio.
    constexpr int kTextNcxType = 4;
    SNewBookData data{GetBookTitle(), m_bstrUid, BookFileNamePart(GetBookTitle()), base, kTextNcxType};
    if (TheDocDialogs().RunNewBook(data))
    {
        SetBookTitle(data.strTitle, nullptr);
        m_pText->SetTitle(data.strTitle);
        m_bstrUid = data.strUid;
        const QString folder = NormalizeSeparators(data.strFolder.trimmed());
        if (!folder.isEmpty())
            base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    }
    m_bstrBookFolder = base;
    // The base file name names the book's folder inside the chosen one and its files, never a path of its
    // own, and only with characters that every reference to the files takes as they are.
    QString name = BookFileNamePart(data.strBaseName);
    if (name.isEmpty())
        name = BookFileNamePart(GetBookTitle());
    if (name.isEmpty())
        name = NextFreeTextName();
    m_bstrBookFolder = base + name + QLatin1Char('/');
    TraceLog(QStringLiteral("Setting path for text file.\n"));
    const QString textPath = m_bstrBookFolder + name + QStringLiteral(".xml");
    if (FileExists(textPath) &&
        ThePrompt().Ask(FormatMessageById(kIdsReplaceTextFile, textPath), EPromptButtons::YesNo,
                        EPromptIcon::Question) != EPromptAnswer::Yes)
        return false;
    if (!CreateFolders(m_bstrBookFolder))
    {
        ThePrompt().Ask(QStringLiteral("The folder \"%1\" for the imported text cannot be made: %2.")
                            .arg(m_bstrBookFolder, QString::fromLocal8Bit(std::strerror(errno))),
                        EPromptButtons::Ok, EPromptIcon::Error);
        return false;
    }
    m_pText->SetPath(textPath);
    m_currentText.m_bstrSrc = textPath;
    if (!m_pText->SaveText(textPath))
        return false;
    TraceLog(QStringLiteral("Text file loaded.\nCreating new NCX.\n"));
    return true;
}

// ---- Volumes of a multi-volume book -----------------------------------------------------------------------

namespace
{

QString SpineFileName(const CSmilSequenceArray& spine, int index)
{
    if (index < 0 || index >= spine.size())
        return QString();
    return GetFileNamePart(spine.at(index).m_strHref);
}

} // namespace

bool CLektoDoc::CheckVolume(const QString& smilName)
{
    TraceLog(QStringLiteral("Checking current volume.\n"));
    bool bResult = true;
    CNavPoint* current = m_navMap.GetCurrentNavPoint();
    if (m_spine.isEmpty())
        bResult = true;
    else if (m_pDistInfo)
    {
        const QString name = smilName.isNull() ? SpineFileName(m_spine, m_nSpineIndex) : smilName;
        const int volume = m_pDistInfo->GetMediaRef(m_bstrUid, name);
        bResult = volume == 0 || volume == m_pDistInfo->GetCurrentMedia(m_bstrUid);
    }
    else if (current && current->m_nVolume != 0 && current->m_nVolume != m_nVolume)
    {
        m_bAutoAdvance = false;
        WriteSetting(kAutoAdvance, false);
        UpdateAllViews(nullptr, kHintSettings);
        bResult = false;
    }
    if (!bResult && m_navMap.GetSize() > 0 && current)
        TheAppCore().m_strPendingNavPointId = current->m_bstrId;
    TraceLog(bResult ? QStringLiteral("returning TRUE.\n") : QStringLiteral("Returning FALSE.\n"));
    return bResult;
}

void CLektoDoc::PromptForVolume()
{
    if (!m_pDistInfo)
        return;
    const int media = m_pDistInfo->GetMediaRef(m_bstrUid, SpineFileName(m_spine, m_nSpineIndex));
    if (media <= 0 || media == m_pDistInfo->GetCurrentMedia(m_bstrUid))
        return;
    UpdateAllViews(nullptr, kHintStop);
    const AUDIOINFO clip = m_pDistInfo->GetChangeMessage(m_bstrUid, media);
    const QString text = m_pDistInfo->GetChangeMessageText(m_bstrUid, media);
    m_pDistInfo->PlayChangeMessage(text, clip);
}

int CLektoDoc::WaitedVolume()
{
    if (!m_pDistInfo || TheAppCore().m_nPendingNavigation == 0)
        return 0;
    const int media = m_pDistInfo->GetMediaRef(m_bstrUid, SpineFileName(m_spine, m_nSpineIndex));
    return media > 0 && media != m_pDistInfo->GetCurrentMedia(m_bstrUid) ? media : 0;
}

QString CLektoDoc::FindWaitedVolume()
{
    const int media = WaitedVolume();
    if (media == 0)
        return QString();
    // The prompt is heard whole: the book that opens next ends this one, and its message with it.
    const int buffer = m_pDistInfo->GetMessageBuffer();
    if (buffer >= 0 && theAudioCtl.IsPlaying(buffer))
        return QString();
    const QDir parent = QFileInfo(QDir::cleanPath(m_bstrBookFolder)).dir();
    for (const QString& name :
         parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name))
    {
        const QString folder = parent.filePath(name);
        const std::unique_ptr<CDistInfo> info = FindDistInfo(folder);
        if (!info)
            continue;
        const QString inside = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
        for (const CDistInfoItem& item : info->m_items)
        {
            if (item.m_bstrUid != m_bstrUid || item.m_nCurrentMedia != media)
                continue;
            // Only a package of that folder: a distInfo names no book of another place for this one.
            const QFileInfo package(item.m_bstrPkgRef);
            if (package.isFile() && package.canonicalFilePath().startsWith(inside))
                return package.absoluteFilePath();
        }
    }
    return QString();
}

// ---- The XML source view ----------------------------------------------------------------------------------

namespace
{

const CXmlDomDoc* BookFile(const CLektoDoc& doc, int kind)
{
    switch (kind)
    {
    case kBookFilePackage:
        return doc.m_pPackage.get();
    case kBookFileNcx:
        return doc.m_pNcx.get();
    case kBookFileSmil:
        return doc.m_pSmil.get();
    case kBookFileText:
        return doc.m_pText.get();
    case kBookFileBookmarks:
        return TheDocApplication().GetBookShelf();
    case kBookFileDistInfo:
        return doc.m_pDistInfo.get();
    default:
        return nullptr;
    }
}

} // namespace

QString CLektoDoc::GetFilePath(int kind) const
{
    const CXmlDomDoc* file = BookFile(*this, kind);
    return file ? file->GetPath() : QString();
}

QString CLektoDoc::GetSourceText(int kind)
{
    CDocWaitCursor wait;
    const CXmlDomDoc* file = BookFile(*this, kind);
    if (!file)
        return QString();
    if (kind == kBookFileNcx)
    {
        const SXmlStamp source = *GetSourceStamp(kind);
        const quint64 models = m_pNcx->WrittenFingerprint(m_navMap, m_pageMap, m_navLists);
        m_pNcx->UpdateNavMap(&m_navMap);
        m_pNcx->WritePageList(&m_pageMap);
        m_pNcx->WriteNavLists(m_navLists);
        m_ncxSourceWrite = {m_pNcx->GetChangeStamp(), models, source};
    }
    // One tag a line, but only where the line breaks are no text of the book: the text file's mixed content
    // comes back unchanged when the text is committed as it stands.
    return file->GetSourceXml();
}

std::optional<SXmlStamp> CLektoDoc::GetSourceStamp(int kind) const
{
    const CXmlDomDoc* file = BookFile(*this, kind);
    if (!file)
        return SXmlStamp();
    const SXmlStamp stamp = file->GetChangeStamp();
    if (kind != kBookFileNcx)
        return stamp;
    // The text is the models written into the tree. A tree changed by anything but GetSourceText is known by
    // its own stamp; after that write, by what was written into which text: the same models write the
    // same text again, other models write over it.
    enum : quint64
    {
        kOntoTree = 1,
        kOntoWritten
    };
    if (stamp != m_ncxSourceWrite.tree)
        return SXmlStamp{stamp.tree, m_pNcx->WrittenFingerprint(m_navMap, m_pageMap, m_navLists,
                                                                stamp.changes, kOntoTree)};
    if (m_pNcx->WrittenFingerprint(m_navMap, m_pageMap, m_navLists) == m_ncxSourceWrite.models)
        return m_ncxSourceWrite.source;
    return SXmlStamp{stamp.tree, m_pNcx->WrittenFingerprint(m_navMap, m_pageMap, m_navLists,
                                                            m_ncxSourceWrite.source.changes, kOntoWritten)};
}

QString CLektoDoc::GetPositionText(int kind) const
{
    switch (kind)
    {
    case kBookFileNcx:
        if (const CNavPoint* point = m_navMap.GetNcxAncestor(m_navMap.GetCurrentNavPoint()))
            return point->m_bstrId;
        return QString();
    case kBookFileSmil:
        if (m_pSmil && !m_pSmil->GetCurrentNode().IsNull())
            return m_pSmil->GetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("id"));
        return QString();
    case kBookFileText:
        return m_bHasText ? m_currentText.m_bstrId : QString();
    default:
        return QString();
    }
}

void CLektoDoc::ReplaceAll(QString& text, const QString& search, const QString& replacement, bool bFromStart)
{
    // An empty search text matches everywhere; a replacement that holds the search text would be found
    // again from the start for ever. Both end after at most one pass.
    if (search.isEmpty())
        return;
    text.replace(search, replacement);
    if (!bFromStart || replacement.contains(search))
        return;
    // Searching from the start again finds what the replacements joined together.
    while (text.contains(search))
        text.replace(search, replacement);
}

// ---- Total time -------------------------------------------------------------------------------------------

qint64 CLektoDoc::SpineDuration(const CSmilSequenceArray& spine)
{
    const QString currentPath = m_pSmil ? m_pSmil->GetPath() : QString();
    qint64 total = 0;
    std::unique_ptr<CSmil> other;
    for (const CSmilSequence& entry : spine)
    {
        if (m_pSmil && !currentPath.isEmpty() &&
            entry.m_strHref.compare(currentPath, Qt::CaseInsensitive) == 0)
        {
            total += m_pSmil->CalcTotalElapsedTime();
            continue;
        }
        if (!other)
            other = std::make_unique<CSmil>();
        // Kept unsaved: the temporary document never writes the files it reads.
        if (other->Open(entry.m_strHref, 1) <= 0)
            return -1;
        total += other->CalcTotalElapsedTime();
    }
    return total;
}

int CLektoDoc::ComputeTotalTime(CDTBook3Package* package, const CSmilSequenceArray& spine)
{
    if (!package)
        return 0;
    const qint64 total = SpineDuration(spine);
    if (total < 0)
        return package->GetTotalTimeMs();
    const int result = static_cast<int>(std::min<qint64>(total, std::numeric_limits<int>::max()));
    package->SetTotalTimeMs(result);
    return result;
}

int CLektoDoc::RecomputeTotalTime()
{
    if (!m_pPackage)
        return 0;
    int total = m_pPackage->GetTotalTimeMs();
    if (total == 0)
    {
        ComputeTotalTime(m_pPackage.get(), m_spine);
        total = m_pPackage->GetTotalTimeMs();
    }
    return total;
}

// ---- Files beside the book --------------------------------------------------------------------------------

void CLektoDoc::WriteDtdFiles(CDTBook3Package* package)
{
    if (!package)
        package = m_pPackage.get();
    if (!package)
        return;
    // DTD files are not members of a 2005 book, and "text/dtd" is no media type of its manifest: such a
    // book gets only the DTD files its own doctypes name, once they are saved (WriteNamedDtdFiles).
    if (IsZ3986Of2005(*package))
    {
        RemoveDtdItems(*package);
        return;
    }
    const bool bText = package->GetMultimediaType().contains(QLatin1String("text"));
    for (const SDtdFile& dtd : kDtdFiles)
    {
        if (dtd.bTextOnly && !bText)
            continue;
        const QString file = QString::fromLatin1(dtd.pszFile);
        // An existing file is kept; an item is listed only for a file that is there.
        if (WriteResourceToFile(QString::fromLatin1(dtd.pszResourcePath), m_bstrBookFolder + file))
            package->AddManifestItem(QString::fromLatin1(dtd.pszManifestId), file, kDtdMediaType);
    }
}

bool CLektoDoc::IsZ3986Of2005(CDTBook3Package& package)
{
    return package.GetFormat().contains(QLatin1String("2005"));
}

void CLektoDoc::RemoveDtdItems(CDTBook3Package& package)
{
    CXmlNodeList items;
    package.SelectNodes(QStringLiteral("//manifest/item"), items);
    for (const CXmlNode& item : items)
        if (package.GetAttribute(item, QStringLiteral("media-type"))
                .compare(kDtdMediaType, Qt::CaseInsensitive) == 0)
            package.RemoveNode(item);
}

namespace
{

// The system identifier of a file's doctype, read from the start of the file; empty when it has none.
QString DoctypeSystemId(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString head = QString::fromUtf8(file.read(4096));
    static const QRegularExpression doctype(QStringLiteral(
        R"re(<!DOCTYPE\s+[^\s>\[]+\s+(?:PUBLIC\s+(?:"[^"]*"|'[^']*')|SYSTEM)\s+(?:"([^"]*)"|'([^']*)'))re"));
    const QRegularExpressionMatch match = doctype.match(head);
    if (!match.hasMatch())
        return QString();
    return match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
}

// The bundled DTD or entity file of a file name, searched among the resources; empty when none.
QString BundledDtd(const QString& name)
{
    QDirIterator it(QStringLiteral(":/dtd"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        if (QFileInfo(path).fileName() == name)
            return path;
    }
    return QString();
}

// A system identifier that names a file beside the book: a plain file name, no address, no folder.
bool IsLocalDtdName(const QString& systemId)
{
    return !systemId.isEmpty() && !systemId.contains(QLatin1Char('/')) &&
           !systemId.contains(QLatin1Char('\\')) && !systemId.contains(QLatin1Char(':')) &&
           systemId != QLatin1String(".") && systemId != QLatin1String("..");
}

} // namespace

int CLektoDoc::WriteNamedDtdFiles(const QStringList& files)
{
    QStringList pending;
    for (const QString& file : files)
    {
        const QString systemId = DoctypeSystemId(file);
        if (IsLocalDtdName(systemId))
            pending.append(GetFolderPart(file) + systemId);
    }
    int written = 0;
    QSet<QString> seen;
    while (!pending.isEmpty())
    {
        const QString target = pending.takeFirst();
        if (seen.contains(target))
            continue;
        seen.insert(target);
        const QString name = GetFileNamePart(target);
        const QString resource = BundledDtd(name);
        // A file that is there already is the book's own; one the program does not have cannot be written.
        if (resource.isEmpty() || QFileInfo::exists(target))
            continue;
        if (!WriteResourceToFile(resource, target))
            continue;
        ++written;
        // The entity and module files a DTD names beside itself come with it.
        QFile dtd(resource);
        if (!dtd.open(QIODevice::ReadOnly))
            continue;
        static const QRegularExpression reference(
            QStringLiteral(R"re((?:SYSTEM|PUBLIC\s+(?:"[^"]*"|'[^']*'))\s+(?:"([^"]*)"|'([^']*)'))re"));
        const QString text = QString::fromUtf8(dtd.readAll());
        for (auto it = reference.globalMatch(text); it.hasNext();)
        {
            const QRegularExpressionMatch match = it.next();
            const QString named = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
            if (IsLocalDtdName(named))
                pending.append(GetFolderPart(target) + named);
        }
    }
    return written;
}

QString CLektoDoc::GetHelpFile() const
{
    return m_pPackage ? m_pPackage->GetHelpFile() : QString();
}

QString CLektoDoc::NextFreeTextName() const
{
    constexpr int kLastNumber = 9998;
    for (int n = 1; n < kLastNumber; ++n)
    {
        const QString name = QStringLiteral("DTBook") + QString::number(n);
        if (!QFileInfo::exists(m_bstrBookFolder + name))
            return name;
    }
    return QStringLiteral("DTBook") + QString::number(kLastNumber);
}

// ---- Title, author and identifier in every file -----------------------------------------------------------

void CLektoDoc::SetAuthor(const QString& text, const AUDIOINFO* authorAudio)
{
    if (!m_pNcx)
        return;
    QString author;
    if (m_pPackage)
    {
        author = text.isNull() ? m_pPackage->GetAuthor() : text;
        if (authorAudio)
            m_authorAudio = *authorAudio;
    }
    m_pNcx->SetAuthor(author, authorAudio);
}

void CLektoDoc::ChangeUid(const QString& uid)
{
    if (uid.isNull())
        return;
    if (m_pPackage)
        m_pPackage->SetIdentifier(uid, m_bstrUidElementId);
    if (m_pNcx)
        m_pNcx->SetMeta(QStringLiteral("dtb:uid"), uid);
    if (m_pSmil)
        m_pSmil->SetUid(uid);
    // The other SMIL files take it when the book is saved (WritePendingUid), so a book that is not saved
    // keeps one identifier in all its files, and a locked or read-only book is never written.
    m_strPendingUid = uid;
}

int CLektoDoc::EditOtherSmilFiles(const std::function<bool(CSmil&)>& edit)
{
    const QString currentPath = m_pSmil ? m_pSmil->GetPath() : QString();
    int written = 0;
    for (const CSmilSequence& entry : m_spine)
    {
        if (!currentPath.isEmpty() && entry.m_strHref.compare(currentPath, Qt::CaseInsensitive) == 0)
            continue;
        // Files out of the book's folder are never written.
        if (!IsInsideBookFolder(entry.m_strHref))
            continue;
        CSmil other;
        // A file that cannot be opened is skipped.
        if (other.Open(entry.m_strHref, 1) <= 0)
            continue;
        if (edit(other) && other.Save(entry.m_strHref))
            ++written;
    }
    return written;
}

int CLektoDoc::WritePendingUid()
{
    if (m_strPendingUid.isNull() || !m_bWritable || m_bLocked)
        return 0;
    const QString currentPath = m_pSmil ? m_pSmil->GetPath() : QString();
    // Files out of the book's folder are never written, so they keep their identifier.
    if (m_pSmil && IsInsideBookFolder(currentPath))
        m_pSmil->SetUid(m_strPendingUid);
    const QString uid = m_strPendingUid;
    const int written = EditOtherSmilFiles(
        [&uid](CSmil& other)
        {
            other.SetUid(uid);
            return true;
        });
    m_strPendingUid.clear();
    return written;
}
