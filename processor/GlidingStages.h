#pragma once

#include "processor/StereoChannels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

// One step along the ramp of a design value (a cutoff, a gain): true when the ramp's value
// differs from the one the design in use was made for, which it then becomes. A NaN differs
// from everything.
inline bool followRamp (juce::SmoothedValue<float>& ramp, float& designedValue) noexcept
{
    const float value = ramp.getNextValue();
    if (value == designedValue)
        return false;
    designedValue = value;
    return true;
}

// Runs stages whose designs glide over the frames [0, numFrames) of a block. While any of them
// glides, each frame first takes one step of every stage's ramp, the same step for all channels
// of the frame; once all stand still, the remaining frames run in one go with fixed designs.
// `runFrames (begin, end)` processes frames [begin, end) with the stages' current designs.
template <typename RunFrames, typename... Stages>
void runGlidingFrames (int numFrames, RunFrames&& runFrames, Stages&... stages) noexcept
{
    int frame = 0;
    for (; frame < numFrames && (stages.isGliding() || ...); ++frame)
    {
        (stages.advanceFrame(), ...);
        runFrames (frame, frame + 1);
    }

    if (frame == numFrames)
        return;

    (stages.advanceFrame(), ...);
    runFrames (frame, numFrames);
}

// Runs a gliding stage that is one stereo biquad (a cut filter, the shelf) over the channels of a
// buffer that it was prepared for; without any such channel its design still glides.
template <typename Stage>
void processGlidingBiquad (Stage& stage, juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), stage.getNumChannels());
    if (numChannels == 0)
    {
        runGlidingFrames (buffer.getNumSamples(), [] (int, int) noexcept {}, stage);
        return;
    }

    const StereoChannels channels (buffer, numChannels);
    const auto before = stage.filter();

    runGlidingFrames (
        buffer.getNumSamples(),
        [&] (int begin, int end) noexcept
        {
            // The filter and the channels in locals, so that the loop keeps them in registers.
            const auto signal = channels;
            auto filter = stage.filter();
            for (int i = begin; i < end; ++i)
                signal.store (i, filter.process (signal.frame (i)));
            stage.filter() = filter;
        },
        stage);

    if (! channels.isStereo())
        stage.filter().restoreRightChannel (before);
}
