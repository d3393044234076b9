/*
 * Hands out one function table per library, each built on the first call of its accessor and kept
 * in a function-local static. Concurrent first callers wait for that single initialisation. Its
 * outcome holds for the rest of the process, null included, so a failed load is not tried again.
 */
#include "platform/audio/audiolibraries.h"

namespace
{
CLazyLibrary g_sndfileLibrary(VX_SNDFILE_SONAME);
CLazyLibrary g_mpg123Library(VX_MPG123_SONAME);
CLazyLibrary g_soxrLibrary(VX_SOXR_SONAME);
CLazyLibrary g_lameLibrary(VX_LAME_SONAME);

template <class Table> const Table* Answer(const Table* table, const CLazyLibrary& library, QString* pWhy)
{
    // On success *pWhy keeps whatever text the caller had in it.
    if (!table && pWhy)
        *pWhy = library.ErrorString();
    return table;
}
} // namespace

const SSndfile* Sndfile(QString* pWhy)
{
    static const SSndfile* api =
        LoadLazyTable<SSndfile>(g_sndfileLibrary, [](CLazyLibrary& library, SSndfile& table)
                                { return VX_SNDFILE_FUNCTIONS(VX_LAZY_RESOLVE) true; });
    return Answer(api, g_sndfileLibrary, pWhy);
}

const SMpg123* Mpg123(QString* pWhy)
{
    static const SMpg123* api = []() -> const SMpg123*
    {
        const SMpg123* mpg123 =
            LoadLazyTable<SMpg123>(g_mpg123Library, [](CLazyLibrary& library, SMpg123& table)
                                   { return VX_MPG123_FUNCTIONS(VX_LAZY_RESOLVE) true; });
        // Runs inside the static's initialiser, so mpg123_init is called once, and its failure
        // gives the same null table as a failed load.
        return mpg123 && mpg123->mpg123_init() == MPG123_OK ? mpg123 : nullptr;
    }();
    // Answer has already stored the loader's text; if that is empty, as when only the
    // initialisation failed, the caller still gets a reason.
    if (!Answer(api, g_mpg123Library, pWhy) && pWhy && pWhy->isEmpty())
        *pWhy = QStringLiteral("%1 could not be initialised").arg(QString::fromLatin1(VX_MPG123_SONAME));
    return api;
}

const SSoxr* Soxr(QString* pWhy)
{
    static const SSoxr* api = LoadLazyTable<SSoxr>(g_soxrLibrary, [](CLazyLibrary& library, SSoxr& table)
                                                   { return VX_SOXR_FUNCTIONS(VX_LAZY_RESOLVE) true; });
    return Answer(api, g_soxrLibrary, pWhy);
}

const SLame* Lame(QString* pWhy)
{
    static const SLame* api = LoadLazyTable<SLame>(g_lameLibrary, [](CLazyLibrary& library, SLame& table)
                                                   { return VX_LAME_FUNCTIONS(VX_LAZY_RESOLVE) true; });
    return Answer(api, g_lameLibrary, pWhy);
}
