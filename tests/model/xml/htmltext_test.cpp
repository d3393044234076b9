// MapHtmlText: the text of every shown text node of a page replaced, the page's structure kept.
#include "model/xml/htmlelements.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace
{

struct SMapCase
{
    const char* name;
    const char* body;
    // What the function is handed, in document order.
    std::vector<const char*> passed;
};

TEST(MapHtmlText, HandsOverTheCoreOfEachShownTextNodeAndKeepsTheElements)
{
    // Each text arrives trimmed, with inner runs of white space reduced to one space and entities
    // decoded: "  two   words\n here " is handed over as "two words here". Nodes of white space
    // alone, like those around the p in the div, are not handed over.
    const std::vector<SMapCase> cases = {
        {"mixed", "<p id='m' smilref='a.smil#m'>A <em id='e'>b</em> c</p>", {"A", "b", "c"}},
        {"white space only", "<div>\n  <p id='p'>  two   words\n here </p>\n</div>", {"two words here"}},
        {"entities", "<p id='p'>caf&#233; &amp; &lt;tea&gt;</p>", {"caf\xC3\xA9 & <tea>"}},
        {"script and style", "<script>var x;</script><style>p{}</style><p id='p'>shown</p>", {"shown"}},
    };
    for (const SMapCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Every page has a title that no case lists in passed, so each case also checks that the
        // title's text is not handed over.
        const QString html = QStringLiteral("<html><head><title>Title</title></head><body>") +
                             QString::fromUtf8(row.body) + QStringLiteral("</body></html>");
        QStringList passed;
        const QString mapped = MapHtmlText(html,
                                           [&passed](const QString& text)
                                           {
                                               // The brackets mark what was replaced: a text that
                                               // was missed has none, and one mapped twice has two
                                               // pairs.
                                               passed << text;
                                               return QStringLiteral("[") + text + QStringLiteral("]");
                                           });
        QStringList expected;
        for (const char* text : row.passed)
            expected << QString::fromUtf8(text);
        EXPECT_EQ(passed, expected);

        // The same elements with the same ids and smilrefs; each text node mapped, its outer white space
        // kept.
        const SHtmlOutline before = ReadHtmlOutline(html);
        // Both pages go through the same reader, so the comparison is of parsed elements and does
        // not depend on how the markup is written out.
        const SHtmlOutline after = ReadHtmlOutline(mapped);
        // Fatal, because the loop uses one index for both lists.
        ASSERT_EQ(after.elements.size(), before.elements.size());
        for (size_t i = 0; i < before.elements.size(); ++i)
        {
            EXPECT_EQ(after.elements[i].name, before.elements[i].name);
            EXPECT_EQ(after.elements[i].id, before.elements[i].id);
            EXPECT_EQ(after.elements[i].smilref, before.elements[i].smilref);
        }
        QStringList shown;
        // The outline lists the title's text too, which carries no brackets and would upset the
        // comparison, so text inside title, script and style is left out along with blank runs.
        // run.element is the index of the run's innermost element in elements.
        for (const SHtmlTextRun& run : after.texts)
            if (!run.text.trimmed().isEmpty() && after.elements[run.element].name != QLatin1String("title") &&
                after.elements[run.element].name != QLatin1String("script") &&
                after.elements[run.element].name != QLatin1String("style"))
                shown << run.text.trimmed();
        QStringList bracketed;
        for (const QString& text : expected)
            bracketed << QStringLiteral("[") + text + QStringLiteral("]");
        // Trimming is needed because outer white space stays outside the brackets: "A " comes back
        // as "[A] ".
        EXPECT_EQ(shown, bracketed);
    }
    // "A " keeps its space after the mapped core.
    EXPECT_TRUE(
        MapHtmlText(QStringLiteral("<p>A <em>b</em></p>"), [](const QString&) { return QStringLiteral("X"); })
            .contains(QStringLiteral("X <em>X</em>")));
}

// The elements as the lenient parser makes them (ends it implies, elements it adds), each text node once
// with its innermost element, whatever encoding the page declares.
TEST(ReadHtmlOutline, ElementsAndTextsAsTheParserReadsThem)
{
    // The page declares iso-8859-1, yet the string is already decoded, so the é must stay one
    // character. The second li and the second td end the ones before them, and the comment inside
    // "two" must not split it into two runs.
    const SHtmlOutline outline = ReadHtmlOutline(QString::fromUtf8(
        "<html><head><meta charset='iso-8859-1'><title>T</title></head><body>"
        "<ul id='u'><li id='a' smilref='s.smil#a'>one<li id='b'>tw<!-- note -->o</ul>"
        "<table><tr><td id='c'>caf\xC3\xA9 &amp; &eacute;<td id='d' id='e'>x</table></body></html>"));
    QStringList elements;
    // Each element becomes name#id@parent, where parent is an index into the same list and -1
    // stands for the root. The ul is element 5, so the first li reads "li#a@5", followed by its
    // smilref.
    for (const SHtmlElement& element : outline.elements)
        elements << QStringLiteral("%1#%2@%3").arg(element.name, element.id).arg(element.parent) +
                        (element.smilref.isEmpty() ? QString() : QLatin1Char(' ') + element.smilref);
    // No tbody is added, so the tr hangs directly on the table, element 8. Of the two ids on the
    // last td the first one counts.
    EXPECT_EQ(elements, QStringList({"html#@-1", "head#@0", "meta#@1", "title#@1", "body#@0", "ul#u@4",
                                     "li#a@5 s.smil#a", "li#b@5", "table#@4", "tr#@8", "td#c@9", "td#d@9"}));
    QStringList texts;
    for (const SHtmlTextRun& run : outline.texts)
        texts << run.text + QLatin1Char('@') + QString::number(run.element);
    // The number after @ is the element's index: "one@6" belongs to li#a, the seventh element
    // counted from 0.
    EXPECT_EQ(texts,
              QStringList({"T@3", "one@6", "two@7", QString::fromUtf8("caf\xC3\xA9 & \xC3\xA9@10"), "x@11"}));
    // An empty input gives no elements, not even an html element.
    EXPECT_TRUE(ReadHtmlOutline(QString()).elements.empty());
}

TEST(MapHtmlText, ATextThatIsNoPageComesBackAsItIs)
{
    int calls = 0;
    // Returns its text unchanged, so the result alone could not show whether it was called; the
    // counter does.
    const auto count = [&calls](const QString& text)
    {
        ++calls;
        return text;
    };
    EXPECT_EQ(MapHtmlText(QString(), count), QString());
    EXPECT_EQ(calls, 0);
}

} // namespace
