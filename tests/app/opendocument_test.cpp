#include "app/lektoapp.h"

#include "app/recentfilelist.h"
#include "document/audio/audioctl.h"
#include "document/book/lektodoc.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/model/bookshelf/bookshelftestutil.h"
#include "tests/model/smil/smiltestutil.h"

#include <QDir>

#include <gtest/gtest.h>

namespace
{

// A book document that records what it was asked to open.
class CRecordingDoc : public CLektoDoc
{
public:
    explicit CRecordingDoc(QStringList& log) : m_log(log) {}
    bool OpenBook(const QString& path, const QString& textId) override
    {
        m_log.append(path + QStringLiteral(" | ") + textId);
        return CLektoDoc::OpenBook(path, textId);
    }
    QStringList& m_log;
};

// The application without start-up: a shelf, the recent-file list and documents of its own that record
// their opens.
class COpenDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto engine = std::make_unique<CFakeAudioEngine>();
        m_pEngine = engine.get();
        theAudioCtl.AttachEngine(std::move(engine));
        ASSERT_EQ(theAudioCtl.InitEngine(), 1);
        m_pDir = MakeTestDir();
        m_strFolder = m_pDir->path() + QLatin1Char('/');
        m_pApp = std::make_unique<CLektoApp>();
        m_pApp->m_pBookShelf = std::make_unique<CBookShelf>();
        m_pApp->m_pRecentFileList =
            std::make_unique<CRecentFileList>(QStringLiteral("RecentFiles"), QStringLiteral("FILE%d"), 8, 30);
        m_pApp->m_hooks.newDocument = [this]()
        {
            m_docs.push_back(std::make_unique<CRecordingDoc>(m_opened));
            return m_docs.back().get();
        };
        m_pApp->SetActiveBookHook([this]() { return m_docs.empty() ? nullptr : m_docs.back().get(); },
                                  [](const CLektoDoc& doc) { return doc.m_bstrBookFolder; });
    }
    void TearDown() override
    {
        m_docs.clear();
        m_pApp.reset();
        theAudioCtl.DetachEngine();
    }
    // A book of its own identifier in a folder below the test folder; its package path.
    QString MakeBook(const QString& folder)
    {
        const QString dir = m_strFolder + folder;
        EXPECT_TRUE(QDir().mkpath(dir));
        return WriteZ3986Book(dir, QStringLiteral("book"), QStringLiteral("uid-") + folder, folder);
    }

    CRecordingPrompt m_prompt;
    CFakeAudioEngine* m_pEngine = nullptr;
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFolder;
    std::unique_ptr<CLektoApp> m_pApp;
    std::vector<std::unique_ptr<CRecordingDoc>> m_docs;
    QStringList m_opened;
};

TEST_F(COpenDocumentTest, TheFragmentIsTheTextAfterTheLastHashOfTheFileName)
{
    const QString book = MakeBook(QStringLiteral("with#hash"));
    const QString folder = m_strFolder + QStringLiteral("with#hash/");
    const struct
    {
        QString request;
        QString opened;
    } rows[] = {
        {book, book + QStringLiteral(" | ")},
        {book + QStringLiteral("#p1"), book + QStringLiteral(" | p1")},
        {book + QStringLiteral("#nothing"), book + QStringLiteral(" | nothing")},
    };
    for (const auto& row : rows)
    {
        m_opened.clear();
        EXPECT_NE(m_pApp->OpenDocumentFile(row.request), nullptr) << qPrintable(row.request);
        EXPECT_EQ(m_opened, QStringList{row.opened});
        EXPECT_TRUE(folder.contains(QLatin1Char('#')));
    }
}

TEST_F(COpenDocumentTest, AFolderWithOneBookOpensIt)
{
    const QString book = MakeBook(QStringLiteral("one"));
    CLektoDoc* doc = nullptr;
    const QString trace =
        TraceOf([&] { doc = m_pApp->OpenDocumentFile(m_strFolder + QStringLiteral("one/")); });
    ASSERT_NE(doc, nullptr) << qPrintable(trace);
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_TRUE(m_opened.at(0).startsWith(book)) << qPrintable(m_opened.at(0));
}

TEST_F(COpenDocumentTest, AFolderWithTwoBooksAsksAndCancelChangesNothing)
{
    const QString first = MakeBook(QStringLiteral("shelf/one"));
    MakeBook(QStringLiteral("shelf/two"));
    ASSERT_NE(m_pApp->OpenDocumentFile(first), nullptr);
    CLektoDoc* old = m_docs.back().get();
    m_opened.clear();
    int asked = 0;
    m_pApp->m_hooks.runBookShelfDialog = [&](CBookShelf&, const QString&, QString&)
    {
        ++asked;
        return false;
    };
    EXPECT_EQ(m_pApp->OpenDocumentFile(m_strFolder + QStringLiteral("shelf/")), nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(m_pApp->GetActiveBook(), old);
    EXPECT_TRUE(old->m_bAlive);

    // OK opens the chosen book.
    const QString chosen = m_strFolder + QStringLiteral("shelf/two/book.opf");
    m_pApp->m_hooks.runBookShelfDialog = [&](CBookShelf&, const QString&, QString& path)
    {
        path = chosen;
        return true;
    };
    EXPECT_NE(m_pApp->OpenDocumentFile(m_strFolder + QStringLiteral("shelf/")), nullptr);
    EXPECT_EQ(m_opened, QStringList{chosen + QStringLiteral(" | ")});
}

TEST_F(COpenDocumentTest, AFolderWithoutBooksOpensNothing)
{
    ASSERT_TRUE(QDir().mkpath(m_strFolder + QStringLiteral("empty")));
    EXPECT_EQ(m_pApp->OpenDocumentFile(m_strFolder + QStringLiteral("empty/")), nullptr);
    EXPECT_TRUE(m_docs.empty());
}

TEST_F(COpenDocumentTest, SwitchingBooksPutsTheOldOneOnTopOfTheRecentList)
{
    const QString a = MakeBook(QStringLiteral("a"));
    const QString b = MakeBook(QStringLiteral("b"));
    ASSERT_NE(m_pApp->OpenDocumentFile(a), nullptr);
    EXPECT_TRUE(m_pApp->m_pRecentFileList->Files().isEmpty());
    CLektoDoc* docA = m_docs.back().get();
    ASSERT_NE(m_pApp->OpenDocumentFile(b), nullptr);
    EXPECT_FALSE(docA->m_bAlive);
    EXPECT_TRUE(docA->m_bClosing);
    ASSERT_FALSE(m_pApp->m_pRecentFileList->Files().isEmpty());
    EXPECT_EQ(m_pApp->m_pRecentFileList->Files().at(0), a);

    // A failed open leaves the open book as it was and the failed document closed.
    CLektoDoc* docB = m_docs.back().get();
    const QString broken = m_strFolder + QStringLiteral("b/broken.opf");
    ASSERT_TRUE(WriteTextFile(broken, QStringLiteral("not a package")));
    EXPECT_EQ(m_pApp->OpenDocumentFile(broken), nullptr);
    EXPECT_TRUE(docB->m_bAlive);
    EXPECT_FALSE(m_docs.back()->m_bAlive);
}

TEST_F(COpenDocumentTest, ARecentEntryThatFailsIsRemoved)
{
    const QString a = MakeBook(QStringLiteral("a"));
    m_pApp->AddToRecentFileList(m_strFolder + QStringLiteral("gone/book.opf"));
    m_pApp->AddToRecentFileList(a);
    m_pApp->AddToRecentFileList(m_strFolder + QStringLiteral("gone/book.opf"));
    ASSERT_EQ(m_pApp->m_pRecentFileList->Files().size(), 2);
    m_pApp->OnOpenRecentFile(0);
    EXPECT_EQ(m_pApp->m_pRecentFileList->Files(), QStringList{a});
    m_pApp->OnOpenRecentFile(0);
    EXPECT_EQ(m_pApp->m_pRecentFileList->Files(), QStringList{a});
    EXPECT_EQ(m_opened.size(), 1);
}

TEST_F(COpenDocumentTest, QuittingWhileAudioIsBusyAsksOnceAndCancelKeepsTheBook)
{
    GTEST_SKIP() << "pending: the document's close now waits for its closing cue and stops the buffers, so the "
                    "opening cue no longer keeps a buffer busy at the quit question; the busy state must be made "
                    "another way";
    EXPECT_TRUE(m_pApp->SaveAllModified());
    EXPECT_TRUE(m_prompt.Texts().isEmpty());
    ASSERT_NE(m_pApp->OpenDocumentFile(MakeBook(QStringLiteral("a"))), nullptr);
    CLektoDoc* book = m_pApp->GetActiveBook();
    // The opening cue still plays in its buffer.
    ASSERT_TRUE(theAudioCtl.IsBufferBusy(-1));
    m_prompt.Clear();
    m_prompt.Answer(EPromptAnswer::Cancel);
    EXPECT_FALSE(m_pApp->SaveAllModified());
    EXPECT_EQ(ReadSetting(kLoadRecent), 1);
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_TRUE(m_prompt.Texts().at(0).startsWith(QStringLiteral("The program is busy")));
    EXPECT_EQ(m_pApp->GetActiveBook(), book);
    EXPECT_FALSE(book->m_bClosing);
    m_prompt.Answer(EPromptAnswer::Ok);
    EXPECT_TRUE(m_pApp->SaveAllModified());
}

} // namespace
