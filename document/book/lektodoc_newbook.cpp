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

    m_pPackage = std::make_unique<CDTBook3Package>();
    CDTBook3Package& package = *m_pPackage;
    package.SetPath(folder + base + QStringLiteral(".opf"));
    const QString xmlType = QStringLiteral("text/xml");
    package.AddManifestItem(QStringLiteral("opf"), GetFileNamePart(package.GetPath()), xmlType);
    package.SetTitle(title);
    m_bstrUidElementId = QStringLiteral("uid");
    package.SetIdentifier(uid, m_bstrUidElementId);
    package.SetDate(package.GetDate());
    package.SetAudioFormat(ReadSetting(kDefaultAudioFormat));
    package.SetFormat(ReadSetting(kDefaultFormat));
    package.SetLanguage(ReadSetting(kDefaultLanguage));
    package.SetPublisher(ReadSetting(kDefaultPublisher));
    package.SetRecordingAgency(ReadSetting(kDefaultRecordingAgency));
    package.SetProducer(ReadSetting(kDefaultVerozara));
    package.SetRights(ReadSetting(kDefaultRights));
    const int type = typeId >= kIdsFirstBookType && typeId < kIdsFirstBookType + kBookTypeCount
                         ? typeId
                         : kIdsFirstBookType;
    package.SetMultimediaType(LoadString(type));
    package.SetModified(true);

    m_pSmil = std::make_unique<CSmil>();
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
    m_pNcx->SetTitle(title, nullptr);
    m_pNcx->SetPath(folder + base + QStringLiteral(".ncx"));
    package.AddManifestItem(QStringLiteral("ncx"), GetFileNamePart(m_pNcx->GetPath()), xmlType);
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

    m_pPackage = std::make_unique<CDTBook3Package>();
    m_pPackage->SetPath(packagePath);
    const QString xmlType = QStringLiteral("text/xml");
    m_pPackage->AddManifestItem(QStringLiteral("opf"), GetFileNamePart(packagePath), xmlType);
    m_pPackage->SetModified(true);
    TraceLog(QStringLiteral("Creating SMIL file.\n"));
    m_pSmil = std::make_unique<CSmil>();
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
    m_pNcx->SetTitle(data.strTitle, nullptr);
    m_pNcx->SetPath(m_bstrBookFolder + baseName + QStringLiteral(".ncx"));
    m_pNcx->SetModified(true);
    m_pPackage->AddManifestItem(QStringLiteral("ncx"), GetFileNamePart(m_pNcx->GetPath()), xmlType);
    m_navMap.SetCurrentNavPoint(root);

    const bool bAutomark = ReadSetting(kAutomarkOnAudioInsert);
    if (extension != QLatin1String("wav") || !bAutomark)
        InsertFirstSection();
    if (!InsertAudioFile(path, true))
        return false;

    m_pPackage->SetTitle(GetBookTitle());
    m_bstrUidElementId = QStringLiteral("uid");
    m_pPackage->SetIdentifier(m_bstrUid, m_bstrUidElementId);
    m_pPackage->SetDate(m_pPackage->GetDate());
    m_pPackage->SetLanguage(QStringLiteral("en"));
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
    if (pathIn.isEmpty() || !m_pPackage)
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
        if (std::optional<bool> result = AutomarkInsertedAudio(std::move(clip), path))
            return *result;
        // Marking from the audio is not built in: the file goes in as one clip.
        clip = std::make_unique<AUDIOINFO>();
        clip->m_bstrSrc = path;
        clip->m_nBuffer = m_nMainBuffer;
        clip->m_nClipEnd = theAudioCtl.GetLength(m_nMainBuffer);
    }
    // The narrator's marks stay: the buffer is written with the book's clip marks, and a recording never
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

std::optional<bool> CLektoDoc::AutomarkInsertedAudio(std::unique_ptr<AUDIOINFO> clip, const QString& path)
{
    (void)clip;
    (void)path;
    TraceLog(QStringLiteral("Structure from audio marks is not available.\n"));
    return std::nullopt;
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
    if (!theAudioCtl.LoadClip(&m_titleAudio))
        return;
    const int buffer = m_titleAudio.m_nBuffer;
    TraceLog(QStringLiteral("Searching for title audio marks.\n"));
    theAudioCtl.SetCursor(buffer, 0);
    if ((theAudioCtl.GetMarkTypeAt(buffer, kMarkTitleBegins) & kMarkTitleBegins) ||
        theAudioCtl.MoveToMark(buffer, kMarkTitleBegins, true))
    {
        const int begin = CursorMs(buffer);
        if (theAudioCtl.MoveToMark(buffer, kMaskLabelEnds, true))
        {
            AUDIOINFO clip = m_titleAudio;
            clip.m_nClipBegin = begin;
            clip.m_nClipEnd = CursorMs(buffer);
            if (clip.GetDuration() > 0)
            {
                m_titleAudio = clip;
                SetBookTitle(title, &m_titleAudio);
                TraceLog(QStringLiteral("Title audio:\n") + m_titleAudio.Describe());
            }
        }
        else
            TraceLog(QStringLiteral("Error, failed to find ending mark for title.\n"));
    }
    else
        TraceLog(QStringLiteral("Error, failed to find MK_U1 mark to begin title.\n"));

    TraceLog(QStringLiteral("Searching for  author audio marks.\n"));
    theAudioCtl.SetPosition(buffer, 0);
    theAudioCtl.SetCursor(buffer, 0);
    if (theAudioCtl.MoveToMark(buffer, kMarkAuthorBegins, true))
    {
        const int begin = CursorMs(buffer);
        if (theAudioCtl.MoveToMark(buffer, kMaskLabelEnds, true))
        {
            AUDIOINFO clip = m_authorAudio;
            clip.m_nClipBegin = begin;
            clip.m_nClipEnd = CursorMs(buffer);
            if (clip.GetDuration() > 0)
            {
                m_authorAudio = clip;
                SetAuthor(author, &m_authorAudio);
            }
        }
        else
            TraceLog(QStringLiteral("Error, failed to find mark for end of author.\n"));
    }
    else
        TraceLog(QStringLiteral("Error, failed to find audio for beginning of author.\n"));
    BuildHeadingsFile(&m_titleAudio, &m_authorAudio);
}

void CLektoDoc::BuildHeadingsFile(const AUDIOINFO* titleClip, const AUDIOINFO* authorClip)
{
    (void)titleClip;
    (void)authorClip;
    TraceLog(QStringLiteral("The headings audio file is not made.\n"));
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
    AUDIOINFO* clip = GetClip(kPosCurrent);
    if (!clip)
    {
        TraceLog(QStringLiteral("Markup Using Audio Marks: no current clip.\n"));
        return false;
    }
    (void)clip;
    TraceLog(QStringLiteral("Structure from audio marks is not available.\n"));
    return false;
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
    for (const auto& resource : resources)
    {
        const QString file = QString::fromLatin1(resource.file);
        WriteResourceToFile(dataFolder + file, m_bstrBookFolder + file);
        m_pPackage->AddManifestItem(QString::fromLatin1(resource.id), file,
                                    QString::fromLatin1(resource.mediaType));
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
    // Structure from the marks of the audio is not built in yet.
    (void)state;
    state.bEnabled = false;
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
