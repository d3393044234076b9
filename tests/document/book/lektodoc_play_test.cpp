/*
 * Exercises the playing side of a book document: choosing and seeking clips, following the current
 * SMIL par to its text and audio, sounding labels and cues, and answering playback and page
 * commands. Most tests write small files, make a par current and call UpdateTextInfo, which
 * reopens the text if needed, rebuilds the clip list and sends hints to the views. Results are
 * read from the document's members, from hints counted by fake views, from recorded prompts and
 * speech, and from the audio control. The document keeps separate main, cue and edit buffers, and
 * each is known by a number that is -1 once closed.
 */
#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/dtbresource.h"
#include "model/common/appcore.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/document/book/doctestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace
{

// A dtbook text whose paragraphs carry the ids given.
QString DtbookText(const QStringList& ids)
{
    // Each id also appears in its paragraph's words, as in "Text t2", so a test can look for a
    // paragraph by attribute or by content.
    QString body;
    for (const QString& id : ids)
        body += QStringLiteral("<p id=\"%1\">Text %1</p>").arg(id);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\" version=\"2005-2\">"
                          "<head><meta name=\"dtb:uid\" content=\"x\"/></head><book><bodymatter><level1>%1"
                          "</level1></bodymatter></book></dtbook>\n")
        .arg(body);
}

// A par with a text reference and a clip, each left out when empty.
QString TextPar(const QString& id, const QString& textRef, const QString& src = QString(), int begin = 0,
                int end = 0)
{
    QString audio;
    if (!src.isEmpty())
        audio = QStringLiteral("<audio src=\"%1\" clipBegin=\"%2ms\" clipEnd=\"%3ms\"/>")
                    .arg(src)
                    .arg(begin)
                    .arg(end);
    const QString text = textRef.isEmpty() ? QString() : QStringLiteral("<text src=\"%1\"/>").arg(textRef);
    // The arg() call with three strings fills all places in one pass, so a percent sign inside the
    // pieces already built is not taken for a placeholder.
    return QStringLiteral("<par id=\"%1\">%2%3</par>\n").arg(id, text, audio);
}

class CPlayTest : public CDocTest
{
protected:
    void SetUp() override
    {
        CDocTest::SetUp();
        // The closing slash is part of the member, since the tests append file names to it
        // directly.
        m_strFolder = MakeTestFolder(QStringLiteral("play")) + QLatin1Char('/');
        m_pDoc->m_bstrBookFolder = m_strFolder;
    }

    // Writes the SMIL file into the book folder and makes it the current one, with the par of the id
    // current.
    void OpenSmil(const QString& body, const QString& currentId)
    {
        const QString path = m_strFolder + QStringLiteral("a.smil");
        ASSERT_TRUE(WriteTextFile(path, SmilText(body)));
        // Each call replaces the SMIL object, so tests that loop over rows start from a freshly
        // read file.
        m_pDoc->m_pSmil = std::make_unique<CSmil>();
        ASSERT_GT(m_pDoc->m_pSmil->Open(path), 0);
        // With an empty id the current node stays where opening the file left it.
        if (!currentId.isEmpty())
        {
            ASSERT_TRUE(m_pDoc->m_pSmil->SetCurrentNode(m_pDoc->m_pSmil->GetParNode(currentId)));
        }
    }

    // A main buffer holding a tone of the length.
    QString LoadMainTone(int ms)
    {
        // The length is part of the file name, so tones of different lengths do not overwrite each
        // other.
        const QString tone = WriteToneWav(QStringLiteral("play-main-%1.wav").arg(ms), ms);
        m_pDoc->m_nMainBuffer = theAudioCtl.CreateBuffer();
        // A fatal assertion can't be used in a function that returns a value, so a failed load is
        // only recorded here and the test goes on.
        EXPECT_EQ(theAudioCtl.Load(m_pDoc->m_nMainBuffer, tone, 0), 1);
        return tone;
    }

    // Begin and end are times within the audio file, not book times. Adding a clip does not change
    // the current index.
    void AddClip(const QString& src, int begin, int end)
    {
        auto clip = std::make_unique<AUDIOINFO>();
        clip->m_bstrSrc = src;
        clip->m_nClipBegin = begin;
        clip->m_nClipEnd = end;
        m_pDoc->m_clips.Add(std::move(clip));
    }

    QString m_strFolder;
};

} // namespace

// GetClip moves the index by a position code and returns the clip reached. When there is none it
// returns null, and at either end the index stays put.
TEST_F(CPlayTest, GetClipStopsAtBothEnds)
{
    for (int i = 0; i < 3; ++i)
        AddClip(QStringLiteral("/book/a.wav"), i * 1000, i * 1000 + 500);
    // An arbitrary buffer number: GetClip writes the main buffer into the clip it returns, which
    // the check on m_nBuffer below relies on.
    m_pDoc->m_nMainBuffer = 7;
    struct SRow
    {
        const char* name;
        int nFrom;
        int nCode;
        bool bClip;
        int nIndexAfter;
    };
    // An unknown code gives no clip and leaves the index at 1. A current index of 5 in a list of
    // three gives no clip either, and the index then reads 2, the last valid one.
    const SRow rows[] = {
        {"prior at the first", 0, kPosPrior, false, 0},
        {"next at the last", 2, kPosNext, false, 2},
        {"next inside", 0, kPosNext, true, 1},
        {"prior inside", 2, kPosPrior, true, 1},
        {"first", 2, kPosFirst, true, 0},
        {"last", 0, kPosLast, true, 2},
        {"current", 1, kPosCurrent, true, 1},
        {"unknown code", 1, 99, false, 1},
        {"current past the end", 5, kPosCurrent, false, 2},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc->m_nClip = row.nFrom;
        const AUDIOINFO* clip = m_pDoc->GetClip(row.nCode);
        EXPECT_EQ(clip != nullptr, row.bClip);
        EXPECT_EQ(m_pDoc->GetClipIndex(), row.nIndexAfter);
        if (clip)
        {
            // The same object as in the list, not a copy; the list goes on owning it.
            EXPECT_EQ(clip, m_pDoc->m_clips.GetAt(row.nIndexAfter));
            EXPECT_EQ(clip->m_nBuffer, 7);
        }
    }
    // An empty list has no valid index: every lookup gives null, and setting an index comes back
    // as 0.
    m_pDoc->m_clips.DeleteAll();
    EXPECT_EQ(m_pDoc->GetClip(kPosFirst), nullptr);
    EXPECT_EQ(m_pDoc->SetClipIndex(4), 0);
}

// Elapsed time counts only what the clips cover, so the gaps between them in the audio file are
// skipped. The return value is the time left over after whole clips are taken off.
TEST_F(CPlayTest, SeekElapsedTimeWalksTheClips)
{
    const QString tone = LoadMainTone(8000);
    AddClip(tone, 0, 1000);
    AddClip(tone, 2000, 3000);
    AddClip(tone, 5000, 6000);
    struct SRow
    {
        const char* name;
        int nTime;
        int nClip;
        int nRemaining;
        int nPosition;
    };
    // For 2500 two clips of 1000 ms are taken off, leaving 500 in the third, which begins at 5000:
    // position 5500. Exactly 1000 belongs to the start of the second clip. For 9000 all three are
    // taken off, 6000 remain, and the position stops at the tone's end, 8000. The value -1 asks
    // for the end and lands on the last clip's beginning.
    const SRow rows[] = {
        {"inside the third clip", 2500, 2, 500, 5500},
        {"at a clip boundary", 1000, 1, 0, 2000},
        {"beyond the total", 9000, 2, 6000, 8000},
        {"the end", -1, 2, 0, 5000},
        {"the start", 0, 0, 0, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc->m_nClip = 0;
        EXPECT_EQ(m_pDoc->SeekElapsedTime(row.nTime), row.nRemaining);
        EXPECT_EQ(m_pDoc->GetClipIndex(), row.nClip);
        EXPECT_NEAR(theAudioCtl.GetPosition(m_pDoc->m_nMainBuffer), row.nPosition, 2);
    }
    // The way back: two whole clips and 500 ms into the third add up to 2500 again.
    m_pDoc->SeekElapsedTime(2500);
    EXPECT_NEAR(m_pDoc->GetElapsedTime(), 2500, 2);
    m_pDoc->m_clips.DeleteAll();
    EXPECT_EQ(m_pDoc->SeekElapsedTime(100), 0);
}

// The search accepts a position within 5 ms of a clip's begin, or of its end when the mark type
// says so. A negative mark type accepts a position inside the clip; other types do not.
TEST_F(CPlayTest, NavigateSmilToPositionMatchesClipBoundsWithinFiveMs)
{
    const QString tone = LoadMainTone(4000);
    OpenSmil(TextPar(QStringLiteral("p1"), QString(), tone, 0, 1000) +
                 TextPar(QStringLiteral("p2"), QString(), tone, 1500, 2500),
             QStringLiteral("p1"));
    struct SRow
    {
        const char* name;
        int nMs;
        int nMarkType;
        bool bFound;
    };
    // The clip of p2 runs from 1500 to 2500. So 1504 is 4 ms off its begin and matches, 1506 is 6
    // ms off and does not, and 2503 is 3 ms past the end and matches only as a clip-end mark.
    const SRow rows[] = {
        {"4 ms after a begin", 1504, 0, true},
        {"6 ms after a begin", 1506, 0, false},
        {"at a clip end, clip-end mark", 2503, kMarkClipEnd, true},
        {"inside, negative mark type", 2000, -1, true},
        {"inside, other mark type", 2000, 0, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row starts at p1, so finding p2 current afterwards proves that the search moved
        // there.
        m_pDoc->m_pSmil->SetCurrentNode(m_pDoc->m_pSmil->GetParNode(QStringLiteral("p1")));
        EXPECT_EQ(m_pDoc->NavigateSmilToPosition(row.nMs, row.nMarkType), row.bFound);
        if (row.bFound)
        {
            EXPECT_EQ(m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("id")),
                      QStringLiteral("p2"));
            // The clip list now belongs to p2, whose single clip has index 0. The buffer is set to
            // the time asked for, not to the clip bound that matched: 1504 stays 1504.
            EXPECT_EQ(m_pDoc->GetClipIndex(), 0);
            EXPECT_EQ(theAudioCtl.GetPosition(m_pDoc->m_nMainBuffer), row.nMs);
        }
    }
}

TEST_F(CPlayTest, UpdateTextInfoOpensTheTextAndSetsItsElement)
{
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.xml"), DtbookText({"t1", "t2"})));
    // The second par is current, so the text must be set to t2; stopping at the first paragraph
    // would fail.
    OpenSmil(TextPar(QStringLiteral("p1"), QStringLiteral("book.xml#t1")) +
                 TextPar(QStringLiteral("p2"), QStringLiteral("book.xml#t2")),
             QStringLiteral("p2"));
    CFakeDocView view;
    m_pDoc->AddView(&view);
    EXPECT_TRUE(m_pDoc->UpdateTextInfo());
    EXPECT_TRUE(m_pDoc->m_bHasText);
    EXPECT_FALSE(m_pDoc->m_bHasAudio);
    ASSERT_TRUE(m_pDoc->m_pText);
    EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t2"));
    EXPECT_EQ(m_pDoc->m_pText->GetAttribute(m_pDoc->m_pText->GetCurrentNode(), QStringLiteral("id")),
              QStringLiteral("t2"));
    // One call sends one hint for the newly opened content and one for the element chosen in it.
    EXPECT_EQ(view.CountHint(kHintTextElement), 1);
    EXPECT_EQ(view.CountHint(kHintTextContent), 1);
    QString html;
    EXPECT_GT(m_pDoc->GetBookHtml(html), 0);
    EXPECT_TRUE(html.contains(QStringLiteral("Text t2")));
    // The document outlives this view, which lives on the stack, so the view is taken off the
    // document's list before it goes.
    m_pDoc->RemoveView(&view);
}

// The file named by the par is never written. The failed text must not be kept in m_texts, and
// views that show text have nothing left to display and are closed.
TEST_F(CPlayTest, AFailingTextLeavesTheBookWithoutTextAndClosesTheTextViews)
{
    OpenSmil(TextPar(QStringLiteral("p1"), QStringLiteral("missing.xml#t1")), QStringLiteral("p1"));
    CRecordingPrompt prompt;
    // Views built with a document and a kind are on its view list without a call to AddView, which
    // is why exactly one is left after the text view closes.
    CFakeDocView text(*m_pDoc, kViewKindText);
    CFakeDocView contents(*m_pDoc, kViewKindContents);
    EXPECT_FALSE(m_pDoc->UpdateTextInfo());
    EXPECT_FALSE(m_pDoc->m_bHasText);
    EXPECT_FALSE(m_pDoc->m_pText);
    EXPECT_TRUE(m_pDoc->m_texts.IsEmpty());
    EXPECT_TRUE(text.m_bClosed);
    EXPECT_FALSE(contents.m_bClosed);
    ASSERT_EQ(m_pDoc->GetViews().size(), 1u);
    // No audio and no text: the transport is told to stop.
    EXPECT_EQ(contents.CountHint(kHintStop), 1);
}

TEST_F(CPlayTest, ATextThatFailedIsToldOnceAndTriedAgainOnlyOnceItHasChanged)
{
    // Every par of a DAISY 2.02 book points into one XHTML file: a file that cannot be imported fails the
    // same way at each par, and the book goes on without text. Once the file has changed it is read again.
    const QString content = m_strFolder + QStringLiteral("content.html");
    const QString missing = m_strFolder + QStringLiteral("missing.xml");
    QString pars;
    for (int i = 1; i <= 3; ++i)
        pars += TextPar(QStringLiteral("p%1").arg(i), QStringLiteral("content.html#t%1").arg(i));
    for (int i = 4; i <= 5; ++i)
        pars += TextPar(QStringLiteral("p%1").arg(i), QStringLiteral("missing.xml#t%1").arg(i));
    // Comes back to content.html after missing.xml has failed in between, so remembering only the
    // latest failure would not be enough to stay quiet.
    pars += TextPar(QStringLiteral("p6"), QStringLiteral("content.html#t1"));
    // The file exists but is empty, so it is the import that fails, not the opening of a missing
    // file.
    ASSERT_TRUE(WriteTextFile(content, QString()));
    OpenSmil(pars, QString());
    CRecordingPrompt prompt;
    // Returns what UpdateTextInfo returns: true when the par's text could be opened, false when it
    // failed now or was already known to fail.
    const auto moveTo = [this](int par)
    {
        m_pDoc->m_pSmil->SetCurrentNode(m_pDoc->m_pSmil->GetParNode(QStringLiteral("p%1").arg(par)));
        return m_pDoc->UpdateTextInfo();
    };
    for (int par = 1; par <= 3; ++par)
    {
        EXPECT_FALSE(moveTo(par)) << par;
        EXPECT_FALSE(m_pDoc->m_bHasText) << par;
    }
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_TRUE(prompt.Texts()[0].startsWith(QStringLiteral("ERROR! Failed to import HTML from '") + content))
        << prompt.Texts()[0].toStdString();
    // Another file that fails is told of in its turn, once.
    const size_t before = prompt.Texts().size();
    EXPECT_FALSE(moveTo(4));
    EXPECT_FALSE(moveTo(5));
    EXPECT_LE(prompt.Texts().size(), before + 1);
    EXPECT_FALSE(moveTo(6));
    EXPECT_LE(prompt.Texts().size(), before + 1);

    // Mended, the file is read at the next par that points into it; the missing file, made, likewise.
    ASSERT_TRUE(WriteTextFile(content, QStringLiteral("<html><head><title>T</title></head><body>"
                                                      "<p id=\"t1\">One</p><p id=\"t2\">Two</p>"
                                                      "<p id=\"t3\">Three</p></body></html>")));
    // Goes straight to p2, so the mended file has to be read again and the element set by that
    // par's own id.
    EXPECT_TRUE(moveTo(2));
    EXPECT_TRUE(m_pDoc->m_bHasText);
    EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t2"));
    ASSERT_TRUE(WriteTextFile(missing, DtbookText({"t4", "t5"})));
    EXPECT_TRUE(moveTo(5));
    EXPECT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t5"));
}

// Only one text is current at a time. Leaving a modified one for another file has to write it to
// disk first, or the edit would be lost.
TEST_F(CPlayTest, MovingToAnotherTextFileKeepsTheEditsOfTheCurrentOne)
{
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("one.xml"), DtbookText({"a1"})));
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("two.xml"), DtbookText({"b1"})));
    OpenSmil(TextPar(QStringLiteral("p1"), QStringLiteral("one.xml#a1")) +
                 TextPar(QStringLiteral("p2"), QStringLiteral("two.xml#b1")),
             QStringLiteral("p1"));
    ASSERT_TRUE(m_pDoc->UpdateTextInfo());
    m_pDoc->m_pText->SetElementText(QStringLiteral("Edited words"));
    // Makes sure the edit counts as a change; an unmodified text would give the save nothing to
    // prove.
    ASSERT_TRUE(m_pDoc->m_pText->IsModified());

    m_pDoc->m_pSmil->SetCurrentNode(m_pDoc->m_pSmil->GetParNode(QStringLiteral("p2")));
    ASSERT_TRUE(m_pDoc->UpdateTextInfo());
    EXPECT_EQ(m_pDoc->m_pText->GetPath(), m_strFolder + QStringLiteral("two.xml"));
    EXPECT_TRUE(
        ReadTextFile(m_strFolder + QStringLiteral("one.xml")).contains(QStringLiteral("Edited words")));
}

// Without clips, a par can only go on by speech, and that needs both a text and m_bAllowTts. In
// the other cases the views are told to stop, since nothing would ever end the par.
TEST_F(CPlayTest, AParWithoutClipsStopsUnlessItHasTextToSpeak)
{
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.xml"), DtbookText({"t1"})));
    struct SRow
    {
        const char* name;
        bool bText;
        bool bAllowTts;
        int nStops;
    };
    const SRow rows[] = {
        {"no text", false, true, 1},
        {"text, speech not allowed", true, false, 1},
        {"text, speech allowed", true, true, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The par without text is built by hand because the row must have neither a text reference
        // nor an audio element.
        OpenSmil(row.bText ? TextPar(QStringLiteral("p1"), QStringLiteral("book.xml#t1"))
                           : QStringLiteral("<par id=\"p1\"/>"),
                 QStringLiteral("p1"));
        m_pDoc->m_bAllowTts = row.bAllowTts;
        CFakeDocView view;
        m_pDoc->AddView(&view);
        m_pDoc->UpdateTextInfo();
        EXPECT_EQ(view.CountHint(kHintStop), row.nStops);
        EXPECT_EQ(view.CountHint(kHintAudioClip), 0);
        m_pDoc->RemoveView(&view);
    }
}

// Both clips sit inside one par, so they go into one list and the views get a single audio hint,
// not one for each clip.
TEST_F(CPlayTest, UpdateTextInfoListsTheParClipsAndKeepsTheFirstClipOffset)
{
    const QString tone = LoadMainTone(3000);
    OpenSmil(QStringLiteral("<par id=\"p1\"><seq><audio src=\"%1\" clipBegin=\"0ms\" clipEnd=\"1000ms\"/>"
                            "<audio src=\"%1\" clipBegin=\"1000ms\" clipEnd=\"2000ms\"/></seq></par>\n")
                 .arg(tone),
             QStringLiteral("p1"));
    CFakeDocView view;
    m_pDoc->AddView(&view);
    EXPECT_TRUE(m_pDoc->UpdateTextInfo());
    EXPECT_TRUE(m_pDoc->m_bHasAudio);
    ASSERT_EQ(m_pDoc->m_clips.GetSize(), 2);
    EXPECT_EQ(view.CountHint(kHintAudioClip), 1);
    // A second update of the same par rebuilds the list and returns to clip 0. The buffer's
    // position, 400 ms, is kept in m_nFirstClipOffset; otherwise the place within the clip would
    // be lost.
    theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, 400);
    m_pDoc->m_nClip = 1;
    m_pDoc->UpdateTextInfo();
    EXPECT_EQ(m_pDoc->m_nFirstClipOffset, 400);
    EXPECT_EQ(m_pDoc->GetClipIndex(), 0);
    m_pDoc->RemoveView(&view);
}

// The command steps to the next mode and goes from the last back to the first. A stored value
// outside the modes must still lead to a valid one.
TEST_F(CPlayTest, PlaybackModeCyclesAndSpeaksTheMode)
{
    struct SRow
    {
        const char* name;
        int nFrom;
        int nTo;
    };
    // The value 5 falls back to audio only. The value -1 moves on to audio with speech, just as if
    // the first mode had been set.
    const SRow rows[] = {
        {"last wraps", kPlaybackTtsOnly, kPlaybackAudioOnly},
        {"first advances", kPlaybackAudioOnly, kPlaybackAudioWithTts},
        {"below the range", 5, kPlaybackAudioOnly},
        {"negative counts as above", -1, kPlaybackAudioWithTts},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc->m_nPlaybackMode = row.nFrom;
        ASSERT_TRUE(m_pDoc->OnCommand(kCmdCyclePlaybackMode));
        EXPECT_EQ(m_pDoc->m_nPlaybackMode, row.nTo);
    }
    // Spoken without the line break the string ends with.
    EXPECT_EQ(m_fakes.speech.m_spoken.last(), QStringLiteral("Audio with available text-to-speech."));
}

// Neither label has a recording, so speech is the only way to sound it. A heading then needs
// self-voicing, while a page number does without it.
TEST_F(CPlayTest, HeadingWithoutAudioIsSpokenOnlyWhenSelfVoicingThePageAlways)
{
    auto root = std::make_unique<CNavPoint>();
    root->m_bstrId = QStringLiteral("n1");
    root->m_label.m_bstrText = QStringLiteral("Chapter one");
    m_pDoc->m_navMap.SetRootNavPoint(std::move(root));
    m_pDoc->m_navMap.SetCurrentNavPoint(m_pDoc->m_navMap.GetRootNavPoint());
    auto page = std::make_unique<CPagePoint>();
    page->m_bstrId = QStringLiteral("page1");
    page->m_label.m_bstrText = QStringLiteral("12");
    m_pDoc->m_pageMap.Add(std::move(page));
    m_pDoc->m_pageMap.m_nCurrent = 0;

    m_pDoc->PlayNavHeading();
    m_pDoc->PlayPageAudio();
    // The heading was asked for first and said nothing; only the page number was spoken.
    EXPECT_EQ(m_fakes.speech.m_spoken, QStringList{QStringLiteral("12")});
    m_fakes.speech.m_bSelfVoicing = true;
    m_pDoc->PlayNavHeading();
    EXPECT_EQ(m_fakes.speech.m_spoken.last(), QStringLiteral("Chapter one"));
    // A document no longer alive stays silent, so the count remains at the two texts spoken
    // before.
    m_pDoc->m_bAlive = false;
    m_pDoc->PlayPageAudio();
    EXPECT_EQ(m_fakes.speech.m_spoken.size(), 2);
}

TEST_F(CPlayTest, ANotificationOfAnotherOwnersBufferLeavesThatBufferAlone)
{
    // The next book's main buffer and a dialog's preview buffer: this document hears their notifications too.
    CLektoDoc next;
    next.m_nMainBuffer = theAudioCtl.CreateBuffer();
    int preview = theAudioCtl.CreateBuffer();
    // Neither number belongs to one of this document's buffers. Acting on it would close audio
    // that someone else is still using.
    m_pDoc->OnAudioNotify(next.m_nMainBuffer, 0, 0);
    m_pDoc->OnAudioNotify(preview, 0, 0);
    EXPECT_TRUE(theAudioCtl.HasBuffer(next.m_nMainBuffer));
    EXPECT_TRUE(theAudioCtl.HasBuffer(preview));
    // No document holds this buffer, so the test closes it itself.
    theAudioCtl.CloseBuffer(preview);
}

// A notification for the cue or edit buffer closes it and sets its number to -1; the main buffer
// survives its own. Playing a label afterwards has to create a new cue buffer instead of using the
// closed one.
TEST_F(CPlayTest, ALabelStillPlaysAfterANotificationClosedTheCueBuffer)
{
    const QString tone = WriteToneWav(QStringLiteral("play-label.wav"), 1500);
    auto page = std::make_unique<CPagePoint>();
    page->m_label.m_bstrText = QStringLiteral("3");
    page->m_label.m_audio.m_bstrSrc = tone;
    page->m_label.m_audio.m_nClipBegin = 0;
    page->m_label.m_audio.m_nClipEnd = 800;
    m_pDoc->m_pageMap.Add(std::move(page));
    m_pDoc->m_pageMap.m_nCurrent = 0;
    m_pDoc->m_nMainBuffer = theAudioCtl.CreateBuffer();
    const int mainBuffer = m_pDoc->m_nMainBuffer;

    // Copied first, because the member is overwritten with -1 and the old number is still needed
    // to ask whether the buffer is gone.
    const int oldCue = m_pDoc->m_nCueBuffer;
    m_pDoc->OnAudioNotify(oldCue, 0, 0);
    EXPECT_EQ(m_pDoc->m_nCueBuffer, -1);
    EXPECT_FALSE(theAudioCtl.HasBuffer(oldCue));
    m_pDoc->OnAudioNotify(m_pDoc->m_nEditBuffer, 0, 0);
    EXPECT_EQ(m_pDoc->m_nEditBuffer, -1);
    m_pDoc->OnAudioNotify(mainBuffer, 0, 0);
    EXPECT_EQ(m_pDoc->m_nMainBuffer, mainBuffer);
    EXPECT_TRUE(theAudioCtl.HasBuffer(mainBuffer));

    // Counting starts afresh, so the single SetPlayRange found below can only come from this
    // label.
    m_pEngine->ResetCalls();
    m_pDoc->PlayPageAudio();
    ASSERT_GE(m_pDoc->m_nCueBuffer, 0);
    EXPECT_EQ(theAudioCtl.GetBufferPath(m_pDoc->m_nCueBuffer), tone);
    // The label covers 0 to 800 ms of a 1500 ms tone, so it must be played as a range. As it has a
    // recording, nothing is spoken.
    EXPECT_EQ(m_pEngine->Calls(QStringLiteral("SetPlayRange")), 1);
    EXPECT_TRUE(m_fakes.speech.m_spoken.isEmpty());
}

// The engine loads no file into a busy buffer: a label asked for while a cue still plays replaces the cue.
TEST_F(CPlayTest, ALabelReplacesACueThatStillPlays)
{
    // Two separate files, so the path of the cue buffer tells which of them is loaded.
    const QString first = WriteToneWav(QStringLiteral("cue-first.wav"), 1500);
    const QString second = WriteToneWav(QStringLiteral("cue-second.wav"), 1500);
    auto page = std::make_unique<CPagePoint>();
    page->m_label.m_bstrText = QStringLiteral("3");
    page->m_label.m_audio.m_bstrSrc = first;
    page->m_label.m_audio.m_nClipBegin = 0;
    page->m_label.m_audio.m_nClipEnd = 800;
    m_pDoc->m_pageMap.Add(std::move(page));
    m_pDoc->m_pageMap.m_nCurrent = 0;
    m_pDoc->m_nMainBuffer = theAudioCtl.CreateBuffer();

    m_pDoc->PlayPageAudio();
    ASSERT_GE(m_pDoc->m_nCueBuffer, 0);
    ASSERT_EQ(theAudioCtl.GetBufferPath(m_pDoc->m_nCueBuffer), first);
    // The case depends on the first cue still sounding. Were the buffer idle, the second load
    // would succeed without replacing anything.
    ASSERT_TRUE(theAudioCtl.IsBufferBusy(m_pDoc->m_nCueBuffer));

    // The same page now names the other file, so the second call asks for a different recording
    // without any move between pages.
    m_pDoc->m_pageMap.GetFirstPage()->m_label.m_audio.m_bstrSrc = second;
    m_pDoc->PlayPageAudio();
    EXPECT_EQ(theAudioCtl.GetBufferPath(m_pDoc->m_nCueBuffer), second);
}

// A resource address is a file path, # and an XPath expression. The result may be null, an empty
// object, or one with text, audio or both, and the caller owns it.
TEST_F(CPlayTest, GetResourceReadsItemsAndReportsWhatIsMissing)
{
    const QString res = m_strFolder + QStringLiteral("cues.res");
    ASSERT_TRUE(
        WriteTextFile(res, QStringLiteral("<resources><item id=\"a\"><text> Hello. </text>"
                                          "<audio src=\"a.wav\" clipBegin=\"0ms\" clipEnd=\"500ms\"/></item>"
                                          "<item id=\"b\"><audio src=\"b.wav\"/></item></resources>\n")));
    struct SRow
    {
        const char* name;
        QString strItem;
        bool bObject;
        QString strText;
        QString strAudio;
        QStringList prompts;
    };
    // The text is trimmed, so " Hello. " becomes "Hello.", and audio names get the resource file's
    // folder. An item without text is reported but still gives its audio. An unknown item gives an
    // empty object and a prompt, an address without # an empty object and no prompt, and only a
    // file that can't be loaded gives null.
    const SRow rows[] = {
        {"item",
         res + QStringLiteral("#//*[@id='a']"),
         true,
         QStringLiteral("Hello."),
         m_strFolder + QStringLiteral("a.wav"),
         {}},
        {"no text",
         res + QStringLiteral("#//*[@id='b']"),
         true,
         QString(),
         m_strFolder + QStringLiteral("b.wav"),
         {QStringLiteral("Text node not found.")}},
        {"no such item",
         res + QStringLiteral("#//*[@id='zz']"),
         true,
         QString(),
         QString(),
         {QStringLiteral("Resource not found.")}},
        {"without #", res, true, QString(), QString(), {}},
        {"missing file",
         m_strFolder + QStringLiteral("none.res#//*[@id='a']"),
         false,
         QString(),
         QString(),
         {QStringLiteral("File not loaded.")}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new recorder for each row, so the comparison at the end of the row sees only that
        // row's prompts.
        CRecordingPrompt prompt;
        std::unique_ptr<CDtbResource> item = m_pDoc->GetResource(row.strItem);
        EXPECT_EQ(item != nullptr, row.bObject);
        if (item)
        {
            EXPECT_EQ(item->m_strText, row.strText);
            EXPECT_EQ(item->m_audio.m_bstrSrc, row.strAudio);
            if (!row.strAudio.isEmpty())
            {
                // Resource audio is meant for the cue buffer, so playing it leaves the main buffer
                // and the reading position alone.
                EXPECT_EQ(item->m_audio.m_nBuffer, m_pDoc->m_nCueBuffer);
            }
        }
        EXPECT_EQ(prompt.Texts(), row.prompts);
    }
}

TEST_F(CPlayTest, BookEndCuesPlayTheInstalledRecordings)
{
    // The cues come from a real data file in the program folder. Without it the rows below would
    // fail with less telling messages, so the test stops here.
    ASSERT_TRUE(QFile::exists(TheAppCore().GetProgramFolder() + QStringLiteral("vx.res")))
        << "the cue file is copied into the build tree's data folder";
    struct SRow
    {
        const char* name;
        // A pointer to member lets both cues run through the same checks.
        void (CLektoDoc::*pPlay)();
        QString strText;
        QString strFile;
    };
    const SRow rows[] = {
        {"beginning", &CLektoDoc::PlayBeginningOfBook, QStringLiteral("Beginning of book."),
         QStringLiteral("beginning_of_book.wav")},
        {"end", &CLektoDoc::PlayEndOfBook, QStringLiteral("End of book."), QStringLiteral("end_of_book.wav")},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        CRecordingPrompt prompt;
        // What the views do on the stop hint the cue sends first.
        theAudioCtl.Stop();
        // The flag is cleared before each row, so finding it set shows that this row's call did
        // it.
        m_pDoc->m_bCuePlayed = false;
        m_pEngine->ResetCalls();
        (m_pDoc.get()->*row.pPlay)();
        EXPECT_TRUE(m_pDoc->m_bCuePlayed);
        EXPECT_TRUE(prompt.Texts().isEmpty()) << prompt.Texts().join(QLatin1Char('\n')).toStdString();
        // The cue's text goes to the status line as well, and the recording is played as a range
        // of the cue buffer.
        EXPECT_EQ(m_fakes.frame.m_statusTexts.last(), row.strText);
        EXPECT_TRUE(theAudioCtl.GetBufferPath(m_pDoc->m_nCueBuffer).endsWith(row.strFile));
        EXPECT_EQ(m_pEngine->Calls(QStringLiteral("SetPlayRange")), 1);
    }
}

// Each toggle changes the member or stored setting and shows up as the command's check mark. The
// first two start switched on, so one command turns them off.
TEST_F(CPlayTest, TogglesWriteTheirSettingsAndTellTheViews)
{
    CFakeDocView view;
    m_pDoc->AddView(&view);
    SCmdState state;
    ASSERT_TRUE(m_pDoc->OnCommand(kCmdAllowTts));
    EXPECT_FALSE(m_pDoc->m_bAllowTts);
    EXPECT_FALSE(ReadSetting(kTtsAllow));
    m_pDoc->OnUpdateCommand(kCmdAllowTts, state);
    EXPECT_FALSE(state.bChecked);
    EXPECT_EQ(m_fakes.speech.m_spoken.last(), QStringLiteral("Off"));

    // The list is emptied so that it holds only what the next command says: the setting's name,
    // then its new state, as two separate texts.
    m_fakes.speech.m_spoken.clear();
    ASSERT_TRUE(m_pDoc->OnCommand(kCmdAutoAdvance));
    EXPECT_EQ(m_fakes.speech.m_spoken, (QStringList{QStringLiteral("Auto advance"), QStringLiteral("Off")}));
    EXPECT_FALSE(m_pDoc->m_bAutoAdvance);
    EXPECT_FALSE(ReadSetting(kAutoAdvance));
    m_pDoc->OnUpdateCommand(kCmdAutoAdvance, state);
    EXPECT_FALSE(state.bChecked);

    ASSERT_TRUE(m_pDoc->OnCommand(kCmdSentences));
    EXPECT_TRUE(ReadSetting(kSentences));
    m_pDoc->OnUpdateCommand(kCmdSentences, state);
    EXPECT_TRUE(state.bChecked);
    // Three commands were run, yet the views get only two settings hints in all.
    EXPECT_EQ(view.CountHint(kHintSettings), 2);
    m_pDoc->RemoveView(&view);
}

TEST_F(CPlayTest, PageCommandsFollowThePageMap)
{
    struct SRow
    {
        const char* name;
        int nPages;
        int nCurrent;
        bool bGoto;
        bool bNext;
        bool bPrevious;
    };
    // Go to and page info need at least one page. Next is off at the last page, index 2 of 3, and
    // previous is off at index 0.
    const SRow rows[] = {
        {"no pages", 0, -1, false, false, false},
        {"at the first", 3, 0, true, true, false},
        {"in the middle", 3, 1, true, true, true},
        {"at the last", 3, 2, true, false, true},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The rows share one document, so pages left over from the row before would falsify the
        // count.
        m_pDoc->m_pageMap.DeleteAll();
        for (int i = 0; i < row.nPages; ++i)
            m_pDoc->m_pageMap.Add(std::make_unique<CPagePoint>());
        // Set after the pages are added, so the row's value is what the queries see; -1 goes with
        // an empty map.
        m_pDoc->m_pageMap.m_nCurrent = row.nCurrent;
        SCmdState state;
        m_pDoc->OnUpdateCommand(kCmdGotoPage, state);
        EXPECT_EQ(state.bEnabled, row.bGoto);
        m_pDoc->OnUpdateCommand(kCmdPageInfo, state);
        EXPECT_EQ(state.bEnabled, row.bGoto);
        m_pDoc->OnUpdateCommand(kCmdNextPage, state);
        EXPECT_EQ(state.bEnabled, row.bNext);
        m_pDoc->OnUpdateCommand(kCmdPreviousPage, state);
        EXPECT_EQ(state.bEnabled, row.bPrevious);
    }
    // The move is the document's navigate command: with pages it asks for one with the Go To Page dialog.
    EXPECT_TRUE(m_pDoc->OnCommand(kCmdGotoPage));
    // The last row left three pages in the map, which the dialog needs in order to be shown.
    EXPECT_EQ(m_fakes.dialogs.m_nGotoPageShown, 1);
}

// Hours, minutes and seconds are always all named, with the singular only for exactly 1, so 0
// takes the plural. Milliseconds are cut off, not rounded.
TEST_F(CPlayTest, FormatDurationSpellsTheTimeOrTheFallback)
{
    const struct
    {
        int ms;
        const char* text;
    } rows[] = {
        {3723999, "1 hour, 2 minutes and 3 seconds."}, {7261000, "2 hours, 1 minute and 1 second."},
        {0, "0 hours, 0 minutes and 0 seconds."},      {999, "0 hours, 0 minutes and 0 seconds."},
        {1000, "0 hours, 0 minutes and 1 second."},    {36059000, "10 hours, 0 minutes and 59 seconds."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CLektoDoc::FormatDuration(row.ms, -1, QStringLiteral("End")), QString::fromLatin1(row.text))
            << row.ms;
    // A negative time has no duration to spell, so the fallback text is returned, or an empty
    // string when none is given.
    EXPECT_EQ(CLektoDoc::FormatDuration(-1, -1, QStringLiteral("Beginning")), QStringLiteral("Beginning"));
    EXPECT_EQ(CLektoDoc::FormatDuration(-1, -1), QStringLiteral(""));
}
