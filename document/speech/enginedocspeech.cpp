#include "document/speech/enginedocspeech.h"

#include "document/speech/speechengine.h"

bool CEngineDocSpeech::IsAvailable() const
{
    // An engine whose start waits for its first use starts as it is asked to speak.
    return m_engine.IsStarted() || m_engine.IsStartPending();
}

void CEngineDocSpeech::Speak(const QString& text)
{
    m_engine.Speak(text);
}

void CEngineDocSpeech::Stop()
{
    m_engine.Stop();
}

void CEngineDocSpeech::SetWordNotify(int messageId)
{
    m_engine.SetNotifyWindow(nullptr, messageId, 0, 0);
}

bool CEngineDocSpeech::IsSelfVoicing() const
{
    return m_engine.IsSelfVoicingActive();
}
