// Hostile input through the whole audio path: NaN, infinities, subnormal and huge samples and
// full-scale square waves, on one channel or both, for one sample or many. The output stays
// finite, bounded and free of subnormal numbers, and once a NaN or infinity has passed, the
// processor goes on exactly as if the bad samples had been silence. Processing keeps denormal
// numbers on its thread, as a host's audio thread may.

#include "tests/robustness/ProcessorRig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace revozar::test
{
namespace
{
constexpr int kBlockSize = 512;

// Noise first, so that the reverb is busy when the bad input arrives inside a block; silence
// from then on, so that what follows is the tail of that noise.
constexpr int kNoiseSamples = 12000;
constexpr int kBadStart = kNoiseSamples + 37;
constexpr int kManySamples = 3000; // several blocks and engine chunks
constexpr int kSamplesAfter = 24000;
constexpr int kTotalSamples = kBadStart + kManySamples + kSamplesAfter;
constexpr float kNoiseLevel = 0.1f;

struct Setting
{
    const char* id;
    float plainValue;
};

struct Configuration
{
    const char* name;
    std::vector<Setting> settings;
};

const Configuration kConfigurations[] = {
    { "Default", {} },
    { "WarmthAndAirUp", { { ParameterIds::colorWarmth, 100.0f }, { ParameterIds::colorAir, 100.0f } } },
    { "LoFiPlateL", { { ParameterIds::verbAlgo, 26.0f } } },
    { "HalfDryGainsUp", { { ParameterIds::mix, 50.0f }, { ParameterIds::inputGain, 24.0f }, { ParameterIds::outputGain, 24.0f } } },
};

enum class Side
{
    left,
    right,
    both
};

// What surrounds the hostile samples: the tail of the noise, or silence all along, so that
// nothing louder hides what tiny samples turn into.
enum class Background
{
    noiseTail,
    silence
};

struct HostileInput
{
    const char* name;
    float (*sample) (int index);
    Side side;
    int length;
    Background background = Background::noiseTail;
};

// A square wave of 500 Hz at 48 kHz.
float squareSign (int index) { return (index / 48) % 2 == 0 ? 1.0f : -1.0f; }

// A deterministic noise in -1..1.
float hashNoise (int index)
{
    const auto hashed = (uint32_t) index * 2654435761u;
    return (float) (hashed >> 8) / (float) (1u << 23) - 1.0f;
}

float notANumber (int) { return std::numeric_limits<float>::quiet_NaN(); }
float plusInfinity (int) { return std::numeric_limits<float>::infinity(); }
float minusInfinity (int) { return -std::numeric_limits<float>::infinity(); }
// The smallest subnormal and one in the middle of the range, in both signs.
float subnormals (int index) { return squareSign (index) * (index % 3 == 0 ? std::numeric_limits<float>::denorm_min() : 1.0e-40f); }
// Normal numbers that the path's gains and filters carry into the subnormal range.
float nearSubnormalNoise (int index) { return 1.0e-36f * hashNoise (index); }
float huge (int) { return 1.0e30f; }
float hugeNegative (int) { return -1.0e30f; }
float hugeSquare (int index) { return 1.0e30f * squareSign (index); }
float fullScaleSquare (int index) { return squareSign (index); }

const HostileInput kHostileInputs[] = {
    { "NaNOneSampleLeft", notANumber, Side::left, 1 },
    { "NaNOneSampleBoth", notANumber, Side::both, 1 },
    { "NaNManyRight", notANumber, Side::right, kManySamples },
    { "NaNManyBoth", notANumber, Side::both, kManySamples },
    { "PlusInfOneSampleLeft", plusInfinity, Side::left, 1 },
    { "PlusInfOneSampleBoth", plusInfinity, Side::both, 1 },
    { "PlusInfManyRight", plusInfinity, Side::right, kManySamples },
    { "PlusInfManyBoth", plusInfinity, Side::both, kManySamples },
    { "MinusInfOneSampleLeft", minusInfinity, Side::left, 1 },
    { "MinusInfOneSampleBoth", minusInfinity, Side::both, 1 },
    { "MinusInfManyRight", minusInfinity, Side::right, kManySamples },
    { "MinusInfManyBoth", minusInfinity, Side::both, kManySamples },
    { "SubnormalOneSampleLeft", subnormals, Side::left, 1 },
    { "SubnormalsManyBoth", subnormals, Side::both, kManySamples },
    { "SubnormalsManyBothInSilence", subnormals, Side::both, kManySamples, Background::silence },
    { "NearSubnormalNoiseManyBothInSilence", nearSubnormalNoise, Side::both, kManySamples, Background::silence },
    { "HugeOneSampleLeft", huge, Side::left, 1 },
    { "HugeNegativeManyRight", hugeNegative, Side::right, kManySamples },
    { "HugeSquareManyBoth", hugeSquare, Side::both, kManySamples },
    { "FullScaleSquareManyLeft", fullScaleSquare, Side::left, kManySamples },
    { "FullScaleSquareManyBoth", fullScaleSquare, Side::both, kManySamples },
};

// Test names say what a case is; these keep gtest from printing the bytes as well.
void PrintTo (const Configuration& configuration, std::ostream* out) { *out << configuration.name; }
void PrintTo (const HostileInput& input, std::ostream* out) { *out << input.name; }

bool isNonFinite (const HostileInput& input) { return ! std::isfinite (input.sample (0)); }

// The background with the hostile samples in place, or with silence in their place.
juce::AudioBuffer<float> inputWith (const HostileInput& hostile, bool badSamplesAsSilence)
{
    // A thread that has prepared a processor flushes subnormal results to zero.
    const ScopedDenormalsKept exactArithmetic;
    auto buffer = noise (kStereo, kTotalSamples, kNoiseLevel, 5);
    const int silenceStart = hostile.background == Background::silence ? 0 : kNoiseSamples;
    for (int c = 0; c < kStereo; ++c)
        buffer.clear (c, silenceStart, kTotalSamples - silenceStart);

    for (int c = 0; c < kStereo; ++c)
    {
        const bool hit = hostile.side == Side::both || (c == 0) == (hostile.side == Side::left);
        for (int i = 0; hit && i < hostile.length; ++i)
            buffer.setSample (c, kBadStart + i, badSamplesAsSilence ? 0.0f : hostile.sample (i));
    }
    return buffer;
}

void configure (RevozarPlateAudioProcessor& processor, const Configuration& configuration)
{
    for (const auto& setting : configuration.settings)
        setValue (processor, setting.id, setting.plainValue);
    processor.prepareToPlay (kProcessorRate, kBlockSize);
}

struct Rendered
{
    juce::AudioBuffer<float> output;
    OutputBound bound;
};

Rendered renderConfigured (const Configuration& configuration, const juce::AudioBuffer<float>& input)
{
    RevozarPlateAudioProcessor processor;
    configure (processor, configuration);
    const OutputBound bound (processor);
    const ScopedDenormalsKept hostThread;
    return { render (processor, input, kBlockSize), bound };
}

// The output samples from `start` on that `acceptable` refuses: how many, and the first.
struct Mismatches
{
    int count = 0;
    int channel = -1, index = -1;
    float value = 0.0f;
};

template <typename Acceptable>
Mismatches mismatchesFrom (const juce::AudioBuffer<float>& output, int start, Acceptable acceptable)
{
    Mismatches found;
    for (int c = 0; c < output.getNumChannels(); ++c)
        for (int i = start; i < output.getNumSamples(); ++i)
            if (! acceptable (c, i, output.getSample (c, i)) && found.count++ == 0)
                found = { 1, c, i, output.getSample (c, i) };
    return found;
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

class HostileAudio : public testing::TestWithParam<std::tuple<Configuration, HostileInput>>
{
};

TEST_P (HostileAudio, KeepsTheOutputFiniteBoundedAndNormal)
{
    const auto& [configuration, hostile] = GetParam();
    const auto input = inputWith (hostile, false);
    const auto [output, bound] = renderConfigured (configuration, input);

    const auto beyond = mismatchesFrom (output, 0, [&input, &bound = bound] (int c, int i, float y)
    {
        return std::isfinite (y) && std::abs (y) <= bound (input.getSample (c, i));
    });
    EXPECT_EQ (beyond.count, 0) << "samples not finite or beyond the bound; the first: channel " << beyond.channel
                                << " sample " << beyond.index << " = " << beyond.value << " (the bad input starts at "
                                << kBadStart << ")";
    EXPECT_EQ (takeCensus (output).subnormal, 0) << "subnormal output samples";

    if (isNonFinite (hostile))
    {
        const auto reference = renderConfigured (configuration, inputWith (hostile, true)).output;
        const int badEnd = kBadStart + hostile.length;
        const auto differing = mismatchesFrom (output, badEnd, [&reference] (int c, int i, float y)
        {
            return sameBits (y, reference.getSample (c, i));
        });
        EXPECT_EQ (differing.count, 0) << "samples after the bad input that differ from a run with silence in its "
                                       << "place; the first: channel " << differing.channel << ", "
                                       << differing.index - badEnd << " after the bad input, = " << differing.value
                                       << " instead of " << reference.getSample (std::max (differing.channel, 0),
                                                                                  std::max (differing.index, 0));
    }
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          HostileAudio,
                          testing::Combine (testing::ValuesIn (kConfigurations), testing::ValuesIn (kHostileInputs)),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param).name) + "_" + std::get<1> (info.param).name;
                          });

// A tail that fades into silence passes through the subnormal range in every recursive stage;
// none of those values may reach the output. A quiet burst with the shortest decay gets there
// within two seconds.
class FadingTail : public testing::TestWithParam<Configuration>
{
};

TEST_P (FadingTail, LeavesNoSubnormalInTheOutput)
{
    constexpr int kSilenceSamples = 96000;
    constexpr float kQuietLevel = 1.0e-20f;
    auto configuration = GetParam();
    configuration.settings.push_back ({ ParameterIds::decay, 0.1f });

    auto input = noise (kStereo, kNoiseSamples + kSilenceSamples, kQuietLevel, 9);
    for (int c = 0; c < kStereo; ++c)
        input.clear (c, kNoiseSamples, kSilenceSamples);

    EXPECT_EQ (takeCensus (renderConfigured (configuration, input).output).subnormal, 0);
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          FadingTail,
                          testing::ValuesIn (kConfigurations),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
} // namespace revozar::test
