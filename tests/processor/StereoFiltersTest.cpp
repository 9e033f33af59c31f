// The inline stereo filters against the framework's IIR filter: one framework filter per channel
// must give the very same samples as the lane of that channel.

#include "processor/StereoFilters.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kLength = 4000;

using Designer = juce::dsp::IIR::ArrayCoefficients<float>;

template <typename Design>
juce::dsp::IIR::Coefficients<float>::Ptr frameworkCoefficients (const Design& design)
{
    return new juce::dsp::IIR::Coefficients<float> (design);
}

// Runs the same design through a stereo filter and through two framework filters, with
// different noise in each channel, and compares every sample.
template <typename StereoFilter, typename Design>
void expectSameAsFramework (const Design& design)
{
    StereoFilter stereo;
    stereo.setDesign (design);
    juce::dsp::IIR::Filter<float> left (frameworkCoefficients (design)), right (frameworkCoefficients (design));

    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < kLength; ++i)
    {
        const float l = noise (random), r = noise (random);
        const FloatLanes out = stereo.process (FloatLanes { l, r, 0.0f, 0.0f });
        ASSERT_EQ (out[0], left.processSample (l)) << "left, sample " << i;
        ASSERT_EQ (out[1], right.processSample (r)) << "right, sample " << i;
    }
}

struct BiquadCase
{
    const char* name;
    std::function<std::array<float, 6>()> design;
};

const BiquadCase kBiquads[] = {
    { "LowPass", [] { return Designer::makeLowPass (kRate, 12000.0f, 0.7071f); } },
    { "HighPass", [] { return Designer::makeHighPass (kRate, 30.0f, 0.7071f); } },
    // A shelf's a0 is not 1, so its normalisation counts too.
    { "HighShelf", [] { return Designer::makeHighShelf (kRate, 10000.0f, 0.7071f, 3.981f); } },
};

class StereoBiquadFilter : public testing::TestWithParam<BiquadCase>
{
};

TEST_P (StereoBiquadFilter, GivesTheFrameworkFiltersSamplesInEachChannel)
{
    expectSameAsFramework<StereoBiquad> (GetParam().design());
}

INSTANTIATE_TEST_SUITE_P (Designs, StereoBiquadFilter, testing::ValuesIn (kBiquads), [] (const auto& info) { return std::string (info.param.name); });

TEST (StereoFirstOrderFilter, GivesTheFrameworkFiltersSamplesInEachChannel)
{
    expectSameAsFramework<StereoFirstOrder> (Designer::makeFirstOrderLowPass (kRate, 3000.0f));
    expectSameAsFramework<StereoFirstOrder> (Designer::makeFirstOrderHighPass (kRate, 200.0f));
}

TEST (StereoFirstOrderPairFilter, GivesEachFrameworkFiltersSamplesInItsLanes)
{
    const auto highPass = Designer::makeFirstOrderHighPass (kRate, 120.0f);
    const auto lowPass = Designer::makeFirstOrderLowPass (kRate, 6000.0f);
    StereoFirstOrderPair pair;
    pair.setDesigns (highPass, lowPass);
    juce::dsp::IIR::Filter<float> highL (frameworkCoefficients (highPass)), highR (frameworkCoefficients (highPass));
    juce::dsp::IIR::Filter<float> lowL (frameworkCoefficients (lowPass)), lowR (frameworkCoefficients (lowPass));

    std::mt19937 random (6);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < kLength; ++i)
    {
        const float l = noise (random), r = noise (random);
        const FloatLanes out = pair.process (FloatLanes { l, r, 0.0f, 0.0f });
        ASSERT_EQ (out[0], highL.processSample (l)) << "sample " << i;
        ASSERT_EQ (out[1], highR.processSample (r)) << "sample " << i;
        ASSERT_EQ (out[2], lowL.processSample (l)) << "sample " << i;
        ASSERT_EQ (out[3], lowR.processSample (r)) << "sample " << i;
    }
}

// A block with a single channel runs it in both lanes and then puts the right lane's state back.
TEST (StereoBiquadFilter, RightChannelRestoredGoesOnAsIfItHadSkippedTheFramesBetween)
{
    StereoBiquad filter;
    filter.setDesign (Designer::makeLowPass (kRate, 1000.0f, 0.7071f));
    filter.process (FloatLanes { 1.0f, -1.0f, 0.0f, 0.0f });
    const auto earlier = filter;

    const FloatLanes skipped { 0.5f, 0.5f, 0.0f, 0.0f }, next { 0.25f, -0.25f, 0.0f, 0.0f };
    filter.process (skipped);
    filter.restoreRightChannel (earlier);
    const FloatLanes out = filter.process (next);

    auto sawEverything = earlier;
    sawEverything.process (skipped);
    auto skippedTheFrame = earlier;
    EXPECT_EQ (out[0], sawEverything.process (next)[0]);
    EXPECT_EQ (out[1], skippedTheFrame.process (next)[1]);
}
} // namespace
