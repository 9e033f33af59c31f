#pragma once

#include "processor/FloatLanes.h"

// tanh of four floats at once, within 3.6e-7 of std::tanh relative to its value for every float
// that is not subnormal (-129 dB; the saturator's tests check it), as e / (e + 2) with
// e = e^2|x| - 1. That is 2^n e^r - 1, with n the nearest whole number to 2|x| / ln 2 so that
// |r| <= ln 2 / 2, and e^r - 1 a Taylor series, accurate relative to its value also where 2|x|,
// and with it e, is small.
// A NaN stays NaN; beyond 9.5 in magnitude the result is +-1, as a float rounds tanh there.
inline float4 tanhOf (float4 x) noexcept
{
    constexpr float kSaturatesAbove = 9.5f;
    constexpr float kLog2OfE = 1.44269504088896341f;
    // ln 2 in two parts, the first short enough that n times it is exact.
    constexpr float kLn2High = 0.693359375f;
    constexpr float kLn2Low = -2.12194440e-4f;
    constexpr int32_t kSignBit = (int32_t) 0x80000000u;
    constexpr int kExponentBias = 127;
    constexpr int kMantissaBits = 23;

    const float4 twoA = 2.0f * sseMin (broadcast (kSaturatesAbove), absolute (x));
    const IntLanes n = __builtin_convertvector (twoA * kLog2OfE + 0.5f, IntLanes);
    const float4 nAsFloat = __builtin_convertvector (n, float4);
    const float4 r = (twoA - nAsFloat * kLn2High) - nAsFloat * kLn2Low;

    // e^r - 1 = r (1 + r/2 + r^2/3! + ... + r^6/7!)
    float4 series = broadcast (1.0f / 5040.0f);
    series = series * r + 1.0f / 720.0f;
    series = series * r + 1.0f / 120.0f;
    series = series * r + 1.0f / 24.0f;
    series = series * r + 1.0f / 6.0f;
    series = series * r + 0.5f;
    series = series * r + 1.0f;
    const float4 twoToN = (float4) ((n + kExponentBias) << kMantissaBits);
    const float4 expMinusOne = twoToN * (series * r) + (twoToN - 1.0f);

    const float4 tanhOfMagnitude = expMinusOne / (expMinusOne + 2.0f);
    return (float4) ((IntLanes) tanhOfMagnitude | ((IntLanes) x & kSignBit));
}
