#pragma once

#include <QString>

#include <mutex>

// A shared library that is loaded when it is first used rather than at the program's start: the dynamic
// loader then binds only the libraries a first window needs, and a feature that is never used never loads
// its library (speech, braille, HTML clean-up, MP3 encoding and the network each pull in their own). The
// library is found by its run-time name (its SONAME, which the build reads from the library it compiled
// against), so that the version loaded is the one whose header the caller was compiled with. Loaded once
// for the process and never unloaded; Load and Resolve may be called from any thread.
//
// A layer keeps its functions in a table of pointers typed by the library's own header, filled by one
// VX_LAZY_FUNCTIONS list:
//
//     #define CURL_FUNCTIONS(X) X(curl_easy_init) X(curl_easy_cleanup)
//     struct SCurl { CURL_FUNCTIONS(VX_LAZY_MEMBER) };
//     const SCurl* Curl()   // null when libcurl cannot be loaded or lacks a function
//     {
//         static const SCurl* api = LoadLazyTable<SCurl>(
//             library, [](CLazyLibrary& library, SCurl& table) { return CURL_FUNCTIONS(VX_LAZY_RESOLVE) true;
//             });
//         return api;
//     }
class CLazyLibrary
{
public:
    explicit CLazyLibrary(const char* soname) : m_soname(soname) {}
    CLazyLibrary(const CLazyLibrary&) = delete;
    CLazyLibrary& operator=(const CLazyLibrary&) = delete;

    // Loads the library the first time; false when it cannot be loaded (ErrorString() says why).
    bool Load();
    // The loader's reason for a failed Load or Resolve; empty otherwise.
    QString ErrorString() const;
    const char* SoName() const { return m_soname; }

    // Sets function to the library's function of that name; false (function null) when the library is not
    // loaded or has none of that name.
    template <class Function> bool Resolve(const char* name, Function& function)
    {
        function = reinterpret_cast<Function>(Symbol(name));
        return function != nullptr;
    }

private:
    void* Symbol(const char* name);

    const char* m_soname;
    mutable std::mutex m_mutex;
    void* m_pHandle = nullptr;
    bool m_bTried = false;
    QString m_strError;
};

// A member of a function table: a pointer of the function's own type, named as the function.
#define VX_LAZY_MEMBER(function) decltype(&::function) function = nullptr;
// Resolves one member of the table from the library, in a resolver whose parameters are named so (for a
// list chained with &&).
#define VX_LAZY_RESOLVE(function) library.Resolve(#function, table.function)&&

// The table of a lazy library, filled by resolve(library, table) once the library is loaded: null when the
// library cannot be loaded or a function is missing (the library's ErrorString() says which).
template <class Table, class Resolver> const Table* LoadLazyTable(CLazyLibrary& library, Resolver&& resolve)
{
    static Table table;
    if (!library.Load() || !resolve(library, table))
        return nullptr;
    return &table;
}
