#pragma once

#include "model/records/audioinfo.h"

#include <QString>

// A label: a text and an audio clip, the navigation label of nav points, targets, lists and pages, and the
// note of bookmarks and highlights. Its owners copy and compare the two fields themselves.
struct LABELINFO
{
    QString m_bstrText;
    AUDIOINFO m_audio;
};
