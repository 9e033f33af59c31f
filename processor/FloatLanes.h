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

inline FloatLanes absolute (FloatLanes x) noexcept
{
    return (FloatLanes) ((IntLanes) x & 0x7fffffff);
}

// The larger of a and b in every lane as std::max (a, b) gives it: b when a < b, otherwise a.
inline FloatLanes larger (FloatLanes a, FloatLanes b) noexcept
{
    return a < b ? b : a;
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
    return FloatLanes { left[index], right[index], 0.0f, 0.0f };
}

inline void storeFrame (FloatLanes frame, float* left, float* right, int index) noexcept
{
    left[index] = frame[0];
    right[index] = frame[1];
}

// Each side of a frame in the other's lane.
inline FloatLanes sidesSwapped (FloatLanes frame) noexcept
{
    return __builtin_shufflevector (frame, frame, 1, 0, 3, 2);
}
