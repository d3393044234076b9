// The text views' HTML of a dtbook text: the head and the part of the book around the current element,
// copied into a small segment document and transformed there, so that the cost follows one level, not the
// whole book.

#include "model/text/booktext.h"

#include "model/common/appcore.h"
#include "model/common/logfile.h"
#include "model/xml/xslstylesheet.h"

#include <QFile>
#include <QUrl>

namespace
{
// The link the transforms write for the stylesheet, from its opening quote.
const QLatin1String kStylesheetLink("\"twk_base.css");
} // namespace

int CBookText::GetBookHtml(QString& html)
{
    TraceLog(QStringLiteral("Getting book HTML.\n"));
    html.clear();
    const QString folder = TheAppCore().m_strCommonDataFolder + QStringLiteral("res/");
    // A file URL: blanks become "%20", and a '#' or '%' in the folder stays part of the path.
    const QString stylesheet =
        QLatin1Char('"') +
        QUrl::fromLocalFile(folder + QStringLiteral("twk_base.css")).toString(QUrl::FullyEncoded);

    const bool b2005 = m_bstrVersion.contains(QLatin1String("2005"));
    const int templateId = b2005 ? kDtbook2005TemplateId : kDtbook110TemplateId;
    if (!m_pDisplayTransform)
        m_pDisplayTransform =
            LoadXslt(folder + (b2005 ? QStringLiteral("dtb2005html.xsl") : QStringLiteral("dtb2html.xsl")));

    CBookText segment; // holds the 2005 template already
    if (!segment.HasDocument())
    {
        TraceLog(QStringLiteral("Error, failed to create DOM for document segment.\n"));
        return 0;
    }
    if (templateId != kDtbook2005TemplateId && !segment.LoadTemplate(templateId))
        return 0;
    if (GetDocumentSegment(segment))
    {
        if (g_bTrace)
            segment.DumpToFile(TheAppCore().m_strTempFolder + QStringLiteral("text.xml"));
        const CXmlNode root = segment.GetDocumentElement();
        if (!root)
        {
            TraceLog(QStringLiteral("Error, failed to find book segment in DOM.\n"));
            return 0;
        }
        if (m_pDisplayTransform)
            html = segment.TransformNode(*m_pDisplayTransform, root);
        else
            TraceLog(QStringLiteral("Error, no display transform.\n"));
    }
    // The transforms write the link once, in the head: the rest of the page is not searched.
    const qsizetype link = html.indexOf(kStylesheetLink);
    if (link >= 0)
        html.replace(link, kStylesheetLink.size(), stylesheet);
    if (g_bTrace)
    {
        QFile debug(TheAppCore().m_strTempFolder + QStringLiteral("text.html"));
        if (debug.open(QIODevice::WriteOnly | QIODevice::Truncate))
            debug.write(html.toUtf8());
        theLog.Write(QStringLiteral("Returning ") + QString::number(html.size()) +
                     QStringLiteral(" characters.\n"));
    }
    return static_cast<int>(html.size());
}

int CBookText::GetDocumentSegment(CBookText& segment)
{
    TraceLog(QStringLiteral("Getting Document Segment.\n"));
    if (!m_pCurrentNode || !IsInTree(m_pCurrentNode))
    {
        TraceLog(QStringLiteral("Error, no current text node.\n"));
        return 0;
    }
    const CXmlNode current = m_pCurrentNode;

    // The head replaces the segment's own (the segment keeps its namespace binding: its template's).
    const CXmlNode bookRoot = GetDocumentElement();
    const CXmlNode segmentRoot = segment.GetDocumentElement();
    CXmlNode head;
    if (bookRoot && segmentRoot && SelectSingleNode(QStringLiteral("child::head"), head, bookRoot))
    {
        const CXmlNode copy = segment.ImportNode(*this, head);
        CXmlNode segmentHead;
        if (segment.SelectSingleNode(QStringLiteral("child::head"), segmentHead, segmentRoot))
            segment.ReplaceChild(segmentRoot, copy, segmentHead);
        else
            segment.InsertBefore(segmentRoot, copy, segment.GetFirstChild(segmentRoot));
    }

    // The matter that holds the current element, and its place in the segment.
    CXmlNode matter;
    QString matterName;
    for (const QString& name :
         {QStringLiteral("frontmatter"), QStringLiteral("bodymatter"), QStringLiteral("rearmatter")})
        if (SelectSingleNode(QStringLiteral("ancestor-or-self::") + name, matter, current))
        {
            matterName = name;
            break;
        }
    if (!matter)
    {
        TraceLog(QStringLiteral("Error, target node not found.\n"));
        return 0;
    }
    CXmlNode target;
    if (!segment.SelectSingleNode(QStringLiteral("//") + matterName, target) &&
        matterName == QLatin1String("rearmatter"))
    {
        // The templates have no rearmatter (a new book must not get an empty one): the segment gets its own.
        CXmlNode book;
        if (segment.SelectSingleNode(QStringLiteral("//book"), book))
            target = segment.InsertChildNode(book, matterName, nullptr, CXmlNode(), segment.GetNamespace());
    }
    if (!target)
    {
        TraceLog(QStringLiteral("Error, Node \"") + matterName + QStringLiteral("\" not found.\n"));
        return 0;
    }

    // The outermost level around the current element (a union comes in document order), else the matter.
    CXmlNode source;
    const bool bLevel = SelectSingleNode(
        QStringLiteral("ancestor-or-self::level | ancestor-or-self::level1 | ancestor-or-self::level2 | "
                       "ancestor-or-self::level3 | ancestor-or-self::level4 | ancestor-or-self::level5 | "
                       "ancestor-or-self::level6"),
        source, current);
    if (!bLevel)
        source = matter;
    const CXmlNode copy = segment.ImportNode(*this, source);
    if (!copy)
    {
        TraceLog(QStringLiteral("Failed to clone BookText.\n"));
        return 0;
    }
    const CXmlNode placed = bLevel ? segment.InsertBefore(target, copy)
                                   : segment.ReplaceChild(segment.GetParentNode(target), copy, target);
    if (!placed)
    {
        TraceLog(QStringLiteral("ERROR! Failed to append node to document segment.\n"));
        return 0;
    }
    segment.m_pCurrentNode.Reset();
    segment.m_pCurrentNode = segment.FindNodeById(GetAttribute(current, QStringLiteral("id")));
    // The length of the segment's text is read for the trace alone.
    if (g_bTrace)
        theLog << "Returning segment with a length of "
               << QString::number(segment.GetTextContent(copy).size()) << ".\n";
    return 1;
}
