/*
 * Holds the one installed mark source, null until SetAudioMarks sets it.
 */
#include "model/smil/audiomarks.h"

namespace
{
CAudioMarks* g_pAudioMarks = nullptr;
}

CAudioMarks* TheAudioMarks()
{
    return g_pAudioMarks;
}

void SetAudioMarks(CAudioMarks* marks)
{
    g_pAudioMarks = marks;
}
