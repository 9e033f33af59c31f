#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <bit>
#include <cmath>
#include <cstdint>

// A NaN or an infinity that reaches a filter, an envelope or the reverb stays in its state for
// good. The scan looks for the all-ones exponent of such samples: adding one to the exponent
// field carries into the top bit only there, so one OR over the block tells. Whole strides of a
// fixed length let the compiler vectorise the scan, so a clean block costs next to nothing.
inline bool hasNonFiniteSample (const float* samples, int numSamples) noexcept
{
    constexpr uint32_t exponentBits = 0x7f800000u;
    constexpr uint32_t exponentOne = 0x00800000u;
    constexpr uint32_t carryBit = 0x80000000u;
    constexpr int stride = 16;

    uint32_t flags = 0;
    int i = 0;
    for (; i + stride <= numSamples; i += stride)
        for (int j = 0; j < stride; ++j)
            flags |= (std::bit_cast<uint32_t> (samples[i + j]) & exponentBits) + exponentOne;
    for (; i < numSamples; ++i)
        flags |= (std::bit_cast<uint32_t> (samples[i]) & exponentBits) + exponentOne;

    return (flags & carryBit) != 0;
}

// Replaces every NaN and infinity in the buffer by silence; finite samples stay as they are.
inline void silenceNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        if (! hasNonFiniteSample (buffer.getReadPointer (channel), buffer.getNumSamples()))
            continue;

        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}
