/*
 * Tests the ducker that lowers the wet signal's gain by the dry signal's level. It covers the
 * target gain given by the knee and the 4:1 ratio, the one-pole coefficients prepare sets, the
 * per-sample glide of the gain towards its target, the reset prepare performs, and that processing
 * allocates nothing. Each test starts from preparedDucker, which writes the threshold and ratio
 * fields directly after prepare, so every case runs on a ducker prepared for 48 kHz, 512 samples
 * and two channels.
 */
#include "processor/FocusDucker.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double kRate = 48000.0;

FocusDucker preparedDucker (float thresholdDb)
{
    FocusDucker ducker;
    ducker.prepare (kRate, 512, 2);
    ducker.thresholdDb = thresholdDb;
    // The threshold is written in both forms by hand, so the two fields must describe the same
    // level.
    ducker.thresholdGain = juce::Decibels::decibelsToGain (thresholdDb);
    ducker.ratio = 4.0f;
    return ducker;
}

struct GainCase
{
    float thresholdDb;
    float overDb;
    float expectedGainDb;
};

void PrintTo (const GainCase& c, std::ostream* os) { *os << "threshold " << c.thresholdDb << " dB, " << c.overDb << " dB over"; }

class DuckerTargetGain : public testing::TestWithParam<GainCase>
{
};

TEST_P (DuckerTargetGain, FollowsKneeAndRatio)
{
    const auto [thresholdDb, overDb, expectedGainDb] = GetParam();
    const auto ducker = preparedDucker (thresholdDb);

    // The key level is the threshold raised by overDb, so overDb is how far the key sits above the
    // threshold.
    const auto level = juce::Decibels::decibelsToGain (thresholdDb + overDb);

    EXPECT_NEAR (juce::Decibels::gainToDecibels (ducker.targetGainFor (level)), expectedGainDb, 1.0e-3f);
}

// Worked numbers: 6 dB over passes through the knee as k = 3 dB, and at 4:1 the gain is -(1 - 1/4)
// * 3 = -2.25 dB. 12 dB over gives k = 9 and -6.75 dB, whatever the threshold. A key at or below
// the threshold leaves the gain at 0 dB.
INSTANTIATE_TEST_SUITE_P (Ratio4,
                          DuckerTargetGain,
                          testing::Values (GainCase { -20.0f, 6.0f, -2.25f },  // k = 3
                                           GainCase { -20.0f, 12.0f, -6.75f }, // k = 9
                                           GainCase { -60.0f, 12.0f, -6.75f },
                                           GainCase { 0.0f, 6.0f, -2.25f }, // strength 0 still ducks above 0 dBFS
                                           GainCase { -20.0f, -1.0f, 0.0f },
                                           GainCase { -20.0f, 0.0f, 0.0f }));

TEST (FocusDucker, KneeRisesFromZeroAndMeetsTheStraightPartWithoutAStep)
{
    EXPECT_EQ (FocusDucker::kneeDb (0.0f), 0.0f);

    auto previous = 0.0f;
    for (auto over = 0.1f; over < 12.0f; over += 0.1f)
    {
        const auto k = FocusDucker::kneeDb (over);
        EXPECT_GT (k, previous) << over;
        // The input steps by 0.1 dB, so an output step under 0.11 dB keeps the slope at about 1 or
        // below, with some room for float rounding.
        EXPECT_LT (k - previous, 0.11f) << over; // slope never above 1
        previous = k;
    }

    // 6 dB is where the curved part is tested for meeting the straight part: the value just below
    // 6 must equal the value at 6 to within 1e-5 dB.
    EXPECT_NEAR (FocusDucker::kneeDb (std::nextafter (6.0f, 0.0f)), FocusDucker::kneeDb (6.0f), 1.0e-5f);
}

TEST (FocusDucker, PrepareSetsOnePoleCoefficients)
{
    const auto ducker = preparedDucker (0.0f);

    for (const auto& state : ducker.channels)
    {
        EXPECT_EQ (state.sampleRate, 48000.0f);
        // Both coefficients match exp(-1 / (time * rate)): exp(-1/48) = 0.979382 for 1 ms, and
        // exp(-1/7200) = 0.999861 for 150 ms.
        EXPECT_NEAR (state.attackCoef, 0.979382f, 1.0e-6f);  // 1 ms
        EXPECT_NEAR (state.releaseCoef, 0.999861f, 1.0e-6f); // 150 ms
        EXPECT_EQ (state.envelope, 0.0f);
    }
}

TEST (FocusDucker, GainGlidesTowardsTheTargetByPointNineNineFivePerSample)
{
    auto ducker = preparedDucker (-20.0f);
    for (auto& state : ducker.channels)
        state.attackCoef = 0.0f; // the envelope follows the key at once

    constexpr int samples = 200;
    const auto keyLevel = juce::Decibels::decibelsToGain (-8.0f);
    const auto target = ducker.targetGainFor (keyLevel);

    juce::AudioBuffer<float> wet (2, samples);
    juce::AudioBuffer<float> dry (2, samples);
    wet.clear();
    dry.clear();
    for (int i = 0; i < samples; ++i)
    {
        wet.setSample (0, i, 1.0f);
        wet.setSample (1, i, -0.5f);
        // The key changes sign every sample, so only its magnitude can be followed. Only channel 1
        // carries it, yet both wet channels are expected to get the same gain.
        dry.setSample (1, i, i % 2 == 0 ? keyLevel : -keyLevel); // key in one channel ducks both
    }

    ducker.process (wet, dry);

    auto expected = 1.0f;
    for (int i = 0; i < samples; ++i)
    {
        // The model starts the gain at 1 and moves it 0.5% of the way to the target each sample.
        // 0.004999995 is 1 - 0.995 as a float, not 0.005, so the model rounds the same way.
        expected = target * 0.004999995f + expected * 0.995f;
        ASSERT_FLOAT_EQ (wet.getSample (0, i), expected) << i;
        ASSERT_FLOAT_EQ (wet.getSample (1, i), -0.5f * expected) << i;
    }
    EXPECT_FLOAT_EQ (ducker.getGain(), expected);
}

TEST (FocusDucker, PrepareClearsEnvelopesAndGain)
{
    auto ducker = preparedDucker (-40.0f);
    juce::AudioBuffer<float> wet (2, 256);
    juce::AudioBuffer<float> dry (2, 256);
    wet.clear();
    dry.clear();
    for (int i = 0; i < 256; ++i)
        dry.setSample (0, i, 0.9f);

    ducker.process (wet, dry);
    // A 0.9 key against a -40 dB threshold must already have pulled the gain below 1, so the reset
    // that follows can be seen.
    ASSERT_LT (ducker.getGain(), 1.0f);

    ducker.prepare (kRate, 512, 2);

    EXPECT_EQ (ducker.getGain(), 1.0f);
    for (const auto& state : ducker.channels)
        EXPECT_EQ (state.envelope, 0.0f);
}

TEST (FocusDucker, ProcessNeverAllocates)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();

    auto ducker = preparedDucker (-30.0f);
    juce::AudioBuffer<float> wet (2, 512);
    juce::AudioBuffer<float> dry (2, 512);
    for (int i = 0; i < 512; ++i)
        for (int c = 0; c < 2; ++c)
        {
            wet.setSample (c, i, 0.5f);
            dry.setSample (c, i, std::sin (0.05f * static_cast<float> (i)));
        }

    // The counter starts after the buffers are filled, so only allocations made inside process are
    // counted, over ten calls.
    revozar::test::ScopedAllocationCounter counter;
    for (int n = 0; n < 10; ++n)
        ducker.process (wet, dry);

    EXPECT_EQ (counter.count(), 0);
}

} // namespace
