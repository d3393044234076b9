#pragma once

#include "bench/rawxml.h"
#include "model/text/booktext.h"

#include <QString>
#include <QTemporaryDir>

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

// A large synthetic dtbook text (bench/synthbook.h) opened as the program opens it, its current element a
// paragraph of a level1 in the middle, with the text views' installed transform and a document of that level1
// alone (in the root, head, book and bodymatter, without their other children) for libxslt's own run of the
// transform.
struct SLevelText
{
    QTemporaryDir dir;
    QString path;
    CBookText text;
    xsltStylesheetPtr style = nullptr;
    xmlDocPtr levelAlone = nullptr;
};

// Made once each; the program ends with status 2 when one cannot be.
// 100 level1s, 50,000 paragraphs: a level1 of 500 paragraphs.
SLevelText& LevelText();
// 4 level1s, 14,000 paragraphs: a level1 of 3,500 paragraphs, each with an id.
SLevelText& LargeLevelText();

// libxslt on the level1 alone, its result written to text as the program does: the reference of the text
// views' HTML. Without ids, the "id" attributes are taken out of the result before it is written.
QByteArray RawTransformLevel(const SLevelText& text, bool bIds = true);
