#include "bench/smilwalk.h"

#include "model/records/audioinfo.h"
#include "model/records/textinfo.h"
#include "model/smil/smil.h"

long OpenAndWalkEveryPar(const QStringList& smilPaths)
{
    long pars = 0;
    CSmil smil;
    for (const QString& path : smilPaths)
    {
        if (smil.Open(path) <= 1)
            return -1;
        CAudioInfoList clips;
        CTextInfoList texts;
        for (CXmlNode par = smil.GetCurrentNode(); par; par = smil.SetCurrentNode(smil.GetNextParNode()))
        {
            smil.GetAudioList(CXmlNode(), clips);
            smil.GetTextList(texts, QString());
            ++pars;
        }
    }
    return pars;
}
