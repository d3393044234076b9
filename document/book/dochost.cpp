#include "document/book/dochost.h"

#include "model/common/profilekeys.h"
#include "model/common/helpers.h"

namespace
{

template <class T> struct SInstalled
{
    T headless;
    T* pInstalled = nullptr;
    T& Get() { return pInstalled ? *pInstalled : headless; }
};

SInstalled<CDocFrame>& Frames()
{
    static SInstalled<CDocFrame> frames;
    return frames;
}
SInstalled<CDocDialogs>& Dialogs()
{
    static SInstalled<CDocDialogs> dialogs;
    return dialogs;
}
SInstalled<CDocSpeech>& Speech()
{
    static SInstalled<CDocSpeech> speech;
    return speech;
}
SInstalled<CDocApplication>& Applications()
{
    static SInstalled<CDocApplication> applications;
    return applications;
}

} // namespace

CDocFrame& TheDocFrame()
{
    return Frames().Get();
}
void SetDocFrame(CDocFrame* frame)
{
    Frames().pInstalled = frame;
}
CDocDialogs& TheDocDialogs()
{
    return Dialogs().Get();
}
void SetDocDialogs(CDocDialogs* dialogs)
{
    Dialogs().pInstalled = dialogs;
}
CDocSpeech& TheDocSpeech()
{
    return Speech().Get();
}
void SetDocSpeech(CDocSpeech* speech)
{
    Speech().pInstalled = speech;
}
CDocApplication& TheDocApplication()
{
    return Applications().Get();
}
void SetDocApplication(CDocApplication* application)
{
    Applications().pInstalled = application;
}

CDocWaitCursor::CDocWaitCursor()
{
    TheDocFrame().BeginWaitCursor();
}
CDocWaitCursor::~CDocWaitCursor()
{
    TheDocFrame().EndWaitCursor();
}

void SpeakStatus(int stringId)
{
    if (!ReadSetting(kAllowMsaa))
        return;
    CDocSpeech& speech = TheDocSpeech();
    speech.Stop();
    speech.Speak(LoadString(stringId));
}
