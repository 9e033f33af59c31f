/*
 * Keeps a pending cutoff that any thread may write. process moves it into the linear ramp at the
 * start of each block, then runs the biquad frame by frame, redesigning coefficients while the
 * cutoff glides.
 */
#include "processor/SmoothedButterworth.h"

#include "processor/DesignFrequency.h"
#include "processor/GlidingStages.h"

#include <algorithm>

SmoothedButterworth::SmoothedButterworth (Kind kindToUse) : kind (kindToUse)
{
}

void SmoothedButterworth::prepare (double newSampleRate, int numChannels, float startCutoff) noexcept
{
    sampleRate = static_cast<float> (newSampleRate);
    // More than two channels are cut to two, and zero becomes one.
    numPreparedChannels = std::clamp (numChannels, 1, 2);

    cutoffRamp.reset (newSampleRate, kRampSeconds);
    cutoffRamp.setCurrentAndTargetValue (startCutoff);
    pendingTarget.store (startCutoff);

    setCutoff (startCutoff);
    // Clears the filter's memory after the design, so a new preparation starts from silence.
    biquad.reset();
}

void SmoothedButterworth::setCutoff (float cutoffHz) noexcept
{
    using Designer = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto designed = limitDesignFrequency (cutoffHz, sampleRate);

    biquad.setDesign (kind == Kind::highPass ? Designer::makeHighPass (sampleRate, designed, kQ)
                                             : Designer::makeLowPass (sampleRate, designed, kQ));
}

void SmoothedButterworth::setTargetCutoff (float cutoffHz) noexcept
{
    pendingTarget.store (cutoffHz);
}

void SmoothedButterworth::advanceFrame() noexcept
{
    // The coefficients are redesigned only when followRamp returns true.
    if (followRamp (cutoffRamp, currentCutoff))
        setCutoff (currentCutoff);
}

void SmoothedButterworth::process (juce::AudioBuffer<float>& buffer) noexcept
{
    // The target has to be taken before filtering, so a change arrives at the block's first frame.
    takeTarget();
    processGlidingBiquad (*this, buffer);
}
