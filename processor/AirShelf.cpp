#include "processor/AirShelf.h"

#include "processor/DesignFrequency.h"
#include "processor/GlidingFilterBank.h"

#include <algorithm>

void AirShelf::prepare (double newSampleRate, int numChannels)
{
    sampleRate = static_cast<float> (newSampleRate);
    filters.resize (static_cast<size_t> (std::max (1, numChannels)));

    gainRamp.reset (newSampleRate, kRampSeconds);
    gainRamp.setCurrentAndTargetValue (0.0f);

    setGainDb (0.0f);

    // Resetting after the second-order coefficients are in place sizes each filter's state
    // now, so that the first processed sample does not allocate it.
    for (auto& filter : filters)
        filter.reset();
}

void AirShelf::setGainDb (float gainDb) noexcept
{
    // The framework's design raises any shelf below 2 Hz to 2 Hz, which at rates below 4 Hz
    // lies at or beyond half the rate. The design depends only on the frequency's share of the
    // rate, so there both are scaled up together.
    const auto frequency = limitDesignFrequency (kShelfFrequency, sampleRate);
    const auto scale = std::max (1.0f, kLowestDesignableShelfHz / frequency);

    const auto designed = juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (
        sampleRate * scale,
        frequency * scale,
        kQ,
        juce::Decibels::decibelsToGain (gainDb));

    for (auto& filter : filters)
        *filter.coefficients = designed;
}

void AirShelf::process (juce::AudioBuffer<float>& buffer) noexcept
{
    processGliding (buffer, gainRamp, currentGainDb, filters, [this] (float gainDb) noexcept { setGainDb (gainDb); });
}
