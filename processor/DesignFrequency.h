#pragma once

#include <algorithm>

// The bilinear designs break down at half the sample rate (the warped frequency goes to
// infinity), and the cut-filter targets reach 20 kHz whatever the rate. At the other end a
// second-order section in single precision loses its poles to rounding once the frequency lies
// far below the rate: from about 1/20000 of it (a 20 Hz cut at 384 kHz) the pole pair sits on
// the unit circle or outside it. Every designed frequency is kept between these limits; from
// 44.1 to 192 kHz the 20 Hz to 20 kHz targets and the 10 kHz shelf lie within them, so they
// change nothing there.
inline constexpr float kMinDesignFrequencyRatio = 1.0e-4f;
inline constexpr float kMaxDesignFrequencyRatio = 0.49f;

inline float limitDesignFrequency (float frequencyHz, float sampleRate) noexcept
{
    return std::clamp (frequencyHz, kMinDesignFrequencyRatio * sampleRate, kMaxDesignFrequencyRatio * sampleRate);
}
