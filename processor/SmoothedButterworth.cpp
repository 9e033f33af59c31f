#include "processor/SmoothedButterworth.h"

#include "processor/DesignFrequency.h"
#include "processor/GlidingFilterBank.h"

#include <algorithm>

SmoothedButterworth::SmoothedButterworth (Kind kindToUse)
    : kind (kindToUse),
      coefficients (new juce::dsp::IIR::Coefficients<float>())
{
}

void SmoothedButterworth::prepare (double newSampleRate, int numChannels, float startCutoff)
{
    sampleRate = static_cast<float> (newSampleRate);
    filters.resize (static_cast<size_t> (std::max (1, numChannels)));

    cutoffRamp.reset (newSampleRate, kRampSeconds);
    cutoffRamp.setCurrentAndTargetValue (startCutoff);
    pendingTarget.store (startCutoff);

    for (auto& filter : filters)
        filter.coefficients = coefficients;

    setCutoff (startCutoff);

    // Resetting after the second-order coefficients are in place sizes each filter's state
    // now, so that the first processed sample does not allocate it.
    for (auto& filter : filters)
        filter.reset();
}

void SmoothedButterworth::setCutoff (float cutoffHz) noexcept
{
    using Designer = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto designed = limitDesignFrequency (cutoffHz, sampleRate);

    // Copied into the one shared coefficient object, which every filter points at.
    *coefficients = kind == Kind::highPass ? Designer::makeHighPass (sampleRate, designed, kQ)
                                           : Designer::makeLowPass (sampleRate, designed, kQ);
}

void SmoothedButterworth::setTargetCutoff (float cutoffHz) noexcept
{
    pendingTarget.store (cutoffHz);
}

void SmoothedButterworth::process (juce::AudioBuffer<float>& buffer) noexcept
{
    cutoffRamp.setTargetValue (pendingTarget.load());

    processGliding (buffer, cutoffRamp, currentCutoff, filters, [this] (float cutoff) noexcept { setCutoff (cutoff); });
}
