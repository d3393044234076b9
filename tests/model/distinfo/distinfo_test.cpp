/*
 * Exercises CDistInfo, which reads, builds and saves the XML list of books spread over several
 * media, and plays the messages asking for another medium. Tests either write a document and load
 * it, or build one in memory through AddBook, SetTotalMedia and the setters, then save and reload
 * it. A recording prompt catches the messages that loading and lookups raise, so a test can count
 * them. Playback goes through the global audio marks object, filled here by a fake or by the real
 * control on a fake engine, and that object has to outlive the CDistInfo using it.
 */
#include "model/distinfo/distinfo.h"

#include "document/audio/audioctl.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/records/audioinfo.h"
#include "model/smil/audiomarks.h"
#include "tests/model/smil/smiltestutil.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/platform/net/testservers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Both placeholders are filled by one arg() call, which does not scan inserted text again, so a
// percent sign in the books is left alone. With empty books the result is well-formed but holds no
// book, which the loading test uses as an invalid document.
QString DistInfoText(const QString& books, const QString& system = QStringLiteral("distInfo110.dtd"))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE distInfo PUBLIC \"-//NISO//DTD distInfo v1.1.0//EN\" \"%1\">\n"
                          "<distInfo version=\"1.1.0\">\n%2\n</distInfo>\n")
        .arg(system, books);
}

// Keeps the audio calls a distInfo makes.
class CRecordingAudio : public CAudioMarks
{
public:
    // Installs itself as the global audio marks object, and the destructor sets that to null
    // rather than to a former one. Two of these must therefore not overlap, and a CDistInfo under
    // test has to be destroyed first.
    CRecordingAudio() { SetAudioMarks(this); }
    ~CRecordingAudio() override { SetAudioMarks(nullptr); }
    int FindMark(int, quint32, int, int) override { return 0; }
    int CreateBuffer() override
    {
        ++m_nCreated;
        m_open.push_back(m_nNextId);
        return m_nNextId++;
    }
    bool HasBuffer(int id) const override
    {
        // This lookup is how a user of the fake can learn that an id it still holds has been
        // closed, because LoadClip and PlayClip accept a clip whatever buffer it names.
        return std::find(m_open.begin(), m_open.end(), id) != m_open.end();
    }
    int CloseBuffer(int& id) override
    {
        const auto it = std::find(m_open.begin(), m_open.end(), id);
        const bool bKnown = it != m_open.end();
        if (bKnown)
            m_open.erase(it);
        // The caller's variable is reset even when the id was unknown; the return value tells the
        // two cases apart.
        id = -1;
        return bKnown ? 1 : 0;
    }
    int LoadClip(AUDIOINFO* clip) override
    {
        // Stores a copy before deciding the result, so clips that fail to load are recorded too.
        // Failure is simulated for the 3GPP media type alone, letting a test tell loading from
        // playing.
        m_loaded.push_back(*clip);
        return clip->m_bstrMediaType == QLatin1String("audio/3gpp") ? 0 : 1;
    }
    bool PlayClip(AUDIOINFO* clip, int offset) override
    {
        m_played.push_back(*clip);
        EXPECT_EQ(offset, 0);
        return true;
    }

    int m_nCreated = 0;
    // Starts at 7 so that a buffer id found in a recorded clip must have come from CreateBuffer
    // and cannot be mistaken for a default such as 0 or -1.
    int m_nNextId = 7;
    std::vector<int> m_open;
    std::vector<AUDIOINFO> m_loaded;
    std::vector<AUDIOINFO> m_played;
};

AUDIOINFO Clip(const QString& src, int begin, int end)
{
    AUDIOINFO clip;
    clip.m_bstrSrc = src;
    clip.m_nClipBegin = begin;
    clip.m_nClipEnd = end;
    // A non-zero position makes a mix-up visible: PlayClip expects the offset 0, which a start
    // taken from the clip's own position would break.
    clip.m_nPosition = 1234;
    return clip;
}
} // namespace

TEST(DistInfo, MediaValuesReadAsCurrentAndTotal)
{
    CRecordingPrompt prompt;
    auto dir = MakeTestDir();
    const QString path = dir->filePath(QStringLiteral("distinfo.dinf"));
    ASSERT_TRUE(WriteTextFile(
        path, DistInfoText(QStringLiteral("<book uid=\"a\" pkgRef=\"a.opf\" media=\"2:3\"/>\n"
                                          "<book uid=\"b\" pkgRef=\"b.opf\" media=\"3\"/>\n"
                                          "<book uid=\"c\" pkgRef=\"c.opf\"/>\n"
                                          "<book uid=\"d\" pkgRef=\"d.opf\" media=\":4\"/>\n"
                                          "<book uid=\"e\" pkgRef=\"e.opf\" media=\" +5:x\"/>"))));
    CDistInfo info;
    ASSERT_EQ(info.Load(path), 5);
    // The media attribute is read as "current:total". In "2:3" both are given, ":4" leaves the
    // current medium at 0, and " +5:x" gives 5 and 0, as blanks and a plus sign are accepted and a
    // part that is no number counts as 0. Without a colon, as in "3", both are 0.
    struct Row
    {
        const char* uid;
        int current, total;
    } rows[] = {{"a", 2, 3}, {"b", 0, 0},       {"c", 0, 0}, {"d", 0, 4},
                {"e", 5, 0}, {"missing", 0, 0}, {"", 0, 0}};
    for (const Row& row : rows)
    {
        const QString uid = QString::fromLatin1(row.uid);
        EXPECT_EQ(info.GetCurrentMedia(uid), row.current) << row.uid;
        EXPECT_EQ(info.GetTotalMedia(uid), row.total) << row.uid;
        // Compares the item fields with the getters, since the same values can be read both ways.
        // The last two rows match no item, so for them just the getters are checked.
        for (const CDistInfoItem& item : info.m_items)
            if (item.m_bstrUid == uid)
            {
                EXPECT_EQ(item.m_nCurrentMedia, row.current) << row.uid;
                EXPECT_EQ(item.m_nTotalMedia, row.total) << row.uid;
            }
    }
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST(DistInfo, BuildSequenceWritesAFileThatValidatesAndReadsBack)
{
    CRecordingPrompt prompt;
    auto dir = MakeTestDir();
    CDistInfo info;
    // Contains both kinds of quote, so neither kind can simply be put around the id when it is
    // written as an attribute or used in a lookup.
    const QString uid = QStringLiteral("uid\"with'quotes");
    EXPECT_EQ(info.AddBook(QString(), QStringLiteral("book.opf")), 0);
    ASSERT_EQ(info.AddBook(uid, QStringLiteral("book.opf")), 1);
    ASSERT_EQ(info.AddBook(uid, QStringLiteral("book.opf")), 1) << "an existing book is kept";

    // Placement needs a total first, because a reference is stored as "medium:total". Before
    // SetTotalMedia the call leaves nothing behind and the lookup gives 0, the same as for an
    // unknown file; -1 is kept for an empty book id or file name.
    info.SetMediaRef(uid, QStringLiteral("a.smil"), 1);
    EXPECT_EQ(info.GetMediaRef(uid, QStringLiteral("a.smil")), 0) << "no distMap before a total";
    info.SetTotalMedia(uid, 3);
    EXPECT_EQ(info.GetTotalMedia(uid), 3);
    EXPECT_EQ(info.GetCurrentMedia(uid), 0);
    info.SetMediaRef(uid, QStringLiteral("a.smil"), 1);
    info.SetMediaRef(uid, QStringLiteral("b.smil"), 2);
    info.SetMediaRef(uid, QStringLiteral("c.smil"), 3);
    EXPECT_EQ(info.GetMediaRef(uid, QStringLiteral("b.smil")), 2);
    EXPECT_EQ(info.GetMediaRef(uid, QStringLiteral("x.smil")), 0);
    EXPECT_EQ(info.GetMediaRef(uid, QString()), -1);
    EXPECT_EQ(info.GetMediaRef(QString(), QStringLiteral("a.smil")), -1);

    const AUDIOINFO clip = Clip(QStringLiteral("msg2.wav"), 0, 2500);
    info.SetChangeMessage(uid, 2, QStringLiteral("Please insert disc 2"), &clip);
    // A null clip changes the text and leaves the stored clip in place: the clip read back below
    // still ends at 2500, and the XML holds the second text.
    info.SetChangeMessage(uid, 2, QStringLiteral("Insert disc 2"), nullptr);
    info.SetCurrentMedia(uid, 2);
    EXPECT_EQ(info.GetCurrentMedia(uid), 2);
    info.SetCurrentMedia(uid, 4);
    EXPECT_EQ(info.GetCurrentMedia(uid), 2) << "beyond the total nothing is written";

    const AUDIOINFO back = info.GetChangeMessage(uid, 2);
    EXPECT_EQ(back.m_nClipEnd, 2500);
    // Compares the file name alone, so the check does not depend on the folder the stored source
    // is given with.
    EXPECT_EQ(GetFileNamePart(back.m_bstrSrc), QStringLiteral("msg2.wav"));
    EXPECT_TRUE(info.GetChangeMessageText(uid, 2).isEmpty());

    // A new total rewrites every placement and makes the next message a new one.
    info.SetTotalMedia(uid, 5);
    EXPECT_EQ(info.GetCurrentMedia(uid), 2);
    EXPECT_EQ(info.GetTotalMedia(uid), 5);
    const AUDIOINFO clip3 = Clip(QStringLiteral("msg3.wav"), 100, 900);
    // Messages are keyed by medium and total together. With the total now 5 these two calls create
    // "3:5" and "2:5", while the earlier "2:3" message remains, which is why three changeMsg
    // elements are counted below. The smilRef entries differ: theirs are rewritten, so c.smil goes
    // from 3:3 to 3:5.
    info.SetChangeMessage(uid, 3, QStringLiteral("Insert disc 3"), &clip3);
    info.SetChangeMessage(uid, 2, QStringLiteral("Insert disc two"), nullptr);
    info.SetTotalMedia(uid, 1);
    EXPECT_EQ(info.GetTotalMedia(uid), 5) << "a total below the current medium is refused";
    EXPECT_TRUE(prompt.Asked().empty()) << "refusals are shown only while tracing";
    // The trace flag is global, so it is cleared again before the ASSERT below, which could leave
    // the test early and let tracing run on into other tests. Just one refusal is expected in the
    // prompt, as the two before it happened with tracing off.
    g_bTrace = 1;
    info.SetCurrentMedia(uid, 6);
    g_bTrace = 0;
    ASSERT_EQ(prompt.Texts().size(), 1);
    EXPECT_EQ(
        prompt.Texts()[0],
        QStringLiteral("Error, the current value of 6 cannot exceed the total media unit value of 5.\n"));
    EXPECT_EQ(info.GetCurrentMedia(uid), 2);

    const QString xml = info.GetXml();
    EXPECT_EQ(xml.count(QStringLiteral("<changeMsg")), 3) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("mediaRef=\"2:3\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("mediaRef=\"2:5\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<smilRef mediaRef=\"3:5\" file=\"c.smil\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<text>Insert disc 2</text>")));
    EXPECT_FALSE(xml.contains(QStringLiteral("startTime")));
    EXPECT_FALSE(xml.contains(QStringLiteral("dur=")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<!DOCTYPE distInfo PUBLIC \"-//NISO//DTD distInfo v1.1.0//EN\" "
                                            "\"distInfo110.dtd\">")));

    const QString path = dir->filePath(QStringLiteral("distinfo.dinf"));
    // A document built in memory has no file until this call, and Save() takes no path of its own.
    info.SetPath(path);
    ASSERT_EQ(info.Save(), 1);
    CDistInfo again;
    ASSERT_EQ(again.Load(path), 1) << "the written file validates";
    ASSERT_EQ(again.m_items.size(), 1);
    EXPECT_EQ(again.m_items[0].m_bstrUid, uid);
    // The reference was added as a bare file name and comes back with the folder of the distinfo
    // file in front, since loading resolves it.
    EXPECT_EQ(again.m_items[0].m_bstrPkgRef, QDir(dir->path()).filePath(QStringLiteral("book.opf")));
    EXPECT_EQ(again.m_items[0].m_nCurrentMedia, 2);
    EXPECT_EQ(again.m_items[0].m_nTotalMedia, 5);
    EXPECT_EQ(again.GetMediaRef(uid, QStringLiteral("c.smil")), 3);
    EXPECT_EQ(again.GetChangeMessage(uid, 3).m_nClipBegin, 100);
}

TEST(DistInfo, AMissingBookOrMessageGivesAnEmptyClipWithAMessage)
{
    CRecordingPrompt prompt;
    CDistInfo info;
    info.AddBook(QStringLiteral("u"), QStringLiteral("u.opf"));
    info.SetTotalMedia(QStringLiteral("u"), 2);
    // A missing message and a missing book both give a clip of length 0, and each raises one
    // prompt naming what was looked for: the "2:2" key in the first case, the book id in the
    // second.
    EXPECT_EQ(info.GetChangeMessage(QStringLiteral("u"), 2).GetDuration(), 0);
    EXPECT_EQ(info.GetChangeMessage(QStringLiteral("nobody"), 2).GetDuration(), 0);
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_TRUE(prompt.Texts()[0].contains(QStringLiteral("changeMsg[@mediaRef=\"2:2\"]")));
    EXPECT_TRUE(prompt.Texts()[1].contains(QStringLiteral("nobody")));
    // A message with a text only has no clip and shows nothing.
    info.SetChangeMessage(QStringLiteral("u"), 2, QStringLiteral("Insert disc 2"), nullptr);
    prompt.Clear();
    EXPECT_EQ(info.GetChangeMessage(QStringLiteral("u"), 2).GetDuration(), 0);
    EXPECT_TRUE(prompt.Asked().empty());
    // An empty book id gives the empty clip as well, but without a prompt, unlike an id that is
    // set and not found.
    EXPECT_EQ(info.GetChangeMessage(QString(), 2).GetDuration(), 0);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST(DistInfo, RelativePackagePathsResolveAgainstTheDistInfoFolder)
{
    CRecordingPrompt prompt;
    auto medium = MakeTestDir();
    auto working = MakeTestDir();
    // A decoy of the same relative name in the working folder must not be taken.
    ASSERT_TRUE(QDir(working->path()).mkpath(QStringLiteral("book")));
    ASSERT_TRUE(
        WriteTextFile(QDir(working->path()).filePath(QStringLiteral("book/pkg.opf")), QStringLiteral("x")));
    // The working folder belongs to the whole process. It is put back right after Load and ahead
    // of the checks on the result, because a failing ASSERT returns at once and would leave later
    // tests in the wrong folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working->path()));
    const QString path = QDir(medium->path()).filePath(QStringLiteral("distinfo.dinf"));
    ASSERT_TRUE(WriteTextFile(
        path, DistInfoText(QStringLiteral("<book uid=\"a\" pkgRef=\"book/pkg.opf\"/>\n"
                                          "<book uid=\"b\" pkgRef=\"http://example.org/b.opf\"/>"))));
    CDistInfo info;
    const int count = info.Load(path);
    QDir::setCurrent(before);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(info.m_arrPackagePaths.size(), 2);
    EXPECT_EQ(info.m_arrPackagePaths[0], QDir(medium->path()).filePath(QStringLiteral("book/pkg.opf")));
    EXPECT_EQ(info.m_arrPackagePaths[1], QStringLiteral("http://example.org/b.opf"));
    EXPECT_EQ(info.m_items[0].m_bstrPkgRef, info.m_arrPackagePaths[0]);
}

TEST(DistInfo, DocumentTypesLoadAndBadFilesGiveNoBooks)
{
    CRecordingPrompt prompt;
    auto dir = MakeTestDir();
    const QString book = QStringLiteral("<book uid=\"a\" pkgRef=\"a.opf\"/>");
    // One CDistInfo loads these in turn, so a failed load must also clear the books of the one
    // before. Different system ids are accepted for the same document type. The address row names
    // a host from a range reserved for documentation, so no DTD can be fetched from it, and yet
    // the book loads.
    struct Row
    {
        const char* name;
        QString text;
        int count;
    } rows[] = {
        {"template's system id", DistInfoText(book), 1},
        {"the build's system id", DistInfoText(book, QStringLiteral("distinfo110.dtd")), 1},
        {"system id only",
         QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE distInfo SYSTEM \"distinfo110.dtd\">\n"
                        "<distInfo version=\"1.1.0\">%1</distInfo>\n")
             .arg(book),
         1},
        {"an address as system id", DistInfoText(book, QStringLiteral("http://192.0.2.1/distInfo110.dtd")),
         1},
        {"invalid: no pkgRef", DistInfoText(QStringLiteral("<book uid=\"a\"/>")), 0},
        {"invalid: no book", DistInfoText(QString()), 0},
        {"not well-formed", QStringLiteral("<distInfo><book"), 0},
    };
    CDistInfo info;
    for (const Row& row : rows)
    {
        const QString path = dir->filePath(QStringLiteral("distinfo.dinf"));
        ASSERT_TRUE(WriteTextFile(path, row.text));
        EXPECT_EQ(info.Load(path), row.count) << row.name;
        EXPECT_EQ(info.m_items.size(), row.count) << row.name;
        EXPECT_EQ(info.m_arrPackagePaths.size(), row.count) << row.name;
    }
    // A file that does not exist behaves like an invalid one: the count is 0 and the list is
    // emptied.
    EXPECT_EQ(info.Load(dir->filePath(QStringLiteral("none.dinf"))), 0);
    EXPECT_TRUE(info.m_arrPackagePaths.isEmpty());
}

TEST(DistInfo, FolderOrDistribution)
{
    CRecordingPrompt prompt;
    auto dir = MakeTestDir();
    ASSERT_TRUE(WriteTextFile(dir->filePath(QStringLiteral("file.txt")), QStringLiteral("x")));
    // Local paths come first: a folder gives a non-zero result, while a plain file, a missing path
    // and an empty string give 0.
    EXPECT_NE(IsFolderOrDistribution(dir->path()), 0);
    EXPECT_EQ(IsFolderOrDistribution(dir->filePath(QStringLiteral("file.txt"))), 0);
    EXPECT_EQ(IsFolderOrDistribution(dir->filePath(QStringLiteral("none"))), 0);
    EXPECT_EQ(IsFolderOrDistribution(QString()), 0);

    CTestHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const QByteArray body = DistInfoText(QStringLiteral("<book uid=\"a\" pkgRef=\"a/a.opf\"/>"
                                                        "<book uid=\"b\" pkgRef=\"b/b.opf\"/>"))
                                .toUtf8();
    server.Add("/disc/distinfo.dinf",
               "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // On a server the distribution is found from its folder, with or without a trailing slash, and
    // from the file's own address, even with a backslash before the name. A path for which the
    // server was given no reply counts as neither.
    EXPECT_EQ(IsFolderOrDistribution(server.Url(QStringLiteral("/disc"))), 2);
    EXPECT_EQ(IsFolderOrDistribution(server.Url(QStringLiteral("/disc/"))), 2);
    EXPECT_EQ(IsFolderOrDistribution(server.Url(QStringLiteral("/disc\\distinfo.dinf"))), 2);
    EXPECT_EQ(IsFolderOrDistribution(server.Url(QStringLiteral("/other"))), 0);
    CDistInfo info;
    ASSERT_EQ(info.Load(server.Url(QStringLiteral("/disc/distinfo.dinf"))), 2);
    EXPECT_EQ(info.m_arrPackagePaths[1], server.Url(QStringLiteral("/disc/b/b.opf")));

    // A server names packages on servers only: every reference is resolved against its address, and one
    // that leads to a local file leaves its book out.
    const QByteArray hostile =
        DistInfoText(QStringLiteral("<book uid=\"abs\" pkgRef=\"/etc/book.opf\"/>"
                                    "<book uid=\"up\" pkgRef=\"..\\up\\u.opf\"/>"
                                    "<book uid=\"file\" pkgRef=\"file:///etc/book.opf\"/>"
                                    "<book uid=\"empty\" pkgRef=\"\"/>"
                                    "<book uid=\"other\" pkgRef=\"https://example.org/o.opf\"/>"))
            .toUtf8();
    server.Add("/hostile/distinfo.dinf", "HTTP/1.1 200 OK\r\nContent-Length: " +
                                             QByteArray::number(hostile.size()) + "\r\n\r\n" + hostile);
    ASSERT_EQ(info.Load(server.Url(QStringLiteral("/hostile/distinfo.dinf"))), 3);
    EXPECT_EQ(info.m_arrPackagePaths, QStringList({server.Url(QStringLiteral("/etc/book.opf")),
                                                   server.Url(QStringLiteral("/up/u.opf")),
                                                   QStringLiteral("https://example.org/o.opf")}));
    ASSERT_EQ(info.m_items.size(), 3);
    EXPECT_EQ(info.m_items[1].m_bstrUid, QStringLiteral("up"));
    EXPECT_EQ(info.m_items[1].m_bstrPkgRef, info.m_arrPackagePaths[1]);
}

TEST(DistInfo, ChangeMessagesPlayInOneBuffer)
{
    // Declared outside the inner block so that it is still installed when info is destroyed, which
    // is the moment the buffer has to be closed.
    CRecordingAudio audio;
    {
        CDistInfo info;
        // These calls give 0 whether or not something was played, so the fake's counters and
        // recorded clips are what tell the cases apart. A clip from 500 to 500 is turned away
        // before a buffer is made.
        EXPECT_EQ(info.PlayChangeMessage(QString(), Clip(QStringLiteral("/m/msg.wav"), 500, 500)), 0);
        EXPECT_EQ(audio.m_nCreated, 0) << "a clip without length plays nothing";
        EXPECT_EQ(
            info.PlayChangeMessage(QStringLiteral("ignored"), Clip(QStringLiteral("/m/msg.wav"), 0, 900)), 0);
        EXPECT_EQ(info.PlayChangeMessage(QString(), Clip(QStringLiteral("/m/msg2.wav"), 0, 900)), 0);
        EXPECT_EQ(audio.m_nCreated, 1) << "one buffer serves every message";
        ASSERT_EQ(audio.m_played.size(), 2u);
        EXPECT_EQ(audio.m_played[1].m_nBuffer, 7);

        // The buffer closed by someone else is made again.
        int id = 7;
        // The id is passed by reference and reset, hence the local copy; info still holds 7. Its
        // next message has to find that 7 is no longer open and create another buffer.
        audio.CloseBuffer(id);
        info.PlayChangeMessage(QString(), Clip(QStringLiteral("/m/msg.3gp"), 0, 900));
        EXPECT_EQ(audio.m_nCreated, 2);
        // Three loads, since the clip without length never got that far. The last one fails in the
        // fake, which leaves the number of played clips at two.
        ASSERT_EQ(audio.m_loaded.size(), 3u);
        EXPECT_EQ(audio.m_loaded[2].m_bstrMediaType, QStringLiteral("audio/3gpp"));
        EXPECT_EQ(audio.m_played.size(), 2u) << "a clip that does not load does not play";
    }
    EXPECT_TRUE(audio.m_open.empty()) << "the buffer is given back with the object";
}

TEST(DistInfo, ChangeMessagesPlayThroughTheAudioControl)
{
    CRecordingPrompt prompt;
    auto fake = std::make_unique<CFakeAudioEngine>();
    // Ownership moves into the control on the next line. This plain pointer is kept for counting
    // calls and is valid as long as ctl lives.
    CFakeAudioEngine* engine = fake.get();
    CAudioCtl ctl(std::move(fake));
    ctl.SetTempFolder(MakeTestFolder(QStringLiteral("distinfo-temp")));
    ASSERT_EQ(ctl.InitEngine(), 1);
    // The control has installed itself as the global audio marks object, so the calls made by info
    // below reach the fake engine through it.
    ASSERT_EQ(TheAudioMarks(), &ctl);
    const QString folder = MakeTestFolder(QStringLiteral("distinfo-audio"));

    // Declared after ctl and so destroyed before it, while the control is still there to take the
    // buffer back.
    CDistInfo info;
    // AMR-WB+ cannot be decoded here: the load says so and nothing plays.
    const QString amr = folder + QStringLiteral("/msg.3gp");
    QFile file(amr);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!AMR-WB+\n");
    file.close();
    // The refused clip must leave a prompt naming the file and no play range in the engine.
    // CDistInfo goes on working after that, as the two WAV messages show.
    info.PlayChangeMessage(QString(), Clip(amr, 0, 1000));
    EXPECT_EQ(engine->Calls(QStringLiteral("SetPlayRange")), 0);
    ASSERT_EQ(prompt.Texts().size(), 1);
    EXPECT_TRUE(prompt.Texts()[0].contains(amr));

    const QString wav = WriteToneWav(folder + QStringLiteral("/msg.wav"), 2000);
    info.PlayChangeMessage(QString(), Clip(wav, 0, 1000));
    info.PlayChangeMessage(QString(), Clip(wav, 500, 1500));
    // The count covers all three messages, the refused one included, while the play range is set
    // once for each of the two that play.
    EXPECT_EQ(engine->Calls(QStringLiteral("CreateBuffer")), 1) << "one buffer for every message";
    EXPECT_EQ(engine->Calls(QStringLiteral("SetPlayRange")), 2);
}
