#pragma once

#include "processor/PlayableValue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// A parameter of the tree, looked up by its identifier once, so that the audio thread reads it
// without a search by name and without allocating. Its range and default are fixed once the
// tree is built, so they are kept here too, and a read is a load and a limit.
class PlayableParameter
{
public:
    PlayableParameter (juce::AudioProcessorValueTreeState& state, const char* id)
        : parameter (*state.getParameter (id)),
          rawValue (*state.getRawParameterValue (id)),
          minimum (parameter.getNormalisableRange().start),
          maximum (parameter.getNormalisableRange().end),
          defaultValue (parameter.getNormalisableRange().convertFrom0to1 (parameter.getDefaultValue()))
    {
    }

    // Any thread: the value the parameter plays now, loaded afresh at every call, as
    // playableValue gives it.
    float load() const noexcept { return playable (rawValue.load()); }

    // What a plain value handed over for this parameter plays.
    float playable (float plainValue) const noexcept { return playableValue (plainValue, minimum, maximum, defaultValue); }

    juce::RangedAudioParameter& get() const noexcept { return parameter; }

private:
    juce::RangedAudioParameter& parameter;
    const std::atomic<float>& rawValue;
    const float minimum, maximum, defaultValue;
};
