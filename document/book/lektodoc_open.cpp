// Opening a book: a path (or the file chosen in the dialog) becomes the open book, with its shelf entry,
// views, navigation lists, project file and the position where reading resumes.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "document/book/dtbresource.h"
#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/common/progress.h"
#include "model/common/prompt.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/records/customtest.h"
#include "model/smil/smil.h"
#include "model/xml/xmlreadahead.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace
{

} // namespace

// The misspelt "Paartial" is the dialog's established text.
QString CLektoDoc::OpenBookFilter()
{
    return QStringLiteral("Package Files (*.opf)|*.opf|"
                          "Paartial Package Files (*.popf)|*.popf|"
                          "DTBook XML Files (*.xml)|*.xml|"
                          "HTML Files (*.htm, html)|*.htm;*.html|"
                          "DTB2 Navigation Control Files (ncc.html)|ncc.html|"
                          "Text Files (*.txt)|*.txt|"
                          "Audio Files|*.wav;*.mp3;*.mpg||");
}

namespace
{

// The custom test the program adds to a book with pages so that the page numbers can be switched off.
constexpr const char* kPageNumTestId = "pagenum";

} // namespace

int CLektoDoc::GetFileKind(const QString& path)
{
    // The extension is taken from the file name only: a dotted folder ("/m/x.mp3s/track") gives none.
    const QString name = GetFileNamePart(path).toLower();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1);
    // In this order: the first match decides.
    static const struct
    {
        const char* text;
        bool bWholeName;
        int nKind;
    } kinds[] = {
        {"opf", false, kFileKindOpf},   {"popf", false, kFileKindPopf}, {"xml", false, kFileKindXml},
        {"txt", false, kFileKindText},  {"smil", false, kFileKindSmil}, {"ncc.html", true, kFileKindNcc},
        {"html", false, kFileKindHtml}, {"htm", false, kFileKindHtml},
    };
    for (const auto& kind : kinds)
        if ((kind.bWholeName ? name : ext) == QLatin1String(kind.text))
            return kind.nKind;
    if (ext == QLatin1String("wav"))
        return kFileKindWav;
    if (ext.startsWith(QLatin1String("mp")))
        return kFileKindMp3;
    return kFileKindOther;
}

QString CLektoDoc::GetBookFilePath() const
{
    if (!m_pPackage)
        return QString();
    if (m_nFileKind == kFileKindNcc && !GetPathName().isEmpty())
        return GetPathName();
    return m_pPackage->GetPath();
}

bool CLektoDoc::OpenBook(const QString& pathArgument, const QString& textId)
{
    m_bOpenComplete = false;
    QString path = pathArgument;
    const bool bSavedAutoPlay = m_bAutoPlay;
    m_bAutoPlay = false;
    TraceLog(QStringLiteral("Opening document ") + path + QStringLiteral(".\n"));
    SetModifiedFlag(false);
    m_bComplete = false;
    m_bHasText = false;
    m_bHasAudio = false;
    if (!m_bAlive)
        ShowProgress(false);

    if (path.isEmpty())
    {
        TraceLog(QStringLiteral("Opening file dialog.\n"));
        if (!TheDocDialogs().RunOpenBookFile(OpenBookFilter(), QStringLiteral("opf"), path))
        {
            m_bAutoPlay = bSavedAutoPlay;
            return false;
        }
    }
    if (path.isEmpty() || !ResolvePath(path) || GetFileNamePart(path).isEmpty())
    {
        m_bAutoPlay = bSavedAutoPlay;
        return false;
    }

    CAppCore& app = TheAppCore();
    std::unique_ptr<CDtbResource> cue;
    if (m_bAlive)
    {
        m_nOpenViews = ReadSetting(kViews);
        if (m_nCueBuffer < 0 || !theAudioCtl.HasBuffer(m_nCueBuffer))
            m_nCueBuffer = theAudioCtl.CreateBuffer();
        cue = GetResource(app.GetProgramFolder() + QStringLiteral("vx.res#//*[@id='opening_book']"));
    }
    m_nFileKind = GetFileKind(path);
    // The document's file is the one opened, until a save gives it another.
    SetPathName(path);
    m_bstrBookFolder = GetFolderPart(path);
    // No opening cue while the book waits for another volume: the volume prompt speaks instead.
    if (app.m_nPendingNavigation == 0 && cue && m_bAlive && theAudioCtl.LoadClip(&cue->m_audio))
        theAudioCtl.PlayClip(&cue->m_audio, 0);
    const int pendingKind = app.m_nPendingNavigation;

    // The text is parsed ahead only within an open, which drops it when it ends, taken or not.
    m_bReadTextAhead = true;
    const auto dropTextReadAhead = qScopeGuard(
        [this]
        {
            m_bReadTextAhead = false;
            m_pTextReadAhead.reset();
            m_pPackageTextReadAhead.reset();
        });
    // A live open that starts at the book's first par or its last mark plays before the files after that
    // one are mapped (FinishSpineMapping, below).
    m_bDeferSpineMapping = m_bAlive && textId.isEmpty() && pendingKind == 0;
    const auto endDeferral = qScopeGuard([this] { m_bDeferSpineMapping = false; });
    const auto fail = [&]()
    {
        m_pPendingSpine.reset();
        if (m_bAlive)
            ShowProgress(false);
        m_bAutoPlay = bSavedAutoPlay;
        return false;
    };
    // The load maps the book's SMIL files one by one: the views get the whole tree once, below (or when the
    // open ends before).
    CNavTreeHold treeHold(*this);
    if (!LoadBook(path))
        return fail();
    // A book whose load stopped because the program is asked to end is not opened: nothing of it is told.
    if (IsProgramEndRequested())
    {
        TraceLog(QStringLiteral("The program is asked to end: the book is not opened.\n"));
        treeHold.EndUntold();
        return fail();
    }

    if (m_pPackage && !m_pPackage->GetPath().isEmpty())
        QDir::setCurrent(GetFolderPart(m_pPackage->GetPath()));
    TraceLog(QStringLiteral("Serialization complete.\n"));
    if (m_pPackage)
        m_nTotalTime = m_pPackage->GetTotalTimeMs();

    if (m_bAlive)
    {
        CBookShelf* shelf = TheDocApplication().GetBookShelf();
        if (!GetBookmarkData() && shelf)
        {
            auto item = std::make_unique<CBookShelfItem>();
            item->m_bstrTitle = GetBookTitle();
            item->m_bstrUid = m_bstrUid;
            // The entry names the book's own file (package or ncc.html), whatever the caller handed in: the
            // dialog's choice, or the source of a book made from text or HTML.
            const QString bookFile = GetBookFilePath();
            item->m_bstrPath = bookFile.isEmpty() ? path : bookFile;
            CBookShelfItem* inserted = item.get();
            if (shelf->InsertItemAtTop(std::move(item)) <= 0)
            {
                ThePrompt().Ask(LoadString(kIdsShelfItemFailed).replace(QStringLiteral("%1"), GetBookTitle()),
                                EPromptButtons::Ok, EPromptIcon::Error);
                return fail();
            }
            m_pShelfItem = inserted;
        }
        if (m_pShelfItem && m_titleAudio.GetDuration() > 0)
            m_pShelfItem->m_titleAudio = m_titleAudio;
        if (IsProgressCancelled())
        {
            theAudioCtl.Stop();
            return fail();
        }
        // The cue plays on in the audio engine.
        cue.reset();
        if (!app.GetActiveBook())
            return fail();
        if (m_navMap.GetSize() > 0)
        {
            ShowView(kViewKindContents);
            treeHold.EndUntold();
            UpdateAllViews(nullptr, kHintNavPoint | kHintNavTree);
        }
        if (m_bHasAudio)
            ShowView(kViewKindAudio);
    }
    m_pageMap.ResetCurrentPage();
    if (m_bHasText && m_bAlive && (!m_bHasAudio || (m_nOpenViews & kViewText)))
    {
        if (m_nOpenViews & kViewBraille)
            ShowView(kViewKindBraille);
        ShowView(kViewKindText);
    }
    // The file's own permission bits: the process's rights (root may write anything) do not say read-only.
    const QFileInfo file(path);
    if (file.exists() && !(file.permissions() & QFileDevice::WriteOwner))
        m_bWritable = false;
    if (m_bAlive)
        ShowProgress(false);
    cue.reset();

    if (m_bAlive)
    {
        if (m_pNcx)
            m_pNcx->ReadNavLists(m_navLists);
        // The lists stay as the NCX holds them until the producer edits one: another producer's targets
        // often point at pars without a class, which a list rebuilt from the nav points' types would drop.
        AddPageNumTest();
        if (m_nOpenViews & kViewBraille)
            ShowView(kViewKindBraille);
        if (m_nOpenViews & kViewCode)
            ShowView(kViewKindSource);
        if (m_bHasAudio && !m_clips.IsEmpty())
        {
            ShowView(kViewKindAudio);
            if (theAudioCtl.IsPcmBuffer(m_nMainBuffer) && (m_nOpenViews & kViewWave))
                ShowView(kViewKindWave);
        }
        UpdateAllViews(nullptr, kHintNavLists);
        ReadProjectFile();
        TraceLog(QStringLiteral("Document complete.\n"));
        m_bComplete = true;
        if (m_pSmil)
        {
            if (!textId.isEmpty())
                m_strStartId = textId;
            MarkBookmarksInSmil();
            ChooseResumePosition(pendingKind);
            UpdateStatusLine();
        }
        if (m_bHasAudio)
            ShowView(kViewKindAudio);
        else if (m_bHasText)
            ShowView(kViewKindText);
        m_bAutoPlay = bSavedAutoPlay;
        // With "Auto Play" off the book waits at its position for the user's Play.
        if (m_bAutoPlay)
            UpdateAllViews(nullptr, kHintPlay);
        // Written once the book plays: the profile's save waits for the disc.
        WriteSetting(kLastBookId, m_bstrUid);
        // The book plays: the rest of its spine is mapped from the event loop, and the views are told of the
        // whole tree when it is done.
        MapSpineFromEventLoop();
        if (IsProgramEndRequested())
        {
            TraceLog(QStringLiteral("The program is asked to end: the book is not opened.\n"));
            return fail();
        }
    }
    else
        m_bAutoPlay = bSavedAutoPlay;

    m_bOpenComplete = true;
    TraceLog(QStringLiteral("Open document complete.\n"));
    return true;
}

void CLektoDoc::AddPageNumTest()
{
    if (!m_pNcx)
        return;
    CCustomTestList tests;
    m_pNcx->ReadCustomTests(tests);
    if (m_pageMap.IsEmpty() || tests.FindById(QLatin1String(kPageNumTestId)) != -1)
        return;
    AddPageNumTestTo(tests);
    // The test is added at every open: it is no change of the user's, and a book only read stays unchanged.
    const bool bSmilModified = m_pSmil && m_pSmil->IsModified();
    const bool bNcxModified = m_pNcx->IsModified();
    if (m_pSmil)
    {
        m_pSmil->WriteCustomTests(tests);
        m_pSmil->SetModified(bSmilModified);
    }
    m_pNcx->WriteCustomTests(tests);
    m_pNcx->SetModified(bNcxModified);
}

void CLektoDoc::ChooseResumePosition(int pendingKind)
{
    ResumePendingNavigation();
    CAppCore& app = TheAppCore();
    // The reference belongs to the navigation that waited for this volume: it is taken once, and only when
    // such a navigation was pending, so that a later book opens at its own last position.
    const QString pendingRef = pendingKind != 0 ? app.m_strPendingSmilRef : QString();
    if (pendingKind != 0)
        app.m_strPendingSmilRef.clear();
    if (!pendingRef.isEmpty() && NavigateSmilByRef(pendingRef))
    {
        QString file;
        QString fragment;
        SplitFragment(pendingRef, file, fragment);
        if (fragment.isEmpty())
        {
            if (pendingKind == 3)
                m_pSmil->SetCurrentNode(m_pSmil->GetLastParOrAudio());
            else
                m_pSmil->SetCurrentNode(m_pSmil->GetFirstLeafContainer());
            NavigateSmil(kPosCurrent);
        }
        if (pendingKind == 3)
        {
            // At the end of the file: its last clip, at its begin, so that reading backwards goes on there.
            if (AUDIOINFO* clip = GetClip(kPosLast))
            {
                UpdateAllViews(nullptr, kHintAudioClip);
                theAudioCtl.SetPosition(m_nMainBuffer, clip->m_nClipBegin);
            }
        }
        else
            SeekElapsedTime(0);
        return;
    }
    if (m_pShelfItem && !m_pShelfItem->m_lastMark.m_bstrUri.isEmpty())
    {
        if (GoToMark(&m_pShelfItem->m_lastMark))
            m_pShelfItem->m_bookmarks.m_nCurBookmark = PriorBookmark();
        else
            NavigateSmil(kPosFirst);
        return;
    }
    NavigateSmil(kPosFirst);
}
