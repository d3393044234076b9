/*
 * Binds a test document to its temporary book folder and builds small navigation structures for
 * it. SetUp has to run before OpenSmil, which writes a.smil into that folder and loads it as the
 * document's current file. The builders fill in a few fields and hand the objects to the map, so
 * the pointers they return belong to the map.
 */
#include "tests/document/book/pagestestutil.h"

#include "model/smil/smil.h"
#include "tests/model/smil/smiltestutil.h"

#include <gtest/gtest.h>

void CDocBookTest::SetUp()
{
    // The base goes first, as the next line uses the inherited m_pDoc and m_strFolder.
    CDocFolderTest::SetUp();
    m_pDoc->m_bstrBookFolder = m_strFolder;
}

void CDocBookTest::OpenSmil(const QString& body, const QString& head)
{
    const QString path = m_strFolder + QStringLiteral("a.smil");
    ASSERT_TRUE(WriteTextFile(path, SmilText(body, head)));
    m_pDoc->m_pSmil = std::make_unique<CSmil>();
    ASSERT_GT(m_pDoc->m_pSmil->Open(path), 0);
}

CNavPoint* MakeRoot(CNavMap& map)
{
    map.SetRootNavPoint(std::make_unique<CNavPoint>());
    return map.GetRootNavPoint();
}

CNavPoint* AddPoint(CNavMap& map, CNavPoint* parent, const QString& id, const QString& content,
                    const QString& type, bool bInNcx)
{
    auto point = std::make_unique<CNavPoint>();
    point->m_bstrId = id;
    point->m_bstrContent = content;
    point->m_bstrElementType = type;
    point->m_bstrClass = type;
    point->m_bInNcx = bInNcx;
    point->m_nLevel = parent->m_nLevel + 1;
    CNavPoint* added = map.AddNavPoint(point.get(), parent, nullptr, true);
    // The map owns the point only if AddNavPoint returned one; on null the unique_ptr keeps it and
    // deletes it.
    if (added)
        point.release();
    return added;
}

CPagePoint* AddPage(CPageMap& map, const QString& id, const QString& content)
{
    auto page = std::make_unique<CPagePoint>();
    page->m_bstrId = id;
    page->m_bstrContent = content;
    page->m_bstrClass = kPageNum;
    page->m_bstrType = QStringLiteral("normal");
    // Taken before the move, which leaves page empty.
    CPagePoint* added = page.get();
    map.Add(std::move(page));
    return added;
}

CNavList NoteList(const QStringList& ids)
{
    CNavList list;
    list.m_bstrId = QStringLiteral("list01");
    list.m_bstrClass = QStringLiteral("note");
    for (const QString& id : ids)
    {
        CNavTarget target;
        target.m_bstrId = QStringLiteral("T_") + id;
        target.m_bstrClass = list.m_bstrClass;
        target.m_bstrContent = QStringLiteral("a.smil#") + id;
        list.Add(target);
    }
    return list;
}
