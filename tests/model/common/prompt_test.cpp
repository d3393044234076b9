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
