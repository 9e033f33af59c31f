#pragma once

#include "processor/StereoFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The engine's output stage: the late signal split into two weighted bands, narrowed to its
// width and added to the early reflections at their levels, clipped. The levels and the width
// follow ramps that step once per frame, so the stage glides as runGlidingFrames expects.
class EngineOutput
{
public:
    class Frames;

    void prepare (double sampleRate, double rampSeconds) noexcept;

    void setTargets (float earlyLevel, float lateLevel, float width) noexcept;

    // The bands' filters from the framework's first-order designs, started afresh.
    void setBands (const std::array<float, 4>& highPass, const std::array<float, 4>& lowPass, float highGain, float lowGain) noexcept;

    bool isGliding() const noexcept;
    void advanceFrame() noexcept;

    // The output frames of a run at the current levels, from an engine's early and late blocks.
    // The bands' state goes back with finishFrames.
    Frames startFrames (const float* earlyL, const float* earlyR, const float* lateL, const float* lateR) const noexcept;
    void finishFrames (const Frames& frames) noexcept;

    // Limits a sample to -1.1..1.1; a NaN gives 0.
    static float clipSample (float value) noexcept { return clipFrame (broadcast (value))[0]; }

    // The same for each lane: a NaN gives 0; below -1.1 gives -1.1, otherwise the smaller of the
    // value and 1.1.
    static float4 clipFrame (float4 frame) noexcept
    {
        const float4 lowest = broadcast (-kClipLimit);
        const float4 highest = broadcast (kClipLimit);
        // Where the frame is NaN these give a number, which the last step turns into 0.
        const float4 limited = sseMax (sseMin (frame, highest), lowest);
        return (float4) ((IntLanes) limited & (frame == frame));
    }

private:
    static constexpr float kClipLimit = 1.1f;

    // The high-pass, then the low-pass, both on the late signal.
    StereoFirstOrderPair bands;
    float highBandGain = 1.0f;
    float lowBandGain = 1.0f;
    juce::SmoothedValue<float> earlyLevelRamp, lateLevelRamp, widthRamp;
    // The ramps' values for the current frame.
    float earlyGain = 0.0f, lateGain = 0.0f, width = 0.0f;

    friend struct EngineHostProbe;
};

// The stage's work for one frame after another, with everything in the object so that a loop
// keeps it in registers.
class EngineOutput::Frames
{
public:
    // Frame `index` of the blocks; frames are taken in order, since the bands keep state.
    float4 next (int index) noexcept
    {
        const float4 weighted = bands.process (frameAt (lateL, lateR, index)) * bandGains;
        const float4 sides = weighted + upperHalf (weighted);
        const float4 mid = (sides + sidesSwapped (sides)) * 0.5f;
        const float4 wide = mid + (sides - mid) * width;
        const float4 early = frameAt (earlyL, earlyR, index);
        return clipFrame (early * earlyGain + wide * lateGain);
    }

private:
    friend class EngineOutput;

    StereoFirstOrderPair bands;
    float4 bandGains;
    const float *earlyL, *earlyR, *lateL, *lateR;
    float earlyGain, lateGain, width;
};

// Inline, so that the frames stay local to a caller's loop: a copy made out of line could be
// reached through the loop's stores, and would be written back to memory at every frame.
inline EngineOutput::Frames EngineOutput::startFrames (const float* earlyL, const float* earlyR, const float* lateL, const float* lateR) const noexcept
{
    Frames frames;
    frames.bands = bands;
    frames.bandGains = float4 { highBandGain, highBandGain, lowBandGain, lowBandGain };
    frames.earlyL = earlyL;
    frames.earlyR = earlyR;
    frames.lateL = lateL;
    frames.lateR = lateR;
    frames.earlyGain = earlyGain;
    frames.lateGain = lateGain;
    frames.width = width;
    return frames;
}

inline void EngineOutput::finishFrames (const Frames& frames) noexcept
{
    bands = frames.bands;
}
