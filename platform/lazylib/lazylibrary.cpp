#include "platform/lazylib/lazylibrary.h"

#include <dlfcn.h>

bool CLazyLibrary::Load()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bTried)
    {
        m_bTried = true;
        // Its functions are bound as they are first called, and kept to itself: nothing the program links
        // takes them instead of its own.
        m_pHandle = ::dlopen(m_soname, RTLD_LAZY | RTLD_LOCAL);
        if (!m_pHandle)
        {
            const char* error = ::dlerror();
            m_strError = QStringLiteral("%1 could not be loaded: %2")
                             .arg(QString::fromLocal8Bit(m_soname),
                                  error ? QString::fromLocal8Bit(error) : QStringLiteral("not found"));
        }
    }
    return m_pHandle != nullptr;
}

QString CLazyLibrary::ErrorString() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strError;
}

void* CLazyLibrary::Symbol(const char* name)
{
    if (!Load())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    ::dlerror();
    void* symbol = ::dlsym(m_pHandle, name);
    if (!symbol)
        m_strError = QStringLiteral("%1 has no function %2")
                         .arg(QString::fromLocal8Bit(m_soname), QString::fromLatin1(name));
    return symbol;
}
