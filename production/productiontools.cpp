#include "production/productiontools.h"

void CProductionTools::BuildDistribution(CLektoDoc& doc)
{
    if (!m_runBuildPage)
        return;
    CDistributionBuild build(doc, m_runBuildPage);
    build.Run();
}
