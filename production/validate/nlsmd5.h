#pragma once

#include "model/xml/xmldomdoc.h"

#include <QString>
#include <QStringList>

// The XML template of a new disk-check file: the root "diskcheck" with its internal DTD subset.
constexpr int kNlsMd5TemplateId = 8514;

// A disk-check file: the book it belongs to and files listed with the MD5 digest of their bytes, so that a
// copy can be checked file by file. Each caller sets the file's path first (file names are written relative
// to its folder), fills it and saves it. A file whose bytes cannot be read is listed without a digest and
// named in UnreadableFiles(): a check file with such an entry must not be saved as if it were whole.
class CNlsMd5 : public CXmlDomDoc
{
public:
    CNlsMd5();
    ~CNlsMd5() override;

    // Replaces the entries by one per file of the folder (not its sub-folders, not files whose name contains
    // ".md5"), in name order, and sets the book text. With a pattern (a wildcard file name, or a path whose
    // file name is one; any case) only the files it matches. The number of files added; -1 for an empty
    // folder or a document without its "diskcheck" element.
    int AddFolder(const QString& folder, const QString& bookText, const QString& pattern = QString());
    // Appends the entry of a file (a full path, or a name in the folder of the document's path). False when
    // the document has no "diskcheck" element or the file's bytes could not be read (its entry then has an
    // empty checksum and the path is added to UnreadableFiles()).
    bool AddFile(const QString& path);

    // The lower-case hexadecimal MD5 digest of a file's bytes; empty when it cannot be read whole.
    static QString HexDigest(const QString& path);

    // Files whose digest failed since the last AddFolder.
    const QStringList& UnreadableFiles() const { return m_unreadable; }

private:
    CXmlNode Root();
    // The child element of a name, appended when missing.
    CXmlNode ChildElement(const CXmlNode& parent, const char* name);

    QStringList m_unreadable;
};
