// A SMIL file of a book: opened, walked par by par with its clips and text references, timed and saved.
#include "fuzz/fuzzsupport.h"
#include "model/records/audioinfo.h"
#include "model/records/customtest.h"
#include "model/records/textinfo.h"
#include "model/smil/smil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFile(data, size, QStringLiteral("fuzz.smil"));
    CSmil smil;
    if (!smil.Open(path + QStringLiteral("#p1"), 1))
        return 0;
    smil.CalcTotalElapsedTime();
    CCustomTestList tests;
    smil.ReadCustomTests(tests);
    CXmlNode node = smil.GetFirstLeafContainer();
    // Each step must move forward: a walk longer than the file has elements would never end.
    for (int steps = 0; node && steps < 100000; ++steps)
    {
        smil.SetCurrentNode(node);
        CAudioInfoList clips;
        smil.GetAudioList(node, clips);
        CTextInfoList texts;
        smil.GetTextList(texts, QStringLiteral("../"));
        smil.IsSkipped(node);
        node = smil.GetNextParNode();
    }
    QString ref;
    smil.GetSmilRefAtTime(1000, ref);
    smil.WriteCustomTests(tests);
    smil.SetModified(true);
    smil.Save(FuzzFolder() + QStringLiteral("/saved.smil"));
    return 0;
}
