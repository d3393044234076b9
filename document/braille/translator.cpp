/*
 * Turns print text into braille through one owned backend, where a null m_pTranslator is the
 * single sign that there is none. The default constructor only marks the load as waiting, and each
 * call that needs the backend runs MakeDeferred first; the other two constructors attach theirs at
 * once. Without a backend Translate gives no text, while TranslateHtml leaves the page's text in
 * print.
 */
#include "document/braille/translator.h"

#include "model/common/appcore.h"
#include "model/common/prompt.h"
#include "model/xml/htmlelements.h"
#include "platform/braille/louistranslator.h"

CTranslator theTranslator;

namespace
{
std::unique_ptr<CBrailleBackend> LoadLouis(const QString& tables)
{
    auto louis = std::make_unique<CLouisTranslator>(tables);
    // A backend whose tables did not load is dropped here, so the callers need to test only for
    // null.
    if (!louis->IsLoaded())
        return nullptr;
    return louis;
}
} // namespace

CTranslator::CTranslator() : m_bDeferred(true) {}

CTranslator::CTranslator(const QString& tables)
{
    Attach(LoadLouis(tables));
}

CTranslator::CTranslator(std::unique_ptr<CBrailleBackend> backend)
{
    Attach(std::move(backend));
}

CTranslator::~CTranslator() = default;

void CTranslator::MakeDeferred()
{
    if (!m_bDeferred)
        return;
    // Cleared before the load, so a failed load is tried once and its message shown once, not
    // again at every translation.
    m_bDeferred = false;
    // An empty setting stands for the default list.
    QString tables =
        TheAppCore().GetProfileString(QStringLiteral("Settings"), QStringLiteral("Braille Tables"));
    if (tables.trimmed().isEmpty())
        tables = kDefaultBrailleTables;
    Attach(LoadLouis(tables));
}

bool CTranslator::ComponentExists()
{
    return CLouisTranslator::LibraryLoads();
}

bool CTranslator::HasComponent()
{
    MakeDeferred();
    return m_pTranslator != nullptr;
}

void CTranslator::Attach(std::unique_ptr<CBrailleBackend> backend)
{
    m_pTranslator = std::move(backend);
    if (!m_pTranslator)
        ThePrompt().Ask(
            QStringLiteral(
                "ERROR! The translator did not load successfully, translation will not be available."),
            EPromptButtons::Ok, EPromptIcon::Error);
}

QString CTranslator::Translate(const QString& text)
{
    MakeDeferred();
    // Handed on only when the backend reports success; whatever a failed call left in it is
    // dropped.
    QString out;
    if (!m_pTranslator || !m_pTranslator->Translate(text, out))
        return QString();
    return out;
}

QString CTranslator::TranslateHtml(const QString& html)
{
    MakeDeferred();
    return MapHtmlText(html,
                       [this](const QString& text)
                       {
                           // An empty result counts as a failure here, so a text is never wiped
                           // from the page.
                           QString braille;
                           if (!m_pTranslator || !m_pTranslator->Translate(text, braille) ||
                               braille.isEmpty())
                               return text;
                           braille.replace(QChar(0x2800), QLatin1Char(' '));
                           return braille;
                       });
}

void CTranslator::SetMode(int mode)
{
    MakeDeferred();
    if (m_pTranslator)
        m_pTranslator->SetMode(mode);
}
