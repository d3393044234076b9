// Every SMIL file of the sample books, read by CSmil and walked par by par, against an independent reading
// of the same file with QXmlStreamReader.

#include "model/records/audioinfo.h"
#include "model/records/textinfo.h"
#include "model/smil/smil.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/support/testsupport.h"

#include "model/common/prompt.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace
{
// Clock values as the sample books write them: "h:mm:ss.fff", "npt=12.345s", "28.901s".
int RefClockMs(QString text)
{
    text.remove(QStringLiteral("npt="));
    // A trailing s means plain seconds: "28.901s" gives 28901. The product is rounded because a
    // double may land just below the whole number.
    if (text.endsWith(QLatin1Char('s')))
        return qRound(text.chopped(1).toDouble() * 1000.0);
    const QStringList parts = text.split(QLatin1Char(':'));
    double seconds = 0;
    // A step to the left weighs 60 times more: 0:01:05.5 runs through 0, 1 and 65.5 and gives
    // 65500. An empty text gives 0.
    for (const QString& part : parts)
        seconds = seconds * 60 + part.toDouble();
    return qRound(seconds * 1000.0);
}

struct SRefClip
{
    QString src;
    int begin = 0;
    int end = 0;
};

struct SRefPar
{
    QString id;
    QStringList texts; // "src" values
    std::vector<SRefClip> clips;
};

// startMs is the book time at which the file begins; the pars stand in the order of their start
// tags.
struct SRefSmil
{
    int startMs = 0;
    std::vector<SRefPar> pars;
};

// Failures are reported with EXPECT because the function returns a value, and gtest's ASSERT
// macros need a function returning void.
SRefSmil ReadReference(const QString& path)
{
    SRefSmil ref;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    // Counts the open par elements, so that text and audio outside a par are left out. Inside one
    // they go to the par started last.
    int parDepth = 0;
    while (!xml.atEnd())
    {
        xml.readNext();
        if (xml.isStartElement())
        {
            const QString name = xml.name().toString();
            const QXmlStreamAttributes a = xml.attributes();
            // Just the ending of the name is compared, so the prefix before the colon may differ
            // between book formats.
            if (name == QLatin1String("meta") &&
                a.value(QLatin1String("name")).toString().endsWith(QLatin1String(":totalElapsedTime")))
                ref.startMs = RefClockMs(a.value(QLatin1String("content")).toString());
            else if (name == QLatin1String("par"))
            {
                ++parDepth;
                ref.pars.push_back({a.value(QLatin1String("id")).toString(), {}, {}});
            }
            else if (name == QLatin1String("text") && parDepth)
                ref.pars.back().texts.append(a.value(QLatin1String("src")).toString());
            else if (name == QLatin1String("audio") && parDepth)
            {
                // The presence of clip-begin decides the spelling for both attributes. A missing
                // attribute reads as an empty text and so as 0.
                const bool bD2 = a.hasAttribute(QLatin1String("clip-begin"));
                ref.pars.back().clips.push_back(
                    {a.value(QLatin1String("src")).toString(),
                     RefClockMs(
                         a.value(bD2 ? QLatin1String("clip-begin") : QLatin1String("clipBegin")).toString()),
                     RefClockMs(
                         a.value(bD2 ? QLatin1String("clip-end") : QLatin1String("clipEnd")).toString())});
            }
        }
        else if (xml.isEndElement() && xml.name() == QLatin1String("par"))
            --parDepth;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return ref;
}

// Checks the current par of the SMIL against the reference par; elapsed is the book time of its first clip.
void ExpectPar(CSmil& smil, const QString& folder, const SRefPar& ref, int& elapsed)
{
    SCOPED_TRACE(ref.id.toStdString());
    EXPECT_EQ(Id(smil, smil.GetCurrentNode()), ref.id);

    CTextInfoList texts;
    ASSERT_EQ(smil.GetTextList(texts, folder), ref.texts.size());
    for (int i = 0; i < texts.GetSize(); ++i)
    {
        // value() gives an empty text where the src has no #, so a missing fragment is expected as
        // an empty id.
        const QStringList parts = ref.texts[i].split(QLatin1Char('#'));
        EXPECT_EQ(texts[i]->m_bstrSrc, folder + parts.value(0));
        EXPECT_EQ(texts[i]->m_bstrId, parts.value(1));
    }

    CAudioInfoList clips;
    // The null node stands for the current par, which the caller has to set beforehand.
    ASSERT_EQ(smil.GetAudioList(CXmlNode(), clips, -1), 1);
    ASSERT_EQ(clips.GetSize(), static_cast<int>(ref.clips.size()));
    for (int i = 0; i < clips.GetSize(); ++i)
    {
        const AUDIOINFO& clip = *clips[i];
        // Both paths are cleaned because a src may hold . or .. parts, and one file could then be
        // written in two ways.
        EXPECT_EQ(QDir::cleanPath(clip.m_bstrSrc), QDir::cleanPath(folder + ref.clips[i].src));
        EXPECT_EQ(clip.m_nClipBegin, ref.clips[i].begin);
        EXPECT_EQ(clip.m_nClipEnd, ref.clips[i].end);
        EXPECT_EQ(clip.m_nPosition, elapsed);
        EXPECT_EQ(clip.m_bstrSmilId, ref.id);
        // The clip's length carries the book time on to the next clip and, through the reference,
        // to the next par: 60000 and a clip 1000-3500 give 62500.
        elapsed += ref.clips[i].end - ref.clips[i].begin;
    }
}

struct SBookRow
{
    const char* name;
    const char* folder;
};

// gtest finds this function by its name and argument type and uses it to print the parameter in
// its messages.
void PrintTo(const SBookRow& row, std::ostream* os)
{
    *os << row.name;
}

class SmilBookTest : public ::testing::TestWithParam<SBookRow>
{
};

TEST_P(SmilBookTest, OpensEveryFileAtAFragmentAndWalksEveryParBothWays)
{
    VX_REQUIRE_FIXTURES();
    CRecordingPrompt prompt;
    auto dir = MakeTestDir();
    const QString folder = dir->path() + QLatin1Char('/');
    // The test opens copies, so the sample books themselves are not touched.
    ASSERT_TRUE(CopyFolderFiles(FixtureBookPath(QString::fromLatin1(GetParam().folder)), dir->path()));

    const QStringList files =
        QDir(dir->path()).entryList({QStringLiteral("*.smil")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    // One object opens the files in turn, so anything left over from the file before would show in
    // the checks of the next.
    CSmil smil;
    for (const QString& name : files)
    {
        SCOPED_TRACE(name.toStdString());
        const QString path = folder + name;
        const SRefSmil ref = ReadReference(path);
        ASSERT_FALSE(ref.pars.empty());

        // At a fragment: the last par of the file.
        const SRefPar& lastPar = ref.pars.back();
        // A result above 1 stands for a file that was read, in contrast to the 1 below for a file
        // already loaded.
        EXPECT_GT(smil.Open(path + QLatin1Char('#') + lastPar.id), 1);
        EXPECT_EQ(Id(smil, smil.GetCurrentNode()), lastPar.id);
        // The same file again without a fragment: nothing is read, the first par becomes current.
        EXPECT_EQ(smil.Open(path), 1);

        // Start times are kept on the way forward, for the way back to compare with.
        std::vector<int> starts;
        int elapsed = ref.startMs;
        for (size_t i = 0; i < ref.pars.size(); ++i)
        {
            starts.push_back(elapsed);
            ExpectPar(smil, folder, ref.pars[i], elapsed);
            CXmlNode next = smil.GetNextParNode();
            if (i + 1 == ref.pars.size())
                EXPECT_TRUE(next.IsNull()) << "a par after the last: " << Id(smil, next).toStdString();
            else
                ASSERT_EQ(Id(smil, smil.SetCurrentNode(next)), ref.pars[i + 1].id);
        }
        // The total covers this file alone, so the book time before it is taken off.
        EXPECT_EQ(smil.CalcTotalElapsedTime(), elapsed - ref.startMs);

        // i is unsigned, so the loop stops at 1 and uses i - 1 as the index; a condition of i >= 0
        // would hold forever.
        for (size_t i = ref.pars.size() - 1; i > 0; --i)
        {
            ASSERT_EQ(Id(smil, smil.SetCurrentNode(smil.GetPreviousParNode())), ref.pars[i - 1].id);
            // A separate variable, because ExpectPar moves its last argument on and starts must
            // keep its values.
            int start = starts[i - 1];
            ExpectPar(smil, folder, ref.pars[i - 1], start);
        }
        EXPECT_TRUE(smil.GetPreviousParNode().IsNull());

        // Reading and moving are not edits.
        EXPECT_FALSE(smil.IsModified());
    }
    EXPECT_TRUE(prompt.Texts().isEmpty()) << prompt.Texts().join(QLatin1Char('\n')).toStdString();
}

// The generator's text becomes part of the test name, where gtest accepts letters, digits and
// underscores; the folder names have hyphens and could not serve.
INSTANTIATE_TEST_SUITE_P(Books, SmilBookTest,
                         ::testing::Values(SBookRow{"Z3986", "z3986-dontworry"},
                                           SBookRow{"Daisy202", "d202-dontworry"},
                                           SBookRow{"Daisy202Invalid", "d202-dontworry-invalid"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
