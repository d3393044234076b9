#include "document/book/lektodoc.h"

#include "document/book/docids.h"
#include "tests/support/docfakes.h"

#include <gtest/gtest.h>

TEST(LektoDoc, ConstructsWithDefaults)
{
    SDocFakes fakes;
    CLektoDoc doc;
    EXPECT_EQ(doc.m_nOpenViews, kDefaultOpenViews);
    EXPECT_EQ(doc.m_nPlaybackMode, kPlaybackAudioWithTts);
    EXPECT_EQ(doc.m_bstrUidElementId, QStringLiteral("uid"));
    EXPECT_EQ(fakes.speech.m_nWordNotify, 8003);
}
