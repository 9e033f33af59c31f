#pragma once

#include "processor/FloatLanes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <utility>

// The framework's IIR filter, inline and with both channels of a frame in one register: the same
// coefficients (the framework's designs, normalised as its coefficient object normalises them)
// and the same arithmetic in the same order as its processSample, channel by channel.

// The design's values divided by a0, which is left out: each multiplied by 1 / a0, or by 0 where
// a0 is about 0, as the framework's coefficient object stores them.
template <size_t DesignSize>
std::array<float, DesignSize - 1> normalisedCoefficients (const std::array<float, DesignSize>& design) noexcept
{
    constexpr size_t a0Index = DesignSize / 2;
    const float a0 = design[a0Index];
    const float a0Inverse = ! juce::approximatelyEqual (a0, 0.0f) ? 1.0f / a0 : 0.0f;

    // Written out value by value: a loop that skips a0 costs more than the design itself.
    return [&]<size_t... Index> (std::index_sequence<Index...>) noexcept
    {
        return std::array<float, DesignSize - 1> { (design[Index < a0Index ? Index : Index + 1] * a0Inverse)... };
    }(std::make_index_sequence<DesignSize - 1>());
}

// Second-order sections in the lanes of one register, with the framework's arithmetic:
// y = b0 x + s1; s1 = (b1 x - a1 y) + s2; s2 = b2 x - a2 y.
struct BiquadLanes
{
    float4 process (float4 x) noexcept
    {
        const float4 y = b0 * x + s1;
        s1 = (b1 * x - a1 * y) + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    float4 b0 = broadcast (1.0f), b1 {}, b2 {}, a1 {}, a2 {};
    float4 s1 {}, s2 {};
};

// A second-order section on both channels of a frame.
class StereoBiquad
{
public:
    using Coefficients = std::array<float, 5>; // b0, b1, b2, a1, a2

    // From a design of the framework's ArrayCoefficients: b0, b1, b2, a0, a1, a2.
    void setDesign (const std::array<float, 6>& design) noexcept
    {
        coefficients = normalisedCoefficients (design);
        lanes.b0 = broadcast (coefficients[0]);
        lanes.b1 = broadcast (coefficients[1]);
        lanes.b2 = broadcast (coefficients[2]);
        lanes.a1 = broadcast (coefficients[3]);
        lanes.a2 = broadcast (coefficients[4]);
    }

    const Coefficients& getCoefficients() const noexcept { return coefficients; }

    void reset() noexcept { lanes.s1 = lanes.s2 = float4 {}; }

    float4 process (float4 x) noexcept { return lanes.process (x); }

    // The right channel's state as it was in `earlier`: for blocks that run the left channel alone.
    void restoreRightChannel (const StereoBiquad& earlier) noexcept
    {
        lanes.s1[1] = earlier.lanes.s1[1];
        lanes.s2[1] = earlier.lanes.s2[1];
    }

    // Runs `first` and then `second` over the frames [begin, end): `input (i)` gives frame i to
    // the first, `output (i, y)` takes what the second gave for it. Over a run of frames both
    // share one register, the first in lanes 0 and 1 and the second, a frame behind, in lanes 2
    // and 3, so that one set of operations serves both; each still does its own arithmetic.
    // Both are called for the frames in order, output a frame after input, so that output may
    // write where input has read.
    template <typename Input, typename Output>
    friend forcedinline void runInSeries (StereoBiquad& first, StereoBiquad& second, int begin, int end, Input&& input, Output&& output) noexcept
    {
        if (begin == end)
            return;

        float4 firstOut = first.process (input (begin));
        if (end - begin > 1)
        {
            BiquadLanes both = lanesSideBySide (first.lanes, second.lanes);
            for (int i = begin + 1; i < end; ++i)
            {
                const float4 out = both.process (__builtin_shufflevector (input (i), firstOut, 0, 1, 4, 5));
                output (i - 1, upperHalf (out));
                firstOut = out;
            }
            first.lanes = lowerLanesOf (both, first.lanes);
            second.lanes = upperLanesOf (both, second.lanes);
        }
        output (end - 1, second.process (firstOut));
    }

private:
    template <typename Pick>
    static BiquadLanes combined (const BiquadLanes& a, const BiquadLanes& b, Pick&& pick) noexcept
    {
        return { pick (a.b0, b.b0), pick (a.b1, b.b1), pick (a.b2, b.b2), pick (a.a1, b.a1), pick (a.a2, b.a2),
                 pick (a.s1, b.s1), pick (a.s2, b.s2) };
    }

    // Lanes 0 and 1 of `low` and of `high`, side by side.
    static BiquadLanes lanesSideBySide (const BiquadLanes& low, const BiquadLanes& high) noexcept
    {
        return combined (low, high, [] (float4 l, float4 h) noexcept { return __builtin_shufflevector (l, h, 0, 1, 4, 5); });
    }

    // Lanes 0 and 1 of `both`, lanes 2 and 3 from `rest`.
    static BiquadLanes lowerLanesOf (const BiquadLanes& both, const BiquadLanes& rest) noexcept
    {
        return combined (both, rest, [] (float4 b, float4 r) noexcept { return __builtin_shufflevector (b, r, 0, 1, 6, 7); });
    }

    // Lanes 2 and 3 of `both` moved down to 0 and 1, lanes 2 and 3 from `rest`.
    static BiquadLanes upperLanesOf (const BiquadLanes& both, const BiquadLanes& rest) noexcept
    {
        return combined (both, rest, [] (float4 b, float4 r) noexcept { return __builtin_shufflevector (b, r, 2, 3, 6, 7); });
    }

    Coefficients coefficients { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    BiquadLanes lanes;
};

// First order: y = b0 x + s1; s1 = b1 x - a1 y.
class StereoFirstOrder
{
public:
    using Coefficients = std::array<float, 3>; // b0, b1, a1

    // From a design of the framework's ArrayCoefficients: b0, b1, a0, a1.
    void setDesign (const std::array<float, 4>& design) noexcept
    {
        coefficients = normalisedCoefficients (design);
        b0 = broadcast (coefficients[0]);
        b1 = broadcast (coefficients[1]);
        a1 = broadcast (coefficients[2]);
    }

    const Coefficients& getCoefficients() const noexcept { return coefficients; }

    void reset() noexcept { s1 = float4 {}; }

    float4 process (float4 x) noexcept
    {
        const float4 y = b0 * x + s1;
        s1 = b1 * x - a1 * y;
        return y;
    }

private:
    Coefficients coefficients { 1.0f, 0.0f, 0.0f };
    float4 b0 = broadcast (1.0f), b1 {}, a1 {};
    float4 s1 {};
};

// Two first-order filters on the same stereo signal, side by side in one register: the frame
// (lanes 0 and 1) comes out of the first in lanes 0 and 1 and out of the second in lanes 2 and 3.
class StereoFirstOrderPair
{
public:
    void setDesigns (const std::array<float, 4>& firstDesign, const std::array<float, 4>& secondDesign) noexcept
    {
        first = normalisedCoefficients (firstDesign);
        second = normalisedCoefficients (secondDesign);
        b0 = float4 { first[0], first[0], second[0], second[0] };
        b1 = float4 { first[1], first[1], second[1], second[1] };
        a1 = float4 { first[2], first[2], second[2], second[2] };
    }

    const StereoFirstOrder::Coefficients& getFirstCoefficients() const noexcept { return first; }
    const StereoFirstOrder::Coefficients& getSecondCoefficients() const noexcept { return second; }

    void reset() noexcept { s1 = float4 {}; }

    float4 process (float4 frame) noexcept
    {
        const float4 x = __builtin_shufflevector (frame, frame, 0, 1, 0, 1);
        const float4 y = b0 * x + s1;
        s1 = b1 * x - a1 * y;
        return y;
    }

private:
    StereoFirstOrder::Coefficients first { 1.0f, 0.0f, 0.0f }, second { 1.0f, 0.0f, 0.0f };
    float4 b0 = broadcast (1.0f), b1 {}, a1 {};
    float4 s1 {};
};
