#pragma once

#include "platform/speech/speechbackend.h"

#include <memory>

class CSpeechEngine;
class QTextBrowser;

// The speech engine's windows in the application: its settings dialog (the values go back to the engine,
// which keeps them in the profile) and its help, one browser window on the help file.
class CAppSpeechWindows : public CSpeechWindows
{
public:
    explicit CAppSpeechWindows(CSpeechEngine& engine);
    ~CAppSpeechWindows() override;

    void ShowSettings(QObject* parent) override;
    void ShowHelp(const QString& file, const QString& topic) override;

    // The help window, null until help was first shown (tests).
    QTextBrowser* HelpWindow() const { return m_pHelp.get(); }

private:
    CSpeechEngine& m_engine;
    std::unique_ptr<QTextBrowser> m_pHelp;
};
