#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <vector>

// Runs one filter per channel over a buffer while a design parameter (a cutoff, a gain) may
// glide. During the glide every sample frame takes one ramp step, the same for all channels;
// once the ramp stands, the channels run one after another. Whenever the ramp's value differs
// from `designedValue`, that becomes the value and `design` redesigns the filters for it.
// Channels beyond the filters are left alone.
template <typename Design>
void processGliding (juce::AudioBuffer<float>& buffer,
                     juce::SmoothedValue<float>& ramp,
                     float& designedValue,
                     std::vector<juce::dsp::IIR::Filter<float>>& filters,
                     Design&& design) noexcept
{
    const auto follow = [&] (float value)
    {
        if (value != designedValue)
        {
            designedValue = value;
            design (value);
        }
    };

    const auto numChannels = std::min (buffer.getNumChannels(), static_cast<int> (filters.size()));
    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    auto i = 0;
    for (; i < numSamples && ramp.isSmoothing(); ++i)
    {
        follow (ramp.getNextValue());

        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel][i] = filters[static_cast<size_t> (channel)].processSample (channels[channel][i]);
    }

    if (i == numSamples)
        return;

    follow (ramp.getNextValue());

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& filter = filters[static_cast<size_t> (channel)];
        auto* samples = channels[channel];

        for (int j = i; j < numSamples; ++j)
            samples[j] = filter.processSample (samples[j]);
    }
}
