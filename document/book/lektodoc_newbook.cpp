// New books made from audio files (an empty book of a type, a recorded set named as an NLS recording, one
// file through the New Book dialog), audio files inserted into a book with their marks, and an HTML file
// imported as the text of a new book.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/profilekeys.h"
#include "model/common/progress.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace
{

// "The file '%1' was not found.\n"
constexpr int kIdsAudioFileNotFound = 2019;
// "Cannot insert the file '%1'. It is already a part of this book.\n"
constexpr int kIdsAudioFileInBook = 2064;
// The first book type's string ("audioNCX"); the types run to 3005 ("textNCX").
constexpr int kIdsFirstBookType = 3001;
constexpr int kBookTypeCount = 5;
// Any mark.
constexpr quint32 kMaskAnyMark = 0x3ffffff;
// What ends a title or author clip; what begins a title (the level-1 heading mark) and an author (the
// generic mark).
constexpr quint32 kMaskLabelEnds = 0x1ffffe1;
constexpr quint32 kMarkTitleBegins = 0x20;
constexpr quint32 kMarkAuthorBegins = 0x1;
// The last section number of a recorded set ("s00" to "s99").
constexpr int kLastSection = 99;
// The marks that building from marks reads, and those of them that make a nav point (headings of levels 1
// to 6, paragraph, special and page marks).
constexpr quint32 kMaskBuildMarks = 0x7FE1;
constexpr quint32 kMaskPointMarks = 0x3FE0;
// Bit 2 of a SMIL file's media kinds: it refers to text.
constexpr int kMediaKindText = 2;

// A book made from nothing or from audio is written whole in the version "Defaults" names: a "Format" that
// names Z39.86-2005 gives a 2005 book (its pages in a pageList), any other a Z39.86-2002 book. The package's
// dc:Format names the version its files are in, whatever the setting's text: a 2002 file set in a package
// that claims 2005 is no valid book.
struct SNewBookVersion
{
    bool b2005 = ReadSetting(kDefaultFormat).contains(QLatin1String("2005"));

    QString Format() const
    {
        return b2005 ? QStringLiteral("ANSI/NISO Z39.86-2005") : QStringLiteral("ANSI/NISO Z39.86-2002");
    }
    QString NcxMediaType() const
    {
        return b2005 ? QStringLiteral("application/x-dtbncx+xml") : QStringLiteral("text/xml");
    }
    // Each new file starts from its version's template (a 2002 object is made from it already). The
    // templates are the program's own resources: one that does not load is a fault of the build, traced.
    void Start(CDTBook3Package& package) const { Check(!b2005 || package.StartAsZ3986Of2005()); }
    void Start(CSmil& smil) const { Check(!b2005 || smil.LoadTemplate(kSmil2005TemplateId)); }
    void Start(CDTBook3NCX& ncx) const { Check(!b2005 || ncx.LoadTemplate(kNcx2005TemplateId)); }
    static void Check(bool bLoaded)
    {
        if (!bLoaded)
            TraceLog(QStringLiteral("Error, a Z39.86-2005 template is missing.\n"));
    }
};

// The edit cursor of the buffer in ms.
int CursorMs(int buffer)
{
    return static_cast<int>(theAudioCtl.SamplesToMs(buffer, theAudioCtl.GetCursor(buffer)));
}

// A new SMIL document's reference to its first seq, as the root point's content.
void PointRootAtSmil(CNavPoint& root, CSmil& smil)
{
    root.SetContentSrc(GetFileNamePart(smil.GetPath()), smil.GetFirstSeqId());
}

// The current SMIL node when it is a par: the only node a clip list is written to.
bool IsCurrentNodePar(CSmil* smil)
{
    return smil && smil->GetCurrentNode() &&
           smil->GetNodeName(smil->GetCurrentNode()) == QLatin1String("par");
}

// Whether the first mark of the buffer, from its start, makes a nav point when the structure is built from
// the marks. Cursor and position are left at the start.
bool FirstMarkMakesPoint(int buffer)
{
    theAudioCtl.SetPosition(buffer, 0);
    theAudioCtl.SetCursor(buffer, 0);
    quint32 type = theAudioCtl.GetMarkTypeAt(buffer, kMaskBuildMarks);
    if (!type)
        type = theAudioCtl.MoveToMark(buffer, kMaskBuildMarks, true);
    theAudioCtl.SetPosition(buffer, 0);
    theAudioCtl.SetCursor(buffer, 0);
    return (type & kMaskPointMarks) != 0;
}

// The stretch of a label (the book's title or author) in the buffer loaded with its file: from the first
// begin mark after the start (or at it, with bAtStart) to the next mark that ends a label. The clip takes the
// stretch when it is not empty; the two texts are traced when the end, or the begin, is not found.
bool FindLabelStretch(int buffer, quint32 beginMark, bool bAtStart, AUDIOINFO& clip, const QString& noEnd,
                      const QString& noBegin)
{
    theAudioCtl.SetPosition(buffer, 0);
    theAudioCtl.SetCursor(buffer, 0);
    if (!(bAtStart && (theAudioCtl.GetMarkTypeAt(buffer, beginMark) & beginMark)) &&
        !theAudioCtl.MoveToMark(buffer, beginMark, true))
    {
        TraceLog(noBegin);
        return false;
    }
    const int begin = CursorMs(buffer);
    if (!theAudioCtl.MoveToMark(buffer, kMaskLabelEnds, true))
    {
        TraceLog(noEnd);
        return false;
    }
    AUDIOINFO stretch = clip;
    stretch.m_nClipBegin = begin;
    stretch.m_nClipEnd = CursorMs(buffer);
    if (stretch.GetDuration() <= 0)
        return false;
    clip = stretch;
    return true;
}

// The name with its extension (".wav", ".mp3") of the given one, any case; an empty text when it has another.
QString WithoutExtension(const QString& name, const QString& extension)
{
    const QString suffix = QLatin1Char('.') + extension;
    if (!name.endsWith(suffix, Qt::CaseInsensitive) || name.size() <= suffix.size())
        return QString();
    return name.left(name.size() - suffix.size());
}

} // namespace

// ---- The recorded set -------------------------------------------------------------------------------------

QString CLektoDoc::AudioSetBaseName(const QString& fileName)
{
    // The name keeps its letter case: on Linux another case names another file.
    const qsizetype announcement = fileName.indexOf(QLatin1String("ann."), 0, Qt::CaseInsensitive);
    if (announcement >= 0)
        return fileName.left(announcement);
    const qsizetype s = fileName.lastIndexOf(QLatin1Char('s'), -1, Qt::CaseInsensitive);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (s >= 0 && dot > s)
    {
        // The leading digits after the "s"; none reads as 0.
        int number = 0;
        for (qsizetype i = s + 1; i < dot && fileName.at(i).isDigit() && number <= kLastSection * 10; ++i)
            number = number * 10 + fileName.at(i).digitValue();
        if (number != 0)
            return fileName.left(s);
        return fileName.left(std::max<qsizetype>(fileName.size() - 4, 0));
    }
    return fileName;
}

QStringList CLektoDoc::FindAudioSet(const QString& folder, const QString& baseName, const QString& extension,
                                    QStringList* skipped)
{
    // Each file is matched once, by its name after the base: "ann" (any case) for the announcement,
    // "s" and two digits for a section. The listing is sorted so that the order never depends on the file
    // system.
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QStringList announcements;
    QStringList sections[kLastSection + 1];
    for (const QString& name : names)
    {
        if (!name.startsWith(baseName))
            continue;
        const QString stem = WithoutExtension(name, extension);
        if (stem.size() < baseName.size())
            continue;
        const QString mark = stem.mid(baseName.size());
        if (mark.endsWith(QLatin1String("ann"), Qt::CaseInsensitive))
        {
            announcements.append(name);
            continue;
        }
        // The section mark is the last "s" of the name's rest followed by digits only.
        const qsizetype s = mark.lastIndexOf(QLatin1Char('s'));
        if (s < 0 || s == mark.size() - 1)
            continue;
        const QString digits = mark.mid(s + 1);
        if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        if (digits.size() != 2)
        {
            if (skipped && digits.size() > 2 && digits.toInt() > kLastSection)
                skipped->append(dir.filePath(name));
            continue;
        }
        sections[digits.toInt()].append(name);
    }
    QStringList paths;
    for (const QString& name : announcements)
        paths.append(dir.filePath(name));
    for (const QStringList& section : sections)
        for (const QString& name : section)
            paths.append(dir.filePath(name));
    return paths;
}

// ---- Creating an empty book -------------------------------------------------------------------------------

void CLektoDoc::MakeEmptyBook(const QString& titleIn, const QString& uidIn, const QString& baseName,
                              const QString& folderIn, int typeId)
{
    const QString folder = WithSlash(NormalizeSeparators(folderIn));
    CreateFolders(folder);
    QDir::setCurrent(folder);
    m_bstrBookFolder = folder;
    const QString uid = uidIn.isEmpty() ? QUuid::createUuid().toString(QUuid::WithBraces).toUpper() : uidIn;
    const QString title = titleIn.isEmpty() ? NextFreeTextName() : titleIn;
    const QString base = baseName.isEmpty() ? title : baseName;

    const SNewBookVersion version;
    m_pPackage = std::make_unique<CDTBook3Package>();
    CDTBook3Package& package = *m_pPackage;
    version.Start(package);
    package.SetPath(folder + base + QStringLiteral(".opf"));
    const QString xmlType = QStringLiteral("text/xml");
    package.AddManifestItem(QStringLiteral("opf"), GetFileNamePart(package.GetPath()), xmlType);
    package.SetTitle(title);
    m_bstrUidElementId = QStringLiteral("uid");
    package.SetIdentifier(uid, m_bstrUidElementId);
    package.SetDate(package.GetDate());
    package.SetAudioFormat(ReadSetting(kDefaultAudioFormat));
    package.SetFormat(version.Format());
    package.SetLanguage(ReadSetting(kDefaultLanguage));
    package.SetPublisher(ReadSetting(kDefaultPublisher));
    package.SetRecordingAgency(ReadSetting(kDefaultRecordingAgency));
    package.SetProducer(ReadSetting(kDefaultVerozara));
    package.SetRights(ReadSetting(kDefaultRights));
    package.FillRequiredMetadata();
    const int type = typeId >= kIdsFirstBookType && typeId < kIdsFirstBookType + kBookTypeCount
                         ? typeId
                         : kIdsFirstBookType;
    package.SetMultimediaType(LoadString(type));
    package.SetModified(true);

    m_pSmil = std::make_unique<CSmil>();
    version.Start(*m_pSmil);
    m_pSmil->SetPath(folder + base + QStringLiteral(".smil"));
    package.AddSmilToSpine(*m_pSmil, QString());
    m_pSmil->SetModified(true);

    TraceLog(QStringLiteral("Creating nav map.\n"));
    m_navMap.DeleteAll();
    auto root = std::make_unique<CNavPoint>();
    root->m_nLevel = 0;
    root->m_label.m_bstrText = title;
    PointRootAtSmil(*root, *m_pSmil);
    m_navMap.SetRootNavPoint(std::move(root));
    m_navMap.NoteChanged();

    TraceLog(QStringLiteral("Creating new NCX file.\n"));
    m_pNcx = std::make_unique<CDTBook3NCX>();
    version.Start(*m_pNcx);
    m_pNcx->SetTitle(title, nullptr);
    m_pNcx->SetPath(folder + base + QStringLiteral(".ncx"));
    package.AddManifestItem(QStringLiteral("ncx"), GetFileNamePart(m_pNcx->GetPath()),
                            version.NcxMediaType());
    m_pNcx->UpdateNavMap(&m_navMap);
    m_pNcx->SetModified(true);

    SetBookTitle(title, nullptr);
    m_bstrUid = uid;
    m_nTotalTime = 0;
    LoadSpine();
    m_navMap.SetCurrentNavPoint(m_navMap.GetRootNavPoint());
    m_bComplete = true;
    m_bHasText = false;
    m_bHasAudio = false;
}

void CLektoDoc::CreateBookFiles(const QString& title, const QString& uid, const QString& baseName,
                                const QString& folder, int typeId)
{
    MakeEmptyBook(title, uid, baseName, folder, typeId);
    WriteDtdFiles();
    ShowView(kViewKindContents);
    UpdateAllViews(nullptr, kHintNavTree);
    // The entry names the package, the file the book opens from again.
    if (CBookShelf* shelf = TheDocApplication().GetBookShelf())
    {
        auto item = std::make_unique<CBookShelfItem>();
        item->m_bstrTitle = GetBookTitle();
        item->m_bstrUid = m_bstrUid;
        item->m_bstrPath = m_pPackage->GetPath();
        CBookShelfItem* inserted = item.get();
        if (shelf->InsertItemAtTop(std::move(item)) > 0)
            m_pShelfItem = inserted;
    }
    m_pPackage->SetTotalTime(MsToClockText(ComputeTotalTime(m_pPackage.get(), m_spine)));
    ShowView(kViewKindAudio);
    NavigateNcx(m_navMap.GetRootNavPoint());
}

// ---- Opening an audio file as a book ----------------------------------------------------------------------

bool CLektoDoc::OpenAudioAsBook(const QString& path)
{
    const QString folder = GetFolderPart(NormalizeSeparators(path));
    const QString name = GetFileNamePart(path);
    const QString extension = name.right(3).toLower();
    if (extension != QLatin1String("wav") && extension != QLatin1String("mp3"))
    {
        OpenBook(path);
        return m_bComplete;
    }
    const QString base = AudioSetBaseName(name);
    // A book of that name in the folder is the book of this recording: it is opened, never written over.
    const QString existing = folder + base + QStringLiteral(".opf");
    if (FileExists(existing) == 1)
    {
        TraceLog(QStringLiteral("The book ") + existing + QStringLiteral(" exists: opening it.\n"));
        m_nFileKind = kFileKindOpf;
        return LoadBook(existing);
    }
    m_bHasText = false;
    m_bHasAudio = true;
    const QString uid = QStringLiteral("us-nls-%1").arg(base);
    MakeEmptyBook(base, uid, base, folder, kIdsFirstBookType);
    m_bHasAudio = true;
    m_navMap.SetCurrentNavPoint(m_navMap.GetRootNavPoint());
    if (AddAudioFiles(base, extension) == 0)
    {
        m_bComplete = NewBookFromAudioFile(path);
        return m_bComplete;
    }
    LoadSpine();
    m_pPackage->SetTotalTime(MsToClockText(ComputeTotalTime(m_pPackage.get(), m_spine)));
    if (CNavPoint* root = m_navMap.GetRootNavPoint())
        m_pNcx->GetTitleAudio(root->m_label.m_audio);
    WriteDtdFiles();
    m_bComplete = true;
    return true;
}

bool CLektoDoc::NewBookFromAudioFile(const QString& path)
{
    TraceLog(QStringLiteral("Creating new book from audio file.\n"));
    if (m_nMainBuffer < 0 || !theAudioCtl.HasBuffer(m_nMainBuffer))
        m_nMainBuffer = theAudioCtl.CreateBuffer();
    const QString name = GetFileNamePart(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? QString() : name.left(dot);
    const QString extension = name.right(3);
    SetBookTitle(base, nullptr);
    m_bstrUid = GetBookTitle();
    m_bstrBookFolder = GetFolderPart(NormalizeSeparators(path));

    SNewBookData data;
    data.strTitle = base;
    data.strUid = m_bstrUid;
    data.strFolder = m_bstrBookFolder;
    data.strBaseName = base;
    if (!TheDocDialogs().RunNewBook(data))
        return false;
    // The book goes into the audio file's folder: its audio is named from there.
    const QString baseName = data.strBaseName.isEmpty() ? base : data.strBaseName;
    if (!IsPlainFileName(baseName))
        return false;
    const QString packagePath = m_bstrBookFolder + baseName + QStringLiteral(".opf");
    if (FileExists(packagePath) == 1 &&
        ThePrompt().Ask(
            QStringLiteral("The book \"%1\" exists already. Replace its files when the new book is "
                           "saved?")
                .arg(packagePath),
            EPromptButtons::YesNo, EPromptIcon::Question) != EPromptAnswer::Yes)
        return false;
    SetBookTitle(data.strTitle, nullptr);
    m_bstrUid = data.strUid;

    const SNewBookVersion version;
    m_pPackage = std::make_unique<CDTBook3Package>();
    version.Start(*m_pPackage);
    m_pPackage->SetPath(packagePath);
    const QString xmlType = QStringLiteral("text/xml");
    m_pPackage->AddManifestItem(QStringLiteral("opf"), GetFileNamePart(packagePath), xmlType);
    m_pPackage->SetModified(true);
    TraceLog(QStringLiteral("Creating SMIL file.\n"));
    m_pSmil = std::make_unique<CSmil>();
    version.Start(*m_pSmil);
    m_pSmil->SetPath(m_bstrBookFolder + baseName + QStringLiteral(".smil"));
    m_pSmil->SetModified(true);
    m_pPackage->AddSmilToSpine(*m_pSmil, QString());

    TraceLog(QStringLiteral("Creating nav map.\n"));
    m_navMap.DeleteAll();
    auto newRoot = std::make_unique<CNavPoint>();
    newRoot->m_nLevel = 0;
    newRoot->m_label.m_bstrText = GetBookTitle();
    newRoot->m_bstrClass = QStringLiteral("title");
    PointRootAtSmil(*newRoot, *m_pSmil);
    m_navMap.SetRootNavPoint(std::move(newRoot));
    CNavPoint* root = m_navMap.GetRootNavPoint();
    m_navMap.SetCurrentNavPoint(root);
    m_navMap.NoteChanged();

    TraceLog(QStringLiteral("Creating new NCX file.\n"));
    m_pNcx = std::make_unique<CDTBook3NCX>();
    version.Start(*m_pNcx);
    m_pNcx->SetTitle(data.strTitle, nullptr);
    m_pNcx->SetPath(m_bstrBookFolder + baseName + QStringLiteral(".ncx"));
    m_pNcx->SetModified(true);
    m_pPackage->AddManifestItem(QStringLiteral("ncx"), GetFileNamePart(m_pNcx->GetPath()),
                                version.NcxMediaType());
    m_navMap.SetCurrentNavPoint(root);

    const bool bAutomark = ReadSetting(kAutomarkOnAudioInsert);
    // "Loud.WAV" is a WAV file as much as "loud.wav": a first section made before its marks are built into
    // sections would stay empty, and its empty par makes the SMIL file invalid.
    if (extension.compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0 || !bAutomark)
        InsertFirstSection();
    // The setting decides both: a file not marked automatically goes in as one clip, into the section made
    // for it (marked, it would leave that section empty before the sections of its marks).
    if (!InsertAudioFile(path, bAutomark))
        return false;

    m_pPackage->SetTitle(GetBookTitle());
    m_bstrUidElementId = QStringLiteral("uid");
    m_pPackage->SetIdentifier(m_bstrUid, m_bstrUidElementId);
    m_pPackage->SetDate(m_pPackage->GetDate());
    m_pPackage->SetLanguage(QStringLiteral("en"));
    m_pPackage->SetFormat(version.Format());
    // A book of audio alone (the 2005 template names a text book).
    m_pPackage->SetMultimediaType(LoadString(kIdsFirstBookType));
    m_pPackage->FillRequiredMetadata();
    LoadSpine();
    OnAssociateHeadingsWithContent();
    m_bHasText = false;
    m_bHasAudio = true;
    return true;
}

bool CLektoDoc::InsertFirstSection()
{
    CNavPoint* root = m_navMap.GetRootNavPoint();
    if (!root)
        return false;
    auto point = std::make_unique<CNavPoint>();
    point->m_bInNcx = true;
    point->m_nLevel = 1;
    point->m_bstrClass = ReadSetting(kDefaultLevel1);
    point->m_bstrId = m_navMap.MakeUniqueId(QStringLiteral("np"), true);
    point->m_label.m_bstrText = point->m_bstrId;
    m_navMap.SetCurrentNavPoint(root);
    return InsertLevelNavPoint(std::move(point)) != 0;
}

// ---- Inserting audio files --------------------------------------------------------------------------------

bool CLektoDoc::InsertAudioFile(const QString& pathIn, bool bAutomark)
{
    if (pathIn.isEmpty() || !m_pPackage || !m_pSmil)
        return false;
    const QString path = NormalizeSeparators(pathIn);
    AddProgressText(path + QLatin1Char('\n'));
    ShowView(kViewKindAudio);
    if (!m_pPackage->GetItemIdByHref(GetFileNamePart(path)).isEmpty())
    {
        MessageBoxById(kIdsAudioFileInBook, path);
        return false;
    }
    TraceLog(QStringLiteral("Inserting new audio file, ") + path + QStringLiteral(".\n"));
    CloseViews(kViewKindWave);
    CDocWaitCursor wait;
    if (FileExists(path) != 1)
    {
        MessageBoxById(kIdsAudioFileNotFound, path);
        return false;
    }
    if (m_nMainBuffer < 0 || !theAudioCtl.HasBuffer(m_nMainBuffer))
        m_nMainBuffer = theAudioCtl.CreateBuffer();
    if (m_nMainBuffer < 0)
        return false;
    // Unsaved audio of the main buffer is written to its own file before another file is loaded.
    if (theAudioCtl.IsBufferModified(m_nMainBuffer) && theAudioCtl.SaveBuffer(m_nMainBuffer, false))
        AddAudioToManifest(theAudioCtl.GetBufferPath(m_nMainBuffer));
    if (!theAudioCtl.Load(m_nMainBuffer, path, 0))
    {
        TraceLog(QStringLiteral("Load failed.\n"));
        return false;
    }
    auto clip = std::make_unique<AUDIOINFO>();
    clip->m_bstrSrc = path;
    clip->m_nBuffer = m_nMainBuffer;
    clip->m_nClipBegin = 0;
    clip->m_nClipEnd = theAudioCtl.GetLength(m_nMainBuffer);
    if (CNavPoint* current = m_navMap.GetCurrentNavPoint())
        clip->m_dwMarkType = current->GetMarkType();
    if (m_pSmil && m_pSmil->GetCurrentNode())
        clip->m_bstrSmilId = m_pSmil->GetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("id"));

    const bool bMarks = theAudioCtl.FindMark(m_nMainBuffer, kMaskAnyMark, 0, clip->m_nClipEnd) > 0;
    if (bAutomark && theAudioCtl.IsPcmBuffer(m_nMainBuffer) && bMarks)
    {
        TraceLog(QStringLiteral("Automarking.\n"));
        return AutomarkInsertedAudio(std::move(clip), path);
    }
    // The narrator's marks stay in the buffer: it is saved with the book's clip marks, and a recording never
    // loses what its narrator marked.
    // A clip needs a par to hold it: a book without one (at its root) gets a first section.
    if (!IsCurrentNodePar(m_pSmil.get()))
    {
        InsertFirstSection();
        m_pSmil->GetAudioList(m_pSmil->GetCurrentNode(), m_clips, m_nMainBuffer);
        if (m_pSmil->GetCurrentNode())
            clip->m_bstrSmilId = m_pSmil->GetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("id"));
    }
    if (!IsCurrentNodePar(m_pSmil.get()))
        return false;
    m_clips.Add(std::move(clip));
    SetParClip(&m_clips);
    UpdateTextInfo();
    AddAudioToManifest(path);
    ComputeTotalTime(m_pPackage.get(), m_spine);
    return true;
}

bool CLektoDoc::AutomarkInsertedAudio(std::unique_ptr<AUDIOINFO> clip, const QString& path)
{
    int result = 0;
    // The SMIL file refers to the file, whatever the matching gives.
    bool bReferred = false;
    if (m_pSmil->GetMediaKinds() & kMediaKindText)
    {
        // A book with text: its pars from the current one on are matched with the marks in order.
        if (IsCurrentNodePar(m_pSmil.get()))
        {
            TraceLog(QStringLiteral("Setting audio info.\n"));
            clip->m_bstrSmilId = m_pSmil->GetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("id"));
            m_clips.Add(std::move(clip));
            SetParClip(&m_clips);
            UpdateTextInfo();
            bReferred = true;
        }
        result = SynchronizeAudioMarks();
    }
    else
    {
        // A book of audio only: the marks make its structure. Audio before the first mark that makes a nav
        // point belongs to a par; a book at its root gets a first section to hold it.
        if (!IsCurrentNodePar(m_pSmil.get()) && !FirstMarkMakesPoint(m_nMainBuffer))
            InsertFirstSection();
        result = BuildFromAudioMarks(clip.get());
        m_pSmil->CalcTotalElapsedTime();
    }
    if (result > 0 || bReferred)
    {
        AddAudioToManifest(path);
        ComputeTotalTime(m_pPackage.get(), m_spine);
    }
    return result > 0;
}

int CLektoDoc::AddAudioFiles(const QString& baseName, const QString& extension)
{
    TraceLog(QStringLiteral("AddAudioFiles( ") + baseName + QStringLiteral(", ") + extension +
             QStringLiteral(")\n"));
    AddProgressText(QStringLiteral("Adding audio files.\n"));
    QStringList skipped;
    const QStringList paths = FindAudioSet(m_bstrBookFolder, baseName, extension, &skipped);
    for (const QString& file : skipped)
    {
        const QString text =
            QStringLiteral("The file \"%1\" is not inserted: its section number is above %2.\n")
                .arg(file)
                .arg(kLastSection);
        TraceLog(text);
        AddProgressText(text);
    }
    int inserted = 0;
    const int found = static_cast<int>(paths.size());
    SetProgress(0, found);
    for (const QString& file : paths)
    {
        if (InsertAudioFile(file, true))
            ++inserted;
        SetProgress(inserted, found);
    }
    CXmlNode audio;
    if (inserted > 0 && m_pSmil && m_pSmil->SelectSingleNode(QStringLiteral("//audio"), audio) && audio)
        FindTitleAndAuthorAudio(audio);
    return inserted;
}

void CLektoDoc::FindTitleAndAuthorAudio(const CXmlNode& firstAudio)
{
    const QString title = m_pPackage->GetTitle();
    const QString author = m_pPackage->GetAuthor();
    m_pSmil->GetNodeAudioInfo(firstAudio, m_titleAudio);
    m_pSmil->GetNodeAudioInfo(firstAudio, m_authorAudio);
    for (AUDIOINFO* clip : {&m_titleAudio, &m_authorAudio})
    {
        clip->m_nBuffer = m_nMainBuffer;
        clip->m_nClipBegin = 0;
        clip->m_nClipEnd = 0;
    }
    // The marks are read with the clip marks of the pars made from them: in the main buffer when it holds
    // the file, else from the file, which was saved before the next one was loaded. The main buffer is never
    // loaded over: it holds the last file of the set with changes not saved yet.
    CScratchBuffer scratch;
    int buffer = m_nMainBuffer;
    if (m_nMainBuffer < 0 || theAudioCtl.FindBufferByFileName(m_titleAudio.m_bstrSrc) != m_nMainBuffer)
    {
        AUDIOINFO probe = m_titleAudio;
        probe.m_nBuffer = scratch.Id();
        if (scratch.Id() < 0 || !theAudioCtl.LoadClip(&probe))
            return;
        buffer = scratch.Id();
    }
    TraceLog(QStringLiteral("Searching for title audio marks.\n"));
    if (FindLabelStretch(buffer, kMarkTitleBegins, true, m_titleAudio,
                         QStringLiteral("Error, failed to find ending mark for title.\n"),
                         QStringLiteral("Error, failed to find MK_U1 mark to begin title.\n")))
    {
        SetBookTitle(title, &m_titleAudio);
        TraceLog(QStringLiteral("Title audio:\n") + m_titleAudio.Describe());
    }
    TraceLog(QStringLiteral("Searching for  author audio marks.\n"));
    if (FindLabelStretch(buffer, kMarkAuthorBegins, false, m_authorAudio,
                         QStringLiteral("Error, failed to find mark for end of author.\n"),
                         QStringLiteral("Error, failed to find audio for beginning of author.\n")))
        SetAuthor(author, &m_authorAudio);
    BuildHeadingsFile(m_pPackage.get(), &m_navMap, true, true, false, &m_titleAudio, &m_authorAudio);
}

bool CLektoDoc::BuildHeadingsFile(CDTBook3Package* package, CNavMap* navMap, bool bTitle, bool bAuthor,
                                  bool bHeadings, AUDIOINFO* titleClip, AUDIOINFO* authorClip)
{
    if (!package)
        return false;
    std::vector<AUDIOINFO*> clips;
    if (bTitle && titleClip && titleClip->GetDuration() > 0)
        clips.push_back(titleClip);
    if (bAuthor && authorClip && authorClip->GetDuration() > 0)
        clips.push_back(authorClip);
    if (bHeadings && navMap)
        for (int i = 0; i < navMap->GetSize(); ++i)
            if (CNavPoint* point = navMap->GetNavPointAt(i); point && point != navMap->GetRootNavPoint() &&
                                                             point->m_bInNcx &&
                                                             point->m_label.m_audio.GetDuration() > 0)
                clips.push_back(&point->m_label.m_audio);
    if (clips.empty())
    {
        TraceLog(QStringLiteral("No label audio: no headings file is made.\n"));
        return false;
    }
    // "<base>hdgs.wav" beside the package: the labels are gathered as uncompressed audio, the only audio
    // that carries the marks they are found by.
    QString base = GetFileNamePart(package->GetPath());
    RemoveExtension(base);
    const QString target = GetFolderPart(package->GetPath()) + base + QStringLiteral("hdgs.wav");
    TraceLog(QStringLiteral("Building headings file \"") + target + QStringLiteral("\".\n"));

    CScratchBuffer source;
    CScratchBuffer output;
    if (source.Id() < 0 || output.Id() < 0)
        return false;
    // Each clip's new place in the headings file (begin, end in ms), or none when it was left out.
    std::vector<std::optional<std::pair<int, int>>> placed;
    for (AUDIOINFO* clip : clips)
    {
        placed.emplace_back();
        AUDIOINFO probe = *clip;
        probe.m_nBuffer = source.Id();
        if (QFileInfo(clip->m_bstrSrc) == QFileInfo(target) || !theAudioCtl.LoadClip(&probe) ||
            !theAudioCtl.IsPcmBuffer(source.Id()))
        {
            TraceLog(QStringLiteral("Left out of the headings file:\n") + clip->Describe());
            continue;
        }
        const int before = theAudioCtl.GetLength(output.Id());
        const int after =
            theAudioCtl.CopyRegion(source.Id(), output.Id(), clip->m_nClipBegin, clip->m_nClipEnd);
        if (after > before)
            placed.back() = std::make_pair(before, after);
        else
            TraceLog(QStringLiteral("Left out of the headings file:\n") + clip->Describe());
    }
    if (theAudioCtl.GetLength(output.Id()) <= 0)
        return false;
    theAudioCtl.SetBufferPath(output.Id(), target);
    if (!theAudioCtl.SaveBuffer(output.Id(), true))
    {
        TraceLog(QStringLiteral("Error, the headings file could not be written.\n"));
        return false;
    }
    // The labels play from the headings file from now on; a label's clip names no buffer of its own.
    for (size_t i = 0; i < clips.size(); ++i)
        if (placed[i])
        {
            AUDIOINFO& clip = *clips[i];
            clip.m_bstrSrc = target;
            clip.m_nBuffer = -1;
            clip.m_nClipBegin = placed[i]->first;
            clip.m_nClipEnd = placed[i]->second;
            clip.m_nOffset = 0;
            clip.m_nPosition = 0;
            clip.m_bstrMediaType.clear();
        }
    AddAudioToManifest(target);
    if (bTitle && titleClip)
        SetBookTitle(GetBookTitle(), titleClip);
    if (bAuthor && authorClip)
        SetAuthor(QString(), authorClip);
    if (bHeadings && navMap && m_pNcx)
    {
        m_pNcx->UpdateNavMap(navMap);
        m_pNcx->SetModified(true);
    }
    return true;
}

// ---- Commands ---------------------------------------------------------------------------------------------

void CLektoDoc::OnInsertAudioFile()
{
    if (m_bLocked)
    {
        MessageBoxById(kIdsBookLocked);
        return;
    }
    // The dialog opens in the package's folder.
    QString path = m_pPackage ? GetFolderPart(m_pPackage->GetPath()) : m_bstrBookFolder;
    TraceLog(QStringLiteral("Opening file dialog.\n"));
    if (!TheDocDialogs().RunOpenBookFile(QStringLiteral("Audio Files|*.wav;*.mp3;*.mpg||"),
                                         QStringLiteral("wav"), path))
        return;
    const bool bAutomark = ReadSetting(kAutomarkOnAudioInsert);
    if (!bAutomark && m_navMap.GetCurrentNavPoint() == m_navMap.GetRootNavPoint())
        OnNewNavPoint(kCmdNewLevel1);
    if (!InsertAudioFile(path, bAutomark))
        return;
    UpdateSmilMap(m_pSmil.get());
    if (CNavPoint* current = m_navMap.GetCurrentNavPoint())
    {
        ExtractHeadingAudio(m_pSmil.get(), current->m_label.m_audio, 0x4001);
        NavigateNcx(current);
    }
    UpdateAllViews(nullptr, kHintPlayPhrase);
}

void CLektoDoc::OnUpdateInsertAudioFile(SCmdState& state) const
{
    state.bEnabled = TheDocDialogs().HasDialog(kDlgOpenBookFile) && m_pPackage && m_pSmil;
}

bool CLektoDoc::OnMarkupUsingAudioMarks()
{
    if (m_bLocked)
    {
        MessageBoxById(kIdsBookLocked);
        return false;
    }
    AUDIOINFO* clip = m_pSmil ? GetClip(kPosCurrent) : nullptr;
    if (!clip)
    {
        TraceLog(QStringLiteral("Markup Using Audio Marks: no current clip.\n"));
        return false;
    }
    // The marks are read from the main buffer: it holds the clip's file (it is never loaded over changes).
    if (!theAudioCtl.LoadClip(clip))
    {
        TraceLog(QStringLiteral("Markup Using Audio Marks: the clip's audio is not loaded.\n"));
        return false;
    }
    if (m_pSmil->GetMediaKinds() & kMediaKindText)
        return SynchronizeAudioMarks() > 0;
    return BuildFromAudioMarks(clip) > 0;
}

// ---- HTML import ------------------------------------------------------------------------------------------

int CLektoDoc::ReadHtmlFile(const QString& path)
{
    TraceLog(QStringLiteral("Reading HTML file \"") + path + QStringLiteral("\".\n"));
    if (GetProgressDlg())
    {
        if (IsProgressCancelled())
            return 0;
        AddProgressText(QStringLiteral("Reading HTML from %1.").arg(path));
        SetProgress(0, 0);
    }
    m_pText = std::make_unique<CBookText>();
    if (!m_pText->Open(path))
    {
        m_pText.reset();
        return 0;
    }
    // The text is the book's own from now on, named after the HTML file in its folder, its case kept.
    const QString textPath = CBookText::ImportedTextPath(path);
    m_bstrBookFolder = GetFolderPart(textPath);
    CreateFolders(m_bstrBookFolder);
    m_pText->MakeOwnText(textPath);
    if (!MakeBookFromText())
    {
        TraceLog(QStringLiteral("Error, failed to make book from text.\n"));
        return 0;
    }
    const QString dataFolder = TheAppCore().m_strCommonDataFolder + QStringLiteral("res/");
    const struct
    {
        const char* id;
        const char* file;
        const char* mediaType;
    } resources[] = {{"css", "twk_base.css", "text/css"}, {"xsl", "dtb2html.xsl", "text/xsl"}};
    // A dtbook 2005 book lists only files its members use, and a transform under the type its package
    // knows: the text links both files.
    const bool b2005 = m_pText->IsDtbook2005();
    for (const auto& resource : resources)
    {
        const QString file = QString::fromLatin1(resource.file);
        QString mediaType = QString::fromLatin1(resource.mediaType);
        if (b2005 && mediaType == QLatin1String("text/xsl"))
            mediaType = QStringLiteral("application/xslt+xml");
        WriteResourceToFile(dataFolder + file, m_bstrBookFolder + file);
        m_pPackage->AddManifestItem(QString::fromLatin1(resource.id), file, mediaType);
        if (b2005)
            m_pText->LinkStylesheet(QString::fromLatin1(resource.mediaType), file);
    }
    return 1;
}

// ---- Command map ------------------------------------------------------------------------------------------

std::vector<CLektoDoc::SDocCommand> CLektoDoc::NewBookCommands()
{
    return {
        {kCmdInsertAudioFile, &CLektoDoc::OnInsertAudioFile, &CLektoDoc::OnUpdateInsertAudioFile},
        {kCmdMarkupUsingAudioMarks, &CLektoDoc::OnMarkupUsingAudioMarksCommand,
         &CLektoDoc::OnUpdateMarkupUsingAudioMarks},
        {kCmdGenerateAudio, &CLektoDoc::OnGenerateAudioFromText, &CLektoDoc::OnUpdateGenerateAudioFromText},
    };
}

void CLektoDoc::OnUpdateMarkupUsingAudioMarks(SCmdState& state) const
{
    // The marks are those of the current clip's audio.
    state.bEnabled = m_pSmil && !m_clips.IsEmpty();
}

void CLektoDoc::OnGenerateAudioFromText()
{
    if (TheDocProduction().HasNarration())
        TheDocProduction().GenerateAudioFromText(*this);
}

void CLektoDoc::OnUpdateGenerateAudioFromText(SCmdState& state) const
{
    state.bEnabled = TheDocProduction().HasNarration() && m_pPackage && m_pSmil && m_pText;
}
