#include "app/views/textpage.h"

#include "model/xml/htmlelements.h"

#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace
{
// How far ahead in the document text a character of the HTML is looked for before it is taken as not shown
// (a character the importer dropped or replaced); it keeps the walk linear.
constexpr int kMatchWindow = 64;

// Elements whose text the importer does not show.
bool IsHiddenElement(const QString& name)
{
    return name == QLatin1String("head") || name == QLatin1String("title") ||
           name == QLatin1String("style") || name == QLatin1String("script");
}
} // namespace

QString CTextPage::FixReferences(const QString& html)
{
    static const QRegularExpression reference(
        QStringLiteral("(\\b(?:src|href)\\s*=\\s*)(\"[^\"]*\"|'[^']*')"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    for (auto it = reference.globalMatch(html); it.hasNext();)
    {
        const QRegularExpressionMatch match = it.next();
        if (!match.captured(2).contains(QLatin1Char('\\')))
            continue;
        out += QStringView(html).mid(last, match.capturedStart(2) - last);
        QString value = match.captured(2);
        value.replace(QLatin1Char('\\'), QLatin1Char('/'));
        out += value;
        last = match.capturedEnd(2);
    }
    if (last == 0)
        return html;
    out += QStringView(html).mid(last);
    return out;
}

void CTextPage::Clear()
{
    m_elements.clear();
}

void CTextPage::Build(QTextDocument& doc, const QString& html, const QString& baseFolder)
{
    ++m_nGeneration;
    m_elements.clear();
    const QString fixed = FixReferences(html);
    doc.setBaseUrl(QUrl::fromLocalFile(baseFolder));
    doc.setHtml(fixed);

    SHtmlOutline outline = ReadHtmlOutline(fixed);
    const qsizetype count = static_cast<qsizetype>(outline.elements.size());
    m_elements.resize(outline.elements.size());
    std::vector<char> hidden(outline.elements.size(), 0);
    for (qsizetype i = 0; i < count; ++i)
    {
        SHtmlElement& source = outline.elements[i];
        STextElement& element = m_elements[i];
        element.id = std::move(source.id);
        element.smilref = std::move(source.smilref);
        element.parent = source.parent;
        element.begin = -1;
        element.end = -1;
        hidden[i] = IsHiddenElement(source.name) || (source.parent >= 0 && hidden[source.parent]);
    }

    // Each shown character of a text node is found in the document text from where the previous one was;
    // white space is skipped on both sides, since the importer collapses it and adds block separators.
    const QString raw = doc.toRawText();
    const qsizetype length = raw.size();
    qsizetype position = 0;
    for (const SHtmlTextRun& run : outline.texts)
    {
        if (run.element < 0 || hidden[run.element])
            continue;
        qsizetype first = -1;
        qsizetype last = -1;
        for (const QChar c : run.text)
        {
            if (c.isSpace())
                continue;
            const qsizetype limit = std::min(length, position + kMatchWindow);
            qsizetype at = position;
            while (at < limit && raw.at(at) != c)
                ++at;
            if (at >= limit)
                continue;
            if (first < 0)
                first = at;
            last = at;
            position = at + 1;
        }
        if (first < 0)
            continue;
        for (int index = run.element; index >= 0; index = m_elements[index].parent)
        {
            STextElement& element = m_elements[index];
            if (element.begin < 0 || first < element.begin)
                element.begin = static_cast<int>(first);
            if (last + 1 > element.end)
                element.end = static_cast<int>(last + 1);
            else if (element.begin <= first)
                break; // this element and its ancestors already hold the run
        }
    }
    // An element without shown text sits where the text after it starts.
    int next = static_cast<int>(position);
    for (qsizetype i = count - 1; i >= 0; --i)
    {
        STextElement& element = m_elements[i];
        if (element.begin < 0)
            element.begin = element.end = next;
        else
            next = element.begin;
    }
}

int CTextPage::FindById(const QString& id) const
{
    if (id.isEmpty())
        return -1;
    for (size_t i = 0; i < m_elements.size(); ++i)
        if (m_elements[i].id == id)
            return static_cast<int>(i);
    return -1;
}

QTextCursor CTextPage::Range(QTextDocument& doc, int index) const
{
    if (index < 0 || index >= static_cast<int>(m_elements.size()))
        return QTextCursor();
    const STextElement& element = m_elements[index];
    QTextCursor cursor(&doc);
    const int last = std::max(0, doc.characterCount() - 1);
    cursor.setPosition(std::min(element.begin, last));
    cursor.setPosition(std::min(element.end, last), QTextCursor::KeepAnchor);
    return cursor;
}

int CTextPage::ElementAt(int position) const
{
    // Elements come in document order, so of those holding the position the last one is the innermost.
    int found = -1;
    for (size_t i = 0; i < m_elements.size(); ++i)
    {
        const STextElement& element = m_elements[i];
        if (element.begin > position)
            break;
        if (position < element.end)
            found = static_cast<int>(i);
    }
    return found;
}

int CTextPage::SmilElementAt(int position) const
{
    for (int index = ElementAt(position); index >= 0; index = m_elements[index].parent)
        if (!m_elements[index].smilref.isEmpty())
            return index;
    return -1;
}
