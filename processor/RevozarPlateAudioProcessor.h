#pragma once

#include "processor/AirShelf.h"
#include "processor/EngineHost.h"
#include "processor/EngineSettings.h"
#include "processor/FocusDucker.h"
#include "processor/ParameterChangeFlag.h"
#include "processor/ProcessorParameters.h"
#include "processor/RaisedFlag.h"
#include "processor/RememberedConversion.h"
#include "processor/Saturator.h"
#include "processor/SmoothedButterworth.h"
#include "processor/StereoChannels.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The plug-in's processor: parameters and algorithms, state, buses and the per-block audio path.
class RevozarPlateAudioProcessor final : public juce::AudioProcessor,
                                         public juce::AudioProcessorValueTreeState::Listener,
                                         private juce::AsyncUpdater
{
public:
    RevozarPlateAudioProcessor();
    ~RevozarPlateAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void applyAlgorithm (int index);

    // Hosts that suspend silent plug-ins must not cut the tail. At the longest decay and
    // pre-delay, with the least diffusion, the output was measured to fall below -60 dB of its
    // level within 28.4 s after the input stopped.
    static constexpr double kTailSeconds = 32.0;

private:
    // The engine and every stage work in stereo; the output bus is always stereo.
    static constexpr int kProcessedChannels = 2;

    void pushEngineSettings() noexcept;
    void updateDucker() noexcept;
    void followDryInput (const juce::AudioBuffer<float>& dry) noexcept;
    void renderWet (int numSamples, const StereoChannels& wet) noexcept;
    float parameterValue (const char* id) const noexcept;
    void announcePresetParameters();
    void handleAsyncUpdate() override;

    EngineSettings publishedSettings;

public:
    juce::AudioProcessorValueTreeState apvts;

private:
    const ProcessorParameters parameters { apvts };
    FocusDucker ducker;
    AirShelf air;
    Saturator warmth;
    EngineHost engine;
    SmoothedButterworth inHiCutFilter { SmoothedButterworth::Kind::lowPass };
    SmoothedButterworth inLoCutFilter { SmoothedButterworth::Kind::highPass };
    SmoothedButterworth eqHiCutFilter { SmoothedButterworth::Kind::lowPass };
    SmoothedButterworth eqLoCutFilter { SmoothedButterworth::Kind::highPass };
    juce::AudioBuffer<float> reverbInput;
    // The reverb's input through the engine's filter on the tank's input.
    juce::AudioBuffer<float> tankFeed;
    juce::AudioBuffer<float> wetBuffer;
    // The ducker's gain for every frame of the block, worked out from the dry signal before the
    // engine runs and applied to the wet signal after it.
    juce::AudioBuffer<float> duckingGains;
    RememberedConversion inputGainOfDecibels, outputGainOfDecibels, thresholdGainOfDecibels;
    RememberedConversion attackCoefficientOfSamples, releaseCoefficientOfSamples;
    // Raised by a change of any parameter that the engine's settings or the ducker take.
    ParameterChangeFlag blockSettingsChanged;
    // Set by a prepareToPlay with a usable sample rate; until then every block is silent.
    bool prepared = false;

    // The thread inside setStateInformation, if any. A change of algorithm that a restore brings
    // carries out only its engine part, so the stored values of its 18 parameters stay in place.
    std::atomic<juce::Thread::ThreadID> restoringThread { nullptr };
    // Set when an algorithm changed on a thread other than the message thread: the next block
    // passes its parameters on to the host.
    RaisedFlag presetParametersToAnnounce;

    friend struct RevozarPlateAudioProcessorProbe;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RevozarPlateAudioProcessor)
};
