#pragma once

#include "model/nav/navlistcollection.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/records/customtest.h"

#include <QFile>
#include <QTemporaryDir>

// An NCX with everything the model reads from it, read and written the way the book document does.
struct SNcxTestBook
{
    CDTBook3NCX ncx;
    CNavMap map;
    CPageMap pages;
    CNavListCollection lists;
    CCustomTestList tests;

    bool Read(const QString& path, const CReadingOrder* order = nullptr)
    {
        ncx.SetReadingOrder(order);
        if (!ncx.Load(&map, path))
            return false;
        ncx.BuildPageMap(&pages);
        ncx.ReadNavLists(lists);
        ncx.ReadCustomTests(tests);
        return true;
    }
    bool Write(const QString& path)
    {
        ncx.WritePageList(&pages);
        ncx.WriteNavLists(lists);
        ncx.WriteCustomTests(tests);
        return ncx.Save(&map, path) == 1;
    }
};

// Writes a text as UTF-8 into a new file of the folder; its path, or an empty text on failure.
inline QString WriteTestFile(const QTemporaryDir& dir, const QString& name, const QString& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(text.toUtf8());
    return path;
}

inline QString ReadTestFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
