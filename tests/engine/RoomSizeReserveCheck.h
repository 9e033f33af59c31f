/*
 * Header-only helper for stage tests, instantiated with a stage type that provides
 * reserveRoomSize, setSampleRate, setPreDelay, setRoomSizeFactor, mute and process. For each of
 * two rates, both stages get a 12 ms pre-delay and then walk the same list of room-size factors,
 * muting at one of them, while processing identical random input in chunks. Only the reserved
 * stage's factor change and mute are counted, and every chunk of output is compared byte for byte.
 */
#pragma once

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// Drives two stages of one kind through the same rates, room sizes, mutes and input, one of them
// with a reserve for room sizes up to `largest`, and checks that its room-size changes and mutes
// allocate nothing and that it sounds exactly like the one that allocates anew.
template <typename Stage>
void expectAReservedRoomSizeRebuildsWithoutAllocatingAndSoundsTheSame (float largest)
{
    constexpr int32_t kChunk = 256;
    // 3000 is not a multiple of 256, so each pass ends with an 184-sample chunk.
    constexpr int32_t kSamples = 3000;
    constexpr float kMutedFactor = 0.2f;

    Stage plain, reserved;
    reserved.reserveRoomSize (largest);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> inL (kSamples), inR (kSamples);
    long allocations = 0;

    for (const float rate : { 44100.0f, 96000.0f })
    {
        for (Stage* stage : { &plain, &reserved })
        {
            stage->setSampleRate (rate);
            stage->setPreDelay (12.0f);
        }
        // The list reaches the largest factor twice and repeats 0.5, so rebuilds shrink and regrow
        // the lines and also run with an unchanged factor.
        for (const float factor : { 0.05f, largest, 0.5f, 0.5f, kMutedFactor, largest, 0.31f })
        {
            plain.setRoomSizeFactor (factor);
            {
                revozar::test::ScopedAllocationCounter counter;
                reserved.setRoomSizeFactor (factor);
                if (factor == kMutedFactor)
                    reserved.mute();
                allocations += counter.count();
            }
            if (factor == kMutedFactor)
                plain.mute();

            for (std::size_t i = 0; i < inL.size(); ++i)
            {
                inL[i] = uniform (random);
                inR[i] = uniform (random);
            }
            for (int32_t start = 0; start < kSamples; start += kChunk)
            {
                const int32_t n = std::min (kChunk, kSamples - start);
                const float* left = &inL[static_cast<std::size_t> (start)];
                const float* right = &inR[static_cast<std::size_t> (start)];
                float outPlain[2][kChunk], outReserved[2][kChunk];
                plain.process (left, right, outPlain[0], outPlain[1], n);
                reserved.process (left, right, outReserved[0], outReserved[1], n);
                for (int side = 0; side < 2; ++side)
                    ASSERT_EQ (std::memcmp (outPlain[side], outReserved[side], sizeof (float) * static_cast<std::size_t> (n)), 0)
                        << rate << " Hz, factor " << factor << ", from sample " << start;
            }
        }
    }
    if (revozar::test::allocationCounterAvailable())
        EXPECT_EQ (allocations, 0);
}
