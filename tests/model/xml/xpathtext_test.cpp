/*
 * Checks two helpers that build XPath text: one puts a prefix before the element names of an
 * expression and reports flags about it, the other quotes a value as a literal. The prefixing is
 * checked by tables that compare text and flags without evaluating anything. The quoting is
 * checked by running the built expression against a small document, so a badly quoted value shows
 * up as a wrong or missing element.
 */
#include "model/xml/xpathtext.h"

#include "model/xml/xmldomdoc.h"

#include <gtest/gtest.h>

namespace
{
struct SPrefixCase
{
    const char* name;
    const char* input;
    const char* expected;
    // Not the same as a change of the text: the rows count(//par) and "//par | ." both gain a
    // prefix and still expect false. In the table it is true where each alternative gains a prefix
    // on its own path.
    bool bNeedsPrefix;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const SPrefixCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrefixNameTable : public testing::TestWithParam<SPrefixCase>
{
};

TEST_P(PrefixNameTable, PrefixesEveryElementNameTest)
{
    const SPrefixCase& c = GetParam();
    const SXPathPrefixed result = PrefixNameTests(QString::fromUtf8(c.input));
    EXPECT_EQ(result.text, QString::fromUtf8(c.expected));
    // Derived from the two texts, so a row whose input equals its expected text also asserts that
    // no change is reported.
    EXPECT_EQ(result.bChanged, QString::fromUtf8(c.input) != QString::fromUtf8(c.expected));
    EXPECT_EQ(result.bNeedsPrefix, c.bNeedsPrefix);
}

// Many rows turn on reading a word by its place: in //div[div and 4 div 2] the first two are
// element names and get the prefix, the third is an operator and stays.
const SPrefixCase kPrefixCases[] = {
    {"Descendant", "//par", "//nmsp:par", true},
    {"AllStepsOfAPath", "/smil/body/seq", "/nmsp:smil/nmsp:body/nmsp:seq", true},
    {"ChildAxis", "child::navPoint", "child::nmsp:navPoint", true},
    {"BareName", "navPoint", "nmsp:navPoint", true},
    {"Alternatives", "//navMap | //pageList", "//nmsp:navMap | //nmsp:pageList", true},
    {"AxesInAlternatives", "following::par | following::seq", "following::nmsp:par | following::nmsp:seq",
     true},
    {"AttributesAndLiterals", "//text[@src='a|b/c']", "//nmsp:text[@src='a|b/c']", true},
    {"NameInPredicate", "//seq[par]/@id", "//nmsp:seq[nmsp:par]/@id", true},
    {"NodeTypeTests", "descendant-or-self::text() | child::node()",
     "descendant-or-self::text() | child::node()", false},
    {"StarAndFunctions", "//*[local-name()='par' and position() mod 2 = 0]",
     "//*[local-name()='par' and position() mod 2 = 0]", false},
    {"OperatorNamesAsElements", "//div[div and 4 div 2]", "//nmsp:div[nmsp:div and 4 div 2]", true},
    {"AlreadyPrefixed", "//nmsp:par | //dc:Title", "//nmsp:par | //dc:Title", false},
    {"AttributeAxis", "attribute::id | self::par/attribute::src",
     "attribute::id | self::nmsp:par/attribute::src", false},
    {"FunctionArgumentOnly", "count(//par)", "count(//nmsp:par)", false},
    {"DoubleQuotedLiteral", "//*[@id=\"x'y\"]/par", "//*[@id=\"x'y\"]/nmsp:par", true},
    {"DottedAndDashedNames", "//dtb.x-y/../z", "//nmsp:dtb.x-y/../nmsp:z", true},
    {"Multiply", "//par[2*3]", "//nmsp:par[2*3]", true},
    {"OneAlternativeWithoutNames", "//par | .", "//nmsp:par | .", false},
};

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, PrefixNameTable, testing::ValuesIn(kPrefixCases),
                         [](const testing::TestParamInfo<SPrefixCase>& info) { return info.param.name; });

// A single path is not enough: //par/.. is false because its last step goes to the parent, and
// id('x')/par is false because it starts from a function call.
TEST(PrefixNameTests, FirstByPositionOnlyForOnePathWithAForwardLastStep)
{
    const struct
    {
        const char* expr;
        bool bFirst;
    } cases[] = {{"following::par", true},
                 {"//par", true},
                 {"/smil/body/seq/par[@id='x']", true},
                 {"child::node()", true},
                 {"@id", true},
                 {"descendant::text()", true},
                 {"preceding::par", false},
                 {"ancestor::*", false},
                 {"..", false},
                 {".", false},
                 {"//par | //seq", false},
                 {"(//par)[2]", false},
                 {"count(//par)", false},
                 {"//par/..", false},
                 {"//par[1] = 'x'", false},
                 {"preceding-sibling::*", false},
                 {"id('x')/par", false}};
    for (const auto& c : cases)
        EXPECT_EQ(PrefixNameTests(QString::fromUtf8(c.expr)).bFirstByPosition, c.bFirst) << c.expr;
}

// A quote in a value must not change what an expression selects: each literal selects exactly the element
// whose id equals the value.
TEST(XPathLiteral, SelectsExactlyTheValue)
{
    // An XPath 1.0 literal cannot escape its own quote, so the values cover no quote, either kind
    // alone, both together and the empty string.
    const QString values[] = {QStringLiteral("plain"),  QStringLiteral("with\"double"),
                              QStringLiteral("it's"),   QStringLiteral("both\"and'"),
                              QStringLiteral("\"'\"'"), QStringLiteral("")};
    CXmlDomDoc doc;
    QString xml = QStringLiteral("<r>");
    // The count is written out here and in the loop below; both must follow the size of values.
    for (int i = 0; i < 6; ++i)
    {
        QString escaped = values[i];
        // The ampersand goes first, otherwise the one in a fresh &quot; would be escaped again.
        // Apostrophes can stay because the attribute is in double quotes.
        escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"))
            .replace(QLatin1Char('"'), QLatin1String("&quot;"));
        xml += QStringLiteral("<e n=\"%1\" id=\"%2\"/>").arg(i).arg(escaped);
    }
    // Its id equals none of the values, so no literal may select it.
    xml += QStringLiteral("<e n=\"decoy\" id=\"x\"/></r>");
    ASSERT_EQ(doc.LoadXml(xml), 1);
    for (int i = 0; i < 6; ++i)
    {
        CXmlNodeList list;
        ASSERT_EQ(
            doc.SelectNodes(QStringLiteral("//e[@id=") + XPathLiteral(values[i]) + QLatin1Char(']'), list), 1)
            << values[i].toStdString();
        // A count of 1 does not tell which element was found; n holds the index of the value it
        // was made from.
        EXPECT_EQ(doc.GetAttribute(list[0], QStringLiteral("n")), QString::number(i));
    }
    // The text is cut at the double quote: a and b'c go in double quotes, the double quote itself
    // in apostrophes.
    EXPECT_EQ(XPathLiteral(QStringLiteral("a\"b'c")), QStringLiteral("concat(\"a\",'\"',\"b'c\")"));
}
} // namespace
