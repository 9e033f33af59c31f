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

// Second order: y = b0 x + s1; s1 = (b1 x - a1 y) + s2; s2 = b2 x - a2 y.
class StereoBiquad
{
public:
    using Coefficients = std::array<float, 5>; // b0, b1, b2, a1, a2

    // From a design of the framework's ArrayCoefficients: b0, b1, b2, a0, a1, a2.
    void setDesign (const std::array<float, 6>& design) noexcept
    {
        coefficients = normalisedCoefficients (design);
        b0 = lanesOf (coefficients[0]);
        b1 = lanesOf (coefficients[1]);
        b2 = lanesOf (coefficients[2]);
        a1 = lanesOf (coefficients[3]);
        a2 = lanesOf (coefficients[4]);
    }

    const Coefficients& getCoefficients() const noexcept { return coefficients; }

    void reset() noexcept { s1 = s2 = FloatLanes {}; }

    FloatLanes process (FloatLanes x) noexcept
    {
        const FloatLanes y = b0 * x + s1;
        s1 = (b1 * x - a1 * y) + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // The right channel's state as it was in `earlier`: for blocks that run the left channel alone.
    void restoreRightChannel (const StereoBiquad& earlier) noexcept
    {
        s1[1] = earlier.s1[1];
        s2[1] = earlier.s2[1];
    }

private:
    Coefficients coefficients { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    FloatLanes b0 = lanesOf (1.0f), b1 {}, b2 {}, a1 {}, a2 {};
    FloatLanes s1 {}, s2 {};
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
        b0 = lanesOf (coefficients[0]);
        b1 = lanesOf (coefficients[1]);
        a1 = lanesOf (coefficients[2]);
    }

    const Coefficients& getCoefficients() const noexcept { return coefficients; }

    void reset() noexcept { s1 = FloatLanes {}; }

    FloatLanes process (FloatLanes x) noexcept
    {
        const FloatLanes y = b0 * x + s1;
        s1 = b1 * x - a1 * y;
        return y;
    }

private:
    Coefficients coefficients { 1.0f, 0.0f, 0.0f };
    FloatLanes b0 = lanesOf (1.0f), b1 {}, a1 {};
    FloatLanes s1 {};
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
        b0 = FloatLanes { first[0], first[0], second[0], second[0] };
        b1 = FloatLanes { first[1], first[1], second[1], second[1] };
        a1 = FloatLanes { first[2], first[2], second[2], second[2] };
    }

    const StereoFirstOrder::Coefficients& getFirstCoefficients() const noexcept { return first; }
    const StereoFirstOrder::Coefficients& getSecondCoefficients() const noexcept { return second; }

    void reset() noexcept { s1 = FloatLanes {}; }

    FloatLanes process (FloatLanes frame) noexcept
    {
        const FloatLanes x = __builtin_shufflevector (frame, frame, 0, 1, 0, 1);
        const FloatLanes y = b0 * x + s1;
        s1 = b1 * x - a1 * y;
        return y;
    }

private:
    StereoFirstOrder::Coefficients first { 1.0f, 0.0f, 0.0f }, second { 1.0f, 0.0f, 0.0f };
    FloatLanes b0 = lanesOf (1.0f), b1 {}, a1 {};
    FloatLanes s1 {};
};
