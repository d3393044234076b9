/*
 * Walks the pars of many SMIL files through one reused CSmil, and converts path lists for libxml2.
 */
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
        // A result of 1 also counts as failure, and one such file discards the count so far.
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

std::vector<QByteArray> Utf8Paths(const QStringList& paths)
{
    std::vector<QByteArray> utf8;
    utf8.reserve(static_cast<size_t>(paths.size()));
    // Each entry owns its bytes, so they outlive the temporary conversion.
    for (const QString& path : paths)
        utf8.push_back(path.toUtf8());
    return utf8;
}
