#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

// CPU time of the calling thread, in seconds.
inline double threadCpuSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

// Reports a cost as nanoseconds per stereo sample (one frame of both channels) and as a
// real-time factor: seconds of audio processed per second of CPU.
inline void reportPerStereoSample (benchmark::State& state, double seconds, double frames, double sampleRate)
{
    state.counters["ns_per_stereo_sample"] = seconds * 1.0e9 / frames;
    state.counters["realtime_factor"] = frames / sampleRate / seconds;
}

// Measures a benchmark's whole loop, from construction to report.
class StereoSampleCost
{
public:
    StereoSampleCost() noexcept : start (threadCpuSeconds()) {}

    void report (benchmark::State& state, int framesPerIteration, double sampleRate) const
    {
        reportPerStereoSample (state, threadCpuSeconds() - start, (double) state.iterations() * framesPerIteration, sampleRate);
    }

private:
    double start;
};
