#pragma once

#include <QString>
#include <QStringList>

// Gives every SMIL file of a synthetic book its audio "<name>.mp3": one MP3 of espeak-ng speech of the given
// length, encoded by the program's own encoder (theAudioCtl, which needs an engine attached) into the folder
// and hard-linked under each file's name, so that every load decodes real audio without a copy per file on
// disc. Stops the program (FailSetUp) when a step fails.
void LinkSpeechMp3(const QString& folder, const QStringList& smilPaths, int seconds);
