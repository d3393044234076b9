/*
 * Passes each production command of the document to the tool that does it. The build, the
 * generator and the narration are created for one call and keep nothing afterwards, while the
 * validators are one installed object.
 */
#include "production/productiontools.h"

#include "production/text/bookgenerator.h"

void CProductionTools::BuildDistribution(CLektoDoc& doc)
{
    if (!m_runBuildPage)
        return;
    CDistributionBuild build(doc, m_runBuildPage);
    build.Run();
}

int CProductionTools::MakeBookFromText(CLektoDoc& doc)
{
    // The result counts the root nav point too, so three levels give 4; 0 means no book was made.
    CBookGenerator generator(doc);
    return generator.MakeBookFromText();
}

void CProductionTools::GenerateAudioFromText(CLektoDoc& doc)
{
    CNarration narration(doc, m_speakIntoFile);
    narration.Run();
}

int CProductionTools::RunZedVal(CLektoDoc& doc, CDTBook3Package* package)
{
    // Without validators the result is 0.
    return m_pValidators ? m_pValidators->RunZedVal(doc, package) : 0;
}

void CProductionTools::RunNlsValidators(CLektoDoc& doc, CDTBook3Package* package)
{
    if (m_pValidators)
        m_pValidators->RunNlsValidators(doc, package);
}

void CProductionTools::ValidateBuiltCopy(CLektoDoc& doc)
{
    if (m_pValidators)
        m_pValidators->ValidateBuiltCopy(doc);
}
