#include "model/xml/xmlparser.h"

#include "model/common/helpers.h"
#include "model/xml/xmldomdoc.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace
{
const QString kOwnScheme = QStringLiteral("vxres:");

// Public identifiers of the book formats and of what their DTDs pull in, and the DTD the program ships
// for each (under ":/dtd/").
struct SPublicId
{
    const char* publicId;
    const char* resource;
};
constexpr SPublicId kPublicIds[] = {
    {"-//NISO//DTD dtbook 2005-1//EN", "z39862005/dtbook-2005-1.dtd"},
    {"-//NISO//DTD dtbook 2005-2//EN", "z39862005/dtbook-2005-2.dtd"},
    {"-//NISO//DTD dtbook 2005-3//EN", "z39862005/dtbook-2005-3.dtd"},
    {"-//NISO//DTD dtbsmil 2005-1//EN", "z39862005/dtbsmil-2005-1.dtd"},
    {"-//NISO//DTD dtbsmil 2005-2//EN", "z39862005/dtbsmil-2005-2.dtd"},
    {"-//NISO//DTD ncx 2005-1//EN", "z39862005/ncx-2005-1.dtd"},
    {"-//NISO//DTD resource 2005-1//EN", "z39862005/resource-2005-1.dtd"},
    {"-//NISO//DTD distInfo 2005-1//EN", "z39862005/distInfo-2005-1.dtd"},
    {"-//NISO//DTD bookmark 2005-1//EN", "z39862005/bookmark-2005-1.dtd"},
    {"-//NISO//DTD dtbook v1.1.0//EN", "z39862002/dtbook110.dtd"},
    {"-//NISO//DTD dtbsmil v1.1.0//EN", "z39862002/dtbsmil110.dtd"},
    {"-//NISO//DTD ncx v1.1.0//EN", "z39862002/ncx110.dtd"},
    {"-//NISO//DTD resource v1.1.0//EN", "z39862002/resource110.dtd"},
    {"-//NISO//DTD distInfo v1.1.0//EN", "z39862002/distInfo110.dtd"},
    {"+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN", "oeb/oebpkg12.dtd"},
    {"+//ISBN 0-9673008-1-9//DTD OEB 1.0.1 Package//EN", "oeb/oebpkg101.dtd"},
    {"+//ISBN 0-9673008-1-9//DTD OEB 1.2 Document//EN", "oeb/oebdoc12.dtd"},
    {"+//ISBN 0-9673008-1-9//DTD OEB 1.2 Entities//EN", "oeb/oeb12.ent"},
    {"+//ISBN 0-9673008-1-9//DTD OEB 1.0 Entities//EN", "oeb/oeb1.ent"},
    {"-//W3C//DTD SMIL 1.0//EN", "smil1/SMIL10.dtd"},
    {"-//W3C//DTD SMIL 2.0//EN", "smil2/SMIL20.dtd"},
    {"-//W3C//DTD XHTML 1.0 Transitional//EN", "d202/xhtml1-transitional-bodyref.dtd"},
    {"-//W3C//ENTITIES Latin 1 for XHTML//EN", "d202/xhtml-lat1.ent"},
    {"-//W3C//ENTITIES Symbols for XHTML//EN", "d202/xhtml-symbol.ent"},
    {"-//W3C//ENTITIES Special for XHTML//EN", "d202/xhtml-special.ent"},
};

struct SCatalogue
{
    QHash<QString, QString> byPublicId; // public id -> resource path
    QHash<QString, QString> byFileName; // file name in lower case -> resource path
    QHash<QString, QByteArray> bytes;   // resource path -> content, read on first use
};

SCatalogue& Catalogue()
{
    static SCatalogue catalogue = []
    {
        SCatalogue c;
        for (const SPublicId& id : kPublicIds)
            c.byPublicId.insert(QString::fromLatin1(id.publicId),
                                QStringLiteral(":/dtd/") + QString::fromLatin1(id.resource));
        QDirIterator it(QStringLiteral(":/dtd"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QString path = it.next();
            c.byFileName.insert(QFileInfo(path).fileName().toLower(), path);
        }
        return c;
    }();
    return catalogue;
}

std::mutex g_loaderMutex;
QString g_trustedFolder; // guarded by g_loaderMutex

QString LocalPathOf(const QString& url)
{
    if (url.startsWith(QLatin1Char('/')))
        return url;
    if (url.startsWith(QLatin1String("file://")))
    {
        QString rest = url.mid(7);
        if (rest.startsWith(QLatin1String("localhost/")))
            rest = rest.mid(9);
        return rest.startsWith(QLatin1Char('/')) ? QUrl::fromPercentEncoding(rest.toUtf8()) : QString();
    }
    return QString();
}

xmlParserInputPtr InputFromBytes(const QByteArray& data, const QString& address, xmlParserCtxtPtr ctxt)
{
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateMem(
        data.constData(), static_cast<int>(data.size()), XML_CHAR_ENCODING_NONE);
    if (!buffer)
        return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (!input)
    {
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    input->filename = reinterpret_cast<const char*>(xmlStrdup(XmlChars(address.toUtf8())));
    return input;
}

struct SParseState
{
    SXmlParseOutcome* pOutcome = nullptr;
    bool bHaveError = false;
    bool bNamespaceError = false; // a prefix without declaration, or a name that cannot be split
    const std::atomic<bool>* pStop = nullptr;
};

// The program's own file a public identifier or an address names (":/dtd/..."); empty when it names none.
QString OwnResourceFor(const QString& publicId, const QString& address)
{
    SCatalogue& catalogue = Catalogue();
    QString resource = catalogue.byPublicId.value(publicId.simplified());
    if (resource.isEmpty())
        resource = OwnResourcePath(address);
    if (resource.isEmpty() && !address.isEmpty())
    {
        // A known DTD named by its file name under any address (e.g. "http://.../dtbook-2005-2.dtd").
        const QString name = address.section(QLatin1Char('/'), -1).toLower();
        if (name.endsWith(QLatin1String(".dtd")) || name.endsWith(QLatin1String(".ent")) ||
            name.endsWith(QLatin1String(".mod")))
            resource = catalogue.byFileName.value(name);
    }
    return resource;
}

// The loader of every external resource libxml2 asks for, process-wide. It serves the program's own DTDs and
// stylesheets and, inside a trusted scope, the files of one folder; everything else (the network, the files
// of a book, any other local file) is refused.
xmlParserInputPtr EntityLoader(const char* url, const char* publicId, xmlParserCtxtPtr ctxt)
{
    SCatalogue& catalogue = Catalogue();
    const QString id = publicId ? QString::fromUtf8(publicId).simplified() : QString();
    const QString address = url ? QString::fromUtf8(url) : QString();

    const QString resource = OwnResourceFor(id, address);
    if (!resource.isEmpty())
    {
        std::lock_guard<std::mutex> lock(g_loaderMutex);
        auto it = catalogue.bytes.find(resource);
        if (it == catalogue.bytes.end())
        {
            QFile file(resource);
            if (!file.open(QIODevice::ReadOnly))
                return nullptr;
            it = catalogue.bytes.insert(resource, file.readAll());
        }
        return InputFromBytes(it.value(), OwnResourceAddress(resource), ctxt);
    }

    const QString local = LocalPathOf(address);
    bool bTrusted = false;
    {
        std::lock_guard<std::mutex> lock(g_loaderMutex);
        bTrusted = !local.isEmpty() && IsInsideRealFolder(local, g_trustedFolder);
    }
    if (bTrusted)
    {
        QFile file(local);
        if (file.open(QIODevice::ReadOnly))
            return InputFromBytes(file.readAll(), local, ctxt);
    }

    if (ctxt && ctxt->_private)
    {
        auto* state = static_cast<SParseState*>(ctxt->_private);
        state->pOutcome->refusedEntities.append(address.isEmpty() ? id : address);
    }
    return nullptr;
}

void SilentGenericError(void*, const char*, ...) {}

// The parser's own element start, unless the parse is asked to stop: it stops there.
void StartElementUnlessStopped(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                               int nNamespaces, const xmlChar** namespaces, int nAttributes, int nDefaulted,
                               const xmlChar** attributes)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    const auto* state = static_cast<const SParseState*>(ctxt->_private);
    if (state && state->pStop && state->pStop->load(std::memory_order_relaxed))
    {
        xmlStopParser(ctxt);
        return;
    }
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, nNamespaces, namespaces, nAttributes, nDefaulted,
                          attributes);
}

// Records an error of our own as the parse's first error and stops the parser.
void StopWithError(xmlParserCtxtPtr ctxt, const QString& reason)
{
    auto* state = static_cast<SParseState*>(ctxt->_private);
    if (state && !state->bHaveError)
    {
        state->bHaveError = true;
        SXmlParseError& e = state->pOutcome->error;
        e.reason = reason;
        e.line = ctxt->input ? ctxt->input->line : 0;
        e.column = ctxt->input ? ctxt->input->col : 0;
    }
    xmlStopParser(ctxt);
}

// The book's internal subset (inSubset 1) may declare general entities only; the DTDs the entity loader
// serves (the external subset, 2) declare parameter entities as they are published.
void OnEntityDecl(void* userData, const xmlChar* name, int type, const xmlChar* publicId,
                  const xmlChar* systemId, xmlChar* content)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    if (ctxt->inSubset == 1 &&
        (type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY))
    {
        StopWithError(ctxt, QStringLiteral("the document's own DTD declares the parameter entity \"%%1\"; a "
                                           "book may not declare parameter entities")
                                .arg(FromXml(name)));
        return;
    }
    xmlSAX2EntityDecl(userData, name, type, publicId, systemId, content);
}

// Where a NUL character stands in the input, -1 when there is none. In UTF-16 and UTF-32 input (told by the
// first bytes, as the parser tells them) only a whole zero code unit is one.
qsizetype NulPosition(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    int unit = 1;
    if (n >= 4 && ((p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) ||
                   (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) ||
                   (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == '<') ||
                   (p[0] == '<' && p[1] == 0 && p[2] == 0 && p[3] == 0)))
        unit = 4;
    else if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF) ||
                        (n >= 4 && p[0] == '<' && p[1] == 0 && p[2] == '?' && p[3] == 0) ||
                        (n >= 4 && p[0] == 0 && p[1] == '<' && p[2] == 0 && p[3] == '?')))
        unit = 2;
    if (unit == 1)
    {
        const void* nul = std::memchr(p, 0, static_cast<size_t>(n));
        return nul ? static_cast<const unsigned char*>(nul) - p : -1;
    }
    for (qsizetype i = 0; i + unit <= n; i += unit)
    {
        bool bZero = true;
        for (int k = 0; k < unit && bZero; ++k)
            bZero = p[i + k] == 0;
        if (bZero)
            return i;
    }
    return -1;
}

void OnParseError(void* userData, xmlErrorPtr error)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    if (!ctxt || !ctxt->_private || !error)
        return;
    auto* state = static_cast<SParseState*>(ctxt->_private);
    if (error->domain == XML_FROM_NAMESPACE)
    {
        // A namespace name that is no absolute or valid URI is reported at error level too, yet names a
        // namespace all the same; an undeclared prefix, a bad qualified name or a repeated attribute does
        // not make a namespace-well-formed document.
        if (error->code == XML_WAR_NS_URI || error->code == XML_WAR_NS_URI_RELATIVE ||
            error->code == XML_WAR_NS_COLUMN)
            return;
        state->bNamespaceError = true;
    }
    if (state->bHaveError || error->level < XML_ERR_ERROR)
        return;
    state->bHaveError = true;
    SXmlParseError& e = state->pOutcome->error;
    e.reason = QString::fromUtf8(error->message ? error->message : "").trimmed();
    if (error->code == XML_ERR_NO_MEMORY && e.reason.contains(QLatin1String("huge text node")))
        e.reason = QStringLiteral("a text longer than the parser's limit of 10,000,000 bytes");
    e.line = error->line;
    e.column = error->int2;
}

bool BeginsWithDeclaration(const QByteArray& bytes)
{
    QByteArray head = bytes.left(64);
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3);
    else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
    {
        QStringDecoder decoder(head.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                           : QStringDecoder::Utf16BE);
        const QString text = decoder(head.mid(2));
        return text.startsWith(QLatin1String("<?xml")) && text.size() > 5 && text.at(5).isSpace();
    }
    return head.startsWith("<?xml") && head.size() > 5 && QChar::fromLatin1(head.at(5)).isSpace();
}

bool IsBlank(const xmlChar* text)
{
    for (; text && *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
            return false;
    return true;
}

// Where a DTD declares content as mixed the parser keeps whitespace between elements; an element-only
// format drops it all the same: whitespace-only text beside an element goes (freshly parsed, so no handle
// points into the tree yet).
void DropBlanksBesideElements(xmlDocPtr doc)
{
    std::vector<xmlNodePtr> blanks;
    WalkTree(reinterpret_cast<xmlNodePtr>(doc),
             [&blanks](xmlNodePtr cur)
             {
                 if (cur->type != XML_ELEMENT_NODE)
                     return true;
                 bool bHasElement = false;
                 for (xmlNodePtr c = cur->children; c && !bHasElement; c = c->next)
                     bHasElement = c->type == XML_ELEMENT_NODE;
                 if (bHasElement)
                     for (xmlNodePtr c = cur->children; c; c = c->next)
                         if (c->type == XML_TEXT_NODE && IsBlank(c->content))
                             blanks.push_back(c);
                 return true;
             });
    for (xmlNodePtr blank : blanks)
    {
        xmlUnlinkNode(blank);
        xmlFreeNode(blank);
    }
}

QString SourceLine(const QByteArray& bytes, int line)
{
    if (line <= 0)
        return QString();
    qsizetype start = 0;
    for (int n = 1; n < line && start >= 0; ++n)
    {
        start = bytes.indexOf('\n', start);
        if (start >= 0)
            ++start;
    }
    if (start < 0)
        return QString();
    qsizetype end = bytes.indexOf('\n', start);
    if (end < 0)
        end = bytes.size();
    return QString::fromUtf8(bytes.mid(start, qMin<qsizetype>(end - start, 400))).trimmed();
}
} // namespace

// Number of UTF-16 characters of UTF-8 bytes (the length of the loaded text, without decoding it).
// Every byte that does not continue a sequence counts 1, and a lead byte of four (a pair of surrogates) 1
// more; eight bytes at a time, which matters for a book's large files.
qsizetype Utf16Length(const QByteArray& bytes)
{
    // The flags land in the low bit of each byte of two sums, added up before any byte of them can overflow.
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    constexpr quint64 kLowBytes = 0x00FF00FF00FF00FFULL;
    const auto total = [](quint64 sums)
    {
        const quint64 pairs = (sums & kLowBytes) + ((sums >> 8) & kLowBytes);
        return static_cast<qsizetype>((pairs * 0x0001000100010001ULL) >> 48);
    };
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype count = n;
    qsizetype i = 0;
    // ASCII adds nothing to the count: a run of it (most books' files, whole) is passed over 32 bytes at a time.
    for (quint64 w[4]; i + 32 <= n; i += 32)
    {
        std::memcpy(w, p + i, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3]) & kHighBits)
            break;
    }
    while (i + 8 <= n)
    {
        quint64 continuations = 0;
        quint64 fourByteLeads = 0;
        for (int k = 0; k < 255 && i + 8 <= n; ++k, i += 8)
        {
            quint64 w;
            std::memcpy(&w, p + i, sizeof w);
            continuations += (w & ~(w << 1) & kHighBits) >> 7;
            fourByteLeads += (w & (w << 1) & (w << 2) & (w << 3) & kHighBits) >> 7;
        }
        count += total(fourByteLeads) - total(continuations);
    }
    for (; i < n; ++i)
    {
        const unsigned char b = static_cast<unsigned char>(p[i]);
        count += (b >= 0xF0 ? 1 : 0) - ((b & 0xC0) == 0x80 ? 1 : 0);
    }
    return count;
}

void InitXmlLibrary()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       xmlInitParser();
                       xmlSetExternalEntityLoader(&EntityLoader);
                       xmlSetGenericErrorFunc(nullptr, &SilentGenericError);
                   });
}

int XsltForbidAccess(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char*)
{
    return 0;
}

int XsltCheckReadAddress(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* value)
{
    return value && !OwnResourcePath(QString::fromUtf8(value)).isEmpty() ? 1 : 0;
}

int XsltCheckReadFile(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* value)
{
    const QString address = value ? QString::fromUtf8(value) : QString();
    if (!OwnResourcePath(address).isEmpty())
        return 1;
    std::lock_guard<std::mutex> lock(g_loaderMutex);
    return IsInsideRealFolder(LocalPathOf(address), g_trustedFolder) ? 1 : 0;
}

SXmlParseOutcome ParseXmlBytes(const QByteArray& bytes, const QString& url, int flags, bool bDropBlanks,
                               const std::atomic<bool>* pStop)
{
    InitXmlLibrary();
    SXmlParseOutcome outcome;
    if (bytes.size() > kMaxXmlBytes)
    {
        outcome.error.reason = XmlTooLargeReason(bytes.size());
        return outcome;
    }
    if (const qsizetype nul = NulPosition(bytes); nul >= 0)
    {
        // The parser would end the document there, and a save would write only the part before it.
        const QByteArray before = bytes.left(nul);
        const qsizetype lineStart = before.lastIndexOf('\n') + 1;
        outcome.error.reason =
            QStringLiteral("the file holds a NUL character at byte %1; it cannot be read to its end")
                .arg(nul);
        outcome.error.line = static_cast<int>(qMin<qsizetype>(before.count('\n') + 1, INT_MAX));
        outcome.error.column = static_cast<int>(qMin<qsizetype>(nul - lineStart + 1, INT_MAX));
        outcome.error.sourceText = SourceLine(bytes, outcome.error.line);
        return outcome;
    }
    outcome.bHasDeclaration = BeginsWithDeclaration(bytes);

    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> ctxt(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!ctxt)
    {
        outcome.error.reason = QStringLiteral("out of memory");
        return outcome;
    }
    SParseState state;
    state.pOutcome = &outcome;
    state.pStop = pStop;
    ctxt->_private = &state;
    ctxt->sax->serror = &OnParseError;
    ctxt->sax->entityDecl = &OnEntityDecl;
    if (pStop)
        ctxt->sax->startElementNs = &StartElementUnlessStopped;
    ctxt->vctxt.error = &SilentGenericError;
    ctxt->vctxt.warning = &SilentGenericError;

    int options = XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_BIG_LINES | XML_PARSE_COMPACT;
    if (bDropBlanks)
        options |= XML_PARSE_NOBLANKS;
    if (flags & 0x3)
        options |= XML_PARSE_DTDLOAD;
    if (flags & 0x1)
        options |= XML_PARSE_DTDVALID;
    if (flags & kParseTextIsUtf8)
        options |= XML_PARSE_IGNORE_ENC;
    const QByteArray base = url.toUtf8();
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt.get(), bytes.constData(), static_cast<int>(bytes.size()),
                                      base.isEmpty() ? nullptr : base.constData(),
                                      (flags & kParseTextIsUtf8) ? "UTF-8" : nullptr, options);
    outcome.doc.reset(doc);
    const bool bValidOk = !(flags & 0x1) || ctxt->valid;
    // Some stops leave the document well-formed as far as it got: a text node over libxml2's size limit ends
    // the parse with the rest of the file unread. Such a document is cut short, not loaded.
    const bool bStopped = ctxt->disableSAX != 0;
    // A prefix without a declaration is a namespace error: such a file is refused like any other error, and
    // never written back as it was read.
    const bool bNsOk = !state.bNamespaceError;
    outcome.bOk = doc && ctxt->wellFormed && bNsOk && !bStopped && bValidOk && xmlDocGetRootElement(doc);
    if (outcome.bOk && bDropBlanks && (options & XML_PARSE_DTDLOAD))
        DropBlanksBesideElements(doc);
    if (!outcome.bOk)
    {
        if (!state.bHaveError)
        {
            outcome.error.reason =
                !doc || ctxt->wellFormed
                    ? (xmlDocGetRootElement(doc) || !doc ? QStringLiteral("the document is not valid")
                                                         : QStringLiteral("no root element"))
                    : QStringLiteral("the document is not well-formed");
            if (doc && ctxt->wellFormed && !bValidOk && !doc->intSubset && !doc->extSubset)
                outcome.error.reason = QStringLiteral("no document type to validate against");
            if (doc && ctxt->wellFormed && bStopped)
                outcome.error.reason = QStringLiteral("the document could not be read to its end");
        }
        outcome.error.sourceText = SourceLine(bytes, outcome.error.line);
        outcome.doc.reset();
    }
    ctxt->_private = nullptr;
    return outcome;
}

const xmlDtd* OwnDtdOf(const xmlDtd* documentType)
{
    if (!documentType)
        return nullptr;
    const QString resource =
        OwnResourceFor(FromXml(documentType->ExternalID), FromXml(documentType->SystemID));
    if (resource.isEmpty())
        return nullptr;
    // Resource path -> a document of no content whose external subset is that DTD (null when it could not
    // be read). Never freed: what it hands out is used while serialising, up to the end of the process.
    static std::mutex mutex;
    static auto* read = new QHash<QString, xmlDocPtr>();
    std::lock_guard<std::mutex> lock(mutex);
    auto it = read->constFind(resource);
    if (it == read->constEnd())
    {
        // Read as any document names a DTD, so that the DTD's own references resolve as they do then.
        const QByteArray stub =
            "<!DOCTYPE stub SYSTEM \"" + OwnResourceAddress(resource).toUtf8() + "\"><stub/>";
        SXmlParseOutcome outcome = ParseXmlBytes(stub, QString(), kXmlLoadResolveExternals, false);
        xmlDocPtr doc = outcome.bOk && outcome.doc->extSubset ? outcome.doc.release() : nullptr;
        it = read->insert(resource, doc);
    }
    return it.value() ? it.value()->extSubset : nullptr;
}

QString XmlTooLargeReason(qint64 bytes)
{
    return QStringLiteral("the file is too large: %1 bytes, more than the parser's limit of %2 bytes")
        .arg(bytes)
        .arg(kMaxXmlBytes);
}

QString OwnResourcePath(const QString& address)
{
    QString rest;
    if (address.startsWith(kOwnScheme))
        rest = address.mid(kOwnScheme.size());
    else if (address.startsWith(QLatin1String(":/")))
        rest = address.mid(1);
    else
        return QString();
    rest = QDir::cleanPath(rest);
    if (!rest.startsWith(QLatin1Char('/')) || rest.contains(QLatin1String("/../")))
        return QString();
    const QString path = QLatin1Char(':') + rest;
    return QFileInfo(path).isFile() ? path : QString();
}

QString OwnResourceAddress(const QString& resourcePath)
{
    return resourcePath.startsWith(QLatin1String(":/")) ? kOwnScheme + resourcePath.mid(1) : resourcePath;
}

CXmlTrustedFolderScope::CXmlTrustedFolderScope(const QString& folder)
{
    std::lock_guard<std::mutex> lock(g_loaderMutex);
    m_previous = g_trustedFolder;
    g_trustedFolder = folder;
}

CXmlTrustedFolderScope::~CXmlTrustedFolderScope()
{
    std::lock_guard<std::mutex> lock(g_loaderMutex);
    g_trustedFolder = m_previous;
}
