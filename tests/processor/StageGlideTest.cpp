// What the gliding stages share: a glide takes its time in sample frames, every channel of a
// frame sees the same step, and neither depends on how the host cuts the audio into blocks.
// Channels beyond those prepared are never touched.

#include "processor/AirShelf.h"
#include "processor/FocusDucker.h"
#include "processor/Saturator.h"
#include "processor/SmoothedButterworth.h"

#include "tests/processor/StageTestSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

namespace
{
// Every stage below is prepared at this rate. Glide time is counted in frames at this rate, so two
// renders of one case line up sample by sample.
constexpr double kRate = 48000.0;
// This is the length of each test signal. The Saturator also gets it as its largest block, and the
// unsplit reference render passes exactly one block of this length.
constexpr int kLength = 2000;

using Process = std::function<void (juce::AudioBuffer<float>&)>;

// A freshly prepared stage (two channels, blocks up to kLength) with a glide just started.
struct GlideCase
{
    // The case name goes to PrintTo and to the suite's name generator, so it must be a valid test
    // name: letters, digits and underscores only.
    const char* name;
    // Each call builds and prepares a new stage. The stage is held through a shared_ptr captured
    // by the returned Process, because std::function needs a copyable callable, and this keeps the
    // stage alive as long as any copy of the Process.
    std::function<Process()> makeGliding;
};

// Makes test failures print the case name rather than the struct's raw bytes.
void PrintTo (const GlideCase& c, std::ostream* os) { *os << c.name; }

const GlideCase kGlideCases[] = {
    { "CutFilter",
      []
      {
          auto filter = std::make_shared<SmoothedButterworth> (SmoothedButterworth::Kind::highPass);
          filter->prepare (kRate, 2, 20.0f);
          filter->setTargetCutoff (8000.0f);
          return Process ([filter] (auto& block) { filter->process (block); });
      } },
    { "AirShelf",
      []
      {
          auto air = std::make_shared<AirShelf>();
          air->prepare (kRate, 2);
          air->setTargetGainDb (12.0f);
          return Process ([air] (auto& block) { air->process (block); });
      } },
    { "Saturator",
      []
      {
          auto saturator = std::make_shared<Saturator>();
          saturator->prepare (kRate, kLength, 2);
          saturator->setDrive (100.0f);
          return Process ([saturator] (auto& block) { saturator->process (block); });
      } },
};

juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed)
{
    std::mt19937 random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    revozar::test::fillNoise (buffer, random, 0.8f);
    return buffer;
}

// The input run through a fresh gliding stage in blocks of the given size.
juce::AudioBuffer<float> renderInBlocks (const GlideCase& c, const juce::AudioBuffer<float>& input, int blockSize)
{
    // Each render gets a fresh stage, so no filter or glide state carries over from an earlier
    // render with another block size.
    auto process = c.makeGliding();
    juce::AudioBuffer<float> output (input);
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        // This buffer refers to the output's own channel memory from `start` onward, so processing
        // it writes straight into `output`. The last block is shorter when the size doesn't divide
        // 2000: blocks of 64 give 31 full blocks and a final one of 16 samples, and blocks of 7
        // end on one of 5.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                        std::min (blockSize, output.getNumSamples() - start));
        process (block);
    }
    return output;
}

class StageGlide : public testing::TestWithParam<GlideCase>
{
};

// The reference is one block of all 2000 samples. Every other split must match it within 1e-6 on
// both channels. Sizes 7, 64 and 512 leave a short final block, and size 1 changes the glide on
// every sample.
TEST_P (StageGlide, GivesTheSameOutputWhateverTheBlockSize)
{
    const auto input = noise (2, kLength, 1);
    const auto whole = renderInBlocks (GetParam(), input, kLength);

    for (int blockSize : { 1, 7, 64, 100, 512 })
    {
        const auto cut = renderInBlocks (GetParam(), input, blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i)
                ASSERT_NEAR (cut.getSample (c, i), whole.getSample (c, i), 1.0e-6f)
                    << "blocks of " << blockSize << ", channel " << c << ", sample " << i;
    }
}

TEST_P (StageGlide, GivesEveryChannelOfAFrameTheSameStep)
{
    auto input = noise (2, kLength, 2);
    // Channel 1 becomes an exact copy of channel 0, so exact equality of the outputs only holds if
    // both channels get the same coefficient or gain on every frame.
    input.copyFrom (1, 0, input, 0, 0, kLength);

    const auto output = renderInBlocks (GetParam(), input, 64);

    for (int i = 0; i < kLength; ++i)
        ASSERT_EQ (output.getSample (1, i), output.getSample (0, i)) << "sample " << i;
}

TEST_P (StageGlide, LeavesChannelsBeyondThosePreparedAlone)
{
    // The buffer has three channels against two prepared, so channel 2 must come back bit for bit
    // as it went in.
    auto input = noise (3, 512, 3);
    const auto output = renderInBlocks (GetParam(), input, 512);

    ASSERT_TRUE (revozar::test::allFinite (output));
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (output.getSample (2, i), input.getSample (2, i)) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Stages, StageGlide, testing::ValuesIn (kGlideCases), [] (const auto& info) { return std::string (info.param.name); });

// The ducker is prepared for two channels and given a one-channel key, so wet channel 1 has no key
// and channel 2 has no state. Both must pass through unchanged while channel 0 is ducked. The
// key's RMS of about 0.8/√3 ≈ 0.46 (about −6.7 dB) is far above the −40 dB threshold.
TEST (FocusDucker, DucksOnlyTheChannelsThatHaveAKeyAndAState)
{
    FocusDucker ducker;
    ducker.prepare (kRate, 512, 2);
    ducker.thresholdDb = -40.0f;
    // Both threshold fields are set so they agree: −40 dB is a gain of 0.01.
    ducker.thresholdGain = juce::Decibels::decibelsToGain (-40.0f);

    auto wet = noise (3, 512, 4);
    const auto original = wet;
    const auto monoKey = noise (1, 512, 5);
    ducker.process (wet, monoKey);

    EXPECT_LT (ducker.getGain(), 1.0f);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (wet.getSample (1, i), original.getSample (1, i)) << "sample " << i;
        ASSERT_EQ (wet.getSample (2, i), original.getSample (2, i)) << "sample " << i;
    }
}
} // namespace
