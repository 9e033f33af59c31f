#include "processor/RevozarPlateAudioProcessor.h"

#include "editor/RevozarPlateAudioProcessorEditor.h"

#include "processor/AlgorithmPresets.h"
#include "processor/FramesAhead.h"
#include "processor/GlidingStages.h"
#include "processor/NonFiniteSamples.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterLayout.h"
#include "processor/StoredParameterValues.h"
#include "processor/StoredStateCheck.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>

namespace
{
const juce::Identifier kStateType { "PARAMS" };

constexpr const char* kListenedParameters[] = {
    ParameterIds::verbAlgo, ParameterIds::pageNum, ParameterIds::inHiCut,
    ParameterIds::inLoCut,  ParameterIds::eqHiCut, ParameterIds::eqLoCut,
};

// The parameters that pushEngineSettings and updateDucker read.
constexpr const char* kBlockSettingParameters[] = {
    ParameterIds::preDelay,      ParameterIds::decay,         ParameterIds::roomSize,      ParameterIds::width,
    ParameterIds::diffusion,     ParameterIds::modRate,       ParameterIds::modDepth,      ParameterIds::dampingHiFreq,
    ParameterIds::dampingLoFreq, ParameterIds::dampingHiMult, ParameterIds::dampingLoMult, ParameterIds::earlySend,
    ParameterIds::earlyLvl,      ParameterIds::lateLvl,       ParameterIds::focusStrength, ParameterIds::focusRecovery,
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
    PlayableParameter ProcessorParameters::*parameter;
    float AlgorithmPreset::*column;
    float scale;
};

constexpr PresetParameter kPresetParameters[] = {
    { &ProcessorParameters::preDelay, &AlgorithmPreset::preDelay, 1.0f },
    { &ProcessorParameters::decay, &AlgorithmPreset::decay, 1.0f },
    { &ProcessorParameters::roomSize, &AlgorithmPreset::roomSize, 100.0f },
    { &ProcessorParameters::width, &AlgorithmPreset::width, 100.0f },
    { &ProcessorParameters::diffusion, &AlgorithmPreset::diffusion, 100.0f },
    { &ProcessorParameters::modRate, &AlgorithmPreset::modRate, 1.0f },
    { &ProcessorParameters::modDepth, &AlgorithmPreset::modDepth, 100.0f },
    { &ProcessorParameters::dampingHiMult, &AlgorithmPreset::dampingHiMult, 1.0f },
    { &ProcessorParameters::dampingLoMult, &AlgorithmPreset::dampingLoMult, 1.0f },
    { &ProcessorParameters::dampingLoFreq, &AlgorithmPreset::dampingLoFreq, 1.0f },
    { &ProcessorParameters::dampingHiFreq, &AlgorithmPreset::dampingHiFreq, 1.0f },
    { &ProcessorParameters::earlySend, &AlgorithmPreset::earlySend, 1.0f },
    { &ProcessorParameters::earlyLvl, &AlgorithmPreset::earlyLvl, 1.0f },
    { &ProcessorParameters::lateLvl, &AlgorithmPreset::lateLvl, 1.0f },
    { &ProcessorParameters::inHiCut, &AlgorithmPreset::inHiCut, 1.0f },
    { &ProcessorParameters::inLoCut, &AlgorithmPreset::inLoCut, 1.0f },
    { &ProcessorParameters::eqHiCut, &AlgorithmPreset::eqHiCut, 1.0f },
    { &ProcessorParameters::eqLoCut, &AlgorithmPreset::eqLoCut, 1.0f },
};

float limitCutTarget (float value) noexcept
{
    if (value < 20.0f)
        return 20.0f;
    return std::min (value, 20000.0f);
}

// A one-pole coefficient for a time of this many samples.
float onePoleCoefficient (float samples) noexcept
{
    return std::exp (-1.0f / samples);
}

float gainOfDecibels (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels);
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
    for (const auto* id : kBlockSettingParameters)
        apvts.addParameterListener (id, &blockSettingsChanged);

    applyAlgorithm ((int) parameterValue (ParameterIds::verbAlgo));
}

RevozarPlateAudioProcessor::~RevozarPlateAudioProcessor()
{
    // A pending update would otherwise run on members that are gone before the base that would
    // cancel it.
    cancelPendingUpdate();

    for (const auto* id : kListenedParameters)
        apvts.removeParameterListener (id, this);
    for (const auto* id : kBlockSettingParameters)
        apvts.removeParameterListener (id, &blockSettingsChanged);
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
    // A rate that is no rate at all leaves the processor silent until a usable one comes; the
    // stages keep what they had, and nothing runs on the bad rate.
    prepared = std::isfinite (sampleRate) && sampleRate > 0.0;
    if (! prepared)
        return;

    const int channels = kProcessedChannels;
    const int blockSize = std::max (1, maximumBlockSize);

    publishedSettings = {};
    blockSettingsChanged.raise();
    ducker.prepare (sampleRate, blockSize, channels);
    air.prepare (sampleRate, channels);
    warmth.prepare (sampleRate, blockSize, channels);
    engine.prepare (sampleRate);

    // The cut filters start at their parameters' cutoffs: a glide from anywhere else would
    // filter the first milliseconds of playback.
    const std::pair<SmoothedButterworth*, const PlayableParameter*> cutFilters[] = {
        { &inHiCutFilter, &parameters.inHiCut },
        { &inLoCutFilter, &parameters.inLoCut },
        { &eqHiCutFilter, &parameters.eqHiCut },
        { &eqLoCutFilter, &parameters.eqLoCut },
    };
    for (const auto& [filter, parameter] : cutFilters)
        filter->prepare (sampleRate, channels, limitCutTarget (parameter->load()));

    for (auto* work : { &reverbInput, &tankFeed, &wetBuffer })
        work->setSize (channels, blockSize);
    duckingGains.setSize (1, blockSize);
}

//==============================================================================
// A host may send any float, NaN included: a cut frequency plays what its parameter plays, and
// an algorithm index that is no number selects nothing.
void RevozarPlateAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == ParameterIds::verbAlgo)
    {
        if (std::isfinite (newValue))
            applyAlgorithm ((int) juce::jlimit (-1.0f, (float) kNumAlgorithms, newValue));
    }
    else if (parameterID == ParameterIds::inHiCut)
        inHiCutFilter.setTargetCutoff (limitCutTarget (parameters.inHiCut.playable (newValue)));
    else if (parameterID == ParameterIds::inLoCut)
        inLoCutFilter.setTargetCutoff (limitCutTarget (parameters.inLoCut.playable (newValue)));
    else if (parameterID == ParameterIds::eqHiCut)
        eqHiCutFilter.setTargetCutoff (limitCutTarget (parameters.eqHiCut.playable (newValue)));
    else if (parameterID == ParameterIds::eqLoCut)
        eqLoCutFilter.setTargetCutoff (limitCutTarget (parameters.eqLoCut.playable (newValue)));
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
        // The parameters are resolved already: a host may change the algorithm on the audio
        // thread, where nothing may allocate.
        const auto setParameterFromPreset = [] (juce::RangedAudioParameter& parameter, float value)
        { parameter.setValueNotifyingHost (parameter.convertTo0to1 (value)); };

        for (const auto& p : kPresetParameters)
            setParameterFromPreset ((parameters.*p.parameter).get(), row.*p.column * p.scale);

        // A host's own change of the algorithm arrives inside the wrapper's parameter callback,
        // where the wrapper passes none of these changes on, so they are told to the host once
        // that callback has returned: from the message loop, or else from the next block.
        if (juce::MessageManager::existsAndIsCurrentThread())
            triggerAsyncUpdate();
        else
            presetParametersToAnnounce.raise();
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
    {
        auto& parameter = (parameters.*p.parameter).get();
        parameter.sendValueChangedMessageToListeners (parameter.getValue());
    }
}

void RevozarPlateAudioProcessor::handleAsyncUpdate()
{
    announcePresetParameters();
}

void RevozarPlateAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Whatever mode the host's thread is in, no stage leaves a subnormal in its state or output.
    juce::ScopedNoDenormals noDenormals;

    // The channels the host passed, up to the two this plug-in plays; any others stay as they are.
    const int channels = std::min (buffer.getNumChannels(), kProcessedChannels);
    const int samples = buffer.getNumSamples();
    if (channels == 0)
        return;
    juce::AudioBuffer<float> io (buffer.getArrayOfWritePointers(), channels, samples);

    if (! prepared)
    {
        io.clear();
        return;
    }

    engine.takeHandOvers();
    if (presetParametersToAnnounce.takeRaised())
        announcePresetParameters();

    // With a mono input the second channel is output-only: feed it the input instead of
    // whatever the host left in it.
    if (getTotalNumInputChannels() == 1 && channels > 1)
        io.copyFrom (1, 0, io, 0, 0, samples);

    // A gain of 1 would change no sample.
    const float inputGain = inputGainOfDecibels (parameters.inputGain.load(), gainOfDecibels);
    if (inputGain != 1.0f)
        io.applyGain (inputGain);
    silenceNonFiniteSamples (io);

    for (auto* work : { &reverbInput, &tankFeed, &wetBuffer })
        work->setSize (kProcessedChannels, samples, false, false, true);
    duckingGains.setSize (1, samples, false, false, true);

    // The engine's settings first: they may change the filter on the tank's input, which the
    // pass over the dry signal runs. Their parameters are read again after a change, and after
    // new settings came in, since the parameters' values replace some of those; otherwise the
    // engine holds the settings it applied already.
    if (blockSettingsChanged.takeRaised() || engine.pendingSettings.version != publishedSettings.version)
    {
        pushEngineSettings();
        updateDucker();
        engine.applySettingsIfChanged();
    }
    else
        engine.retryOutstandingRebuild();
    followDryInput (io);

    juce::AudioBuffer<float> wet (wetBuffer.getArrayOfWritePointers(), channels, samples);
    air.setTargetGainDb (juce::jlimit (0.0f, 100.0f, parameters.colorAir.load()) * kMaxAirDb / 100.0f);
    warmth.setDrive (parameters.colorWarmth.load());
    renderWet (samples, StereoChannels (wet, channels));
    warmth.process (wet);

    const float mix = parameters.mix.load() * 0.01f;
    const float outputGain = outputGainOfDecibels (parameters.outputGain.load(), gainOfDecibels);
    const auto mixed = [mix, outputGain] (float4 dry, float4 wetLanes) noexcept
    { return (dry * (1.0f - mix) + wetLanes * mix) * outputGain; };
    for (int channel = 0; channel < channels; ++channel)
        mapLanes (io.getWritePointer (channel), samples, mixed, io.getReadPointer (channel), wet.getReadPointer (channel));
}

// One pass over the dry signal for all it drives: the reverb's input, at -12 dB through the input
// low-cut and high-cut, that input through the filter on the tank's input, and the ducker's gain
// for every frame. The engine always takes two sides; a lone channel feeds both.
void RevozarPlateAudioProcessor::followDryInput (const juce::AudioBuffer<float>& dry) noexcept
{
    const StereoKey dryChannels (dry, dry.getNumChannels());
    const StereoChannels reverbChannels (reverbInput, kProcessedChannels);
    const StereoChannels tankFeedChannels (tankFeed, kProcessedChannels);
    float* const gainsOfFrames = duckingGains.getWritePointer (0);
    auto duckerFrames = ducker.startFrames (dry.getNumChannels());

    inLoCutFilter.takeTarget();
    inHiCutFilter.takeTarget();
    runGlidingFrames (
        dry.getNumSamples(),
        [&] (int begin, int end) noexcept
        {
            // Everything the loop touches in locals, so that it stays in registers.
            const auto input = dryChannels;
            const auto reverb = reverbChannels;
            const auto feed = tankFeedChannels;
            float* const gains = gainsOfFrames;
            const float4 reverbGain = broadcast (kReverbInputGain);
            auto loCut = inLoCutFilter.filter();
            auto hiCut = inHiCutFilter.filter();
            auto tankLowPass = engine.tankInputFilter();
            auto ducking = duckerFrames;

            // The ducker follows the key as each frame comes in.
            const auto reverbInputOf = [&] (int i) noexcept
            {
                const float4 frame = input.frame (i);
                gains[i] = ducking.next (frame);
                return frame * reverbGain;
            };
            const auto feedReverb = [&] (int i, float4 reverbFrame) noexcept
            {
                reverb.store (i, reverbFrame);
                feed.store (i, tankLowPass.process (reverbFrame));
            };
            runInSeries (loCut, hiCut, begin, end, reverbInputOf, feedReverb);

            inLoCutFilter.filter() = loCut;
            inHiCutFilter.filter() = hiCut;
            engine.tankInputFilter() = tankLowPass;
            duckerFrames = ducking;
        },
        inLoCutFilter,
        inHiCutFilter);

    ducker.finishFrames (duckerFrames);
}

void RevozarPlateAudioProcessor::updateDucker() noexcept
{
    const float recoveryMs = parameters.focusRecovery.load();
    ducker.thresholdDb = -(parameters.focusStrength.load() * 60.0f / 100.0f);
    ducker.thresholdGain = thresholdGainOfDecibels (ducker.thresholdDb, gainOfDecibels);
    ducker.ratio = kDuckerRatio;
    ducker.attackMs = kDuckerAttackMs;
    for (auto& state : ducker.channels)
    {
        const float attackSamples = ducker.attackMs * 0.001f * state.sampleRate;
        const float releaseSamples = state.sampleRate * std::max (recoveryMs, kDuckerMinimumRecoveryMs) * 0.001f;
        state.attackCoef = attackCoefficientOfSamples (attackSamples, onePoleCoefficient);
        state.releaseCoef = releaseCoefficientOfSamples (releaseSamples, onePoleCoefficient);
    }
}

// The engine renders the block piece by piece, and one pass over each piece takes its output
// stage at -9 dB through the wet low-cut and high-cut, ducks it and lifts it by the air shelf,
// frame by frame, into `wet`.
void RevozarPlateAudioProcessor::renderWet (int numSamples, const StereoChannels& wet) noexcept
{
    // A lone channel leaves the filters' right lanes as they were; only then are they kept.
    std::optional<std::tuple<StereoBiquad, StereoBiquad, StereoBiquad>> filtersBefore;
    if (! wet.isStereo())
        filtersBefore.emplace (eqLoCutFilter.filter(), eqHiCutFilter.filter(), air.filter());

    eqLoCutFilter.takeTarget();
    eqHiCutFilter.takeTarget();
    engine.render (
        reverbInput.getReadPointer (0), reverbInput.getReadPointer (1), tankFeed.getReadPointer (0), tankFeed.getReadPointer (1),
        numSamples,
        [&] (int offset, int length) noexcept
        {
            const auto wetOfPiece = wet.from (offset);
            const float* const gainsOfPiece = duckingGains.getReadPointer (0) + offset;
            runGlidingFrames (
                length,
                [&] (int begin, int end) noexcept
                {
                    // Everything the loop touches in locals, so that it stays in registers.
                    const auto out = wetOfPiece;
                    const float* const gains = gainsOfPiece;
                    const float4 wetGain = broadcast (kWetGain);
                    auto engineOutput = engine.outputFrames();
                    auto loCut = eqLoCutFilter.filter();
                    auto hiCut = eqHiCutFilter.filter();
                    auto shelf = air.filter();

                    auto engineWet = [&] (int i) noexcept { return engineOutput.next (i) * wetGain; };
                    FramesAhead wetFrames (engineWet, begin, end);
                    const auto wetOf = [&] (int i) noexcept { return wetFrames.take (i); };
                    const auto duckAndLift = [&] (int i, float4 cut) noexcept { out.store (i, shelf.process (cut * gains[i])); };
                    runInSeries (loCut, hiCut, begin, end, wetOf, duckAndLift);

                    engine.outputStage().finishFrames (engineOutput);
                    eqLoCutFilter.filter() = loCut;
                    eqHiCutFilter.filter() = hiCut;
                    air.filter() = shelf;
                },
                engine.outputStage(),
                eqLoCutFilter,
                eqHiCutFilter,
                air);
        });

    if (filtersBefore.has_value())
    {
        eqLoCutFilter.filter().restoreRightChannel (std::get<0> (*filtersBefore));
        eqHiCutFilter.filter().restoreRightChannel (std::get<1> (*filtersBefore));
        air.filter().restoreRightChannel (std::get<2> (*filtersBefore));
    }
}

void RevozarPlateAudioProcessor::pushEngineSettings() noexcept
{
    auto& s = engine.pendingSettings;
    s.preDelay = parameters.preDelay.load();
    s.decay = parameters.decay.load();
    s.roomSize = parameters.roomSize.load() * 0.01f;
    s.width = parameters.width.load() * 0.01f;
    s.diffusion = parameters.diffusion.load() * 0.0095f;
    s.modRate = parameters.modRate.load();
    s.modDepth = parameters.modDepth.load() * 0.01f;
    s.dampingHiFreq = parameters.dampingHiFreq.load();
    s.dampingLoFreq = parameters.dampingLoFreq.load();
    s.dampingHiMult = parameters.dampingHiMult.load();
    s.dampingLoMult = parameters.dampingLoMult.load();
    s.earlySend = parameters.earlySend.load();
    s.earlyLevel = parameters.earlyLvl.load();
    s.lateLevel = parameters.lateLvl.load();

    if (std::memcmp (&s, &publishedSettings, sizeof (EngineSettings)) == 0)
        return;

    if ((uint32_t) (s.version + 1) >= (uint32_t) kVersionWrap)
        s.version = 1;
    else
        ++s.version;
    publishedSettings = s;
}
