#pragma once

#include "processor/RampTarget.h"
#include "processor/StereoFilters.h"

#include <juce_dsp/juce_dsp.h>

// High shelf at 10 kHz on a stereo signal whose gain (in dB) glides over 2 ms, one step per
// sample frame.
class AirShelf
{
public:
    // Filters one channel or two (`numChannels` is limited to that). Never overlaps process.
    void prepare (double newSampleRate, int numChannels) noexcept;

    // Designs the shelf for a gain now; currentGainDb and the ramp are left alone.
    void setGainDb (float gainDb) noexcept;

    void setTargetGainDb (float gainDb) noexcept { setRampTarget (gainRamp, gainDb); }

    // Filters the channels it was prepared for; any further channels are left alone.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    float getCurrentGainDb() const noexcept { return currentGainDb; }
    const StereoBiquad::Coefficients& getCoefficients() const noexcept { return biquad.getCoefficients(); }

    // For loops that run the shelf together with other stages, frame by frame (see
    // runGlidingFrames).
    bool isGliding() const noexcept { return gainRamp.isSmoothing(); }
    void advanceFrame() noexcept;
    StereoBiquad& filter() noexcept { return biquad; }
    int getNumChannels() const noexcept { return numPreparedChannels; }

private:
    static constexpr float kShelfFrequency = 10000.0f;
    static constexpr float kLowestDesignableShelfHz = 2.0f;
    static constexpr float kQ = 0.7071f;
    static constexpr float kRampSeconds = 0.002f;

    float sampleRate = 44100.0f;
    float currentGainDb = 0.0f;
    juce::SmoothedValue<float> gainRamp;
    StereoBiquad biquad;
    int numPreparedChannels = 2;
};
