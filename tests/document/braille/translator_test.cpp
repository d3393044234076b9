// CTranslator over liblouis and over a scripted translator.
#include "document/braille/translator.h"

#include "model/common/appcore.h"
#include "model/common/prompt.h"
#include "platform/braille/braillebackend.h"
#include "platform/braille/louistranslator.h"

#include <gtest/gtest.h>

namespace
{
// Answers every translation with a fixed result and records what it was given.
class CScriptedBraille : public CBrailleBackend
{
public:
    // The list belongs to the caller and must outlive this object, which only keeps a pointer to
    // it.
    CScriptedBraille(bool ok, QString out, std::vector<QString>* inputs)
        : m_bOk(ok), m_out(std::move(out)), m_pInputs(inputs)
    {
    }
    // The output is filled in even when failure is reported, so a test can check that the caller
    // throws it away.
    bool Translate(const QString& text, QString& out) override
    {
        m_pInputs->push_back(text);
        out = m_out;
        return m_bOk;
    }
    void SetMode(int) override {}

private:
    bool m_bOk;
    QString m_out;
    std::vector<QString>* m_pInputs;
};
} // namespace

TEST(Translator, LiblouisGivesUnicodeBraille)
{
    CRecordingPrompt prompt;
    // The tables are a comma-separated liblouis list: unicode.dis makes the output Unicode braille
    // characters, and en-us-g1.ctb is uncontracted English, so five letters give five cells.
    CTranslator grade1(QStringLiteral("unicode.dis,en-us-g1.ctb"));
    ASSERT_TRUE(grade1.HasComponent());
    EXPECT_EQ(grade1.Translate(QString()), QString());
    EXPECT_EQ(grade1.Translate(QStringLiteral("hello")), QStringLiteral("⠓⠑⠇⠇⠕"));

    // The profile's tables, by default contracted English: every cell in the braille block.
    CTranslator standard;
    ASSERT_TRUE(standard.HasComponent());
    const QString braille = standard.Translate(QStringLiteral("Hello world, 1984."));
    EXPECT_FALSE(braille.isEmpty());
    // U+2800 to U+28FF is the whole braille block, with the blank cell at U+2800. A print space or
    // an untranslated letter would fall outside it.
    for (QChar c : braille)
        EXPECT_TRUE(c.unicode() >= 0x2800 && c.unicode() <= 0x28FF) << int(c.unicode());
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST(Translator, ALongTextComesBackWhole)
{
    CTranslator grade1(QStringLiteral("unicode.dis,en-us-g1.ctb"));
    QString text;
    // Each pass adds 12 characters, so the loop stops at 20004. Without the last space 20003
    // remain, ending in "world", which the check on the final cells needs.
    while (text.size() < 20000)
        text += QStringLiteral("hello world ");
    text.chop(1);
    const QString braille = grade1.Translate(text);
    // Lower-case letters and spaces are one cell each in grade 1.
    ASSERT_EQ(braille.size(), text.size());
    EXPECT_TRUE(braille.endsWith(QStringLiteral("⠺⠕⠗⠇⠙")));

    // Capitals need a sign more per word: longer than the print.
    const QString capitals = grade1.Translate(text.toUpper());
    EXPECT_GT(capitals.size(), text.size());
}

TEST(Translator, MissingTablesAreReportedOnceAndTranslateToNothing)
{
    // The prompt is in place before the translator exists, so it catches the message whether
    // loading happens at construction or later.
    CRecordingPrompt prompt;
    CTranslator missing(QStringLiteral("unicode.dis,no-such-table.ctb"));
    EXPECT_FALSE(missing.HasComponent());
    EXPECT_EQ(missing.Translate(QStringLiteral("hello")), QString());
    missing.SetMode(1);
    EXPECT_EQ(missing.Translate(QStringLiteral("hello")), QString());
    // Two translations, a mode change and HasComponent together give just one message.
    ASSERT_EQ(prompt.Texts().size(), 1);
    EXPECT_EQ(prompt.Texts()[0],
              QStringLiteral(
                  "ERROR! The translator did not load successfully, translation will not be available."));
}

TEST(Translator, TheProfilesTablesAreLoadedAtFirstUseAndAMissingOneIsReportedOnce)
{
    CRecordingPrompt prompt;
    const QString section = QStringLiteral("Settings");
    const QString key = QStringLiteral("Braille Tables");
    ASSERT_TRUE(TheAppCore().WriteProfileString(section, key, QStringLiteral("unicode.dis,en-us-g1.ctb")));
    // Without tables of its own the translator takes them from the profile, so the setting has to
    // be written first.
    CTranslator grade1;
    EXPECT_EQ(grade1.Translate(QStringLiteral("hello")), QStringLiteral("⠓⠑⠇⠇⠕"));

    ASSERT_TRUE(TheAppCore().WriteProfileString(section, key, QStringLiteral("no-such-table.ctb")));
    CTranslator missing;
    // Constructing it reports nothing. The missing table only comes to light when HasComponent
    // first needs it, and the later calls add no second message.
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_FALSE(missing.HasComponent());
    EXPECT_EQ(missing.Translate(QStringLiteral("hello")), QString());
    EXPECT_FALSE(missing.HasComponent());
    EXPECT_EQ(prompt.Texts().size(), 1);
    // The setting belongs to the whole application, so the missing table is not left behind for
    // later tests.
    TheAppCore().WriteProfileString(section, key, QString());
}

TEST(Translator, WhatTheTranslatorGivesOrNothing)
{
    // In the failure row the backend does supply "⠁" while returning false; the expected result is
    // still empty. The first row shows that empty input reaches the backend too.
    struct
    {
        const char* name;
        QString input;
        bool ok;
        QString out;
        QString expected;
    } cases[] = {
        {"empty text passed on", QString(), true, QStringLiteral("⠀"), QStringLiteral("⠀")},
        {"success without text", QStringLiteral("a"), true, QString(), QString()},
        {"failure", QStringLiteral("a"), false, QStringLiteral("⠁"), QString()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the translator, whose backend writes into it, so it is destroyed after
        // it.
        std::vector<QString> inputs;
        CTranslator t(std::make_unique<CScriptedBraille>(c.ok, c.out, &inputs));
        EXPECT_EQ(t.Translate(c.input), c.expected);
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0], c.input);
    }
}
