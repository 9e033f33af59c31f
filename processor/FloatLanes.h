#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

// Four floats in one SSE register, written with the compiler's vector extensions so that any
// x86-64 CPU runs them. Every lane does the same operations in the same order as the scalar
// code it replaces, so results stay the same to the bit.
using FloatLanes = float __attribute__ ((vector_size (16)));
using IntLanes = int32_t __attribute__ ((vector_size (16)));

inline FloatLanes lanesOf (float value) noexcept
{
    return FloatLanes { value, value, value, value };
}

inline constexpr int kNumLanes = 4;

// The first `count` lanes (at most four) from or to consecutive samples, wherever they lie in
// memory; lanes not loaded are zero.
inline FloatLanes loadLanes (const float* samples, int count = kNumLanes) noexcept
{
    FloatLanes lanes {};
    std::memcpy (&lanes, samples, sizeof (float) * (size_t) count);
    return lanes;
}

inline void storeLanes (FloatLanes lanes, float* samples, int count = kNumLanes) noexcept
{
    std::memcpy (samples, &lanes, sizeof (float) * (size_t) count);
}

// out[i] = function (inputs[i]...) for i in [0, numSamples), four samples at a time. The out
// array may be one of the inputs.
template <typename Function, typename... Inputs>
void mapLanes (float* out, int numSamples, Function&& function, const Inputs*... inputs) noexcept
{
    int i = 0;
    for (; i + kNumLanes <= numSamples; i += kNumLanes)
        storeLanes (function (loadLanes (inputs + i)...), out + i);
    const int rest = numSamples - i;
    if (rest > 0)
        storeLanes (function (loadLanes (inputs + i, rest)...), out + i, rest);
}

inline FloatLanes absolute (FloatLanes x) noexcept
{
    return (FloatLanes) ((IntLanes) x & 0x7fffffff);
}

// The SSE minimum and maximum: a < b ? a : b and a > b ? a : b, so b where either is NaN.
inline FloatLanes sseMin (FloatLanes a, FloatLanes b) noexcept
{
    return _mm_min_ps (a, b);
}

inline FloatLanes sseMax (FloatLanes a, FloatLanes b) noexcept
{
    return _mm_max_ps (a, b);
}

// A stereo sample frame: the left channel in lane 0, the right in lane 1, zeros in the others.
inline FloatLanes frameAt (const float* left, const float* right, int index) noexcept
{
    // Each load clears the lanes above it already: no further step to zero lanes 2 and 3.
    return _mm_unpacklo_ps (_mm_load_ss (left + index), _mm_load_ss (right + index));
}

inline void storeFrame (FloatLanes frame, float* left, float* right, int index) noexcept
{
    left[index] = frame[0];
    right[index] = frame[1];
}

// Lanes 2 and 3 moved down to lanes 0 and 1.
inline FloatLanes upperHalf (FloatLanes lanes) noexcept
{
    return __builtin_shufflevector (lanes, lanes, 2, 3, 2, 3);
}

// Each side of a frame in the other's lane.
inline FloatLanes sidesSwapped (FloatLanes frame) noexcept
{
    return __builtin_shufflevector (frame, frame, 1, 0, 3, 2);
}
