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
    CBookGenerator generator(doc);
    return generator.MakeBookFromText();
}
