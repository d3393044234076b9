#pragma once

#include "model/xml/xmlnode.h"

#include <QString>
#include <QStringList>

#include <functional>

class CLektoDoc;
class CSpeechEngine;

// Speaks a text into a WAV file at the path (complete on return); true when the file was written.
using SpeakIntoFile = std::function<bool(const QString& text, const QString& wavPath)>;

// The same through the program's speech engine: its output goes into the file, then back to the
// loudspeakers.
SpeakIntoFile SpeakIntoFileWith(CSpeechEngine& engine);

// Synthetic narration of a book made from text: every text element a par of the current SMIL file points
// to is spoken into "<text>_wav/<text>_<id>.wav" beside the book and becomes that par's clip; every NCX
// point's label is spoken into "<package>_wav/ncx_<id>.wav" as its heading audio, and the title and author
// into "doctitle.wav" and "docauthor.wav" there. Only when every element that has text got its audio (and
// Stop was not pressed) does the book become "audioFullText" with WAV audio.
class CNarration
{
public:
    CNarration(CLektoDoc& doc, SpeakIntoFile speak);
    CNarration(const CNarration&) = delete;
    CNarration& operator=(const CNarration&) = delete;

    // The whole command, with the progress window shown.
    void Run();
    // Speaks the text elements below the node (null: the body of the current SMIL file); the progress
    // counter afterwards (2 per element spoken, 1 per other node walked).
    int SpeakTextToAudioFiles(const CXmlNode& node, int& counter);

    // What the run met: Stop pressed, files that could not be synced, text elements whose file could not be
    // made or loaded, and ids that are no plain file names (those pars get no audio).
    bool m_bStopped = false;
    // The files were written but could not all be made durable (a failed disc).
    bool m_bUnsynced = false;
    QStringList m_failedFiles;
    QStringList m_refusedIds;

private:
    // Speaks the text into the file and loads it as a clip of a new buffer: its length in ms (the buffer
    // released again), or -1 when the file could not be made or loaded.
    int SpeakAndMeasure(const QString& text, const QString& path);
    void SpeakNavLabels();
    void SpeakTitleAndAuthor();

    CLektoDoc& m_doc;
    SpeakIntoFile m_speak;
    // The folder of the headings, title and author ("<package>_wav/") and of the text elements
    // ("<text>_wav/"), each ending in '/', and the text file's name without ".xml".
    QString m_strLabelFolder;
    QString m_strTextFolder;
    QString m_strTextName;
};
