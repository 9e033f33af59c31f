#pragma once

// Recursive filters for both sides of a stereo stage at once: the left side in lane 0 and the
// right side in lane 1 of one SSE register (lanes 2 and 3 ride along). Each lane does exactly
// what the single-channel block of the same design does, operation by operation, but without
// flushing: the owner runs with subnormals flushed to zero, where flushing changes no finite
// value, and clears states that became non-finite once per block instead.

#include "engine/blocks.h"

#include <cstdint>

namespace reverb
{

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

    float4 process (float4 x) noexcept
    {
        const float4 y = ((b1 * x1 + b2 * x2) + b0 * x) - (a1 * y1 + a2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void mute() noexcept { x1 = x2 = y1 = y2 = float4 {}; }
    bool isFinite() const noexcept { return allFinite (x1, x2, y1, y2); }

    float getA1() const noexcept { return a1[0]; }
    float getA2() const noexcept { return a2[0]; }
    float getB0() const noexcept { return b0[0]; }
    float getB1() const noexcept { return b1[0]; }
    float getB2() const noexcept { return b2[0]; }

private:
    float4 a1 {}, a2 {}, b0 {}, b1 {}, b2 {};
    float4 x1 {}, x2 {}, y1 {}, y2 {};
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

    float4 process (float4 x) noexcept
    {
        const float4 y = b0 * x + state;
        state = b1 * x + a1 * y;
        return y;
    }

    void mute() noexcept { state = float4 {}; }
    bool isFinite() const noexcept { return allFinite (state); }

    float getA1() const noexcept { return a1[0]; }
    float getB0() const noexcept { return b0[0]; }
    float getB1() const noexcept { return b1[0]; }

private:
    friend class stereocascade_f;

    void adopt (const iir1st_f& design) noexcept
    {
        a1 = broadcast (design.getA1());
        b0 = broadcast (design.getB0());
        b1 = broadcast (design.getB1());
    }

    float4 a1 {}, b0 {}, b1 {};
    float4 state {};
};

// Two stereoiir1st_f in series, run in one register: the first filter in lanes 0 and 1, the
// second in lanes 2 and 3 a sample behind, taking the first filter's output of the previous
// step, so that one set of operations advances both. Each lane still does what its filter does.
class stereocascade_f
{
public:
    stereocascade_f (const stereoiir1st_f& first, const stereoiir1st_f& second) noexcept
        : a1 (lowAndHigh (first.a1, second.a1)),
          b0 (lowAndHigh (first.b0, second.b0)),
          b1 (lowAndHigh (first.b1, second.b1)),
          state (lowAndHigh (first.state, second.state))
    {
    }

    // The first sample of a run: the second filter has nothing to take yet.
    void start (float4 x) noexcept
    {
        const float4 previousState = state;
        step (lowAndHigh (x, x));
        state = lowAndHigh (state, highHalf (previousState));
    }

    // Every further sample; returns the second filter's output for the previous sample.
    float4 process (float4 x) noexcept { return step (lowAndHigh (x, firstOutput)); }

    // The end of a run: the second filter takes the first one's last output; returns its output.
    float4 finish() noexcept
    {
        const float4 previousState = state;
        const float4 y = step (lowAndHigh (firstOutput, firstOutput));
        state = lowAndHigh (previousState, highHalf (state));
        return y;
    }

    // Hands the states back after a run.
    void split (stereoiir1st_f& first, stereoiir1st_f& second) const noexcept
    {
        first.state = state;
        second.state = highHalf (state);
    }

private:
    // Lanes 0 and 1 of a, then lanes 0 and 1 of b.
    static float4 lowAndHigh (float4 a, float4 b) noexcept { return __builtin_shufflevector (a, b, 0, 1, 4, 5); }
    // Lanes 2 and 3 moved to lanes 0 and 1.
    static float4 highHalf (float4 a) noexcept { return __builtin_shufflevector (a, a, 2, 3, 2, 3); }

    float4 step (float4 x) noexcept
    {
        const float4 y = b0 * x + state;
        state = b1 * x + a1 * y;
        firstOutput = y;
        return highHalf (y);
    }

    float4 a1, b0, b1;
    float4 state;
    float4 firstOutput {};
};

} // namespace reverb
