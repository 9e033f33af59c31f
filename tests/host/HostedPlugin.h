#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace revozar::test
{
// The built VST3 bundle, found and instantiated through JUCE's VST3 hosting, as a DAW does it.
juce::PluginDescription describeBuiltPlugin();
std::unique_ptr<juce::AudioPluginInstance> instantiateBuiltPlugin();

// An instance with the given main input (output stereo), prepared as a host does before playback.
std::unique_ptr<juce::AudioPluginInstance> loadPreparedPlugin (
    double sampleRate, int blockSize, const juce::AudioChannelSet& input = juce::AudioChannelSet::stereo());

// Runs `work` on a thread of its own that keeps denormal numbers, like the audio thread of a
// host that never touches the floating-point mode; preparation stays on the calling thread.
void runOnAudioThread (const std::function<void()>& work);

// Renders `input` through the plug-in in blocks of `blockSize` samples and returns the output.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin,
                                 const juce::AudioBuffer<float>& input,
                                 int blockSize);

juce::AudioBuffer<float> impulse (int channels, int samples);
juce::AudioBuffer<float> noiseBurst (int channels, int samples, int burstSamples, unsigned seed);

// Sets a parameter as a host's automation does; the change reaches the processor with the
// next block.
void setPlainValue (juce::AudioPluginInstance& plugin, int index, float plainValue);

// The processor's own stored parameter tree, taken out of the host's saved state of the plug-in
// (the host keeps the component's state as base64 inside XML of its own).
std::unique_ptr<juce::XmlElement> processorStateInside (const juce::MemoryBlock& hostState);
float storedValue (const juce::XmlElement& processorState, const juce::String& parameterId);

// Processes silent blocks so that pending parameter changes reach the processor.
void flushParameterChanges (juce::AudioPluginInstance& plugin);
} // namespace revozar::test
