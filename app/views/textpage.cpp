#include "app/views/textpage.h"

#include "model/xml/htmlelements.h"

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

// Where an attribute or tag name ends.
bool IsNameEnd(QChar c)
{
    return c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('>') || c == QLatin1Char('=');
}

qsizetype SkipSpace(const QString& html, qsizetype at)
{
    while (at < html.size() && html.at(at).isSpace())
        ++at;
    return at;
}
} // namespace

QString CTextPage::FixReferences(const QString& html)
{
    return RewriteTags(html, false);
}

QString CTextPage::ImportedHtml(const QString& html)
{
    return RewriteTags(html, true);
}

QString CTextPage::RewriteTags(const QString& html, bool bDropIds)
{
    const qsizetype length = html.size();
    QString out;
    qsizetype copied = 0; // html up to here is in out already, or still to be copied as it is
    const auto copyTo = [&](qsizetype end)
    {
        if (out.isEmpty())
            out.reserve(length);
        out += QStringView(html).mid(copied, end - copied);
    };
    qsizetype at = 0;
    while ((at = html.indexOf(QLatin1Char('<'), at)) >= 0)
    {
        if (QStringView(html).mid(at).startsWith(QLatin1String("<!--")))
        {
            const qsizetype end = html.indexOf(QLatin1String("-->"), at + 4);
            at = end < 0 ? length : end + 3;
            continue;
        }
        // End tags, declarations, processing instructions and a '<' in the text carry no attributes.
        if (at + 1 >= length || !html.at(at + 1).isLetter())
        {
            ++at;
            continue;
        }
        qsizetype i = at + 1;
        while (i < length && !IsNameEnd(html.at(i)))
            ++i;
        const QStringView tag = QStringView(html).mid(at + 1, i - at - 1);
        while (i < length)
        {
            const qsizetype space = i;
            i = SkipSpace(html, i);
            if (i >= length)
                break;
            if (html.at(i) == QLatin1Char('>'))
            {
                ++i;
                break;
            }
            if (html.at(i) == QLatin1Char('/'))
            {
                ++i;
                continue;
            }
            const qsizetype nameBegin = i;
            while (i < length && !IsNameEnd(html.at(i)))
                ++i;
            const QStringView name = QStringView(html).mid(nameBegin, i - nameBegin);
            qsizetype valueBegin = i;
            if (qsizetype j = SkipSpace(html, i); j < length && html.at(j) == QLatin1Char('='))
            {
                j = SkipSpace(html, j + 1);
                valueBegin = j;
                if (j < length && (html.at(j) == QLatin1Char('"') || html.at(j) == QLatin1Char('\'')))
                {
                    const qsizetype close = html.indexOf(html.at(j), j + 1);
                    j = close < 0 ? length : close + 1;
                }
                else
                    while (j < length && !html.at(j).isSpace() && html.at(j) != QLatin1Char('>'))
                        ++j;
                i = j;
            }
            if (bDropIds && name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
            {
                copyTo(space);
                copied = i;
            }
            else if ((name.compare(QLatin1String("src"), Qt::CaseInsensitive) == 0 ||
                      name.compare(QLatin1String("href"), Qt::CaseInsensitive) == 0) &&
                     QStringView(html).mid(valueBegin, i - valueBegin).contains(QLatin1Char('\\')))
            {
                copyTo(valueBegin);
                out += html.mid(valueBegin, i - valueBegin).replace(QLatin1Char('\\'), QLatin1Char('/'));
                copied = i;
            }
        }
        at = i;
        // The text of a script or a style sheet is no markup.
        if (tag.compare(QLatin1String("script"), Qt::CaseInsensitive) == 0 ||
            tag.compare(QLatin1String("style"), Qt::CaseInsensitive) == 0)
        {
            const qsizetype end = html.indexOf(QLatin1String("</") + tag.toString(), at, Qt::CaseInsensitive);
            at = end < 0 ? length : end;
        }
    }
    if (copied == 0)
        return html;
    copyTo(length);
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
    doc.setBaseUrl(QUrl::fromLocalFile(baseFolder));
    doc.setHtml(ImportedHtml(html));
    // The references the document was given differ in their values only: the table is read from the page.
    SHtmlOutline outline = ReadHtmlOutline(html);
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
