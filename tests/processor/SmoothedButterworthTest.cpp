/*
 * Tests SmoothedButterworth, a cut filter whose cutoff ramps to each new target in 96 steps at 48
 * kHz. The tests cover how far that ramp moves per block in mono and stereo, what prepare does to
 * the cutoff and the coefficients, and that a mono block leaves the second channel's state alone.
 * Further tests check that the coefficients match the framework's Butterworth designers exactly,
 * that the response is -3 dB at the cutoff, that the filter stays stable where targets reach or
 * pass Nyquist, and that process does not allocate. Every coefficient check compares against
 * referenceDesign.
 */
#include "processor/SmoothedButterworth.h"

#include "tests/processor/StageTestSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
using Kind = SmoothedButterworth::Kind;
using revozar::test::allFinite;

constexpr double kRate = 48000.0;
constexpr int kRampSteps = 96; // 2 ms at 48 kHz
// The cutoff prepare uses when none is passed: a filter prepared with two arguments reports this
// value after its first block.
constexpr float kStartCutoff = 20000.0f;
constexpr float kTarget = 10000.0f;

std::string kindName (Kind kind)
{
    return kind == Kind::highPass ? "HighPass" : "LowPass";
}

// The framework's filter coefficients (its allocating designer) for a cut filter.
StereoBiquad::Coefficients referenceDesign (Kind kind, double rate, float cutoff)
{
    using Designer = juce::dsp::IIR::Coefficients<float>;
    // Q 0.7071, about 1/sqrt 2, is the Butterworth value. The checks compare getCoefficients with
    // this design by exact equality, so the filter's own non-allocating design must reproduce
    // these numbers bit for bit.
    const auto design = kind == Kind::highPass ? Designer::makeHighPass (rate, cutoff, 0.7071f)
                                               : Designer::makeLowPass (rate, cutoff, 0.7071f);
    StereoBiquad::Coefficients coefficients {};
    std::copy (design->coefficients.begin(), design->coefficients.end(), coefficients.begin());
    return coefficients;
}

// ---- The ramp advances once per sample frame, the same for every channel ----

struct RampCase
{
    int channels;
    int samples;
    // Steps the block should advance: one per frame whatever the channel count, capped at
    // kRampSteps.
    int expectedSteps;
};

void PrintTo (const RampCase& c, std::ostream* os)
{
    *os << c.samples << " samples in " << c.channels << " channels, " << c.expectedSteps << " steps";
}

class CutoffRampPerFrame : public testing::TestWithParam<RampCase>
{
};

TEST_P (CutoffRampPerFrame, AdvancesOneStepPerSampleFrame)
{
    const auto [channels, samples, expectedSteps] = GetParam();
    SmoothedButterworth filter (Kind::lowPass);
    filter.prepare (kRate, 2);
    filter.setTargetCutoff (kTarget);

    juce::AudioBuffer<float> block (channels, samples);
    block.clear();
    filter.process (block);

    // For 48 steps: 20000 + (10000 - 20000) * 48 / 96 = 15000 Hz.
    const auto expected = kStartCutoff + (kTarget - kStartCutoff) * static_cast<float> (expectedSteps) / kRampSteps;

    // Once the steps reach the full 96, the cutoff must equal the target exactly. The 100-frame
    // row runs 4 frames past the end of the ramp and lands here too.
    if (expectedSteps >= kRampSteps)
        EXPECT_EQ (filter.getCurrentCutoff(), kTarget);
    else
        EXPECT_NEAR (filter.getCurrentCutoff(), expected, 0.05f);
}

// The first two rows expect the same 48 steps in stereo as in mono; counting every sample would
// instead give 96 for the stereo block.
INSTANTIATE_TEST_SUITE_P (Blocks,
                          CutoffRampPerFrame,
                          testing::Values (RampCase { 2, 48, 48 }, // 2 ms at 48 kHz in mono or stereo
                                           RampCase { 1, 48, 48 },
                                           RampCase { 2, 24, 24 },
                                           RampCase { 2, 12, 12 },
                                           RampCase { 2, 96, 96 },
                                           RampCase { 2, 100, 96 }));

TEST (SmoothedButterworth, StartsAtThePreparedCutoffWithoutAGlide)
{
    SmoothedButterworth filter (Kind::highPass);
    // Passing 60 Hz to prepare designs that cutoff at once and makes it the starting point, so no
    // glide down from 20 kHz follows.
    filter.prepare (kRate, 2, 60.0f);
    EXPECT_EQ (filter.getCoefficients(), referenceDesign (Kind::highPass, kRate, 60.0f));

    juce::AudioBuffer<float> block (2, 1);
    block.clear();
    filter.process (block);
    EXPECT_EQ (filter.getCurrentCutoff(), 60.0f);
}

TEST (SmoothedButterworth, PrepareDesignsTheStartCutoffButKeepsCurrentCutoff)
{
    SmoothedButterworth filter (Kind::highPass);
    filter.prepare (kRate, 2);
    filter.setTargetCutoff (1000.0f);
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    filter.process (block);
    // 256 frames exceed the 96-step ramp, so the cutoff has reached 1000 Hz.
    ASSERT_EQ (filter.getCurrentCutoff(), 1000.0f);

    // Re-preparing without a cutoff designs coefficients for kStartCutoff right away, yet
    // getCurrentCutoff still reports 1000 Hz until a block has been processed.
    filter.prepare (kRate, 2);

    EXPECT_EQ (filter.getCurrentCutoff(), 1000.0f);
    EXPECT_EQ (filter.getCoefficients(), referenceDesign (Kind::highPass, kRate, kStartCutoff));

    filter.process (block);
    EXPECT_EQ (filter.getCurrentCutoff(), kStartCutoff);
}

TEST (SmoothedButterworth, LatestTargetBeforeABlockWins)
{
    SmoothedButterworth filter (Kind::lowPass);
    filter.prepare (kRate, 2);
    filter.setTargetCutoff (5000.0f);
    // The second call replaces the 5000 Hz target; the 512 frames cover the whole ramp, so the
    // cutoff settles on 8000 Hz.
    filter.setTargetCutoff (8000.0f);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    filter.process (block);

    EXPECT_EQ (filter.getCurrentCutoff(), 8000.0f);
}

// A host may pass a block with a single channel between stereo ones: the right channel's filter
// then carries on as if that block had not been.
TEST (SmoothedButterworth, ABlockWithOneChannelLeavesTheRightChannelAlone)
{
    std::mt19937 random (11);
    juce::AudioBuffer<float> first (2, 64), mono (1, 64), last (2, 64);
    for (auto* block : { &first, &mono, &last })
        revozar::test::fillNoise (*block, random);

    SmoothedButterworth withMonoBlock (Kind::lowPass), withoutIt (Kind::lowPass);
    for (auto* filter : { &withMonoBlock, &withoutIt })
    {
        // Both filters are prepared at 3000 Hz and never given a target, so no ramp runs. Any
        // difference in the right channel can then come only from the filter state.
        filter->prepare (kRate, 2, 3000.0f);
        juce::AudioBuffer<float> block (first);
        filter->process (block);
    }

    withMonoBlock.process (mono);
    juce::AudioBuffer<float> lastWith (last), lastWithout (last);
    withMonoBlock.process (lastWith);
    withoutIt.process (lastWithout);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (lastWith.getSample (1, i), lastWithout.getSample (1, i)) << "sample " << i;
}

// ---- Designs: same numbers as the allocating designers where the cutoff is below Nyquist ----

struct DesignCase
{
    Kind kind;
    double rate;
    float cutoff;
};

void PrintTo (const DesignCase& c, std::ostream* os) { *os << kindName (c.kind) << ", rate " << c.rate << ", cutoff " << c.cutoff << " Hz"; }

class CutFilterDesign : public testing::TestWithParam<DesignCase>
{
};

TEST_P (CutFilterDesign, MatchesTheFrameworkDesigner)
{
    const auto [kind, rate, cutoff] = GetParam();
    SmoothedButterworth filter (kind);
    filter.prepare (rate, 2);
    // setCutoff is used rather than setTargetCutoff, and the coefficients are read before any
    // block is processed, so the design for the given cutoff must already be in place.
    filter.setCutoff (cutoff);

    EXPECT_EQ (filter.getCoefficients(), referenceDesign (kind, rate, cutoff));
}

// At 44.1 kHz and above, every cutoff here is at most 20 kHz and therefore below Nyquist, the
// range the exact match is claimed for.
INSTANTIATE_TEST_SUITE_P (AtAndAbove44k,
                          CutFilterDesign,
                          testing::Values (DesignCase { Kind::highPass, 44100.0, 20.0f },
                                           DesignCase { Kind::highPass, 44100.0, 20000.0f },
                                           DesignCase { Kind::lowPass, 44100.0, 20000.0f },
                                           DesignCase { Kind::lowPass, 48000.0, 1000.0f },
                                           DesignCase { Kind::highPass, 96000.0, 20000.0f },
                                           DesignCase { Kind::lowPass, 192000.0, 20.0f }),
                          [] (const auto& info)
                          {
                              // This builds names such as HighPass_44100_20; the int casts drop
                              // fractions so the names hold only letters, digits and underscores.
                              return kindName (info.param.kind) + "_" + std::to_string (int (info.param.rate)) + "_"
                                   + std::to_string (int (info.param.cutoff));
                          });

// ---- Measured response: -3 dB at the cutoff ----

struct ResponseCase
{
    Kind kind;
    float cutoff;
};

void PrintTo (const ResponseCase& c, std::ostream* os) { *os << kindName (c.kind) << ", cutoff " << c.cutoff << " Hz"; }

class CutFilterResponse : public testing::TestWithParam<ResponseCase>
{
};

TEST_P (CutFilterResponse, IsThreeDecibelsDownAtTheCutoff)
{
    const auto [kind, cutoff] = GetParam();
    SmoothedButterworth filter (kind);
    filter.prepare (kRate, 2);
    // The filter starts at 20 kHz and ramps toward the cutoff inside the blocks the measurement
    // processes.
    filter.setTargetCutoff (cutoff);

    const auto gainDb = revozar::test::measureSineGainDb ([&] (auto& block) { filter.process (block); }, cutoff, kRate);

    // A Butterworth section with Q 0.7071 is about -3.01 dB at its cutoff; 0.2 dB either side is
    // allowed.
    EXPECT_NEAR (gainDb, -3.0, 0.2);
}

// The cutoffs span 60 Hz to 20 kHz, the last within 4 kHz of the 24 kHz Nyquist.
INSTANTIATE_TEST_SUITE_P (At48k,
                          CutFilterResponse,
                          testing::Values (ResponseCase { Kind::highPass, 60.0f },
                                           ResponseCase { Kind::highPass, 1000.0f },
                                           ResponseCase { Kind::lowPass, 1000.0f },
                                           ResponseCase { Kind::lowPass, 12000.0f },
                                           ResponseCase { Kind::lowPass, 20000.0f }),
                          [] (const auto& info)
                          { return kindName (info.param.kind) + "_" + std::to_string (int (info.param.cutoff)); });

// ---- Extreme rates: targets at or above Nyquist, and cutoffs far below the rate ----

struct ExtremeRateCase
{
    Kind kind;
    double rate;
    float target, otherTarget; // taken in turn, block by block
};

void PrintTo (const ExtremeRateCase& c, std::ostream* os)
{
    *os << kindName (c.kind) << ", rate " << c.rate << ", cutoffs " << c.target << " and " << c.otherTarget << " Hz";
}

class CutFilterAtExtremeRate : public testing::TestWithParam<ExtremeRateCase>
{
};

TEST_P (CutFilterAtExtremeRate, StaysStableAndDiesAway)
{
    const auto [kind, rate, target, otherTarget] = GetParam();
    SmoothedButterworth filter (kind);
    // Preparing at the target avoids a starting glide from 20 kHz. The target then alternates with
    // otherTarget block by block, so the ramp keeps moving.
    filter.prepare (rate, 2, target);

    std::mt19937 random (7);
    juce::AudioBuffer<float> block (2, 256);
    float peak = 0.0f;

    for (int n = 0; n < 200; ++n)
    {
        filter.setTargetCutoff (n % 2 == 0 ? target : otherTarget);
        revozar::test::fillNoise (block, random);
        filter.process (block);
        ASSERT_TRUE (allFinite (block)) << "block " << n;
        peak = std::max (peak, block.getMagnitude (0, block.getNumSamples()));
    }

    // The loop already fails on any non-finite sample; here any output reaching 4 in magnitude
    // fails as well.
    EXPECT_LT (peak, 4.0f);

    // And the tail dies away once the input stops.
    for (int n = 0; n < 400; ++n)
    {
        // 400 silent blocks of 256 are 102400 frames, in which the tail must fall below 1e-6.
        block.clear();
        filter.process (block);
    }
    EXPECT_LT (block.getMagnitude (0, block.getNumSamples()), 1.0e-6f);
}

// Nyquist is 4 kHz at 8 kHz, 11.025 kHz at 22.05 kHz, 16 kHz at 32 kHz and 20 kHz at 40 kHz, so
// the 20 kHz targets sit at or above it. The rows from 384 kHz to 100 MHz instead put 20 Hz or 1
// kHz at tiny fractions of the rate.
INSTANTIATE_TEST_SUITE_P (Rates,
                          CutFilterAtExtremeRate,
                          testing::Values (ExtremeRateCase { Kind::lowPass, 8000.0, 20000.0f, 19000.0f },
                                           ExtremeRateCase { Kind::highPass, 8000.0, 20000.0f, 19000.0f },
                                           ExtremeRateCase { Kind::lowPass, 22050.0, 20000.0f, 19000.0f },
                                           ExtremeRateCase { Kind::highPass, 32000.0, 20000.0f, 19000.0f },
                                           ExtremeRateCase { Kind::lowPass, 40000.0, 20000.0f, 19000.0f },
                                           ExtremeRateCase { Kind::highPass, 40000.0, 20000.0f, 19000.0f },
                                           ExtremeRateCase { Kind::highPass, 384000.0, 20.0f, 20.0f },
                                           ExtremeRateCase { Kind::highPass, 1.0e6, 20.0f, 20.0f },
                                           ExtremeRateCase { Kind::lowPass, 1.0e6, 1000.0f, 1000.0f },
                                           ExtremeRateCase { Kind::highPass, 1.0e8, 20.0f, 20.0f },
                                           ExtremeRateCase { Kind::lowPass, 1.0e8, 1000.0f, 1000.0f }),
                          [] (const auto& info)
                          {
                              return kindName (info.param.kind) + "_" + std::to_string ((long) info.param.rate) + "_"
                                   + std::to_string ((int) info.param.target);
                          });

// ---- Real-time safety ----

TEST (SmoothedButterworth, ProcessNeverAllocatesFromTheFirstSampleOnAndWhileTheRampMoves)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();

    for (const auto kind : { Kind::highPass, Kind::lowPass })
    {
        SmoothedButterworth filter (kind);
        filter.prepare (kRate, 2);
        juce::AudioBuffer<float> block (2, 512);
        std::mt19937 random (3);
        revozar::test::fillNoise (block, random);

        // Counting starts before the first block after prepare, so any setup put off until that
        // block would be counted too.
        revozar::test::ScopedAllocationCounter counter;

        filter.process (block); // first block after prepare, steady state

        for (int n = 0; n < 20; ++n)
        {
            // Alternating between 200 Hz and 15 kHz on every block keeps the cutoff changing
            // inside every counted call.
            filter.setTargetCutoff (n % 2 == 0 ? 200.0f : 15000.0f);
            filter.process (block);
        }

        EXPECT_EQ (counter.count(), 0) << kindName (kind);
    }
}

} // namespace
