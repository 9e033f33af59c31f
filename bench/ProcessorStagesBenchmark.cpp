// Cost of the processor's signal stages and the engine host per stereo sample at 48 kHz with
// 512-sample blocks, with their ramps still and moving.

#include "processor/AirShelf.h"
#include "processor/EngineHost.h"
#include "processor/FocusDucker.h"
#include "processor/Saturator.h"
#include "processor/SmoothedButterworth.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kChannels = 2;

juce::AudioBuffer<float> noiseBlock (unsigned seed, float amplitude)
{
    juce::AudioBuffer<float> block (kChannels, kBlockSize);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);

    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < kBlockSize; ++i)
            block.setSample (c, i, uniform (random));

    return block;
}

void reportPerStereoSample (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * kBlockSize);
    state.counters["time_per_stereo_sample"] =
        benchmark::Counter (kBlockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SmoothedButterworthSteady (benchmark::State& state)
{
    SmoothedButterworth filter (SmoothedButterworth::Kind::lowPass);
    filter.prepare (kSampleRate, kChannels);
    filter.setTargetCutoff (12000.0f);
    auto block = noiseBlock (1, 0.5f);

    for (auto _ : state)
    {
        filter.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    reportPerStereoSample (state);
}

void SmoothedButterworthRamping (benchmark::State& state)
{
    SmoothedButterworth filter (SmoothedButterworth::Kind::highPass);
    filter.prepare (kSampleRate, kChannels);
    auto block = noiseBlock (2, 0.5f);
    bool high = false;

    // A new target every block keeps the 96-step ramp moving through the whole block.
    for (auto _ : state)
    {
        filter.setTargetCutoff ((high = ! high) ? 900.0f : 30.0f);
        filter.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    reportPerStereoSample (state);
}

void FocusDuckerDucking (benchmark::State& state)
{
    FocusDucker ducker;
    ducker.prepare (kSampleRate, kBlockSize, kChannels);
    ducker.thresholdDb = -30.0f;
    ducker.thresholdGain = juce::Decibels::decibelsToGain (ducker.thresholdDb);
    auto wet = noiseBlock (3, 0.5f);
    const auto dry = noiseBlock (4, 0.8f);

    for (auto _ : state)
    {
        ducker.process (wet, dry);
        benchmark::DoNotOptimize (wet.getReadPointer (0));
    }

    reportPerStereoSample (state);
}

void AirShelfSteady (benchmark::State& state)
{
    AirShelf air;
    air.prepare (kSampleRate, kChannels);
    air.setTargetGainDb (6.0f);
    auto block = noiseBlock (5, 0.5f);

    for (auto _ : state)
    {
        air.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    reportPerStereoSample (state);
}

void AirShelfRamping (benchmark::State& state)
{
    AirShelf air;
    air.prepare (kSampleRate, kChannels);
    auto block = noiseBlock (6, 0.5f);
    bool up = false;

    for (auto _ : state)
    {
        air.setTargetGainDb ((up = ! up) ? 12.0f : 0.0f); // redesigns every block
        air.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    reportPerStereoSample (state);
}

void SaturatorFullDrive (benchmark::State& state)
{
    Saturator saturator;
    saturator.prepare (kSampleRate, kBlockSize, kChannels);
    saturator.setDrive (100.0f);
    const auto input = noiseBlock (7, 0.5f);
    juce::AudioBuffer<float> block (kChannels, kBlockSize);

    for (auto _ : state)
    {
        block.makeCopyOf (input, true);
        saturator.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    reportPerStereoSample (state);
}

} // namespace

// The whole engine (early reflections, plate tank, damping, width, levels) with settings still.
void EngineHostSteady (benchmark::State& state)
{
    EngineHost host;
    host.pendingSettings.version = 1;
    host.prepare (kSampleRate);
    const auto input = noiseBlock (7, 0.5f);
    juce::AudioBuffer<float> output (kChannels, kBlockSize);

    for (auto _ : state)
    {
        host.process (input.getReadPointer (0), input.getReadPointer (1), output.getWritePointer (0), output.getWritePointer (1), kBlockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }

    reportPerStereoSample (state);
}

// The same while decay, width and modulation move every block, as under automation.
void EngineHostAutomated (benchmark::State& state)
{
    EngineHost host;
    host.pendingSettings.version = 1;
    host.prepare (kSampleRate);
    const auto input = noiseBlock (8, 0.5f);
    juce::AudioBuffer<float> output (kChannels, kBlockSize);
    int block = 0;

    for (auto _ : state)
    {
        const float phase = (float) (block++ % 100) * 0.01f;
        host.pendingSettings.decay = 1.0f + phase;
        host.pendingSettings.width = phase;
        host.pendingSettings.modRate = 0.1f + phase;
        host.process (input.getReadPointer (0), input.getReadPointer (1), output.getWritePointer (0), output.getWritePointer (1), kBlockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }

    reportPerStereoSample (state);
}

BENCHMARK (SmoothedButterworthSteady);
BENCHMARK (SmoothedButterworthRamping);
BENCHMARK (FocusDuckerDucking);
BENCHMARK (AirShelfSteady);
BENCHMARK (AirShelfRamping);
BENCHMARK (SaturatorFullDrive);
BENCHMARK (EngineHostSteady);
BENCHMARK (EngineHostAutomated);
