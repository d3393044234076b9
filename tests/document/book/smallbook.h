#pragma once

#include <QString>
#include <QStringList>

// The files of the small Z39.86 books tests write: a package "book.opf" with its NCX "book.ncx", SMIL files
// over audio files, and a dtbook text.

struct SSmallBook
{
    QString title;
    QString uid;
    QString multimediaType;    // "dtb:multimediaType": "audioNCX", "audioFullText"
    QString multimediaContent; // "dtb:multimediaContent": "audio", "audio,text"
    QString totalTime;         // "dtb:totalTime" as written ("0:00:20.000")
    // The spine in order; each listed as "smil_" and its name before the dot ("a.smil": "smil_a").
    QStringList smilFiles;
    // Each listed as "audio_" and its name before the dot ("b.wav": "audio_b").
    QStringList audioFiles;
    QString textFile;     // listed as "text"; none when empty
    QString resourceFile; // listed as "resource"; none when empty
};

// The package: Dublin Core metadata of the title and identifier, the manifest in the order book, NCX,
// resource, SMIL files, audio files, text, and the spine.
QString SmallBookPackage(const SSmallBook& book);
// A SMIL file of the book around the body of its one seq.
QString SmallBookSmil(const QString& uid, const QString& body);
// The NCX with the title (and its audio element, if any) and the nav points of its navMap.
QString SmallBookNcx(const QString& uid, const QString& title, const QString& titleAudio,
                     const QString& points);
// The dtbook text around the body of its level1.
QString SmallBookText(const QString& uid, const QString& body);
