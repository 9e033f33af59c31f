#pragma once

// Recursive filters for both sides of a stereo stage at once: the left side in lane 0 and the
// right side in lane 1 of one SSE register (lanes 2 and 3 ride along). Each lane does exactly
// what the single-channel block of the same design does, operation by operation, but without
// flushing: the owner runs with subnormals flushed to zero, where flushing changes no finite
// value, and clears states that became non-finite once per block instead.

#include "engine/blocks.h"

namespace reverb
{

// Four floats in one register; plain arithmetic on them compiles to SSE on every x86-64 CPU.
using lanes_f = float __attribute__ ((vector_size (16)));

inline lanes_f broadcast (float value) noexcept
{
    return lanes_f { value, value, value, value };
}

// Whether every lane holds a finite number: x - x is 0 there and NaN for infinities and NaN.
inline bool allFinite (lanes_f values) noexcept
{
    const lanes_f difference = values - values;
    return difference[0] == 0.0f && difference[1] == 0.0f && difference[2] == 0.0f && difference[3] == 0.0f;
}

// biquad_f's all-pass in every lane.
class stereobiquad_f
{
public:
    void setAllpass (float fc, float bw, float fs) noexcept
    {
        biquad_f design;
        design.setAllpass (fc, bw, fs);
        a1 = broadcast (design.getA1());
        a2 = broadcast (design.getA2());
        b0 = broadcast (design.getB0());
        b1 = broadcast (design.getB1());
        b2 = broadcast (design.getB2());
    }

    lanes_f process (lanes_f x) noexcept
    {
        const lanes_f y = ((b1 * x1 + b2 * x2) + b0 * x) - (a1 * y1 + a2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void mute() noexcept { x1 = x2 = y1 = y2 = lanes_f {}; }
    bool isFinite() const noexcept { return allFinite (x1) && allFinite (x2) && allFinite (y1) && allFinite (y2); }

    float getA1() const noexcept { return a1[0]; }
    float getA2() const noexcept { return a2[0]; }
    float getB0() const noexcept { return b0[0]; }
    float getB1() const noexcept { return b1[0]; }
    float getB2() const noexcept { return b2[0]; }

private:
    lanes_f a1 {}, a2 {}, b0 {}, b1 {}, b2 {};
    lanes_f x1 {}, x2 {}, y1 {}, y2 {};
};

// iir1st_f's low-pass or high-pass in every lane.
class stereoiir1st_f
{
public:
    void setLowpass (float fc, float fs) noexcept
    {
        iir1st_f design;
        design.setLowpass (fc, fs);
        adopt (design);
    }

    void setHighpass (float fc, float fs) noexcept
    {
        iir1st_f design;
        design.setHighpass (fc, fs);
        adopt (design);
    }

    lanes_f process (lanes_f x) noexcept
    {
        const lanes_f y = b0 * x + state;
        state = b1 * x + a1 * y;
        return y;
    }

    void mute() noexcept { state = lanes_f {}; }
    bool isFinite() const noexcept { return allFinite (state); }

    float getA1() const noexcept { return a1[0]; }
    float getB0() const noexcept { return b0[0]; }
    float getB1() const noexcept { return b1[0]; }

private:
    void adopt (const iir1st_f& design) noexcept
    {
        a1 = broadcast (design.getA1());
        b0 = broadcast (design.getB0());
        b1 = broadcast (design.getB1());
    }

    lanes_f a1 {}, b0 {}, b1 {};
    lanes_f state {};
};

} // namespace reverb
