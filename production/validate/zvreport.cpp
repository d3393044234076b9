/*
 * Turns a validation report in XML into the lines, records and header texts that a dialog can
 * list. Load resets the object, checks the bytes for well-formedness and only then parses the
 * file, falling back to raw text when either step fails. Each element below "body" adds one entry
 * to the lines, the messages and the line index together, which is what RecordOfLine relies on.
 */
#include "production/validate/zvreport.h"

#include "model/common/helpers.h"
#include "model/xml/xmldomdoc.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace
{
bool IsWellFormedXml(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    bool bElement = false;
    // The reader is also at its end after an error, so broken input ends the loop; empty input
    // fails the check for want of an element.
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            bElement = true;
    return bElement && !reader.hasError();
}

QString TextOf(CXmlDomDoc& report, const QString& xpath)
{
    CXmlNode node;
    if (!report.SelectSingleNode(xpath, node) || node.IsNull())
        return QString();
    return report.GetTextContent(node).trimmed();
}
} // namespace

QString CZedValReport::ReadableTime(const QString& text)
{
    // The validator writes its clock as a date, "T", the time with a fraction of a second and an offset
    // ("2026-12-17T09:55:26.160+00:00", some versions without the sign): shown to the second.
    static const QRegularExpression stamp(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}:\\d{2})"));
    // "2026-12-17T09:55:26.160+00:00" becomes "2026-12-17 09:55:26". The offset is dropped, not
    // applied, so the clock time stays the report's own.
    const QRegularExpressionMatch match = stamp.match(text);
    if (!match.hasMatch())
        return text;
    return match.captured(1) + QLatin1Char(' ') + match.captured(2);
}

bool IsWellFormedXmlFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && IsWellFormedXml(file.readAll());
}

void CZedValReport::Load(const QString& path)
{
    *this = CZedValReport();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    CXmlDomDoc report;
    if (!IsWellFormedXml(bytes) || !report.Load(path))
    {
        // The other fields keep their cleared values, so this text is all there is to show.
        m_strDetail = QString::fromLocal8Bit(bytes);
        return;
    }

    CXmlNodeList nodes;
    report.SelectNodes(QStringLiteral("//body/node()"), nodes);
    for (const CXmlNode& node : nodes)
    {
        if (report.GetNodeType(node) != EXmlNodeType::Element)
            continue;
        CVxErrorInfo info;
        info.m_strType = report.GetAttribute(node, QStringLiteral("type"));
        CXmlNode detail;
        if (report.SelectSingleNode(QStringLiteral("child::detail"), detail, node) && !detail.IsNull())
            info.m_strDetail = report.GetTextContent(detail).trimmed();
        CXmlNode where;
        if (report.SelectSingleNode(QStringLiteral("child::file"), where, node) && !where.IsNull())
        {
            info.m_strFile = report.GetAttribute(where, QStringLiteral("name"));
            info.m_nLine = StringToLong(report.GetAttribute(where, QStringLiteral("line")));
            info.m_nColumn = StringToLong(report.GetAttribute(where, QStringLiteral("col")));
            m_lines.append(QStringLiteral("%1\t%2\t%3")
                               .arg(GetFileNamePart(NormalizeSeparators(info.m_strFile)),
                                    report.GetAttribute(where, QStringLiteral("line")), info.m_strDetail));
        }
        else
            m_lines.append(QStringLiteral("\t\t") + info.m_strDetail);
        m_messages.Add(info);
        // Taken after the message was added, so the first line gets index 0.
        m_lineRecords.append(m_messages.GetSize() - 1);
    }
    if (m_messages.GetSize() == 0)
        m_strDetail = report.GetXml();

    CXmlNode book;
    if (report.SelectSingleNode(QStringLiteral("//book"), book) && !book.IsNull())
        m_strIdentifier = report.GetAttribute(book, QStringLiteral("uid"));
    // A value missing from the report comes back from TextOf as an empty string, which
    // ReadableTime passes through unchanged.
    m_strTime = ReadableTime(TextOf(report, QStringLiteral("//foot/endTime")));
    m_strErrorCount = TextOf(report, QStringLiteral("//foot/failureCount"));
    m_strTitle = TextOf(report, QStringLiteral("//book/title"));
}
