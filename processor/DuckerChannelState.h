#pragma once

#include <cmath>

// Peak follower of one dry channel that keys the ducker.
struct DuckerChannelState
{
    // One-pole smoothing coefficient for a time constant in milliseconds.
    static float onePoleCoefficient (float milliseconds, float sampleRateHz) noexcept
    {
        return std::exp (-1.0f / (milliseconds * 0.001f * sampleRateHz));
    }

    float sampleRate = 44100.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float envelope = 0.0f;
};
