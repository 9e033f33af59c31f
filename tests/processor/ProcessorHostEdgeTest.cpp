// The processor as a careless host drives it: any block size, buffers with the wrong channel
// count, unusable sample rates.

#include "processor/RevozarPlateAudioProcessor.h"

#include "processor/ParameterIds.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/processor/StageTestSignals.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace
{
using namespace revozar::test;

constexpr double kRate = kProcessorRate;
constexpr int kBlock = kProcessorBlock;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// ---- block sizes ----

// A rendering with the same parameter steps at the same sample positions gives the same output
// whatever the host's block size: the ramps count samples, not blocks or chunks.
TEST (ProcessorBlockSizes, GiveTheSameOutputForTheSameStepsAtTheSamePositions)
{
    constexpr int kLength = 24000;
    const std::map<int, std::function<void (RevozarPlateAudioProcessor&)>> steps = {
        { 3001, [] (auto& p) { setValue (p, ParameterIds::inHiCut, 3000.0f); } },
        { 7013, [] (auto& p) { setValue (p, ParameterIds::verbAlgo, 16.0f); } },
        { 11111, [] (auto& p)
          {
              setValue (p, ParameterIds::modRate, 4.0f);
              setValue (p, ParameterIds::modDepth, 90.0f);
              setValue (p, ParameterIds::earlySend, 0.2f);
              setValue (p, ParameterIds::colorAir, 10.0f);
              setValue (p, ParameterIds::colorWarmth, 90.0f);
          } },
        { 15000, [] (auto& p) { setValue (p, ParameterIds::eqLoCut, 400.0f); } },
    };
    const auto input = noiseBlock (2, kLength, 17);

    auto render = [&] (int blockSize)
    {
        RevozarPlateAudioProcessor p;
        setValue (p, ParameterIds::colorAir, 80.0f);
        setValue (p, ParameterIds::colorWarmth, 40.0f);
        p.prepareToPlay (kRate, blockSize);

        juce::AudioBuffer<float> output (input);
        for (int start = 0; start < kLength;)
        {
            if (const auto step = steps.find (start); step != steps.end())
                step->second (p);
            const auto nextStep = steps.upper_bound (start);
            const int end = std::min ({ start + blockSize, kLength, nextStep == steps.end() ? kLength : nextStep->first });

            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, end - start);
            juce::MidiBuffer midi;
            p.processBlock (block, midi);
            start = end;
        }
        return output;
    };

    const auto reference = render (4096);
    ASSERT_TRUE (allFinite (reference));
    for (int blockSize : { 1, 64, 100, 512 })
    {
        const auto output = render (blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i)
                ASSERT_NEAR (output.getSample (c, i), reference.getSample (c, i), 1.0e-6f)
                    << "blocks of " << blockSize << ", channel " << c << ", sample " << i;
    }
}

// ---- the host contract ----

TEST (ProcessorHostContract, IsSilentBeforeAnyPrepare)
{
    RevozarPlateAudioProcessor p;
    const auto output = processed (p, noiseBlock (2, kBlock, 1));
    EXPECT_EQ (output.getMagnitude (0, kBlock), 0.0f);
}

class UnusableRate : public testing::TestWithParam<double>
{
};

TEST_P (UnusableRate, SilencesTheProcessorUntilAUsableOneComes)
{
    RevozarPlateAudioProcessor freshlyPrepared, afterAGoodRate;
    afterAGoodRate.prepareToPlay (kRate, kBlock);
    processed (afterAGoodRate, noiseBlock (2, kBlock, 1));

    for (auto* p : { &freshlyPrepared, &afterAGoodRate })
    {
        p->prepareToPlay (GetParam(), kBlock);
        EXPECT_EQ (processed (*p, noiseBlock (2, kBlock, 2)).getMagnitude (0, kBlock), 0.0f);

        p->prepareToPlay (kRate, kBlock);
        const auto output = processed (*p, noiseBlock (2, kBlock, 3));
        EXPECT_TRUE (allFinite (output));
        EXPECT_GT (output.getMagnitude (0, kBlock), 1.0e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P (Processor, UnusableRate, testing::Values (0.0, -48000.0, (double) kNaN, (double) kInfinity));

TEST (ProcessorHostContract, AMaximumBlockSizeOfNoneStillPlaysBlocks)
{
    for (int maximumBlockSize : { 0, -1 })
    {
        RevozarPlateAudioProcessor p;
        p.prepareToPlay (kRate, maximumBlockSize);
        const auto output = processed (p, noiseBlock (2, kBlock, 1));
        EXPECT_TRUE (allFinite (output)) << maximumBlockSize;
        EXPECT_GT (output.getMagnitude (0, kBlock), 1.0e-3f) << maximumBlockSize;
    }
}

// Every rate a host may use, and one beyond.
class SampleRate : public testing::TestWithParam<double>
{
};

TEST_P (SampleRate, GivesFiniteBoundedOutputThatDiesAway)
{
    const double rate = GetParam();
    RevozarPlateAudioProcessor p;
    setValue (p, ParameterIds::colorAir, 100.0f);
    setValue (p, ParameterIds::colorWarmth, 100.0f);
    p.prepareToPlay (rate, kBlock);

    const int blocks = (int) (rate * 4.0) / kBlock;
    float peak = 0.0f, last = 0.0f;
    for (int block = 0; block < blocks; ++block)
    {
        auto buffer = block * kBlock < rate * 0.2 ? noiseBlock (2, kBlock, block) : juce::AudioBuffer<float> (2, kBlock);
        if (block * kBlock >= rate * 0.2)
            buffer.clear();
        const auto output = processed (p, buffer);
        ASSERT_TRUE (allFinite (output)) << "block " << block;
        last = output.getMagnitude (0, kBlock);
        peak = std::max (peak, last);
    }
    EXPECT_LT (peak, 4.0f);
    EXPECT_LT (last, peak * 1.0e-3f) << "the tail dies away";
}

INSTANTIATE_TEST_SUITE_P (Processor,
                          SampleRate,
                          testing::Values (8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0,
                                           176400.0, 192000.0, 384000.0, 1.0e6),
                          [] (const auto& info) { return std::to_string ((int) info.param) + "Hz"; });

// A lone channel plays as the left side of a stereo pair that carries it on both sides; a
// third channel is passed by untouched.
TEST (ProcessorHostContract, ProcessesTheChannelsThereAreAndNoOthers)
{
    RevozarPlateAudioProcessor mono, stereo, threeChannels;
    for (auto* p : { &mono, &stereo, &threeChannels })
        p->prepareToPlay (kRate, kBlock);

    for (int block = 0; block < 4; ++block)
    {
        const auto noise = noiseBlock (3, kBlock, block);
        juce::AudioBuffer<float> lone (1, kBlock), pair (2, kBlock);
        lone.copyFrom (0, 0, noise, 0, 0, kBlock);
        for (int c = 0; c < 2; ++c)
            pair.copyFrom (c, 0, noise, 0, 0, kBlock);

        const auto loneOut = processed (mono, lone);
        const auto pairOut = processed (stereo, pair);
        const auto threeOut = processed (threeChannels, noise);

        const auto where = "block " + std::to_string (block);
        for (int i = 0; i < kBlock; ++i)
        {
            ASSERT_EQ (loneOut.getSample (0, i), pairOut.getSample (0, i)) << where << ", sample " << i;
            ASSERT_EQ (threeOut.getSample (2, i), noise.getSample (2, i)) << where << ", sample " << i;
        }
        ASSERT_TRUE (allFinite (threeOut)) << where;
    }
}
} // namespace
