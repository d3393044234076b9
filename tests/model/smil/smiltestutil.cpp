/*
 * Helpers shared by the tests of SMIL and dtbook documents: they make folders and files, build
 * small SMIL sources, and turn results into strings that a test can compare. A source can come
 * from SmilText with Par elements as its body, go through WriteTextFile into a folder of
 * MakeTestDir, and be checked after a load and save with ReadTextFile, CanonicalXml or
 * ValidationErrors. TraceOf works on global state, the log and its trace switch, and puts the
 * switch back when the action has returned.
 */
#include "tests/model/smil/smiltestutil.h"

#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/smil/smil.h"
#include "model/xml/xmldomdoc.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>

std::unique_ptr<QTemporaryDir> MakeTestDir()
{
    // Qt replaces XXXXXX by characters that make the name unique. The folder and its files go when
    // the returned object is destroyed, so the caller keeps it as long as it needs the paths.
    auto dir = std::make_unique<QTemporaryDir>(TestRunDir() + QStringLiteral("/smil-XXXXXX"));
    return dir;
}

bool WriteTextFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The result is compared in bytes after the conversion, since a letter outside ASCII takes
    // more than one; a short write counts as failure.
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size();
}

QString TraceOf(const std::function<void()>& action)
{
    const auto dir = MakeTestDir();
    const QString path = dir->path() + QStringLiteral("/trace.log");
    theLog.Open(path);
    const int was = g_bTrace;
    g_bTrace = 1;
    action();
    g_bTrace = was;
    theLog.Close();
    return ReadTextFile(path);
}

QString ReadTextFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened compares equal to an empty one, as Qt treats a null and an
    // empty string as equal.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool CopyFolderFiles(const QString& from, const QString& to)
{
    QDir source(from);
    if (!source.exists() || !QDir().mkpath(to))
        return false;
    // QFile::copy does not overwrite: a name already present in the target ends the copy with
    // false, and files copied before it stay there.
    for (const QString& name : source.entryList(QDir::Files))
        if (!QFile::copy(source.filePath(name), to + QLatin1Char('/') + name))
            return false;
    return true;
}

QString SmilText(const QString& body, const QString& head, const QString& elapsed)
{
    QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE smil PUBLIC \"-//NISO//DTD dtbsmil v1.1.0//EN\" \"dtbsmil110.dtd\">\n"
                       "<smil>\n<head>\n");
    // Only a null string leaves the meta out; an empty one writes it with empty content.
    if (!elapsed.isNull())
        text += QStringLiteral("<meta name=\"dtb:totalElapsedTime\" content=\"%1\"/>\n").arg(elapsed);
    text += QStringLiteral("<layout><region id=\"text\"/></layout>\n");
    text += head;
    text += QStringLiteral("</head>\n<body>\n");
    text += body;
    text += QStringLiteral("\n</body>\n</smil>\n");
    return text;
}

QString CanonicalXml(const QString& xml)
{
    QStringList lines;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
    {
        reader.readNext();
        if (reader.isStartElement())
        {
            // Sorting makes the order of attributes irrelevant: <p b="2" a="1"/> gives the line <p
            // a="1" b="2" and then the line </p, both without a closing bracket.
            QStringList attrs;
            for (const QXmlStreamAttribute& a : reader.attributes())
                attrs.append(a.qualifiedName().toString() + QStringLiteral("=\"") + a.value().toString() +
                             QLatin1Char('"'));
            std::sort(attrs.begin(), attrs.end());
            lines.append(QLatin1Char('<') + reader.qualifiedName().toString() + QLatin1Char(' ') +
                         attrs.join(QLatin1Char(' ')));
        }
        else if (reader.isEndElement())
            lines.append(QStringLiteral("</") + reader.qualifiedName().toString());
        else if (reader.isCharacters() && !reader.isWhitespace())
            lines.append(reader.text().toString());
    }
    return lines.join(QLatin1Char('\n'));
}

std::string ValidationErrors(const QString& path)
{
    CRecordingPrompt prompt;
    CXmlDomDoc check;
    const int loaded = check.Load(path, kXmlLoadValidate | kXmlLoadResolveExternals);
    QString errors = prompt.Texts().join(QLatin1Char('\n'));
    // A load that fails without a message must still give a text, or the caller would take the
    // empty result for a valid file.
    if (!loaded && errors.isEmpty())
        errors = QStringLiteral("the file did not load");
    return errors.toStdString();
}

QString Id(CSmil& smil, const CXmlNode& node)
{
    return smil.GetAttribute(node, QStringLiteral("id"));
}

QString Par(const QString& id, int beginMs, int endMs, const QString& extra)
{
    // The first arg fills both places of %1. The extra text follows the id's quote directly, so it
    // has to bring its own leading blank.
    return QStringLiteral("<par id=\"%1\"%4><text src=\"t.xml#%1\"/>"
                          "<audio src=\"a.mp3\" clipBegin=\"%2ms\" clipEnd=\"%3ms\"/></par>")
        .arg(id)
        .arg(beginMs)
        .arg(endMs)
        .arg(extra);
}
