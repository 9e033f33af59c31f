#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's 34 host parameters, in the order hosts list them.
namespace ParameterLayout
{
inline constexpr int kVersionHint = 1;

// The 27 algorithm names, the choices of "verbAlgo", in table order. Built once per module.
const juce::StringArray& algorithmNames();

juce::AudioProcessorValueTreeState::ParameterLayout create();

void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                        const char* id,
                        const juce::String& name,
                        juce::NormalisableRange<float> range,
                        float defaultValue,
                        const juce::String& label);

// A float parameter that the editor does not show: no label, meta attribute set.
void addHiddenParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                         const char* id,
                         const juce::String& name,
                         juce::NormalisableRange<float> range,
                         float defaultValue);
} // namespace ParameterLayout
