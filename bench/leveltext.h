#pragma once

#include "bench/rawxml.h"
#include "model/text/booktext.h"

#include <QString>
#include <QTemporaryDir>

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

// A large synthetic dtbook text (100 level1s, 50,000 paragraphs, bench/synthbook.h) opened as the program
// opens it, its current element a paragraph of the middle level1, with the text views' installed transform
// and a document of that level1 alone (in the root, head, book and bodymatter, without their other children)
// for libxslt's own run of the transform.
struct SLevelText
{
    QTemporaryDir dir;
    QString path;
    CBookText text;
    xsltStylesheetPtr style = nullptr;
    xmlDocPtr levelAlone = nullptr;
};

// Made once; the program ends with status 2 when it cannot be.
SLevelText& LevelText();

// libxslt on the level1 alone, its result written to text as the program does: the reference of the text
// views' HTML.
QByteArray RawTransformLevel(const SLevelText& text);
