#pragma once

#include "model/records/audioinfo.h"

#include <QString>

#include <memory>

// One item of the resource file of spoken cues ("vx.res"): the text shown and traced, and the clip played in
// the document's cue buffer. CLektoDoc::GetResource makes it; its caller owns it.
class CDtbResource
{
public:
    CDtbResource() = default;
    static std::unique_ptr<CDtbResource> CreateObject() { return std::make_unique<CDtbResource>(); }

    QString m_strText;
    AUDIOINFO m_audio;
};
