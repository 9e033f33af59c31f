// The whole processBlock of the processor, as a host calls it, per stereo sample and as a
// real-time factor, with warmth off and on; and the spread of the cost from block to block.

#include "processor/RevozarPlateAudioProcessor.h"

#include "bench/BenchmarkReport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr int kChannels = 2;
constexpr int kWarmUpBlocks = 8; // the first block rebuilds the engine

juce::AudioBuffer<float> noiseBlock (int samples)
{
    juce::AudioBuffer<float> block (kChannels, samples);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);

    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < samples; ++i)
            block.setSample (c, i, uniform (random));

    return block;
}

// A prepared processor in its default state ("Classic Plate S") with the given warmth, fed a
// steady noise block.
struct PreparedProcessor
{
    PreparedProcessor (double sampleRate, int blockSize, float warmthPercent)
        : input (noiseBlock (blockSize)), buffer (kChannels, blockSize)
    {
        auto* warmth = processor.apvts.getParameter ("colorWarmth");
        warmth->setValueNotifyingHost (warmth->convertTo0to1 (warmthPercent));
        processor.prepareToPlay (sampleRate, blockSize);
        for (int i = 0; i < kWarmUpBlocks; ++i)
            processOneBlock();
    }

    void processOneBlock()
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime; // the parameter tree runs a timer
    RevozarPlateAudioProcessor processor;
    const juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

void ProcessBlock (benchmark::State& state)
{
    const double sampleRate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    PreparedProcessor prepared (sampleRate, blockSize, (float) state.range (2));

    const StereoSampleCost cost;
    for (auto _ : state)
        prepared.processOneBlock();
    cost.report (state, blockSize, sampleRate);
}

// One minute of audio in small blocks, each block timed on its own: the worst block against the
// median shows whether any block carries a burst of work (such as a refill of the tank's noise).
// The minute is rendered five times from a fresh processor and each block keeps its least CPU
// time, so that what remains is the processor's own work rather than the machine's interruptions.
void ProcessBlockSpread (benchmark::State& state)
{
    constexpr double kSampleRate = 48000.0;
    constexpr int kBlockSize = 64;
    constexpr double kSeconds = 60.0;
    constexpr int kRounds = 5;
    const auto blocks = (size_t) (kSeconds * kSampleRate / kBlockSize);
    std::vector<double> blockNanoseconds (blocks, std::numeric_limits<double>::max());

    for (auto _ : state)
    {
        for (int round = 0; round < kRounds; ++round)
        {
            PreparedProcessor prepared (kSampleRate, kBlockSize, 0.0f);
            for (auto& nanoseconds : blockNanoseconds)
            {
                const double start = threadCpuSeconds();
                prepared.processOneBlock();
                nanoseconds = std::min (nanoseconds, (threadCpuSeconds() - start) * 1.0e9);
            }
        }
    }

    auto sorted = blockNanoseconds;
    std::nth_element (sorted.begin(), sorted.begin() + (long) blocks / 2, sorted.end());
    const double median = sorted[blocks / 2];
    const double worst = *std::max_element (blockNanoseconds.begin(), blockNanoseconds.end());
    state.counters["median_block_ns"] = median;
    state.counters["worst_block_ns"] = worst;
    state.counters["worst_to_median"] = worst / median;
}

BENCHMARK (ProcessBlock)
    ->ArgNames ({ "rate", "block", "warmth" })
    ->ArgsProduct ({ { 44100, 48000, 96000, 192000 }, { 64, 512 }, { 0, 100 } });

BENCHMARK (ProcessBlockSpread)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace
