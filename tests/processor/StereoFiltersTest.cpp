// The inline stereo filters against the framework's IIR filter: one framework filter per channel
// must give the very same samples as the lane of that channel.

#include "processor/StereoFilters.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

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

// Feeds different noise to the left and the right lane and compares every output lane with the
// framework filter of that lane, fed that lane's side: the left in lanes 0 and 2, the right in 1
// and 3.
template <typename Process>
void expectLanesAsFramework (Process&& process, const std::vector<juce::dsp::IIR::Coefficients<float>::Ptr>& laneDesigns)
{
    std::vector<juce::dsp::IIR::Filter<float>> laneFilters;
    for (const auto& design : laneDesigns)
        laneFilters.emplace_back (design);

    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < kLength; ++i)
    {
        const float sides[] = { noise (random), noise (random) };
        const float4 out = process (float4 { sides[0], sides[1], 0.0f, 0.0f });
        for (size_t lane = 0; lane < laneFilters.size(); ++lane)
            ASSERT_EQ (out[(int) lane], laneFilters[lane].processSample (sides[lane % 2])) << "lane " << lane << ", sample " << i;
    }
}

template <typename StereoFilter, typename Design>
void expectSameAsFramework (const Design& design)
{
    StereoFilter stereo;
    stereo.setDesign (design);
    expectLanesAsFramework ([&] (float4 frame) { return stereo.process (frame); },
                            { frameworkCoefficients (design), frameworkCoefficients (design) });
}

struct BiquadCase
{
    const char* name;
    std::function<std::array<float, 6>()> design;
};

void PrintTo (const BiquadCase& c, std::ostream* os) { *os << c.name; }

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

    expectLanesAsFramework ([&] (float4 frame) { return pair.process (frame); },
                            { frameworkCoefficients (highPass), frameworkCoefficients (highPass),
                              frameworkCoefficients (lowPass), frameworkCoefficients (lowPass) });
}

// Two filters in series share one register over a run of frames, the second a frame behind:
// runs of any length, one after another, give what the filters give one after the other.
TEST (StereoBiquadFilter, InSeriesOverRunsOfAnyLengthGivesWhatOneAfterTheOtherGives)
{
    StereoBiquad first, second;
    first.setDesign (Designer::makeHighPass (kRate, 200.0f, 0.7071f));
    second.setDesign (Designer::makeLowPass (kRate, 3000.0f, 0.7071f));
    auto firstAlone = first, secondAlone = second;

    std::mt19937 random (8);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float4> frames (200);
    for (auto& frame : frames)
        frame = float4 { noise (random), noise (random), 0.0f, 0.0f };

    std::vector<float4> inSeries (frames.size());
    int begin = 0;
    for (const int run : { 1, 2, 3, 7, 64, 1, 5, 117 })
    {
        runInSeries (
            first, second, begin, begin + run, [&] (int i) { return frames[(size_t) i]; },
            [&] (int i, float4 y) { inSeries[(size_t) i] = y; });
        begin += run;
    }
    ASSERT_EQ (begin, (int) frames.size());

    for (size_t i = 0; i < frames.size(); ++i)
    {
        const float4 expected = secondAlone.process (firstAlone.process (frames[i]));
        ASSERT_EQ (inSeries[i][0], expected[0]) << "frame " << i;
        ASSERT_EQ (inSeries[i][1], expected[1]) << "frame " << i;
    }
}

// A block with a single channel runs it in both lanes and then puts the right lane's state back.
TEST (StereoBiquadFilter, RightChannelRestoredGoesOnAsIfItHadSkippedTheFramesBetween)
{
    StereoBiquad filter;
    filter.setDesign (Designer::makeLowPass (kRate, 1000.0f, 0.7071f));
    filter.process (float4 { 1.0f, -1.0f, 0.0f, 0.0f });
    const auto earlier = filter;

    const float4 skipped { 0.5f, 0.5f, 0.0f, 0.0f }, next { 0.25f, -0.25f, 0.0f, 0.0f };
    filter.process (skipped);
    filter.restoreRightChannel (earlier);
    const float4 out = filter.process (next);

    auto sawEverything = earlier;
    sawEverything.process (skipped);
    auto skippedTheFrame = earlier;
    EXPECT_EQ (out[0], sawEverything.process (next)[0]);
    EXPECT_EQ (out[1], skippedTheFrame.process (next)[1]);
}
} // namespace
