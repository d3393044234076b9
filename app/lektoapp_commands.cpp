/*
 * Runs the application-level commands and reports how their menu and toolbar items stand. The main
 * frame offers a command to the active view, its document, the child frame and itself, and only
 * then to OnCmdMsg; it asks OnUpdateCmdUI for states in the same order. Both return true to claim
 * an id. The self-voicing handlers share the flag g_bSelfVoicing, which the main frame also tests
 * before it voices menus and focused controls.
 */
#include "app/commands.h"
#include "app/lektoapp.h"
#include "app/mainframe.h"
#include "app/recentfilelist.h"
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
    case kCmdFileNew:
        OnFileNew();
        return true;
    case kCmdFileOpen:
        OnFileOpen();
        return true;
    case kCmdAutoAdvance:
        OnAutoAdvance();
        return true;
    case kCmdSentences:
        OnSentences();
        return true;
    case kCmdAutomarkImportedAudio:
        OnAutomarkImportedAudio();
        return true;
    case kCmdSetSpeech:
        OnSetSpeech();
        return true;
    case kCmdDefaultMetadata:
        OnDefaultMetadata();
        return true;
    case kCmdShuttle:
        OnShuttle();
        return true;
    case kCmdDefaultWaveFormat:
        OnDefaultWaveFormat();
        return true;
    case kCmdFont:
        OnFont();
        return true;
    case kCmdAutoSave:
        OnAutoSave();
        return true;
    case kCmdAppAbout:
        OnAppAbout();
        return true;
    case kCmdCheckForUpdates:
        if (m_hooks.checkForUpdates)
            m_hooks.checkForUpdates();
        return true;
    default:
        if (id >= kCmdRecentFileFirst && id <= kCmdRecentFileLast)
        {
            // Recent-file items carry consecutive ids, so the offset is the zero-based list
            // position: kCmdRecentFileFirst + 2 is the item numbered 3 in the menu.
            OnOpenRecentFile(id - kCmdRecentFileFirst);
            return true;
        }
        return false;
    }
}

// The main frame also calls this with a scratch state just to learn whether a command has a
// handler, so claim only ids that OnCmdMsg runs and change nothing but the state. Opening a file
// or a book has no case because the main frame answers those first.
bool CLektoApp::OnUpdateCmdUI(int id, SCmdState& state)
{
    switch (id)
    {
    case kCmdSelfVoicing:
        OnUpdateSelfVoicing(state);
        return true;
    case kCmdFileNew:
        // The dialog alone would make nothing: New needs the creation of the book's files too.
        state.bEnabled = TheDocDialogs().HasDialog(kDlgNewBook) && m_hooks.createBookFiles;
        return true;
    case kCmdAutoAdvance:
        state.bChecked = ReadSetting(kAutoAdvance, this);
        return true;
    case kCmdSentences:
        state.bChecked = ReadSetting(kSentences, this);
        return true;
    case kCmdAutomarkImportedAudio:
        state.bChecked = ReadSetting(kAutomarkOnAudioInsert, this);
        return true;
    case kCmdSetSpeech:
        // The engine's dialog shows in the windows the program gives it.
        state.bEnabled = AppSpeech().Windows() != nullptr;
        return true;
    case kCmdDefaultWaveFormat:
        state.bEnabled = m_components.audioCtl && m_components.audioCtl->CanChooseWaveFormat();
        return true;
    case kCmdCheckForUpdates:
        state.bEnabled = bool(m_hooks.checkForUpdates);
        return true;
    case kCmdDefaultMetadata:
    case kCmdShuttle:
    case kCmdFont:
    case kCmdAutoSave:
    case kCmdAppAbout:
        return true;
    default:
        if (id >= kCmdRecentFileFirst && id <= kCmdRecentFileLast)
        {
            // The first entry stands for the list itself: without recent files it is the grey placeholder.
            const int index = id - kCmdRecentFileFirst;
            // With three files, indexes 0 to 2 are enabled and 3 is grey; a null list greys them
            // all.
            state.bEnabled = m_pRecentFileList && index < m_pRecentFileList->Files().size();
            return true;
        }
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
    // Reached in both directions, so switching off is announced too, after the flag, the stored
    // setting and the engine have changed.
    speech.Speak(SpokenText(text));
}

void CLektoApp::OnUpdateSelfVoicing(SCmdState& state) const
{
    // Read from the live flag, whereas the other check marks here come from stored settings.
    state.bChecked = g_bSelfVoicing != 0;
}
