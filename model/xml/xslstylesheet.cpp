#include "model/xml/xslstylesheet.h"

#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/xml/xmldomdoc.h"
#include "model/xml/xmlparser.h"
#include "model/xml/xmltree.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <libexslt/exslt.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <mutex>

struct CXslStylesheet::SImpl
{
    xsltStylesheetPtr style = nullptr;
    QString trustedFolder; // the stylesheet's own folder; empty for a resource
    ~SImpl()
    {
        if (style)
            xsltFreeStylesheet(style);
    }
};

namespace
{
void SilentError(void*, const char*, ...) {}

void InitXslt()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       InitXmlLibrary();
                       exsltRegisterAll();
                       xsltSetGenericErrorFunc(nullptr, &SilentError);
                   });
}

} // namespace

CXslStylesheet::CXslStylesheet() : m_pImpl(std::make_unique<SImpl>()) {}

CXslStylesheet::~CXslStylesheet() = default;

std::unique_ptr<CXslStylesheet> CXslStylesheet::Load(const QString& address)
{
    InitXslt();
    QString base;
    QString trustedFolder;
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
        if (dataFolder.isEmpty() || !IsInsideRealFolder(local, dataFolder))
        {
            if (g_bTrace)
                theLog.Write(QStringLiteral("Stylesheet refused, not one of the program's: ") + address +
                             QStringLiteral(".\n"));
            return nullptr;
        }
        file = QFileInfo(local).canonicalFilePath();
        base = file;
        trustedFolder = QFileInfo(file).absolutePath();
    }
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = input.readAll();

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
    xmlDocPtr doc = parsed.doc.release();
    xsltStylesheetPtr style = xsltParseStylesheetDoc(doc);
    if (!style)
    {
        xmlFreeDoc(doc);
        if (g_bTrace)
            theLog.Write(QStringLiteral("Error, the stylesheet does not compile: ") + address +
                         QStringLiteral(".\n"));
        return nullptr;
    }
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
    XmlDocPtr fragment(nullptr, &xmlFreeDoc);
    if (!node.IsNull())
    {
        if (!doc.IsNodeOf(node))
            return QString();
        xmlNodePtr n = CXmlAccess::Node(node);
        if (n->type != XML_DOCUMENT_NODE && n != xmlDocGetRootElement(source))
        {
            // A node other than the document element is transformed as the root of a document of its own.
            if (n->type != XML_ELEMENT_NODE)
                return QString();
            fragment.reset(xmlNewDoc(BAD_CAST "1.0"));
            xmlNodePtr copy = fragment ? xmlDocCopyNode(n, fragment.get(), 1) : nullptr;
            if (!copy)
                return QString();
            xmlDocSetRootElement(fragment.get(), copy);
            source = fragment.get();
        }
    }

    CXmlTrustedFolderScope scope(m_pImpl->trustedFolder);
    std::unique_ptr<xsltTransformContext, decltype(&xsltFreeTransformContext)> ctxt(
        xsltNewTransformContext(m_pImpl->style, source), &xsltFreeTransformContext);
    if (!ctxt)
        return QString();
    xsltSetCtxtSecurityPrefs(xsltGetDefaultSecurityPrefs(), ctxt.get());
    xsltSetTransformErrorFunc(ctxt.get(), nullptr, &SilentError);
    XmlDocPtr result(xsltApplyStylesheetUser(m_pImpl->style, source, nullptr, nullptr, nullptr, ctxt.get()),
                     &xmlFreeDoc);
    if (!result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED)
        return QString();
    xmlChar* output = nullptr;
    int length = 0;
    if (xsltSaveResultToString(&output, &length, result.get(), m_pImpl->style) != 0)
        return QString();
    const QByteArrayView bytes(reinterpret_cast<const char*>(output), length);
    const xmlChar* encoding = m_pImpl->style->encoding;
    QString text;
    if (!encoding || xmlStrcasecmp(encoding, BAD_CAST "UTF-8") == 0)
        text = QString::fromUtf8(bytes);
    else
    {
        QStringDecoder decoder(reinterpret_cast<const char*>(encoding));
        text = decoder.isValid() ? QString(decoder(bytes)) : QString::fromLatin1(bytes);
    }
    xmlFree(output);
    return text;
}
