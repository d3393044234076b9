/*
 * Fills a disk-check XML document with one entry per file, each a lower-cased name with an MD5
 * digest. The constructor loads the template whose "diskcheck" root both adding methods need.
 * AddFolder drops the old entries and hands the files it finds to AddFile, which appends an entry
 * and notes a path it could not read in the list behind UnreadableFiles(). The document's path
 * must be set before files are added, since names are shortened against its folder.
 */
#include "production/validate/nlsmd5.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "platform/audio/filedigest.h"

#include <QDir>
#include <QFileInfo>

CNlsMd5::CNlsMd5()
{
    SetSelectionLanguage(1);
    LoadTemplate(kNlsMd5TemplateId);
}

CNlsMd5::~CNlsMd5() = default;

CXmlNode CNlsMd5::Root()
{
    const CXmlNode root = GetDocumentElement();
    return IsElementNamed(root, "diskcheck") ? root : CXmlNode();
}

CXmlNode CNlsMd5::ChildElement(const CXmlNode& parent, const char* name)
{
    CXmlNode child = FirstChildElement(parent, name);
    if (child.IsNull())
        child = InsertChildNode(parent, QString::fromLatin1(name));
    return child;
}

QString CNlsMd5::HexDigest(const QString& path)
{
    // The size is passed on explicitly because a digest may contain zero bytes; 16 bytes give 32
    // characters.
    unsigned char digest[16];
    if (!CFileDigest::Md5(path, digest))
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 16).toHex());
}

int CNlsMd5::AddFolder(const QString& folder, const QString& bookText, const QString& pattern)
{
    QString trace =
        QStringLiteral("Creating MD5 digest file for ") + bookText + QStringLiteral(" in ") + folder;
    if (!pattern.isEmpty())
        trace += QStringLiteral(" with pattern ") + pattern;
    TraceLog(trace + QStringLiteral(".\n"));
    const CXmlNode root = Root();
    if (folder.isEmpty() || root.IsNull())
        return -1;
    // Cleared after the guards, so a call that returns -1 keeps the former list.
    m_unreadable.clear();
    const QString base = WithSlash(folder);
    for (const CXmlNode& file : ElementsNamed("file"))
        if (GetParentNode(file) == root)
            RemoveNode(file);
    SetNodeText(ChildElement(root, "book"), bookText);

    // The pattern's folder, when it names one, is the folder searched; its file name part is the wildcard.
    QString searchFolder = base;
    QString filter = QStringLiteral("*");
    if (!pattern.isEmpty())
    {
        const QString normalized = NormalizeSeparators(pattern);
        filter = GetFileNamePart(normalized);
        if (normalized.contains(QLatin1Char('/')))
            searchFolder = QFileInfo(normalized).isAbsolute() ? GetFolderPart(normalized)
                                                              : base + GetFolderPart(normalized);
    }
    const QFileInfoList entries =
        QDir(searchFolder)
            .entryInfoList({filter}, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                           QDir::Name | QDir::IgnoreCase);
    int count = 0;
    // System entries too (a link to nothing, a pipe): listed without a digest, they are reported.
    for (const QFileInfo& entry : entries)
    {
        if (entry.isDir())
            continue;
        const QString name = entry.fileName().toLower();
        // A check file that listed itself would hold a digest that saving it makes stale. The name
        // is already lower case, so "X.MD5" is skipped too.
        if (name.contains(QLatin1String(".md5")))
            continue;
        TraceLog(QStringLiteral("Adding ") + name + QStringLiteral(".\n"));
        AddFile(entry.absoluteFilePath());
        ++count;
    }
    return count;
}

bool CNlsMd5::AddFile(const QString& path)
{
    const CXmlNode root = Root();
    if (root.IsNull())
        return false;
    const QString ownFolder = GetFolderPart(NormalizeSeparators(GetPath()));
    QString full = NormalizeSeparators(path);
    if (!QFileInfo(full).isAbsolute() && !ownFolder.isEmpty())
        full = WithSlash(ownFolder) + full;

    const CXmlNode file = InsertChildNode(root, QStringLiteral("file"));
    // For a document in "/b/x", the file "/b/x/Ch1.xml" is listed as "ch1.xml"; one outside that
    // folder keeps its full path in lower case. The digest is read through the unchanged path, as
    // file names may be case-sensitive.
    QString relative = full.toLower();
    const QString prefix = WithSlash(ownFolder).toLower();
    if (!ownFolder.isEmpty() && relative.startsWith(prefix))
        relative = relative.mid(prefix.size());
    SetNodeText(ChildElement(file, "filename"), relative);

    // Created before the digest is known, so an unreadable file still gets its entry, without a
    // "type" attribute.
    const CXmlNode checksum = ChildElement(file, "checksum");
    const QString digest = HexDigest(full);
    if (digest.isEmpty())
    {
        m_unreadable.append(full);
        return false;
    }
    SetNodeText(checksum, digest);
    SetAttribute(checksum, QStringLiteral("type"), QStringLiteral("MD5"));
    return true;
}
