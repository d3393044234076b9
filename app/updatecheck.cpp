// The update check over the updater component.
#include "app/commands.h"
#include "app/lektoapp.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"

std::unique_ptr<CUpdater> CreateRegisteredUpdater()
{
    return nullptr;
}

void CLektoApp::OnCheckForUpdates()
{
    const QString folder = GetProgramFolder();
    std::unique_ptr<CUpdater> updater = m_createUpdater ? m_createUpdater() : nullptr;
    if (!updater)
    {
        TraceLog(QStringLiteral("No updater component is registered.\n"));
        return;
    }
    if (!updater->Identify(QStringLiteral("vxp"), m_strProductName, m_dwFileVersionMS, m_dwFileVersionLS, 0))
        return;
    updater->SetProgramFolder(folder);
    const int state = updater->GetUpdateState();
    if (state == 1)
    {
        MessageBoxById(kIdsNoUpdates);
        return;
    }
    if (state > 1)
        return;
    int error = updater->FirstUpdateStep();
    if (error == 0)
        error = updater->SecondUpdateStep(0);
    if (error != 0)
    {
        MessageBoxById(kIdsUpdateFailed, QString::number(error));
        return;
    }
    // The updater replaces the program once it has gone. The program closes through its Exit as soon as the
    // event loop runs, so that a start with "cu" still finishes first and an edited book is still asked
    // about.
    TraceLog(QStringLiteral("Update complete: closing.\n"));
    QMetaObject::invokeMethod(
        &m_deferredCalls, [this] { OnAppExit(); }, Qt::QueuedConnection);
}
