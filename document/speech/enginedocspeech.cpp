#include "document/speech/enginedocspeech.h"

#include "document/speech/speechengine.h"

bool CEngineDocSpeech::IsAvailable() const
{
    return m_engine.IsStarted();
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
