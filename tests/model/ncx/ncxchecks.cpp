/*
 * Reads XML files back from disk and reduces them to plain lists that the round-trip tests
 * compare. One path flattens two files into text lines and reports what the second no longer has;
 * the other collects the numbered targets of an NCX and checks their playOrder against a
 * CReadingOrder. Problems come back as text lines, so an empty result means nothing was found.
 * Each call opens and parses its files afresh and keeps no state between calls.
 */
#include "tests/model/ncx/ncxchecks.h"

#include "model/common/helpers.h"
#include "model/ncx/readingorder.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <utility>

// One line per doctype, element (its path, namespace declarations and attributes) and text of a file, in
// document order. Whitespace between elements is left out; every other text is kept as it stands.
QStringList TreeLines(const QString& path)
{
    QStringList lines;
    QFile file(path);
    // The failure is returned as a line of its own, so an unreadable original shows up in Lost
    // instead of passing as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read ") + path};
    QXmlStreamReader reader(&file);
    QStringList names;
    while (!reader.atEnd())
    {
        switch (reader.readNext())
        {
        case QXmlStreamReader::DTD:
            lines << QStringLiteral("doctype ") + reader.dtdName().toString() + QLatin1Char(' ') +
                         reader.dtdPublicId().toString();
            break;
        case QXmlStreamReader::StartElement:
        {
            // Pushed before the line is built, so the path ends with the element itself;
            // EndElement pops it again, which keeps names equal to the chain of open elements.
            names << reader.qualifiedName().toString();
            QStringList attributes;
            for (const QXmlStreamNamespaceDeclaration& ns : reader.namespaceDeclarations())
                attributes << QStringLiteral("xmlns:") + ns.prefix().toString() + QLatin1Char('=') +
                                  ns.namespaceUri().toString();
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                attributes << attribute.qualifiedName().toString() + QLatin1Char('=') +
                                  attribute.value().toString();
            // Attribute order carries no meaning in XML, so sorting keeps a mere reordering from
            // counting as a loss.
            attributes.sort();
            lines << names.join(QLatin1Char('/')) + QStringLiteral(" {") + attributes.join(QLatin1Char(' ')) +
                         QLatin1Char('}');
            break;
        }
        case QXmlStreamReader::EndElement:
            names.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                lines << names.join(QLatin1Char('/')) + QStringLiteral(" text=") + reader.text().toString();
            break;
        // Comments and processing instructions end up here and leave no line, so their loss goes
        // unreported.
        default:
            break;
        }
    }
    if (reader.hasError())
        lines << QStringLiteral("parse error: ") + reader.errorString();
    return lines;
}

// The lines of the original that the saved file no longer holds (a multiset difference).
QStringList Lost(const QString& original, const QString& saved)
{
    // Counts matter, not just presence: a line found twice in the original and once in the saved
    // file takes the count from 1 to 0, and its second occurrence is reported. Lines that only the
    // saved file has, or a changed order, are not reported.
    QHash<QString, int> kept;
    for (const QString& line : TreeLines(saved))
        ++kept[line];
    QStringList lost;
    for (const QString& line : TreeLines(original))
        if (kept[line]-- <= 0)
            lost << line;
    return lost;
}

std::string Joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

std::vector<SPlayItem> PlayItems(const QString& path)
{
    std::vector<SPlayItem> items;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return items;
    QXmlStreamReader reader(&file);
    // Holds indexes rather than pointers, because items may reallocate as it grows. In nested
    // navPoints the parent's content precedes its children, so the top of the stack is the target
    // a content belongs to.
    std::vector<size_t> open; // the items whose content is still to come
    while (!reader.atEnd())
    {
        if (reader.readNext() == QXmlStreamReader::StartElement)
        {
            const QString name = reader.name().toString();
            if (name == QLatin1String("navPoint") || name == QLatin1String("pageTarget") ||
                name == QLatin1String("navTarget"))
            {
                open.push_back(items.size());
                // A missing or non-numeric playOrder becomes 0, which PlayOrderFaults never
                // expects and so reports.
                items.push_back({name, reader.attributes().value(QLatin1String("id")).toString(),
                                 reader.attributes().value(QLatin1String("playOrder")).toInt(), QString()});
            }
            else if (name == QLatin1String("content") && !open.empty())
            {
                items[open.back()].src = reader.attributes().value(QLatin1String("src")).toString();
                open.pop_back();
            }
        }
    }
    return items;
}

// playOrder numbers the targets from 1 by the reading position of their content, targets of one element
// sharing one value. The failures, one line each.
QStringList PlayOrderFaults(const QString& ncxPath, const CReadingOrder& order)
{
    QStringList faults;
    std::vector<std::pair<qint64, SPlayItem>> placed;
    for (const SPlayItem& item : PlayItems(ncxPath))
    {
        QString file;
        QString fragment;
        SplitFragment(item.src, file, fragment);
        // A content source is relative to the NCX, so its folder is put in front before the
        // lookup.
        const qint64 position = order.Position(GetFolderPart(ncxPath) + file, fragment);
        if (position < 0)
            faults << QStringLiteral("%1 %2 points at %3, which is not in the reading order")
                          .arg(item.name, item.id, item.src);
        placed.emplace_back(position, item);
    }
    // Stable, so targets at one position stay in document order and the faults are listed
    // predictably.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    int expected = 0;
    for (size_t i = 0; i < placed.size(); ++i)
    {
        // The number rises only when the position changes: positions 10, 10, 25 expect playOrder
        // 1, 1, 2.
        if (i == 0 || placed[i].first != placed[i - 1].first)
            ++expected;
        const SPlayItem& item = placed[i].second;
        if (item.playOrder != expected)
            faults << QStringLiteral("%1 %2 (%3) has playOrder %4, reading order gives %5")
                          .arg(item.name, item.id, item.src)
                          .arg(item.playOrder)
                          .arg(expected);
    }
    return faults;
}
