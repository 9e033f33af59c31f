#include "processor/RevozarPlateAudioProcessor.h"

#include "editor/RevozarPlateAudioProcessorEditor.h"

#include "processor/AlgorithmPresets.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterLayout.h"
#include "processor/StoredParameterValues.h"
#include "processor/StoredStateCheck.h"

#include <cmath>
#include <cstring>

namespace
{
const juce::Identifier kStateType { "PARAMS" };

constexpr const char* kListenedParameters[] = {
    ParameterIds::verbAlgo, ParameterIds::pageNum, ParameterIds::inHiCut,
    ParameterIds::inLoCut,  ParameterIds::eqHiCut, ParameterIds::eqLoCut,
};

const float kReverbInputGain = std::pow (10.0f, -0.6f); // -12 dB into the reverb
const float kWetGain = std::pow (10.0f, -0.45f);        // -9 dB out of the engine

constexpr float kDuckerRatio = 4.0f;
constexpr float kDuckerAttackMs = 1.0f;
constexpr float kDuckerMinimumRecoveryMs = 5.0f;
constexpr float kMaxAirDb = 12.0f;
constexpr int kVersionWrap = 99999;

// The 18 parameters an algorithm sets, in the order it sets them, with the column each takes
// and the factor from the column's unit to the parameter's.
struct PresetParameter
{
    const char* id;
    float AlgorithmPreset::*column;
    float scale;
};

constexpr PresetParameter kPresetParameters[] = {
    { ParameterIds::preDelay, &AlgorithmPreset::preDelay, 1.0f },
    { ParameterIds::decay, &AlgorithmPreset::decay, 1.0f },
    { ParameterIds::roomSize, &AlgorithmPreset::roomSize, 100.0f },
    { ParameterIds::width, &AlgorithmPreset::width, 100.0f },
    { ParameterIds::diffusion, &AlgorithmPreset::diffusion, 100.0f },
    { ParameterIds::modRate, &AlgorithmPreset::modRate, 1.0f },
    { ParameterIds::modDepth, &AlgorithmPreset::modDepth, 100.0f },
    { ParameterIds::dampingHiMult, &AlgorithmPreset::dampingHiMult, 1.0f },
    { ParameterIds::dampingLoMult, &AlgorithmPreset::dampingLoMult, 1.0f },
    { ParameterIds::dampingLoFreq, &AlgorithmPreset::dampingLoFreq, 1.0f },
    { ParameterIds::dampingHiFreq, &AlgorithmPreset::dampingHiFreq, 1.0f },
    { ParameterIds::earlySend, &AlgorithmPreset::earlySend, 1.0f },
    { ParameterIds::earlyLvl, &AlgorithmPreset::earlyLvl, 1.0f },
    { ParameterIds::lateLvl, &AlgorithmPreset::lateLvl, 1.0f },
    { ParameterIds::inHiCut, &AlgorithmPreset::inHiCut, 1.0f },
    { ParameterIds::inLoCut, &AlgorithmPreset::inLoCut, 1.0f },
    { ParameterIds::eqHiCut, &AlgorithmPreset::eqHiCut, 1.0f },
    { ParameterIds::eqLoCut, &AlgorithmPreset::eqLoCut, 1.0f },
};

float limitCutTarget (float value) noexcept
{
    if (value < 20.0f)
        return 20.0f;
    return std::min (value, 20000.0f);
}

float attackCoefficient (float milliseconds, float sampleRate) noexcept
{
    return std::exp (-1.0f / (milliseconds * 0.001f * sampleRate));
}

float releaseCoefficient (float milliseconds, float sampleRate) noexcept
{
    return std::exp (-1.0f / (sampleRate * milliseconds * 0.001f));
}
} // namespace

RevozarPlateAudioProcessor::RevozarPlateAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, kStateType, createParameterLayout())
{
    apvts.addParameterListener (ParameterIds::verbAlgo, this);
    for (const auto* id : kListenedParameters)
        apvts.addParameterListener (id, this);

    applyAlgorithm ((int) parameterValue (ParameterIds::verbAlgo));
}

RevozarPlateAudioProcessor::~RevozarPlateAudioProcessor()
{
    for (const auto* id : kListenedParameters)
        apvts.removeParameterListener (id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout RevozarPlateAudioProcessor::createParameterLayout()
{
    return ParameterLayout::create();
}

const juce::String RevozarPlateAudioProcessor::getName() const { return "Revozar Plate Reverb"; }
void RevozarPlateAudioProcessor::releaseResources() {}
double RevozarPlateAudioProcessor::getTailLengthSeconds() const { return kTailSeconds; }
bool RevozarPlateAudioProcessor::acceptsMidi() const { return false; }
bool RevozarPlateAudioProcessor::producesMidi() const { return false; }
bool RevozarPlateAudioProcessor::hasEditor() const { return true; }
int RevozarPlateAudioProcessor::getNumPrograms() { return 1; }
int RevozarPlateAudioProcessor::getCurrentProgram() { return 0; }
void RevozarPlateAudioProcessor::setCurrentProgram (int) {}
const juce::String RevozarPlateAudioProcessor::getProgramName (int) { return {}; }
void RevozarPlateAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* RevozarPlateAudioProcessor::createEditor()
{
    return new RevozarPlateAudioProcessorEditor (*this, apvts);
}

float RevozarPlateAudioProcessor::parameterValue (const char* id) const noexcept
{
    return apvts.getRawParameterValue (id)->load();
}

bool RevozarPlateAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono();
}

void RevozarPlateAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const int channels = getTotalNumOutputChannels();

    publishedSettings = {};
    ducker.prepare (sampleRate, maximumBlockSize, channels);
    air.prepare (sampleRate, channels);
    warmth.prepare (sampleRate, maximumBlockSize, channels);
    engine.prepare (sampleRate);
    for (auto* filter : { &inHiCutFilter, &inLoCutFilter, &eqHiCutFilter, &eqLoCutFilter })
        filter->prepare (sampleRate, channels);

    reverbInput.setSize (channels, maximumBlockSize);
    wetBuffer.setSize (channels, maximumBlockSize);

    setCutTargetsFromParameters();
}

void RevozarPlateAudioProcessor::setCutTargetsFromParameters()
{
    inHiCutFilter.setTargetCutoff (limitCutTarget (parameterValue (ParameterIds::inHiCut)));
    inLoCutFilter.setTargetCutoff (limitCutTarget (parameterValue (ParameterIds::inLoCut)));
    eqHiCutFilter.setTargetCutoff (limitCutTarget (parameterValue (ParameterIds::eqHiCut)));
    eqLoCutFilter.setTargetCutoff (limitCutTarget (parameterValue (ParameterIds::eqLoCut)));
}

//==============================================================================
void RevozarPlateAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == ParameterIds::verbAlgo)
        applyAlgorithm ((int) newValue);
    else if (parameterID == ParameterIds::inHiCut)
        inHiCutFilter.setTargetCutoff (limitCutTarget (newValue));
    else if (parameterID == ParameterIds::inLoCut)
        inLoCutFilter.setTargetCutoff (limitCutTarget (newValue));
    else if (parameterID == ParameterIds::eqHiCut)
        eqHiCutFilter.setTargetCutoff (limitCutTarget (newValue));
    else if (parameterID == ParameterIds::eqLoCut)
        eqLoCutFilter.setTargetCutoff (limitCutTarget (newValue));
}

void RevozarPlateAudioProcessor::applyAlgorithm (int index)
{
    engine.requestReset();

    if ((unsigned) index > (unsigned) (kNumAlgorithms - 1))
        return;

    const auto& row = kAlgorithmPresets[(size_t) index];
    const bool restoring = restoringThread.load() == juce::Thread::getCurrentThreadId();

    if (! restoring)
    {
        const auto setParameterFromPreset = [this] (const juce::String& id, float value)
        {
            if (auto* parameter = apvts.getParameter (id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };

        for (const auto& p : kPresetParameters)
            setParameterFromPreset (p.id, row.*p.column * p.scale);

        // A host's own change of the algorithm arrives inside the wrapper's parameter callback,
        // where the wrapper passes none of these changes on, so they are told to the host once
        // that callback has returned: from the message loop, or else from the next block.
        if (juce::MessageManager::existsAndIsCurrentThread())
            triggerAsyncUpdate();
        else
            presetParametersToAnnounce.store (true, std::memory_order_release);
    }

    EngineSettings settings;
    settings.roomSize = row.roomSize;
    settings.width = row.width;
    settings.decay = row.decay;
    settings.diffusion = row.diffusion;
    settings.preDelay = row.preDelay;
    settings.modRate = row.modRate;
    settings.modDepth = row.modDepth;
    settings.earlySend = row.earlySend;
    settings.earlyLevel = row.earlyLvl;
    settings.lateLevel = row.lateLvl;
    settings.dampingHiMult = row.dampingHiMult;
    settings.dampingLoMult = row.dampingLoMult;
    settings.dampingHiFreq = row.dampingHiFreq;
    settings.dampingLoFreq = row.dampingLoFreq;
    settings.inDamp = row.inDamp;
    settings.tankDamp = row.tankDamp;
    settings.outDamp = row.outDamp;
    settings.dcCut = row.dcCut;
    settings.spinDiff = row.spinDiff;
    settings.spinLim = row.spinLim;
    settings.wander = row.wander;
    engine.handOverSettings (settings);

    if (! restoring)
    {
        inHiCutFilter.setTargetCutoff (limitCutTarget (row.inHiCut));
        inLoCutFilter.setTargetCutoff (limitCutTarget (row.inLoCut));
        eqHiCutFilter.setTargetCutoff (limitCutTarget (row.eqHiCut));
        eqLoCutFilter.setTargetCutoff (limitCutTarget (row.eqLoCut));
    }
}

//==============================================================================
void RevozarPlateAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto state = apvts.copyState();
    StoredParameterValues (apvts).writePlayedValues (state);
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

void RevozarPlateAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto text = StoredStateCheck::acceptedXmlText (data, sizeInBytes);
    if (! text.has_value())
        return;
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text->data(), (int) text->size()));
    if (xml == nullptr)
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    const StoredParameterValues parameterValues (apvts);
    parameterValues.settle (restored);
    // A state whose save could not be loaded again is not taken in the first place.
    if (parameterValues.largestSavedXmlBytes (restored) > StoredStateCheck::kMaxXmlBytes)
        return;

    restoringThread.store (juce::Thread::getCurrentThreadId());
    apvts.replaceState (restored);
    restoringThread.store (nullptr);
}

//==============================================================================
void RevozarPlateAudioProcessor::announcePresetParameters()
{
    for (const auto& p : kPresetParameters)
        if (auto* parameter = apvts.getParameter (p.id))
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void RevozarPlateAudioProcessor::handleAsyncUpdate()
{
    announcePresetParameters();
}

void RevozarPlateAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    engine.takeHandOvers();
    if (presetParametersToAnnounce.exchange (false, std::memory_order_acq_rel))
        announcePresetParameters();

    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();

    // With a mono input the second channel is output-only: feed it the input instead of
    // whatever the host left in it.
    if (getTotalNumInputChannels() == 1 && channels > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, samples);

    buffer.applyGain (juce::Decibels::decibelsToGain (parameterValue (ParameterIds::inputGain)));

    wetBuffer.setSize (channels, samples, false, false, true);
    reverbInput.setSize (channels, samples, false, false, true);
    reverbInput.makeCopyOf (buffer, true);
    reverbInput.applyGain (kReverbInputGain);

    inLoCutFilter.process (reverbInput);
    inHiCutFilter.process (reverbInput);

    pushEngineSettings();
    engine.process (reverbInput.getReadPointer (0), reverbInput.getReadPointer (1),
                    wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), samples);
    wetBuffer.applyGain (kWetGain);

    eqLoCutFilter.process (wetBuffer);
    eqHiCutFilter.process (wetBuffer);

    const float recoveryMs = parameterValue (ParameterIds::focusRecovery);
    ducker.thresholdDb = -(parameterValue (ParameterIds::focusStrength) * 60.0f / 100.0f);
    ducker.thresholdGain = juce::Decibels::decibelsToGain (ducker.thresholdDb);
    ducker.ratio = kDuckerRatio;
    ducker.attackMs = kDuckerAttackMs;
    for (auto& state : ducker.channels)
    {
        state.attackCoef = attackCoefficient (ducker.attackMs, state.sampleRate);
        state.releaseCoef = releaseCoefficient (std::max (recoveryMs, kDuckerMinimumRecoveryMs), state.sampleRate);
    }
    ducker.process (wetBuffer, buffer);

    air.setTargetGainDb (juce::jlimit (0.0f, 100.0f, parameterValue (ParameterIds::colorAir)) * kMaxAirDb / 100.0f);
    warmth.setDrive (parameterValue (ParameterIds::colorWarmth));
    air.process (wetBuffer);
    warmth.process (wetBuffer);

    const float mix = parameterValue (ParameterIds::mix) * 0.01f;
    const float outputGain = juce::Decibels::decibelsToGain (parameterValue (ParameterIds::outputGain));
    for (int channel = 0; channel < channels; ++channel)
    {
        auto* out = buffer.getWritePointer (channel);
        const auto* wet = wetBuffer.getReadPointer (channel);
        for (int i = 0; i < samples; ++i)
            out[i] = (out[i] * (1.0f - mix) + wet[i] * mix) * outputGain;
    }
}

void RevozarPlateAudioProcessor::pushEngineSettings() noexcept
{
    auto& s = engine.pendingSettings;
    s.preDelay = parameterValue (ParameterIds::preDelay);
    s.decay = parameterValue (ParameterIds::decay);
    s.roomSize = parameterValue (ParameterIds::roomSize) * 0.01f;
    s.width = parameterValue (ParameterIds::width) * 0.01f;
    s.diffusion = parameterValue (ParameterIds::diffusion) * 0.0095f;
    s.modRate = parameterValue (ParameterIds::modRate);
    s.modDepth = parameterValue (ParameterIds::modDepth) * 0.01f;
    s.dampingHiFreq = parameterValue (ParameterIds::dampingHiFreq);
    s.dampingLoFreq = parameterValue (ParameterIds::dampingLoFreq);
    s.dampingHiMult = parameterValue (ParameterIds::dampingHiMult);
    s.dampingLoMult = parameterValue (ParameterIds::dampingLoMult);
    s.earlySend = parameterValue (ParameterIds::earlySend);
    s.earlyLevel = parameterValue (ParameterIds::earlyLvl);
    s.lateLevel = parameterValue (ParameterIds::lateLvl);

    if (std::memcmp (&s, &publishedSettings, sizeof (EngineSettings)) == 0)
        return;

    if ((uint32_t) (s.version + 1) >= (uint32_t) kVersionWrap)
        s.version = 1;
    else
        ++s.version;
    publishedSettings = s;
}
