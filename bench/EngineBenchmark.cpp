// Cost of the reverb engine's stages per stereo sample at 48 kHz in 256-sample chunks, the
// chunk size of the engine host.

#include "engine/earlyref.h"
#include "engine/strev.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace
{

// ---- Plate tank ------------------------------------------------------------------------------

namespace platetank
{
constexpr float kSampleRate = 48000.0f;
constexpr int kChunk = 256;
// The noise generator refills its 32768-value block on the first sample of every 128th chunk.
constexpr int kChunksPerNoiseBlock = 32768 / kChunk;

struct Fixture
{
    Fixture()
    {
        tank.setSampleRate (kSampleRate);
        tank.setDry (0.0f);
        tank.setDecayTime (2.5f);
        tank.mute();

        std::mt19937 random (1);
        std::uniform_real_distribution<float> uniform (-0.25f, 0.25f);
        for (int i = 0; i < kChunk; ++i)
        {
            inL[i] = uniform (random);
            inR[i] = uniform (random);
        }
    }

    void processChunk() noexcept
    {
        tank.process (inL.data(), inR.data(), outL.data(), outR.data(), kChunk);
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }

    reverb::strev_f tank;
    std::vector<float> inL = std::vector<float> (kChunk);
    std::vector<float> inR = std::vector<float> (kChunk);
    std::vector<float> outL = std::vector<float> (kChunk);
    std::vector<float> outR = std::vector<float> (kChunk);
};

void reportPerStereoSample (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * kChunk);
    state.counters["time_per_stereo_sample"] =
        benchmark::Counter (kChunk, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Chunk after chunk, as the engine host runs it; the noise block's refill is spread over the
// 128 chunks that use it.
void PlateTankChunks (benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
        f.processChunk();
    reportPerStereoSample (state);
}

// Only the chunk that refills the noise block: the tank's worst chunk.
void PlateTankNoiseRefillChunk (benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        f.processChunk();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());

        for (int i = 1; i < kChunksPerNoiseBlock; ++i)
            f.processChunk();
    }
    reportPerStereoSample (state);
}

} // namespace platetank

BENCHMARK (platetank::PlateTankChunks);
BENCHMARK (platetank::PlateTankNoiseRefillChunk)->UseManualTime();

// ---- Early reflections -----------------------------------------------------------------------

namespace earlyreflections
{
// The plug-in's default pre-delay, so that the wet delay lines take part.
constexpr float kPreDelayMs = 15.0f;

// Chunk after chunk at 48 kHz with the reflection set that plays (18 taps per side).
void EarlyReflectionsChunks (benchmark::State& state)
{
    reverb::earlyref_f early;
    early.setSampleRate (platetank::kSampleRate);
    early.setPreDelay (kPreDelayMs);

    std::mt19937 random (2);
    std::uniform_real_distribution<float> uniform (-0.25f, 0.25f);
    std::vector<float> inL (platetank::kChunk), inR (platetank::kChunk), outL (platetank::kChunk), outR (platetank::kChunk);
    for (int i = 0; i < platetank::kChunk; ++i)
    {
        inL[static_cast<std::size_t> (i)] = uniform (random);
        inR[static_cast<std::size_t> (i)] = uniform (random);
    }

    for (auto _ : state)
    {
        early.process (inL.data(), inR.data(), outL.data(), outR.data(), platetank::kChunk);
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }
    platetank::reportPerStereoSample (state);
}
} // namespace earlyreflections

BENCHMARK (earlyreflections::EarlyReflectionsChunks);

} // namespace
