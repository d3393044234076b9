#pragma once

// Internal to model/xml: parsing with the program's rules (no network, only the DTDs the program ships,
// no external entities of a book), and the entity loader those rules rest on.

#include "model/xml/xmltree.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

struct SXmlParseError
{
    QString reason;
    int line = 0;
    int column = 0;
    QString sourceText; // the line of the input the error is on
};

struct SXmlParseOutcome
{
    XmlDocPtr doc{nullptr, &xmlFreeDoc};
    bool bOk = false;
    bool bHasDeclaration = false;
    SXmlParseError error;        // the first error, when not bOk
    QStringList refusedEntities; // external resources that were not read
};

// A file parsed ahead of its load (CXmlReadAhead), with what the load tells of the file it read.
struct SXmlReadAheadResult
{
    SXmlParseOutcome outcome;
    qsizetype sourceBytes = 0;
    qsizetype utf16Length = 0; // Utf16Length of the bytes
    // Takes the document to be freed on the thread that parsed it (CXmlTree::FreeElsewhere).
    std::function<bool(xmlDocPtr)> freeOnThread;
};

// Number of UTF-16 characters of UTF-8 bytes (the length of the loaded text, without decoding it).
qsizetype Utf16Length(const QByteArray& bytes);

// Sets up libxml2 once per process: the entity loader, silent generic errors, the XSLT security defaults.
void InitXmlLibrary();

// The checks of what a stylesheet reads and writes (libxslt's security checks, installed with libxslt): it
// writes nothing; it reads addresses of another scheme than "file" only among the program's own resources,
// and files only there and in the trusted folder. 1 allows, 0 refuses.
struct _xsltSecurityPrefs;
struct _xsltTransformContext;
int XsltForbidAccess(_xsltSecurityPrefs*, _xsltTransformContext*, const char*);
int XsltCheckReadAddress(_xsltSecurityPrefs*, _xsltTransformContext*, const char* value);
int XsltCheckReadFile(_xsltSecurityPrefs*, _xsltTransformContext*, const char* value);
// A parse flag beside the load flags: the bytes are UTF-8 whatever their declaration says (a text that was
// UTF-16 in memory).
constexpr int kParseTextIsUtf8 = 0x100;

// The most bytes one document may have: libxml2 takes the length of its input as an int.
constexpr qint64 kMaxXmlBytes = 2147483647;
// The reason a document of that many bytes is refused.
QString XmlTooLargeReason(qint64 bytes);

// Parses bytes; url is the base for relative references (the file's path) and may be empty. flags are the
// load flags of CXmlDomDoc; bDropBlanks drops whitespace-only text between elements. Input the parser would
// not read to its end fails: more than kMaxXmlBytes, or a NUL character (the parser takes it for the end of
// the input). A parameter entity declared in a document's internal DTD subset fails the parse at once (its
// expansions are how a few bytes make the parser work for hours); the program's own DTDs declare them freely.
// A parse given a stop flag ends at the next element once the flag is set, as a failed one (the one who set
// it wants nothing of it).
SXmlParseOutcome ParseXmlBytes(const QByteArray& bytes, const QString& url, int flags, bool bDropBlanks,
                               const std::atomic<bool>* pStop = nullptr);

// The declarations of the program's own DTD that a document type names, through the mapping the entity loader
// uses (its public identifier, else the file name of its system identifier), for a document that was parsed
// without reading its DTD. Null for a null document type, one that names none of the program's DTDs, or a DTD
// that could not be read. Each DTD is read once per process and kept until it ends.
const xmlDtd* OwnDtdOf(const xmlDtd* documentType);

// The resource (":/...") for the address of one of the program's own files ("vxres:/..." or ":/..."); empty
// when the address names none.
QString OwnResourcePath(const QString& address);
// The "vxres:" address of a resource path (":/xsl/a.xsl" gives "vxres:/xsl/a.xsl").
QString OwnResourceAddress(const QString& resourcePath);

// While one lives, the entity loader also reads files of one local folder (the folder of a stylesheet of the
// program's installed data). Scopes nest.
class CXmlTrustedFolderScope
{
public:
    explicit CXmlTrustedFolderScope(const QString& folder);
    ~CXmlTrustedFolderScope();
    CXmlTrustedFolderScope(const CXmlTrustedFolderScope&) = delete;
    CXmlTrustedFolderScope& operator=(const CXmlTrustedFolderScope&) = delete;

private:
    QString m_previous;
};
