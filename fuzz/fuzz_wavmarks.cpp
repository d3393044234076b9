// A WAV file's marks: the program's own "vxmk" chunk, the cue points libsndfile reads, and the cue chunk read
// here when libsndfile leaves it out. Whatever the file holds, the marks come back sorted, each at most once,
// and never past the audio.
#include "fuzz/fuzzsupport.h"
#include "platform/audio/wavmarks.h"

#include <QFile>

#include <sndfile.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFile(data, size, QStringLiteral("marks.wav"));
    CWavMarks::ReadCueChunk(path);
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return 0;
    const CBufferMarks marks = CWavMarks::Read(file, static_cast<int64_t>(size), info.frames, path);
    sf_close(file);
    const auto& all = marks.All();
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (all[i].nPosition < 0 || all[i].nPosition > std::max<int64_t>(info.frames, 0) || all[i].dwType == 0)
            abort();
        if (i > 0 && !(all[i - 1].nPosition < all[i].nPosition ||
                       (all[i - 1].nPosition == all[i].nPosition && all[i - 1].dwType < all[i].dwType)))
            abort();
    }
    return 0;
}
