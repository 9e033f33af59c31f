// Cost of the processor's signal stages and the engine host per stereo sample, at several
// sample rates and block sizes, with their ramps still and moving.

#include "processor/AirShelf.h"
#include "processor/EngineHost.h"
#include "processor/FocusDucker.h"
#include "processor/Saturator.h"
#include "processor/SmoothedButterworth.h"

#include "bench/BenchmarkReport.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
// Every stage is prepared for two channels and every buffer is stereo, which is what the
// per-stereo-sample report assumes.
constexpr int kChannels = 2;

// Every benchmark takes the sample rate and the block size as its two arguments.
struct Run
{
    // Argument 0 is the rate and argument 1 the block size, in the order acrossRatesAndBlocks
    // gives them.
    explicit Run (const benchmark::State& state) : sampleRate ((double) state.range (0)), blockSize ((int) state.range (1)) {}

    double sampleRate;
    int blockSize;
};

// Uniform noise in [-amplitude, amplitude] from a fixed seed, so a block is the same on every run;
// channel 0 is filled first and channel 1 continues from the same generator, so the two channels
// differ.
juce::AudioBuffer<float> noiseBlock (const Run& run, unsigned seed, float amplitude)
{
    juce::AudioBuffer<float> block (kChannels, run.blockSize);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);

    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < run.blockSize; ++i)
            block.setSample (c, i, uniform (random));

    return block;
}

void SmoothedButterworthSteady (benchmark::State& state)
{
    const Run run (state);
    SmoothedButterworth filter (SmoothedButterworth::Kind::lowPass);
    filter.prepare (run.sampleRate, kChannels);
    filter.setTargetCutoff (12000.0f);
    // The block goes back in each iteration without a refill, so from the second iteration on the
    // filter is fed its own previous output rather than fresh noise.
    auto block = noiseBlock (run, 1, 0.5f);

    // The clock starts here, so preparing the filter and making the noise are not counted.
    const StereoSampleCost cost;
    for (auto _ : state)
    {
        filter.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    // Frames are iterations times block size: 1,000,000 iterations of 64 at 48000 Hz are
    // 64,000,000 frames, about 1333 s of audio; if that took 2 s of CPU, the report is 31.25 ns
    // per stereo sample and a real-time factor of about 667.
    cost.report (state, run.blockSize, run.sampleRate);
}

void SmoothedButterworthRamping (benchmark::State& state)
{
    const Run run (state);
    SmoothedButterworth filter (SmoothedButterworth::Kind::highPass);
    filter.prepare (run.sampleRate, kChannels);
    auto block = noiseBlock (run, 2, 0.5f);
    bool high = false;

    // A new target every block: the 2 ms ramp moves at the start of every block.
    const StereoSampleCost cost;
    for (auto _ : state)
    {
        // The target alternates: the first iteration sets 900 Hz, the second 30 Hz, and so on.
        filter.setTargetCutoff ((high = ! high) ? 900.0f : 30.0f);
        filter.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    cost.report (state, run.blockSize, run.sampleRate);
}

void FocusDuckerDucking (benchmark::State& state)
{
    const Run run (state);
    FocusDucker ducker;
    ducker.prepare (run.sampleRate, run.blockSize, kChannels);
    ducker.thresholdDb = -30.0f;
    // The gain is set by hand next to the dB value so the two fields agree: -30 dB is a gain of
    // about 0.0316.
    ducker.thresholdGain = juce::Decibels::decibelsToGain (ducker.thresholdDb);
    auto wet = noiseBlock (run, 3, 0.5f);
    // The dry noise reaches 0.8, far above that 0.0316 threshold; it is const and reused unchanged
    // every iteration, while the wet block is passed back in as it was left.
    const auto dry = noiseBlock (run, 4, 0.8f);

    const StereoSampleCost cost;
    for (auto _ : state)
    {
        ducker.process (wet, dry);
        benchmark::DoNotOptimize (wet.getReadPointer (0));
    }

    cost.report (state, run.blockSize, run.sampleRate);
}

void AirShelfSteady (benchmark::State& state)
{
    const Run run (state);
    AirShelf air;
    air.prepare (run.sampleRate, kChannels);
    // Set once before timing and never moved, unlike AirShelfRamping.
    air.setTargetGainDb (6.0f);
    auto block = noiseBlock (run, 5, 0.5f);

    const StereoSampleCost cost;
    for (auto _ : state)
    {
        air.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    cost.report (state, run.blockSize, run.sampleRate);
}

void AirShelfRamping (benchmark::State& state)
{
    const Run run (state);
    AirShelf air;
    air.prepare (run.sampleRate, kChannels);
    auto block = noiseBlock (run, 6, 0.5f);
    bool up = false;

    const StereoSampleCost cost;
    for (auto _ : state)
    {
        // The first iteration targets 12 dB, the next 0 dB, alternating from there.
        air.setTargetGainDb ((up = ! up) ? 12.0f : 0.0f); // redesigns every block
        air.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    cost.report (state, run.blockSize, run.sampleRate);
}

void SaturatorFullDrive (benchmark::State& state)
{
    const Run run (state);
    Saturator saturator;
    saturator.prepare (run.sampleRate, run.blockSize, kChannels);
    saturator.setDrive (100.0f);
    const auto input = noiseBlock (run, 7, 0.5f);
    juce::AudioBuffer<float> block (kChannels, run.blockSize);

    const StereoSampleCost cost;
    for (auto _ : state)
    {
        // A fresh copy of the input each iteration keeps the saturator fed the same 0.5-amplitude
        // noise instead of its own output; the copy sits inside the timed loop, so its cost is
        // counted too.
        block.makeCopyOf (input, true);
        saturator.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    cost.report (state, run.blockSize, run.sampleRate);
}

void acrossRatesAndBlocks (benchmark::internal::Benchmark* benchmark)
{
    // Three rates by two block sizes: six runs of each benchmark, with the rate as argument 0.
    benchmark->ArgNames ({ "rate", "block" })->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 } });
}

} // namespace

// The whole engine (early reflections, plate tank, damping, width, levels) with settings still.
void EngineHostSteady (benchmark::State& state)
{
    const Run run (state);
    EngineHost host;
    // Both engine benchmarks set the version to 1 before prepare; EngineHostAutomated afterwards
    // changes only decay, width and modRate.
    host.pendingSettings.version = 1;
    host.prepare (run.sampleRate);
    const auto input = noiseBlock (run, 7, 0.5f);
    juce::AudioBuffer<float> output (kChannels, run.blockSize);

    const StereoSampleCost cost;
    for (auto _ : state)
    {
        // The input is const and the output is a separate buffer, so every block the host gets the
        // same noise.
        host.process (input.getReadPointer (0), input.getReadPointer (1), output.getWritePointer (0), output.getWritePointer (1), run.blockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }

    cost.report (state, run.blockSize, run.sampleRate);
}

// The same while decay, width and modulation move every block, as under automation.
void EngineHostAutomated (benchmark::State& state)
{
    const Run run (state);
    EngineHost host;
    host.pendingSettings.version = 1;
    host.prepare (run.sampleRate);
    const auto input = noiseBlock (run, 8, 0.5f);
    juce::AudioBuffer<float> output (kChannels, run.blockSize);
    int block = 0;

    const StereoSampleCost cost;
    for (auto _ : state)
    {
        // The phase climbs 0.00, 0.01, ... 0.99 and wraps every 100 blocks: block 137 gives 0.37,
        // so decay 1.37, width 0.37 and modRate 0.47.
        const float phase = (float) (block++ % 100) * 0.01f;
        host.pendingSettings.decay = 1.0f + phase;
        host.pendingSettings.width = phase;
        host.pendingSettings.modRate = 0.1f + phase;
        host.process (input.getReadPointer (0), input.getReadPointer (1), output.getWritePointer (0), output.getWritePointer (1), run.blockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }

    cost.report (state, run.blockSize, run.sampleRate);
}

BENCHMARK (SmoothedButterworthSteady)->Apply (acrossRatesAndBlocks);
BENCHMARK (SmoothedButterworthRamping)->Apply (acrossRatesAndBlocks);
BENCHMARK (FocusDuckerDucking)->Apply (acrossRatesAndBlocks);
BENCHMARK (AirShelfSteady)->Apply (acrossRatesAndBlocks);
BENCHMARK (AirShelfRamping)->Apply (acrossRatesAndBlocks);
BENCHMARK (SaturatorFullDrive)->Apply (acrossRatesAndBlocks);
BENCHMARK (EngineHostSteady)->Apply (acrossRatesAndBlocks);
BENCHMARK (EngineHostAutomated)->Apply (acrossRatesAndBlocks);
