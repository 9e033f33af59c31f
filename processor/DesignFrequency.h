#pragma once

#include <algorithm>

// The bilinear designs break down at half the sample rate (the warped frequency goes to
// infinity), and the cut-filter targets reach 20 kHz whatever the rate. Every designed
// frequency is kept just below Nyquist; at 44.1 kHz and above the limit lies beyond 20 kHz,
// so it changes nothing there.
inline constexpr float kMaxDesignFrequencyRatio = 0.49f;

inline float limitDesignFrequency (float frequencyHz, float sampleRate) noexcept
{
    return std::min (frequencyHz, kMaxDesignFrequencyRatio * sampleRate);
}
