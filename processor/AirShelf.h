#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// High shelf at 10 kHz whose gain (in dB) glides over 2 ms, one step per sample frame.
class AirShelf
{
public:
    // May allocate; never overlaps process.
    void prepare (double newSampleRate, int numChannels);

    // Designs the shelf for a gain now; currentGainDb and the ramp are left alone.
    void setGainDb (float gainDb) noexcept;

    void setTargetGainDb (float gainDb) noexcept { gainRamp.setTargetValue (gainDb); }

    // Filters the channels it was prepared for; any further channels are left alone.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    float getCurrentGainDb() const noexcept { return currentGainDb; }
    const juce::dsp::IIR::Coefficients<float>& getCoefficients (int channel) const noexcept
    {
        return *filters[static_cast<size_t> (channel)].coefficients;
    }

private:
    static constexpr float kShelfFrequency = 10000.0f;
    static constexpr float kLowestDesignableShelfHz = 2.0f;
    static constexpr float kQ = 0.7071f;
    static constexpr float kRampSeconds = 0.002f;

    float sampleRate = 44100.0f;
    float currentGainDb = 0.0f;
    juce::SmoothedValue<float> gainRamp;
    std::vector<juce::dsp::IIR::Filter<float>> filters;
};
