#include "app/commands.h"
#include "app/lektoapp.h"
#include "app/mainframe.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "document/speech/speechengine.h"
#include "model/common/helpers.h"
#include "model/common/profilekeys.h"

bool CLektoApp::OnCmdMsg(int id)
{
    switch (id)
    {
    case kCmdSelfVoicing:
        OnSelfVoicing();
        return true;
    case kCmdOpenBook:
        OnOpenBook();
        return true;
    default:
        return false;
    }
}

bool CLektoApp::OnUpdateCmdUI(int id, SCmdState& state)
{
    switch (id)
    {
    case kCmdSelfVoicing:
        OnUpdateSelfVoicing(state);
        return true;
    default:
        return false;
    }
}

void CLektoApp::OnSelfVoicing()
{
    QString text = LoadString(kIdsVoice);
    if (g_bSelfVoicing)
    {
        g_bSelfVoicing = 0;
        text += LoadString(kIdsOff);
    }
    else
    {
        g_bSelfVoicing = 1;
        text += LoadString(kIdsOn);
    }
    WriteSetting(kAllowMsaa, g_bSelfVoicing != 0, this);
    CSpeechEngine& speech = AppSpeech();
    speech.SetSelfVoicing(g_bSelfVoicing != 0);
    speech.Speak(text);
}

void CLektoApp::OnUpdateSelfVoicing(SCmdState& state) const
{
    state.bChecked = g_bSelfVoicing != 0;
}
