// Cost of the reverb engine's stages per stereo sample, at several sample rates, in chunks of
// 64 samples (what small host blocks give) and 256 samples (the engine host's largest chunk).

#include "engine/denormalmode.h"
#include "engine/earlyref.h"
#include "engine/strev.h"

#include "bench/BenchmarkReport.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// The plug-in's default pre-delay, so that the early reflections' wet delay lines take part.
constexpr float kPreDelayMs = 15.0f;
constexpr int kNoiseBlockSize = 32768;

// A stage fed the same chunk of noise over and over, with subnormals flushed by the caller as
// the engine host does. Arguments: sample rate, chunk size.
template <typename Stage>
struct ChunkRun
{
    const denormalmode_f hostFlushing { true };
    explicit ChunkRun (const benchmark::State& state)
        : sampleRate ((float) state.range (0)), chunk ((int) state.range (1)),
          inL ((size_t) chunk), inR ((size_t) chunk), outL ((size_t) chunk), outR ((size_t) chunk)
    {
        stage.setSampleRate (sampleRate);
        std::mt19937 random (1);
        std::uniform_real_distribution<float> uniform (-0.25f, 0.25f);
        for (int i = 0; i < chunk; ++i)
        {
            inL[(size_t) i] = uniform (random);
            inR[(size_t) i] = uniform (random);
        }
    }

    void processChunk() noexcept
    {
        stage.process (inL.data(), inR.data(), outL.data(), outR.data(), chunk);
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }

    Stage stage;
    float sampleRate;
    int chunk;
    std::vector<float> inL, inR, outL, outR;
};

struct PlateTankRun : ChunkRun<reverb::strev_f>
{
    explicit PlateTankRun (const benchmark::State& state) : ChunkRun (state)
    {
        stage.setDry (0.0f);
        stage.setDecayTime (2.5f);
        stage.mute();
    }
};

// Chunk after chunk, as the engine host runs it; the noise block's refill is part of the cost.
void PlateTankChunks (benchmark::State& state)
{
    PlateTankRun run (state);
    const StereoSampleCost cost;
    for (auto _ : state)
        run.processChunk();
    cost.report (state, run.chunk, run.sampleRate);
}

// Only the chunk that holds the first sample of a noise block, where the block in hand used to
// be refilled all at once (the tank's worst chunk), timed alone; and for comparison, timed the
// same way, the chunk half a noise block later. The first block after the mute is still
// generated whole; it is left out.
void PlateTankNoiseRefillChunk (benchmark::State& state)
{
    PlateTankRun run (state);
    const int chunksPerNoiseBlock = kNoiseBlockSize / run.chunk;
    for (int i = 0; i < chunksPerNoiseBlock; ++i)
        run.processChunk();

    const auto timedChunk = [&run] {
        const double start = threadCpuSeconds();
        run.processChunk();
        return threadCpuSeconds() - start;
    };
    double refillSeconds = 0.0;
    double ordinarySeconds = 0.0;
    for (auto _ : state)
    {
        const double seconds = timedChunk();
        state.SetIterationTime (seconds);
        refillSeconds += seconds;
        for (int i = 1; i < chunksPerNoiseBlock; ++i)
        {
            if (i == chunksPerNoiseBlock / 2)
                ordinarySeconds += timedChunk();
            else
                run.processChunk();
        }
    }
    reportPerStereoSample (state, refillSeconds, (double) state.iterations() * run.chunk, run.sampleRate);
    // A label rather than a counter: the CSV report needs the same counters in every benchmark.
    state.SetLabel (std::to_string (refillSeconds / ordinarySeconds) + "x an ordinary chunk");
}

// Chunk after chunk with the reflection set that plays (18 taps per side).
void EarlyReflectionsChunks (benchmark::State& state)
{
    ChunkRun<reverb::earlyref_f> run (state);
    run.stage.setPreDelay (kPreDelayMs);
    const StereoSampleCost cost;
    for (auto _ : state)
        run.processChunk();
    cost.report (state, run.chunk, run.sampleRate);
}

void acrossRatesAndChunks (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames ({ "rate", "chunk" })->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 256 } });
}
} // namespace

BENCHMARK (PlateTankChunks)->Apply (acrossRatesAndChunks);
// Each iteration runs a whole noise block: a fixed count keeps the run short.
BENCHMARK (PlateTankNoiseRefillChunk)->Apply (acrossRatesAndChunks)->UseManualTime()->Iterations (300);
BENCHMARK (EarlyReflectionsChunks)->Apply (acrossRatesAndChunks);
