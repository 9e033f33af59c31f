#pragma once

#include "engine/blocks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

// Helpers for the processor's loops over the engine's float4, which any x86-64 CPU runs. Every
// lane does the same operations in the same order as the scalar code it replaces, so results
// stay the same to the bit.
using IntLanes = int32_t __attribute__ ((vector_size (16)));

// The first `count` lanes (fewer than four) from or to consecutive samples, wherever they lie
// in memory; lanes not loaded are zero.
inline float4 loadLanes (const float* samples, int count) noexcept
{
    float4 lanes {};
    std::memcpy (&lanes, samples, sizeof (float) * (size_t) count);
    return lanes;
}

inline void storeLanes (float4 lanes, float* samples, int count) noexcept
{
    std::memcpy (samples, &lanes, sizeof (float) * (size_t) count);
}

// out[i] = function (inputs[i]...) for i in [0, numSamples), four samples at a time. The out
// array may be one of the inputs.
template <typename Function, typename... Inputs>
void mapLanes (float* out, int numSamples, Function&& function, const Inputs*... inputs) noexcept
{
    int i = 0;
    for (; i + kLanes <= numSamples; i += kLanes)
        storeFloat4 (out + i, function (loadFloat4 (inputs + i)...));
    const int rest = numSamples - i;
    if (rest > 0)
        storeLanes (function (loadLanes (inputs + i, rest)...), out + i, rest);
}

inline float4 absolute (float4 x) noexcept
{
    return (float4) ((IntLanes) x & 0x7fffffff);
}

// The SSE minimum and maximum: a < b ? a : b and a > b ? a : b, so b where either is NaN.
inline float4 sseMin (float4 a, float4 b) noexcept
{
    return _mm_min_ps (a, b);
}

inline float4 sseMax (float4 a, float4 b) noexcept
{
    return _mm_max_ps (a, b);
}

// A stereo sample frame: the left channel in lane 0, the right in lane 1, zeros in the others.
inline float4 frameAt (const float* left, const float* right, int index) noexcept
{
    return pairOf (left[index], right[index]);
}

inline void storeFrame (float4 frame, float* left, float* right, int index) noexcept
{
    left[index] = frame[0];
    right[index] = frame[1];
}

// Lanes 2 and 3 moved down to lanes 0 and 1.
inline float4 upperHalf (float4 lanes) noexcept
{
    return __builtin_shufflevector (lanes, lanes, 2, 3, 2, 3);
}

// Each side of a frame in the other's lane.
inline float4 sidesSwapped (float4 frame) noexcept
{
    return __builtin_shufflevector (frame, frame, 1, 0, 3, 2);
}
