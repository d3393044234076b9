#include "document/braille/translator.h"

#include "model/common/prompt.h"
#include "platform/braille/louistranslator.h"

CTranslator theTranslator;

namespace
{
std::unique_ptr<CBrailleBackend> LoadLouis(const QString& tables)
{
    auto louis = std::make_unique<CLouisTranslator>(tables);
    if (!louis->IsLoaded())
        return nullptr;
    return louis;
}
} // namespace

CTranslator::CTranslator() : CTranslator(kDefaultBrailleTables) {}

CTranslator::CTranslator(const QString& tables)
{
    Attach(LoadLouis(tables));
}

CTranslator::CTranslator(std::unique_ptr<CBrailleBackend> backend)
{
    Attach(std::move(backend));
}

CTranslator::~CTranslator() = default;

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
    QString out;
    if (!m_pTranslator || !m_pTranslator->Translate(text, out))
        return QString();
    return out;
}

void CTranslator::SetMode(int mode)
{
    if (m_pTranslator)
        m_pTranslator->SetMode(mode);
}
