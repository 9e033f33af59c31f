/*
 * Checks the stereo filter blocks stereobiquad_f and stereoiir1st_f, which filter a float4 of
 * lanes at once, against the mono biquad_f and iir1st_f. For every design in kDesigns, lanes 0 and
 * 1 must equal separate mono filters of the same design bit for bit, under flush mode. A third
 * test covers the isFinite check across all four lanes and its reset by mute.
 */
#include "engine/blocks.h"
#include "engine/denormalmode.h"
#include "engine/stereofilters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{

constexpr float kInf = std::numeric_limits<float>::infinity();

// Two different signals with now and then a subnormal sample, which the flushing mode the stages
// run in takes as 0.
struct TwoSignals
{
    // Every 97th sample from index 5 (5, 102, 199, ...) is subnormal: the smallest one on the left
    // and -1e-40 on the right; the rest are uniform in [-1, 1) from seed 7.
    explicit TwoSignals (std::size_t length)
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        for (std::size_t i = 0; i < length; ++i)
        {
            const bool tiny = i % 97 == 5;
            left.push_back (tiny ? std::numeric_limits<float>::denorm_min() : uniform (random));
            right.push_back (tiny ? -1.0e-40f : uniform (random));
        }
    }

    std::vector<float> left, right;
};

struct Design
{
    float frequency;
    float rate;
};

// Ordinary designs and the limits the designs fall back to: an inversion near half the rate, the
// identity towards 0 Hz.
const Design kDesigns[] = { { 750.0f, 48000.0f }, { 150.0f, 44100.0f }, { 4.0f, 384000.0f }, { 20000.0f, 44100.0f },
                            { 750.0f, 8.0f }, { 1.0e-3f, 1.0e6f } };

// Each lane is the single-channel all-pass of the same design, bit for bit.
TEST (Stereofilters, EachLaneIsTheBiquadOfTheSameDesign)
{
    // Flush mode is held for the whole test, so the mono and stereo filters see the subnormal
    // samples the same way.
    const denormalmode_f flushing (true);
    const TwoSignals in (3000);
    for (const Design& d : kDesigns)
    {
        biquad_f left, right;
        left.setAllpass (d.frequency, 4.0f, d.rate);
        right.setAllpass (d.frequency, 4.0f, d.rate);
        reverb::stereobiquad_f both;
        both.setAllpass (d.frequency, 4.0f, d.rate);
        // Equal b0 coefficients show both were designed alike before any samples are compared.
        EXPECT_EQ (both.getB0(), left.getB0()) << d.frequency << " Hz at " << d.rate;
        for (std::size_t i = 0; i < in.left.size(); ++i)
        {
            // Lanes 2 and 3 carry zeros and are not checked; ASSERT stops the test at the first
            // differing sample.
            const float4 y = both.process (float4 { in.left[i], in.right[i], 0.0f, 0.0f });
            ASSERT_EQ (y[0], left.process (in.left[i])) << d.frequency << " Hz at " << d.rate << ", sample " << i;
            ASSERT_EQ (y[1], right.process (in.right[i])) << d.frequency << " Hz at " << d.rate << ", sample " << i;
        }
    }
}

TEST (Stereofilters, EachLaneIsTheFirstOrderFilterOfTheSameDesign)
{
    const denormalmode_f flushing (true);
    const TwoSignals in (3000);
    for (const Design& d : kDesigns)
        for (const bool lowpass : { true, false })
        {
            iir1st_f left, right;
            reverb::stereoiir1st_f both;
            if (lowpass)
            {
                left.setLowpass (d.frequency, d.rate);
                right.setLowpass (d.frequency, d.rate);
                both.setLowpass (d.frequency, d.rate);
            }
            else
            {
                left.setHighpass (d.frequency, d.rate);
                right.setHighpass (d.frequency, d.rate);
                both.setHighpass (d.frequency, d.rate);
            }
            for (std::size_t i = 0; i < in.left.size(); ++i)
            {
                const float4 y = both.process (float4 { in.left[i], in.right[i], 0.0f, 0.0f });
                ASSERT_EQ (y[0], left.process (in.left[i])) << d.frequency << " Hz at " << d.rate << ", " << lowpass;
                ASSERT_EQ (y[1], right.process (in.right[i])) << d.frequency << " Hz at " << d.rate << ", " << lowpass;
            }
        }
}

// The owner's once-per-block check: a non-finite value anywhere in the state shows, and mute
// clears it.
TEST (Stereofilters, NonFiniteStatesShowUntilMute)
{
    reverb::stereobiquad_f allpass;
    allpass.setAllpass (750.0f, 4.0f, 48000.0f);
    reverb::stereoiir1st_f lowpass;
    lowpass.setLowpass (20000.0f, 48000.0f);
    EXPECT_TRUE (allpass.isFinite());
    EXPECT_TRUE (lowpass.isFinite());

    // The infinity goes into lane 1 of the all-pass and -infinity into lane 2 of the lowpass, a
    // lane the other tests leave at 0, so isFinite must look at every lane.
    allpass.process (float4 { 0.0f, kInf, 0.0f, 0.0f });
    lowpass.process (float4 { 0.0f, 0.0f, -kInf, 0.0f });
    EXPECT_FALSE (allpass.isFinite());
    EXPECT_FALSE (lowpass.isFinite());
    for (int i = 0; i < 4; ++i)
        allpass.process (float4 {});
    EXPECT_FALSE (allpass.isFinite()) << "the infinity became NaN in the feedback";

    // Mute clears the state: afterwards a zero input gives exactly 0 in the lane that held the
    // infinity.
    allpass.mute();
    lowpass.mute();
    EXPECT_TRUE (allpass.isFinite());
    EXPECT_TRUE (lowpass.isFinite());
    EXPECT_EQ (allpass.process (float4 {})[1], 0.0f);
}

} // namespace
