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
#include "tests/support/testsupport.h"

#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{
class RecordRoadTest : public CDocFolderTest
{
protected:
    void SetUp() override
    {
        CDocFolderTest::SetUp();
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
                }
                else if (name == QLatin1String("navList"))
                {
                    ++out.navLists;
                    inPageNavList = xml.attributes().value(QLatin1String("class")) == QLatin1String("pagenum");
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
                clips.emplace_back(ClockTextToMs(xml.attributes().value(QLatin1String("clipBegin")).toString()),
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

    CRecordingPrompt m_prompt;
    std::unique_ptr<CVxAudioView> m_pView;
};

TEST_F(RecordRoadTest, AnEmptyNewBookIsNotSavedAndSaysWhy)
{
    EXPECT_FALSE(m_pDoc->OnSave());
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_TRUE(m_prompt.Texts()[0].contains(QStringLiteral("empty"))) << m_prompt.Texts()[0].toStdString();
    EXPECT_FALSE(QFile::exists(Package()));
    // Closing it has nothing to ask.
    EXPECT_FALSE(m_pDoc->HasUnsavedChanges());
}

// Before anything is recorded there is no audio to divide and no text to refer to: every mark is refused,
// and the user is told on the status line and by speech, not only by the "off" sound.
TEST_F(RecordRoadTest, AMarkBeforeAnyRecordingIsRefusedAloud)
{
    for (const int command : {kCmdNewLevel1, kCmdNewParagraph, kCmdNewSpecial, kCmdNewPage})
    {
        SCOPED_TRACE(command);
        m_fakes.frame.m_statusTexts.clear();
        m_fakes.speech.m_spoken.clear();
        m_pDoc->OnCommand(command);
        EXPECT_EQ(m_pDoc->m_navMap.GetSize(), 1);
        EXPECT_EQ(m_pDoc->m_pageMap.GetSize(), 0);
        ASSERT_FALSE(m_fakes.frame.m_statusTexts.isEmpty());
        EXPECT_TRUE(m_fakes.frame.m_statusTexts.last().contains(QStringLiteral("No audio")));
        ASSERT_FALSE(m_fakes.speech.m_spoken.isEmpty());
        EXPECT_TRUE(m_fakes.speech.m_spoken.last().contains(QStringLiteral("No audio")));
    }
    // F6 then starts at once, with the first heading made for it.
    ASSERT_TRUE(m_pView->Record(false));
    EXPECT_EQ(m_pDoc->m_navMap.GetSize(), 2);
    m_pEngine->Clock().Advance(1000);
    m_pView->StopTransport();
    ASSERT_TRUE(m_pDoc->OnSave()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
    VX_EXPECT_ZEDVAL(Package());
}

TEST_F(RecordRoadTest, RecordingStartsInANewBookAndMarksSplitItWithoutLoss)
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
        {2000, kCmdNewLevel1},   {1500, kCmdNewParagraph}, {1200, kCmdNewPage},
        {800, kCmdNewLevel1 + 1}, {1000, kCmdNewSpecial},  {700, 0},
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
        EXPECT_NEAR(clips[i].second - clips[i].first, takes[i].ms, 30);
        expectedBegin = clips[i].second;
    }

    // The page is a page of the NCX, with its value: in the list its version keeps pages in (the pageList
    // of a 2005 NCX, typed; the navList of class "pagenum" of an NCX 1.1.0, which has no pageList), and in no
    // other list.
    const SNcxReading ncx = ReadNcx(m_pDoc->m_pNcx->GetPath());
    ASSERT_EQ(ncx.pages.size(), 1u) << ReadFileBytes(m_pDoc->m_pNcx->GetPath()).toStdString();
    EXPECT_FALSE(ncx.pages[0].value(QLatin1String("value")).isEmpty());
    if (ncx.navLists == 0)
        EXPECT_EQ(ncx.pages[0].value(QLatin1String("type")).toString(), QStringLiteral("normal"));
    EXPECT_LE(ncx.navLists, 1);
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
} // namespace
