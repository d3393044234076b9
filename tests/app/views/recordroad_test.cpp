// A book made from nothing, recorded and marked through the audio view on the fake engine's manual clock:
// recording starts at once, every mark made while recording starts a new par that the recording goes on into,
// no recorded time is lost, and the saved book validates.

#include "app/views/vxaudioview.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/appcore.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/records/audioinfo.h"
#include "model/smil/smil.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/document/book/doctestutil.h"
#include "tests/support/bookcheck.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The book's version comes from "Defaults" ("Format"): each test runs on a Z39.86-2002 and a 2005 book.
class RecordRoadTest : public CDocFolderTest, public ::testing::WithParamInterface<const char*>
{
protected:
    bool Is2005() const { return QString::fromLatin1(GetParam()).contains(QLatin1String("2005")); }
    void SetUp() override
    {
        CDocFolderTest::SetUp();
        WriteSetting(kDefaultFormat, QString::fromLatin1(GetParam()));
        // No pre-roll: the clock runs the takes alone.
        TheAppCore().WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Pre/Post Roll Interval"),
                                        QStringLiteral("0"));
        theAudioCtl.SetPrePostRoll();
        m_pEngine->Clock().SetInputLevel(0.25f);
        m_pDoc->m_bAutoPlay = false;
        m_pDoc->CreateBookFiles(QStringLiteral("Narrated"), QStringLiteral("us_twk_road"),
                                QStringLiteral("narrated"), m_strFolder + QStringLiteral("book"), 3001);
        ASSERT_NE(m_pDoc->m_pPackage, nullptr);
        m_pView = std::make_unique<CVxAudioView>(*m_pDoc, theAudioCtl);
        // The commands the view sends reach the document as the frame's router would pass them.
        m_pView->SetCommandSink(
            [this](int id)
            {
                if (id == AudioViewCmd::kAutoAdvance)
                    m_pDoc->m_bAutoAdvance = !m_pDoc->m_bAutoAdvance;
                else if (id >= kCmdNewLevel1 && id <= kCmdNewPage)
                    m_pDoc->OnCommand(id);
            });
        m_prompt.Clear();
    }
    void TearDown() override
    {
        m_pView.reset();
        CDocFolderTest::TearDown();
    }
    QString Package() const { return m_pDoc->m_pPackage->GetPath(); }
    // What an independent reading of the saved NCX finds.
    struct SNcxReading
    {
        std::vector<QXmlStreamAttributes> pages;
        std::vector<std::pair<int, int>> pageClips;
        QStringList labels;
        int navLists = 0;
        int pageTargets = 0;
    };
    static SNcxReading ReadNcx(const QString& path)
    {
        SNcxReading out;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        QXmlStreamReader xml(&file);
        bool inPage = false;
        bool inPageNavList = false;
        bool inLabelText = false;
        while (!xml.atEnd())
        {
            xml.readNext();
            const QStringView name = xml.name();
            if (xml.isStartElement())
            {
                if (name == QLatin1String("pageTarget") ||
                    (name == QLatin1String("navTarget") && inPageNavList))
                {
                    inPage = true;
                    out.pages.push_back(xml.attributes());
                    out.pageTargets += name == QLatin1String("pageTarget") ? 1 : 0;
                }
                else if (name == QLatin1String("navList"))
                {
                    ++out.navLists;
                    inPageNavList =
                        xml.attributes().value(QLatin1String("class")) == QLatin1String("pagenum");
                }
                else if (name == QLatin1String("navLabel"))
                    out.labels.append(QString());
                else if (name == QLatin1String("text") && !out.labels.isEmpty())
                    inLabelText = true;
                else if (name == QLatin1String("audio") && inPage)
                    out.pageClips.emplace_back(
                        ClockTextToMs(xml.attributes().value(QLatin1String("clipBegin")).toString()),
                        ClockTextToMs(xml.attributes().value(QLatin1String("clipEnd")).toString()));
            }
            else if (xml.isEndElement())
            {
                if (name == QLatin1String("pageTarget") || name == QLatin1String("navTarget"))
                    inPage = false;
                else if (name == QLatin1String("navList"))
                    inPageNavList = false;
                else if (name == QLatin1String("text"))
                    inLabelText = false;
            }
            else if (xml.isCharacters() && inLabelText)
                out.labels.last() += xml.text();
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        return out;
    }
    // Every clip of the SMIL file in document order, as (begin, end) in ms.
    std::vector<std::pair<int, int>> SavedClips() const
    {
        std::vector<std::pair<int, int>> clips;
        QFile file(m_pDoc->m_pSmil->GetPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("audio"))
                clips.emplace_back(
                    ClockTextToMs(xml.attributes().value(QLatin1String("clipBegin")).toString()),
                    ClockTextToMs(xml.attributes().value(QLatin1String("clipEnd")).toString()));
        return clips;
    }
    static int ClockTextToMs(QString text)
    {
        if (text.endsWith(QLatin1String("ms")))
            return text.chopped(2).toInt();
        const QStringList parts = text.split(QLatin1Char(':'));
        double seconds = 0;
        for (const QString& part : parts)
            seconds = seconds * 60 + part.toDouble();
        return qRound(seconds * 1000);
    }

    // Saves the book and expects one par per take, in order, each clip beginning where the one before ended,
    // and a book that validates.
    template <size_t N> void SaveAndExpectTakes(const int (&takes)[N])
    {
        ASSERT_TRUE(m_pDoc->OnSave()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
        const auto clips = SavedClips();
        ASSERT_EQ(clips.size(), N);
        int begin = 0;
        for (size_t i = 0; i < clips.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_NEAR(clips[i].first, begin, 5);
            EXPECT_NEAR(clips[i].second, begin + takes[i], 5);
            begin += takes[i];
        }
        VX_EXPECT_ZEDVAL(Package());
    }

    // F6, ms of audio, F4.
    void RecordFor(int ms)
    {
        ASSERT_TRUE(m_pView->Record(false));
        m_pEngine->Clock().Advance(ms);
        m_pView->StopTransport();
        ASSERT_EQ(m_pDoc->m_nTransport, kTransportStateIdle);
    }
    // The saved SMIL file's pars as a player reads them: how many child elements each holds.
    std::vector<int> SavedParChildren() const
    {
        std::vector<int> pars;
        QFile file(m_pDoc->m_pSmil->GetPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        int depth = 0;
        std::vector<std::pair<int, size_t>> open; // the depth and index of each open par
        while (!xml.atEnd())
        {
            xml.readNext();
            if (xml.isStartElement())
            {
                ++depth;
                if (!open.empty() && open.back().first == depth - 1)
                    ++pars[open.back().second];
                if (xml.name() == QLatin1String("par"))
                {
                    open.emplace_back(depth, pars.size());
                    pars.push_back(0);
                }
            }
            else if (xml.isEndElement())
            {
                if (!open.empty() && open.back().first == depth)
                    open.pop_back();
                --depth;
            }
        }
        return pars;
    }
    // The pars of the open book that hold audio.
    int ParsWithAudio() const
    {
        CXmlNodeList pars;
        m_pDoc->m_pSmil->SelectNodes(QStringLiteral("//par[audio]"), pars);
        return static_cast<int>(pars.size());
    }
    // Saves and reads the files back: every par holds something, every reference resolves, and the SMIL file
    // has exactly the pars of the open book that hold audio.
    void SaveAndCheck()
    {
        ASSERT_TRUE(m_pDoc->OnSave()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
        const std::vector<int> pars = SavedParChildren();
        EXPECT_EQ(static_cast<int>(pars.size()), ParsWithAudio());
        for (const int children : pars)
            EXPECT_GT(children, 0);
        EXPECT_TRUE(BookResolvesInItsFolder(Package()));
    }
    // The par holding the main buffer's position ms: current, with the position there.
    void GoToAudio(int ms)
    {
        CXmlNodeList audios;
        m_pDoc->m_pSmil->SelectNodes(QStringLiteral("//audio"), audios);
        for (const CXmlNode& audio : audios)
        {
            AUDIOINFO clip;
            m_pDoc->m_pSmil->GetNodeAudioInfo(audio, clip);
            if (clip.m_nClipBegin <= ms && ms < clip.m_nClipEnd)
            {
                const CXmlNode par = m_pDoc->m_pSmil->GetParentNode(audio);
                ASSERT_GT(m_pDoc->NavigateSmilByRef(m_pDoc->m_pSmil->GetPath() + QLatin1Char('#') +
                                                    m_pDoc->m_pSmil->GetAttribute(par, QStringLiteral("id"))),
                          0);
                theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, ms);
                return;
            }
        }
        FAIL() << "no clip holds " << ms;
    }
    // Marks of every kind, stopped or playing: inside a clip each divides it there; at the start of a clip
    // and within 50 ms of the end of the audio nothing can be divided off, and in a book without text the
    // mark waits for the next recording. After each mark the saved book holds no empty par and resolves;
    // ZedVal judges the last save, after a recording filled the last waiting mark.
    void MarkAtEachPlace(bool bPlaying)
    {
        RecordFor(8000);
        const int commands[] = {kCmdNewLevel1, kCmdNewParagraph, kCmdNewSpecial, kCmdNewPage,
                                kCmdNewLevel1 + 1};
        const struct
        {
            const char* name;
            int first; // the position of the first mark (ms in the audio)
            int step;  // how far each next mark lies after it
            bool bWaits;
        } places[] = {
            {"inside a clip", 1000, 1000, false},
            {"at the start of a clip", 5000, 0, true},
            {"40 ms before the end of the audio", 7960, 0, true},
        };
        int marks = 0;
        for (const auto& place : places)
            for (size_t i = 0; i < std::size(commands); ++i)
            {
                const int position = place.first + static_cast<int>(i) * place.step;
                SCOPED_TRACE(std::string(place.name) + " " + std::to_string(commands[i]));
                GoToAudio(position);
                if (bPlaying)
                {
                    m_pView->StartPlayback();
                    ASSERT_EQ(m_pDoc->m_nTransport, kTransportStatePlaying);
                }
                m_fakes.frame.m_statusTexts.clear();
                const int before = m_pDoc->m_navMap.GetSize();
                const int pages = m_pDoc->m_pageMap.GetSize();
                m_pDoc->OnCommand(commands[i]);
                // Playback goes on after a mark that divided its clip; a mark that waits stays current,
                // so that F6 records into it.
                if (bPlaying)
                    EXPECT_EQ(m_pDoc->m_nTransport,
                              place.bWaits ? kTransportStateIdle : kTransportStatePlaying);
                m_pView->StopTransport();
                ++marks;
                // The mark is made where it was asked for, and the user hears which way.
                EXPECT_EQ(m_pDoc->m_navMap.GetSize(), before + 1);
                EXPECT_EQ(m_pDoc->m_pageMap.GetSize(), pages + (commands[i] == kCmdNewPage ? 1 : 0));
                const bool bToldWaits = !m_fakes.frame.m_statusTexts.isEmpty() &&
                                        m_fakes.frame.m_statusTexts.last().contains(QStringLiteral("waits"));
                EXPECT_EQ(bToldWaits, place.bWaits)
                    << m_fakes.frame.m_statusTexts.join(QLatin1Char('|')).toStdString();
                if (!place.bWaits)
                {
                    // The new par's audio begins at the mark; the par before it ends there.
                    const CNavPoint* made = m_pDoc->m_navMap.GetCurrentNavPoint();
                    ASSERT_NE(made, nullptr);
                    CXmlNode audio;
                    ASSERT_TRUE(m_pDoc->m_pSmil->SelectSingleNode(
                        QStringLiteral("//par[@navRef='%1']/audio").arg(made->m_bstrId), audio));
                    AUDIOINFO clip;
                    m_pDoc->m_pSmil->GetNodeAudioInfo(audio, clip);
                    EXPECT_EQ(clip.m_nClipBegin, position);
                }
                SaveAndCheck();
            }
        EXPECT_EQ(m_pDoc->m_navMap.GetSize(), 2 + marks);
        // The waiting marks are not in the files yet: the book is not all saved.
        EXPECT_TRUE(m_pDoc->HasUnsavedChanges());
        // F6 fills the mark made last.
        const CNavPoint* last = m_pDoc->m_navMap.GetCurrentNavPoint();
        ASSERT_NE(last, nullptr);
        const int withAudio = ParsWithAudio();
        RecordFor(1000);
        EXPECT_EQ(ParsWithAudio(), withAudio + 1);
        CXmlNode audio;
        EXPECT_TRUE(m_pDoc->m_pSmil->SelectSingleNode(
            QStringLiteral("//par[@navRef='%1']/audio").arg(last->m_bstrId), audio));
        SaveAndCheck();
        VX_EXPECT_ZEDVAL(Package());
    }

    CRecordingPrompt m_prompt;
    std::unique_ptr<CVxAudioView> m_pView;
};

TEST_P(RecordRoadTest, AnEmptyNewBookIsNotSavedAndSaysWhy)
{
    EXPECT_FALSE(m_pDoc->OnSave());
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_TRUE(m_prompt.Texts()[0].contains(QStringLiteral("empty"))) << m_prompt.Texts()[0].toStdString();
    EXPECT_FALSE(QFile::exists(Package()));
    // Closing it has nothing to ask.
    EXPECT_FALSE(m_pDoc->HasUnsavedChanges());
}

// Before anything is recorded there is no audio to divide and no text to refer to: every mark is made all
// the same and waits for the audio a recording gives it, and the user is told so on the status line and by
// speech. A book whose marks all wait holds nothing yet and is not saved; once recordings fill some of them
// the book saves valid without the others, and each recording lands in its own mark's par in reading order.
TEST_P(RecordRoadTest, AMarkBeforeAnyRecordingWaitsForIt)
{
    const int commands[] = {kCmdNewLevel1, kCmdNewParagraph, kCmdNewSpecial, kCmdNewPage};
    for (const int command : commands)
    {
        SCOPED_TRACE(command);
        m_fakes.frame.m_statusTexts.clear();
        m_fakes.speech.m_spoken.clear();
        const int before = m_pDoc->m_navMap.GetSize();
        m_pDoc->OnCommand(command);
        EXPECT_EQ(m_pDoc->m_navMap.GetSize(), before + 1);
        ASSERT_FALSE(m_fakes.frame.m_statusTexts.isEmpty());
        EXPECT_TRUE(m_fakes.frame.m_statusTexts.last().contains(QStringLiteral("waits")));
        ASSERT_FALSE(m_fakes.speech.m_spoken.isEmpty());
        EXPECT_TRUE(m_fakes.speech.m_spoken.last().contains(QStringLiteral("waits")));
    }
    EXPECT_EQ(m_pDoc->m_pageMap.GetSize(), 1);
    // Nothing holds audio yet: no file is written.
    EXPECT_FALSE(m_pDoc->OnSave());
    EXPECT_FALSE(QFile::exists(Package()));

    // F6 fills the page, the mark made last; the paragraph and the special segment still wait, and the
    // save says so.
    RecordFor(1500);
    EXPECT_EQ(ParsWithAudio(), 1);
    m_fakes.frame.m_statusTexts.clear();
    SaveAndCheck();
    ASSERT_FALSE(m_fakes.frame.m_statusTexts.isEmpty());
    EXPECT_TRUE(m_fakes.frame.m_statusTexts.last().contains(QStringLiteral("2 marks wait")))
        << m_fakes.frame.m_statusTexts.last().toStdString();
    EXPECT_TRUE(m_pDoc->HasUnsavedChanges());
    VX_EXPECT_ZEDVAL(Package());

    // The paragraph comes before the page: recorded into, its audio plays before the page's. (The move to
    // it leaves the page's clip behind, which the view must not use any more.)
    CNavPoint* paragraph = nullptr;
    for (int i = 0; i < m_pDoc->m_navMap.GetSize(); ++i)
        if (m_pDoc->m_navMap.GetNavPointAt(i)->m_bstrClass == QLatin1String("p"))
            paragraph = m_pDoc->m_navMap.GetNavPointAt(i);
    ASSERT_NE(paragraph, nullptr);
    ASSERT_GT(m_pDoc->NavigateNcx(paragraph), 0);
    RecordFor(1000);
    SaveAndCheck();
    const auto clips = SavedClips();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_NEAR(clips[0].first, 0, 5);
    EXPECT_NEAR(clips[0].second, 1000, 30);
    EXPECT_NEAR(clips[1].first, clips[0].second, 5);
    EXPECT_NEAR(clips[1].second - clips[1].first, 1500, 30);
    // The page is a page of the saved NCX now.
    EXPECT_EQ(ReadNcx(m_pDoc->m_pNcx->GetPath()).pages.size(), 1u);
    VX_EXPECT_ZEDVAL(Package());
}

TEST_P(RecordRoadTest, MarksWhileStoppedSaveValidAtEveryPlace)
{
    MarkAtEachPlace(false);
}

TEST_P(RecordRoadTest, MarksWhilePlayingSaveValidAtEveryPlace)
{
    MarkAtEachPlace(true);
}

TEST_P(RecordRoadTest, RecordingStartsInANewBookAndMarksSplitItWithoutLoss)
{
    ASSERT_TRUE(m_pView->Record(false));
    EXPECT_EQ(m_pDoc->m_nTransport, kTransportStateRecording);
    ASSERT_EQ(m_pDoc->m_navMap.GetSize(), 2);
    // Each take between marks, and the mark that ends it.
    const struct
    {
        int ms;
        int command;
    } takes[] = {
        {2000, kCmdNewLevel1},    {1500, kCmdNewParagraph}, {1200, kCmdNewPage},
        {800, kCmdNewLevel1 + 1}, {1000, kCmdNewSpecial},   {700, 0},
    };
    int total = 0;
    for (const auto& take : takes)
    {
        m_pEngine->Clock().Advance(take.ms);
        total += take.ms;
        if (take.command)
        {
            m_pDoc->OnCommand(take.command);
            EXPECT_EQ(m_pDoc->m_nTransport, kTransportStateRecording) << take.command;
        }
        // The current time is the book's time at the record position, not the time since the last mark.
        m_pEngine->Clock().Advance(20);
        total += 20;
        m_pView->OnTimer();
        if (take.command)
            EXPECT_NEAR(ClockTextToMs(m_pView->GetCurrentTimeText()), total, 1000)
                << m_pView->GetCurrentTimeText().toStdString() << " after " << total << " ms";
    }
    m_pView->StopTransport();
    EXPECT_EQ(m_pDoc->m_nTransport, kTransportStateIdle);
    // The play position is at the end of the book: the current time is the book's time there, the total.
    EXPECT_EQ(m_pView->GetCurrentTimeText(), m_pView->GetTotalTimeText());
    EXPECT_EQ(m_pView->GetTotalTimeText(), QStringLiteral("00:00:07"));
    const int main = m_pDoc->m_nMainBuffer;
    ASSERT_GE(main, 0);
    EXPECT_NEAR(theAudioCtl.GetLength(main), total, 30);
    ASSERT_TRUE(m_pDoc->OnSave()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();

    // One par per take, in order, each clip beginning where the one before ended.
    const auto clips = SavedClips();
    ASSERT_EQ(clips.size(), std::size(takes));
    int expectedBegin = 0;
    for (size_t i = 0; i < clips.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(clips[i].first, expectedBegin, 5);
        // Each take, with the 20 ms recorded after the mark before it (and after the last take).
        const int recorded = takes[i].ms + (i > 0 ? 20 : 0) + (i + 1 == clips.size() ? 20 : 0);
        EXPECT_NEAR(clips[i].second - clips[i].first, recorded, 5);
        expectedBegin = clips[i].second;
    }

    // The page is a page of the NCX, with its value: in the list its version keeps pages in (the pageList
    // of a 2005 NCX, typed; the navList of class "pagenum" of an NCX 1.1.0, which has no pageList), and in no
    // other list.
    const SNcxReading ncx = ReadNcx(m_pDoc->m_pNcx->GetPath());
    ASSERT_EQ(ncx.pages.size(), 1u) << ReadFileBytes(m_pDoc->m_pNcx->GetPath()).toStdString();
    EXPECT_FALSE(ncx.pages[0].value(QLatin1String("value")).isEmpty());
    if (Is2005())
    {
        EXPECT_EQ(ncx.pageTargets, 1);
        EXPECT_EQ(ncx.pages[0].value(QLatin1String("type")).toString(), QStringLiteral("normal"));
        EXPECT_EQ(ncx.navLists, 0);
    }
    else
    {
        EXPECT_EQ(ncx.pageTargets, 0);
        EXPECT_EQ(ncx.navLists, 1);
    }
    // The package names the version the files are written in.
    EXPECT_TRUE(
        ReadFileBytes(Package()).contains(Is2005() ? "ANSI/NISO Z39.86-2005" : "ANSI/NISO Z39.86-2002"));
    // The page's label clip is its own par's audio, not the rest of the book.
    for (const auto& [begin, end] : ncx.pageClips)
    {
        EXPECT_NEAR(begin, clips[3].first, 5);
        EXPECT_LE(end, clips[3].second + 5);
    }
    // Labels a listener can use, never a point's id.
    for (const QString& label : ncx.labels)
    {
        SCOPED_TRACE(label.toStdString());
        EXPECT_FALSE(label.trimmed().isEmpty());
        EXPECT_FALSE(label.startsWith(QLatin1String("np_")));
    }
    VX_EXPECT_ZEDVAL(Package());
}
TEST_P(RecordRoadTest, MarksSplitWhereTheirKeysArePressedWhenTheInputComesLate)
{
    // Through a sound server the capture reaches the program 1.8 s late: a mark splits the take at the
    // moment of its key, and the stop keeps what was still on its way.
    m_pEngine->Clock().SetInputDelay(1800);
    ASSERT_TRUE(m_pView->Record(false));
    const int takes[] = {1000, 2500, 700};
    m_pEngine->Clock().Advance(takes[0]);
    m_pDoc->OnCommand(kCmdNewLevel1);
    m_pEngine->Clock().Advance(takes[1]);
    m_pDoc->OnCommand(kCmdNewParagraph);
    EXPECT_EQ(m_pDoc->m_nTransport, kTransportStateRecording);
    m_pEngine->Clock().Advance(takes[2]);
    m_pView->StopTransport();
    EXPECT_EQ(m_pDoc->m_nTransport, kTransportStateIdle);
    EXPECT_NEAR(theAudioCtl.GetLength(m_pDoc->m_nMainBuffer), 4200, 5);
    SaveAndExpectTakes(takes);
}

// The time shown is the record position's, the one a mark splits at, not what the capture has handed on so
// far: with input at once, and input 1.8 s late through a sound server.
class RecordRoadTimeTest : public RecordRoadTest
{
protected:
    void RecordTakesWithTicks(int delay)
    {
        m_pEngine->Clock().SetInputDelay(delay);
        ASSERT_TRUE(m_pView->Record(false));
        // Takes of 2.6 s and 1.7 s, a heading between them; a tick every 100 ms.
        const int takes[] = {2600, 1700};
        int recorded = 0;
        int lastTotal = 0;
        for (size_t take = 0; take < std::size(takes); ++take)
        {
            if (take > 0)
                m_pDoc->OnCommand(kCmdNewLevel1);
            ASSERT_EQ(m_pDoc->m_nTransport, kTransportStateRecording);
            for (int ms = 0; ms < takes[take]; ms += 100)
            {
                m_pEngine->Clock().Advance(100);
                recorded += 100;
                SCOPED_TRACE(recorded);
                ASSERT_TRUE(m_pView->IsTimerRunning());
                m_pView->OnTimer();
                // The whole seconds of the book at the record position; the bar and the total in tenths.
                EXPECT_EQ(ClockTextToMs(m_pView->GetCurrentTimeText()), recorded / 1000 * 1000);
                EXPECT_EQ(m_pView->GetProgressValue(), recorded / 1000 * 10);
                EXPECT_NEAR(m_pView->GetProgressMaximum(), recorded / 100, 1);
                EXPECT_GE(m_pView->GetProgressMaximum(), lastTotal);
                lastTotal = m_pView->GetProgressMaximum();
                // Recording at the book's end: the total is the current time.
                EXPECT_EQ(m_pView->GetTotalTimeText(), m_pView->GetCurrentTimeText());
            }
        }
        const QString shown = m_pView->GetTotalTimeText();
        m_pView->StopTransport();
        ASSERT_EQ(m_pDoc->m_nTransport, kTransportStateIdle);
        EXPECT_FALSE(m_pView->IsTimerRunning());
        // The book the stop leaves is the one the last tick showed, and it is saved as recorded.
        EXPECT_EQ(m_pView->GetTotalTimeText(), shown);
        EXPECT_NEAR(m_pView->GetProgressMaximum(), lastTotal, 1);
        SaveAndExpectTakes(takes);
        ASSERT_FALSE(HasFatalFailure());
        const int end = SavedClips().back().second;
        EXPECT_NEAR(end / 100, lastTotal, 1);
        EXPECT_EQ(ClockTextToMs(shown), end / 1000 * 1000);
    }
};
TEST_P(RecordRoadTimeTest, TheTimeShownMovesWithTheTakeAndAgreesWithTheSavedBook)
{
    RecordTakesWithTicks(0);
}
TEST_P(RecordRoadTimeTest, TheTimeShownMovesWithTheTakeWhenTheInputComesLate)
{
    RecordTakesWithTicks(1800);
}

std::string VersionName(const ::testing::TestParamInfo<const char*>& info)
{
    return QString::fromLatin1(info.param).contains(QLatin1String("2005")) ? "Z3986_2005" : "Z3986_2002";
}
INSTANTIATE_TEST_SUITE_P(Versions, RecordRoadTest,
                         ::testing::Values("ANSI/NISO Z39.86-2002", "ANSI/NISO Z39.86-2005"), VersionName);
INSTANTIATE_TEST_SUITE_P(Versions, RecordRoadTimeTest,
                         ::testing::Values("ANSI/NISO Z39.86-2002", "ANSI/NISO Z39.86-2005"), VersionName);
} // namespace
