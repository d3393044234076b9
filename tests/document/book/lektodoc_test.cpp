/*
 * Drives CLektoDoc, the book document, through its public calls and checks what it does to its
 * clips, audio buffers, views and status line. The fixture CDocTest supplies the document m_pDoc,
 * the fake audio engine m_pEngine and the fakes for frame, speech and application. A test writes
 * document members directly to set up a state, triggers one entry point such as UpdateAllViews or
 * OnCommand, then reads the members, theAudioCtl and what the fakes recorded. Views here are local
 * objects, so a test that attaches one with AddView detaches it with RemoveView before it goes out
 * of scope.
 */
#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "model/common/profilekeys.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/document/book/doctestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace
{

// Times are in milliseconds: the 2 s tone below measures about 2000. An end of 0 makes an open
// clip, whose end the document fills in when it loads the audio. The caller owns the result and
// normally moves it into m_clips.
std::unique_ptr<AUDIOINFO> Clip(const QString& src, const QString& smilId, int begin, int end)
{
    auto clip = std::make_unique<AUDIOINFO>();
    clip->m_bstrSrc = src;
    clip->m_bstrSmilId = smilId;
    clip->m_nClipBegin = begin;
    clip->m_nClipEnd = end;
    return clip;
}

// A 2 s tone copied into a folder of its own under the given name.
QString ToneIn(const QString& folder, const QString& name)
{
    const QString tone = WriteToneWav(QStringLiteral("doc-tone.wav"), 2000);
    const QString dir = MakeTestFolder(folder);
    const QString path = dir + QLatin1Char('/') + name;
    // QFile::copy does not overwrite, so a copy left by an earlier run has to go first or the copy
    // would fail.
    QFile::remove(path);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a QString.
    EXPECT_TRUE(QFile::copy(tone, path));
    return path;
}

} // namespace

TEST_F(CDocTest, ConstructionTakesSettingsAndMakesTwoBuffers)
{
    EXPECT_EQ(m_pDoc->m_nPlaybackMode, kPlaybackAudioWithTts);
    EXPECT_EQ(m_pDoc->m_bstrUidElementId, QStringLiteral("uid"));
    // The main buffer is made on demand and stays at -1 until audio or the meter needs it; the
    // edit and cue buffers exist from construction on.
    EXPECT_EQ(m_pDoc->m_nMainBuffer, -1);
    EXPECT_TRUE(theAudioCtl.HasBuffer(m_pDoc->m_nEditBuffer));
    EXPECT_TRUE(theAudioCtl.HasBuffer(m_pDoc->m_nCueBuffer));
    EXPECT_NE(m_pDoc->m_nEditBuffer, m_pDoc->m_nCueBuffer);
    EXPECT_EQ(m_fakes.speech.m_nWordNotify, 8003);

    // Every setting the document reads, stored with a value other than its default.
    WriteRawSetting(kAutoPlay, QStringLiteral("NO"));
    WriteRawSetting(kAutoAdvance, QStringLiteral("no"));
    WriteRawSetting(kAutoSave, QStringLiteral("no"));
    WriteRawSetting(kTtsAllow, QStringLiteral("No"));
    WriteRawSetting(kAutoSaveLevel, QStringLiteral("3"));
    WriteRawSetting(kViews, QStringLiteral("%1").arg(kViewAudio));
    WriteRawSetting(kFrSkipInterval, QStringLiteral("750"));
    WriteRawSetting(kFrSkipPlay, QStringLiteral("250"));
    WriteRawSetting(kScrubSkipInterval, QStringLiteral("35"));
    WriteRawSetting(kScrubSkipPlay, QStringLiteral("45"));
    // The settings are read while a document is constructed, so the writes above need a second
    // document to show up; m_pDoc was built before them.
    CLektoDoc other;
    // The switches were stored as NO, no and No, and each must read as false, so letter case does
    // not matter.
    EXPECT_FALSE(other.m_bAutoPlay);
    EXPECT_FALSE(other.m_bAutoAdvance);
    EXPECT_FALSE(other.m_bAutoSave);
    EXPECT_FALSE(other.m_bAllowTts);
    EXPECT_EQ(other.m_nAutoSaveLevel, 3);
    EXPECT_EQ(other.m_nOpenViews, kViewAudio);
    EXPECT_EQ(other.m_nFrSkipInterval, 750);
    EXPECT_EQ(other.m_nFrSkipPlay, 250);
    EXPECT_EQ(other.m_nScrubSkipInterval, 35);
    EXPECT_EQ(other.m_nScrubSkipPlay, 45);
}

// The members are given leftovers of an earlier book first, so that the checks cannot pass merely
// because a fresh document already has these values.
TEST_F(CDocTest, NewDocumentResetsTheOpenState)
{
    m_pDoc->m_bComplete = true;
    m_pDoc->m_clips.Add(Clip(QStringLiteral("/x.wav"), QStringLiteral("p1"), 0, 10));
    m_pDoc->m_nFileKind = kFileKindWav;
    ASSERT_TRUE(m_pDoc->OnNewDocument());
    // Two separate flags: a new document counts as opened, yet its book is not complete, and the
    // audio clip hint loads nothing until m_bComplete is set.
    EXPECT_TRUE(m_pDoc->m_bOpenComplete);
    EXPECT_FALSE(m_pDoc->m_bComplete);
    EXPECT_TRUE(m_pDoc->m_clips.IsEmpty());
    EXPECT_EQ(m_pDoc->m_nClip, -1);
    EXPECT_EQ(m_pDoc->m_nFileKind, kFileKindOpf);
}

// The audio loading of hint 0x20: how often a file is loaded and the play position is moved.
TEST_F(CDocTest, AudioClipHintLoadsOnlyANewFile)
{
    // a01 and b01 have the same file name in different folders, so a check on the name alone would
    // miss the change of file.
    const QString a01 = ToneIn(QStringLiteral("hint-a"), QStringLiteral("01.wav"));
    const QString b01 = ToneIn(QStringLiteral("hint-b"), QStringLiteral("01.wav"));
    const QString a02 = ToneIn(QStringLiteral("hint-a2"), QStringLiteral("02.wav"));
    // nLoads counts the attempts, so a load that fails still counts as 1. nMoves counts the calls
    // that set the play position. The positioned id is the par the buffer was last moved to.
    struct SRow
    {
        const char* name;
        int nTransport;
        QString strClipSrc;
        const char* pszClipId;
        const char* pszPositionedId;
        int nLoads;
        int nMoves;
        bool bViewsTold;
    };
    // Each row starts with a01 in the buffer. With the clip on a01 and par p2 while p1 is
    // positioned, the file stays and only the position moves: 0 loads, 1 move. With a02 both
    // happen: 1 and 1. While recording, even a clip from another file touches nothing, but the
    // views are still told. The failed load stops before the move and before the views.
    const SRow rows[] = {
        {"recording", kTransportStateRecording, a02, "p2", "p1", 0, 0, true},
        {"same file, same par", kTransportStateIdle, a01, "p1", "p1", 0, 0, true},
        {"same file, new par", kTransportStateIdle, a01, "p2", "p1", 0, 1, true},
        {"new file", kTransportStateIdle, a02, "p2", "p1", 1, 1, true},
        {"same name in another folder", kTransportStateIdle, b01, "p2", "p1", 1, 1, true},
        {"failed load", kTransportStateIdle, QStringLiteral("/nowhere/03.wav"), "p2", "p1", 1, 0, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        CLektoDoc doc;
        CFakeDocView view;
        doc.AddView(&view);
        doc.m_nMainBuffer = theAudioCtl.CreateBuffer();
        // This loads through theAudioCtl and leaves m_bstrLoadedAudio unset, so the rows that
        // expect no load rely on what the buffer itself holds, not on that member.
        ASSERT_EQ(theAudioCtl.Load(doc.m_nMainBuffer, a01, 0), 1);
        doc.m_bComplete = true;
        doc.m_bHasAudio = true;
        doc.m_nTransport = row.nTransport;
        doc.m_bstrPositionedClipId = QString::fromLatin1(row.pszPositionedId);
        doc.m_clips.Add(Clip(row.strClipSrc, QString::fromLatin1(row.pszClipId), 100, 900));
        doc.m_nClip = 0;
        // Must come after the load above, which would otherwise be counted in the row's LoadFile
        // calls.
        m_pEngine->ResetCalls();

        doc.UpdateAllViews(nullptr, kHintAudioClip);

        EXPECT_EQ(m_pEngine->Calls(QStringLiteral("LoadFile")), row.nLoads);
        EXPECT_EQ(m_pEngine->Calls(QStringLiteral("SetPosition")), row.nMoves);
        EXPECT_EQ(view.m_updates.size(), row.bViewsTold ? 1u : 0u);
        const AUDIOINFO* clip = doc.m_clips.GetAt(0);
        // A failed load keeps the clip's times, so that writing the clip back cannot store zeros.
        EXPECT_EQ(clip->m_nClipBegin, 100);
        EXPECT_EQ(clip->m_nClipEnd, 900);
        // The clip is marked unavailable exactly in the row where the views are not told, which is
        // the failed load.
        EXPECT_EQ((clip->m_nFlags & kClipUnavailable) != 0, !row.bViewsTold);
        EXPECT_TRUE(doc.m_bAutoPlay);
        // The recording row is left out because its clip's file is never loaded there.
        if (row.bViewsTold && row.nTransport != kTransportStateRecording)
        {
            EXPECT_EQ(doc.m_bstrLoadedAudio, row.strClipSrc);
        }
        // After a failure no file name may remain as the loaded one, and the status text has to
        // say that the audio is missing.
        if (!row.bViewsTold)
        {
            EXPECT_TRUE(doc.m_bstrLoadedAudio.isEmpty());
            EXPECT_TRUE(doc.MakeStatusText().endsWith(QStringLiteral(" (Audio not available)")));
        }
        // The view is declared after the document and is destroyed first, so it is detached while
        // both still exist.
        doc.RemoveView(&view);
    }
}

// The clip runs from 500 to an end of 0, that is, open. Loading the 2000 ms tone must set the end
// to the buffer's length, about 2000, and leave the play position at the clip's begin, 500.
TEST_F(CDocTest, AudioClipHintGivesAnOpenClipTheBufferLength)
{
    const QString a01 = ToneIn(QStringLiteral("len-a"), QStringLiteral("01.wav"));
    m_pDoc->m_bComplete = true;
    m_pDoc->m_bHasAudio = true;
    m_pDoc->m_clips.Add(Clip(a01, QStringLiteral("p1"), 500, 0));
    m_pDoc->m_nClip = 0;
    m_pDoc->UpdateAllViews(nullptr, kHintAudioClip);
    // No buffer was made beforehand, so the hint itself has to create the main buffer.
    ASSERT_GE(m_pDoc->m_nMainBuffer, 0);
    EXPECT_EQ(m_pDoc->m_clips.GetAt(0)->m_nClipEnd, theAudioCtl.GetLength(m_pDoc->m_nMainBuffer));
    EXPECT_NEAR(m_pDoc->m_clips.GetAt(0)->m_nClipEnd, 2000, 5);
    EXPECT_EQ(theAudioCtl.GetPosition(m_pDoc->m_nMainBuffer), 500);
}

// Only the audio part of the hint waits for m_bComplete; the view still gets its update. The trace
// line is held back too, as the second half shows by completing the book and sending another hint.
TEST_F(CDocTest, AudioClipHintBeforeTheBookIsCompleteLoadsNothing)
{
    const QString a01 = ToneIn(QStringLiteral("early-a"), QStringLiteral("01.wav"));
    CFakeDocView view;
    m_pDoc->AddView(&view);
    m_pDoc->m_bHasAudio = true;
    m_pDoc->m_clips.Add(Clip(a01, QStringLiteral("p1"), 0, 500));
    m_pDoc->m_nClip = 0;
    m_pEngine->ResetCalls();
    const QString trace = TraceOf([&] { m_pDoc->UpdateAllViews(nullptr, kHintAudioClip); });
    EXPECT_EQ(m_pEngine->Calls(QStringLiteral("LoadFile")), 0);
    EXPECT_EQ(m_pDoc->m_nMainBuffer, -1);
    EXPECT_EQ(view.m_updates.size(), 1u);
    EXPECT_FALSE(trace.contains(QStringLiteral("UpdateAllViews(")));
    m_pDoc->RemoveView(&view);

    m_pDoc->m_bComplete = true;
    // A null sender is traced as NULL and the hint as eight digits with leading zeros.
    EXPECT_TRUE(TraceOf([&] { m_pDoc->UpdateAllViews(nullptr, kHintSettings); })
                    .contains(QStringLiteral("UpdateAllViews( NULL, 00000040)\n")));
}

// The buffer holds a01 and the current clip needs a02. Since the engine reports changes and the
// save fails, loading a02 would destroy the only copy of those changes, so the switch has to be
// given up and the views left untold.
TEST_F(CDocTest, AudioClipHintKeepsUnsavedAudioWhenItCannotBeSaved)
{
    const QString a01 = ToneIn(QStringLiteral("unsaved-a"), QStringLiteral("01.wav"));
    const QString a02 = ToneIn(QStringLiteral("unsaved-b"), QStringLiteral("02.wav"));
    CFakeDocView view;
    m_pDoc->AddView(&view);
    m_pDoc->m_nMainBuffer = theAudioCtl.CreateBuffer();
    ASSERT_EQ(theAudioCtl.Load(m_pDoc->m_nMainBuffer, a01, 0), 1);
    m_pDoc->m_bComplete = true;
    m_pDoc->m_bHasAudio = true;
    m_pDoc->m_nTransport = kTransportStatePlaying;
    m_pDoc->m_clips.Add(Clip(a02, QStringLiteral("p2"), 0, 500));
    m_pDoc->m_nClip = 0;
    // IsModified answers kAudioOk for changed audio; with the forced save error this leads into
    // the branch where the switch is refused.
    m_pEngine->Force(QStringLiteral("IsModified"), kAudioOk);
    m_pEngine->Force(QStringLiteral("SaveBuffer"), kAudioErrFileNotFound);
    m_pEngine->ResetCalls();

    m_pDoc->UpdateAllViews(nullptr, kHintAudioClip);

    // Paused first (the transport stays playing: no stop command goes out), then the switch stopped: the
    // changed audio is still in the buffer, under its own file.
    EXPECT_TRUE(m_fakes.frame.m_commands.empty());
    EXPECT_EQ(m_pDoc->m_nTransport, kTransportStatePlaying);
    EXPECT_EQ(m_pEngine->Calls(QStringLiteral("LoadFile")), 0);
    EXPECT_EQ(theAudioCtl.GetBufferPath(m_pDoc->m_nMainBuffer), a01);
    EXPECT_TRUE(view.m_updates.empty());
    // The forced results are lifted so that whatever uses the engine after this gets its own
    // answers again.
    m_pEngine->Unforce(QStringLiteral("IsModified"));
    m_pEngine->Unforce(QStringLiteral("SaveBuffer"));
    m_pDoc->RemoveView(&view);
}

TEST_F(CDocTest, UpdateTellsEveryViewButTheSenderAndNothingWhileNotAlive)
{
    CFakeDocView sender;
    CFakeDocView other;
    m_pDoc->AddView(&sender);
    m_pDoc->AddView(&other);
    int object = 0;
    // HintWithCommand packs a command number into the hint beside the hint bits. The receiving
    // view must be able to take 32950 out again with HintCommand, and must get the sender and the
    // object pointer unchanged.
    m_pDoc->UpdateAllViews(&sender, HintWithCommand(kHintNavPoint, 32950), &object);
    EXPECT_TRUE(sender.m_updates.empty());
    ASSERT_EQ(other.m_updates.size(), 1u);
    EXPECT_EQ(other.m_updates[0].pSender, &sender);
    EXPECT_EQ(HintCommand(other.m_updates[0].nHint), 32950);
    EXPECT_EQ(other.m_updates[0].pHintObject, &object);
    EXPECT_EQ(m_fakes.frame.m_statusTexts.size(), 1);

    // With m_bAlive off the call ends before the views and before the status line, so both counts
    // stay at 1.
    m_pDoc->m_bAlive = false;
    m_pDoc->UpdateAllViews(nullptr, kHintNavPoint);
    EXPECT_EQ(other.m_updates.size(), 1u);
    EXPECT_EQ(m_fakes.frame.m_statusTexts.size(), 1);
    m_pDoc->RemoveView(&sender);
    m_pDoc->RemoveView(&other);
}

TEST_F(CDocTest, StatusLineShowsPointPageFileAndMissingAudio)
{
    auto root = std::make_unique<CNavPoint>();
    m_pDoc->m_navMap.SetRootNavPoint(std::move(root));
    auto point = std::make_unique<CNavPoint>();
    point->m_bstrClass = QStringLiteral("level1");
    point->m_bstrId = QStringLiteral("h1");
    point->m_bstrContent = QStringLiteral("/book/speech0001.smil#p1");
    // The map takes ownership of the point; the returned pointer is what selects it as the current
    // one.
    CNavPoint* added = m_pDoc->m_navMap.AppendNavPoint(std::move(point));
    m_pDoc->m_navMap.SetCurrentNavPoint(added);
    auto page = std::make_unique<CPagePoint>();
    page->m_bAutoNumber = 0;
    page->m_nValue = 12;
    page->m_label.m_bstrText = QStringLiteral("12");
    page->m_bstrId = QStringLiteral("page12");
    const CPagePoint* inserted = m_pDoc->m_pageMap.InsertPage(std::move(page));
    m_pDoc->m_pageMap.SetCurrentPage(inserted);
    // Begin and end are both 300, so the clip has no length. The test does not set
    // kClipUnavailable, yet the status line has to report missing audio.
    m_pDoc->m_clips.Add(Clip(QStringLiteral("/book/a.wav"), QStringLiteral("p1"), 300, 300));
    m_pDoc->m_nClip = 0;

    m_pDoc->UpdateStatusLine();
    ASSERT_EQ(m_fakes.frame.m_statusTexts.size(), 1);
    // Of the content path only the file name is shown: /book/speech0001.smil#p1 loses its folder
    // and its fragment.
    EXPECT_EQ(m_fakes.frame.m_statusTexts[0],
              QStringLiteral("level1#h1  Page#12 speech0001.smil (Audio not available)"));
    m_pDoc->UpdateStatusLine(QStringLiteral("Recording"));
    EXPECT_EQ(m_fakes.frame.m_statusTexts.last(), QStringLiteral("Recording"));
    // Without a main window the text is dropped, so the count stays at 2, one composed line and
    // one given text.
    m_fakes.frame.m_bHasMainWindow = false;
    m_pDoc->UpdateStatusLine(QStringLiteral("unseen"));
    EXPECT_EQ(m_fakes.frame.m_statusTexts.size(), 2);
}

// A step past either end returns false and leaves m_nError where it was: prior from 0 stays at 0,
// next from 2 stays at 2. A code that is no list position, such as kPosDeeper, does the same.
TEST_F(CDocTest, GetErrorInfoStepsAndStopsAtBothEnds)
{
    struct SRow
    {
        const char* name;
        int nStart;
        int nCode;
        bool bResult;
        int nIndex;
    };
    const SRow rows[] = {
        {"current", 1, kPosCurrent, true, 1}, {"first", 2, kPosFirst, true, 0},
        {"prior", 2, kPosPrior, true, 1},     {"prior at the first", 0, kPosPrior, false, 0},
        {"next", 0, kPosNext, true, 1},       {"next at the last", 2, kPosNext, false, 2},
        {"last", 0, kPosLast, true, 2},       {"other code", 1, kPosDeeper, false, 1},
    };
    for (int i = 0; i < 3; ++i)
    {
        CVxErrorInfo info;
        // Each message carries its own index, so the text that comes back proves which entry was
        // read.
        info.m_strDetail = QStringLiteral("message %1").arg(i);
        m_pDoc->m_errors.Add(info);
    }
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc->SetErrorIndex(row.nStart);
        CVxErrorInfo out;
        EXPECT_EQ(m_pDoc->GetErrorInfo(row.nCode, out), row.bResult);
        EXPECT_EQ(m_pDoc->m_nError, row.nIndex);
        if (row.bResult)
        {
            EXPECT_EQ(out.m_strDetail, QStringLiteral("message %1").arg(row.nIndex));
        }
    }
    m_pDoc->m_errors.RemoveAll();
    CVxErrorInfo out;
    // With an empty list even kPosFirst has nothing to return.
    EXPECT_FALSE(m_pDoc->GetErrorInfo(kPosFirst, out));
}

TEST_F(CDocTest, SetBookTitleRenamesTheRootOnlyWhenTheTitleDiffers)
{
    CFakeDocView view;
    m_pDoc->AddView(&view);
    auto root = std::make_unique<CNavPoint>();
    root->m_label.m_bstrText = QStringLiteral("Book");
    m_pDoc->m_navMap.SetRootNavPoint(std::move(root));
    m_pDoc->m_navMap.AppendNavPoint(std::make_unique<CNavPoint>());
    AUDIOINFO titleAudio;
    titleAudio.m_bstrSrc = QStringLiteral("/book/title.wav");
    titleAudio.m_nClipEnd = 1200;

    // The root already reads Book, so the views get no tree hint, but the title and its audio are
    // still stored, both in the document and in the root's label.
    m_pDoc->SetBookTitle(QStringLiteral("Book"), &titleAudio);
    EXPECT_EQ(view.CountHint(kHintNavTree), 0);
    EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("Book"));
    EXPECT_EQ(m_pDoc->GetTitle(), QStringLiteral("Book"));
    EXPECT_EQ(m_pDoc->m_titleAudio.m_bstrSrc, titleAudio.m_bstrSrc);
    EXPECT_EQ(m_pDoc->m_navMap.GetRootNavPoint()->m_label.m_audio.m_nClipEnd, 1200);

    // Book and book differ only in case and still count as different, so the root is renamed and
    // the tree hint goes out once. A null audio pointer is accepted.
    m_pDoc->SetBookTitle(QStringLiteral("book"), nullptr);
    EXPECT_EQ(view.CountHint(kHintNavTree), 1);
    EXPECT_EQ(m_pDoc->m_navMap.GetRootNavPoint()->m_label.m_bstrText, QStringLiteral("book"));
    EXPECT_EQ(m_fakes.frame.m_titles.last(), QStringLiteral("book"));

    // An empty title does not replace the one already set.
    m_pDoc->SetBookTitle(QString(), nullptr);
    EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("book"));
    m_pDoc->RemoveView(&view);
}

TEST_F(CDocTest, LockBookTwicePlaysOnThenOff)
{
    std::vector<int> sounds;
    // The player keeps a reference to the local sounds, so it is taken out again before the test
    // returns.
    SetSoundPlayer(
        [&](int id)
        {
            sounds.push_back(id);
            return true;
        });
    SCmdState state;
    ASSERT_TRUE(m_pDoc->OnCommand(kCmdLockBook));
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(kCmdLockBook, state));
    EXPECT_TRUE(m_pDoc->m_bLocked);
    EXPECT_TRUE(state.bChecked);
    m_pDoc->OnCommand(kCmdLockBook);
    m_pDoc->OnUpdateCommand(kCmdLockBook, state);
    EXPECT_FALSE(m_pDoc->m_bLocked);
    EXPECT_FALSE(state.bChecked);
    EXPECT_EQ(sounds, (std::vector<int>{kWaveOnSound, kWaveOffSound}));
    SetSoundPlayer(nullptr);
    // A command the document does not know returns false, which tells the caller it was not
    // handled.
    EXPECT_FALSE(m_pDoc->OnCommand(1));
}

TEST_F(CDocTest, AutoSyncSpeaksItsStateWhenAllowed)
{
    CFakeDocView view;
    m_pDoc->AddView(&view);
    // Auto sync starts switched on, so the first command turns it off. Speech is stopped once and
    // the new state is spoken.
    m_pDoc->OnCommand(kCmdAutoSync);
    EXPECT_FALSE(m_pDoc->m_bAutoSync);
    EXPECT_EQ(m_fakes.speech.m_spoken, QStringList{SpokenText(LoadString(kIdsOff))});
    EXPECT_EQ(m_fakes.speech.m_nStops, 1);
    EXPECT_EQ(view.CountHint(kHintSettings), 1);

    // The setting is looked up at each command, not at construction: the same document now toggles
    // silently, and the count of spoken texts stays at 1.
    WriteRawSetting(kAllowMsaa, QStringLiteral("no"));
    m_pDoc->OnCommand(kCmdAutoSync);
    SCmdState state;
    m_pDoc->OnUpdateCommand(kCmdAutoSync, state);
    EXPECT_TRUE(state.bChecked);
    EXPECT_EQ(m_fakes.speech.m_spoken.size(), 1);
    m_pDoc->RemoveView(&view);
}

// The meter needs a main buffer to measure, so the command creates one although no audio is
// loaded.
TEST_F(CDocTest, ShowMeterMakesTheMainBuffer)
{
    m_pDoc->OnCommand(kCmdShowMeter);
    EXPECT_TRUE(theAudioCtl.HasBuffer(m_pDoc->m_nMainBuffer));
}

TEST_F(CDocTest, CloseWithoutAnotherBookOpensTheBookshelf)
{
    m_pDoc->OnCommand(kCmdFileClose);
    EXPECT_EQ(m_fakes.application.m_nOpenBook, 1);
}

TEST_F(CDocTest, DestructionReleasesTheBuffers)
{
    auto doc = std::make_unique<CLektoDoc>();
    // Creates the main buffer, so that all three ids are real and their release can be checked.
    doc->OnShowMeter();
    // The ids are copied out because the document's members are gone after the reset.
    const int buffers[] = {doc->m_nMainBuffer, doc->m_nEditBuffer, doc->m_nCueBuffer};
    for (int id : buffers)
        ASSERT_TRUE(theAudioCtl.HasBuffer(id));
    const QString trace = TraceOf([&] { doc.reset(); });
    for (int id : buffers)
        EXPECT_FALSE(theAudioCtl.HasBuffer(id));
    EXPECT_TRUE(trace.contains(QStringLiteral("Destroying document.\n")));
    EXPECT_TRUE(trace.contains(QStringLiteral("Destroying document, OK\n")));
}
