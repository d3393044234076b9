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
    const std::vector<SMapCase> cases = {
        {"mixed", "<p id='m' smilref='a.smil#m'>A <em id='e'>b</em> c</p>", {"A", "b", "c"}},
        {"white space only", "<div>\n  <p id='p'>  two   words\n here </p>\n</div>", {"two words here"}},
        {"entities", "<p id='p'>caf&#233; &amp; &lt;tea&gt;</p>", {"caf\xC3\xA9 & <tea>"}},
        {"script and style", "<script>var x;</script><style>p{}</style><p id='p'>shown</p>", {"shown"}},
    };
    for (const SMapCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        const QString html = QStringLiteral("<html><head><title>Title</title></head><body>") +
                             QString::fromUtf8(row.body) + QStringLiteral("</body></html>");
        QStringList passed;
        const QString mapped = MapHtmlText(html,
                                           [&passed](const QString& text)
                                           {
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
        const SHtmlOutline after = ReadHtmlOutline(mapped);
        ASSERT_EQ(after.elements.size(), before.elements.size());
        for (size_t i = 0; i < before.elements.size(); ++i)
        {
            EXPECT_EQ(after.elements[i].name, before.elements[i].name);
            EXPECT_EQ(after.elements[i].id, before.elements[i].id);
            EXPECT_EQ(after.elements[i].smilref, before.elements[i].smilref);
        }
        QStringList shown;
        for (const SHtmlTextRun& run : after.texts)
            if (!run.text.trimmed().isEmpty() && after.elements[run.element].name != QLatin1String("title") &&
                after.elements[run.element].name != QLatin1String("script") &&
                after.elements[run.element].name != QLatin1String("style"))
                shown << run.text.trimmed();
        QStringList bracketed;
        for (const QString& text : expected)
            bracketed << QStringLiteral("[") + text + QStringLiteral("]");
        EXPECT_EQ(shown, bracketed);
    }
    // "A " keeps its space after the mapped core.
    EXPECT_TRUE(
        MapHtmlText(QStringLiteral("<p>A <em>b</em></p>"), [](const QString&) { return QStringLiteral("X"); })
            .contains(QStringLiteral("X <em>X</em>")));
}

TEST(MapHtmlText, ATextThatIsNoPageComesBackAsItIs)
{
    int calls = 0;
    const auto count = [&calls](const QString& text)
    {
        ++calls;
        return text;
    };
    EXPECT_EQ(MapHtmlText(QString(), count), QString());
    EXPECT_EQ(calls, 0);
}

} // namespace
