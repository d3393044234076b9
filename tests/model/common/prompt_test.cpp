/*
 * Checks how a prompt object declared in a scope takes over from the one ThePrompt() returns, and
 * how leaving the scope puts the former one back. Questions go through ThePrompt(), as in ordinary
 * code, while the object itself is used to script answers and to read the recorded texts. Scopes
 * nest, so the innermost prompt answers.
 */
#include "model/common/prompt.h"

#include <gtest/gtest.h>

TEST(Prompt, RecordingPromptRecordsAndRestores)
{
    CPrompt* before = &ThePrompt();
    {
        CRecordingPrompt prompt;
        EXPECT_EQ(&ThePrompt(), &prompt);
        prompt.Answer(EPromptAnswer::No);
        EXPECT_EQ(ThePrompt().Ask(QStringLiteral("Save?"), EPromptButtons::YesNo), EPromptAnswer::No);
        // With no scripted answer left, the default button of the set.
        EXPECT_EQ(ThePrompt().Ask(QStringLiteral("Again?"), EPromptButtons::YesNoCancel), EPromptAnswer::Yes);
        EXPECT_EQ(prompt.Texts(), QStringList({QStringLiteral("Save?"), QStringLiteral("Again?")}));
    }
    EXPECT_EQ(&ThePrompt(), before);
}

TEST(Prompt, AnUnattendedPromptAnswersWhatChangesNothingAndRestores)
{
    CRecordingPrompt recording;
    EXPECT_TRUE(ThePrompt().CanAsk());
    {
        CUnattendedPrompt unattended;
        EXPECT_EQ(&ThePrompt(), &unattended);
        EXPECT_FALSE(ThePrompt().CanAsk());
        // Pairs a button set with the expected answer: No where the set has one, otherwise Cancel,
        // and Ignore or Ok where neither exists. YesNoCancel gives No here but Yes from a
        // recording prompt without a script.
        const struct
        {
            EPromptButtons buttons;
            EPromptAnswer answer;
        } rows[] = {
            {EPromptButtons::Ok, EPromptAnswer::Ok},
            {EPromptButtons::OkCancel, EPromptAnswer::Cancel},
            {EPromptButtons::YesNo, EPromptAnswer::No},
            {EPromptButtons::YesNoCancel, EPromptAnswer::No},
            {EPromptButtons::RetryCancel, EPromptAnswer::Cancel},
            {EPromptButtons::AbortRetryIgnore, EPromptAnswer::Ignore},
        };
        for (const auto& row : rows)
            EXPECT_EQ(ThePrompt().Ask(QStringLiteral("Delete?"), row.buttons), row.answer)
                << static_cast<int>(row.buttons);
    }
    // Nothing reached the prompt below it, which is in force again.
    EXPECT_EQ(&ThePrompt(), &recording);
    EXPECT_TRUE(recording.Texts().isEmpty());
}
