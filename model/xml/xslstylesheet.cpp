/*
 * Loads XSLT stylesheets and runs them over DOM trees through libxslt, which is bound at run time.
 * The first call of Xslt() loads both libraries, installs the access checks and keeps the outcome
 * for the life of the process. Load turns an address into a resource or a file of the data folder,
 * parses it and compiles it; Transform picks the source tree, applies the compiled stylesheet and
 * decodes the output to text. Both put the stylesheet's trusted folder in force around their
 * libxslt work, because files can be read while compiling as well as while transforming.
 */
#include "model/xml/xslstylesheet.h"

#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/xml/xmldomdoc.h"
#include "model/xml/xmlparser.h"
#include "model/xml/xmltree.h"
#include "platform/lazylib/lazylibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <libexslt/exslt.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>


namespace
{
// Replaces libxslt's default handler, which prints to stderr. Failures are recognised by return
// values and the context's state instead.
void SilentError(void*, const char*, ...) {}

// libxslt and its extensions are loaded with the first stylesheet: a start that transforms nothing does not
// load and bind them.
#define VX_XSLT_FUNCTIONS(X)                                                                                 \
    X(xsltNewSecurityPrefs)                                                                                  \
    X(xsltSetSecurityPrefs)                                                                                  \
    X(xsltSetDefaultSecurityPrefs)                                                                           \
    X(xsltGetDefaultSecurityPrefs)                                                                           \
    X(xsltSetCtxtSecurityPrefs)                                                                              \
    X(xsltSetGenericErrorFunc)                                                                               \
    X(xsltSetTransformErrorFunc)                                                                             \
    X(xsltParseStylesheetDoc)                                                                                \
    X(xsltFreeStylesheet)                                                                                    \
    X(xsltNewTransformContext)                                                                               \
    X(xsltFreeTransformContext)                                                                              \
    X(xsltApplyStylesheetUser)                                                                               \
    X(xsltSaveResultToString)
#define VX_EXSLT_FUNCTIONS(X) X(exsltRegisterAll)

// The libxslt entry points, called through this table. The list above both declares and resolves
// them, so a function added there needs no second entry.
struct SXslt
{
    VX_XSLT_FUNCTIONS(VX_LAZY_MEMBER)
};
struct SExslt
{
    VX_EXSLT_FUNCTIONS(VX_LAZY_MEMBER)
};

CLazyLibrary g_xsltLibrary(VX_XSLT_SONAME);
CLazyLibrary g_exsltLibrary(VX_EXSLT_SONAME);

// Null when libxslt or its extensions cannot be loaded (no stylesheet loads then). Before any stylesheet,
// every transform gets the program's checks of what it reads and writes.
const SXslt* Xslt()
{
    // The initialiser runs once, even with several threads calling. A null outcome is kept too, so
    // a failed load is not tried again.
    static const SXslt* api = []() -> const SXslt*
    {
        // libxslt works on libxml2's trees, so libxml2 is set up first.
        InitXmlLibrary();
        const SXslt* xslt = LoadLazyTable<SXslt>(g_xsltLibrary, [](CLazyLibrary& library, SXslt& table)
                                                 { return VX_XSLT_FUNCTIONS(VX_LAZY_RESOLVE) true; });
        const SExslt* exslt = LoadLazyTable<SExslt>(g_exsltLibrary, [](CLazyLibrary& library, SExslt& table)
                                                    { return VX_EXSLT_FUNCTIONS(VX_LAZY_RESOLVE) true; });
        // Both libraries are required. The log gets the error of libxslt if that failed, else that
        // of the extensions.
        if (!xslt || !exslt)
        {
            if (g_bTrace)
                theLog.Write((xslt ? g_exsltLibrary.ErrorString() : g_xsltLibrary.ErrorString()) +
                             QStringLiteral(".\n"));
            return nullptr;
        }
        xsltSecurityPrefsPtr prefs = xslt->xsltNewSecurityPrefs();
        if (!prefs)
            return nullptr;
        // Writing is refused outright, while reading is decided address by address in the two
        // check functions.
        xslt->xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, &XsltForbidAccess);
        xslt->xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, &XsltForbidAccess);
        xslt->xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, &XsltForbidAccess);
        xslt->xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, &XsltCheckReadAddress);
        xslt->xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE, &XsltCheckReadFile);
        // A new transform context takes over the defaults, so they are set before any context
        // exists. libxslt keeps the pointer, which is why prefs is not freed here.
        xslt->xsltSetDefaultSecurityPrefs(prefs);
        exslt->exsltRegisterAll();
        xslt->xsltSetGenericErrorFunc(nullptr, &SilentError);
        return xslt;
    }();
    return api;
}

} // namespace

// Holds the libxslt types, so that the header needs none of them, and owns the compiled
// stylesheet.
struct CXslStylesheet::SImpl
{
    xsltStylesheetPtr style = nullptr;
    QString trustedFolder; // the stylesheet's own folder; empty for a resource
    ~SImpl()
    {
        // This also frees the XML document the stylesheet was compiled from. A non-null style
        // proves that Xslt() succeeded earlier, so its result needs no check.
        if (style)
            Xslt()->xsltFreeStylesheet(style);
    }
};

CXslStylesheet::CXslStylesheet() : m_pImpl(std::make_unique<SImpl>()) {}

// Defined here because destroying the unique_ptr needs the complete SImpl.
CXslStylesheet::~CXslStylesheet() = default;

std::unique_ptr<CXslStylesheet> CXslStylesheet::Load(const QString& address)
{
    const SXslt* xslt = Xslt();
    if (!xslt)
        return nullptr;
    QString base;
    QString trustedFolder;
    // A non-empty path means a resource, and trustedFolder then stays empty.
    QString file = OwnResourcePath(address);
    if (!file.isEmpty())
        base = OwnResourceAddress(file);
    else
    {
        QString local = address;
        local.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (local.startsWith(QLatin1String("file://")))
            local = local.mid(7);
        const QString dataFolder = TheAppCore().m_strCommonDataFolder;
        // Without a data folder no file address is accepted.
        if (dataFolder.isEmpty() || !IsInsideRealFolder(local, dataFolder))
        {
            if (g_bTrace)
                theLog.Write(QStringLiteral("Stylesheet refused, not one of the program's: ") + address +
                             QStringLiteral(".\n"));
            return nullptr;
        }
        // Symbolic links are resolved here, so the base for relative includes and the trusted
        // folder both name the real location.
        file = QFileInfo(local).canonicalFilePath();
        base = file;
        trustedFolder = QFileInfo(file).absolutePath();
    }
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = input.readAll();

    // Must last until compiling is over: xsl:include and xsl:import are read inside
    // xsltParseStylesheetDoc, not by the parse below.
    CXmlTrustedFolderScope scope(trustedFolder);
    SXmlParseOutcome parsed = ParseXmlBytes(bytes, base, kXmlLoadResolveExternals, false);
    if (!parsed.bOk)
    {
        const SXmlParseError& e = parsed.error;
        ThePrompt().Ask(
            QStringLiteral("Error parsing %1:\n\n%2\nAt %3:%4\n%5")
                .arg(address, e.reason, QString::number(e.line), QString::number(e.column), e.sourceText),
            EPromptButtons::Ok, EPromptIcon::Error, QStringLiteral("Voxtrel Message"));
        return nullptr;
    }
    // On success the stylesheet takes the document over. On failure it still belongs to this
    // function, which frees it below.
    xmlDocPtr doc = parsed.doc.release();
    xsltStylesheetPtr style = xslt->xsltParseStylesheetDoc(doc);
    if (!style)
    {
        xmlFreeDoc(doc);
        if (g_bTrace)
            theLog.Write(QStringLiteral("Error, the stylesheet does not compile: ") + address +
                         QStringLiteral(".\n"));
        return nullptr;
    }
    // The constructor is private, so make_unique cannot be used.
    std::unique_ptr<CXslStylesheet> stylesheet(new CXslStylesheet());
    stylesheet->m_pImpl->style = style;
    stylesheet->m_pImpl->trustedFolder = trustedFolder;
    stylesheet->m_address = address;
    return stylesheet;
}

QString CXslStylesheet::Transform(const CXmlDomDoc& doc, const CXmlNode& node) const
{
    const std::shared_ptr<CXmlTree>& tree = CXmlAccess::Tree(doc);
    if (!tree || !m_pImpl->style)
        return QString();
    xmlDocPtr source = tree->Doc();
    // Declared before the context and the result, so that it is destroyed after them; the context
    // refers to its nodes.
    XmlDocPtr fragment(nullptr, &xmlFreeDoc);
    if (!node.IsNull())
    {
        // A node of another document is refused, since it would be paired with the wrong tree.
        if (!doc.IsNodeOf(node))
            return QString();
        xmlNodePtr n = CXmlAccess::Node(node);
        // The document node and the root element both stand for the whole document and need no
        // copy.
        if (n->type != XML_DOCUMENT_NODE && n != xmlDocGetRootElement(source))
        {
            // A node other than the document element is transformed as the root of a document of its own.
            if (n->type != XML_ELEMENT_NODE)
                return QString();
            fragment.reset(xmlNewDoc(BAD_CAST "1.0"));
            // The 1 asks for a deep copy. The stylesheet's "/" then reaches this subtree only, and
            // the caller's document stays unchanged.
            xmlNodePtr copy = fragment ? xmlDocCopyNode(n, fragment.get(), 1) : nullptr;
            if (!copy)
                return QString();
            xmlDocSetRootElement(fragment.get(), copy);
            source = fragment.get();
        }
    }

    // A stylesheet exists only once libxslt is loaded.
    const SXslt* xslt = Xslt();
    // Needed again for the run, because document() reads files during the transform.
    CXmlTrustedFolderScope scope(m_pImpl->trustedFolder);
    // The deleter is the pointer from the table; decltype only borrows the declared type and calls
    // nothing.
    std::unique_ptr<xsltTransformContext, decltype(&xsltFreeTransformContext)> ctxt(
        xslt->xsltNewTransformContext(m_pImpl->style, source), xslt->xsltFreeTransformContext);
    if (!ctxt)
        return QString();
    xslt->xsltSetCtxtSecurityPrefs(xslt->xsltGetDefaultSecurityPrefs(), ctxt.get());
    xslt->xsltSetTransformErrorFunc(ctxt.get(), nullptr, &SilentError);
    XmlDocPtr result(
        xslt->xsltApplyStylesheetUser(m_pImpl->style, source, nullptr, nullptr, nullptr, ctxt.get()),
        &xmlFreeDoc);
    // A result can exist although the run failed or xsl:message ended it with terminate="yes", so
    // the state is checked as well.
    if (!result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED)
        return QString();
    xmlChar* output = nullptr;
    int length = 0;
    // An empty result counts as success with null output and length 0, which decodes to an empty
    // string.
    if (xslt->xsltSaveResultToString(&output, &length, result.get(), m_pImpl->style) != 0)
        return QString();
    const QByteArrayView bytes(reinterpret_cast<const char*>(output), length);
    const xmlChar* encoding = m_pImpl->style->encoding;
    QString text;
    if (!encoding || xmlStrcasecmp(encoding, BAD_CAST "UTF-8") == 0)
        text = QString::fromUtf8(bytes);
    else
    {
        // For ISO-8859-1 the byte 0xE9 becomes U+00E9. An encoding Qt does not know falls back to
        // Latin-1, which maps every byte to some character.
        QStringDecoder decoder(reinterpret_cast<const char*>(encoding));
        text = decoder.isValid() ? QString(decoder(bytes)) : QString::fromLatin1(bytes);
    }
    // libxml2's allocator made the buffer, so xmlFree releases it, and only now because bytes is
    // just a view of it.
    xmlFree(output);
    return text;
}
