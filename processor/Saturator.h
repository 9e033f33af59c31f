#pragma once

#include "processor/RememberedConversion.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

// Soft clipper run at twice the sample rate, with a drive of 0 to +12 dB; skipped entirely
// while the warmth control is at or below 0.1 percent.
class Saturator
{
public:
    // Allocates the oversampler and all its buffers; never overlaps process.
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    // Warmth in percent, 0..100.
    void setDrive (float percent) noexcept;

    // Blocks longer than the prepared maximum are worked through in pieces that fit; channels
    // beyond those prepared are left alone.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    static float shape (float x) noexcept;

    bool isEnabled() const noexcept { return enabled; }
    float getDriveTarget() const noexcept { return driveRamp.getTargetValue(); }
    float getCurrentDrive() const noexcept { return driveRamp.getCurrentValue(); }

private:
    void processPiece (juce::dsp::AudioBlock<float> piece) noexcept;

    static constexpr size_t kOversamplingStages = 1; // one stage: two times
    static constexpr double kOversamplingFactor = 2.0;
    static constexpr float kRampSeconds = 0.002f;
    static constexpr float kMaxDriveDb = 12.0f;
    static constexpr float kEnableAbovePercent = 0.1f;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    size_t preparedChannels = 0;
    int maxPieceSize = 0;
    juce::SmoothedValue<float> driveRamp;
    RememberedConversion driveGainOfDecibels;
    bool enabled = false;
};
