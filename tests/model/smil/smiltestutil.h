#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

class CSmil;
class CXmlNode;

// Test failures print texts as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// The elements, attributes (sorted by name) and texts of an XML text, one per line: equal for documents
// that differ only in the order of attributes.
QString CanonicalXml(const QString& xml);

// A fresh folder for one test inside the test run's temporary folder.
std::unique_ptr<QTemporaryDir> MakeTestDir();
// Writes UTF-8 text to a file; false when it could not be written.
bool WriteTextFile(const QString& path, const QString& text);
QString ReadTextFile(const QString& path);
// The trace lines written while an action runs with tracing on.
QString TraceOf(const std::function<void()>& action);
// Copies the files of a folder (not its sub-folders) into another; false on any failure.
bool CopyFolderFiles(const QString& from, const QString& to);
// The errors of a validating load of a file against the DTD it names; empty when it is valid.
std::string ValidationErrors(const QString& path);

// A SMIL file of the system's own kind around a body: the DTD of the template, no namespace, a head with
// the elapsed-time meta when one is given and extra content (customAttributes) after the layout.
QString SmilText(const QString& body, const QString& head = QString(), const QString& elapsed = QString());

// The id attribute of an element of a loaded SMIL file.
QString Id(CSmil& smil, const CXmlNode& node);
// A par whose text names t.xml#id and whose clip is a.mp3 from beginMs to endMs; extra goes into its start
// tag.
QString Par(const QString& id, int beginMs, int endMs, const QString& extra = QString());
