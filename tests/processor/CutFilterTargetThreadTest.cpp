#include "processor/SmoothedButterworth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Another thread (a parameter listener) sets targets while the audio thread processes; the
// last target set before a block is the one that block glides to.
TEST (CutFilterTargetHandOver, TargetsSetFromAnotherThreadWhileProcessing)
{
    SmoothedButterworth filter (SmoothedButterworth::Kind::lowPass);
    filter.prepare (48000.0, 2);

    std::atomic<bool> writerDone { false };
    std::thread writer (
        [&]
        {
            for (int n = 0; n < 5000; ++n)
                filter.setTargetCutoff (n % 2 == 0 ? 500.0f : 15000.0f);

            writerDone = true;
        });

    juce::AudioBuffer<float> block (2, 64);
    int blocks = 0;

    while (! writerDone || blocks < 100)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                block.setSample (c, i, (i % 2 == 0) ? 0.25f : -0.25f);

        filter.process (block);
        ++blocks;

        for (int c = 0; c < 2; ++c)
            ASSERT_TRUE (std::isfinite (block.getSample (c, 63)));
    }

    writer.join();

    filter.setTargetCutoff (3000.0f);
    block.clear();
    filter.process (block);
    filter.process (block); // 128 frames: the 96-step ramp completes

    EXPECT_EQ (filter.getCurrentCutoff(), 3000.0f);
}
} // namespace
