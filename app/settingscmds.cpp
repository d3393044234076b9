// The application's Settings commands and the About box.
#include "app/dialogs/aboutdlg.h"
#include "app/dialogs/audioadvanceddlg.h"
#include "app/dialogs/autosavedlg.h"
#include "app/dialogs/dtbdefaultsdlg.h"
#include "app/lektoapp.h"
#include "app/mainframe.h"
#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "document/speech/speechengine.h"
#include "model/common/profilekeys.h"

#include <QFontDialog>

namespace
{
QFont StartFont()
{
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    // Where Verdana is not installed, the hint steers Qt towards another sans-serif face.
    font.setStyleHint(QFont::SansSerif);
    return font;
}
} // namespace

QFont AppDisplayFont()
{
    // Without an application object the built-in font stands in for the user's choice.
    return theApp ? theApp->m_font : StartFont();
}

// A function set in m_runSettingsDlg replaces exec(). Callers compare the result with
// QDialog::Accepted, so it has to return a dialog result code.
int CLektoApp::RunSettingsDlg(QDialog& dialog)
{
    return m_runSettingsDlg ? m_runSettingsDlg(dialog) : dialog.exec();
}

void CLektoApp::OnAutoAdvance()
{
    SpeakStatus(kIdsAutoAdvance);
    // The new state is the opposite of the stored one, and it is announced only after it has been
    // written.
    const bool on = !ReadSetting(kAutoAdvance, this);
    WriteSetting(kAutoAdvance, on, this);
    SpeakStatus(on ? kIdsOn : kIdsOff);
}

void CLektoApp::OnSentences()
{
    WriteSetting(kSentences, !ReadSetting(kSentences, this), this);
}

void CLektoApp::OnAutomarkImportedAudio()
{
    WriteSetting(kAutomarkOnAudioInsert, !ReadSetting(kAutomarkOnAudioInsert, this), this);
}

void CLektoApp::OnSetSpeech()
{
    AppSpeech().ShowSettingsDialog(GetMainWnd());
}

void CLektoApp::OnDefaultMetadata()
{
    // The dialog loads and stores its own values; unless it is accepted, the profile stays as it
    // was.
    CDtbDefaultsDlg dialog(GetMainWnd());
    dialog.ReadFromProfile();
    if (RunSettingsDlg(dialog) == QDialog::Accepted)
        dialog.WriteToProfile();
}

void CLektoApp::OnShuttle()
{
    CAudioAdvancedDlg dialog(m_components.audioCtl, GetMainWnd());
    // The profile keeps milliseconds; the dialog shows whole seconds.
    dialog.m_nFrSkipInterval = ReadSetting(kShuttleFrSkipInterval, this) / 1000;
    dialog.m_nFrSkipPlay = ReadSetting(kShuttleFrSkipPlay, this) / 1000;
    // The scrub and roll values are not scaled, neither here nor when they are written back.
    dialog.m_nScrubSkipInterval = ReadSetting(kScrubSkipInterval, this);
    dialog.m_nScrubSkipPlay = ReadSetting(kShuttleScrubSkipPlay, this);
    dialog.m_nPrePostRoll = ReadSetting(kPrePostRollInterval, this);
    if (RunSettingsDlg(dialog) != QDialog::Accepted)
        return;
    // Reverses the division above: a stored 5000 is shown as 5 and written as 5000 again.
    WriteSetting(kShuttleFrSkipInterval, dialog.m_nFrSkipInterval * 1000, this);
    WriteSetting(kShuttleFrSkipPlay, dialog.m_nFrSkipPlay * 1000, this);
    WriteSetting(kScrubSkipInterval, dialog.m_nScrubSkipInterval, this);
    WriteSetting(kShuttleScrubSkipPlay, dialog.m_nScrubSkipPlay, this);
    WriteSetting(kPrePostRollInterval, dialog.m_nPrePostRoll, this);
    // Neither this call nor LoadSkipSettings is handed a value, so both come after the settings
    // are stored.
    if (m_components.audioCtl)
        m_components.audioCtl->SetPrePostRoll();
    for (const auto& doc : m_documents)
        doc->LoadSkipSettings();
}

void CLektoApp::OnDefaultWaveFormat()
{
    int sampleSize = ReadSetting(kSampleSize, this);
    int sampleRate = ReadSetting(kSampleRate, this);
    int channels = ReadSetting(kChannels, this);
    // The three values are changed through their pointers and no result is tested. Without an
    // audio control, or where a value is left alone, the write below stores what was read.
    if (m_components.audioCtl)
        m_components.audioCtl->ChooseWaveFormat(&sampleSize, &sampleRate, &channels);
    WriteSetting(kSampleSize, sampleSize, this);
    WriteSetting(kSampleRate, sampleRate, this);
    WriteSetting(kChannels, channels, this);
}

void CLektoApp::OnFont()
{
    QFontDialog dialog(m_font, GetMainWnd());
    if (RunSettingsDlg(dialog) != QDialog::Accepted)
        return;
    // The font is replaced before the views are told, because AppDisplayFont hands out m_font. A
    // cancelled dialog changes nothing.
    m_font = dialog.selectedFont();
    for (const auto& doc : m_documents)
        doc->UpdateAllViews(nullptr, kHintSettings);
}

void CLektoApp::OnAutoSave()
{
    CAutoSaveDlg dialog(GetMainWnd());
    dialog.m_bAutoSave = ReadSetting(kAutoSave, this);
    // Stored levels count from 1 and the dialog's index from 0: level 3 is index 2, and a stored 0
    // becomes -1, no choice.
    dialog.m_nLevelIndex = ReadSetting(kAutoSaveLevel, this) - 1;
    if (RunSettingsDlg(dialog) != QDialog::Accepted)
        return;
    WriteSetting(kAutoSave, dialog.m_bAutoSave, this);
    // No level chosen (a stored level outside 1 to 6 selects none) keeps the stored one.
    if (dialog.m_nLevelIndex >= 0)
        WriteSetting(kAutoSaveLevel, dialog.m_nLevelIndex + 1, this);
}

CVersionBlock CLektoApp::VersionBlock() const
{
    // The product version is fixed when the program is built; the other three values come from the
    // application's members.
    return CVersionBlock{
        {QStringLiteral("ProductName"), m_strProductName},
        {QStringLiteral("LegalCopyright"), m_strCopyright},
        {QStringLiteral("ProductVersion"), QStringLiteral(VX_PRODUCT_VERSION)},
        {QStringLiteral("FileVersion"), m_strFileVersion},
    };
}

void CLektoApp::OnAppAbout()
{
    CAboutDlg dialog(GetMainWnd());
    // The engine text stays empty when there is no audio control to ask.
    dialog.m_strEngineInfo = m_components.audioCtl ? m_components.audioCtl->GetEngineInfo() : QString();
    dialog.m_versionBlock = VersionBlock();
    // The result is ignored, as the box has nothing to store.
    RunSettingsDlg(dialog);
}
