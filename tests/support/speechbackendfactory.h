#pragma once

#include "platform/speech/speechbackend.h"

#include <functional>
#include <memory>

// A speech engine's backend factory that makes a TBackend and points made at it, for a test to watch the
// backend the engine loads.
template <class TBackend> std::function<std::unique_ptr<CSpeechBackend>()> BackendMadeInto(TBackend*& made)
{
    return [&made]
    {
        auto backend = std::make_unique<TBackend>();
        made = backend.get();
        return backend;
    };
}
