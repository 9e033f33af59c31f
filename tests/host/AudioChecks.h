/*
 * Counts the samples of every channel, from `start` on, that are not finite or are subnormal, and
 * takes the peak of the rest. peakDb clamps the peak at 1e-30, so silence gives about -600 dB
 * against a reference of 1, not minus infinity.
 */
#pragma once

#include "tests/support/SubnormalCheck.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace revozar::test
{
struct SampleCensus
{
    int nonFinite = 0;
    int subnormal = 0;
    float peak = 0.0f;
};

inline SampleCensus takeCensus (const juce::AudioBuffer<float>& buffer, int start = 0)
{
    SampleCensus census;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        for (int i = start; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (c, i);
            if (! std::isfinite (x))
                ++census.nonFinite;
            else if (isSubnormal (x))
                ++census.subnormal;
            else
                census.peak = std::max (census.peak, std::abs (x));
        }
    }
    return census;
}

inline float peakDb (float peak, float reference)
{
    return 20.0f * std::log10 (std::max (peak, 1.0e-30f) / reference);
}
} // namespace revozar::test
