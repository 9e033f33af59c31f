/*
 * Loads the built VST3 bundle through JUCE's hosting and drives it as a host would.
 * loadPreparedPlugin builds on instantiateBuiltPlugin and describeBuiltPlugin, then sets a bus
 * layout and prepares the instance. render, impulse and noiseBurst make audio and push it through,
 * and runOnAudioThread moves that work to a thread that keeps denormals. setPlainValue and
 * flushParameterChanges send parameter changes; processorStateInside and storedValue read them
 * back from the host's saved state. Failures are recorded with ADD_FAILURE and show up as an empty
 * or null result.
 */
#include "tests/host/HostedPlugin.h"

#include "tests/host/ExpectedParameters.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace revozar::test
{
juce::PluginDescription describeBuiltPlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, REVOZAR_VST3_BUNDLE);

    if (types.size() != 1)
    {
        // ADD_FAILURE records the failure without ending the test, and the caller goes on with an
        // empty description.
        ADD_FAILURE() << "expected one plug-in type in " << REVOZAR_VST3_BUNDLE << ", found " << types.size();
        return {};
    }

    return *types[0];
}

std::unique_ptr<juce::AudioPluginInstance> instantiateBuiltPlugin()
{
    // Only creation uses these; loadPreparedPlugin prepares again with the caller's rate and block
    // size.
    constexpr double kInitialSampleRate = 48000.0;
    constexpr int kInitialBlockSize = 512;

    juce::VST3PluginFormat format;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (describeBuiltPlugin(), kInitialSampleRate,
                                                        kInitialBlockSize, error);
    if (plugin == nullptr)
        ADD_FAILURE() << "could not load the module: " << error;

    return plugin;
}

std::unique_ptr<juce::AudioPluginInstance> loadPreparedPlugin (double sampleRate, int blockSize,
                                                               const juce::AudioChannelSet& input)
{
    auto plugin = instantiateBuiltPlugin();
    if (plugin == nullptr)
        return nullptr;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout is set before prepareToPlay, so preparation sees the chosen channel counts; a
    // refused layout gives null.
    if (! plugin->setBusesLayout (layout))
    {
        ADD_FAILURE() << "layout refused: " << input.getDescription();
        return nullptr;
    }

    plugin->prepareToPlay (sampleRate, blockSize);
    return plugin;
}

void runOnAudioThread (const std::function<void()>& work)
{
    // `work` is captured by reference; join keeps it alive until the thread has finished.
    std::thread audioThread ([&work]
    {
        // Passing false turns denormal support back on for this thread, so subnormal output is not
        // flushed to zero.
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
        work();
    });
    audioThread.join();
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin,
                                 const juce::AudioBuffer<float>& input,
                                 int blockSize)
{
    // processBlock uses one buffer for input and output, so the block needs the larger channel
    // count: a mono input with stereo output gives 2.
    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    const int length = input.getNumSamples();
    juce::AudioBuffer<float> output (plugin.getTotalNumOutputChannels(), length);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += blockSize)
    {
        // The last block may be shorter: 100 samples in blocks of 64 give 64, then 36.
        const int count = std::min (blockSize, length - start);
        // avoidReallocating keeps the block's memory when it shrinks, so changing its size for
        // each block allocates nothing.
        block.setSize (channels, count, false, false, true);
        // Clearing leaves silent the channels that get no input.
        block.clear();

        for (int c = 0; c < std::min (plugin.getTotalNumInputChannels(), input.getNumChannels()); ++c)
            block.copyFrom (c, 0, input, c, start, count);

        plugin.processBlock (block, midi);

        for (int c = 0; c < output.getNumChannels(); ++c)
            output.copyFrom (c, start, block, c, 0, count);
    }

    return output;
}

juce::AudioBuffer<float> impulse (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    for (int c = 0; c < channels; ++c)
        buffer.setSample (c, 0, 1.0f);
    return buffer;
}

juce::AudioBuffer<float> noiseBurst (int channels, int samples, int burstSamples, unsigned seed)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    // A fixed seed gives the same samples on every run; channel 0 takes the first draws, so the
    // channels differ.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < std::min (burstSamples, samples); ++i)
            buffer.setSample (c, i, uniform (random));

    return buffer;
}

void setPlainValue (juce::AudioPluginInstance& plugin, int index, float plainValue)
{
    // Plain values map linearly between the table's minimum and maximum: decay 1.9 in 0.1 to 12
    // gives 1.8 / 11.9, about 0.151.
    plugin.getParameters()[index]->setValue (normalisedValue (index, plainValue));
}

std::unique_ptr<juce::XmlElement> processorStateInside (const juce::MemoryBlock& hostState)
{
    // Returns null at the first step that fails: the outer XML, the IComponent child or its
    // base64.
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (hostXml == nullptr)
        return nullptr;

    const auto* component = hostXml->getChildByName ("IComponent");
    juce::MemoryBlock componentState;
    if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText()))
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
}

float storedValue (const juce::XmlElement& processorState, const juce::String& parameterId)
{
    // Finds the child whose id attribute names the parameter; if none does, a failure is recorded
    // and 0 is returned.
    if (const auto* child = processorState.getChildByAttribute ("id", parameterId))
        return (float) child->getDoubleAttribute ("value");

    ADD_FAILURE() << "no stored value for " << parameterId;
    return 0.0f;
}

void flushParameterChanges (juce::AudioPluginInstance& plugin)
{
    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    // One silent block, no longer than the prepared size: 64 samples when prepared for 512.
    juce::AudioBuffer<float> block (channels, std::min (64, plugin.getBlockSize()));
    block.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (block, midi);
}
} // namespace revozar::test
