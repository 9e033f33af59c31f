/*
 * Computes the ducking gain: each key channel has a peak envelope with its own attack and release
 * coefficients, and a soft-knee reduction above the threshold is smoothed into one gain. prepare
 * sizes the channel states and clears their envelopes. process, or a caller's own loop, copies the
 * state into a FrameGains with startFrames, steps it once per frame, and writes it back with
 * finishFrames. The coefficients come from fixed times at prepare, not from attackMs.
 */
#include "processor/FocusDucker.h"

#include "processor/StereoChannels.h"

#include <algorithm>
#include <cmath>

namespace
{
// Above this many dB over the threshold the reduction is linear (over - kKneeOffsetDb).
constexpr float kKneeEndDb = 6.0f;
// Half the knee's width: the quadratic part covers 0 to 6 dB over the threshold.
constexpr float kKneeOffsetDb = 3.0f;
} // namespace

void FocusDucker::prepare (double newSampleRate, int /*maximumBlockSize*/, int numChannels)
{
    sampleRate = static_cast<float> (newSampleRate);
    channels.resize (static_cast<size_t> (std::max (1, numChannels)));

    for (auto& state : channels)
    {
        state.sampleRate = sampleRate;
        // Both coefficients come from the fixed prepare times, so later changes to attackMs do not
        // reach them here.
        state.attackCoef = DuckerChannelState::onePoleCoefficient (kPrepareAttackMs, sampleRate);
        state.releaseCoef = DuckerChannelState::onePoleCoefficient (kPrepareReleaseMs, sampleRate);
        state.envelope = 0.0f;
    }

    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
    // Starts with no reduction.
    gain = 1.0f;
}

float FocusDucker::kneeDb (float overDb) noexcept
{
    // At 6 dB over, the quadratic gives 36 / 12 = 3 dB, which matches 6 - 3 from the straight
    // part.
    if (overDb >= kKneeEndDb)
        return overDb - kKneeOffsetDb;

    // Quadratic knee meeting the straight part at 6 dB with the same value (3 dB) and the
    // same slope, so the gain has no step where the knee ends.
    return overDb * overDb / (4.0f * kKneeOffsetDb);
}

float FocusDucker::gainOverThreshold (float level, float thresholdDb, float ratio) noexcept
{
    const auto overDb = juce::Decibels::gainToDecibels (level) - thresholdDb;
    // Worked example with ratio 4 at 10 dB over: the knee gives 7 dB, times 0.75 is 5.25 dB of
    // reduction, so the gain is about 0.547.
    return juce::Decibels::decibelsToGain (-(kneeDb (overDb) * (1.0f - 1.0f / ratio)));
}

float FocusDucker::targetGainFor (float level) const noexcept
{
    return targetGain (level, thresholdGain, thresholdDb, ratio);
}

FocusDucker::FrameGains FocusDucker::startFrames (int numKeyChannels) const noexcept
{
    const auto& left = channels.front();
    // A mono key reads the left state into both lanes; finishFrames then writes back only lane 0.
    const auto& right = numKeyChannels > 1 ? channels[1] : left;

    FrameGains frames;
    frames.attack = float4 { left.attackCoef, right.attackCoef, 0.0f, 0.0f };
    frames.release = float4 { left.releaseCoef, right.releaseCoef, 0.0f, 0.0f };
    frames.envelope = float4 { left.envelope, right.envelope, 0.0f, 0.0f };
    frames.thresholdGain = thresholdGain;
    frames.thresholdDb = thresholdDb;
    frames.ratio = ratio;
    frames.gain = gain;
    frames.stereoKey = numKeyChannels > 1;
    return frames;
}

void FocusDucker::finishFrames (const FrameGains& frames) noexcept
{
    channels.front().envelope = frames.envelope[0];
    if (frames.stereoKey)
        channels[1].envelope = frames.envelope[1];
    gain = frames.gain;
}

void FocusDucker::process (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& dry) noexcept
{
    // At most two channels are ducked, and only those with wet, dry and prepared state.
    const auto numChannels = std::min ({ wet.getNumChannels(), dry.getNumChannels(), static_cast<int> (channels.size()), 2 });
    const auto numSamples = wet.getNumSamples();

    // Without a key the gain still recovers, as it would from silence.
    if (numChannels == 0)
    {
        // With no key, each sample moves the gain toward the silence target; after 200 samples the
        // gap is 0.995^200, about 0.37 of what it was.
        for (int i = 0; i < numSamples; ++i)
            gain = targetGainFor (0.0f) * FrameGains::kNewGainWeight + gain * kGainSmoothing;
        return;
    }

    const StereoChannels wetChannels (wet, numChannels);
    const StereoKey key (dry, numChannels);
    auto frames = startFrames (numChannels);

    // Every wet channel of a frame is scaled by the same gain.
    for (int i = 0; i < numSamples; ++i)
        wetChannels.store (i, wetChannels.frame (i) * frames.next (key.frame (i)));

    // Writes the envelopes and gain back, so the next block carries on from them.
    finishFrames (frames);
}
