// Book properties, metadata and deleting a text element.

#include "document/book/lektodoc.h"

#include "document/book/docids.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "tests/document/book/doctestutil.h"
#include "tests/document/book/pagestestutil.h"
#include "tests/model/package/packagetestutil.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace
{

// An NCX declaring the tests "note" and "sidebar", with one heading and the extra body content.
QString NcxText(const QString& extra)
{
    // The extra text is placed after navMap as its sibling, so it can hold a complete navList
    // element, or nothing at all.
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\n"
               "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx v1.1.0//EN\" \"ncx110.dtd\">\n"
               "<ncx version=\"1.1.0\" lang=\"en\"><head>"
               "<smilCustomTest id=\"note\" defaultState=\"true\" override=\"visible\" "
               "bookStruct=\"NOTE_REFERENCE\"/>"
               "<smilCustomTest id=\"sidebar\" defaultState=\"false\" override=\"visible\" "
               "bookStruct=\"SIDEBAR\"/>"
               "</head><docTitle><text>Book</text></docTitle><docAuthor><text>Writer</text></docAuthor>"
               "<navMap><navPoint id=\"h1\" class=\"h1\" "
               "playOrder=\"1\"><navLabel><text>One</text></navLabel>"
               "<content src=\"a.smil#s1\"/></navPoint></navMap>") +
           extra + QStringLiteral("</ncx>");
}

// The class equals the id of the "note" test declared in NcxText, and the target points at the par
// n1 that OpenBook writes.
const char kNoteList[] = "<navList class=\"note\" id=\"list01\"><navLabel><text>Notes</text></navLabel>"
                         "<navTarget id=\"note0001\" value=\"1\" playOrder=\"2\"><navLabel><text>1</text>"
                         "</navLabel><content src=\"a.smil#n1\"/></navTarget></navList>";

// Opens a whole small book, so that a command can be followed from the dialog data through the
// document to the saved NCX.
class CDocPropsTest : public CDocBookTest
{
protected:
    // The small package, the NCX with the extra content, the nav lists it holds and a SMIL file.
    void OpenBook(const QString& ncxExtra)
    {
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.opf"), QString::fromUtf8(kDc11Package)));
        ASSERT_TRUE(m_pDoc->ReadPackage(m_strFolder + QStringLiteral("book.opf")));
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.ncx"), NcxText(ncxExtra)));
        ASSERT_TRUE(m_pDoc->ReadNcx(m_strFolder + QStringLiteral("book.ncx")));
        // The lists are read in a step of their own into m_navLists, the copy the document works
        // on and the tests inspect.
        m_pDoc->m_pNcx->ReadNavLists(m_pDoc->m_navLists);
        // Two clips from one recording: n1 runs from 0 to 100 ms, sb1 from 100 to 700 ms and
        // carries the sidebar test. The ids are what the list target and the sidebar point refer
        // to.
        OpenSmil(QStringLiteral("<seq id=\"s1\">") +
                 ParXml(QStringLiteral("n1"), QStringLiteral("a.wav"), 0, 100) +
                 ParXml(QStringLiteral("sb1"), QStringLiteral("a.wav"), 100, 700, QStringLiteral("sidebar")) +
                 QStringLiteral("</seq>"));
    }
    QString SavedNcx()
    {
        const QString path = m_strFolder + QStringLiteral("saved.ncx");
        // An EXPECT is used here because a GoogleTest ASSERT works only in a function that returns
        // void. The file gets a name of its own, so book.ncx stays as OpenBook wrote it.
        EXPECT_EQ(m_pDoc->m_pNcx->Save(&m_pDoc->m_navMap, path), 1);
        return ReadTextFile(path);
    }
};

// Clearing the flag of a test that has a list makes OnProperties ask once; on Yes the list leaves
// the document and, with it, the saved NCX.
TEST_F(CDocPropsTest, ClearingTheNoteTestRemovesItsList)
{
    OpenBook(QString::fromLatin1(kNoteList));
    ASSERT_EQ(m_pDoc->m_navLists.GetSize(), 1);
    CRecordingPrompt prompt;
    prompt.Answer(EPromptAnswer::Yes);
    m_fakes.dialogs.m_onProperties = [](SPropertiesData& data)
    {
        // ElementAt gives the element itself, so the change reaches the data that OnProperties
        // reads after the dialog. Returning true stands for OK.
        data.tests.ElementAt(data.tests.FindById(QStringLiteral("note"))).m_bCreateNavList = 0;
        return true;
    };

    m_pDoc->OnProperties();

    ASSERT_EQ(m_fakes.dialogs.m_propertiesShown.size(), 1u);
    // The fake records the data before the callback runs, so the note flag is still 1 here
    // although the callback set it to 0.
    const SPropertiesData& shown = m_fakes.dialogs.m_propertiesShown[0];
    EXPECT_EQ(shown.tests.GetAt(shown.tests.FindById(QStringLiteral("note"))).m_bCreateNavList, 1);
    // The flag tells whether a list exists, not whether the test is declared: the NCX declares
    // both tests, but the book has a list for "note" alone.
    EXPECT_EQ(shown.tests.GetAt(shown.tests.FindById(QStringLiteral("sidebar"))).m_bCreateNavList, 0);
    EXPECT_EQ(shown.pTags, &m_pDoc->m_tags);
    EXPECT_FALSE(shown.manifest.isEmpty());
    EXPECT_EQ(m_pDoc->m_navLists.GetSize(), 0);
    EXPECT_EQ(prompt.Asked().size(), 1u);
    EXPECT_FALSE(SavedNcx().contains(QStringLiteral("<navList")));
}

TEST_F(CDocPropsTest, SettingTheSidebarTestMakesAFilledList)
{
    OpenBook(QString());
    // The new list is filled from points like this one. Its class matches the test id, while the
    // heading from the NCX has the class h1 and stays out, so one target is expected.
    AddPoint(m_pDoc->m_navMap, m_pDoc->m_navMap.GetRootNavPoint(), QStringLiteral("sb"),
             QStringLiteral("a.smil#sb1"), QStringLiteral("sidebar"));
    m_fakes.dialogs.m_onProperties = [](SPropertiesData& data)
    {
        CCustomTest& test = data.tests.ElementAt(data.tests.FindById(QStringLiteral("sidebar")));
        test.m_bCreateNavList = 1;
        test.SetTitle(QStringLiteral("Sidebars"));
        return true;
    };

    m_pDoc->OnProperties();

    ASSERT_EQ(m_pDoc->m_navLists.GetSize(), 1);
    const CNavList& list = m_pDoc->m_navLists.GetAt(0);
    EXPECT_EQ(list.m_bstrId, QStringLiteral("list01"));
    EXPECT_EQ(list.m_bstrClass, QStringLiteral("sidebar"));
    EXPECT_EQ(list.m_label.m_bstrText, QStringLiteral("Sidebars"));
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetAt(0).m_bstrContent, QStringLiteral("a.smil#sb1"));
    // AddPoint sets no audio, so the 700 ms come from the clip of the par sb1 that the point
    // refers to.
    EXPECT_EQ(list.GetAt(0).m_label.m_audio.m_nClipEnd, 700);
    CCustomTestList smilTests;
    m_pDoc->m_pSmil->ReadCustomTests(smilTests);
    // FindById answers an index, so 0 is a hit. The test has to be declared in the current SMIL
    // file as well as in the NCX.
    EXPECT_GE(smilTests.FindById(QStringLiteral("sidebar")), 0);
    const QString saved = SavedNcx();
    EXPECT_TRUE(saved.contains(QStringLiteral("<navList id=\"list01\" class=\"sidebar\">")))
        << saved.toStdString();
}

// The callback empties the data before it returns false, which shows that the dialog edits a copy
// and that a cancel keeps those edits away from the book.
TEST_F(CDocPropsTest, CancelChangesNothing)
{
    OpenBook(QString::fromLatin1(kNoteList));
    m_fakes.dialogs.m_onProperties = [](SPropertiesData& data)
    {
        data.tests.RemoveAll();
        return false;
    };
    m_pDoc->OnProperties();
    EXPECT_EQ(m_pDoc->m_navLists.GetSize(), 1);
    EXPECT_FALSE(m_pDoc->m_pSmil->IsModified());
}

TEST_F(CDocPropsTest, MetaDataShowsTheNlsPageForNlsIdentifiers)
{
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.opf"), QString::fromUtf8(kDc11Package)));
    ASSERT_TRUE(m_pDoc->ReadPackage(m_strFolder + QStringLiteral("book.opf")));
    // The sheet has 7 pages when the identifier starts with US-NLS in upper or lower case, and 6
    // otherwise. "Us-Nls" alone is enough, while "X-US-NLS" has the text in the wrong place.
    const struct
    {
        const char* uid;
        int pages;
    } rows[] = {{"US-NLS-0042", 7}, {"us-nls-0042", 7}, {"Us-Nls", 7}, {"BOOK-11", 6}, {"X-US-NLS", 6}};
    for (const auto& row : rows)
    {
        m_pDoc->m_pPackage->SetIdentifier(QString::fromLatin1(row.uid), QStringLiteral("uid"));
        m_pDoc->OnMetaData();
        ASSERT_FALSE(m_fakes.dialogs.m_metaDataShown.empty());
        // Every pass adds a sheet to the record, so back() is the one for this row.
        EXPECT_EQ(m_fakes.dialogs.m_metaDataShown.back().GetPageCount(), row.pages) << row.uid;
    }
}

TEST_F(CDocPropsTest, MetaDataCancelledOrMissingChangesNothing)
{
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("a.smil"),
                              SmilText(ParXml(QStringLiteral("p1"), QStringLiteral("x.wav"), 0, 1250))));
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.opf"), QString::fromUtf8(kDc11Package)));
    ASSERT_TRUE(m_pDoc->ReadPackage(m_strFolder + QStringLiteral("book.opf")));
    // One file is put in the spine, the only SMIL file written here, so the computed total is its
    // single clip of 1250 ms.
    m_pDoc->m_spine.append(CSmilSequence(0, m_pDoc->m_pPackage->GetSpineItem(kPosFirst)));
    m_pDoc->m_pSmil = std::make_unique<CSmil>();
    ASSERT_GT(m_pDoc->m_pSmil->Open(m_strFolder + QStringLiteral("a.smil")), 0);
    // Cleared after the setup, so that HasUnsavedChanges below reports what OnMetaData did and
    // nothing earlier.
    m_pDoc->m_pPackage->SetModified(false);
    const QString totalBefore = m_pDoc->m_pPackage->GetTotalTime();

    // Cancel: the sheet showed the computed time, and the book holds no change.
    m_pDoc->OnMetaData();
    ASSERT_EQ(m_fakes.dialogs.m_metaDataShown.size(), 1u);
    EXPECT_EQ(m_fakes.dialogs.m_metaDataShown[0].strTotalTime, MsToClockText(1250));
    EXPECT_EQ(m_pDoc->m_pPackage->GetTotalTime(), totalBefore);
    EXPECT_FALSE(m_pDoc->HasUnsavedChanges());

    // Without the sheet the command is disabled.
    SCmdState state;
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(kCmdMetaData, state));
    EXPECT_TRUE(state.bEnabled);
    m_fakes.dialogs.m_absentDialogs = {kDlgMetaData};
    // The call still returns true for a command it handles; whether the command can be used is
    // told in state.bEnabled. Properties, checked next, does not depend on this sheet.
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(kCmdMetaData, state));
    EXPECT_FALSE(state.bEnabled);
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(kCmdProperties, state));
    EXPECT_TRUE(state.bEnabled);
}

TEST_F(CDocPropsTest, MetaDataShowsTheComputedTimeAndAnUnchangedOkRewritesNoSmilFile)
{
    for (const char* name : {"a.smil", "b.smil", "c.smil"})
        ASSERT_TRUE(WriteTextFile(m_strFolder + QString::fromLatin1(name),
                                  SmilText(ParXml(QStringLiteral("p1"), QStringLiteral("x.wav"), 0, 1250))));
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.opf"), QString::fromUtf8(kDc11Package)));
    ASSERT_TRUE(m_pDoc->ReadPackage(m_strFolder + QStringLiteral("book.opf")));
    // GetSpineItem works as a cursor: kPosFirst starts it, kPosNext moves it on and an empty name
    // ends the loop. The size before the append serves as the index, giving 0, 1 and 2.
    for (QString file = m_pDoc->m_pPackage->GetSpineItem(kPosFirst); !file.isEmpty();
         file = m_pDoc->m_pPackage->GetSpineItem(kPosNext))
        m_pDoc->m_spine.append(CSmilSequence(static_cast<int>(m_pDoc->m_spine.size()), file));
    m_pDoc->m_pSmil = std::make_unique<CSmil>();
    ASSERT_GT(m_pDoc->m_pSmil->Open(m_strFolder + QStringLiteral("a.smil")), 0);
    // The same identifier the sheet is expected to show, so an OK without edits leaves it
    // unchanged.
    m_pDoc->m_bstrUid = QStringLiteral("BOOK-11");
    // The open file is a.smil, so a change in the bytes of b.smil would mean that the command had
    // rewritten other files of the spine.
    const QByteArray before = ReadFileBytes(m_strFolder + QStringLiteral("b.smil"));
    m_fakes.dialogs.m_onMetaData = [](SMetaDataSheet&) { return true; };

    m_pDoc->OnMetaData();

    ASSERT_EQ(m_fakes.dialogs.m_metaDataShown.size(), 1u);
    const SMetaDataSheet& shown = m_fakes.dialogs.m_metaDataShown[0];
    // Three files of 1250 ms make 3750 ms. Unlike a cancel, the OK also stores this total in the
    // package.
    EXPECT_EQ(shown.strTotalTime, MsToClockText(3750));
    EXPECT_EQ(shown.strUid, QStringLiteral("BOOK-11"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetTotalTime(), MsToClockText(3750));
    // A null string means that no identifier is waiting to be written to the SMIL files;
    // WritePendingUid then answers 0 and leaves them alone.
    EXPECT_TRUE(m_pDoc->m_strPendingUid.isNull());
    EXPECT_EQ(m_pDoc->WritePendingUid(), 0);
    EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("b.smil")), before);

    // A new identifier does reach the book.
    m_fakes.dialogs.m_onMetaData = [](SMetaDataSheet& sheet)
    {
        sheet.strUid = QStringLiteral("BOOK-12");
        sheet.strPublisher = QStringLiteral("Press");
        return true;
    };
    // The new identifier reaches the document and the open SMIL file at once, without a save.
    m_pDoc->OnMetaData();
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("BOOK-12"));
    EXPECT_EQ(m_pDoc->m_pSmil->GetMeta(QStringLiteral("dtb:uid")), QStringLiteral("BOOK-12"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetPublisher(), QStringLiteral("Press"));
}

TEST_F(CDocPropsTest, DeleteTextElementRemovesTheElementAndItsSmilReference)
{
    OpenSmil(QStringLiteral("<par id=\"p1\"><text src=\"text.xml#t1\"/></par><par id=\"p2\">"
                            "<text src=\"text.xml#t2\"/></par>"));
    m_pDoc->m_pText = std::make_unique<CBookText>();
    ASSERT_TRUE(m_pDoc->m_pText->LoadXml(
        QStringLiteral("<dtbook><book><p id=\"t1\">one</p><p id=\"t2\">two</p></book></dtbook>")));
    // The text was loaded from a string, so it is given the file name that the SMIL references
    // use.
    m_pDoc->m_pText->SetPath(m_strFolder + QStringLiteral("text.xml"));
    // DeleteTextElement takes no argument and works on the current node. The first paragraph and
    // its par are there to show that the neighbours stay.
    m_pDoc->m_pText->SetCurrentNode(m_pDoc->m_pText->FindElementByAttribute("id", QStringLiteral("t2")));
    CFakeDocView view;
    m_pDoc->AddView(&view);

    m_pDoc->DeleteTextElement();

    EXPECT_TRUE(m_pDoc->m_pText->FindElementByAttribute("id", QStringLiteral("t2")).IsNull());
    EXPECT_FALSE(m_pDoc->m_pText->FindElementByAttribute("id", QStringLiteral("t1")).IsNull());
    const QString smil = m_pDoc->m_pSmil->GetXml();
    EXPECT_FALSE(smil.contains(QStringLiteral("text.xml#t2")));
    EXPECT_TRUE(smil.contains(QStringLiteral("text.xml#t1")));
    EXPECT_EQ(view.CountHint(kHintTextContent | kHintTextElement), 1);
    // The view is a local object and is destroyed before the document, so it has to be taken out
    // of the document's views first.
    m_pDoc->RemoveView(&view);
}

TEST_F(CDocPropsTest, DeleteTextElementAsksFirstAndALockedBookRefuses)
{
    const struct
    {
        const char* name;
        bool bLocked;
        EPromptAnswer answer;
        bool bDeleted;
    } rows[] = {
        {"unlocked, Yes", false, EPromptAnswer::Yes, true},
        {"unlocked, No", false, EPromptAnswer::No, false},
        {"locked", true, EPromptAnswer::Yes, false},
    };
    for (const auto& row : rows)
    {
        // The text and the SMIL file are built anew for each row, because a row answered Yes has
        // removed the element.
        OpenSmil(QStringLiteral("<par id=\"p1\"><text src=\"text.xml#t1\"/></par>"));
        m_pDoc->m_pText = std::make_unique<CBookText>();
        ASSERT_TRUE(m_pDoc->m_pText->LoadXml(QStringLiteral("<dtbook><book><p id=\"t1\">one</p></book></dtbook>")));
        m_pDoc->m_pText->SetPath(m_strFolder + QStringLiteral("text.xml"));
        m_pDoc->m_pText->SetCurrentNode(m_pDoc->m_pText->FindElementByAttribute("id", QStringLiteral("t1")));
        m_pDoc->m_bLocked = row.bLocked;
        CRecordingPrompt prompt;
        prompt.Answer(row.answer);

        m_pDoc->DeleteTextElement();

        EXPECT_EQ(m_pDoc->m_pText->FindElementByAttribute("id", QStringLiteral("t1")).IsNull(), row.bDeleted)
            << row.name;
        EXPECT_EQ(!m_pDoc->m_pSmil->GetXml().contains(QStringLiteral("text.xml#t1")), row.bDeleted) << row.name;
        const QString asked = row.bLocked ? LoadString(kIdsBookLocked)
                                          : FormatMessageById(kIdsConfirmDeleteText, QStringLiteral("t1"));
        // One text is expected in each row: the lock message takes the place of the question and
        // does not follow it.
        EXPECT_EQ(prompt.Texts(), QStringList{asked}) << row.name;
    }
}

} // namespace
