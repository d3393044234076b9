#pragma once
// An audio control over a fake engine on a manual clock, started as the program starts it, with its
// temporary files in a folder of the test run.

#include "document/audio/audioctl.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <gtest/gtest.h>

#include <memory>

struct SControl
{
    explicit SControl(const QString& tempFolderName = QStringLiteral("ctl-temp"))
    {
        auto fake = std::make_unique<CFakeAudioEngine>();
        engine = fake.get();
        ctl = std::make_unique<CAudioCtl>(std::move(fake));
        ctl->SetTempFolder(MakeTestFolder(tempFolderName));
        EXPECT_EQ(ctl->InitEngine(), 1);
    }
    // A new buffer holding the file.
    int Loaded(const QString& path)
    {
        const int id = ctl->CreateBuffer();
        EXPECT_EQ(ctl->Load(id, path, 0), 1);
        return id;
    }
    CFakeAudioEngine* engine = nullptr;
    std::unique_ptr<CAudioCtl> ctl;
};
