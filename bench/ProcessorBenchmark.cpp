// The whole processBlock of the processor, as a host calls it, per stereo sample and as a
// real-time factor (seconds of audio processed per second of CPU), with warmth off and on.
// Arguments: sample rate, block size, warmth percent.

#include "processor/RevozarPlateAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <random>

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

void ProcessBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime; // the parameter tree runs a timer
    const double sampleRate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    const float warmthPercent = (float) state.range (2);

    RevozarPlateAudioProcessor processor;
    auto* warmth = processor.apvts.getParameter ("colorWarmth");
    warmth->setValueNotifyingHost (warmth->convertTo0to1 (warmthPercent));
    processor.prepareToPlay (sampleRate, blockSize);

    // Fresh noise every block (a copy of a few kilobytes), so that the reverb sees a steady input.
    const auto input = noiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (kChannels, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < kWarmUpBlocks; ++i)
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
    }

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    const double stereoSamples = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) stereoSamples);
    state.counters["ns_per_stereo_sample"] = elapsed.count() * 1.0e9 / stereoSamples;
    state.counters["realtime_factor"] = stereoSamples / sampleRate / elapsed.count();
}

BENCHMARK (ProcessBlock)
    ->ArgNames ({ "rate", "block", "warmth" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, 2048 }, { 0, 50 } });
} // namespace
