// The sentence rule and the division of paragraphs into "sent" elements and a seq of pars.
#include "production/text/bookgenerator.h"

#include "model/common/profilekeys.h"
#include "model/records/textinfo.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "tests/production/text/generatortestutil.h"

namespace
{

// Checks two layers of sentence handling: the rule that cuts a string into sentences, and the
// division of a paragraph into "sent" elements whose pars are gathered in one SMIL seq. The rule
// is run here on bare strings; the fixture's tests build a one-level book and compare the
// paragraph's XML with the seq its "smilref" points to. The rule knows no abbreviations or
// numbers, so "3.5 kg." is cut after "3.", and each dot of "..." ends a piece of its own. Only
// spaces after a mark stay with it: a tab or a closing bracket opens the next sentence.
TEST(DivideIntoSentences, EveryMarkEndsASentenceWithTheBlanksAfterIt)
{
    struct SRow
    {
        const char* text;
        QStringList sentences;
    };
    const SRow rows[] = {
        {"Dr. Smith arrived. He sat.",
         {QStringLiteral("Dr. "), QStringLiteral("Smith arrived. "), QStringLiteral("He sat.")}},
        {"Wait... what?",
         {QStringLiteral("Wait."), QStringLiteral("."), QStringLiteral(". "), QStringLiteral("what?")}},
        {"It weighs 3.5 kg.", {QStringLiteral("It weighs 3."), QStringLiteral("5 kg.")}},
        {"(It rained.) Then it stopped.",
         {QStringLiteral("(It rained."), QStringLiteral(") Then it stopped.")}},
        {"One. two", {QStringLiteral("One. "), QStringLiteral("two")}},
        {"  Lead!  Tab.\tNext?",
         {QStringLiteral("  Lead!  "), QStringLiteral("Tab."), QStringLiteral("\tNext?")}},
        {"no mark at all", {QStringLiteral("no mark at all")}},
        {"", {}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.text);
        const QStringList sentences = DivideIntoSentences(QString::fromUtf8(row.text));
        EXPECT_EQ(sentences, row.sentences);
        // Joined again, the pieces must give the input to the character, so a cut may neither drop
        // nor double a blank. The empty text passes with an empty list.
        EXPECT_EQ(sentences.join(QString()), QString::fromUtf8(row.text));
    }
}

class CSentencesTest : public CGeneratorTest
{
protected:
    void SetUp() override
    {
        CGeneratorTest::SetUp();
        WriteSetting(kSentences, true);
    }
    // A book of one level whose content follows the heading.
    int GenerateLevel(const QString& content)
    {
        // The heading comes first and takes par_0001, so the first paragraph in the content gets
        // par_0002, a number the tests rely on.
        return GenerateFrom(QStringLiteral("<bodymatter><level1><h1>H</h1>") + content +
                            QStringLiteral("</level1></bodymatter>"));
    }
    // The XML of the text's element of the id.
    QString TextXml(const QString& id) const { return m_pDoc->m_pText->GetXml(TextElement(id)); }
    // The SMIL seq of the paragraph named by its smilref, as "class: par classes".
    QString ParagraphSeq(const QString& id) const
    {
        const CSmil& smil = *m_pDoc->m_pSmil;
        const QString ref = TextAttribute(id, QStringLiteral("smilref"));
        // For "t.smil#seq_0001" the section after the '#' is "seq_0001", the id looked up in the
        // SMIL.
        const CXmlNode seq = smil.FindElementByAttribute("id", ref.section(QLatin1Char('#'), 1));
        // A paragraph that kept its par ends here, and the returned text shows the reference it
        // has, such as "no seq: t.smil#par_0002".
        if (!smil.IsElementNamed(seq, "seq"))
            return QStringLiteral("no seq: ") + ref;
        QStringList classes;
        // Walks only the seq's direct children, in document order, so the result also checks the
        // order of the pars.
        for (CXmlNode par = smil.FirstChildElement(seq, "par"); par;
             par = smil.NextSiblingElement(par, "par"))
            classes.append(smil.GetAttribute(par, QStringLiteral("class")));
        return smil.GetAttribute(seq, QStringLiteral("class")) + QStringLiteral(": ") +
               classes.join(QLatin1Char(' '));
    }
};

// How each paragraph is divided: its XML afterwards, and the seq its "smilref" names ("class: par classes").
TEST_F(CSentencesTest, ParagraphsAreDividedIntoSentences)
{
    struct SRow
    {
        const char* name;
        const char* paragraph;
        const char* divided;
        // Null where the paragraph is not divided and keeps its own par.
        const char* seq;
    };
    // The numbers follow from the order of creation: the heading has par_0001 and the paragraph
    // par_0002, so its parts start at par_0003 even though par_0002 is gone afterwards. In the
    // pretty-printed row the leading line break goes into the first sent, while the white space
    // after "Two." stays outside any sent and gets no par. In the last row the em is the only
    // content, so it gets neither id nor smilref.
    const SRow rows[] = {
        {"a paragraph of one sentence keeps its par", "<p id=\"p\">Only one sentence here.</p>",
         "<p id=\"p\" smilref=\"t.smil#par_0002\">Only one sentence here.</p>", nullptr},
        {"each sentence becomes a sent with a par", "<p id=\"p\">Dr. Smith arrived. He sat.</p>",
         "<p id=\"p\" smilref=\"t.smil#seq_0001\">"
         "<sent id=\"sent_0001\" smilref=\"t.smil#par_0003\">Dr. </sent>"
         "<sent id=\"sent_0002\" smilref=\"t.smil#par_0004\">Smith arrived. </sent>"
         "<sent id=\"sent_0003\" smilref=\"t.smil#par_0005\">He sat.</sent></p>",
         "p: sent sent sent"},
        {"inline markup stays between the sentences", "<p id=\"p\">First. <em>Second</em> third</p>",
         "<p id=\"p\" smilref=\"t.smil#seq_0001\">"
         "<sent id=\"sent_0001\" smilref=\"t.smil#par_0003\">First. </sent>"
         "<em id=\"em_0001\" smilref=\"t.smil#par_0004\">Second</em>"
         "<sent id=\"sent_0002\" smilref=\"t.smil#par_0005\"> third</sent></p>",
         "p: sent em sent"},
        {"a lone sentence beside inline elements gets its sent; a break stays and gets no par",
         "<p id=\"p\">Lone<br/><strong>bold</strong></p>",
         "<p id=\"p\" smilref=\"t.smil#seq_0001\">"
         "<sent id=\"sent_0001\" smilref=\"t.smil#par_0003\">Lone </sent><br/>"
         "<strong id=\"strong_0001\" smilref=\"t.smil#par_0004\">bold</strong></p>",
         "p: sent strong"},
        {"the layout of a pretty-printed paragraph stays text",
         "\n  <p id=\"p\">\n    One. Two.\n    <em>three</em>\n  </p>\n",
         "<p id=\"p\" smilref=\"t.smil#seq_0001\">"
         "<sent id=\"sent_0001\" smilref=\"t.smil#par_0003\">\n    One. </sent>"
         "<sent id=\"sent_0002\" smilref=\"t.smil#par_0004\">Two.</sent>\n    "
         "<em id=\"em_0001\" smilref=\"t.smil#par_0005\">three</em>\n  </p>",
         "p: sent sent em"},
        {"text beyond ASCII is cut between its characters",
         "<p id=\"p\">\u00abVoil\u00e0.\u00bb \u00c7a va!</p>",
         "<p id=\"p\" smilref=\"t.smil#seq_0001\">"
         "<sent id=\"sent_0001\" smilref=\"t.smil#par_0003\">\u00abVoil\u00e0.</sent>"
         "<sent id=\"sent_0002\" smilref=\"t.smil#par_0004\">\u00bb \u00c7a va!</sent></p>",
         "p: sent sent"},
        {"a paragraph of one element and white space keeps its par", "<p id=\"p\">\n <em>x.</em>\n</p>",
         "<p id=\"p\" smilref=\"t.smil#par_0002\">\n <em>x.</em>\n</p>", nullptr},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new document for each row, because every row expects its ids to count from 0001.
        m_pDoc = std::make_unique<CLektoDoc>();
        // The result is 2 however many sentences the paragraph has, so it is no count of pars. A
        // failure ends the whole test, leaving out the later rows.
        ASSERT_EQ(GenerateLevel(QString::fromUtf8(row.paragraph)), 2);
        EXPECT_EQ(TextXml(QStringLiteral("p")), QString::fromUtf8(row.divided));
        if (row.seq)
        {
            EXPECT_EQ(ParagraphSeq(QStringLiteral("p")), QString::fromUtf8(row.seq));
            // The seq took the place of the paragraph's own par.
            EXPECT_TRUE(m_pDoc->m_pSmil->FindElementByAttribute("id", QStringLiteral("par_0002")).IsNull());
        }
        else
            EXPECT_EQ(Pars(), (QStringList{QStringLiteral("h1=h1_0001"), QStringLiteral("p=p")}));
    }
}

TEST_F(CSentencesTest, WithoutTheSettingParagraphsAreWhole)
{
    // Replaces the value SetUp wrote and must come before the generation, which reads it.
    WriteSetting(kSentences, false);
    ASSERT_EQ(GenerateLevel(QStringLiteral("<p id=\"p\">One. Two.</p>")), 2);
    EXPECT_EQ(TextXml(QStringLiteral("p")),
              QStringLiteral("<p id=\"p\" smilref=\"t.smil#par_0002\">One. Two.</p>"));
}

TEST_F(CSentencesTest, TheDivisionOfAParagraphByItsIds)
{
    // With the setting off the paragraph comes out whole with par_0002, which leaves the division
    // to the direct call below.
    WriteSetting(kSentences, false);
    ASSERT_EQ(GenerateLevel(QStringLiteral("<p id=\"p\">One. Two.</p><h2 id=\"h\">Not. A paragraph.</h2>")),
              2);
    CBookGenerator generator(*m_pDoc);
    TEXTINFO paragraph{m_pDoc->m_pText->GetPath(), QStringLiteral("p")};
    // The call divides although the setting is off. It returns 0 here and also where nothing is
    // changed, so the result alone does not tell whether a division took place.
    EXPECT_EQ(generator.BreakParagraphText(QStringLiteral("par_0002"), paragraph), 0);
    EXPECT_EQ(ParagraphSeq(QStringLiteral("p")), QStringLiteral("p: sent sent"));
    // Only paragraphs are divided; a missing par or element changes nothing.
    const QString before = m_pDoc->m_pText->GetXml();
    // The h2 is the third element with a par, hence par_0003. Its text has two sentences, so only
    // its being no paragraph keeps it whole.
    EXPECT_EQ(
        generator.BreakParagraphText(QStringLiteral("par_0003"), TEXTINFO{QString(), QStringLiteral("h")}),
        0);
    EXPECT_EQ(generator.BreakParagraphText(QStringLiteral("par_0999"), paragraph), 0);
    // No element of the text has the id "x".
    EXPECT_EQ(
        generator.BreakParagraphText(QStringLiteral("par_0002"), TEXTINFO{QString(), QStringLiteral("x")}),
        0);
    // Compares the whole text, which would show a stray sent or a changed smilref anywhere in it.
    EXPECT_EQ(m_pDoc->m_pText->GetXml(), before);
}

} // namespace
