// The processor as hosts drive it: any block size.

#include "processor/RevozarPlateAudioProcessor.h"

#include "processor/ParameterIds.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/processor/StageTestSignals.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace revozar::test;

constexpr double kRate = kProcessorRate;
constexpr int kBlock = kProcessorBlock;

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

} // namespace
