/*
 * Checks how CAudioCtl converts between time and samples, sets and walks marks, finds pauses,
 * edits buffers, handles audio files and shows the meter. Each test builds its own SControl, whose
 * ctl is the control under test and whose engine can force an answer or count calls by method
 * name. The audio is generated tone and silence of round lengths, so expected positions follow
 * from simple sums. Checks within a test build on the position, cursor, marks or clipboard left by
 * the ones before, so their order matters.
 */
#include "document/audio/audioctl.h"

#include "model/records/audioinfo.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/document/audio/fakecontrol.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

#include <cstring>

namespace
{
// Fills in a clip record only; the buffer gets its marks from a separate SetClipMarks call. The
// source path is left alone, since these tests name their audio by buffer id.
AUDIOINFO Clip(int buffer, int begin, int end, uint32_t type = 0x20)
{
    AUDIOINFO clip;
    clip.m_nBuffer = buffer;
    clip.m_nClipBegin = begin;
    clip.m_nClipEnd = end;
    clip.m_dwMarkType = type;
    return clip;
}
} // namespace

TEST(AudioCtlSamples, MsToSamplesAndBackIn64BitsWithNegativesAsZero)
{
    SControl c{QStringLiteral("ctl-edit-temp")};
    const int cd = c.Loaded(WriteToneWav(QStringLiteral("rate44.wav"), 100));
    const int dat = c.Loaded(WriteToneWav(QStringLiteral("rate48.wav"), 100, SAudioFormat{48000, 16, 1}));
    // The ten-hour result still fits in 32 bits, but the product 36000000 * 44100 on the way to it
    // does not. At fourteen hours the result itself, 2222640000, is above the signed 32-bit
    // maximum of 2147483647.
    struct Row
    {
        const char* name;
        int id;
        int64_t ms, samples;
    } toSamples[] = {
        {"one second", cd, 1000, 44100},
        {"rounded to the nearest", cd, 1, 44},
        {"negative is 0", cd, -5000, 0},
        {"ten hours does not wrap", cd, 36000000, 1587600000},
        {"fourteen hours beyond 32 bits", cd, 50400000, 2222640000},
        {"48 kHz", dat, 2500, 120000},
    };
    for (const auto& row : toSamples)
        EXPECT_EQ(c.ctl->MsToSamples(row.id, row.ms), row.samples) << row.name;
    // 22 samples at 44100 Hz last 0.499 ms and so become 0 ms.
    struct Back
    {
        const char* name;
        int id;
        int64_t samples, ms;
    } toMs[] = {
        {"half a second", cd, 22050, 500},       {"rounded", cd, 22, 0},        {"negative is 0", cd, -1, 0},
        {"ten hours", cd, 1587600000, 36000000}, {"48 kHz", dat, 120000, 2500},
    };
    for (const auto& row : toMs)
        EXPECT_EQ(c.ctl->SamplesToMs(row.id, row.samples), row.ms) << row.name;
    EXPECT_EQ(c.ctl->MsToSamples(-1, 1000), 0) << "no buffer";
    CAudioCtl none;
    EXPECT_EQ(none.MsToSamples(0, 1000), 0) << "no engine";
}

TEST(AudioCtlMarks, ClipMarksSetFoundClearedAndMoved)
{
    SControl c{QStringLiteral("ctl-edit-temp")};
    const int id = c.Loaded(WriteToneWav(QStringLiteral("clipmarks.wav"), 5000));
    AUDIOINFO clip = Clip(id, 1000, 2000);
    // Puts the clip's own type, 0x20, at 1000 ms and an end mark, 0x10000, at 2000 ms.
    c.ctl->SetClipMarks(&clip);
    // FindMark takes a mask of types and a range in ms and answers the type it found. The mask
    // 0x7FE1 includes 0x20 but not 0x10000, so begin marks and end marks can be searched apart.
    EXPECT_EQ(c.ctl->FindMark(id, 0x7FE1, -500, 1020, false, true), 0x20)
        << "a negative begin searches from 0";
    EXPECT_EQ(c.ctl->FindMark(id, 0x10000, 1990, 2010, false, false), 0x10000);
    // The cursor counts samples while the search range counts ms: 2000 ms * 44.1 = 88200.
    EXPECT_EQ(c.ctl->GetCursor(id), 88200) << "left at the mark";
    EXPECT_EQ(c.ctl->FindMark(id, 0x10000, 0, 1000, false, false), 0);
    EXPECT_EQ(c.ctl->GetCursor(id), 88200) << "put back when nothing is found";

    AUDIOINFO moved = Clip(id, 3000, 4000, 0x800);
    // The old clip says which marks to remove, the new one where they go and of which type: 0x20
    // at 1000 ms becomes 0x800 at 3000 ms, and the end mark moves from 2000 to 4000 ms.
    c.ctl->MoveClipMarks(&clip, &moved);
    EXPECT_EQ(c.ctl->FindMark(id, 0xFFFFFFFF, 0, 2500, false, true), 0) << "the old marks went";
    EXPECT_EQ(c.ctl->FindMark(id, 0x7FE1, 2950, 3050, false, true), 0x800);
    EXPECT_EQ(c.ctl->FindMark(id, 0x10000, 3950, 4050, false, true), 0x10000);

    // Without its begin mark a clip's end mark stays.
    c.ctl->SetCursor(id, c.ctl->MsToSamples(id, 3000));
    // ClearMark is given no position, so the cursor has to stand on the begin mark first.
    EXPECT_TRUE(c.ctl->ClearMark(id, 0x800));
    EXPECT_TRUE(c.ctl->ClearClipMarks(&moved));
    EXPECT_EQ(c.ctl->FindMark(id, 0x10000, 3950, 4050, false, true), 0x10000);

    // A clip without duration only clears.
    AUDIOINFO empty = Clip(id, 4000, 4000);
    c.ctl->SetClipMarks(&empty);
    // The mark found is the end mark left at 4000 ms by the clip above; the empty clip's own type,
    // 0x20, does not appear.
    EXPECT_EQ(c.ctl->FindMark(id, 0xFFFFFFFF, 0, 5000, false, true), 0x10000);
    // The mask has the bit of 0x10000 set, so the remaining end mark goes too.
    c.ctl->ClearAllMarks(id, 0x1FFFFE1);
    EXPECT_EQ(c.ctl->FindMark(id, 0xFFFFFFFF, 0, 5000, false, true), 0);
}

TEST(AudioCtlMarks, WalkingTheMarksEndsAfterTheLast)
{
    SControl c{QStringLiteral("ctl-edit-temp")};
    const int id = c.Loaded(WriteToneWav(QStringLiteral("walk.wav"), 3000));
    for (int ms : {0, 1000, 2000})
        ASSERT_TRUE(c.ctl->SetMark(id, 0x1, ms, false));
    c.ctl->SetCursor(id, 0);
    std::vector<int> positions;
    // The walk reads the mark under the cursor first, because MoveToMark looks only beyond the
    // cursor and would skip the one at 0 ms. The limit of 10 ends the loop should MoveToMark keep
    // answering the same mark.
    for (uint32_t type = c.ctl->GetMarkTypeAt(id, 0x7FE1); type && positions.size() < 10;
         type = c.ctl->MoveToMark(id, 0x7FE1, true))
        positions.push_back(c.ctl->GetPosition(id));
    EXPECT_EQ(positions, (std::vector<int>{0, 1000, 2000}));
    EXPECT_EQ(c.ctl->MoveToMark(id, 0x7FE1, true), 0u)
        << "no mark after the last, though one lies at the cursor";
}

TEST(AudioCtlMarks, TighteningSnapsTheBeginToTheSoundAfterAStructureMark)
{
    SControl c{QStringLiteral("ctl-edit-temp")};
    // 800 ms of silence, then tone.
    const QString folder = MakeTestFolder(QStringLiteral("tighten"));
    const int silence =
        c.Loaded(WriteToneWav(QStringLiteral("tighten-silence.wav"), 800, SAudioFormat{}, 0.0));
    const int tone = c.Loaded(WriteToneWav(QStringLiteral("tighten-tone.wav"), 1000));
    c.ctl->SetPosition(silence, 0);
    // CopyRegion appends to the target whatever its position is, so the tone lies from 800 to 1800
    // ms although the position is 0.
    c.ctl->CopyRegion(tone, silence, 0, 1000);
    c.ctl->SetPosition(silence, 0);
    ASSERT_EQ(c.ctl->GetLength(silence), 1800);

    AUDIOINFO clip = Clip(silence, 300, 1800, 0x1);
    c.ctl->TightenClip(&clip);
    EXPECT_EQ(clip.m_nClipBegin, 300) << "no structure mark near the begin: unchanged";
    // The mark is 5 ms away from the clip's begin, which still counts as near. The clip then takes
    // over the mark's type, 0x40 for 0x1, and its begin moves from 300 ms through the silence to
    // the tone at 800 ms.
    c.ctl->SetMark(silence, 0x40, 305, false);
    c.ctl->TightenClip(&clip);
    EXPECT_EQ(clip.m_dwMarkType, 0x40u);
    EXPECT_NEAR(clip.m_nClipBegin, 800, 10);
}

TEST(AudioCtlPauses, PauseNearAndPausesInAClip)
{
    SControl c{QStringLiteral("ctl-edit-temp")};
    const int id = c.Loaded(WriteToneWav(QStringLiteral("pauses-a.wav"), 1000));
    const int gap = c.Loaded(WriteToneWav(QStringLiteral("pauses-gap.wav"), 600, SAudioFormat{}, 0.0));
    const int b = c.Loaded(WriteToneWav(QStringLiteral("pauses-b.wav"), 1400));
    // The result is tone from 0 to 1000 ms, silence to 1600 ms and tone again to 3000 ms.
    c.ctl->SetPosition(id, 1000);
    c.ctl->CopyRegion(gap, id, 0, 600);
    c.ctl->CopyRegion(b, id, 0, 1400);
    ASSERT_EQ(c.ctl->GetLength(id), 3000);

    // A pause ending at 1600 ms: found from 1200 ms with a window of 500 ms.
    c.ctl->SetPosition(id, 2100);
    EXPECT_TRUE(c.ctl->HasPauseNear(id, 0, 500));
    EXPECT_EQ(c.ctl->GetPosition(id), 2100) << "the position comes back";
    // The window is 500 ms, so the position would have to be at least 500 + 250 = 750 ms.
    c.ctl->SetPosition(id, 600);
    EXPECT_FALSE(c.ctl->HasPauseNear(id, 0, 500)) << "less than length + 250 ms from the start";
    EXPECT_EQ(c.ctl->GetPosition(id), 600);
    c.ctl->SetPosition(id, 2900);
    EXPECT_FALSE(c.ctl->HasPauseNear(id, 1, 500)) << "a 600 ms silence is no level-1 pause";
    // An engine answer that is not negative but says "no pause" is not a pause.
    c.engine->Force(QStringLiteral("NextPause"), kAudioFalse);
    c.ctl->SetPosition(id, 2100);
    EXPECT_FALSE(c.ctl->HasPauseNear(id, 0, 500));
    c.engine->Unforce(QStringLiteral("NextPause"));

    AUDIOINFO clip = Clip(id, 0, 3000);
    c.ctl->SetPosition(id, 100);
    // The search starts at the buffer's position and leaves it at the answer, so repeated calls
    // walk on from 100 to 1600 and then to 3000 ms. The answer is the end of the silence, where
    // sound starts again.
    EXPECT_NEAR(c.ctl->NextPauseInClip(&clip, 0), 1600, 10);
    EXPECT_EQ(c.ctl->NextPauseInClip(&clip, 0), 3000) << "none left: the clip end";
    c.engine->ResetCalls();
    EXPECT_EQ(c.ctl->NextPauseInClip(&clip, 0), 3000);
    EXPECT_EQ(c.engine->Calls(QStringLiteral("NextPause")), 0) << "at the clip end nothing is searched";
    // Walking back from 3000 ms meets the same place, 1600 ms, then stops at the clip's begin and
    // stays there.
    EXPECT_NEAR(c.ctl->PriorPauseInClip(&clip, 0), 1600, 10);
    EXPECT_EQ(c.ctl->PriorPauseInClip(&clip, 0), 0) << "none before: the clip begin";
    EXPECT_EQ(c.ctl->PriorPauseInClip(&clip, 0), 0);

    int threshold = 0, level0 = 0, level1 = 0, level2 = 0;
    c.ctl->GetPauseParameters(&threshold, &level0, &level1, &level2);
    EXPECT_GT(threshold, 0);
    // Each level asks for a longer silence than the one below, which is why the 600 ms gap counts
    // at level 0 but not at level 1.
    EXPECT_LT(level0, level1);
    EXPECT_LT(level1, level2);
}

TEST(AudioCtlPauses, FromTheSilenceBeforeAPhraseTheNextPauseIsTheOneAfterIt)
{
    SControl c{QStringLiteral("ctl-edit-temp")};
    // 0.5 s of silence, then phrases of 1 s, 1 s and 0.5 s with 0.6 s pauses between them: the phrases start
    // at 500, 2100 and 3700 ms. From inside a silence the phrase at hand is the one whose sound follows.
    const int id = c.Loaded(WriteToneWav(QStringLiteral("phrases-lead.wav"), 500, SAudioFormat{}, 0.0));
    const int tone = c.Loaded(WriteToneWav(QStringLiteral("phrases-tone.wav"), 1000));
    const int gap = c.Loaded(WriteToneWav(QStringLiteral("phrases-gap.wav"), 600, SAudioFormat{}, 0.0));
    c.ctl->SetPosition(id, 500);
    c.ctl->CopyRegion(tone, id, 0, 1000);
    c.ctl->CopyRegion(gap, id, 0, 600);
    c.ctl->CopyRegion(tone, id, 0, 1000);
    c.ctl->CopyRegion(gap, id, 0, 600);
    c.ctl->CopyRegion(tone, id, 0, 500);
    ASSERT_EQ(c.ctl->GetLength(id), 4200);

    AUDIOINFO clip = Clip(id, 0, 4200);
    // From 0 or 200 ms the answer is 2100 and not 500, because the phrase starting at 500 is
    // already the one at hand. In the same way 1600 ms lies in the silence before the phrase at
    // 2100, so the next is 3700. From 3800 ms no pause is left and the clip's end is the answer.
    const struct
    {
        int nFrom;
        int nExpected;
    } rows[] = {{0, 2100}, {200, 2100}, {500, 2100}, {1200, 2100}, {1600, 3700}, {2100, 3700}, {3800, 4200}};
    for (const auto& row : rows)
    {
        c.ctl->SetPosition(id, row.nFrom);
        EXPECT_NEAR(c.ctl->NextPauseInClip(&clip, 0), row.nExpected, 10) << row.nFrom;
    }
    // Move after move, each lands on the next phrase.
    c.ctl->SetPosition(id, 0);
    std::vector<int> landed;
    // Rounding to tenths of a second absorbs small detection differences: 2090 and 2110 both give
    // 21.
    for (int i = 0; i < 3; ++i)
        landed.push_back((c.ctl->NextPauseInClip(&clip, 0) + 50) / 100);
    EXPECT_EQ(landed, (std::vector<int>{21, 37, 42}));
}

TEST(AudioCtlEditing, CutCopyPasteLengths)
{
    SControl c{QStringLiteral("ctl-edit-temp")};
    const int source = c.Loaded(WriteToneWav(QStringLiteral("cut-source.wav"), 4000));
    const int dest = c.Loaded(WriteToneWav(QStringLiteral("cut-dest.wav"), 1000));
    EXPECT_TRUE(c.ctl->IsClipboardEmpty());
    EXPECT_FALSE(c.ctl->CopySelection(source)) << "nothing selected";
    // CopyRegion answers the new length of the target, 1000 + 1500 = 2500, while PasteAndMeasure
    // answers only what was added. The region passes through the clipboard, so it can be pasted
    // again without another copy.
    EXPECT_EQ(c.ctl->CopyRegion(source, dest, 500, 2000), 2500);
    EXPECT_FALSE(c.ctl->IsClipboardEmpty());
    EXPECT_EQ(c.ctl->PasteAndMeasure(dest), 1500) << "pasted at the end again";

    c.ctl->SetSelection(source, 1000, 1750, false);
    ASSERT_TRUE(c.ctl->HasSelection(source));
    int begin = 0, end = 0;
    ASSERT_TRUE(c.ctl->GetSelection(source, begin, end, false));
    EXPECT_EQ(begin, 1000);
    EXPECT_EQ(end, 1750);
    EXPECT_EQ(c.ctl->DeleteSelection(source), 750);
    EXPECT_FALSE(c.ctl->HasSelection(source));
    EXPECT_EQ(c.ctl->DeleteSelection(source), 0);
    EXPECT_TRUE(c.ctl->InsertSilence(source, 250));
    // 4000 - 750 deleted + 250 of silence = 3500.
    EXPECT_EQ(c.ctl->GetLength(source), 3500);

    CAudioCtl none;
    EXPECT_EQ(none.PasteAndMeasure(0), 0);
    EXPECT_EQ(none.CopyRegion(0, 1, 0, 100), 0);
}

TEST(AudioCtlFiles, DigestEncodingAndAppend)
{
    SControl c{QStringLiteral("ctl-edit-temp")};
    const QString folder = MakeTestFolder(QStringLiteral("ctl-files"));
    const QString wav = WriteToneWav(QStringLiteral("files.wav"), 2000);
    unsigned char digest[16];
    ASSERT_TRUE(c.ctl->GetFileDigest(wav, digest));
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(digest), 16),
              QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5));
    // The buffer is filled with another value first, so the zeros found afterwards must have been
    // written by the failing call.
    std::memset(digest, 0x5A, sizeof digest);
    EXPECT_FALSE(c.ctl->GetFileDigest(QDir(folder).filePath(QStringLiteral("missing.wav")), digest));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(digest), 16), QByteArray(16, '\0'))
        << "a failed digest leaves nothing that could pass for one";

    // MP3 encoding of a buffer, its information and an append.
    const int id = c.Loaded(wav);
    SMp3Settings settings;
    ASSERT_TRUE(c.ctl->GetEncoderSettings(settings));
    settings.BitRate = 48;
    const QString mp3 = QDir(folder).filePath(QStringLiteral("files.mp3"));
    c.ctl->EncodeMp3(id, mp3, settings);
    // Read back from the encoded file, so the bit rate proves that the changed settings reached
    // the encoder.
    SMp3Settings info;
    ASSERT_TRUE(c.ctl->GetMp3FileInfo(mp3, info));
    EXPECT_EQ(info.BitRate, 48);
    const QString joined = QDir(folder).filePath(QStringLiteral("joined.mp3"));
    int value = -1;
    const int answered = c.ctl->AppendMp3(mp3, 0, 1000, joined, &value);
    // The size of the joined file comes back both as the answer and through the pointer. Without a
    // pointer the answer is 0.
    EXPECT_EQ(answered, QFile(joined).size());
    EXPECT_EQ(value, answered);
    EXPECT_EQ(c.ctl->AppendMp3(mp3, 0, 1000, joined, nullptr), 0);
    // Preset so that the answer shows the caller's value passing through unchanged.
    value = 77;
    EXPECT_EQ(c.ctl->AppendMp3(QString(), 0, 1000, joined, &value), 77) << "nothing called without a source";

    // AMR-WB+ cannot be encoded here; the buffer made for the source is closed again.
    const size_t buffers = c.ctl->m_paths.size();
    EXPECT_FALSE(c.ctl->EncodeAmrWbPlus(wav, QDir(folder).filePath(QStringLiteral("files.3gp")), -1));
    EXPECT_EQ(c.ctl->m_paths.size(), buffers);
    c.engine->ResetCalls();
    // The digest of the source is taken before a buffer is made, so a missing source ends the call
    // early.
    EXPECT_FALSE(c.ctl->EncodeAmrWbPlus(QDir(folder).filePath(QStringLiteral("missing.wav")),
                                        QDir(folder).filePath(QStringLiteral("x.3gp")), -1));
    EXPECT_EQ(c.engine->Calls(QStringLiteral("CreateBuffer")), 0) << "no digest, no encoding";
}

TEST(AudioCtlMeter, ShownHiddenAndToggledBesideTheMainWindow)
{
    SControl c{QStringLiteral("ctl-edit-temp")};
    EXPECT_EQ(c.ctl->ShowMeter(1), 0) << "no main window";
    bool enabled = true;
    // The query reports the window's rectangle and whether it is enabled. It captures the flag by
    // reference, so the later change to false takes effect without setting the query again.
    c.ctl->SetMainWindowQuery(
        [&](int& left, int& top, int& right, int& bottom, bool& on)
        {
            left = 0, top = 20, right = 800, bottom = 600, on = enabled;
            return true;
        });
    EXPECT_EQ(c.ctl->ShowMeter(1), 1);
    EXPECT_EQ(c.ctl->ShowMeter(1), 0) << "already shown: nothing changes";
    EXPECT_EQ(c.engine->MeterQuery(), kAudioOk);
    // A call with 0 switches a visible meter off; only a call that makes the meter appear answers
    // 1.
    EXPECT_EQ(c.ctl->ShowMeter(0), 0);
    EXPECT_NE(c.engine->MeterQuery(), kAudioOk) << "toggled off";
    enabled = false;
    EXPECT_EQ(c.ctl->ShowMeter(1), 0) << "the main window is disabled";
}

TEST(AudioCtlRemote, SerialControllersFailAndPortsAreListed)
{
    SControl c{QStringLiteral("ctl-edit-temp")};
    EXPECT_EQ(c.ctl->OpenRemoteController(QStringLiteral("Shuttle"), QStringLiteral("/dev/ttyS0")), -1);
    QStringList names;
    std::vector<int> kinds;
    c.ctl->ListRemoteControllers(names, kinds);
    // The two lists run in parallel, one kind for each name. How many there are depends on the
    // machine, so no number is expected.
    EXPECT_EQ(names.size(), static_cast<qsizetype>(kinds.size()));
    // Found ports are added behind what the list already holds, and the count includes the entry
    // that was there.
    QStringList ports{QStringLiteral("kept")};
    const int count = c.ctl->ListComPorts(ports);
    EXPECT_EQ(count, ports.size());
    EXPECT_EQ(ports.first(), QStringLiteral("kept"));
}
