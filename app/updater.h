#pragma once

#include <QString>

#include <functional>
#include <memory>

// The updater component as the update check sees it: told the program's identity, version and folder, it
// finds out whether a newer version exists and carries the update out in two steps. One is made for each
// check and dropped at its end.
class CUpdater
{
public:
    virtual ~CUpdater() = default;
    // The product code, the product name and the two halves of the file version (major << 16 | minor,
    // patch << 16 | build); false ends the check without a word.
    virtual bool Identify(const QString& productCode, const QString& productName, quint32 fileVersionMS,
                          quint32 fileVersionLS, int reserved) = 0;
    // The program's folder, ending in "/".
    virtual void SetProgramFolder(const QString& folder) = 0;
    // 1: no update is available; 0 or less: one is; other values: nothing is to be done.
    virtual int GetUpdateState() = 0;
    // The error number of each step, 0 on success.
    virtual int FirstUpdateStep() = 0;
    virtual int SecondUpdateStep(int reserved) = 0;
};

// Makes the updater for one check; null when there is none to make.
using UpdaterFactory = std::function<std::unique_ptr<CUpdater>()>;

// The updater registered on this system: none. The program is installed and updated by the system's
// package tools; a component that fetches installers and runs them unchecked has no place beside them, so
// the check finds no updater and does nothing visible.
std::unique_ptr<CUpdater> CreateRegisteredUpdater();
