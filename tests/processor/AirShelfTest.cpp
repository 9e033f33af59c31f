/*
 * Tests the air shelf stage: its gain glides toward a target one sample frame at a time, its
 * coefficients equal JUCE's high shelf at 10 kHz and Q 0.7071, its measured gain at 20 kHz meets
 * the target, it stays finite and decays at extreme rates, and processing does not allocate. Each
 * test prepares a fresh AirShelf, then sets either a target to glide to with setTargetGainDb or a
 * gain with setGainDb, whose coefficients the design test reads without processing.
 */
#include "processor/AirShelf.h"

#include "tests/processor/StageTestSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
using revozar::test::allFinite;

// At 48 kHz a 12 dB target takes 96 frames of 0.125 dB each, so after 31 frames the gain reads
// 3.875 dB.
TEST (AirShelf, GlidesOneEighthDecibelPerSampleFrameAt48k)
{
    AirShelf air;
    air.prepare (48000.0, 2);
    air.setTargetGainDb (12.0f);

    // The ramp steps once per sample frame, however the frames are cut into blocks.
    const int blockSizes[] = { 1, 30, 7 };
    juce::AudioBuffer<float> block (2, 30);
    int frames = 0;

    // Block sizes cycle 1, 30, 7, so the checks land after 1, 31, 38, 39, 69, 76, 77 and 107
    // frames.
    for (int n = 0; frames < 100; ++n)
    {
        // The last argument avoids reallocating, so shrinking below the 30-frame allocation reuses
        // it.
        block.setSize (2, blockSizes[n % 3], false, false, true);
        block.clear();
        air.process (block);
        frames += block.getNumSamples();

        // The 96 steps of 0.125 dB make exactly 12 dB, and the ramp must then hold the target
        // rather than overshoot it.
        if (frames >= 96)
            ASSERT_EQ (air.getCurrentGainDb(), 12.0f) << "frame " << frames;
        else
            ASSERT_NEAR (air.getCurrentGainDb(), 0.125f * static_cast<float> (frames), 1.0e-4f) << "frame " << frames;
    }
}

struct DesignCase
{
    double rate;
    float gainDb;
};

void PrintTo (const DesignCase& c, std::ostream* os) { *os << "rate " << c.rate << ", gain " << c.gainDb << " dB"; }

class AirShelfDesign : public testing::TestWithParam<DesignCase>
{
};

TEST_P (AirShelfDesign, MatchesTheFrameworkDesigner)
{
    const auto [rate, gainDb] = GetParam();
    AirShelf air;
    air.prepare (rate, 2);
    air.setGainDb (gainDb);

    // JUCE's shelf takes a linear gain, so the decibel value is converted first; its coefficient
    // array is copied into the stereo biquad's layout and compared for exact equality.
    const auto reference = juce::dsp::IIR::Coefficients<float>::makeHighShelf (
        rate, 10000.0f, 0.7071f, juce::Decibels::decibelsToGain (gainDb));

    StereoBiquad::Coefficients expected {};
    std::copy (reference->coefficients.begin(), reference->coefficients.end(), expected.begin());
    EXPECT_EQ (air.getCoefficients(), expected);
}

// The 0 dB case checks a flat shelf, and the other cases run from 44.1 kHz up to 192 kHz.
INSTANTIATE_TEST_SUITE_P (AtAndAbove44k,
                          AirShelfDesign,
                          testing::Values (DesignCase { 44100.0, 0.0f },
                                           DesignCase { 44100.0, 12.0f },
                                           DesignCase { 48000.0, 6.0f },
                                           DesignCase { 96000.0, 3.0f },
                                           DesignCase { 192000.0, 12.0f }));

class AirShelfResponse : public testing::TestWithParam<float>
{
};

TEST_P (AirShelfResponse, GainAt20kHzMatchesTheTargetAt48k)
{
    const auto gainDb = GetParam();
    AirShelf air;
    air.prepare (48000.0, 2);
    air.setTargetGainDb (gainDb);

    // The lambda hands each block of the 20 kHz, 48 kHz sine to the shelf, which is given a target
    // rather than an instant gain.
    const auto measured = revozar::test::measureSineGainDb ([&] (auto& block) { air.process (block); }, 20000.0, 48000.0);

    EXPECT_NEAR (measured, gainDb, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Targets, AirShelfResponse, testing::Values (0.0f, 3.0f, 6.0f, 12.0f));

class AirShelfAtAnyRate : public testing::TestWithParam<double>
{
};

// Where ten kilohertz reaches half the rate, and where it lies far below the rate.
TEST_P (AirShelfAtAnyRate, StaysStableAndDiesAway)
{
    AirShelf air;
    air.prepare (GetParam(), 2);
    air.setTargetGainDb (12.0f);

    std::mt19937 random (11);
    juce::AudioBuffer<float> block (2, 128);

    // 300 blocks of noise at 0.25 amplitude with a 12 dB target, and every sample must stay
    // finite.
    for (int n = 0; n < 300; ++n)
    {
        revozar::test::fillNoise (block, random, 0.25f);
        air.process (block);
        ASSERT_TRUE (allFinite (block)) << "block " << n;
    }

    // Then 400 silent blocks (51,200 frames), after which the last block's peak must be below
    // 1e-6.
    for (int n = 0; n < 400; ++n)
    {
        block.clear();
        air.process (block);
    }
    EXPECT_LT (block.getMagnitude (0, block.getNumSamples()), 1.0e-6f);
}

// The rates run from 1 Hz, far below 10 kHz, to 1e8 Hz.
INSTANTIATE_TEST_SUITE_P (Rates, AirShelfAtAnyRate, testing::Values (1.0, 3.0, 8000.0, 16000.0, 20000.0, 22050.0, 1.0e6, 1.0e8));

TEST (AirShelf, ProcessNeverAllocatesFromTheFirstSampleOnAndWhileTheRampMoves)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();

    AirShelf air;
    air.prepare (48000.0, 2);
    juce::AudioBuffer<float> block (2, 512);
    std::mt19937 random (5);
    revozar::test::fillNoise (block, random);

    // The counter starts after prepare and the noise fill, so it counts only the first block, the
    // target change and 50 blocks while the ramp moves.
    revozar::test::ScopedAllocationCounter counter;

    air.process (block);
    air.setTargetGainDb (12.0f);
    for (int n = 0; n < 50; ++n)
        air.process (block);

    EXPECT_EQ (counter.count(), 0);
}

} // namespace
