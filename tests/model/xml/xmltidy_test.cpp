#include "model/xml/xmldomdoc.h"

#include "model/common/prompt.h"
#include "platform/tidy/tidy.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace
{
// HTML without a document type, with named entities, non-ASCII text and unclosed elements, cleaned up,
// loads as XML and keeps its text.
TEST(TidyThenLoad, CleanedHtmlLoadsWithItsText)
{
    CTidy tidy;
    ASSERT_TRUE(tidy.IsCreated());
    ASSERT_TRUE(tidy.LoadConfig(SourceDir() + QStringLiteral("/resources/tidy.cnf")))
        << tidy.Messages().toStdString();
    const QString html = QStringLiteral("<html><head><title>Caf&eacute; &amp; more</title></head><body>"
                                        "<h1 id=\"h1\">Zo\u00EB &mdash; \u65E5\u672C</h1>"
                                        "<p>one&nbsp;two<p>three<br>four</body></html>");
    const QString xhtml = tidy.CleanUp(html);
    ASSERT_FALSE(xhtml.isEmpty()) << tidy.Messages().toStdString();
    // The settings apply: without them the component adds its generator meta element.
    EXPECT_FALSE(xhtml.contains(QStringLiteral("generator"), Qt::CaseInsensitive)) << xhtml.toStdString();

    CRecordingPrompt prompt;
    CXmlDomDoc doc;
    doc.SetContentKind(EXmlContent::Mixed);
    ASSERT_EQ(doc.LoadXml(xhtml), 1) << prompt.Texts().join('\n').toStdString();
    CXmlNode title;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//title"), title), 1);
    EXPECT_EQ(doc.GetText(title), QStringLiteral("Caf\u00E9 & more "));
    CXmlNode h1;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//*[@id='h1']"), h1), 1);
    EXPECT_EQ(doc.GetText(h1), QStringLiteral("Zo\u00EB \u2014 \u65E5\u672C "));
    CXmlNodeList paragraphs;
    ASSERT_EQ(doc.SelectNodes(QStringLiteral("/html/body/p"), paragraphs), 2);
    EXPECT_EQ(doc.GetText(paragraphs[0]), QStringLiteral("one\u00A0two "));
}
} // namespace
