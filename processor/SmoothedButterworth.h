#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

// Second-order Butterworth cut filter (high-pass or low-pass) whose cutoff glides along a
// short linear ramp. The ramp advances once per sample frame, so every channel of a frame
// filters with the same cutoff.
class SmoothedButterworth
{
public:
    enum class Kind
    {
        highPass,
        lowPass
    };

    explicit SmoothedButterworth (Kind kindToUse);

    // May allocate; never overlaps process. The filter starts at `startCutoff`, without a glide.
    void prepare (double newSampleRate, int numChannels, float startCutoff = kInitialCutoff);

    // Designs the coefficients for a cutoff now; currentCutoff and the ramp are left alone.
    void setCutoff (float cutoffHz) noexcept;

    // Safe from any thread: the target reaches the ramp at the start of the next process.
    void setTargetCutoff (float cutoffHz) noexcept;

    // Filters the channels it was prepared for; any further channels are left alone.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    float getCurrentCutoff() const noexcept { return currentCutoff; }
    const juce::dsp::IIR::Coefficients<float>& getCoefficients() const noexcept { return *coefficients; }

private:
    static constexpr float kQ = 0.7071f;
    static constexpr float kRampSeconds = 0.002f;
    static constexpr float kInitialCutoff = 20000.0f;

    const Kind kind;
    float sampleRate = 44100.0f;
    float currentCutoff = kInitialCutoff;
    // Written by any thread, read by the audio thread at the start of each process.
    std::atomic<float> pendingTarget { kInitialCutoff };
    static_assert (std::atomic<float>::is_always_lock_free);
    juce::SmoothedValue<float> cutoffRamp;
    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
    std::vector<juce::dsp::IIR::Filter<float>> filters;
};
