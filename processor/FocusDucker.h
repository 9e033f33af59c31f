#pragma once

#include "processor/DuckerChannelState.h"
#include "processor/FloatLanes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Lowers the wet signal while the dry signal is loud: a peak envelope of the dry signal, a
// threshold, a ratio with a soft knee and a smoothed gain shared by every wet channel.
// The processor writes the public settings before every process.
class FocusDucker
{
public:
    class FrameGains;

    // May allocate. Leaves the calling thread with denormals flushed to zero.
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);

    // Ducks the wet channels that have a dry channel and a prepared state (at most two); others
    // are left alone.
    void process (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& dry) noexcept;

    // For loops that run the ducker together with other stages: the gains of a block's frames
    // from the current settings and state, keyed by one channel or two. The state goes back with
    // finishFrames.
    FrameGains startFrames (int numKeyChannels) const noexcept;
    void finishFrames (const FrameGains& frames) noexcept;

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
    static float targetGain (float level, float thresholdGain, float thresholdDb, float ratio) noexcept
    {
        return level > thresholdGain ? gainOverThreshold (level, thresholdDb, ratio) : 1.0f;
    }
    static float gainOverThreshold (float level, float thresholdDb, float ratio) noexcept;

    static constexpr float kPrepareAttackMs = 1.0f;
    static constexpr float kPrepareReleaseMs = 150.0f;
    static constexpr float kGainSmoothing = 0.995f;

    float gain = 1.0f;
};

// The ducker's work for one frame after another: both key channels' envelopes in the lanes of one
// register, then the smoothed gain. A single key channel runs in both lanes, and only the left
// one is kept.
class FocusDucker::FrameGains
{
public:
    // The gain for the next frame, from that frame of the dry key.
    float next (float4 key) noexcept
    {
        // Both ways of following are worked out and one is kept, so that the choice does not lie
        // on the path from one envelope to the next.
        const float4 x = absolute (key);
        const float4 attacked = (1.0f - attack) * x + attack * envelope;
        const float4 released = (1.0f - release) * x + release * envelope;
        envelope = envelope < x ? attacked : released;

        // std::max (std::max (0, left), right), NaN included; a lone key channel runs in both
        // lanes alike, so that it gives its own level.
        const float4 left = sseMax (envelope, float4 {});
        const float level = sseMax (sidesSwapped (envelope), left)[0];

        gain = targetGain (level, thresholdGain, thresholdDb, ratio) * kNewGainWeight + gain * kGainSmoothing;
        return gain;
    }

private:
    friend class FocusDucker;
    static constexpr float kNewGainWeight = 1.0f - kGainSmoothing;

    float4 attack, release, envelope;
    float thresholdGain, thresholdDb, ratio;
    float gain;
    bool stereoKey;
};
