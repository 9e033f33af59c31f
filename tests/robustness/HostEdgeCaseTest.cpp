// A host that strays from the contract: every sample rate a host may use, blocks of any size
// (beyond the prepared one too), preparation again between blocks, releaseResources, processing
// before any preparation or after an invalid one, buffers with fewer or more channels than the
// layout has, and parameter values outside 0..1 or not numbers at all. The output stays finite
// and bounded and nothing crashes; the sanitizer build runs the same cases.

#include "tests/host/ExpectedParameters.h"
#include "tests/robustness/ProcessorRig.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace revozar::test
{
namespace
{
constexpr int kPreparedBlock = 512;
constexpr float kInputLevel = 0.25f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

const float kAnySettingsBound = anySettingsBound (kInputLevel);

// Sizes that meet the engine's 256-sample chunks in every way, and one beyond the prepared size.
const std::vector<int> kMixedBlockSizes { 512, 1, 17, 256, 257, 100, 511, 4096, 3 };

// What came out of a run of blocks.
struct Outcome
{
    int nonFinite = 0;
    float peak = 0.0f;

    void add (const Outcome& other)
    {
        nonFinite += other.nonFinite;
        peak = std::max (peak, other.peak);
    }
};

// Noise through the processor in blocks of the given sizes, each buffer with `channels` channels.
Outcome play (juce::AudioProcessor& processor, const std::vector<int>& blockSizes, int channels = kStereo)
{
    Outcome outcome;
    int seed = 1;
    for (const int size : blockSizes)
    {
        auto block = noise (channels, size, kInputLevel, seed++);
        processBlock (processor, block);
        const auto census = takeCensus (block);
        outcome.add ({ census.nonFinite, census.peak });
    }
    return outcome;
}

std::vector<int> repeated (int blockSize, int count) { return std::vector<int> ((size_t) count, blockSize); }

void expectFiniteWithin (const Outcome& outcome, float bound)
{
    EXPECT_EQ (outcome.nonFinite, 0) << "non-finite output samples";
    EXPECT_LE (outcome.peak, bound);
}

//==============================================================================
class EveryHostRate : public testing::TestWithParam<double>
{
};

TEST_P (EveryHostRate, GivesFiniteBoundedReverbAtAnyBlockSize)
{
    RevozarPlateAudioProcessor processor;
    processor.prepareToPlay (GetParam(), kPreparedBlock);
    const float bound = OutputBound (processor) (kInputLevel);

    auto outcome = play (processor, kMixedBlockSizes);
    // The largest room, pre-delay and decay need the most memory; warmth and air add the
    // oversampler and the shelf, both designed from the rate.
    const std::pair<const char*, float> largest[] = { { ParameterIds::roomSize, 100.0f }, { ParameterIds::preDelay, 250.0f },
                                                      { ParameterIds::decay, 12.0f }, { ParameterIds::colorWarmth, 100.0f },
                                                      { ParameterIds::colorAir, 100.0f } };
    for (const auto& [id, value] : largest)
        setValue (processor, id, value);
    outcome.add (play (processor, kMixedBlockSizes));

    expectFiniteWithin (outcome, bound);
    EXPECT_GT (outcome.peak, 1.0e-3f) << "the reverb is heard";
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          EveryHostRate,
                          testing::Values (8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0,
                                           176400.0, 192000.0, 384000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param) + "Hz"; });

//==============================================================================
struct BlockCase
{
    int prepared;
    int block;
};

void PrintTo (const BlockCase& c, std::ostream* out) { *out << c.block << " samples, prepared " << c.prepared; }

class BlockSizes : public testing::TestWithParam<BlockCase>
{
};

TEST_P (BlockSizes, KeepTheOutputFiniteAndBounded)
{
    constexpr int kSamplesToPlay = 4800;
    const auto [prepared, block] = GetParam();
    RevozarPlateAudioProcessor processor;
    processor.prepareToPlay (kProcessorRate, prepared);

    const int blocks = block > 0 ? std::max (4, kSamplesToPlay / block) : 4;
    expectFiniteWithin (play (processor, repeated (block, blocks)), OutputBound (processor) (kInputLevel));
}

std::vector<BlockCase> blockCases()
{
    std::vector<BlockCase> cases;
    for (int size : { 0, 1, 2, 3, 7, 64, 127, 255, 256, 257, 511, 512, 513, 1000, 1023, 4095, 4096, 8191, 8192 })
        cases.push_back ({ kPreparedBlock, size });
    for (const auto& pair : { BlockCase { 1, 1 }, BlockCase { 1, 8192 }, BlockCase { 64, 4096 }, BlockCase { 8192, 1 },
                              BlockCase { 8192, 8192 } })
        cases.push_back (pair);
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          BlockSizes,
                          testing::ValuesIn (blockCases()),
                          [] (const auto& info)
                          {
                              return "Prepared" + std::to_string (info.param.prepared) + "Block"
                                   + std::to_string (info.param.block);
                          });

//==============================================================================
// One host's session: preparation again with other rates and sizes, releaseResources (with
// and without a new preparation after it), blocks of other sizes than prepared.
TEST (HostSession, PreparesAgainAndReleasesBetweenBlocks)
{
    struct Step
    {
        enum Kind
        {
            prepare,
            release,
            play
        } kind;
        double sampleRate = 0.0;
        int blockSize = 0;
        std::vector<int> blocks {};
    };
    const Step steps[] = {
        { Step::prepare, 44100.0, 512 },        { Step::play, 0, 0, { 512, 512, 100 } },
        { Step::prepare, 96000.0, 64 },         { Step::play, 0, 0, { 64, 4096, 1 } },
        { Step::release },                      { Step::play, 0, 0, { 64, 64 } },
        { Step::prepare, 8000.0, 4096 },        { Step::play, 0, 0, { 4096, 8192 } },
        { Step::release },                      { Step::release },
        { Step::prepare, 192000.0, 1 },         { Step::play, 0, 0, { 1, 1, 2, 512 } },
        { Step::prepare, 22050.0, 8192 },       { Step::play, 0, 0, { 8192, 3 } },
        { Step::prepare, 384000.0, 480 },       { Step::play, 0, 0, { 480, 481 } },
        { Step::prepare, 11025.0, 0 },          { Step::play, 0, 0, { 256, 256 } },
        { Step::prepare, kProcessorRate, 512 }, { Step::play, 0, 0, repeated (512, 8) },
    };

    RevozarPlateAudioProcessor processor;
    Outcome last;
    for (const auto& step : steps)
    {
        if (step.kind == Step::prepare)
            processor.prepareToPlay (step.sampleRate, step.blockSize);
        else if (step.kind == Step::release)
            processor.releaseResources();
        else
        {
            last = play (processor, step.blocks);
            expectFiniteWithin (last, OutputBound (processor) (kInputLevel));
        }
    }
    EXPECT_GT (last.peak, 1.0e-3f) << "the reverb is heard after the last preparation";
}

// With nothing prepared there is nothing to play but silence.
TEST (HostSession, ProcessingBeforeAnyPreparationGivesSilence)
{
    RevozarPlateAudioProcessor processor;
    const auto before = play (processor, { kPreparedBlock, kPreparedBlock });
    EXPECT_EQ (before.nonFinite, 0);
    EXPECT_EQ (before.peak, 0.0f);

    processor.prepareToPlay (kProcessorRate, kPreparedBlock);
    const auto after = play (processor, repeated (kPreparedBlock, 8));
    expectFiniteWithin (after, OutputBound (processor) (kInputLevel));
    EXPECT_GT (after.peak, 1.0e-3f) << "the reverb is heard once prepared";
}

//==============================================================================
// A rate that is no rate at all: with nothing valid to go on the processor is silent; after a
// valid preparation it may also keep that set-up. Either way the output stays finite.
class InvalidSampleRate : public testing::TestWithParam<double>
{
};

TEST_P (InvalidSampleRate, AsTheFirstPreparationGivesSilence)
{
    RevozarPlateAudioProcessor processor;
    processor.prepareToPlay (GetParam(), kPreparedBlock);
    const auto outcome = play (processor, repeated (kPreparedBlock, 4));
    EXPECT_EQ (outcome.nonFinite, 0);
    EXPECT_EQ (outcome.peak, 0.0f);
}

TEST_P (InvalidSampleRate, AfterAValidPreparationKeepsTheOutputFiniteAndBounded)
{
    RevozarPlateAudioProcessor processor;
    processor.prepareToPlay (kProcessorRate, kPreparedBlock);
    const float bound = OutputBound (processor) (kInputLevel);
    play (processor, repeated (kPreparedBlock, 4));

    processor.prepareToPlay (GetParam(), kPreparedBlock);
    expectFiniteWithin (play (processor, repeated (kPreparedBlock, 4)), bound);

    processor.prepareToPlay (kProcessorRate, kPreparedBlock);
    const auto recovered = play (processor, repeated (kPreparedBlock, 8));
    expectFiniteWithin (recovered, bound);
    EXPECT_GT (recovered.peak, 1.0e-3f) << "the reverb is heard after a valid preparation";
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          InvalidSampleRate,
                          testing::Values (0.0, -48000.0, (double) kNaN, (double) kInfinity, (double) -kInfinity),
                          [] (const auto& info)
                          {
                              const double rate = info.param;
                              if (std::isnan (rate))
                                  return std::string ("NaN");
                              if (std::isinf (rate))
                                  return std::string (rate > 0 ? "PlusInf" : "MinusInf");
                              return std::string (rate < 0 ? "Negative" : "Zero");
                          });

//==============================================================================
struct ChannelCase
{
    const char* name;
    bool monoInput;
    int bufferChannels;
};

void PrintTo (const ChannelCase& c, std::ostream* out) { *out << c.name; }

class BufferChannels : public testing::TestWithParam<ChannelCase>
{
};

// The buffer should have two channels with either layout; a careless host may pass others.
TEST_P (BufferChannels, AreProcessedWithinWhatIsThere)
{
    const auto c = GetParam();
    RevozarPlateAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (kProcessorRate, kPreparedBlock);

    expectFiniteWithin (play (processor, repeated (kPreparedBlock, 16), c.bufferChannels),
                        OutputBound (processor) (kInputLevel));
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          BufferChannels,
                          testing::Values (ChannelCase { "StereoLayoutOneChannel", false, 1 },
                                           ChannelCase { "StereoLayoutTwoChannels", false, 2 },
                                           ChannelCase { "StereoLayoutThreeChannels", false, 3 },
                                           ChannelCase { "MonoLayoutOneChannel", true, 1 },
                                           ChannelCase { "MonoLayoutTwoChannels", true, 2 },
                                           ChannelCase { "MonoLayoutThreeChannels", true, 3 }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct HostValue
{
    const char* name;
    float normalised;
};

// In range at both ends, out of range, and not numbers: all of these a host may send.
const HostValue kHostValues[] = {
    { "Zero", 0.0f }, { "One", 1.0f },           { "MinusOne", -1.0f },         { "Two", 2.0f },
    { "NaN", kNaN },  { "PlusInf", kInfinity }, { "MinusInf", -kInfinity },
};

// JUCE's own parameter classes assert when a host hands them a NaN (they clamp the value, and the
// clamped NaN is still not equal to itself). That is JUCE noting the host's fault inside the
// host's call, before the plug-in sees the value; this lets that one assertion pass while every
// other one still fails the test.
class ScopedHostNaNAssertionAllowed final : private juce::Logger
{
public:
    ScopedHostNaNAssertionAllowed() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~ScopedHostNaNAssertionAllowed() override { juce::Logger::setCurrentLogger (previous); }

private:
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure in juce_NormalisableRange.h"))
            return;
        juce::Logger::setCurrentLogger (previous);
        juce::Logger::writeToLog (message);
        juce::Logger::setCurrentLogger (this);
    }

    juce::Logger* previous;
};

// As JUCE's VST3 wrapper passes a host's value on: normalised and unchecked, with the host and
// the parameter's listeners told.
void setAsTheHostDoes (juce::RangedAudioParameter& parameter, float normalised)
{
    const ScopedHostNaNAssertionAllowed juceNotesTheHostsNaN;
    parameter.setValueNotifyingHost (normalised);
}

class HostParameterValues : public testing::TestWithParam<size_t>
{
};

// A host's value reaches the parameter as JUCE's VST3 wrapper passes it on: unclamped. While it
// holds, and once the parameter is back at its default, the output stays finite and bounded.
TEST_P (HostParameterValues, KeepTheOutputFiniteAndBounded)
{
    const auto id = kExpectedParameters[GetParam()].id;
    for (const auto& value : kHostValues)
    {
        SCOPED_TRACE (value.name);
        RevozarPlateAudioProcessor processor;
        processor.prepareToPlay (kProcessorRate, kPreparedBlock);
        play (processor, repeated (kPreparedBlock, 4));

        auto& parameter = *processor.apvts.getParameter (juce::String (id.data(), id.size()));
        setAsTheHostDoes (parameter, value.normalised);
        const auto held = play (processor, repeated (kPreparedBlock, 16));
        setAsTheHostDoes (parameter, parameter.getDefaultValue());
        const auto backAtDefault = play (processor, repeated (kPreparedBlock, 16));

        EXPECT_EQ (held.nonFinite, 0) << "non-finite output while the host's value holds";
        EXPECT_LE (held.peak, kAnySettingsBound);
        EXPECT_EQ (backAtDefault.nonFinite, 0) << "non-finite output once the parameter is back at its default";
        EXPECT_LE (backAtDefault.peak, kAnySettingsBound);
    }
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          HostParameterValues,
                          testing::Range<size_t> (0, kExpectedParameters.size()),
                          [] (const auto& info) { return std::string (kExpectedParameters[info.param].id); });
} // namespace
} // namespace revozar::test
