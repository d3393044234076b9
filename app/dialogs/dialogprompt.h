#pragma once

#include "model/common/prompt.h"

// The prompt of the program with windows: the message dialog for reports captioned "Voxtrel Message"
// (XML parse errors), a message box for everything else.
class CDialogPrompt : public CPrompt
{
public:
    EPromptAnswer Ask(const QString& text, EPromptButtons buttons, EPromptIcon icon,
                      const QString& caption) override;
};
