/*
 * Translates print text to braille text through liblouis, which is loaded on first use. One table
 * of library functions serves all translators: the constructor checks its table list through it,
 * and Translate works only if that check passed. Text becomes liblouis's own character units on
 * the way in and a QString again on the way out.
 */
#include "platform/braille/louistranslator.h"

#include "platform/lazylib/lazylibrary.h"

#include <liblouis/liblouis.h>

#include <QList>

#include <vector>

namespace
{
void DropLogMessage(logLevels, const char*) {}

#define VX_LOUIS_FUNCTIONS(X) X(lou_registerLogCallback) X(lou_checkTable) X(lou_translateString)

struct SLouis
{
    VX_LOUIS_FUNCTIONS(VX_LAZY_MEMBER)
};

CLazyLibrary g_louisLibrary(VX_LOUIS_SONAME);

// Null when liblouis cannot be loaded; its own messages go nowhere.
const SLouis* Louis()
{
    // Set up once per process, so a failed load is remembered too and not tried again.
    static const SLouis* api = []() -> const SLouis*
    {
        const SLouis* louis = LoadLazyTable<SLouis>(g_louisLibrary, [](CLazyLibrary& library, SLouis& table)
                                                    { return VX_LOUIS_FUNCTIONS(VX_LAZY_RESOLVE) true; });
        if (louis)
            louis->lou_registerLogCallback(&DropLogMessage);
        return louis;
    }();
    return api;
}

std::vector<widechar> ToWide(const QString& text)
{
    std::vector<widechar> wide;
    // liblouis may be built with 2-byte or 4-byte characters: U+1F600 becomes one unit in the wide
    // build and a surrogate pair in the other.
    if constexpr (sizeof(widechar) == 4)
    {
        for (uint c : text.toUcs4())
            wide.push_back(static_cast<widechar>(c));
    }
    else
    {
        for (QChar c : text)
            wide.push_back(static_cast<widechar>(c.unicode()));
    }
    return wide;
}

QString FromWide(const widechar* data, int count)
{
    if constexpr (sizeof(widechar) == 4)
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(data), count);
    else
        return QString(reinterpret_cast<const QChar*>(data), count);
}
} // namespace

bool CLouisTranslator::LibraryLoads()
{
    return Louis() != nullptr;
}

CLouisTranslator::CLouisTranslator(const QString& tables) : m_strTables(tables), m_tables(tables.toUtf8())
{
    m_bLoaded = Louis() && !m_tables.isEmpty() && Louis()->lou_checkTable(m_tables.constData()) != 0;
}

bool CLouisTranslator::Translate(const QString& text, QString& out)
{
    out.clear();
    if (!m_bLoaded)
        return false;
    std::vector<widechar> in = ToWide(text);
    if (in.empty())
        return true;
    const int inLength = static_cast<int>(in.size());
    // Contracted braille is mostly shorter than print, but capital and number signs make it longer: the
    // buffer grows until the whole input was used.
    std::vector<widechar> buffer(static_cast<size_t>(inLength) * 2 + 16);
    for (;;)
    {
        // liblouis overwrites both lengths with what it used and wrote, so they are set afresh for
        // each try.
        int inUsed = inLength;
        int outLength = static_cast<int>(buffer.size());
        if (!Louis()->lou_translateString(m_tables.constData(), in.data(), &inUsed, buffer.data(), &outLength, nullptr,
                                 nullptr, 0))
            return false;
        if (inUsed >= inLength)
        {
            out = FromWide(buffer.data(), outLength);
            return true;
        }
        // Bounds the growth if the input is never used up: 10 units try buffers of 36, 72, 144,
        // 288, 576 and 1152, then give up.
        if (buffer.size() > static_cast<size_t>(inLength) * 64)
            return false;
        buffer.resize(buffer.size() * 2);
    }
}
