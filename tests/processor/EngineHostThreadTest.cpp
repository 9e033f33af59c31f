// The hand-overs from other threads to the audio thread, run against each other.

#include "processor/EngineHost.h"
#include "processor/HandOverSlot.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Every field holds one post's number, so a record with two different values was read while a
// write was under way.
struct NumberedRecord
{
    std::array<int32_t, 22> fields {};
};

TEST (HandOverSlot, TheReaderOnlyEverSeesWholeRecords)
{
    HandOverSlot<NumberedRecord> slot;
    constexpr int kPosts = 200000;
    std::atomic<bool> writing { true };

    std::thread writer ([&]
    {
        for (int k = 1; k <= kPosts; ++k)
        {
            NumberedRecord record;
            record.fields.fill (k);
            slot.post (record);
        }
        writing = false;
    });

    NumberedRecord seen;
    int last = 0, takes = 0;
    for (;;)
    {
        // The flag is read before draining, so the final drain begins after the writer's last post
        // and still takes it before the loop ends.
        const bool finished = ! writing;
        while (slot.take (seen))
        {
            ++takes;
            for (auto field : seen.fields)
                ASSERT_EQ (field, seen.fields[0]) << "a torn record";
            // Strictly greater lets posts be skipped but never taken twice or out of order.
            ASSERT_GT (seen.fields[0], last) << "records arrive in order";
            last = seen.fields[0];
        }
        if (finished)
            break;
    }
    writer.join();
    EXPECT_EQ (last, kPosts) << "the newest record arrives";
    EXPECT_GT (takes, 0);
}

TEST (EngineHost, ProcessesWhileAnotherThreadHandsOverSettingsAndMutes)
{
    EngineHost host;
    host.prepare (48000.0);
    std::atomic<bool> running { true };

    std::thread applier ([&]
    {
        for (int k = 0; k < 5000; ++k)
        {
            EngineSettings settings;
            settings.decay = 1.0f + (float) (k % 50) * 0.1f;
            settings.wander = (float) (k % 10) * 0.1f;
            host.handOverSettings (settings);
            host.requestReset();
        }
        running = false;
    });

    std::vector<float> inL (256, 0.1f), inR (256, -0.1f), outL (256), outR (256);
    int blocks = 0;
    // The audio side runs at least ten blocks, even if the applier finishes first.
    while (running || blocks < 10)
    {
        // Pending hand-overs are taken before each block, as an audio callback would take them.
        host.takeHandOvers();
        host.process (inL.data(), inR.data(), outL.data(), outR.data(), 256);
        ++blocks;
        for (float s : outL)
            ASSERT_TRUE (std::isfinite (s));
    }
    applier.join();
}
} // namespace
