#pragma once

#include <memory>

class CLektoApp;

// The one place that wires the real program: every component, hook and dialog that exists is installed
// here, on the application that main() made, and taken out again in reverse. A hook left empty is traced by
// start-up, and the commands and switches that need it stay disabled; an issue that builds one installs it
// here and nowhere else.
class CProgramWiring
{
public:
    // The prompt and the progress window, which the application's own start-up already uses, and the find
    // dialog; without windows (a run that only exports) none is installed and what would be asked goes to
    // stderr.
    explicit CProgramWiring(bool bWithWindows);
    // The prompt goes last, after the application.
    ~CProgramWiring();
    CProgramWiring(const CProgramWiring&) = delete;
    CProgramWiring& operator=(const CProgramWiring&) = delete;

    // Installs the components, the hooks and the dialogs on the application.
    void Install(CLektoApp& app);
    // Takes out what Install put in, while the application still exists.
    void Uninstall(CLektoApp& app);

private:
    struct SParts;
    std::unique_ptr<SParts> m_pParts;
};
