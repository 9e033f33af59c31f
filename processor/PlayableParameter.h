#pragma once

#include "processor/PlayableValue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// A parameter of the tree, looked up by its identifier once, so that the audio thread reads it
// without a search by name and without allocating.
class PlayableParameter
{
public:
    PlayableParameter (juce::AudioProcessorValueTreeState& state, const char* id)
        : parameter (*state.getParameter (id)),
          rawValue (*state.getRawParameterValue (id))
    {
    }

    // Any thread: the value the parameter plays now, loaded afresh at every call.
    float load() const noexcept { return playableValue (parameter, rawValue.load()); }

    // What a plain value handed over for this parameter plays.
    float playable (float plainValue) const noexcept { return playableValue (parameter, plainValue); }

    juce::RangedAudioParameter& get() const noexcept { return parameter; }

private:
    juce::RangedAudioParameter& parameter;
    const std::atomic<float>& rawValue;
};
