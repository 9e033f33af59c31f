#include "processor/AirShelf.h"

#include "processor/DesignFrequency.h"
#include "processor/GlidingStages.h"

#include <algorithm>

void AirShelf::prepare (double newSampleRate, int numChannels) noexcept
{
    sampleRate = static_cast<float> (newSampleRate);
    numPreparedChannels = std::clamp (numChannels, 1, 2);

    gainRamp.reset (newSampleRate, kRampSeconds);
    gainRamp.setCurrentAndTargetValue (0.0f);

    setGainDb (0.0f);
    biquad.reset();
}

void AirShelf::setGainDb (float gainDb) noexcept
{
    // The framework's design raises any shelf below 2 Hz to 2 Hz, which at rates below 4 Hz
    // lies at or beyond half the rate. The design depends only on the frequency's share of the
    // rate, so there both are scaled up together.
    const auto frequency = limitDesignFrequency (kShelfFrequency, sampleRate);
    const auto scale = std::max (1.0f, kLowestDesignableShelfHz / frequency);

    biquad.setDesign (juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (
        sampleRate * scale,
        frequency * scale,
        kQ,
        juce::Decibels::decibelsToGain (gainDb)));
}

void AirShelf::advanceFrame() noexcept
{
    if (followRamp (gainRamp, currentGainDb))
        setGainDb (currentGainDb);
}

void AirShelf::process (juce::AudioBuffer<float>& buffer) noexcept
{
    processGlidingBiquad (*this, buffer);
}
