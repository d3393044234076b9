// A distInfo file: its books, volumes, files and change messages read, then written and saved.
#include "fuzz/fuzzsupport.h"
#include "model/distinfo/distinfo.h"
#include "model/records/audioinfo.h"

// Writes the input to a file, loads it as a distInfo and, if that succeeds, reads and then changes
// the entries of three fixed ids before adding a book and saving. No result is compared, so only a
// crash or a sanitizer report counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFile(data, size, QStringLiteral("distinfo.dinf"));
    CDistInfo distInfo;
    if (!distInfo.Load(path))
        return 0;
    for (const QString& uid : {QStringLiteral("uid"), QString(), QStringLiteral("a'b\"c")})
    {
        const int total = distInfo.GetTotalMedia(uid);
        distInfo.GetCurrentMedia(uid);
        distInfo.GetMediaRef(uid, QStringLiteral("a.smil"));
        // Runs from 0 to one past the total, capped at 5: a total of 2 asks for 0 to 3.
        for (int media = 0; media <= qMin(total, 4) + 1; ++media)
        {
            distInfo.GetChangeMessage(uid, media);
            distInfo.GetChangeMessageText(uid, media);
        }
        distInfo.SetCurrentMedia(uid, 2);
        distInfo.SetTotalMedia(uid, 3);
        distInfo.SetMediaRef(uid, QStringLiteral("b.smil"), 2);
        distInfo.SetChangeMessage(uid, 2, QStringLiteral("Insert volume 2"), nullptr);
    }
    distInfo.AddBook(QStringLiteral("new"), QStringLiteral("new/book.opf"));
    distInfo.Save(FuzzFolder() + QStringLiteral("/saved.dinf"));
    return 0;
}
