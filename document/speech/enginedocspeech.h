#pragma once

#include "document/book/dochost.h"

class CSpeechEngine;

// The document's speech through a speech engine (the program installs one over theSpeechEngine).
class CEngineDocSpeech : public CDocSpeech
{
public:
    explicit CEngineDocSpeech(CSpeechEngine& engine) : m_engine(engine) {}
    // True once the engine has started.
    bool IsAvailable() const override;
    // While the engine's self voicing is on (the user's Self Voicing choice, once the engine runs).
    bool IsSelfVoicing() const override;
    void Speak(const QString& text) override;
    void Stop() override;
    // The document asks word progress for no window: the text views name theirs while they read.
    void SetWordNotify(int messageId) override;

private:
    CSpeechEngine& m_engine;
};
