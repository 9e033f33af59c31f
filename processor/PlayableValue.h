#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

// What the plug-in plays for a parameter's plain value. A host or a project file may hand over
// any float, NaN included: a value that is not a finite number plays as the parameter's
// default, any other is limited to the parameter's range. Saving writes the same value, so what
// is saved is what plays.
inline float playableValue (float plainValue, float minimum, float maximum, float defaultValue) noexcept
{
    if (! std::isfinite (plainValue))
        return defaultValue;
    return juce::jlimit (minimum, maximum, plainValue);
}

inline float playableValue (const juce::RangedAudioParameter& parameter, float plainValue) noexcept
{
    const auto& range = parameter.getNormalisableRange();
    return playableValue (plainValue, range.start, range.end, range.convertFrom0to1 (parameter.getDefaultValue()));
}
