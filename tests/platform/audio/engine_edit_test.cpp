/*
 * Exercises marks, pause search, selection editing, MP3 encoding and remote control through the
 * engine's public calls. Each test builds its own engine on a manual clock, and most write a WAV
 * of tones and silences, load it and compare the results in milliseconds or frames. Buffers keep
 * state between calls: the cursor, play position, selection and marks left by one step are the
 * input of the next, so the order of the calls within a test matters. Conversions rest on 44100
 * frames per second, so 1000 ms is frame 44100.
 */
#include "platform/audio/audiodevice.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audiomarks.h"
#include "platform/audio/encoderlist.h"
#include "platform/audio/mp3file.h"
#include "platform/audio/remotecontroller.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/platform/audio/signals.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <sndfile.h>

#include <gtest/gtest.h>

namespace
{
constexpr int kRate = 44100;

// Tones separated by silences of 400, 900 and 2000 ms (pauses end at 1400, 3500 and 6300 ms).
const std::vector<SStretch> kLayout = {{1000, true}, {400, false},  {1200, true}, {900, false},
                                       {800, true},  {2000, false}, {1500, true}};

QString WriteLayoutWav(const QString& name, const std::vector<SStretch>& layout)
{
    const QString path = QDir(MakeTestFolder(QStringLiteral("edit"))).filePath(name);
    const auto samples = MakeSignal(layout, kRate);
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    EXPECT_NE(out, nullptr);
    // The count is in frames, which equals the number of samples only because the file is mono.
    sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing completes the file, so it has to happen before an engine loads the path.
    sf_close(out);
    return path;
}

struct SEditEngine : STestEngine
{
    SEditEngine() : STestEngine(std::make_unique<CManualClockDevice>(), QStringLiteral("edit-temp")) {}
    // Collects the buffer's marks in order of position by searching again from one frame past the
    // last hit. A search that finds nothing still returns kAudioOk but sets the type to 0, so the
    // loop tests both. The cursor is moved to each hit and stays at the last one, so callers that
    // depend on the cursor set it again afterwards.
    std::vector<SAudioMark> Marks(int id)
    {
        std::vector<SAudioMark> marks;
        uint32_t type = 0;
        int64_t at = 0;
        for (int64_t from = 0;
             engine->FindMark(id, from, INT64_MAX, 0xFFFFFFFF, -1, type, at) == kAudioOk && type;
             from = at + 1)
        {
            // Every type at that position.
            engine->SetCursor(id, at, -1);
            // FindMark gives a single type, while several can share a frame; the mask read at the
            // cursor holds them together.
            uint32_t all = 0;
            engine->MarkTypeAtCursor(id, 0xFFFFFFFF, all);
            // Shifting the highest bit out leaves 0, which ends the loop after 32 rounds. Types at
            // one position therefore come out in ascending order, whatever order they were set in.
            for (uint32_t bit = 1; bit; bit <<= 1)
                if (all & bit)
                    marks.push_back({at, bit});
        }
        return marks;
    }
};
} // namespace

TEST(EngineMarks, SetSavedReloadedFoundAndMovedByEdits)
{
    SEditEngine e;
    const QString path = WriteLayoutWav(QStringLiteral("marks.wav"), {{3000, true}});
    int id = e.Load(path);
    // The flag -1 gives the position in frames. 0x20 is set before 0x1 at the same frame to show
    // that both are kept.
    ASSERT_EQ(e.engine->SetMark(id, 0x20, 0, -1, 0), kAudioOk);
    ASSERT_EQ(e.engine->SetMark(id, 0x1, 0, -1, 0), kAudioOk);
    ASSERT_EQ(e.engine->SetMark(id, 0x800, 1000, 0, 0), kAudioOk); // milliseconds
    ASSERT_EQ(e.engine->SetMark(id, 0x10000, 88200, -1, 0), kAudioOk);
    EXPECT_EQ(e.engine->IsModified(id), kAudioOk);
    ASSERT_EQ(e.engine->SaveBuffer(id), kAudioOk);
    e.engine->CloseBuffer(id);

    // Loading the path into a new buffer means the marks below come from what SaveBuffer stored,
    // not from the closed buffer.
    id = e.Load(path);
    const std::vector<SAudioMark> saved = {{0, 0x1}, {0, 0x20}, {44100, 0x800}, {88200, 0x10000}};
    EXPECT_EQ(e.Marks(id), saved);

    uint32_t type = 0;
    int64_t at = 0;
    // The mask 0x7FE1 contains 0x800 but not 0x10000, and the range leaves out the two marks at
    // frame 0.
    ASSERT_EQ(e.engine->FindMark(id, 40000, 50000, 0x7FE1, -1, type, at), kAudioOk);
    EXPECT_EQ(type, 0x800u);
    EXPECT_EQ(at, 44100);
    // The mark of this type is at 88200, outside the range. That is no error: the call succeeds
    // and reports type 0.
    ASSERT_EQ(e.engine->FindMark(id, 40000, 50000, 0x10000, -1, type, at), kAudioOk);
    EXPECT_EQ(type, 0u) << "nothing of the mask in the range";

    // Moving to a mark moves the cursor and the play position.
    e.engine->SetCursor(id, 0, -1);
    ASSERT_EQ(e.engine->MoveToMark(id, 0x10000, -1), kAudioOk);
    EXPECT_EQ(e.Position(id), 2000);
    int64_t cursor = 0;
    e.engine->GetCursor(id, cursor, -1);
    EXPECT_EQ(cursor, 88200);
    // The cursor already stands on the only mark of this type, and the search does not count the
    // mark it starts from.
    EXPECT_EQ(e.engine->MoveToMark(id, 0x10000, -1), kAudioErrNoMark);
    // With 0 as the last argument the search from frame 88200 reaches back to the nearest matching
    // mark, 0x800 at 44100, and not to those at 0.
    ASSERT_EQ(e.engine->MoveToMark(id, 0x7FE1, 0), kAudioOk);
    e.engine->GetCursor(id, cursor, 0);
    EXPECT_EQ(cursor, 1000) << "in milliseconds with the flag 0";

    // 500 ms of silence at 0.5 s shifts the two later marks; deleting 1.5 s from 1 s drops the paragraph
    // mark.
    e.engine->SetPosition(id, 500);
    // 500 ms is 22050 frames, so 44100 becomes 66150 and 88200 becomes 110250, while the marks at
    // 0 lie before the insertion and stay.
    ASSERT_EQ(e.engine->InsertSilence(id, 500, 0), kAudioOk);
    EXPECT_EQ(e.Marks(id), (std::vector<SAudioMark>{{0, 0x1}, {0, 0x20}, {66150, 0x800}, {110250, 0x10000}}));
    // The selection covers frames 44100 to 110250. The mark at 66150 is inside and goes; the one
    // at 110250 stands exactly on the end, so it survives and moves to 44100.
    ASSERT_EQ(e.engine->SetSelection(id, 1000, 2500, 0), kAudioOk);
    ASSERT_EQ(e.engine->DeleteSelection(id), kAudioOk);
    EXPECT_EQ(e.Marks(id), (std::vector<SAudioMark>{{0, 0x1}, {0, 0x20}, {44100, 0x10000}}));

    // Clearing at the cursor and by mask.
    e.engine->SetCursor(id, 0, -1);
    EXPECT_EQ(e.engine->ClearMarkAtCursor(id, 0x20), kAudioOk);
    // The first call removed 0x20 and left 0x1 on the same frame, so a second call for 0x20 has
    // nothing to clear.
    EXPECT_EQ(e.engine->ClearMarkAtCursor(id, 0x20), kAudioErrNoMark);
    e.engine->ClearMarks(id, 0x10000);
    EXPECT_EQ(e.Marks(id), (std::vector<SAudioMark>{{0, 0x1}}));
}

TEST(EngineMarks, CompressedBuffersHaveNone)
{
    SEditEngine e;
    const QString wav = WriteLayoutWav(QStringLiteral("forcompressed.wav"), {{1000, true}});
    const int pcm = e.Load(wav);
    const QString mp3 =
        QDir(MakeTestFolder(QStringLiteral("edit"))).filePath(QStringLiteral("compressed.mp3"));
    SMp3Settings settings;
    settings.BitRate = 64;
    // The compressed buffer is made from the PCM one, so the test needs no MP3 supplied from
    // outside.
    ASSERT_EQ(e.engine->EncodeMp3(pcm, mp3, settings), kAudioOk);
    const int id = e.Load(mp3);
    EXPECT_EQ(e.engine->SetMark(id, 0x1, 0, -1, 0), kAudioErrCompressed);
    uint32_t type = 0;
    int64_t at = 0;
    // Even a search is refused with the compressed code, rather than succeeding with type 0 as it
    // does on a PCM buffer without a match.
    EXPECT_EQ(e.engine->FindMark(id, 0, 100, 0x1, -1, type, at), kAudioErrCompressed);
}

TEST(EnginePauses, EachPauseAtEachLevelWithinTenMilliseconds)
{
    SEditEngine e;
    const int id = e.Load(WriteLayoutWav(QStringLiteral("pauses.wav"), kLayout));
    struct Row
    {
        int level;
        std::vector<int> ends;
    } rows[] = {{0, {1400, 3500, 6300}}, {1, {3500, 6300}}, {2, {6300}}};
    for (const auto& row : rows)
    {
        e.engine->SetPosition(id, 0);
        std::vector<int> found;
        // Each hit moves the play position to the end of the pause, from where the next search
        // starts. The guard ends the loop if a search keeps succeeding without getting further.
        for (int guard = 0; guard < 20 && e.engine->NextPause(id, row.level, 60000) == kAudioOk; ++guard)
            found.push_back(e.Position(id));
        // This must stop the test on a mismatch, because the loop below indexes row.ends by the
        // size of found.
        ASSERT_EQ(found.size(), row.ends.size()) << "level " << row.level;
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(found[i], row.ends[i], 10) << "level " << row.level;

        std::vector<int> back;
        // The walk back begins at the last pause end found, which is not reported again. At level
        // 0 it starts from 6300 and gives 3500 and 1400; inserting at the front keeps them
        // ascending. At level 2 it finds nothing.
        for (int guard = 0; guard < 20 && e.engine->PriorPause(id, row.level, 60000) == kAudioOk; ++guard)
            back.insert(back.begin(), e.Position(id));
        EXPECT_EQ(back.size(), found.size() - 1)
            << "level " << row.level << ": all but the last, where it began";
    }
    e.engine->SetPosition(id, 200);
    EXPECT_EQ(e.engine->PriorPause(id, 0, 60000), kAudioErrNoPause);
    // The first pause long enough for level 2 begins at 4300 ms, far outside the 1000 ms searched
    // from 200.
    EXPECT_EQ(e.engine->NextPause(id, 2, 1000), kAudioErrNoPause) << "beyond the window";
    EXPECT_EQ(e.Position(id), 200) << "a failed search leaves the position";

    // The phrase from the cursor at the start of the second tone ends where the next pause begins.
    e.engine->SetCursor(id, 1400, 0);
    int start = 0, length = 0;
    ASSERT_EQ(e.engine->Phrase(id, 0, 60000, start, length), kAudioOk);
    EXPECT_EQ(start, 1400);
    // The second tone starts at 1400 ms and lasts 1200 ms, so the phrase ends near 2600.
    EXPECT_NEAR(start + length, 2600, 10);

    // The start of sound after a mark in the silence before the last tone, within 1.5 s and beyond it.
    int threshold = 0, b = 0, c = 0, d = 0;
    // The engine's own threshold is passed on to the searches below; the other three values are
    // not used.
    e.engine->PauseParameters(threshold, b, c, d);
    int64_t at = 0;
    // 5000 * 44 is frame 220000, about 4989 ms. The last tone starts at 6300 ms, some 1311 ms
    // later and so within the limit of 1500. The tolerance of 441 frames is 10 ms.
    ASSERT_EQ(e.engine->SearchFromMark(id, 0x20, 5000 * 44, at, -1, threshold, 1500, -1, -1, -1), kAudioOk);
    EXPECT_NEAR(at, 6300 * 44.1, 441);
    // Frame 193600 is about 4390 ms, which leaves roughly 1910 ms of silence before the tone, more
    // than the limit.
    EXPECT_EQ(e.engine->SearchFromMark(id, 0x20, 4400 * 44, at, -1, threshold, 1500, -1, -1, -1),
              kAudioErrNoPause);
}

TEST(EngineEditing, CopyPasteDeleteAndSilenceLengths)
{
    SEditEngine e;
    const int source = e.Load(WriteLayoutWav(QStringLiteral("edit-source.wav"), {{4000, true}}));
    // Yes-or-no questions answer kAudioOk for yes and kAudioFalse for no, so kAudioOk here means
    // the clipboard is empty.
    EXPECT_EQ(e.engine->IsClipboardEmpty(), kAudioOk);
    EXPECT_EQ(e.engine->HasSelection(source), kAudioFalse);
    EXPECT_EQ(e.engine->Copy(source), kAudioErrNoSelection);

    // Start and end at the play position.
    e.engine->SetPosition(source, 1000);
    e.engine->SelectionStartHere(source);
    e.engine->SetPosition(source, 2500);
    e.engine->SelectionEndHere(source);
    ASSERT_EQ(e.engine->HasSelection(source), kAudioOk);
    int begin = 0, end = 0;
    ASSERT_EQ(e.engine->GetSelection(source, begin, end, 0), kAudioOk);
    EXPECT_EQ(begin, 1000);
    EXPECT_EQ(end, 2500);
    // The mark lies 1000 ms into the selection, so it is expected 44100 frames after the start of
    // each paste.
    e.engine->SetMark(source, 0x800, 2000, 0, 0);
    ASSERT_EQ(e.engine->Copy(source), kAudioOk);
    EXPECT_EQ(e.engine->IsClipboardEmpty(), kAudioFalse);

    // Paste into an empty buffer (it takes the format), then at its end: 1.5 s twice, marks brought along.
    int dest = kNoBuffer;
    e.engine->CreateBuffer(dest);
    ASSERT_EQ(e.engine->Paste(dest), kAudioOk);
    EXPECT_EQ(e.Length(dest), 1500);
    // Paste inserts at the play position, so that is put at the end to make the second paste
    // follow the first.
    e.engine->SetPosition(dest, e.Length(dest));
    ASSERT_EQ(e.engine->Paste(dest), kAudioOk);
    EXPECT_EQ(e.Length(dest), 3000);
    // The first copy is 1500 ms or 66150 frames long, so the second copy's mark is at 66150 +
    // 44100 = 110250.
    EXPECT_EQ(e.Marks(dest), (std::vector<SAudioMark>{{44100, 0x800}, {110250, 0x800}}));

    // Cut out the selection of the source, then insert silence at its start.
    ASSERT_EQ(e.engine->DeleteSelection(source), kAudioOk);
    // 4000 ms less the selected 1500 leaves 2500. The selection goes with its audio, so a repeated
    // delete is refused instead of removing more.
    EXPECT_EQ(e.Length(source), 2500);
    EXPECT_EQ(e.engine->HasSelection(source), kAudioFalse);
    EXPECT_EQ(e.engine->DeleteSelection(source), kAudioErrNoSelection);
    e.engine->SetPosition(source, 0);
    ASSERT_EQ(e.engine->InsertSilence(source, 750, 0), kAudioOk);
    EXPECT_EQ(e.Length(source), 3250);
    EXPECT_EQ(e.engine->IsModified(source), kAudioOk);

    e.engine->ClearSelection(source);
    EXPECT_EQ(e.engine->GetSelection(source, begin, end, 0), kAudioErrNoSelection);
}

TEST(EngineEncoding, Mp3InformationAppendDigestAndUnavailableAmrWbPlus)
{
    SEditEngine e;
    const QString folder = MakeTestFolder(QStringLiteral("encoding"));
    const int id = e.Load(WriteLayoutWav(QStringLiteral("encode.wav"), {{5000, true}}));
    SMp3Settings settings;
    settings.nHeader = SMp3Settings::kHeader;
    ASSERT_EQ(e.engine->GetMp3EncoderSettings(settings), kAudioOk);
    // The changes follow GetMp3EncoderSettings because that call fills in the structure.
    settings.BitRate = 32;
    settings.ResampleRate = 22050;
    const QString mp3 = QDir(folder).filePath(QStringLiteral("encode.mp3"));
    ASSERT_EQ(e.engine->EncodeMp3(id, mp3, settings), kAudioOk);

    SMp3Settings info;
    ASSERT_EQ(e.engine->Mp3FileInfo(mp3, -1, info), kAudioOk);
    EXPECT_EQ(info.ResampleRate, 22050);
    EXPECT_EQ(info.BitRate, 32);
    EXPECT_EQ(info.Mode, SMp3Settings::kMono);
    CMp3File file;
    ASSERT_TRUE(file.Open(mp3));
    // One MP3 frame at 22050 Hz holds 576 samples, about 26.1 ms, so the length may be off by one
    // frame.
    EXPECT_NEAR(file.Info().nDurationMs, 5000, 27);

    const QString joined = QDir(folder).filePath(QStringLiteral("joined.mp3"));
    int value = 0;
    ASSERT_EQ(e.engine->AppendMp3(mp3, 0, 2500, joined, value), kAudioOk);
    // The destination already exists, so this stretch is added behind the first: 2500 ms and 1000
    // ms make the 3500 expected below.
    ASSERT_EQ(e.engine->AppendMp3(mp3, 3000, 4000, joined, value), kAudioOk);
    EXPECT_EQ(value, QFile(joined).size()) << "the destination's length in bytes";
    CMp3File joinedFile;
    ASSERT_TRUE(joinedFile.Open(joined));
    // Each stretch is copied in whole frames: at most one frame before its begin and one after its end.
    EXPECT_NEAR(joinedFile.Info().nDurationMs, 3500, 4 * 27);

    QByteArray md5;
    ASSERT_EQ(e.engine->FileDigest(mp3, md5), kAudioOk);
    QFile f(mp3);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(md5, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5));
    // md5 still holds the digest from the successful call, so finding it empty shows that a
    // failure clears the output.
    EXPECT_NE(e.engine->FileDigest(QDir(folder).filePath(QStringLiteral("missing")), md5), kAudioOk);
    EXPECT_TRUE(md5.isEmpty());

    QString text;
    // The encoder is not available, so the call returns a negative code, which ErrorText must turn
    // into the encoder list's own explanation.
    const AudioResult amr =
        e.engine->EncodeAmrWbPlus(id, QDir(folder).filePath(QStringLiteral("x.3gp")), md5);
    EXPECT_LT(amr, 0);
    e.engine->ErrorText(9, amr, text);
    EXPECT_EQ(text, CEncoderList::AmrWbPlusUnavailableText());

    SEncoderDescription description;
    EXPECT_EQ(e.engine->DescribeEncoder(2, description), kAudioOk);
    // Index 2 is the last that has an encoder; the code returned for 3 lets a caller count upwards
    // until the list ends.
    EXPECT_EQ(e.engine->DescribeEncoder(3, description), kAudioErrNoMoreEncoders);
}

TEST(EngineRemote, OpeningFailsWithAReasonWithoutADevice)
{
    SEditEngine e;
    // The start value is neither 0 nor -1, so the -1 checked below must have been written by the
    // failed call.
    int handle = 7;
    QString text;
    const AudioResult serial =
        e.engine->OpenRemoteController(QStringLiteral("Shuttle"), QStringLiteral("/dev/ttyS0"), handle);
    EXPECT_LT(serial, 0);
    EXPECT_EQ(handle, -1);
    e.engine->ErrorText(9, serial, text);
    EXPECT_EQ(text, CRemoteController::SerialUnsupportedText());
    EXPECT_LT(e.engine->OpenRemoteController(QStringLiteral("No Such Remote"), QString(), handle), 0);
    EXPECT_LT(e.engine->CloseRemoteController(0), 0);
}
