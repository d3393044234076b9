/*
 * Drives the document's navigation through its commands and its direct calls, and checks where
 * each move ends: the SMIL file and par, the nav point, the level, and the hints, speech and
 * messages sent on the way. Most tests share a fixture that writes a small book to a temporary
 * folder, opens it and only then attaches a fake view, so that updates sent while opening are not
 * recorded. A move to the starting place clears the recorded updates, and what follows belongs to
 * the command under test. Dialogs, speech and key state are fakes that a test sets before it sends
 * the command. The level walk instead compares the document with places worked out separately from
 * the book's files.
 */
#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "model/distinfo/distinfo.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/package/packagetestutil.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace
{

// Key state under the test's control: a test sets a flag and the document sees that key as held
// until the flag is cleared. The fixture hands the document's code a pointer to its one instance,
// so the object must stay alive until TearDown withdraws it.
class CKeys : public CDocKeyState
{
public:
    bool IsCtrlDown() const override { return m_bCtrl; }
    bool IsShiftDown() const override { return m_bShift; }
    bool m_bCtrl = false;
    bool m_bShift = false;
};

// Wraps one par per clip in a single seq "s1". The ids restart at p1 in every file, so {0, 30000},
// {30000, 60000} give p1 and p2, and a place in the book is only known by file and id together, as
// in "b.smil#p2". The times are milliseconds within the audio file, not within the book.
QString Pars(const QString& audio, const std::vector<std::pair<int, int>>& clips)
{
    QString pars;
    int n = 1;
    for (const auto& [begin, end] : clips)
        pars += ParXml(QStringLiteral("p%1").arg(n++), audio, begin, end);
    return QStringLiteral("<seq id=\"s1\">") + pars + QStringLiteral("</seq>");
}

// Nesting comes from the children argument: the finished text of the inner points goes in after
// this point's own content element. The four values are filled in by one arg call, so a "%1"
// inside a label would stay as it is. Nothing is escaped, so labels and references must already be
// valid XML.
QString NavPoint(const QString& id, const QString& label, const QString& src, const QString& children = {})
{
    return QStringLiteral("<navPoint id=\"%1\" class=\"h1\"><navLabel><text>%2</text></navLabel>"
                          "<content src=\"%3\"/>%4</navPoint>")
        .arg(id, label, src, children);
}

// The NCX of the book: headings n1 (a.smil#p1) with n1a (a.smil#p3) under it, n2 (b.smil#p1) with n2a
// (b.smil#p2) under it, and n3 (c.smil#p1); with bThirdLevel also n2b (b.smil#p3) under n2a.
QString NcxText(bool bThirdLevel)
{
    // Stays empty in the book of two levels, so n2a then simply has no children.
    const QString third =
        bThirdLevel ? NavPoint(QStringLiteral("n2b"), QStringLiteral("Section"), QStringLiteral("b.smil#p3"))
                    : QString();
    // The arg call belongs to this first literal alone, as it binds before the additions. The
    // stated depth has to agree with the nesting built below it: 3 with n2b present, otherwise 2.
    return QStringLiteral("<?xml version=\"1.0\"?>\n"
                          "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx v1.1.0//EN\" \"ncx110.dtd\">\n"
                          "<ncx version=\"1.1.0\" lang=\"en\"><head><meta name=\"dtb:depth\" content=\"%1\"/>"
                          "</head><docTitle><text>Book</text></docTitle><navMap>")
               .arg(bThirdLevel ? 3 : 2) +
           NavPoint(
               QStringLiteral("n1"), QStringLiteral("Part one"), QStringLiteral("a.smil#p1"),
               NavPoint(QStringLiteral("n1a"), QStringLiteral("Chapter one"), QStringLiteral("a.smil#p3"))) +
           NavPoint(QStringLiteral("n2"), QStringLiteral("Part two"), QStringLiteral("b.smil#p1"),
                    NavPoint(QStringLiteral("n2a"), QStringLiteral("Chapter two"),
                             QStringLiteral("b.smil#p2"), third)) +
           NavPoint(QStringLiteral("n3"), QStringLiteral("Part three"), QStringLiteral("c.smil#p1")) +
           QStringLiteral("</navMap></ncx>");
}

// A book of three SMIL files that play one after the other: a (0:00 to 1:30, three pars of 30 s), b (1:30
// to 2:10, pars of 20, 10 and 10 s) and c (2:10 to 2:20, one par), its package stating a total of 2:20 unless
// told otherwise.
class CNavTest : public CDocTest
{
protected:
    // The application core is shared by all tests of the process, so a navigation left pending by
    // an earlier one is dropped before the book is opened.
    void SetUp() override
    {
        CDocTest::SetUp();
        TheAppCore().m_nPendingNavigation = 0;
        m_pDir = MakeTestDir();
        m_strFolder = m_pDir->path() + QLatin1Char('/');
        SetDocKeyState(&m_keys);
    }
    // The view and the key state are members of this class and are destroyed before the members of
    // CDocTest, the document among them. Both are therefore detached here, while they still exist;
    // otherwise the document would be left with a pointer to a destroyed view. The pending
    // navigation and its reference are cleared for the test that comes next.
    void TearDown() override
    {
        SetDocKeyState(nullptr);
        m_pDoc->RemoveView(&m_view);
        TheAppCore().m_nPendingNavigation = 0;
        TheAppCore().m_strPendingSmilRef.clear();
        CDocTest::TearDown();
    }
    // Writes the five files of the book and opens it. The third argument given to SmilText is the
    // time that passed before the file: 0:01:30 for b after the 90 s of a, and 0:02:10 for c after
    // another 40 s. These must be changed together with the clips, since the tests count in book
    // time. An empty totalTime leaves the element out of the package altogether. A failing ASSERT
    // ends this helper, not the test that called it.
    void Load(bool bThirdLevel = false, const QString& totalTime = QStringLiteral("0:02:20"))
    {
        ASSERT_TRUE(WriteTextFile(
            m_strFolder + QStringLiteral("a.smil"),
            SmilText(Pars(QStringLiteral("a.wav"), {{0, 30000}, {30000, 60000}, {60000, 90000}}), QString(),
                     QStringLiteral("0:00:00"))));
        ASSERT_TRUE(WriteTextFile(
            m_strFolder + QStringLiteral("b.smil"),
            SmilText(Pars(QStringLiteral("b.wav"), {{0, 20000}, {20000, 30000}, {30000, 40000}}), QString(),
                     QStringLiteral("0:01:30"))));
        ASSERT_TRUE(WriteTextFile(
            m_strFolder + QStringLiteral("c.smil"),
            SmilText(Pars(QStringLiteral("c.wav"), {{0, 10000}}), QString(), QStringLiteral("0:02:10"))));
        QString package = QString::fromUtf8(kDc11Package);
        // The replacement works on the exact text of this line. Without the check, a change in the
        // shared package text would make the replace do nothing, and the tests would run with a
        // total of 0:01:30.250, which is shorter than the book.
        const QString stated = QStringLiteral("    <meta name=\"dtb:totalTime\" content=\"0:01:30.250\"/>\n");
        ASSERT_TRUE(package.contains(stated));
        package.replace(stated, totalTime.isEmpty() ? QString()
                                                    : QStringLiteral("    <meta name=\"dtb:totalTime\" "
                                                                     "content=\"%1\"/>\n")
                                                          .arg(totalTime));
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.opf"), package));
        // The manifest of the shared package refers to "book.ncx", so the file has to bear this
        // name.
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.ncx"), NcxText(bThirdLevel)));
        // LoadBook gets nothing but the path, so the kind has to be set before the call.
        m_pDoc->m_nFileKind = kFileKindOpf;
        ASSERT_TRUE(m_pDoc->LoadBook(m_strFolder + QStringLiteral("book.opf")));
        // Attached after the opening, so that the recorded updates start with the test's own
        // moves.
        m_pDoc->AddView(&m_view);
    }
    // Gives the current place in the same form as the references the tests navigate by,
    // "a.smil#p2", so a start, a target and a result can be compared as plain text. A SMIL file
    // must be loaded.
    QString Where() const
    {
        return GetFileNamePart(m_pDoc->m_pSmil->GetPath()) + QLatin1Char('#') +
               m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("id"));
    }
    // Goes to the place where a test starts and then forgets the updates this move caused, so that
    // a later look at the first hint or a count of hints sees the tested command alone.
    void GoTo(const QString& ref)
    {
        ASSERT_TRUE(m_pDoc->NavigateSmilByRef(ref)) << ref.toStdString();
        m_view.m_updates.clear();
    }
    // Pages "page_1", "page_2", ... of values and labels 1, 2, ... at the pars, in reading order.
    void AddPages(std::initializer_list<const char*> contents)
    {
        for (const char* content : contents)
        {
            // The number follows from the size of the map, so a second call would go on counting
            // where the first ended. The pages must be given in reading order, because the page
            // moves go by the order of the map.
            const int value = m_pDoc->m_pageMap.GetSize() + 1;
            auto page = std::make_unique<CPagePoint>();
            page->m_bstrId = QStringLiteral("page_%1").arg(value);
            page->m_bstrContent = QString::fromLatin1(content);
            page->m_nValue = value;
            page->m_label.m_bstrText = QString::number(value);
            m_pDoc->m_pageMap.Add(std::move(page));
        }
    }
    CNavPoint* Point(const QString& id) const { return m_pDoc->m_navMap.GetNavPointById(id); }
    QString CurrentPointId() const
    {
        const CNavPoint* point = m_pDoc->m_navMap.GetCurrentNavPoint();
        return point ? point->m_bstrId : QString();
    }
    // The hints of play, stop, phrase and the command's own, in the order the views got them.
    std::vector<quint32> TransportHints(int id) const
    {
        // Updates of other kinds are left out, so the expected lists need not name them. Repeated
        // hints are kept in their order, because the number of stops and plays is part of what the
        // table checks.
        std::vector<quint32> hints;
        for (const CFakeDocView::SUpdate& update : m_view.m_updates)
            if (update.nHint == kHintStop || update.nHint == kHintPlay || update.nHint == kHintPlayPhrase ||
                update.nHint == HintWithCommand(0x1A0, id))
                hints.push_back(update.nHint);
        return hints;
    }
    // A main buffer holding "a.wav", made as long as told (seconds), with the current clip's file.
    bool LoadMainBuffer(int seconds)
    {
        const QString audio = m_strFolder + QStringLiteral("a.wav");
        // QFile::copy does not overwrite an existing file, so one from an earlier call has to go
        // first.
        QFile::remove(audio);
        if (!QFile::copy(WriteSparseWav(QStringLiteral("nav-%1.wav").arg(seconds), 44100LL * seconds), audio))
            return false;
        // The buffer must exist and be known to the document before the clip is loaded, since the
        // clip carries its number. The clip is a copy of the current par's, with the file and the
        // buffer exchanged, so the document's own clip keeps its values. A par with a clip must be
        // current here, as the result of GetClip is dereferenced.
        m_pDoc->m_nMainBuffer = theAudioCtl.CreateBuffer();
        AUDIOINFO clip = *m_pDoc->GetClip(kPosCurrent);
        clip.m_bstrSrc = audio;
        clip.m_nBuffer = m_pDoc->m_nMainBuffer;
        return theAudioCtl.LoadClip(&clip) != 0;
    }
    // Go To Time with the text typed over the time shown.
    int GoToTime(const QString& typed)
    {
        // The handler takes its own copy of the text because it stays installed after this call
        // returns. Answering true stands for OK; the text it leaves behind is what the document
        // then reads as the time.
        m_fakes.dialogs.m_onGotoTime = [typed](QString& text)
        {
            text = typed;
            return true;
        };
        return m_pDoc->GoToTime();
    }

    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFolder;
    CFakeDocView m_view{kViewKindAudio};
    CKeys m_keys;
    // As a member it is there before the book is opened and so also holds the messages of the
    // opening. A test that compares messages must clear it first or count from where it stood.
    CRecordingPrompt m_prompt;
};

// ---- The navigate commands --------------------------------------------------------------------------------

struct SCommandCase
{
    const char* name;
    int nId;
    // Where the command starts: a SMIL reference, or a nav point id after a "@".
    const char* start;
    // Set after the start has been reached, so the way there is not itself a move during playback.
    bool bPlaying;
    // The complete list in its order, with nothing else of these kinds allowed. An empty list
    // means that none of the four hints may be sent.
    std::vector<quint32> hints;
    // Null means that the place must be the same as before the command. The level may still have
    // changed, as it does for Level Down.
    const char* end;
};

// Runs each command from a known start and compares both the hints and the place. The same move
// differs by transport state: from n1 to n2 an idle document sends just the command's own hint,
// while a playing one sends stop, play, the command's hint and play again. Next par from
// a.smil#p3, the last par of its file, has to cross into b.smil#p1. At c.smil#p1 there is nothing
// further, so the place stays and no phrase is played.
TEST_F(CNavTest, NavigateCommandsStopMoveTellAndPlayByTheirTable)
{
    Load();
    const quint32 stop = kHintStop;
    const quint32 play = kHintPlay;
    const quint32 phrase = kHintPlayPhrase;
    const auto done = [](int id) { return HintWithCommand(0x1A0, id); };
    const SCommandCase cases[] = {
        {"next nav point idle plays no phrase", 32955, "@n1", false, {done(32955)}, "b.smil#p1"},
        {"next nav point while playing plays on",
         32955,
         "@n1",
         true,
         {stop, play, done(32955), play},
         "b.smil#p1"},
        {"prior par idle plays the phrase",
         32965,
         "a.smil#p2",
         false,
         {stop, done(32965), phrase},
         "a.smil#p1"},
        {"next par idle plays the phrase",
         32968,
         "a.smil#p3",
         false,
         {stop, done(32968), phrase},
         "b.smil#p1"},
        {"prior nav point from the root fails and says nothing", 32954, "@_root", false, {}, nullptr},
        {"next nav point from the last fails and says nothing", 32955, "@n3", false, {}, nullptr},
        {"next par at the end of the book only tells",
         32968,
         "c.smil#p1",
         false,
         {stop, stop, stop, done(32968)},
         "c.smil#p1"},
        {"level down changes the level only", 32956, "@n1", false, {}, nullptr},
        {"a phrase move is the views' own", 32967, "a.smil#p2", false, {done(32967), phrase}, "a.smil#p2"},
    };
    for (const SCommandCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one document, and one of them leaves the level at 2. Level and transport
        // are therefore put back before each start is reached.
        m_pDoc->m_nNavLevel = 1;
        m_pDoc->m_nTransport = kTransportStateIdle;
        const QString start = QString::fromLatin1(c.start);
        if (start.startsWith(QLatin1Char('@')))
        {
            CNavPoint* point = Point(start.mid(1));
            ASSERT_NE(point, nullptr);
            ASSERT_TRUE(m_pDoc->NavigateNcx(point));
            // The point is made current explicitly, so the command starts from the named point
            // whatever the move into its SMIL file left as the current one.
            m_pDoc->m_navMap.SetCurrentNavPoint(point);
        }
        else
            GoTo(start);
        // A start given by a nav point does not go through GoTo, so its updates are cleared here.
        m_view.m_updates.clear();
        m_pDoc->m_nTransport = c.bPlaying ? kTransportStatePlaying : kTransportStateIdle;
        const QString before = Where();
        // True means that the command was handled, not that it moved anything: it is expected for
        // the cases at the root and at the last point as well.
        EXPECT_TRUE(m_pDoc->OnCommand(c.nId));
        EXPECT_EQ(TransportHints(c.nId), c.hints);
        EXPECT_EQ(Where(), c.end ? QString::fromLatin1(c.end) : before);
    }
}

TEST_F(CNavTest, NextParWhileRecordingStopsEndsTheClipAndRecordsOnInTheNextPar)
{
    Load();
    GoTo(QStringLiteral("a.smil#p1"));
    // The buffer is 90 s long, and the command comes with its position at 12 s. The second par was
    // written with a clip from 30000 to 60000, so a begin of 12000 afterwards shows that the clip
    // was set anew from the buffer's position. The position itself must stay where it was, and
    // neither a play nor a phrase hint may be sent.
    ASSERT_TRUE(LoadMainBuffer(90));
    theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, 12000);
    m_pDoc->m_nTransport = kTransportStateRecording;

    // The clip of the new par starts where the command came, and recording goes on there.
    ASSERT_TRUE(m_pDoc->OnCommand(32968));
    ASSERT_FALSE(m_view.m_updates.empty());
    EXPECT_EQ(m_view.m_updates.front().nHint, kHintStop);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p2"));
    EXPECT_EQ(m_view.CountHint(HintWithCommand(kHintAudioClip, 33159)), 1);
    EXPECT_EQ(m_view.CountHint(kHintPlayPhrase), 0);
    EXPECT_EQ(m_view.CountHint(kHintPlay), 0);
    EXPECT_EQ(m_pDoc->GetClip(kPosCurrent)->m_nClipBegin, 12000);
    EXPECT_EQ(theAudioCtl.GetPosition(m_pDoc->m_nMainBuffer), 12000);
}

// ---- Level moves ------------------------------------------------------------------------------------------

TEST_F(CNavTest, LevelMovesStayWithinTheDepthAndSpeakTheNewLevel)
{
    Load();
    ASSERT_TRUE(m_pDoc->NavigateNcx(Point(QStringLiteral("n1"))));
    // Level 3 in a book of depth 2 changes nothing.
    EXPECT_EQ(m_pDoc->NavigateLevel(3), 0);
    EXPECT_EQ(m_pDoc->m_nNavLevel, 1);
    EXPECT_EQ(CurrentPointId(), QStringLiteral("n1"));
    // Up at level 1 says nothing; down goes to 2 and says so; down again at the depth says nothing.
    m_pDoc->OnCommand(32957);
    EXPECT_EQ(m_pDoc->m_nNavLevel, 1);
    // Drops what was spoken so far, so the comparison below covers exactly the two Level Down
    // commands, of which only the first changes the level.
    m_fakes.speech.m_spoken.clear();
    m_pDoc->OnCommand(32956);
    EXPECT_EQ(m_pDoc->m_nNavLevel, 2);
    m_pDoc->OnCommand(32956);
    EXPECT_EQ(m_pDoc->m_nNavLevel, 2);
    EXPECT_EQ(m_fakes.speech.m_spoken, QStringList{QStringLiteral("Level 2")});
    // The status bar shows the new level, and a screen reader is told of it: once per change, never for a
    // move that changed nothing.
    ASSERT_FALSE(m_fakes.frame.m_statusTexts.isEmpty());
    EXPECT_EQ(m_fakes.frame.m_statusTexts.constLast(), QStringLiteral("Level 2"));
    m_pDoc->OnCommand(32957);
    EXPECT_EQ(m_fakes.frame.m_statusTexts.constLast(), QStringLiteral("Level 1"));
    // This list was not cleared along the way, so the comparison also covers the first Level Up at
    // level 1 and the second Level Down at the depth: neither may have added an entry.
    EXPECT_EQ(m_fakes.frame.m_announced, (QStringList{QStringLiteral("Level 2"), QStringLiteral("Level 1")}));
    m_pDoc->OnCommand(32956);
    // At level 2 the next point is the next par under the part (its points lie one level deeper), then
    // the chapter.
    m_pDoc->OnCommand(32955);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p2"));
    m_pDoc->OnCommand(32955);
    EXPECT_EQ(CurrentPointId(), QStringLiteral("n1a"));
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p3"));
}

TEST_F(CNavTest, GoingToLevelThreeMovesOnOrBackWithShift)
{
    Load(true);
    ASSERT_TRUE(m_pDoc->NavigateNcx(Point(QStringLiteral("n2"))));
    // The result is 0 although the level changes and the position moves on from n2 to n2a; in the
    // book of two levels it is 0 as well, with nothing changed. The result therefore does not tell
    // the two apart, and the level and the point are checked instead.
    EXPECT_EQ(m_pDoc->NavigateLevel(3), 0);
    EXPECT_EQ(m_pDoc->m_nNavLevel, 3);
    EXPECT_EQ(CurrentPointId(), QStringLiteral("n2a"));

    // With Shift held the same call goes back. Level 3 is already set, so each call is one step in
    // reading order: from n2a to its parent n2, then from n2 to n1a, the chapter at the end of the
    // part before.
    m_keys.m_bShift = true;
    m_pDoc->NavigateLevel(3);
    EXPECT_EQ(CurrentPointId(), QStringLiteral("n2"));
    m_pDoc->NavigateLevel(3);
    EXPECT_EQ(CurrentPointId(), QStringLiteral("n1a"));
}

// ---- The level walk through whole books -------------------------------------------------------------------

namespace
{
// The headings of an ncc.html read on their own: each h1 to h6 with its level and the reference of its link.
std::vector<std::pair<int, QString>> NccHeadings(const QString& nccPath)
{
    std::vector<std::pair<int, QString>> headings;
    // The digit after the "h" keeps out head, html and hr. The link must follow the heading's
    // start tag with nothing but white space between them. From <h2 id="n3"><a href="a.smil#h2a">
    // come the level 2 and "a.smil#h2a".
    const QRegularExpression heading(QStringLiteral("<h([1-6])[^>]*>\\s*<a href=\"([^\"]+)\""),
                                     QRegularExpression::CaseInsensitiveOption);
    for (auto it = heading.globalMatch(ReadTextFile(nccPath)); it.hasNext();)
    {
        const QRegularExpressionMatch match = it.next();
        headings.emplace_back(match.captured(1).toInt(), match.captured(2));
    }
    return headings;
}

// The navPoints of an NCX read on their own: each with its depth in the navMap and its content.
std::vector<std::pair<int, QString>> NcxHeadings(const QString& ncxPath)
{
    std::vector<std::pair<int, QString>> headings;
    QFile file(ncxPath);
    if (!file.open(QIODevice::ReadOnly))
        return headings;
    QXmlStreamReader reader(&file);
    // The depth rises at the start of a navPoint and falls at its end, so a content element is
    // read with its own point already counted. The book of NcxText would give (1, a.smil#p1), (2,
    // a.smil#p3), (1, b.smil#p1) and so on. Content elements outside the navMap, such as those of
    // lists, are left out.
    int depth = 0;
    bool bInMap = false;
    while (!reader.atEnd())
    {
        reader.readNext();
        const QStringView name = reader.name();
        if (reader.isStartElement() && name == QLatin1String("navMap"))
            bInMap = true;
        else if (reader.isEndElement() && name == QLatin1String("navMap"))
            bInMap = false;
        else if (bInMap && reader.isStartElement() && name == QLatin1String("navPoint"))
            ++depth;
        else if (bInMap && reader.isEndElement() && name == QLatin1String("navPoint"))
            --depth;
        else if (bInMap && reader.isStartElement() && name == QLatin1String("content"))
            headings.emplace_back(depth, reader.attributes().value(QStringLiteral("src")).toString());
    }
    return headings;
}

// The SMIL files of a package's spine, in order.
QStringList SpineFiles(const QString& opfPath)
{
    const QString text = ReadTextFile(opfPath);
    // Goes in two steps, since the spine names its files only by manifest id: first each item's id
    // with its href, then the itemrefs in their order looked up by idref. An idref without an item
    // would give an empty name.
    QHash<QString, QString> hrefs;
    // The word boundary keeps this from matching itemref, whose name begins with the same letters.
    // Id and href are searched for separately within the element, so their order does not matter.
    const QRegularExpression item(QStringLiteral("<item\\b[^>]*>"));
    const QRegularExpression id(QStringLiteral("\\bid=\"([^\"]+)\""));
    const QRegularExpression href(QStringLiteral("\\bhref=\"([^\"]+)\""));
    for (auto it = item.globalMatch(text); it.hasNext();)
    {
        const QString element = it.next().captured(0);
        hrefs.insert(id.match(element).captured(1), href.match(element).captured(1));
    }
    QStringList files;
    const QRegularExpression itemref(QStringLiteral("<itemref\\b[^>]*\\bidref=\"([^\"]+)\""));
    for (auto it = itemref.globalMatch(text); it.hasNext();)
        files << hrefs.value(it.next().captured(1));
    return files;
}

// A place of a book a level walk can land on, and how deep it lies.
struct SWalkPlace
{
    // File name and par id, in the form the fixture's Where() gives, so that the two can be
    // compared directly.
    QString ref;
    int nDepth = 0;
};

// Every place of a book in reading order, read from its SMIL files without the program. A heading's depth is
// its level; what follows it lies one below it, a group of pars (a seq inside a file's seq, as a note is) one
// more, the group's first par standing for it. What comes before the first heading belongs to the title, one
// below the first level.
std::vector<SWalkPlace> WalkPlaces(const QString& folder, const QStringList& smilFiles,
                                   const std::vector<std::pair<int, QString>>& headings)
{
    // Looked up by the complete reference, as par ids may repeat from file to file. If two
    // headings point at the same par, the later one's level stands.
    QHash<QString, int> levelOf;
    for (const auto& [level, ref] : headings)
        levelOf.insert(ref, level);
    std::vector<SWalkPlace> places;
    // The level of the last heading passed. It is kept from one file to the next, because a
    // section may run on into the following SMIL file. Starting at 1 gives the pars before the
    // first heading depth 2.
    int section = 1;
    for (const QString& name : smilFiles)
    {
        QFile file(folder + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader reader(&file);
        // The open seqs: how deeply each is nested in a file's seq and whether a par of it came yet.
        struct SSeq
        {
            int nNest;
            bool bParSeen;
        };
        // A stack, as seqs may lie within one another. The outermost seq of a file has nesting 0,
        // a group inside it 1. Each remembers for itself whether a par came directly in it, so
        // coming back out of a group does not make the next par a first one again.
        std::vector<SSeq> seqs;
        while (!reader.atEnd())
        {
            reader.readNext();
            if (reader.isStartElement() && reader.name() == QLatin1String("seq"))
                seqs.push_back({seqs.empty() ? 0 : seqs.back().nNest + 1, false});
            else if (reader.isEndElement() && reader.name() == QLatin1String("seq") && !seqs.empty())
                seqs.pop_back();
            else if (reader.isStartElement() && reader.name() == QLatin1String("par"))
            {
                const QString ref =
                    name + QLatin1Char('#') + reader.attributes().value(QStringLiteral("id")).toString();
                const int nest = seqs.empty() ? 0 : seqs.back().nNest;
                const bool bFirst = !seqs.empty() && !seqs.back().bParSeen;
                if (!seqs.empty())
                    seqs.back().bParSeen = true;
                // In a section of level 1, a par directly in the file's seq gets 1 + 0 + 1 = 2.
                // The first par of a group gets 1 + 1 = 2 and so stands beside it, while the
                // group's other pars get 1 + 1 + 1 = 3. A heading comes first in the choice: it
                // takes its own level wherever its par lies, and sets the section for what
                // follows.
                if (levelOf.contains(ref))
                {
                    section = levelOf.value(ref);
                    places.push_back({ref, section});
                }
                else if (nest >= 1 && bFirst)
                    places.push_back({ref, section + nest});
                else
                    places.push_back({ref, section + nest + 1});
            }
        }
    }
    return places;
}

// A DAISY 2.02 book made here: a title with a par of its own after it, headings of three levels of which
// several start inside a SMIL file rather than at its start, an h3 right under an h1, and two pages.
void WriteLevelsDaisy202(const QString& folder)
{
    // Gives each id a par of one second, so the third id runs from 2 to 3 s, and the seq lasts as
    // many seconds as there are ids. The files below have 7, 5 and 5 ids, which makes the 0:00:17
    // stated in ncc.html; adding an id means changing that total too. The audio file itself is not
    // written.
    const auto smil = [](const QStringList& ids)
    {
        QString body;
        for (int second = 0; second < ids.size(); ++second)
            body += QStringLiteral(
                        "<par endsync=\"last\" id=\"%1\"><audio src=\"a.wav\" clip-begin=\"npt=%2.000s\" "
                        "clip-end=\"npt=%3.000s\" id=\"a%1\"/></par>\n")
                        .arg(ids[second])
                        .arg(second)
                        .arg(second + 1);
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE smil PUBLIC \"-//W3C//DTD SMIL "
                   "1.0//EN\" \"http://www.w3.org/TR/REC-SMIL/SMIL10.dtd\">\n<smil><head><meta "
                   "name=\"dc:format\" content=\"Daisy 2.02\"/></head>\n<body><seq dur=\"%1.000s\">\n%2"
                   "</seq></body></smil>\n")
            .arg(ids.size())
            .arg(body);
    };
    // By the rules of WalkPlaces, level 1 of this book consists of t, h1a and h1b. Level 2 adds
    // fm1, p1, h2a, h2b, pg2 and p6. The par p2 is missing there because it follows a heading of
    // level 2 and so lies at depth 3. The h3 right under the h1 in c.smil is met only at level 3,
    // although no h2 comes between them.
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("ncc.html"),
                              QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Levels</title>
<meta name="dc:title" content="Levels"/><meta name="dc:identifier" content="LEVELS-202"/>
<meta name="ncc:totalTime" content="0:00:17"/></head><body>
<h1 class="title" id="n1"><a href="a.smil#t">Levels</a></h1>
<h1 id="n2"><a href="a.smil#h1a">One</a></h1>
<h2 id="n3"><a href="a.smil#h2a">One A</a></h2>
<span class="page-normal" id="n4"><a href="a.smil#pg1">1</a></span>
<h3 id="n5"><a href="b.smil#h3a">One A i</a></h3>
<h2 id="n6"><a href="b.smil#h2b">One B</a></h2>
<h1 id="n7"><a href="c.smil#h1b">Two</a></h1>
<span class="page-normal" id="n8"><a href="c.smil#pg2">2</a></span>
<h3 id="n9"><a href="c.smil#h3b">Two x</a></h3>
</body></html>
)")));
    ASSERT_TRUE(WriteTextFile(
        folder + QStringLiteral("a.smil"),
        smil({QStringLiteral("t"), QStringLiteral("fm1"), QStringLiteral("h1a"), QStringLiteral("p1"),
              QStringLiteral("h2a"), QStringLiteral("p2"), QStringLiteral("pg1")})));
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("b.smil"),
                              smil({QStringLiteral("h3a"), QStringLiteral("p3"), QStringLiteral("p4"),
                                    QStringLiteral("h2b"), QStringLiteral("p5")})));
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("c.smil"),
                              smil({QStringLiteral("h1b"), QStringLiteral("pg2"), QStringLiteral("p6"),
                                    QStringLiteral("h3b"), QStringLiteral("p7")})));
}

struct SWalkBook
{
    const char* name;
    // A sample's folder, or null for the DAISY 2.02 book made here.
    const char* sample;
    // The book's file in its folder.
    const char* file;
    int nFileKind;
    // The deepest level of the book, stated by hand. The walk is done for each level up to it, and
    // one more Level Down there must change nothing.
    int nDepth;
};
} // namespace

// Next and Prior (F8, Shift+F8) at each level the Level Down command reaches walk every place at that level
// or above in reading order, from the book's start to its last such place and back, and no further.
TEST_F(CNavTest, TheLevelWalkGoesThroughEveryPlaceOfItsLevelInBothBookKinds)
{
    VX_REQUIRE_FIXTURES();
    const SWalkBook books[] = {
        {"DAISY 2.02 sample", "d202-dontworry", "ncc.html", kFileKindNcc, 2},
        {"DAISY 2.02 book with three levels", nullptr, "ncc.html", kFileKindNcc, 3},
        {"Z39.86 sample with front matter", "z3986-dontworry", "06-speechgen.opf", kFileKindOpf, 2},
    };
    for (const SWalkBook& book : books)
    {
        SCOPED_TRACE(book.name);
        // The books share the test's folder, so each gets a subfolder and their equally named
        // files do not overwrite one another.
        const QString folder =
            m_strFolder + QString::fromLatin1(book.sample ? book.sample : "made") + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(folder));
        if (book.sample)
            ASSERT_TRUE(CopyFolderFiles(FixtureBookPath(QString::fromLatin1(book.sample)), folder));
        else
            WriteLevelsDaisy202(folder);
        const QString path = folder + QString::fromLatin1(book.file);
        std::vector<std::pair<int, QString>> headings;
        QStringList smilFiles;
        if (book.nFileKind == kFileKindNcc)
        {
            // An ncc.html has no spine, so the order of the files is taken from the headings: each
            // file is listed when a heading first refers to it. For the book made here that gives
            // a.smil, b.smil and c.smil, although several headings share a file.
            headings = NccHeadings(path);
            for (const auto& heading : headings)
                if (const QString name = heading.second.section(QLatin1Char('#'), 0, 0);
                    !smilFiles.contains(name))
                    smilFiles << name;
        }
        else
        {
            headings = NcxHeadings(folder + QStringLiteral("06-speechgen.ncx"));
            smilFiles = SpineFiles(path);
        }
        const std::vector<SWalkPlace> places = WalkPlaces(folder, smilFiles, headings);
        // Makes sure that pars other than headings were found too, as without them the deeper
        // walks would prove little.
        ASSERT_GT(places.size(), headings.size());

        // The view has to leave the old document before that is destroyed; it is then attached to
        // the new one, from which TearDown removes it.
        m_pDoc->RemoveView(&m_view);
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAlive = false;
        m_pDoc->m_nFileKind = book.nFileKind;
        ASSERT_TRUE(m_pDoc->LoadBook(path));
        m_pDoc->AddView(&m_view);
        for (int level = 1; level <= book.nDepth; ++level)
        {
            SCOPED_TRACE(level);
            // Level Down from the first level at the book's start, as the user goes there; at the book's
            // depth it stays.
            ASSERT_NE(m_pDoc->NavigateSmil(kPosFirst), 0);
            m_pDoc->m_nNavLevel = 1;
            for (int down = 1; down < level; ++down)
                m_pDoc->OnCommand(32956);
            ASSERT_EQ(m_pDoc->m_nNavLevel, level);
            if (level == book.nDepth)
            {
                m_pDoc->OnCommand(32956);
                EXPECT_EQ(m_pDoc->m_nNavLevel, level);
            }

            // The walk's list begins with the place where it starts, so the first place is
            // expected whatever its depth; the depth decides from the second place on.
            QStringList expected{places.front().ref};
            for (size_t i = 1; i < places.size(); ++i)
                if (places[i].nDepth <= level)
                    expected << places[i].ref;
            // Each press moves on; one at the last place moves nothing.
            const auto walk = [this](int command)
            {
                // Collects the places until a press changes neither the SMIL place nor the current
                // nav point. If the point alone changes, the same place is added a second time and
                // the comparison fails, so a press without visible effect is noticed. The limit of
                // 400 presses ends a walk that would go round in circles.
                QStringList reached{Where()};
                for (int presses = 0; presses < 400; ++presses)
                {
                    const CNavPoint* before = m_pDoc->m_navMap.GetCurrentNavPoint();
                    m_pDoc->OnCommand(command);
                    if (Where() == reached.constLast() && m_pDoc->m_navMap.GetCurrentNavPoint() == before)
                        break;
                    reached << Where();
                }
                return reached;
            };
            // The way back starts where the way forward ended, so the two walks have to run in
            // this order, with the list turned round between them.
            EXPECT_EQ(walk(32955), expected);
            std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(walk(32954), expected);
        }
    }
}

// ---- Go To Time -------------------------------------------------------------------------------------------

struct STimeCase
{
    const char* name;
    const char* start;
    const char* typed;
    // The place and book time reached; null: nothing moves and message 2063 shows.
    const char* end;
    // Book time in milliseconds, counted from the start of the first file. It is not looked at
    // when nothing is to move.
    int nTime;
};

TEST_F(CNavTest, GoToTimeGoesToTheParAndThePositionOfTheTime)
{
    Load();
    // 1:45 is 105000 ms; b.smil begins at 90000, so that is 15 s into its first par of 20 s. A
    // time on a border belongs to what starts there: 2:10 is the start of c.smil, not the end of
    // b.smil. The end itself, 2:20, is accepted but held to the last millisecond, 139999, while
    // one millisecond more is refused. Relative times count from the current place: "+10" from
    // a.smil#p3, which starts at 60000, gives 70000, and going back too far stops at 0.
    const STimeCase cases[] = {
        {"ten seconds on", "a.smil#p3", "+10", "a.smil#p3", 70000},
        {"two minutes back stops at the start", "a.smil#p3", "-2:00", "a.smil#p1", 0},
        {"into the second file", "a.smil#p1", "1:45", "b.smil#p1", 105000},
        {"back from the third file into the first", "c.smil#p1", "0:35.5", "a.smil#p2", 35500},
        {"the start of a par", "a.smil#p1", "2:10", "c.smil#p1", 130000},
        {"the very end", "a.smil#p1", "2:20", "c.smil#p1", 139999},
        {"past the end", "a.smil#p2", "2:20.001", nullptr, 0},
        {"relative past the end", "c.smil#p1", "+1:00", nullptr, 0},
        {"no time", "a.smil#p2", "soon", nullptr, 0},
        {"too long", "a.smil#p2", "00:00:00:00:00:10", nullptr, 0},
    };
    for (const STimeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        GoTo(QString::fromLatin1(c.start));
        // The opening and earlier cases leave messages behind, and the check below compares the
        // whole list.
        m_prompt.Clear();
        const QString before = Where();
        const int result = GoToTime(QString::fromLatin1(c.typed));
        if (!c.end)
        {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Where(), before);
            EXPECT_EQ(m_prompt.Texts(), QStringList{LoadString(kIdsTimeOutOfRange)});
            continue;
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(Where(), QString::fromLatin1(c.end));
        EXPECT_EQ(m_pDoc->GetPosition(), c.nTime);
        EXPECT_TRUE(m_prompt.Texts().isEmpty());
    }
}

TEST_F(CNavTest, GoToTimeShowsTheCurrentTimeAndCancelMovesNothing)
{
    Load();
    GoTo(QStringLiteral("b.smil#p2"));
    m_fakes.dialogs.m_onGotoTime = [](QString&) { return false; };
    EXPECT_EQ(m_pDoc->GoToTime(), 0);
    // The time offered is book time: b.smil starts at 1:30 and its second par 20 s later, which
    // makes 1:50.
    EXPECT_EQ(m_fakes.dialogs.m_gotoTimeShown, QStringList{QStringLiteral("00:01:50.000")});
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
}

TEST_F(CNavTest, GoToTimeInABookWithoutATotalTimeIsBoundByItsFiles)
{
    // Without a stated total the limit comes from the SMIL files, which together last 2:20. So
    // 2:15 is 5 s into c.smil, and 2:21 is refused.
    Load(false, QString());
    ASSERT_EQ(m_pDoc->m_pPackage->GetTotalTimeMs(), -1);
    GoTo(QStringLiteral("a.smil#p1"));
    // What the opening said (the book's audio files are not made here) is not the move's.
    const qsizetype said = m_prompt.Texts().size();
    EXPECT_EQ(GoToTime(QStringLiteral("2:15")), 1);
    EXPECT_EQ(Where(), QStringLiteral("c.smil#p1"));
    EXPECT_EQ(GoToTime(QStringLiteral("2:21")), 0);
    EXPECT_EQ(m_prompt.Texts().mid(said), QStringList{LoadString(kIdsTimeOutOfRange)});
    // Asking the time changes nothing in the package.
    EXPECT_EQ(m_pDoc->m_pPackage->GetTotalTimeMs(), -1);
}

TEST_F(CNavTest, GoToTimeCommandStopsFirstAndIsDisabledWithoutItsDialog)
{
    Load();
    GoTo(QStringLiteral("a.smil#p1"));
    m_fakes.dialogs.m_onGotoTime = [](QString& text)
    {
        text = QStringLiteral("2:00");
        return true;
    };
    ASSERT_TRUE(m_pDoc->OnCommand(33168));
    ASSERT_FALSE(m_view.m_updates.empty());
    EXPECT_EQ(m_view.m_updates.front().nHint, kHintStop);
    // 2:00 is 30 s into b.smil, where its second par ends and its third begins; the place is the
    // one that begins.
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p3"));
    SCmdState state;
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(33168, state));
    EXPECT_TRUE(state.bEnabled);
    m_fakes.dialogs.m_absentDialogs = {kDlgGotoTime};
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(33168, state));
    EXPECT_FALSE(state.bEnabled);
}

// ---- References and bookmarks -----------------------------------------------------------------------------

TEST_F(CNavTest, AReferenceOnAnotherVolumeBecomesThePendingNavigation)
{
    Load();
    GoTo(QStringLiteral("a.smil#p1"));
    // The volumes are set up after the opening, which therefore took the book as one without them.
    // Volume 1 is the current one and b.smil lies on volume 2.
    m_pDoc->m_pDistInfo = std::make_unique<CDistInfo>();
    ASSERT_TRUE(m_pDoc->m_pDistInfo->AddBook(m_pDoc->m_bstrUid, QStringLiteral("book.opf")));
    m_pDoc->m_pDistInfo->SetTotalMedia(m_pDoc->m_bstrUid, 2);
    m_pDoc->m_pDistInfo->SetCurrentMedia(m_pDoc->m_bstrUid, 1);
    m_pDoc->m_pDistInfo->SetMediaRef(m_pDoc->m_bstrUid, QStringLiteral("a.smil"), 1);
    m_pDoc->m_pDistInfo->SetMediaRef(m_pDoc->m_bstrUid, QStringLiteral("b.smil"), 2);
    m_pDoc->m_nTransport = kTransportStatePlaying;

    EXPECT_EQ(m_pDoc->NavigateSmilByRef(QStringLiteral("b.smil#p2")), 0);
    EXPECT_EQ(TheAppCore().m_nPendingNavigation, 1);
    // The complete reference is kept, with the par, so that it can be followed once the other
    // volume is there. Until then a.smil stays loaded, and the playback that was running is told
    // to stop.
    EXPECT_EQ(TheAppCore().m_strPendingSmilRef, QStringLiteral("b.smil#p2"));
    EXPECT_EQ(m_view.CountHint(kHintStop), 1);
    EXPECT_EQ(GetFileNamePart(m_pDoc->m_pSmil->GetPath()), QStringLiteral("a.smil"));
}

TEST_F(CNavTest, AFragmentTheFileDoesNotHoldMovesNothing)
{
    // Two kinds of failure: a file that exists but has no such id, and a file that does not exist.
    // After both, file and par must be the old ones, so a failed move may not leave b.smil loaded.
    Load();
    GoTo(QStringLiteral("a.smil#p2"));
    EXPECT_EQ(m_pDoc->NavigateSmilByRef(QStringLiteral("b.smil#gone")), 0);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p2"));
    EXPECT_EQ(m_pDoc->NavigateSmilByRef(QStringLiteral("missing.smil#p1")), 0);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p2"));
}

class CNavBookmarkTest : public CNavTest
{
protected:
    void SetUp() override
    {
        CNavTest::SetUp();
        Load();
        m_fakes.application.m_pBookShelf = nullptr;
        // The document gets a plain pointer to a member of this class, which is destroyed before
        // the document is; TearDown therefore takes it back first.
        m_pDoc->m_pShelfItem = &m_item;
    }
    void TearDown() override
    {
        m_pDoc->m_pShelfItem = nullptr;
        CNavTest::TearDown();
    }
    BOOKMARK* Add(const QString& uri, int time, const QString& navRef = QString())
    {
        auto mark = std::make_unique<BOOKMARK>();
        mark->m_bstrUri = uri;
        mark->m_nTime = time;
        mark->m_bstrNavRef = navRef;
        // The pointer is taken before ownership goes to the bookmark list. It serves to name the
        // mark later and must not be used once that mark has been removed.
        BOOKMARK* raw = mark.get();
        m_item.m_bookmarks.Add(std::move(mark));
        return raw;
    }
    CBookShelfItem m_item;
};

TEST_F(CNavBookmarkTest, AMarkWhoseReferenceFailsGoesToItsHeadingAndSaysSo)
{
    GoTo(QStringLiteral("a.smil#p1"));
    BOOKMARK* broken = Add(QStringLiteral("b.smil#gone"), 95000, QStringLiteral("n2"));
    // The result tells whether the mark's own reference was reached. It is 0 here although the
    // position does move, to the heading the mark names as its nav reference.
    EXPECT_EQ(m_pDoc->GoToMark(broken), 0);
    EXPECT_EQ(CurrentPointId(), QStringLiteral("n2"));
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p1"));
    BOOKMARK* good = Add(QStringLiteral("a.smil#p3"), 60000);
    EXPECT_EQ(m_pDoc->GoToMark(good), 1);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p3"));
    EXPECT_EQ(m_pDoc->GoToMark(nullptr), 0);
}

TEST_F(CNavBookmarkTest, GoToBookmarkLimitsTheIndexAndNoneMovesNowhere)
{
    Add(QStringLiteral("a.smil#p2"), 30000);
    Add(QStringLiteral("b.smil#p2"), 110000);
    GoTo(QStringLiteral("a.smil#p1"));
    EXPECT_EQ(m_pDoc->GoToBookmark(-1), 0);
    EXPECT_EQ(m_pDoc->GoToBookmark(-2), 0);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p1"));
    // There are two marks, so index 7 is brought down to 1, the last, and that one becomes
    // current. Negative indexes are not brought up to 0: they move nowhere.
    EXPECT_EQ(m_pDoc->GoToBookmark(7), 1);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
    EXPECT_EQ(m_item.m_bookmarks.m_nCurBookmark, 1);
}

TEST_F(CNavBookmarkTest, TheBookmarkListRemovesWhatTheUserRemovedAndGoesToTheChosenOne)
{
    Add(QStringLiteral("a.smil#p1"), 0);
    Add(QStringLiteral("a.smil#p2"), 30000);
    Add(QStringLiteral("a.smil#p3"), 60000);
    BOOKMARK* last = Add(QStringLiteral("b.smil#p2"), 110000);
    GoTo(QStringLiteral("a.smil#p1"));
    QMap<int, QString> shown;
    int preselected = 0;
    // The user removes the two middle marks and goes to the last.
    m_fakes.dialogs.m_onBookmarkList = [&](QMap<int, QString>& lines, int& key)
    {
        shown = lines;
        preselected = key;
        lines.remove(2);
        lines.remove(3);
        // The key is the number the line had when the list was shown. The fourth mark is still
        // meant by 4, although it is at index 1 once the two before it are gone. Keys count from
        // 1, which leaves 0 for no choice.
        key = 4;
        return true;
    };
    m_pDoc->OnCommand(32961);
    EXPECT_EQ(shown.size(), 4);
    EXPECT_TRUE(shown.value(1).startsWith(QStringLiteral("1\t")));
    // The list opens on the first mark after the position.
    EXPECT_EQ(preselected, 2);
    // Compares the pointer as well as the count, so that the right two marks were removed and the
    // last one is the same object as before.
    ASSERT_EQ(m_item.m_bookmarks.GetSize(), 2);
    EXPECT_EQ(m_item.m_bookmarks.GetAt(1), last);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));

    // OK without a choice keeps the removals and moves nowhere; Cancel keeps every mark.
    m_fakes.dialogs.m_onBookmarkList = [](QMap<int, QString>& lines, int& key)
    {
        lines.remove(1);
        key = 0;
        return true;
    };
    m_pDoc->OnCommand(32961);
    ASSERT_EQ(m_item.m_bookmarks.GetSize(), 1);
    EXPECT_EQ(m_item.m_bookmarks.GetAt(0), last);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
    m_fakes.dialogs.m_onBookmarkList = [](QMap<int, QString>& lines, int&)
    {
        lines.clear();
        return false;
    };
    m_pDoc->OnCommand(32961);
    EXPECT_EQ(m_item.m_bookmarks.GetSize(), 1);
}

TEST_F(CNavBookmarkTest, NextAndPriorMarkGoByTheMarksAroundThePosition)
{
    Add(QStringLiteral("a.smil#p2"), 30000);
    Add(QStringLiteral("b.smil#p2"), 110000);
    // The position is at 60000, between the marks at 30000 and 110000, and on neither. Prior Mark
    // then starts from the second mark and must reach the one before it, not the mark it stands
    // on.
    GoTo(QStringLiteral("a.smil#p3"));
    m_pDoc->OnCommand(32962);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
    m_pDoc->OnCommand(32963);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p2"));
}

// ---- Pages and lists --------------------------------------------------------------------------------------

TEST_F(CNavTest, PageMovesGoByThePageMapAndAnUnknownLabelMovesNothing)
{
    Load();
    AddPages({"a.smil#p2", "b.smil#p1"});
    GoTo(QStringLiteral("a.smil#p1"));
    m_pDoc->OnCommand(32959);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p2"));
    m_pDoc->OnCommand(32959);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p1"));
    m_pDoc->OnCommand(32958);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p2"));

    m_fakes.dialogs.m_onGotoPage = [](QString& label)
    {
        label = QStringLiteral("2");
        return true;
    };
    m_pDoc->OnCommand(32960);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p1"));
    // Called directly, without the dialog, so the count of dialogs shown stays at the one from the
    // command above.
    EXPECT_EQ(m_pDoc->GoToPage(QStringLiteral("xii")), 0);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p1"));
    EXPECT_EQ(m_fakes.dialogs.m_nGotoPageShown, 1);
}

TEST_F(CNavTest, FromAHeadingBeforeTheFirstPageNextPageGoesToThatPage)
{
    Load();
    // The first page lies at p2, after the heading at p1. If the page held by the heading were
    // taken as already reached, Next Page would skip it and go to b.smil#p2.
    AddPages({"a.smil#p2", "b.smil#p2"});
    // A DAISY 2.02 heading before any page holds the page after it as its own.
    Point(QStringLiteral("n1"))->m_bstrPageRef = QStringLiteral("page_1");
    for (const int command : {32959, 32958})
    {
        SCOPED_TRACE(command);
        ASSERT_EQ(m_pDoc->NavigateNcx(Point(QStringLiteral("n1"))), 1);
        ASSERT_EQ(Where(), QStringLiteral("a.smil#p1"));
        m_pDoc->OnCommand(command);
        // Next Page: the first page; Prior Page: none before the place, which stays.
        EXPECT_EQ(Where(), QString::fromLatin1(command == 32959 ? "a.smil#p2" : "a.smil#p1"));
    }
}

TEST_F(CNavTest, AfterGoToTimeThePageMovesGoOnFromThePageOfTheNewPlace)
{
    Load();
    // The page moves count from the page the new place lies on. 1:55 is in b.smil#p2, on the page
    // that began at b.smil#p1, so the prior page is the one at a.smil#p2 and not the start of the
    // same page. Before the first page there is no prior one, and on the last page no next one; in
    // both cases the place stays.
    AddPages({"a.smil#p2", "b.smil#p1", "b.smil#p3", "c.smil#p1"});
    // Each row: where Go To Time lands (b.smil holds 1:30 to 2:10 in pars of 20, 10 and 10 s), and where the
    // next and the prior page then are.
    const struct
    {
        const char* typed;
        const char* landed;
        const char* next;
        const char* prior;
    } rows[] = {
        {"0:00:10", "a.smil#p1", "a.smil#p2", "a.smil#p1"},
        {"0:01:55", "b.smil#p2", "b.smil#p3", "a.smil#p2"},
        {"0:01:35", "b.smil#p1", "b.smil#p3", "a.smil#p2"},
        {"0:02:15", "c.smil#p1", "c.smil#p1", "b.smil#p3"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.typed);
        for (const bool bNext : {true, false})
        {
            // Done again for each direction, because the first page move has already left the
            // place.
            ASSERT_EQ(GoToTime(QString::fromLatin1(row.typed)), 1);
            ASSERT_EQ(Where(), QString::fromLatin1(row.landed));
            m_pDoc->OnCommand(bNext ? 32959 : 32958);
            EXPECT_EQ(Where(), QString::fromLatin1(bNext ? row.next : row.prior)) << bNext;
        }
    }
}

TEST_F(CNavTest, ANavListCommandPastTheListsShowsNothingAndIsDisabled)
{
    Load();
    CNavList list;
    list.m_bstrClass = QStringLiteral("note");
    CNavTarget target;
    target.m_bstrContent = QStringLiteral("b.smil#p2");
    list.Add(target);
    m_pDoc->m_navLists.Add(list);
    GoTo(QStringLiteral("a.smil#p1"));
    // Would choose the first target if it were asked. It is installed before the command without a
    // list is sent, so that a dialog shown by mistake would be counted and would move the place.
    m_fakes.dialogs.m_onNavList = [](const CNavList&, int& index)
    {
        index = 0;
        return true;
    };
    SCmdState state;
    // The commands number the lists from 33401 on. With a single list 33402 has nothing to show:
    // it is disabled, and when sent all the same it counts as handled but opens no dialog.
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(33402, state));
    EXPECT_FALSE(state.bEnabled);
    EXPECT_TRUE(m_pDoc->OnCommand(33402));
    EXPECT_EQ(m_fakes.dialogs.m_nNavListShown, 0);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p1"));

    ASSERT_TRUE(m_pDoc->OnUpdateCommand(33401, state));
    EXPECT_TRUE(state.bEnabled);
    m_pDoc->OnCommand(33401);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
    EXPECT_EQ(m_view.CountHint(kHintPlay), 1);
}

TEST_F(CNavTest, CommandsThatShowADialogAreDisabledWithoutIt)
{
    Load();
    // A page and a bookmark give the commands something to work on, so that the missing dialog is
    // the only difference between the two checks of each command.
    auto page = std::make_unique<CPagePoint>();
    page->m_bstrId = QStringLiteral("page_1");
    page->m_bstrContent = QStringLiteral("a.smil#p2");
    m_pDoc->m_pageMap.Add(std::move(page));
    CBookShelfItem item;
    item.m_bookmarks.Add(std::make_unique<BOOKMARK>());
    m_pDoc->m_pShelfItem = &item;
    const std::pair<int, int> commands[] = {
        {32960, kDlgGotoPage}, {32961, kDlgBookmarkList}, {33204, kDlgPageInfo}, {33168, kDlgGotoTime}};
    for (const auto& [id, dialog] : commands)
    {
        SCOPED_TRACE(id);
        SCmdState state;
        m_fakes.dialogs.m_absentDialogs.clear();
        ASSERT_TRUE(m_pDoc->OnUpdateCommand(id, state));
        EXPECT_TRUE(state.bEnabled);
        m_fakes.dialogs.m_absentDialogs = {dialog};
        ASSERT_TRUE(m_pDoc->OnUpdateCommand(id, state));
        EXPECT_FALSE(state.bEnabled);
    }
    // The item is local to this test and gone before the fixture is torn down, so the document
    // must not keep its address.
    m_pDoc->m_pShelfItem = nullptr;
}

// ---- Clip edges -------------------------------------------------------------------------------------------

TEST_F(CNavTest, ClipEdgeCommandsReachTheEndsOfTheFileAndNeedAClip)
{
    Load();
    GoTo(QStringLiteral("a.smil#p2"));
    // The file is 100 s long, longer than the par's clip from 30000 to 60000. The two commands are
    // to set the clip to the whole file, from 0 to 100000 ms. The values are read back from the
    // SMIL node, which shows that they were written there and not just kept in the list of clips.
    // No view is told.
    ASSERT_TRUE(LoadMainBuffer(100));

    ASSERT_TRUE(m_pDoc->OnCommand(33118));
    ASSERT_TRUE(m_pDoc->OnCommand(33119));
    AUDIOINFO written;
    m_pDoc->m_pSmil->GetNodeAudioInfo(m_pDoc->m_pSmil->GetCurrentNode(), written);
    EXPECT_EQ(written.m_nClipBegin, 0);
    EXPECT_EQ(written.m_nClipEnd, 100000);
    EXPECT_TRUE(m_view.m_updates.empty());

    // A par without clips: nothing to change, nothing read out of range.
    m_pDoc->m_clips.DeleteAll();
    EXPECT_TRUE(m_pDoc->OnCommand(33118));
    EXPECT_TRUE(m_pDoc->OnCommand(33119));
}

// ---- Finding ----------------------------------------------------------------------------------------------

TEST_F(CNavTest, AdjacentNavPointByLabelGoesForwardOrBack)
{
    Load();
    ASSERT_TRUE(m_pDoc->NavigateNcx(Point(QStringLiteral("n1"))));
    // The search ignores letter case and begins after the current point: from n1a the same word
    // finds n2a, not n1a again. With false it goes back, past "Part two", to n1. A text that no
    // label holds gives null and leaves the place as it was.
    EXPECT_EQ(m_pDoc->GoToAdjacentNavPoint(QStringLiteral("CHAPTER"), true), Point(QStringLiteral("n1a")));
    EXPECT_EQ(m_pDoc->GoToAdjacentNavPoint(QStringLiteral("chapter"), true), Point(QStringLiteral("n2a")));
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
    EXPECT_EQ(m_pDoc->GoToAdjacentNavPoint(QStringLiteral("part one"), false), Point(QStringLiteral("n1")));
    EXPECT_EQ(m_pDoc->GoToAdjacentNavPoint(QStringLiteral("no such"), true), nullptr);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p1"));
}

} // namespace

TEST_F(CNavTest, FoundTextGoesToThePartOfItsElement)
{
    Load();
    // The word "more" is inside an em within a p, and neither has a smilref; the place comes from
    // the level1 around them, b.smil#p2. The word occurs once, so the next search for it finds
    // nothing further and returns 0. "Alpha" lies before that place and is found with the second
    // argument false, the direction back.
    const QString path = m_strFolder + QStringLiteral("text.xml");
    ASSERT_TRUE(WriteTextFile(
        path,
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dtbook version=\"1.1.0\"><head/><book>"
                       "<bodymatter><level1 smilref=\"a.smil#p1\"><p id=\"t1\">Alpha words</p></level1>"
                       "<level1 smilref=\"b.smil#p2\"><p id=\"t2\">Bravo <em>more</em> words</p></level1>"
                       "</bodymatter></book></dtbook>\n")));
    m_pDoc->m_pText = std::make_unique<CBookText>();
    ASSERT_NE(m_pDoc->m_pText->Open(path), 0);
    GoTo(QStringLiteral("a.smil#p1"));
    EXPECT_EQ(m_pDoc->NavigateToTextElement(QStringLiteral("MORE"), true, false), 1);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
    EXPECT_EQ(m_pDoc->NavigateToTextElement(QStringLiteral("MORE"), true, true), 0);
    EXPECT_EQ(m_pDoc->NavigateToTextElement(QStringLiteral("alpha"), false, false), 1);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p1"));
}
