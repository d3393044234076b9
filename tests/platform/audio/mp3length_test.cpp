// MP3 files as the engine reads them: lengths against a full decode, appends, and encoding at every rate.
#include "bench/mp3kinds.h"
#include "platform/audio/audiodevice.h"
#include "platform/audio/mp3encoder.h"
#include "platform/audio/mp3file.h"
#include "platform/audio/pcmsource.h"
#include "platform/audio/vxaudioengine.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/platform/audio/signals.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace
{
// Every sample a gapless decoder gives back (the first channel): the reference.
std::vector<float> DecodeAll(const QString& path, int* pRate = nullptr)
{
    int channels = 1;
    std::vector<float> samples = DecodeMp3(path, &channels, pRate);
    if (channels == 2)
    {
        // The decoder returns stereo interleaved, so the even positions are the first channel. The
        // size of the result then counts frames for mono and stereo alike, which the length checks
        // rely on.
        std::vector<float> mono(samples.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = samples[2 * i];
        samples = std::move(mono);
    }
    return samples;
}

// Speech-like test audio: tone bursts between silences, mono.
struct SSpeech
{
    std::vector<float> samples;
    // Must stay declared after samples, from which it is initialised.
    CMemoryPcmSource source;
    SSpeech(int nRate, const std::vector<SStretch>& stretches)
        : samples(MakeSignal(stretches, nRate, 1, 0.5f, 0.01f)),
          source(samples.data(), static_cast<int64_t>(samples.size()), nRate, 1)
    {
    }
};

// 5200 ms in all. The tones lie at 300 to 1000, 1400 to 2300, 2800 to 3400 and 4200 to 4900 ms;
// tests that pick positions inside a word depend on these times.
const std::vector<SStretch> kWords = {{300, false}, {700, true},  {400, false}, {900, true}, {500, false},
                                      {600, true},  {800, false}, {700, true},  {300, false}};

// The bit rate in the header of a file's first frame (layer III), read from its bytes; 0 when it has none.
int FirstFrameKbps(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(4);
    // The frame has to start at the first byte of the file, so a file with an ID3v2 tag in front
    // gives 0.
    if (head.size() < 4 || static_cast<unsigned char>(head[0]) != 0xFF)
        return 0;
    const int version = (static_cast<unsigned char>(head[1]) >> 3) & 3; // 3 MPEG 1, 2 MPEG 2, 0 MPEG 2.5
    // The upper four bits of the third byte select the rate: 0x90 gives index 9, which is 128
    // kbit/s in MPEG 1 and 80 in the two lower versions.
    const int index = static_cast<unsigned char>(head[2]) >> 4;
    static constexpr int kV1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kV2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    // Index 15 is not a valid rate and would read past the 15 entries of the tables.
    if (index >= 15)
        return 0;
    return version == 3 ? kV1[index] : kV2[index];
}

// The speech is made at nInRate when that is given, otherwise at the output rate. A failed encode
// is recorded as a test failure, but the path is returned all the same.
QString Encode(const QString& path, int nRate, int nKbps, bool bVbr, int nInRate = 0)
{
    const SSpeech speech(nInRate > 0 ? nInRate : nRate, kWords);
    SMp3Settings settings;
    settings.BitRate = nKbps;
    settings.ResampleRate = nRate;
    settings.UseVBR = bVbr ? 1 : 0;
    QString error;
    EXPECT_TRUE(CMp3Encoder::Encode(speech.source, path, settings, &error)) << error.toStdString();
    return path;
}

// The same audio frames without the Info frame in front: what many encoders write.
QString WithoutInfoFrame(const QString& tagged, const QString& path)
{
    CMp3File file;
    EXPECT_TRUE(file.Open(tagged));
    // The first entry of frameOffsets is the first audio frame, after the Info frame, so copying
    // from there drops whatever stands before the audio.
    EXPECT_TRUE(WriteFileBytes(path, ReadFileBytes(tagged).mid(file.Info().frameOffsets.front())));
    return path;
}

// An ID3v2.3 tag of about 20 kB (a title and a picture's worth of padding) in front of the file.
QString WithId3v2(const QString& mp3, const QString& path)
{
    const int size = 20000;
    QByteArray tag("ID3\x03\x00\x00", 6);
    // The tag size is stored as four groups of seven bits, highest first, with the top bit of each
    // byte clear: 20000 becomes 00 01 1C 20. It does not count the ten header bytes, so the MP3
    // data starts at byte 20010.
    for (int shift : {21, 14, 7, 0})
        tag.append(static_cast<char>((size >> shift) & 0x7F));
    // The explicit length of 21 is needed because the literal contains zero bytes. It is made of a
    // ten-byte frame header and 11 bytes of content (0x0B): one for the text encoding and ten for
    // the title.
    QByteArray body("TIT2\x00\x00\x00\x0B\x00\x00\x00Test title", 21);
    body.append(QByteArray(size - body.size(), '\0'));
    EXPECT_TRUE(WriteFileBytes(path, tag + body + ReadFileBytes(mp3)));
    return path;
}

// Keeps the given share of the bytes, wherever in a frame that falls. An Info frame at the start
// is kept unchanged, so it still describes the uncut file.
QString Truncated(const QString& mp3, const QString& path, double share)
{
    const QByteArray bytes = ReadFileBytes(mp3);
    EXPECT_TRUE(WriteFileBytes(path, bytes.left(static_cast<qsizetype>(bytes.size() * share))));
    return path;
}

// An opened engine on a manually clocked device, with a temporary folder of its own, so that files
// can be loaded without sound hardware.
struct SEngine
{
    SEngine()
    {
        engine = CreateAudioEngine(std::make_unique<CManualClockDevice>());
        engine->SetTempFolder(MakeTestFolder(QStringLiteral("mp3-engine-temp")));
        engine->Open();
    }
    // Loads the file into a new buffer and returns its length in frames. The count starts at -1,
    // so a length that was not filled in cannot pass for a real one. The result of the load itself
    // goes to pResult if the caller wants it.
    int64_t LoadedFrames(const QString& path, AudioResult* pResult = nullptr)
    {
        int id = kNoBuffer;
        engine->CreateBuffer(id);
        engine->SetBufferFile(id, path);
        const AudioResult r = engine->LoadFile(id, kMediaAudio);
        if (pResult)
            *pResult = r;
        int64_t frames = -1;
        engine->GetLengthSamples(id, frames);
        return frames;
    }
    std::unique_ptr<CAudioEngine> engine;
};

// Where a stretch of the source begins in the destination's audio: the offset of the best match of a
// window of the destination's first samples (after its own start) in the source around the asked position.
int64_t BestMatch(const std::vector<float>& source, const std::vector<float>& dest, int64_t destStart,
                  int64_t expected, int64_t range)
{
    constexpr int64_t kWindow = 2048;
    double best = 1e30;
    int64_t at = -1;
    for (int64_t cand = std::max<int64_t>(0, expected - range); cand <= expected + range; ++cand)
    {
        if (cand + kWindow > static_cast<int64_t>(source.size()) ||
            destStart + 1152 + kWindow > static_cast<int64_t>(dest.size()))
            break;
        // Compares by the sum of squared differences, where the smallest sum wins and the earlier
        // candidate is kept on a tie. Both sides skip 1152 samples first, so the decoder's
        // start-up at the beginning of the destination does not distort the match.
        double e = 0;
        for (int64_t i = 0; i < kWindow; ++i)
        {
            const double d = source[cand + 1152 + i] - dest[destStart + 1152 + i];
            e += d * d;
        }
        if (e < best)
        {
            best = e;
            at = cand;
        }
    }
    // Still -1 if no candidate could be compared, for example when the destination is shorter than
    // the skipped samples plus the window.
    return at;
}

// Samples past the end of the vector count as silence: the sum stops there, but the divisor stays
// n. At least 1 is used as divisor, so an empty range gives 0.
double Rms(const std::vector<float>& v, int64_t from, int64_t n)
{
    double e = 0;
    for (int64_t i = from; i < from + n && i < static_cast<int64_t>(v.size()); ++i)
        e += v[i] * v[i];
    return std::sqrt(e / std::max<int64_t>(1, n));
}
} // namespace

TEST(Mp3Length, EveryKindOfFileReadsAsLongAsItsFullDecode)
{
    const QString folder = MakeTestFolder(QStringLiteral("mp3-lengths"));
    const auto in = [&](const char* name) { return QDir(folder).filePath(QString::fromLatin1(name)); };
    const QString cbr = Encode(in("cbr.mp3"), 44100, 64, false);
    const QString vbr = Encode(in("vbr.mp3"), 44100, 32, true);
    const QString low = Encode(in("low.mp3"), 22050, 32, false); // the encoder's own Info frame
    CMp3File appended;
    int64_t nLength = 0;
    ASSERT_TRUE(CMp3File::Append(cbr, 500, 3000, in("appended.mp3"), &nLength));
    // Goes into the file the previous call created, leaving out 3000 to 3500 ms of the source, so
    // the joined file has a seam between frames that were not neighbours.
    ASSERT_TRUE(CMp3File::Append(cbr, 3500, 4500, in("appended.mp3"), &nLength));
    const QString tagThenAppend = in("tag-then-append.mp3");
    // Here the destination starts as a complete encoded file with its own Info frame, and the
    // stretch is added behind it.
    ASSERT_TRUE(QFile::copy(cbr, tagThenAppend));
    ASSERT_TRUE(CMp3File::Append(cbr, 1000, 2000, tagThenAppend, &nLength));
    // The rows create their files while the table is initialised, from top to bottom. The
    // truncated untagged row reads vbr-untagged.mp3, which an earlier row writes, so it has to
    // stay below that one.
    struct
    {
        const char* name;
        QString path;
    } rows[] = {
        {"tagged CBR", cbr},
        {"tagged VBR", vbr},
        {"own Info frame at 22.05 kHz", low},
        {"untagged CBR", WithoutInfoFrame(cbr, in("cbr-untagged.mp3"))},
        {"untagged VBR", WithoutInfoFrame(vbr, in("vbr-untagged.mp3"))},
        {"ID3v2 tag of 20 kB", WithId3v2(WithoutInfoFrame(cbr, in("plain.mp3")), in("id3.mp3"))},
        {"ID3v2 before an Info frame", WithId3v2(vbr, in("id3-vbr.mp3"))},
        {"truncated tagged CBR", Truncated(cbr, in("cbr-cut.mp3"), 0.6)},
        {"truncated tagged VBR", Truncated(vbr, in("vbr-cut.mp3"), 0.37)},
        {"truncated untagged VBR", Truncated(in("vbr-untagged.mp3"), in("vbr-untagged-cut.mp3"), 0.5)},
        {"the engine's appended stretches", in("appended.mp3")},
        {"a tagged file with a stretch appended", tagThenAppend},
    };
    SEngine e;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::vector<float> decoded = DecodeAll(row.path);
        // Guards against a decode that failed or came out nearly empty, which could otherwise
        // agree with an equally wrong length.
        ASSERT_GT(decoded.size(), 10000u);
        EXPECT_EQ(e.LoadedFrames(row.path), static_cast<int64_t>(decoded.size()));
        CMp3File file;
        ASSERT_TRUE(file.Open(row.path));
        EXPECT_EQ(file.Info().nSamples, static_cast<int64_t>(decoded.size()));
    }
}

// Files of every kind the lame command line makes from spoken speech: each reads as long as its full decode,
// through the engine and through the file information.
TEST(Mp3Length, EveryKindTheLameCommandLineMakesReadsAsLongAsItsFullDecode)
{
    const QString folder = MakeTestFolder(QStringLiteral("mp3-lame-table"));
    const QString mono = SpokenSentenceWav(folder);
    ASSERT_FALSE(mono.isEmpty());
    const QString stereo = StereoCopy(mono, folder + QStringLiteral("/stereo.wav"));
    ASSERT_FALSE(stereo.isEmpty());
    SEngine e;
    int nRow = 0;
    for (const SLameKind& row : LameKinds())
    {
        SCOPED_TRACE(row.name);
        // Files are numbered, so the row names need not be usable as file names.
        const QString path = MakeLameMp3(row, mono, stereo, folder + QStringLiteral("/%1.mp3").arg(++nRow));
        ASSERT_FALSE(path.isEmpty());
        int channels = 0;
        const std::vector<float> decoded = DecodeMp3(path, &channels);
        ASSERT_EQ(channels, row.bStereo ? 2 : 1);
        // The decoder counts interleaved floats but the engine counts frames: 60000 floats of
        // stereo are 30000 frames.
        const int64_t nFrames = static_cast<int64_t>(decoded.size()) / channels;
        ASSERT_GT(nFrames, 10000);
        EXPECT_EQ(e.LoadedFrames(path), nFrames);
        CMp3File file;
        QString error;
        ASSERT_TRUE(file.Open(path, &error)) << error.toStdString();
        EXPECT_EQ(file.Info().nSamples, nFrames);
        EXPECT_EQ(file.Info().nChannels, channels);
    }
}

TEST(Mp3Length, TheLastSamplesReadAreTheDecodersOwn)
{
    const QString folder = MakeTestFolder(QStringLiteral("mp3-tail"));
    // Without the Info frame a variable-rate file states no total length, so its end has to be
    // found from the frames themselves.
    const QString vbr = WithoutInfoFrame(Encode(folder + "/vbr.mp3", 44100, 32, true), folder + "/plain.mp3");
    const std::vector<float> decoded = DecodeAll(vbr);
    SEngine e;
    int id = kNoBuffer;
    e.engine->CreateBuffer(id);
    e.engine->SetBufferFile(id, vbr);
    ASSERT_EQ(e.engine->LoadFile(id, kMediaAudio), kAudioOk);
    // A read at the very end, after a seek: the same samples as the decode, no padding.
    std::vector<float> tail(4000);
    int64_t count = 4000;
    // The last argument is the number of frames wanted on entry and the number read on return. The
    // read starts exactly 4000 frames before the decoded end, so an engine length that is too
    // short would show as a smaller count.
    ASSERT_EQ(e.engine->ReadFrames(id, static_cast<int64_t>(decoded.size()) - 4000, tail.data(), count),
              kAudioOk);
    ASSERT_EQ(count, 4000);
    // A sample of every 97 is compared, 42 in all, spread over the whole tail.
    for (int i = 0; i < 4000; i += 97)
        EXPECT_NEAR(tail[i], decoded[decoded.size() - 4000 + i], 1e-4) << i;
}

TEST(Mp3Append, AStretchOfAnotherFormatIsRefusedAndTheDestinationKept)
{
    const QString folder = MakeTestFolder(QStringLiteral("mp3-mismatch"));
    const QString dest = folder + "/dest.mp3";
    const QString at22 = Encode(folder + "/22.mp3", 22050, 32, false);
    const QString at44 = Encode(folder + "/44.mp3", 44100, 64, false);
    int64_t nLength = 0;
    // The first stretch creates the destination and thereby fixes its format at 44100 Hz.
    ASSERT_TRUE(CMp3File::Append(at44, 0, 2000, dest, &nLength));
    const QByteArray before = ReadFileBytes(dest);
    QString error;
    EXPECT_FALSE(CMp3File::Append(at22, 0, 1000, dest, &nLength, nullptr, &error));
    EXPECT_TRUE(error.contains("22050 Hz") && error.contains("44100 Hz")) << error.toStdString();
    // Compared byte for byte, so the refusal must come before anything is written or must leave no
    // trace.
    EXPECT_EQ(ReadFileBytes(dest), before);

    // Through the engine the refusal carries the same text.
    SEngine e;
    int value = 0;
    const AudioResult r = e.engine->AppendMp3(at22, 0, 1000, dest, value);
    EXPECT_FALSE(AudioSucceeded(r));
    QString text;
    e.engine->ErrorText(9, r, text);
    EXPECT_TRUE(text.contains("the formats differ")) << text.toStdString();
    EXPECT_EQ(ReadFileBytes(dest), before);
}

TEST(Mp3Append, TheAppendedStretchStartsWithinOneFrameAndItsFirstFrameDecodes)
{
    const QString folder = MakeTestFolder(QStringLiteral("mp3-append-start"));
    struct
    {
        const char* name;
        int nRate, nKbps;
        bool bVbr;
    } rows[] = {
        {"64 kbps at 44.1 kHz", 44100, 64, false},
        {"32 kbps at 22.05 kHz", 22050, 32, false},
        {"VBR at 44.1 kHz", 44100, 32, true},
        {"128 kbps at 48 kHz", 48000, 128, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const QString src = Encode(folder + "/" + row.name + ".mp3", row.nRate, row.nKbps, row.bVbr);
        const std::vector<float> source = DecodeAll(src);
        // A layer III frame holds 1152 samples in MPEG 1, used from 32 kHz up, and 576 at the
        // lower rates.
        const int spf = row.nRate >= 32000 ? 1152 : 576;
        // Positions inside words, so that the first frame holds sound.
        for (int beginMs : {500, 1700, 2900})
        {
            SCOPED_TRACE(beginMs);
            const QString dest = folder + "/dest.mp3";
            // Append adds to an existing file, so what the previous position left must go for the
            // new stretch to be the first.
            QFile::remove(dest);
            int64_t nLength = 0;
            ASSERT_TRUE(CMp3File::Append(src, beginMs, beginMs + 400, dest, &nLength));
            const std::vector<float> out = DecodeAll(dest);
            // The asked time as a sample position: 1700 ms at 44100 Hz is sample 74970. With
            // frames of 1152 samples the stretch must then start after 73818 and no later than
            // 74970, that is, at the frame holding the asked position.
            const int64_t asked = static_cast<int64_t>(beginMs) * row.nRate / 1000;
            const int64_t start = BestMatch(source, out, 0, asked, 3 * spf);
            ASSERT_GE(start, 0);
            EXPECT_LE(start, asked) << "the stretch holds the asked position";
            EXPECT_GT(start, asked - spf) << "and starts within one frame of it";
            // The first frame decodes: past the synthesis filter's warm-up (529 samples) it carries the sound
            // of the source. A frame copied without the bytes it borrowed from earlier frames decodes as
            // silence.
            constexpr int64_t kWarmUp = 529;
            // Loudness is compared instead of single samples, at matching places in both decodes;
            // 0.7 leaves room for a quieter start but not for silence.
            EXPECT_GT(Rms(out, kWarmUp, spf), 0.7 * Rms(source, start + kWarmUp, spf));
        }
    }
}

TEST(Mp3Encoder, EveryRateAndBitRateDecodesWithinOneFrameOfItsLength)
{
    const QString folder = MakeTestFolder(QStringLiteral("mp3-rates"));
    // Each rate lists only bit rates its MPEG version has: up to 64 kbit/s at 8 and 11.025 kHz
    // here, up to 160 at 16 and 22.05 kHz, and 32 to 320 from 32 kHz up.
    struct
    {
        int nRate;
        std::vector<int> kbps;
    } rows[] = {
        {8000, {8, 16, 32, 64}},       {11025, {8, 16, 32, 64}},    {16000, {8, 32, 64, 160}},
        {22050, {8, 32, 48, 64, 160}}, {32000, {32, 64, 128, 320}}, {44100, {32, 64, 128, 320}},
        {48000, {32, 64, 128, 320}},
    };
    for (const auto& row : rows)
        for (int kbps : row.kbps)
        {
            SCOPED_TRACE(std::to_string(row.nRate) + " Hz, " + std::to_string(kbps) + " kbit/s");
            const QString path = folder + QStringLiteral("/%1-%2.mp3").arg(row.nRate).arg(kbps);
            Encode(path, row.nRate, kbps, false);
            int rate = 0;
            const std::vector<float> decoded = DecodeAll(path, &rate);
            EXPECT_EQ(rate, row.nRate);
            // The same signal is built again just to learn its length in frames, since Encode does
            // not return it.
            const int64_t expected = SSpeech(row.nRate, kWords).source.Frames();
            const int spf = row.nRate >= 32000 ? 1152 : 576;
            EXPECT_NEAR(static_cast<double>(decoded.size()), static_cast<double>(expected), spf);
            CMp3File file;
            ASSERT_TRUE(file.Open(path));
            EXPECT_EQ(file.Info().nSamples, static_cast<int64_t>(decoded.size()));
            // The version is 1, 2 or 25, the last standing for MPEG 2.5 at 8 and 11.025 kHz.
            EXPECT_EQ(file.Info().nVersion, row.nRate >= 32000 ? 1 : row.nRate >= 16000 ? 2 : 25);
            // A player or validator that takes the length from the first frame's bit rate gets it whole:
            // from 16 kbit/s up the Info frame has the stream's rate (below, its tag fits no such frame).
            if (kbps >= 16)
            {
                EXPECT_EQ(FirstFrameKbps(path), kbps);
                // One kbit/s is one bit per millisecond, so bytes times 8 divided by the rate
                // gives milliseconds: 41600 bytes at 64 kbit/s are 5200 ms. The Info frame and the
                // padding can only lengthen this estimate, hence the one-sided check.
                const double naiveMs = static_cast<double>(QFileInfo(path).size()) * 8.0 / kbps;
                EXPECT_GE(naiveMs, static_cast<double>(decoded.size()) * 1000.0 / row.nRate);
            }
        }
}

TEST(Mp3Files, AFifoOrADeviceNamedAsAudioIsRefusedWithoutWaiting)
{
    const QString folder = MakeTestFolder(QStringLiteral("mp3-fifo"));
    const QString fifo = folder + "/pipe.mp3";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // call that simply opened it would hang the test. Reading /dev/zero to its end would never
    // finish.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString src = Encode(folder + "/src.mp3", 44100, 64, false);
    SEngine e;
    for (const QString& path : {fifo, QStringLiteral("/dev/zero")})
    {
        SCOPED_TRACE(path.toStdString());
        SMp3Settings settings;
        EXPECT_FALSE(AudioSucceeded(e.engine->Mp3FileInfo(path, -1, settings)));
        QByteArray md5;
        EXPECT_FALSE(AudioSucceeded(e.engine->FileDigest(path, md5)));
        int value = 0;
        EXPECT_FALSE(AudioSucceeded(e.engine->AppendMp3(path, 0, 1000, folder + "/out.mp3", value)));
        // Starts as success, so the check below passes only if the load itself reports a failure.
        AudioResult r = kAudioOk;
        e.LoadedFrames(path, &r);
        EXPECT_FALSE(AudioSucceeded(r));
    }
    // Appending to a FIFO is refused too, and nothing is written in its place.
    int value = 0;
    EXPECT_FALSE(AudioSucceeded(e.engine->AppendMp3(src, 0, 1000, fifo, value)));
    // Had the append replaced the pipe with an ordinary file, isFile would now be true.
    EXPECT_FALSE(QFileInfo(fifo).isFile());
}
