// A DAISY 2.02 ncc.html: cleaned, loaded, its nav tree and pages built and its metadata read. The clean-up
// refuses markup nested past its limit, so no input may take the stack or the time without bound.
#include "fuzz/fuzzsupport.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/ncc/dtbook2ncc.h"
#include "model/records/audioinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFile(data, size, QStringLiteral("ncc.html"));
    CDTBook2NCC ncc;
    CNavMap navMap;
    CPageMap pageMap;
    if (!ncc.Load(path, &navMap, &pageMap))
        return 0;
    ncc.GetIdentifier();
    ncc.GetTitle();
    ncc.GetSetInfo();
    ncc.GetTotalTime();
    AUDIOINFO clip;
    ncc.GetTitleAudio(clip);
    // Every walk by level ends, whatever levels the headings skip.
    for (int level = 1; level <= 6; ++level)
    {
        navMap.SetCurrentNavPoint(navMap.GetRootNavPoint());
        int steps = 0;
        while (CNavPoint* next = navMap.GetNextNavPoint(level))
        {
            navMap.SetCurrentNavPoint(next);
            if (++steps > navMap.GetSize())
                abort();
        }
        navMap.GetLastNavPoint(level);
        for (steps = 0; navMap.GetPriorNavPoint(level); ++steps)
        {
            navMap.SetCurrentNavPoint(navMap.GetPriorNavPoint(level));
            if (steps > navMap.GetSize())
                abort();
        }
    }
    ncc.SetMeta(QStringLiteral("dc:title"), QStringLiteral("fuzzed"));
    return 0;
}
