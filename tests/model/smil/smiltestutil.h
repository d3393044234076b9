#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A fresh folder for one test inside the test run's temporary folder.
std::unique_ptr<QTemporaryDir> MakeTestDir();
// Writes UTF-8 text to a file; false when it could not be written.
bool WriteTextFile(const QString& path, const QString& text);
QString ReadTextFile(const QString& path);
// Copies the files of a folder (not its sub-folders) into another; false on any failure.
bool CopyFolderFiles(const QString& from, const QString& to);

// A SMIL file of the system's own kind around a body: the DTD of the template, no namespace, a head with
// the elapsed-time meta when one is given and extra content (customAttributes) after the layout.
QString SmilText(const QString& body, const QString& head = QString(), const QString& elapsed = QString());
