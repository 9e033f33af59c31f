#pragma once

#include "processor/RampTarget.h"
#include "processor/StereoFilters.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// Second-order Butterworth cut filter (high-pass or low-pass) on a stereo signal whose cutoff
// glides along a short linear ramp. The ramp advances once per sample frame, so both channels of
// a frame filter with the same cutoff.
class SmoothedButterworth
{
public:
    enum class Kind
    {
        highPass,
        lowPass
    };

    explicit SmoothedButterworth (Kind kindToUse);

    // Filters one channel or two (`numChannels` is limited to that). Never overlaps process.
    // The filter starts at `startCutoff`, without a glide.
    void prepare (double newSampleRate, int numChannels, float startCutoff = kInitialCutoff) noexcept;

    // Designs the coefficients for a cutoff now; currentCutoff and the ramp are left alone.
    void setCutoff (float cutoffHz) noexcept;

    // Safe from any thread: the target reaches the ramp at the start of the next block.
    void setTargetCutoff (float cutoffHz) noexcept;

    // Filters the channels it was prepared for; any further channels are left alone.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    float getCurrentCutoff() const noexcept { return currentCutoff; }
    const StereoBiquad::Coefficients& getCoefficients() const noexcept { return biquad.getCoefficients(); }

    // For loops that run this filter together with other stages, frame by frame (see
    // runGlidingFrames): takeTarget once at the start of a block, then per frame advanceFrame
    // while gliding, and filter() for the sample frames themselves.
    void takeTarget() noexcept { setRampTarget (cutoffRamp, pendingTarget.load()); }
    bool isGliding() const noexcept { return cutoffRamp.isSmoothing(); }
    void advanceFrame() noexcept;
    StereoBiquad& filter() noexcept { return biquad; }
    int getNumChannels() const noexcept { return numPreparedChannels; }

private:
    static constexpr float kQ = 0.7071f;
    static constexpr float kRampSeconds = 0.002f;
    static constexpr float kInitialCutoff = 20000.0f;

    const Kind kind;
    float sampleRate = 44100.0f;
    float currentCutoff = kInitialCutoff;
    // Written by any thread, read by the audio thread at the start of each block.
    std::atomic<float> pendingTarget { kInitialCutoff };
    static_assert (std::atomic<float>::is_always_lock_free);
    juce::SmoothedValue<float> cutoffRamp;
    StereoBiquad biquad;
    int numPreparedChannels = 2;
};
