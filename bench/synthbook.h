#pragma once

#include <QString>
#include <QStringList>

// A large synthetic Z39.86 book for benchmarks: a package, an NCX and SMIL files with many pars, written as
// the program's books are (a DOCTYPE with the DAISY public identifier, a default namespace, indentation).
// No audio or text files are written; the references point to names only.
struct SSynthBookOptions
{
    int nSmilFiles = 500;
    int nPars = 50000;            // in all SMIL files together
    int nLargestSmilPars = 10000; // pars of the first SMIL file, the largest; the rest share the others
    int nNavPoints = 5000;
    int nPages = 1000;
    int nParMs = 1500; // each par's clip
    // The length of each SMIL file's audio: the pars take its clips in turn from its start again once it is
    // used up (the book's timing stays pars times nParMs). 0: the clips follow one another without end.
    int nAudioMs = 0;
};

struct SSynthBook
{
    QString folder;
    QString packagePath;
    QString ncxPath;
    QStringList smilPaths; // in spine order; the first is the largest
    QString LargestSmil() const { return smilPaths.isEmpty() ? QString() : smilPaths.front(); }
};

// Writes the book into a folder (created when missing). False when a file could not be written.
bool WriteSynthBook(const QString& folder, const SSynthBookOptions& options, SSynthBook& book);

// The book's dtbook text "dtbook.xml": a dtbook 2005-2 file in its namespace with a head, a frontmatter and
// nLevels level1s of nLevel2PerLevel1 level2s each, the paragraphs shared evenly among the level2s.
// Paragraph n (over the whole text) has the id "dtb<n>" and the SMIL reference "text.smil#tcp<n>"; levels and
// headings have ids of their own ("level1_<i>", "h1_<i>", ...). Laid out with line breaks and indentation.
// With bAuthored the text is one as an author delivers it: no SMIL references (levels, headings and
// paragraphs keep their ids), and paragraphs of four sentences with an abbreviation, a decimal number, a
// question, an exclamation and a stressed phrase among them.
struct SSynthTextOptions
{
    int nLevels = 100;
    int nLevel2PerLevel1 = 5;
    int nParagraphs = 50000;
    bool bAuthored = false;
};
// Writes the text into a folder (created when missing) and gives its path. False when it could not be
// written.
bool WriteSynthText(const QString& folder, const SSynthTextOptions& options, QString& path);
