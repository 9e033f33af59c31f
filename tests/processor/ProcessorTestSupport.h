/*
 * Shared helpers for the processor tests. They read and set parameters in plain units, snapshot
 * every normalised value, run one block through processBlock with an empty MIDI buffer, and make
 * reproducible noise. Each test owns its processor and prepares it before any processing helper is
 * called.
 */
#pragma once

// Helpers for the tests that drive the whole processor.

#include "processor/RevozarPlateAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace revozar::test
{
// The rate and block size the processor tests prepare with. The main test file takes them as kRate
// and kBlock.
inline constexpr double kProcessorRate = 48000.0;
inline constexpr int kProcessorBlock = 512;

inline float valueOf (RevozarPlateAudioProcessor& p, const char* id)
{
    // Reads the plain, unnormalised value held by the parameter. The id must exist in the layout,
    // since the returned pointer is dereferenced at once.
    return p.apvts.getRawParameterValue (id)->load();
}

inline void setValue (RevozarPlateAudioProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.apvts.getParameter (id);
    // The plain value is converted through the parameter's own range to 0..1 before being set.
    // setValueNotifyingHost also informs listeners, as a change from the host would.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Every parameter's normalised value, in layout order.
inline std::vector<float> allValues (RevozarPlateAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// Takes the buffer by value and processes that copy, so the caller's input stays unchanged and can
// still be compared with the result.
inline juce::AudioBuffer<float> processed (RevozarPlateAudioProcessor& p, juce::AudioBuffer<float> buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return buffer;
}

// Uniform noise of +-0.25, the same for the same seed.
inline juce::AudioBuffer<float> noiseBlock (int channels, int samples, int seed)
{
    // A fixed seed gives the same sequence on every run. nextFloat lies in [0, 1), which the
    // mapping below turns into [-0.25, 0.25).
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    return buffer;
}
} // namespace revozar::test
