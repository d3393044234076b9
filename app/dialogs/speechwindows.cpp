/*
 * Connects the speech engine to two windows. Settings are edited in a temporary dialog on copies
 * of the engine's values, while the help browser is made on first use and kept for later calls.
 */
#include "app/dialogs/speechwindows.h"

#include "app/dialogs/speechsettingsdlg.h"
#include "document/speech/speechengine.h"

#include <QTextBrowser>
#include <QUrl>

CAppSpeechWindows::CAppSpeechWindows(CSpeechEngine& engine) : m_engine(engine) {}

// Defined here, where QTextBrowser is a complete type, as unique_ptr needs to delete it.
CAppSpeechWindows::~CAppSpeechWindows() = default;

void CAppSpeechWindows::ShowSettings(QObject* parent)
{
    // A parent that is no widget casts to null, and the dialog then opens without one.
    CSpeechSettingsDlg dlg(qobject_cast<QWidget*>(parent));
    dlg.m_voices = m_engine.Voices();
    dlg.m_strVoice = m_engine.Voice();
    dlg.m_nRate = m_engine.GetRate();
    dlg.m_nVolume = m_engine.GetVolume();
    if (dlg.exec() == QDialog::Accepted)
        m_engine.ApplySettings(dlg.m_strVoice, dlg.m_nRate, dlg.m_nVolume);
}

void CAppSpeechWindows::ShowHelp(const QString& file, const QString& topic)
{
    if (!m_pHelp)
    {
        m_pHelp = std::make_unique<QTextBrowser>();
        m_pHelp->setWindowTitle(QObject::tr("Help"));
        m_pHelp->setOpenExternalLinks(false);
        m_pHelp->resize(720, 560);
    }
    QUrl url = QUrl::fromLocalFile(file);
    if (!topic.isEmpty())
        url.setFragment(topic);
    m_pHelp->setSource(url);
    m_pHelp->show();
    // The window may already be open behind others, where show alone would not bring it forward.
    m_pHelp->raise();
    m_pHelp->activateWindow();
}
