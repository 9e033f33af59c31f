#pragma once

#include "processor/DuckerChannelState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Lowers the wet signal while the dry signal is loud: a peak envelope of the dry signal, a
// threshold, a ratio with a soft knee and a smoothed gain shared by every wet channel.
// The processor writes the public settings before every process.
class FocusDucker
{
public:
    // May allocate. Leaves the calling thread with denormals flushed to zero.
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);

    // Ducks the wet channels that have a dry channel and a prepared state; others are left alone.
    void process (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& dry) noexcept;

    // Reduction in dB (before the ratio) for a level this many dB over the threshold.
    static float kneeDb (float overDb) noexcept;

    // Target gain for a key level, from the current settings.
    float targetGainFor (float level) const noexcept;

    float getGain() const noexcept { return gain; }

    std::vector<DuckerChannelState> channels;
    float sampleRate = 44100.0f;
    float thresholdDb = 0.0f;
    float thresholdGain = 1.0f;
    float ratio = 4.0f;
    float attackMs = 1.0f;

private:
    static constexpr float kPrepareAttackMs = 1.0f;
    static constexpr float kPrepareReleaseMs = 150.0f;
    static constexpr float kGainSmoothing = 0.995f;

    float gain = 1.0f;
};
