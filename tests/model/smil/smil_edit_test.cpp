// The edits of a loaded SMIL file, run over the audio control with the fake engine: each audio edit is
// checked in the file and in the clip marks the engine holds.
#include "model/smil/smil.h"

#include "document/audio/audioctl.h"
#include "model/common/helpers.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/records/audioinfo.h"
#include "model/records/textinfo.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
// The types are single bits, so one position can carry several at once, and Marks takes them apart
// again. kEnd is the mark found at the end of a clip; the other two stand at a begin.
constexpr uint32_t kHeading = 0x20;
constexpr uint32_t kParagraph = 0x800;
constexpr uint32_t kEnd = 0x10000;

using CMarks = std::vector<std::pair<int, uint32_t>>; // (ms, type), in position order

// A book folder with audio files loaded into buffers of an audio control over the fake engine, and one
// SMIL file opened from it.
struct SBook
{
    explicit SBook(const QString& name)
    {
        folder = MakeTestFolder(QStringLiteral("smiledit-") + name);
        auto fake = std::make_unique<CFakeAudioEngine>();
        engine = fake.get();
        ctl = std::make_unique<CAudioCtl>(std::move(fake));
        // gtest's EXPECT is used here because a constructor cannot hold an ASSERT, so a failed
        // start of the engine is reported and the test goes on.
        ctl->SetTempFolder(MakeTestFolder(QStringLiteral("smiledit-temp-") + name));
        EXPECT_EQ(ctl->InitEngine(), 1);
    }
    // Writes a 20 s tone as a file of the folder and loads it; its buffer.
    int Audio(const QString& relative)
    {
        const QString path = folder + QLatin1Char('/') + relative;
        // The relative path may name a subfolder, as "sub/Audio01.wav" does, and it has to exist
        // before the file can be written.
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_FALSE(WriteToneWav(path, 20000).isEmpty());
        const int id = ctl->CreateBuffer();
        EXPECT_EQ(ctl->Load(id, path, 0), 1);
        return id;
    }
    // Writes the body into part.smil and opens it. A failed ASSERT leaves just this helper, so the
    // calling test goes on with no file loaded. The name part.smil matters to the remap tests,
    // whose nav points refer to it.
    void Open(const QString& body, const QString& elapsed = QString())
    {
        const QString path = folder + QStringLiteral("/part.smil");
        ASSERT_TRUE(WriteTextFile(path, SmilText(body, QString(), elapsed)));
        ASSERT_GT(smil.Open(path), 0);
    }
    // Sets the marks of a clip as if it had been marked while editing. The buffer id tells the
    // control which audio is meant, so the clip needs no src. A clip 1000-2000 of type kHeading
    // leaves kHeading at 1000 and kEnd at 2000.
    void Mark(int id, int begin, int end, uint32_t type)
    {
        AUDIOINFO clip;
        clip.m_nBuffer = id;
        clip.m_nClipBegin = begin;
        clip.m_nClipEnd = end;
        clip.m_dwMarkType = type;
        ctl->SetClipMarks(&clip);
    }
    // Every mark of a buffer.
    CMarks Marks(int id)
    {
        // Walks the buffer from mark to mark and splits the type found at each position into its
        // bits. The result is ordered by time and, within one position, by bit value, which lets
        // the tests compare whole lists.
        CMarks marks;
        const int length = ctl->GetLength(id);
        int from = 0;
        // The length itself is included, since a clip may end where the audio ends and has its
        // mark there.
        while (from <= length)
        {
            // The mask takes in every type. The result is kept in 64 bits so that a type with the
            // top bit set stays positive and is not taken for the end of the search.
            const int64_t type = ctl->FindMark(id, 0xFFFFFFFF, from, length, false, false);
            if (type <= 0)
                break;
            // FindMark gives the type and leaves the cursor at the mark, so the position is read
            // from the cursor and turned from samples into ms.
            const int at = static_cast<int>(ctl->SamplesToMs(id, ctl->GetCursor(id)));
            // Several types may share a position: each comes as its own entry.
            for (uint32_t bit = 1; bit; bit <<= 1)
                if (static_cast<uint32_t>(type) & bit)
                    marks.emplace_back(at, bit);
            // Going on from the same ms would find the same mark again and the loop would not end.
            from = at + 1;
        }
        return marks;
    }
    CXmlNode Node(const QString& id)
    {
        // The node stays null when no element has the id, which the tests use to show that an
        // element is gone.
        CXmlNode node;
        smil.SelectSingleNode(QStringLiteral("//*[@id='%1']").arg(id), node);
        return node;
    }
    QString Attr(const QString& id, const QString& name) { return smil.GetAttribute(Node(id), name); }
    // The ids of the element children of a node, in order.
    QStringList Children(const CXmlNode& node)
    {
        // Entries are written as name#id, so "par#a" stands for a par with the id a, and an
        // element without an id comes out as "audio#" or "text#".
        QStringList ids;
        for (CXmlNode x = smil.GetFirstChildElement(node); x; x = smil.GetNextSiblingElement(x))
            ids.append(smil.GetLocalName(x) + QLatin1Char('#') + smil.GetAttribute(x, QStringLiteral("id")));
        return ids;
    }
    // "begin-end" of each clip below a node.
    QStringList Clips(const CXmlNode& node)
    {
        // Takes the clips from below the node at any depth the reading reaches, in a seq or a link
        // as well as directly in a par. The file is given relative to the book folder, so an entry
        // reads "1500-2500 a.wav" and same-named files in different folders stay apart.
        CAudioInfoList list;
        smil.GetAudioList(node, list, -1);
        QStringList texts;
        for (const auto& clip : list)
            texts.append(QStringLiteral("%1-%2 %3")
                             .arg(clip->m_nClipBegin)
                             .arg(clip->m_nClipEnd)
                             .arg(QDir(folder).relativeFilePath(clip->m_bstrSrc)));
        return texts;
    }

    // Members are destroyed in reverse order: the SMIL goes first, then the audio control whose
    // marks its edits change, and the prompt that records messages goes last.
    CRecordingPrompt prompt;
    QString folder;
    CFakeAudioEngine* engine = nullptr;
    std::unique_ptr<CAudioCtl> ctl;
    CSmil smil;
};

QString Par(const QString& id, const QString& src, const QString& begin, const QString& end)
{
    // The arg() call with several texts replaces them in one pass, so a % in one of them is not
    // taken for a placeholder. Times may be plain seconds such as "7.0" or clock text from
    // MsToClockText.
    return QStringLiteral("<par id=\"%1\"><audio src=\"%2\" clipBegin=\"%3\" clipEnd=\"%4\"/></par>\n")
        .arg(id, src, begin, end);
}

// src has to be the full path. With the buffer left at -1 the edits still reach the marks of the
// loaded file, as the 7000-7011 clip further down shows; type 0 means the clip has no mark at its
// begin.
AUDIOINFO Clip(const QString& src, int begin, int end, int buffer = -1, uint32_t type = 0)
{
    AUDIOINFO clip;
    clip.m_bstrSrc = src;
    clip.m_nClipBegin = begin;
    clip.m_nClipEnd = end;
    clip.m_nBuffer = buffer;
    clip.m_dwMarkType = type;
    return clip;
}
} // namespace

TEST(SmilEdit, ClipsFollowAnInsertOrADeleteInTheirFileOnly)
{
    struct Row
    {
        const char* name;
        const char* src;
        int begin, end;
        // Times beyond 10000 move by 2000, and a begin at exactly 10000 stays: 10000-11000 becomes
        // 10000-13000, so the new audio belongs to that clip, while 10500-11500 moves as a whole
        // to 12500-13500.
        int insertedBegin, insertedEnd; // after 2000 ms inserted at 10000
        // Times between 10000 and 12000 fall back to 10000 and later ones lose 2000: 11000-13000
        // becomes 10000-11000, and 10500-11500 shrinks to 10000-10000, which has no length left.
        int deletedBegin, deletedEnd;   // after 2000 ms deleted at 10000 (equal: the audio goes)
    } rows[] = {
        {"spans the edit", "Audio01.wav", 5000, 12000, 5000, 14000, 5000, 10000},
        {"begins at the edit", "Audio01.wav", 10000, 11000, 10000, 13000, 10000, 10000},
        {"after the edit", "Audio01.wav", 15000, 16000, 17000, 18000, 13000, 14000},
        {"begins inside the deletion", "Audio01.wav", 11000, 13000, 13000, 15000, 10000, 11000},
        {"inside the deletion", "Audio01.wav", 10500, 11500, 12500, 13500, 10000, 10000},
        {"ends inside the deletion", "Audio01.wav", 9000, 10500, 9000, 12500, 9000, 10000},
        {"before the edit", "Audio01.wav", 1000, 2000, 1000, 2000, 1000, 2000},
        {"another file", "other.wav", 15000, 16000, 15000, 16000, 15000, 16000},
        {"the same name in another folder", "sub/Audio01.wav", 15000, 16000, 15000, 16000, 15000, 16000},
    };
    for (const bool bInsert : {true, false})
    {
        // A fresh book for either direction, so the deletion starts from the original times and
        // not from those the insertion left.
        SBook book(bInsert ? QStringLiteral("insert") : QStringLiteral("delete"));
        const int edited = book.Audio(QStringLiteral("Audio01.wav"));
        // Both files are called Audio01.wav. An edit that compared file names without their
        // folders would move the clips and marks of this one too.
        const int other = book.Audio(QStringLiteral("sub/Audio01.wav"));
        QString body = QStringLiteral("<seq id=\"s\">\n");
        // The ids p1, p2 and so on follow the order of the rows; the checking loop sets n back to
        // 0 and counts the same way to find its par again.
        int n = 0;
        for (const Row& row : rows)
            body += Par(QStringLiteral("p%1").arg(++n), QString::fromLatin1(row.src),
                        MsToClockText(row.begin), MsToClockText(row.end));
        body += QStringLiteral("</seq>");
        book.Open(body);
        // A handle taken before the edit, to see afterwards that it still refers to the same par.
        const CXmlNode held = book.Node(QStringLiteral("p1"));
        // Only clips that do not overlap get marks, so that each one's marks are its own.
        book.Mark(edited, 15000, 16000, kHeading);
        book.Mark(edited, 1000, 2000, kParagraph);
        book.Mark(other, 15000, 16000, kHeading);

        // Begin and end of this clip describe the edit itself: it takes place at 10000 and is
        // 12000 - 10000 = 2000 ms long.
        const AUDIOINFO edit = Clip(book.folder + QStringLiteral("/Audio01.wav"), 10000, 12000, edited);
        book.smil.AdjustClipsForEdit(edit, bInsert ? 1 : 0);
        EXPECT_TRUE(book.smil.IsModified());
        n = 0;
        for (const Row& row : rows)
        {
            const QString id = QStringLiteral("p%1").arg(++n);
            const int begin = bInsert ? row.insertedBegin : row.deletedBegin;
            const int end = bInsert ? row.insertedEnd : row.deletedEnd;
            const QStringList clips = book.Clips(book.Node(id));
            // Equal times in a row mean that the clip has lost its length, and then its audio
            // element must be gone, not left with a length of 0.
            if (begin == end)
            {
                EXPECT_TRUE(clips.isEmpty()) << row.name;
                continue;
            }
            EXPECT_EQ(clips, QStringList(QStringLiteral("%1-%2 %3").arg(begin).arg(end).arg(row.src)))
                << row.name << (bInsert ? " (insert)" : " (delete)");
            // The attribute is read as it is written in the file, because Clips shows a path
            // already resolved and would hide a changed src.
            EXPECT_EQ(
                book.smil.GetAttribute(book.smil.GetFirstChildElement(book.Node(id)), QStringLiteral("src")),
                QString::fromLatin1(row.src))
                << row.name << ": the src keeps its case";
        }
        EXPECT_EQ(book.smil.GetAttribute(held, QStringLiteral("id")), QStringLiteral("p1"));
        // The marked clip 15000-16000 goes to 17000-18000 or 13000-14000 with the edit, and
        // 1000-2000, lying before it, keeps its marks.
        const CMarks moved = bInsert
                                 ? CMarks{{1000, kParagraph}, {2000, kEnd}, {17000, kHeading}, {18000, kEnd}}
                                 : CMarks{{1000, kParagraph}, {2000, kEnd}, {13000, kHeading}, {14000, kEnd}};
        CMarks marks = book.Marks(edited);
        // The clips without marks get end marks of their own; the marked ones must have moved.
        for (const auto& mark : moved)
            EXPECT_NE(std::find(marks.begin(), marks.end(), mark), marks.end())
                << mark.first << (bInsert ? " (insert)" : " (delete)");
        // Finding the moved mark is not enough: a copy left at the old place would still be wrong.
        EXPECT_EQ(std::count(marks.begin(), marks.end(), std::make_pair(15000, kHeading)), 0);
        EXPECT_EQ(book.Marks(other), (CMarks{{15000, kHeading}, {16000, kEnd}}))
            << "another file's marks stay";
    }
}

TEST(SmilEdit, ShiftClipsMovesLaterClipsOfTheFileAndKeepsTheModifiedFlag)
{
    SBook book(QStringLiteral("shift"));
    const int id = book.Audio(QStringLiteral("a.wav"));
    book.Audio(QStringLiteral("other/a.wav"));
    book.Open(QStringLiteral("<seq id=\"s\">\n") + Par("p1", "a.wav", "7.0", "7.9") +
              Par("p2", "a.wav", "8.0", "8.5") + Par("p3", "a.wav", "9.0", "9.5") +
              Par("p4", "a.wav", "8.0", "8.2") + Par("p5", "other/a.wav", "9.0", "9.5") +
              QStringLiteral("</seq>"));
    book.Mark(id, 9000, 9500, kParagraph);
    AUDIOINFO reference = Clip(book.folder + QStringLiteral("/a.wav"), 8000, 8500, id);
    // The id tells the reference par p2 from p4, which begins at the same 8000. p2 must stay where
    // it is while p4 moves to 8300.
    reference.m_bstrSmilId = QStringLiteral("p2");

    // Clips of a.wav that begin at 8000 or later move by 300: p3 goes from 9000-9500 to 9300-9800.
    // p1 begins earlier and p5 is in another file, so both stay. The lengths do not change, and
    // 900 + 500 + 500 + 200 gives the start time 2100 expected for p5.
    book.smil.ShiftClips(reference, 300);
    struct Row
    {
        const char* id;
        const char* clip;
    } rows[] = {{"p1", "7000-7900 a.wav"},
                {"p2", "8000-8500 a.wav"},
                {"p3", "9300-9800 a.wav"},
                {"p4", "8300-8500 a.wav"},
                {"p5", "9000-9500 other/a.wav"}};
    for (const Row& row : rows)
        EXPECT_EQ(book.Clips(book.Node(QString::fromLatin1(row.id))),
                  QStringList(QString::fromLatin1(row.clip)))
            << row.id;
    EXPECT_TRUE(book.smil.IsModified());
    // The marks of p3 have to move with its clip, the begin from 9000 to 9300 and the end from
    // 9500 to 9800.
    const CMarks marks = book.Marks(id);
    EXPECT_NE(std::find(marks.begin(), marks.end(), std::make_pair(9300, kParagraph)), marks.end());
    EXPECT_NE(std::find(marks.begin(), marks.end(), std::make_pair(9800, kEnd)), marks.end());
    // The working start times are worked out again: p1 to p4 last 2100 ms.
    EXPECT_EQ(book.smil.GetClockAttribute(book.smil.GetFirstChildElement(book.Node("p5")), "startTime"),
              2100);

    // Nothing to move: an edit made before stays marked as one, and a clean file stays clean.
    AUDIOINFO last = Clip(book.folder + QStringLiteral("/a.wav"), 19000, 19500, id);
    // The clips of a.wav end by 9800 after the first shift, so a reference at 19000 reaches none
    // of them.
    book.smil.ShiftClips(last, 300);
    EXPECT_TRUE(book.smil.IsModified());
    book.smil.SetModified(false);
    book.smil.ShiftClips(last, 300);
    EXPECT_FALSE(book.smil.IsModified());
}

// A note reference's par plays its audio inside its link to the note: new audio goes into the link while
// it holds nothing, an edit changes the clip where it is, and audio replaced leaves nothing behind in it.
TEST(SmilEdit, ANoteReferencesAudioPlaysInsideItsLink)
{
    SBook book(QStringLiteral("link"));
    book.Audio(QStringLiteral("a.wav"));
    book.Open(
        QStringLiteral("<seq id=\"s\"><par id=\"r\"><text src=\"t.xml#r\"/><a id=\"l\" external=\"false\" "
                       "href=\"#n\"/></par><par id=\"plain\"><text src=\"t.xml#p\"/></par>") +
        Par("n", "a.wav", "5.0", "6.0") + QStringLiteral("</seq>"));
    const QString src = book.folder + QStringLiteral("/a.wav");
    // The par holds a text and an empty link, as a note reference does before it has been
    // recorded. Its audio is expected in the link and not beside it.
    const CXmlNode par = book.Node(QStringLiteral("r"));
    const CXmlNode link = book.Node(QStringLiteral("l"));
    book.smil.SetAudioInfo(par, Clip(src, 1000, 2000));
    EXPECT_EQ(book.Children(par), (QStringList{QStringLiteral("text#"), QStringLiteral("a#l")}));
    EXPECT_EQ(book.Children(link), QStringList(QStringLiteral("audio#")));
    // The second call finds the audio already in the link and changes its times. A further audio
    // element would show as a second entry in the children.
    book.smil.SetAudioInfo(par, Clip(src, 1500, 2500));
    EXPECT_EQ(book.Children(link), QStringList(QStringLiteral("audio#")));
    EXPECT_EQ(book.Clips(par), QStringList(QStringLiteral("1500-2500 a.wav")));

    CAudioInfoList two;
    two.AddCopy(Clip(src, 1000, 2000));
    two.AddCopy(Clip(src, 2500, 3000));
    // Two clips do not go into the link, which is left empty; they are found elsewhere below the
    // par. Because the link is empty again, the single clip set afterwards goes back into it.
    book.smil.SetAudioFromList(par, two);
    EXPECT_EQ(book.Clips(par),
              (QStringList{QStringLiteral("1000-2000 a.wav"), QStringLiteral("2500-3000 a.wav")}));
    EXPECT_TRUE(book.Children(link).isEmpty());
    CAudioInfoList one;
    one.AddCopy(Clip(src, 3000, 4000));
    book.smil.SetAudioFromList(par, one);
    EXPECT_EQ(book.Clips(par), QStringList(QStringLiteral("3000-4000 a.wav")));
    EXPECT_EQ(book.Children(link), QStringList(QStringLiteral("audio#")));

    // A par without a link takes its audio as before.
    const CXmlNode plain = book.Node(QStringLiteral("plain"));
    book.smil.SetAudioInfo(plain, Clip(src, 7000, 8000));
    EXPECT_EQ(book.Children(plain), (QStringList{QStringLiteral("text#"), QStringLiteral("audio#")}));
}

TEST(SmilEdit, SetAudioFromListDropsClipsOfTenMsOrLess)
{
    SBook book(QStringLiteral("fromlist"));
    const int id = book.Audio(QStringLiteral("a.wav"));
    book.Open(QStringLiteral("<seq id=\"s\">") + Par("p1", "a.wav", "1.0", "3.0") + QStringLiteral("</seq>"));
    book.Mark(id, 1000, 3000, kHeading);
    const QString src = book.folder + QStringLiteral("/a.wav");
    const CXmlNode par = book.Node(QStringLiteral("p1"));

    // The lengths are 5, 10 and 11 ms, around the limit: 10 is still dropped and 11 is the first
    // that stays.
    CAudioInfoList list;
    list.AddCopy(Clip(src, 5000, 5005));
    list.AddCopy(Clip(src, 6000, 6010));
    list.AddCopy(Clip(src, 7000, 7011, -1, kParagraph));
    book.smil.SetModified(false);
    book.smil.SetAudioFromList(par, list);
    // The dropped clips are taken from the caller's own list, so a list passed in may come back
    // shorter.
    EXPECT_EQ(list.GetSize(), 1);
    EXPECT_EQ(book.Children(par), QStringList(QStringLiteral("audio#")));
    EXPECT_EQ(book.Clips(par), QStringList(QStringLiteral("7000-7011 a.wav")));
    EXPECT_TRUE(book.smil.IsModified());
    EXPECT_EQ(book.Marks(id), (CMarks{{7000, kParagraph}, {7011, kEnd}})) << "the old clip's marks went";

    CAudioInfoList two;
    two.AddCopy(Clip(src, 1000, 2000, -1, kHeading));
    two.AddCopy(Clip(src, 2500, 3000));
    // Several clips need a seq around them inside the par. It gets an id made up by the SMIL, of
    // which the test knows just the beginning, seq_.
    book.smil.SetAudioFromList(par, two);
    const QStringList children = book.Children(par);
    ASSERT_EQ(children.size(), 1);
    EXPECT_TRUE(children[0].startsWith(QStringLiteral("seq#seq_"))) << children[0].toStdString();
    EXPECT_EQ(book.Children(book.smil.GetFirstChildElement(par)),
              (QStringList{QStringLiteral("audio#"), QStringLiteral("audio#")}));
    EXPECT_EQ(book.Clips(par),
              (QStringList{QStringLiteral("1000-2000 a.wav"), QStringLiteral("2500-3000 a.wav")}));
    // The second clip has type 0, so it leaves an end mark at 3000 and nothing at its begin, 2500.
    // The marks of the 7000-7011 clip went with it.
    EXPECT_EQ(book.Marks(id), (CMarks{{1000, kHeading}, {2000, kEnd}, {3000, kEnd}}));

    // An emptied list removes the audio, and that is an edit.
    CAudioInfoList none;
    // The one clip lasts 5 ms and is dropped, so the list is empty by the time it is written to
    // the par.
    none.AddCopy(Clip(src, 100, 105));
    book.smil.SetModified(false);
    book.smil.SetAudioFromList(par, none);
    EXPECT_TRUE(book.Children(par).isEmpty());
    EXPECT_TRUE(book.smil.IsModified());
    // The unmarked clip's end mark stays: the audio control clears a clip's end only with its begin.
    EXPECT_EQ(book.Marks(id), (CMarks{{3000, kEnd}}));

    // A clip without length through SetAudioInfo removes the audio too.
    book.smil.SetAudioInfo(par, Clip(src, 4000, 4500, -1, kParagraph));
    EXPECT_EQ(book.Clips(par), QStringList(QStringLiteral("4000-4500 a.wav")));
    book.smil.SetModified(false);
    book.smil.SetAudioInfo(par, Clip(src, 4000, 4000));
    EXPECT_TRUE(book.Children(par).isEmpty());
    EXPECT_TRUE(book.smil.IsModified());
}

TEST(SmilEdit, SplitParAudioGivesTheSecondParTheRest)
{
    SBook book(QStringLiteral("split"));
    book.Audio(QStringLiteral("a.wav"));
    const int b = book.Audio(QStringLiteral("b.wav"));
    // p1 plays two clips from two files and p2 has none yet, so what p2 holds afterwards can only
    // have come from the split.
    book.Open(QStringLiteral("<seq id=\"s\"><par id=\"p1\"><seq id=\"clips\">"
                             "<audio src=\"a.wav\" clipBegin=\"0\" clipEnd=\"4\"/>"
                             "<audio src=\"b.wav\" clipBegin=\"0\" clipEnd=\"9\"/></seq></par>"
                             "<par id=\"p2\"/></seq>"));
    book.Mark(b, 0, 9000, kHeading);
    const CXmlNode first = book.Node(QStringLiteral("p1"));
    const CXmlNode second = book.Node(QStringLiteral("p2"));
    // The clip at index 1 is cut at 5000 and the ones before it stay whole: 0-9000 of b.wav
    // becomes 0-5000 in the first par and 5000-9000 in the second.
    book.smil.SplitParAudio(first, second, 1, 5000);
    EXPECT_EQ(book.Clips(first),
              (QStringList{QStringLiteral("0-4000 a.wav"), QStringLiteral("0-5000 b.wav")}));
    EXPECT_EQ(book.Clips(second), QStringList(QStringLiteral("5000-9000 b.wav")));
    // The cut adds an end mark at 5000 for the first part. The end at 9000 now belongs to the
    // second part, which has no mark at its begin.
    EXPECT_EQ(book.Marks(b), (CMarks{{0, kHeading}, {5000, kEnd}, {9000, kEnd}}))
        << "the first part keeps the heading mark; the new par has none";

    // An index beyond the clips changes nothing.
    book.smil.SetModified(false);
    // The first par now has two clips, at 0 and 1, so index 5 names none of them.
    book.smil.SplitParAudio(first, second, 5, 100);
    EXPECT_FALSE(book.smil.IsModified());
}

TEST(SmilEdit, RemovingTheSolePnarOfASeqRemovesTheSeqButNeverTheBody)
{
    SBook book(QStringLiteral("removepar"));
    const int id = book.Audio(QStringLiteral("a.wav"));
    book.Open(QStringLiteral("<seq id=\"s1\">") + Par("p1", "a.wav", "1.0", "2.0") +
              QStringLiteral("</seq><seq id=\"s2\">") + Par("p2", "a.wav", "3.0", "4.0") +
              QStringLiteral("</seq>"));
    book.Mark(id, 1000, 2000, kHeading);
    book.Mark(id, 3000, 4000, kHeading);
    const CXmlNode held = book.Node(QStringLiteral("p1"));
    // The par about to be removed is made current, so the test can see where the current node
    // goes.
    ASSERT_TRUE(book.smil.SetCurrentNode(held));

    // The id holds quotes and path syntax. It has to be compared as plain text; put into a path as
    // it stands, it would pick p2.
    EXPECT_EQ(book.smil.RemoveParNode(QStringLiteral("nothing\"]|//par[@id=\"p2"), id), 0);
    EXPECT_FALSE(book.smil.IsModified()) << "an id that is not there changes nothing";
    // The buffer id is passed along so that the marks of the removed clip can be cleared there;
    // those at 3000 and 4000 belong to p2 and stay.
    EXPECT_EQ(book.smil.RemoveParNode(QStringLiteral("p1"), id), 1);
    EXPECT_TRUE(book.smil.IsModified());
    EXPECT_FALSE(book.Node(QStringLiteral("s1"))) << "the emptied seq went";
    // The next par becomes current even though it lies in another seq.
    EXPECT_EQ(book.smil.GetAttribute(book.smil.GetCurrentNode(), QStringLiteral("id")), QStringLiteral("p2"));
    EXPECT_EQ(book.smil.GetAttribute(held, QStringLiteral("id")), QStringLiteral("p1"))
        << "the handle stays valid";
    EXPECT_EQ(book.Marks(id), (CMarks{{3000, kHeading}, {4000, kEnd}}));

    // The last par: no par follows, so no current node is left outside the tree; the body stays.
    EXPECT_EQ(book.smil.RemoveParNode(QStringLiteral("p2"), id), 1);
    EXPECT_FALSE(book.smil.GetCurrentNode());
    CXmlNode body;
    EXPECT_EQ(book.smil.SelectSingleNode(QStringLiteral("//body"), body), 1);
    // s2 was emptied and removed like s1, but the body above it must stay, or the file would have
    // no place for new pars.
    EXPECT_TRUE(book.Children(body).isEmpty());
    EXPECT_TRUE(book.Marks(id).empty());
}

TEST(SmilEdit, RemoveParNodeWithoutFollowingParMakesThePreviousOneCurrent)
{
    SBook book(QStringLiteral("removelast"));
    book.Open(QStringLiteral("<seq id=\"s\"><par id=\"p1\"><text src=\"t.xml#a\"/></par>"
                             "<par id=\"p2\"><text src=\"t.xml#b\"/></par></seq>"));
    book.smil.SetCurrentNode(book.Node(QStringLiteral("p2")));
    // p2 is the last par, so nothing follows it and the current node steps back to p1. The pars
    // have no audio here, hence -1 for the buffer.
    EXPECT_EQ(book.smil.RemoveParNode(QStringLiteral("p2"), -1), 1);
    EXPECT_EQ(book.smil.GetAttribute(book.smil.GetCurrentNode(), QStringLiteral("id")), QStringLiteral("p1"));
}

TEST(SmilEdit, RemoveSeqNodeKeepsTheChildrenInTheirPlaceAndOrder)
{
    SBook book(QStringLiteral("removeseq"));
    book.Open(
        QStringLiteral("<seq id=\"main\"><par id=\"before\"/><seq id=\"s\"><par id=\"a\"/><par id=\"b\"/>"
                       "<seq id=\"c\"><par id=\"c1\"/></seq></seq><par id=\"after\"/></seq>"));
    // The seq to be removed is made current, because the current node must not be left on an
    // element outside the tree.
    book.smil.SetCurrentNode(book.Node(QStringLiteral("s")));
    const CXmlNode held = book.Node(QStringLiteral("a"));
    EXPECT_EQ(book.smil.RemoveSeqNode(QStringLiteral("none")), 0);
    EXPECT_FALSE(book.smil.IsModified());
    // The seq goes but its children stay: a, b and the inner seq c move up to where it stood,
    // between before and after. c moves as a whole and keeps its own par.
    EXPECT_EQ(book.smil.RemoveSeqNode(QStringLiteral("s")), 1);
    EXPECT_EQ(book.Children(book.Node(QStringLiteral("main"))),
              (QStringList{"par#before", "par#a", "par#b", "seq#c", "par#after"}));
    EXPECT_TRUE(book.smil.IsModified());
    EXPECT_EQ(book.smil.GetCurrentNode(), held) << "the current seq's first child takes its place";
}

TEST(SmilEdit, RemapOfALeafPointKeepsThePointsParAndWhatNoPointTookOver)
{
    SBook book(QStringLiteral("remapleaf"));
    book.Open(QStringLiteral("<seq id=\"h1\" class=\"level1\"><par id=\"h1p\"/><par id=\"p2\"/>"
                             "<seq id=\"h2\" class=\"level2\"><par id=\"h2p\"/><par id=\"p3\"/></seq>"
                             "<par id=\"p4\"/></seq>"));
    // The second heading became a paragraph point: a leaf outside the NCX.
    CNavPoint root;
    CNavPoint heading;
    CNavPoint leaf;
    heading.m_bstrId = QStringLiteral("n1");
    heading.m_bstrContent = QStringLiteral("part.smil#h1");
    heading.m_bInNcx = true;
    heading.m_pParent = &root;
    heading.m_pFirstChild = &leaf;
    // m_bInNcx is left as a new point has it, unlike for the heading; together with the lack of
    // children this makes the point a leaf that needs no seq.
    leaf.m_bstrId = QStringLiteral("n2");
    leaf.m_bstrContent = QStringLiteral("part.smil#h2");
    leaf.m_pParent = &heading;
    // h2 is current when the remap takes it away, so the current node has to go to something that
    // remains.
    book.smil.SetCurrentNode(book.Node(QStringLiteral("h2")));
    const CXmlNode held = book.Node(QStringLiteral("p3"));

    book.smil.RemapNavPoint(&heading);
    CXmlNode body;
    book.smil.SelectSingleNode(QStringLiteral("//body"), body);
    EXPECT_EQ(book.Children(body), QStringList(QStringLiteral("seq#h1")));
    // The children of h2 take its place in h1, so the reading order h1p, p2, h2p, p3, p4 is
    // unchanged. No point refers to p2, p3 or p4, and they must not get lost.
    EXPECT_EQ(book.Children(book.Node(QStringLiteral("h1"))),
              (QStringList{"par#h1p", "par#p2", "par#h2p", "par#p3", "par#p4"}));
    EXPECT_EQ(book.Attr(QStringLiteral("h1"), QStringLiteral("class")), QStringLiteral("level1"));
    // The seq the point referred to is gone, so the point is sent to h2p, the first par that seq
    // had.
    EXPECT_EQ(leaf.m_bstrContent, QStringLiteral("part.smil#h2p"));
    EXPECT_FALSE(book.Node(QStringLiteral("h2")));
    EXPECT_TRUE(book.smil.IsModified());
    EXPECT_EQ(book.smil.GetAttribute(book.smil.GetCurrentNode(), QStringLiteral("id")),
              QStringLiteral("h2p"));
    // p3 was moved and not built anew: the handle taken before the remap now has h1 as its parent.
    EXPECT_EQ(book.smil.GetParentElement(held), book.Node(QStringLiteral("h1")));
}

TEST(SmilEdit, RemapOfAParWithChildrenMakesASeqWithItsClassAndTest)
{
    SBook book(QStringLiteral("remappar"));
    book.Open(
        QStringLiteral("<seq id=\"h1\" class=\"level1\"><par id=\"h1p\"/>"
                       "<par id=\"q1\" class=\"sidebar\" customTest=\"sidebar\"/><par id=\"q2\"/></seq>"));
    CNavPoint root;
    CNavPoint heading;
    CNavPoint sidebar;
    CNavPoint inner;
    heading.m_bstrContent = QStringLiteral("part.smil#h1");
    heading.m_bInNcx = true;
    heading.m_pParent = &root;
    heading.m_pFirstChild = &sidebar;
    // The point refers to a par but has a child point, inner, for q2. A par cannot hold other pars
    // as a seq does, so the remap has to put a seq around both.
    sidebar.m_bstrContent = QStringLiteral("part.smil#q1");
    sidebar.m_pParent = &heading;
    sidebar.m_pFirstChild = &inner;
    inner.m_bstrContent = QStringLiteral("part.smil#q2");
    inner.m_pParent = &sidebar;

    book.smil.RemapNavPoint(&heading);
    const QStringList children = book.Children(book.Node(QStringLiteral("h1")));
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0], QStringLiteral("par#h1p"));
    ASSERT_TRUE(children[1].startsWith(QStringLiteral("seq#np_"))) << children[1].toStdString();
    // Cuts off the four characters "seq#" and leaves the id, which is made up during the remap and
    // cannot be known beforehand.
    const QString seqId = children[1].mid(4);
    // The point now refers to the new seq and no longer to its first par; inner, which has no
    // children, keeps referring to q2.
    EXPECT_EQ(sidebar.m_bstrContent, QStringLiteral("part.smil#") + seqId);
    EXPECT_EQ(book.Attr(seqId, QStringLiteral("class")), QStringLiteral("sidebar"));
    EXPECT_EQ(book.Attr(seqId, QStringLiteral("customTest")), QStringLiteral("sidebar"));
    EXPECT_EQ(book.Children(book.Node(seqId)), (QStringList{"par#q1", "par#q2"}));
    // class and customTest move from the par to the seq. Left on both, they would describe the
    // sidebar twice.
    EXPECT_FALSE(book.smil.HasAttribute(book.Node(QStringLiteral("q1")), QStringLiteral("class")));
    EXPECT_FALSE(book.smil.HasAttribute(book.Node(QStringLiteral("q1")), QStringLiteral("customTest")));
    EXPECT_EQ(inner.m_bstrContent, QStringLiteral("part.smil#q2"));
}

TEST(SmilEdit, InsertSeqNodeAfterTheCurrentNodeAndAroundItsSiblings)
{
    SBook book(QStringLiteral("insertseq"));
    book.Open(QStringLiteral("<seq id=\"main\"><par id=\"a\"/><par id=\"b\"/><par id=\"c\"/>"
                             "<par id=\"d\" class=\"level1\"/></seq>"));
    const CXmlNode main = book.Node(QStringLiteral("main"));
    const CXmlNode a = book.Node(QStringLiteral("a"));
    book.smil.SetCurrentNode(a);
    // Step 0: right after the current node.
    CXmlNode seq = book.smil.InsertSeqNode(CXmlNode(), QStringLiteral("n1"), QString(), 0, QString());
    ASSERT_TRUE(seq);
    EXPECT_EQ(book.Children(main), (QStringList{"par#a", "seq#n1", "par#b", "par#c", "par#d"}));
    // Takes the empty seq out again, so the next case starts from a, b, c, d.
    book.smil.RemoveSeqNode(QStringLiteral("n1"));

    // With a parent: the current node's following siblings move in, up to the first of the class.
    book.smil.SetCurrentNode(a);
    // d is the element the seq is put before, and it is also the first one of class level1. So b
    // and c, which follow the current node a, move into n2, and d stays outside.
    seq =
        book.smil.InsertSeqNode(main, QStringLiteral("n2"), QStringLiteral("level1"), 0, QStringLiteral("d"));
    ASSERT_TRUE(seq);
    EXPECT_EQ(book.Children(main), (QStringList{"par#a", "seq#n2", "par#d"}));
    EXPECT_EQ(book.Children(seq), (QStringList{"par#b", "par#c"}));
    // The insertion leaves the current node where it was, so a caller who wants to go on inside
    // the new seq has to set it.
    EXPECT_EQ(book.smil.GetCurrentNode(), a);
    EXPECT_TRUE(book.smil.IsModified());
    // A seq placed before the current node takes none of its siblings: they stay after it.
    book.smil.SetCurrentNode(book.Node(QStringLiteral("b")));
    const CXmlNode before =
        book.smil.InsertSeqNode(main, QStringLiteral("n0"), QString(), 0, QStringLiteral("a"));
    ASSERT_TRUE(before);
    EXPECT_EQ(book.Children(main), (QStringList{"seq#n0", "par#a", "seq#n2", "par#d"}));
    // b was current and c follows it, yet c stays in n2: n0 stands before them, and taking c in
    // would change the reading order.
    EXPECT_EQ(book.Children(seq), (QStringList{"par#b", "par#c"}));
    EXPECT_TRUE(book.Children(before).isEmpty());
    book.smil.RemoveSeqNode(QStringLiteral("n0"));
    book.smil.SetCurrentNode(a);

    // An id a par holds is not reused for the seq.
    seq = book.smil.InsertSeqNode(main, QStringLiteral("d"), QString(), 0, QString());
    ASSERT_TRUE(seq);
    EXPECT_EQ(book.smil.GetLocalName(seq), QStringLiteral("seq"));
    // The seq is made all the same, but under another id, so that d still leads to its par alone.
    EXPECT_NE(book.smil.GetAttribute(seq, QStringLiteral("id")), QStringLiteral("d"));
    EXPECT_EQ(book.smil.GetLocalName(book.Node(QStringLiteral("d"))), QStringLiteral("par"));

    // A reference id that matches nothing: a message, and the seq goes last.
    book.prompt.Clear();
    // The quote in the reference id must neither break the search nor get lost, since the message
    // has to show the id as it was given.
    seq = book.smil.InsertSeqNode(main, QStringLiteral("n3"), QString(), 0, QStringLiteral("x\"y"));
    ASSERT_TRUE(seq);
    EXPECT_EQ(book.smil.GetLastChildElement(main), seq);
    ASSERT_EQ(book.prompt.Texts().size(), 1);
    EXPECT_TRUE(book.prompt.Texts()[0].contains(QStringLiteral("x\"y")));
}

TEST(SmilEdit, InsertParNodeWritesFileNamesAndBecomesCurrent)
{
    SBook book(QStringLiteral("insertpar"));
    book.Open(QStringLiteral("<seq id=\"main\"><par id=\"a\"/></seq>"));
    const CXmlNode main = book.Node(QStringLiteral("main"));
    TEXTINFO text;
    text.m_bstrSrc = QStringLiteral("/elsewhere/book.xml");
    text.m_bstrId = QStringLiteral("p_12");
    const AUDIOINFO clip = Clip(QStringLiteral("/elsewhere/audio/01.wav"), 1500, 2250);
    // Without a parent there is no place for the par: the call gives 0 and inserts nothing.
    EXPECT_EQ(book.smil.InsertParNode(CXmlNode(), QStringLiteral("x"), QString(), &clip, &text), 0);
    // The last argument is the node the new par goes before; with a given there, the order becomes
    // new, a.
    ASSERT_EQ(book.smil.InsertParNode(main, QStringLiteral("new"), QStringLiteral("p"), &clip, &text,
                                      book.Node(QStringLiteral("a"))),
              1);
    EXPECT_EQ(book.Children(main), (QStringList{"par#new", "par#a"}));
    // The folders are dropped from both paths, so /elsewhere/audio/01.wav is written as 01.wav,
    // and the times 1500 and 2250 become clock text with three decimals.
    EXPECT_EQ(CanonicalXml(book.smil.GetXml(book.Node(QStringLiteral("new")))),
              CanonicalXml(QStringLiteral(
                  "<par id=\"new\" class=\"p\"><text region=\"text\" src=\"book.xml#p_12\"/>"
                  "<audio src=\"01.wav\" clipBegin=\"00:00:01.500\" clipEnd=\"00:00:02.250\"/></par>")));
    const QString xml = book.smil.GetXml(book.Node(QStringLiteral("new")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<text region=\"text\" src=\"book.xml#p_12\"/>")))
        << "in this order";
    EXPECT_TRUE(xml.contains(
        QStringLiteral("<audio src=\"01.wav\" clipBegin=\"00:00:01.500\" clipEnd=\"00:00:02.250\"/>")));
    EXPECT_EQ(book.smil.GetCurrentNode(), book.Node(QStringLiteral("new")));
}

TEST(SmilEdit, TextReferences)
{
    SBook book(QStringLiteral("text"));
    book.Open(QStringLiteral("<seq id=\"s\"><par id=\"a\"><text src=\"book.xml#book_1\"/></par>"
                             "<par id=\"b\"><text src=\"book.xml#q&quot;1\"/></par>"
                             "<par id=\"c\"><text src=\"notes.xml#bookmark\"/></par></seq>"));
    // The file name is changed and the extension stays: book.xml becomes novel.xml. The word book
    // also occurs in the fragments book_1 and bookmark, where it must not be replaced.
    book.smil.RenameTextFile(QStringLiteral("novel"));
    EXPECT_EQ(book.Attr(QStringLiteral("a"), QStringLiteral("id")), QStringLiteral("a"));
    auto src = [&](const char* par)
    { return book.smil.GetAttribute(book.smil.GetFirstChildElement(book.Node(par)), "src"); };
    EXPECT_EQ(src("a"), QStringLiteral("novel.xml#book_1")) << "the fragment stays";
    EXPECT_EQ(src("c"), QStringLiteral("notes.xml#bookmark"));
    EXPECT_TRUE(book.smil.IsModified());

    book.smil.SetModified(false);
    // The file has the quote as &quot; while the search text has the plain character, so the
    // comparison is made on the value read. The name is novel.xml because of the renaming above.
    EXPECT_EQ(book.smil.RemoveTextBySrc(QStringLiteral("novel.xml#q\"1")), 1);
    EXPECT_TRUE(book.Children(book.Node("b")).isEmpty());
    EXPECT_TRUE(book.smil.IsModified());

    TEXTINFO text;
    text.m_bstrSrc = QStringLiteral("/x/other.xml");
    text.m_bstrId = QStringLiteral("o_1");
    book.smil.SetCurrentNode(book.Node("a"));
    // With a null node the text goes to the current par, here a. The old reference is replaced and
    // the folder /x/ left out.
    book.smil.SetTextInfo(CXmlNode(), text);
    EXPECT_EQ(
        CanonicalXml(book.smil.GetXml(book.Node("a"))),
        CanonicalXml(QStringLiteral("<par id=\"a\"><text src=\"other.xml#o_1\" region=\"text\"/></par>")));

    book.smil.SetModified(false);
    book.smil.RemoveAllText();
    EXPECT_TRUE(book.Children(book.Node("a")).isEmpty());
    EXPECT_TRUE(book.smil.IsModified());

    // The body element itself stays, empty. The current node is cleared, as the par it stood on is
    // no longer in the tree.
    book.smil.ClearBody();
    CXmlNode body;
    book.smil.SelectSingleNode(QStringLiteral("//body"), body);
    EXPECT_TRUE(book.Children(body).isEmpty());
    EXPECT_FALSE(book.smil.GetCurrentNode());
}

// Another producer's file often has no layout: a text reference set or inserted there names no region, which
// would be undefined; the program's own files (with the region "text") keep naming it.
TEST(SmilEdit, TextReferencesNameTheTextRegionOnlyWhereTheLayoutDefinesIt)
{
    for (const bool bLayout : {true, false})
    {
        SCOPED_TRACE(bLayout ? "with the layout" : "without a layout");
        SBook book(bLayout ? QStringLiteral("region") : QStringLiteral("noregion"));
        const QString path = book.folder + QStringLiteral("/part.smil");
        QString text = SmilText(QStringLiteral("<seq id=\"s\"><par id=\"a\"/></seq>"), QString(), QString());
        // This must match the layout text that SmilText writes. If it does not, nothing is
        // removed, and the DefinesRegion check below fails in the case without a layout.
        if (!bLayout)
            text.remove(QStringLiteral("<layout><region id=\"text\"/></layout>\n"));
        ASSERT_TRUE(WriteTextFile(path, text));
        ASSERT_GT(book.smil.Open(path), 0);
        EXPECT_EQ(book.smil.DefinesRegion(QStringLiteral("text")), bLayout);
        TEXTINFO ref;
        ref.m_bstrSrc = QStringLiteral("book.xml");
        ref.m_bstrId = QStringLiteral("t1");
        // A reference can get into the file in two ways, by setting it on a par and by inserting a
        // par with it. Both are used, so the saved file must hold two references, with two regions
        // or none.
        book.smil.SetTextInfo(book.Node(QStringLiteral("a")), ref);
        ASSERT_EQ(book.smil.InsertParNode(book.Node(QStringLiteral("s")), QStringLiteral("b"), QString(),
                                          nullptr, &ref),
                  1);
        ASSERT_TRUE(book.smil.Save(path));
        const QString saved = ReadTextFile(path);
        EXPECT_EQ(saved.count(QStringLiteral("region=\"text\"")), bLayout ? 2 : 0) << saved.toStdString();
        // The references themselves are written in both cases; the layout decides about the region
        // attribute alone.
        EXPECT_EQ(saved.count(QStringLiteral("src=\"book.xml#t1\"")), 2) << saved.toStdString();
    }
}

TEST(SmilEdit, AnEditedFileSavesValidAndReadsBack)
{
    SBook book(QStringLiteral("save"));
    const int id = book.Audio(QStringLiteral("a.wav"));
    book.Open(QStringLiteral("<seq id=\"h1\" class=\"level1\">") + Par("h1p", "a.wav", "0.0", "2.0") +
              Par("p2", "a.wav", "2.0", "6.0") + QStringLiteral("</seq>"));
    const QString src = book.folder + QStringLiteral("/a.wav");
    const CXmlNode h1 = book.Node(QStringLiteral("h1"));
    book.smil.SetCurrentNode(book.Node(QStringLiteral("p2")));
    const AUDIOINFO clip = Clip(src, 6000, 7000, id, kParagraph);
    // The new par lands behind p2 in h1 and starts with the clip 6000-7000.
    ASSERT_EQ(book.smil.InsertParNode(h1, QStringLiteral("p3"), QString(), &clip, nullptr), 1);
    // 4000 is a time in the audio file and not an offset into the clip: 2000-6000 is cut into
    // 2000-4000 for p2 and 4000-6000, which goes before the clip p3 already has.
    book.smil.SplitParAudio(book.Node(QStringLiteral("p2")), book.Node(QStringLiteral("p3")), 0, 4000);
    // Inserts 500 ms at 1000, so the two clips of p3 move to 4500-6500 and 6500-7500, the values
    // read back at the end.
    book.smil.AdjustClipsForEdit(Clip(src, 1000, 1500, id), 1);
    book.smil.SetCurrentNode(book.Node(QStringLiteral("p2")));
    // p2 is current, so its following sibling p3 moves into the new seq, which is why h1 no longer
    // lists it.
    ASSERT_TRUE(book.smil.InsertSeqNode(h1, QStringLiteral("h2"), QStringLiteral("level2"), 0, QString()));
    EXPECT_EQ(book.Children(h1), (QStringList{"par#h1p", "par#p2", "seq#h2"}));
    ASSERT_EQ(book.smil.Save(), 1);

    // A second object reads the file from disk, with validation switched on, so the checks do not
    // rest on what the first one still has in memory.
    CSmil again;
    ASSERT_GT(again.Open(book.smil.GetPath(), 0, kXmlLoadValidate | kXmlLoadResolveExternals), 0)
        << book.prompt.Texts().join(QLatin1Char('\n')).toStdString();
    // Opening must not have put a question to the user either.
    EXPECT_TRUE(book.prompt.Asked().empty());
    CXmlNode p3;
    again.SelectSingleNode(QStringLiteral("//par[@id='p3']"), p3);
    CAudioInfoList clips;
    again.GetAudioList(p3, clips, -1);
    ASSERT_EQ(clips.GetSize(), 2);
    EXPECT_EQ(clips[0]->m_nClipBegin, 4500);
    EXPECT_EQ(clips[0]->m_nClipEnd, 6500);
    EXPECT_EQ(clips[1]->m_nClipBegin, 6500);
    EXPECT_EQ(clips[1]->m_nClipEnd, 7500);
}
