#include "processor/FocusDucker.h"

#include <algorithm>
#include <cmath>

namespace
{
// Above this many dB over the threshold the reduction is linear (over - kKneeOffsetDb).
constexpr float kKneeEndDb = 6.0f;
constexpr float kKneeOffsetDb = 3.0f;
} // namespace

void FocusDucker::prepare (double newSampleRate, int /*maximumBlockSize*/, int numChannels)
{
    sampleRate = static_cast<float> (newSampleRate);
    channels.resize (static_cast<size_t> (std::max (1, numChannels)));

    for (auto& state : channels)
    {
        state.sampleRate = sampleRate;
        state.attackCoef = DuckerChannelState::onePoleCoefficient (kPrepareAttackMs, sampleRate);
        state.releaseCoef = DuckerChannelState::onePoleCoefficient (kPrepareReleaseMs, sampleRate);
        state.envelope = 0.0f;
    }

    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
    gain = 1.0f;
}

float FocusDucker::kneeDb (float overDb) noexcept
{
    if (overDb >= kKneeEndDb)
        return overDb - kKneeOffsetDb;

    // Quadratic knee meeting the straight part at 6 dB with the same value (3 dB) and the
    // same slope, so the gain has no step where the knee ends.
    return overDb * overDb / (4.0f * kKneeOffsetDb);
}

float FocusDucker::targetGainFor (float level) const noexcept
{
    if (! (level > thresholdGain))
        return 1.0f;

    const auto overDb = juce::Decibels::gainToDecibels (level) - thresholdDb;
    return juce::Decibels::decibelsToGain (-(kneeDb (overDb) * (1.0f - 1.0f / ratio)));
}

void FocusDucker::process (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& dry) noexcept
{
    const auto numChannels = std::min ({ wet.getNumChannels(), dry.getNumChannels(), static_cast<int> (channels.size()) });
    const auto numSamples = wet.getNumSamples();
    const auto newGainWeight = 1.0f - kGainSmoothing;
    const auto* const* drySamples = dry.getArrayOfReadPointers();
    auto* const* wetSamples = wet.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        auto level = 0.0f;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto& state = channels[static_cast<size_t> (channel)];
            const auto x = std::abs (drySamples[channel][i]);
            const auto coef = state.envelope < x ? state.attackCoef : state.releaseCoef;
            state.envelope = (1.0f - coef) * x + coef * state.envelope;
            level = std::max (level, state.envelope);
        }

        gain = targetGainFor (level) * newGainWeight + gain * kGainSmoothing;

        for (int channel = 0; channel < numChannels; ++channel)
            wetSamples[channel][i] *= gain;
    }
}
