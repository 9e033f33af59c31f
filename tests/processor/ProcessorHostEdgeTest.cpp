// The processor as a careless or hostile host drives it: NaN parameter values, NaN and infinite
// samples, any block size, audio threads without flush-to-zero, buffers with the wrong channel
// count, unusable sample rates, and an algorithm change on the audio thread.

#include "processor/RevozarPlateAudioProcessor.h"

#include "processor/AlgorithmPresets.h"
#include "processor/ParameterIds.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/processor/StageTestSignals.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SubnormalCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <thread>

namespace
{
using namespace revozar::test;

// Rate and block size shared with the other processor tests.
constexpr double kRate = kProcessorRate;
constexpr int kBlock = kProcessorBlock;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

juce::RangedAudioParameter& parameterOf (RevozarPlateAudioProcessor& p, const char* id)
{
    // Dereferenced unchecked, so the ID must exist in the tree.
    return *p.apvts.getParameter (id);
}

void expectSameSamples (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected, const std::string& where)
{
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels()) << where;
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples()) << where;
    for (int c = 0; c < expected.getNumChannels(); ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << where << ", channel " << c << ", sample " << i;
}

// ---- a host's NaN parameter values ----

// Sets a parameter's normalised value as a format wrapper passes a host's on, unchecked. JUCE's
// range conversions assert on a value outside 0..1; that is the host's fault, so those
// assertions are not logged here.
void setAsHost (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    // A logger that drops every message, swapped in for this one call only.
    struct QuietLogger final : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    auto* previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (&quiet);
    parameter.setValueNotifyingHost (normalisedValue);
    // The previous logger is put back, so logging in later tests is unaffected.
    juce::Logger::setCurrentLogger (previous);
}

// A NaN from the host plays as the parameter's default: a processor given NaN sounds exactly
// like one given the default at the same block, while the NaN stands and after the parameter
// comes back to its default.
class HostNaNParameter : public testing::TestWithParam<const char*>
{
};

TEST_P (HostNaNParameter, PlaysAsTheParametersDefault)
{
    RevozarPlateAudioProcessor withNaN, withDefault;
    for (auto* p : { &withNaN, &withDefault })
        p->prepareToPlay (kRate, kBlock);

    for (int block = 0; block < 8; ++block)
    {
        // Block 1 changes both processors at the same block: one receives NaN through the host
        // path, the other its default, so any smoothing starts on the same sample in both.
        if (block == 1)
        {
            auto& defaultSide = parameterOf (withDefault, GetParam());
            setAsHost (parameterOf (withNaN, GetParam()), kNaN);
            defaultSide.setValueNotifyingHost (defaultSide.getDefaultValue());
        }
        // At block 5 the NaN side returns to its default, and the output must still match, so
        // leaving NaN brings no step.
        if (block == 5)
        {
            auto& nanSide = parameterOf (withNaN, GetParam());
            nanSide.setValueNotifyingHost (nanSide.getDefaultValue());
        }

        // The noise is seeded by the block index, so both processors get identical input.
        const auto input = noiseBlock (2, kBlock, block);
        expectSameSamples (processed (withNaN, input), processed (withDefault, input), "block " + std::to_string (block));
    }
}

// The name generator turns each parameter ID into the test's name.
INSTANTIATE_TEST_SUITE_P (EveryParameterThePathPlays,
                          HostNaNParameter,
                          testing::Values (ParameterIds::width, ParameterIds::dampingHiFreq, ParameterIds::dampingLoFreq,
                                           ParameterIds::earlyLvl, ParameterIds::lateLvl, ParameterIds::eqHiCut,
                                           ParameterIds::eqLoCut, ParameterIds::inHiCut, ParameterIds::inLoCut,
                                           ParameterIds::mix, ParameterIds::inputGain, ParameterIds::outputGain,
                                           ParameterIds::focusStrength, ParameterIds::focusRecovery, ParameterIds::colorAir,
                                           ParameterIds::colorWarmth, ParameterIds::preDelay, ParameterIds::decay,
                                           ParameterIds::roomSize, ParameterIds::diffusion, ParameterIds::modRate,
                                           ParameterIds::modDepth, ParameterIds::dampingHiMult, ParameterIds::dampingLoMult,
                                           ParameterIds::earlySend),
                          [] (const auto& info) { return std::string (info.param); });

// JUCE's choice parameter rounds what a host sends to an index; a value handed to the listener
// that is no number at all selects nothing, and the tail plays on.
TEST (NonFiniteAlgorithm, SelectsNothingAndKeepsTheTail)
{
    // Each value gets a fresh pair of processors, so one case cannot affect the next.
    for (float value : { kNaN, kInfinity, -kInfinity })
    {
        RevozarPlateAudioProcessor changed, untouched;
        for (auto* p : { &changed, &untouched })
        {
            p->prepareToPlay (kRate, kBlock);
            // One block of noise gives both processors a tail to compare.
            processed (*p, noiseBlock (2, kBlock, 1));
        }
        // A snapshot of every parameter value, taken before the listener is called.
        const auto values = allValues (changed);

        // The listener is called directly with the raw value, bypassing the choice parameter's
        // rounding.
        changed.parameterChanged (ParameterIds::verbAlgo, value);

        // No parameter may have moved, the algorithm included.
        EXPECT_EQ (allValues (changed), values);
        juce::AudioBuffer<float> silence (2, kBlock);
        silence.clear();
        // Silence after the call lets only the tail be heard, and it must match the processor that
        // was never touched.
        expectSameSamples (processed (changed, silence), processed (untouched, silence), "the tail after " + std::to_string (value));
    }
}

// ---- automation from another thread ----

// The audio thread reads the engine's and the ducker's parameters only in blocks after one of
// them changed; a change made on any thread between blocks must still reach the sound.
class AutomatedBetweenBlocks : public testing::TestWithParam<const char*>
{
};

TEST_P (AutomatedBetweenBlocks, ChangesTheOutput)
{
    constexpr int kBlocksBefore = 4, kBlocksAfter = 16;
    RevozarPlateAudioProcessor automated, held;
    for (auto* p : { &automated, &held })
    {
        // Ducking on, so that its recovery time is heard too.
        parameterOf (*p, ParameterIds::focusStrength).setValueNotifyingHost (1.0f);
        p->prepareToPlay (kRate, kBlock);
    }

    bool differs = false;
    for (int block = 0; block < kBlocksBefore + kBlocksAfter; ++block)
    {
        if (block == kBlocksBefore)
        {
            auto& parameter = parameterOf (automated, GetParam());
            // The target lies in the other half of the range from the current value, so the value
            // always changes. Decay's default of 1.5 s on 0.1..12 is about 0.12 normalised, so it
            // goes to 0.9.
            const float target = parameter.getValue() > 0.5f ? 0.1f : 0.9f;
            // The change is made and finished on another thread before the next block, which is
            // the case this test covers.
            std::thread automation ([&] { parameter.setValueNotifyingHost (target); });
            automation.join();
        }
        const auto input = noiseBlock (2, kBlock, block);
        const auto fromAutomated = processed (automated, input);
        const auto fromHeld = processed (held, input);
        // Up to the change the two must match exactly, so any later difference comes from the
        // change alone.
        if (block < kBlocksBefore)
            expectSameSamples (fromAutomated, fromHeld, "block " + std::to_string (block));
        // The search stops at the first differing sample; one is enough.
        for (int c = 0; c < 2 && ! differs; ++c)
            for (int i = 0; i < kBlock && ! differs; ++i)
                differs = fromAutomated.getSample (c, i) != fromHeld.getSample (c, i);
    }
    EXPECT_TRUE (differs);
}

INSTANTIATE_TEST_SUITE_P (EngineAndDuckerParameters,
                          AutomatedBetweenBlocks,
                          testing::Values (ParameterIds::preDelay, ParameterIds::decay, ParameterIds::roomSize,
                                           ParameterIds::width, ParameterIds::diffusion, ParameterIds::modRate,
                                           ParameterIds::modDepth, ParameterIds::dampingHiFreq,
                                           ParameterIds::dampingLoFreq, ParameterIds::dampingHiMult,
                                           ParameterIds::dampingLoMult, ParameterIds::earlySend,
                                           ParameterIds::earlyLvl, ParameterIds::lateLvl,
                                           ParameterIds::focusStrength, ParameterIds::focusRecovery),
                          [] (const auto& info) { return std::string (info.param); });

// ---- NaN and infinite samples ----

struct BadInputCase
{
    const char* name;
    float value;
    bool bothChannels;
    // Start and length count samples across blocks, not within one block.
    int start, length;
};

void PrintTo (const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInputSamples : public testing::TestWithParam<BadInputCase>
{
};

// Non-finite input plays as silence: the output is what the same input with zeros in their
// place gives, during the bad samples and ever after.
TEST_P (BadInputSamples, PlayAsSilence)
{
    const auto c = GetParam();
    RevozarPlateAudioProcessor hostile, clean;
    for (auto* p : { &hostile, &clean })
    {
        setValue (*p, ParameterIds::focusStrength, 60.0f);
        setValue (*p, ParameterIds::colorAir, 50.0f);
        setValue (*p, ParameterIds::colorWarmth, 50.0f);
        setValue (*p, ParameterIds::mix, 50.0f);
        p->prepareToPlay (kRate, kBlock);
    }

    for (int block = 0; block < 12; ++block)
    {
        auto bad = noiseBlock (2, kBlock, block);
        auto zeroed = bad;
        for (int i = 0; i < kBlock; ++i)
        {
            // The absolute sample position decides whether this sample falls in the bad stretch,
            // so a stretch can span blocks.
            const int position = block * kBlock + i;
            if (position < c.start || position >= c.start + c.length)
                continue;
            // Either channel 0 alone or both channels get the bad value.
            for (int ch = 0; ch < (c.bothChannels ? 2 : 1); ++ch)
            {
                bad.setSample (ch, i, c.value);
                zeroed.setSample (ch, i, 0.0f);
            }
        }

        // Every block is compared, including those after the bad stretch, so no lasting state may
        // carry the bad values on.
        expectSameSamples (processed (hostile, bad), processed (clean, zeroed), "block " + std::to_string (block));
    }
}

INSTANTIATE_TEST_SUITE_P (Processor,
                          BadInputSamples,
                          testing::Values (BadInputCase { "OneNaN", kNaN, false, 700, 1 },
                                           BadInputCase { "OnePositiveInfinity", kInfinity, false, 700, 1 },
                                           BadInputCase { "NegativeInfinitiesAcrossBlocksInBothChannels", -kInfinity, true, 1000, 300 },
                                           BadInputCase { "NaNForTwoWholeBlocks", kNaN, true, 1024, 1024 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// ---- block sizes ----

// A rendering with the same parameter steps at the same sample positions gives the same output
// whatever the host's block size: the ramps count samples, not blocks or chunks.
TEST (ProcessorBlockSizes, GiveTheSameOutputForTheSameStepsAtTheSamePositions)
{
    constexpr int kLength = 24000;
    // Parameter changes keyed by the sample position at which they take effect.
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

        // The output starts as a copy of the input and is processed in place.
        juce::AudioBuffer<float> output (input);
        for (int start = 0; start < kLength;)
        {
            if (const auto step = steps.find (start); step != steps.end())
                step->second (p);
            // upper_bound finds the first step after start, so a chunk ends just before it. With
            // blocks of 4096, the first chunk is 0..3001; the step at 3001 is applied and the next
            // chunk ends at min(3001 + 4096, 7013) = 7013.
            const auto nextStep = steps.upper_bound (start);
            const int end = std::min ({ start + blockSize, kLength, nextStep == steps.end() ? kLength : nextStep->first });

            // The block refers to output's own channels from start onwards, so processBlock writes
            // straight into output.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, end - start);
            juce::MidiBuffer midi;
            p.processBlock (block, midi);
            start = end;
        }
        return output;
    };

    // The reference uses blocks of 4096, so most chunks end at a step or at the end.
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

// ---- subnormals ----

TEST (ProcessorDenormals, NoneReachTheOutputOnAThreadThatKeepsThem)
{
    RevozarPlateAudioProcessor p;
    setValue (p, ParameterIds::decay, 0.1f);
    setValue (p, ParameterIds::colorAir, 100.0f);
    setValue (p, ParameterIds::colorWarmth, 30.0f);
    p.prepareToPlay (kRate, kBlock);

    long subnormals = 0;
    bool modeKept = false;
    std::thread audioThread ([&]
    {
        // Passing false keeps denormal support on for this thread, so the processor has to keep
        // subnormals out of its output itself.
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
        for (int block = 0; block < 2000; ++block)
        {
            auto buffer = noiseBlock (2, kBlock, block);
            // After 20 blocks of noise the input is silent, so the tail decays down through the
            // subnormal range.
            if (block >= 20)
                buffer.clear();
            const auto output = processed (p, buffer);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                    subnormals += isSubnormal (output.getSample (c, i)) ? 1 : 0;
        }
        // The thread's floating-point mode is read after processing, to show that the processor
        // leaves it as the host set it.
        modeKept = ! juce::FloatVectorOperations::areDenormalsDisabled();
    });
    audioThread.join();

    EXPECT_EQ (subnormals, 0);
    EXPECT_TRUE (modeKept) << "the host's thread gets its own mode back";
}

// ---- allocation on the audio thread ----

TEST (ProcessorAllocation, AnAlgorithmChangeOnTheAudioThreadAndTheBlockAfterItAllocateNothing)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    RevozarPlateAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    const auto block = noiseBlock (2, kBlock, 1);
    processed (p, block);

    // Every algorithm in turn: their room sizes differ, so the engine rebuilds its lines in the
    // memory it keeps from prepare.
    long applying = 0, processing = 0;
    std::thread audioThread ([&]
    {
        for (int round = 0; round < kNumAlgorithms; ++round)
        {
            // The sequence starts at 1 and, after kNumAlgorithms rounds, ends at 0, which the last
            // check confirms.
            const int algorithm = (round + 1) % kNumAlgorithms;
            {
                revozar::test::ScopedAllocationCounter counter;
                setValue (p, ParameterIds::verbAlgo, (float) algorithm);
                // The first change is left out of the count.
                applying += round == 0 ? 0 : counter.count(); // the first fills the framework's listener lists
            }
            auto buffer = block;
            juce::MidiBuffer midi;
            // A second counter covers only the block after the change.
            revozar::test::ScopedAllocationCounter counter;
            p.processBlock (buffer, midi);
            processing += counter.count();
        }
    });
    audioThread.join();

    EXPECT_EQ (applying, 0);
    EXPECT_EQ (processing, 0);
    EXPECT_EQ (valueOf (p, ParameterIds::verbAlgo), 0.0f);
}

// ---- the host contract ----

TEST (ProcessorHostContract, IsSilentBeforeAnyPrepare)
{
    RevozarPlateAudioProcessor p;
    const auto output = processed (p, noiseBlock (2, kBlock, 1));
    // The magnitude is taken over every channel, so both must be exactly zero.
    EXPECT_EQ (output.getMagnitude (0, kBlock), 0.0f);
}

class UnusableRate : public testing::TestWithParam<double>
{
};

TEST_P (UnusableRate, SilencesTheProcessorUntilAUsableOneComes)
{
    RevozarPlateAudioProcessor freshlyPrepared, afterAGoodRate;
    afterAGoodRate.prepareToPlay (kRate, kBlock);
    // One block at a good rate, so the second processor has state before the bad rate arrives.
    processed (afterAGoodRate, noiseBlock (2, kBlock, 1));

    for (auto* p : { &freshlyPrepared, &afterAGoodRate })
    {
        p->prepareToPlay (GetParam(), kBlock);
        EXPECT_EQ (processed (*p, noiseBlock (2, kBlock, 2)).getMagnitude (0, kBlock), 0.0f);

        // A usable rate again must bring back finite sound above 1e-3.
        p->prepareToPlay (kRate, kBlock);
        const auto output = processed (*p, noiseBlock (2, kBlock, 3));
        EXPECT_TRUE (allFinite (output));
        EXPECT_GT (output.getMagnitude (0, kBlock), 1.0e-3f);
    }
}

// Zero, a negative rate, NaN and infinity.
INSTANTIATE_TEST_SUITE_P (Processor, UnusableRate, testing::Values (0.0, -48000.0, (double) kNaN, (double) kInfinity));

TEST (ProcessorHostContract, AMaximumBlockSizeOfNoneStillPlaysBlocks)
{
    // A maximum block size of zero and of minus one; the block played is still kBlock long.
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

    // Blocks for about four seconds at the given rate.
    const int blocks = (int) (rate * 4.0) / kBlock;
    float peak = 0.0f, last = 0.0f;
    for (int block = 0; block < blocks; ++block)
    {
        // Noise for the first 0.2 s, silence after; a new JUCE buffer is not cleared, hence the
        // clear below.
        auto buffer = block * kBlock < rate * 0.2 ? noiseBlock (2, kBlock, block) : juce::AudioBuffer<float> (2, kBlock);
        if (block * kBlock >= rate * 0.2)
            buffer.clear();
        const auto output = processed (p, buffer);
        ASSERT_TRUE (allFinite (output)) << "block " << block;
        last = output.getMagnitude (0, kBlock);
        peak = std::max (peak, last);
    }
    // The peak must stay below 4.
    EXPECT_LT (peak, 4.0f);
    // The last block must be more than 60 dB below the peak.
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
        // Three noise channels: the lone buffer gets channel 0, and the pair gets channel 0 on
        // both sides.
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
            // The mono output must equal the stereo pair's left side exactly.
            ASSERT_EQ (loneOut.getSample (0, i), pairOut.getSample (0, i)) << where << ", sample " << i;
            // The third channel must come out exactly as it went in.
            ASSERT_EQ (threeOut.getSample (2, i), noise.getSample (2, i)) << where << ", sample " << i;
        }
        ASSERT_TRUE (allFinite (threeOut)) << where;
    }
}
} // namespace
