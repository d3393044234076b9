#pragma once

#include "model/nav/navlist.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "tests/document/book/doctestutil.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

inline const QString kPageNum = QStringLiteral("pagenum");

// A document test with a temporary book folder, where the current SMIL file "a.smil" is written and opened.
class CDocBookTest : public CDocFolderTest
{
protected:
    void SetUp() override;
    // Writes "a.smil" (body, extra head content) into the folder and opens it as the document's SMIL file.
    void OpenSmil(const QString& body, const QString& head = QString());
};

// The map's root ("_root", in the NCX).
CNavPoint* MakeRoot(CNavMap& map);
// A point added as the last child of the parent, one level deeper; the element type is also the class.
CNavPoint* AddPoint(CNavMap& map, CNavPoint* parent, const QString& id, const QString& content,
                    const QString& type = QString(), bool bInNcx = false);
// A page appended to the map.
CPagePoint* AddPage(CPageMap& map, const QString& id, const QString& content);
// A "note" list with a target "T_<id>" at "a.smil#<id>" for each id.
CNavList NoteList(const QStringList& ids);
