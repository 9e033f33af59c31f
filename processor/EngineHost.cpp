#include "processor/EngineHost.h"

#include "processor/GlidingStages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{
constexpr double kFastRampSeconds = 0.010;
constexpr double kModulationRampSeconds = 0.020;
constexpr float kMaxPreDelayMs = 250.0f;
constexpr float kLargestRoomSize = 1.0f;

// The room-size factors of the two stages for a room size; both grow with it.
float tankFactorFor (float roomSize) noexcept
{
    return roomSize * 0.94f + 0.05f;
}

float earlyFactorFor (float roomSize) noexcept
{
    return (tankFactorFor (roomSize) - 0.05f) * 0.88f / 0.94f + 0.12f;
}

// Runs one step of a settings application; false when a stage could not allocate for it. The
// stage then keeps its previous state: its rebuilds are all or nothing.
template <typename Step>
bool completes (Step&& step) noexcept
{
    try
    {
        step();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

} // namespace

EngineHost::EngineHost() : appliedPreDelayMs (std::numeric_limits<float>::quiet_NaN())
{
}

void EngineHost::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The pre-delay and the room size follow automation on the audio thread, so the memory their
    // largest values need is kept from here on, at this rate and every later one.
    earlyReflections.reserveInitialDelay (kMaxPreDelayMs);
    earlyReflections.reserveRoomSize (earlyFactorFor (kLargestRoomSize));
    lateReverb.reserveRoomSize (tankFactorFor (kLargestRoomSize));
    earlyReflections.setSampleRate ((float) newSampleRate);
    lateReverb.setSampleRate ((float) newSampleRate);

    earlySendRamp.reset (newSampleRate, kFastRampSeconds);
    for (auto* ramp : { &modRateRamp, &modDepthRamp })
        ramp->reset (newSampleRate, kModulationRampSeconds);

    tankInputLowPass.reset();
    output.prepare (newSampleRate, kFastRampSeconds);

    earlyReflections.mute();
    lateReverb.mute();
    updateDampingFilters();
    samplesIntoChunk = 0;
}

void EngineHost::reset() noexcept
{
    earlyReflections.mute();
    lateReverb.mute();
}

void EngineHost::requestReset() noexcept
{
    resetRequested.raise();
}

void EngineHost::handOverSettings (const EngineSettings& settings) noexcept
{
    settingsHandOver.post (settings);
}

void EngineHost::takeHandOvers() noexcept
{
    if (resetRequested.takeRaised())
        reset();

    const auto version = pendingSettings.version;
    if (settingsHandOver.take (pendingSettings))
        pendingSettings.version = version + 1;
}

void EngineHost::applySettingsIfChanged() noexcept
{
    const auto& s = pendingSettings;
    if (s.sameValuesAs (appliedSettings))
    {
        retryOutstandingRebuild();
        return;
    }

    lateReverb.setDcCut (juce::jlimit (5.0f, 200.0f, s.dcCut));
    lateReverb.setSpinDiff (juce::jlimit (0.0f, 0.5f, s.spinDiff));
    lateReverb.setSpinLim (s.modRate > s.spinLim ? s.modRate : std::min (s.spinLim, 10.0f));
    lateReverb.setWander (juce::jlimit (0.0f, 1.0f, s.wander));

    earlySendRamp.setTargetValue (juce::jlimit (0.0f, 1.0f, s.earlySend));
    output.setTargets (juce::jlimit (0.0f, 1.0f, s.earlyLevel), juce::jlimit (0.0f, 1.0f, s.lateLevel), juce::jlimit (0.0f, 1.0f, s.width));
    modRateRamp.setTargetValue (juce::jlimit (0.05f, 5.0f, s.modRate));
    modDepthRamp.setTargetValue (juce::jlimit (0.0f, 1.0f, s.modDepth));

    applyRebuildingSteps (s);

    const float diffusion = (1.0f - s.diffusion) * 0.85f;
    lateReverb.setInputDiffusion1 (diffusion);
    lateReverb.setInputDiffusion2 (diffusion);
    lateReverb.setTankDiffusion1 (diffusion);
    lateReverb.setTankDiffusion2 (diffusion);

    lateReverb.setDecayTime (juce::jlimit (0.1f, 12.0f, s.decay));

    if (! s.sameDampingAs (appliedSettings))
        updateDampingFilters();

    appliedSettings = pendingSettings;
}

void EngineHost::retryOutstandingRebuild() noexcept
{
    if (rebuildOutstanding)
        applyRebuildingSteps (pendingSettings);
}

// The steps that may need memory. Each stage rebuilds all or nothing, so one that cannot
// allocate plays on as it was and its step runs again at the next block.
void EngineHost::applyRebuildingSteps (const EngineSettings& s) noexcept
{
    const bool roomSizeApplied = applyRoomSize (s.roomSize);
    const bool preDelayApplied = completes ([&] { applyPreDelay (juce::jlimit (0.0f, kMaxPreDelayMs, s.preDelay)); });
    rebuildOutstanding = ! (roomSizeApplied && preDelayApplied);
}

// Rebuilding a stage re-sizes every line and clears the early reflections, so it happens only
// when a stage's room-size factor really changes, not whenever another knob moves. Returns
// whether both stages now have the factor.
bool EngineHost::applyRoomSize (float roomSize) noexcept
{
    const float earlyFactor = earlyFactorFor (roomSize);
    const float tankFactor = tankFactorFor (roomSize);

    const bool earlyApplied = completes ([&] {
        if (earlyFactor != earlyReflections.getRoomSizeFactor())
            earlyReflections.setRoomSizeFactor (earlyFactor);
    });
    const bool tankApplied = completes ([&] {
        if (tankFactor != lateReverb.getRoomSizeFactor())
            lateReverb.setRoomSizeFactor (tankFactor);
    });
    return earlyApplied && tankApplied;
}

void EngineHost::applyPreDelay (float preDelayMs)
{
    if (preDelayMs == appliedPreDelayMs)
        return;
    earlyReflections.setPreDelay (preDelayMs);
    appliedPreDelayMs = preDelayMs;
}

// Below half the rate at any rate: the ceiling wins over the floors at very low rates.
float EngineHost::belowNyquist (float cutoff) const noexcept
{
    const auto ceiling = (float) (0.45 * sampleRate);
    return ceiling < cutoff ? ceiling : cutoff;
}

void EngineHost::updateDampingFilters() noexcept
{
    using Designer = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto& s = pendingSettings;
    const float lowPassCutoff = belowNyquist (std::max (2000.0f, s.dampingHiFreq));
    const float highPassCutoff = belowNyquist (juce::jlimit (20.0f, 2000.0f, s.dampingLoFreq));

    const auto lowPass = Designer::makeFirstOrderLowPass (sampleRate, lowPassCutoff);
    const auto highPass = Designer::makeFirstOrderHighPass (sampleRate, highPassCutoff);

    tankInputLowPass.setDesign (lowPass);
    tankInputLowPass.reset();
    output.setBands (highPass, lowPass, juce::Decibels::decibelsToGain (-3.0f * s.dampingHiMult),
                     juce::Decibels::decibelsToGain (-1.5f * s.dampingLoMult));
}

void EngineHost::process (const float* inputL, const float* inputR, float* outputL, float* outputR, int numSamples) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    applySettingsIfChanged();

    forEachChunkPiece (numSamples,
                       [&] (int offset, int length) noexcept
                       {
                           std::array<float, kChunkSize> feedL, feedR;
                           lowPassForTank (inputL + offset, inputR + offset, feedL.data(), feedR.data(), length);
                           renderPiece (inputL + offset, inputR + offset, feedL.data(), feedR.data(), length);
                           mixOutput (outputL + offset, outputR + offset, length);
                       });
}

void EngineHost::process (const float* inputL, const float* inputR, const float* tankFeedL, const float* tankFeedR,
                          float* outputL, float* outputR, int numSamples) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    applySettingsIfChanged();

    render (inputL, inputR, tankFeedL, tankFeedR, numSamples,
            [&] (int offset, int length) noexcept { mixOutput (outputL + offset, outputR + offset, length); });
}

void EngineHost::lowPassForTank (const float* inputL, const float* inputR, float* tankFeedL, float* tankFeedR, int numSamples) noexcept
{
    auto lowPass = tankInputLowPass;
    for (int i = 0; i < numSamples; ++i)
        storeFrame (lowPass.process (frameAt (inputL, inputR, i)), tankFeedL, tankFeedR, i);
    tankInputLowPass = lowPass;
}

// The plate tank's modulation is set at the first sample of each chunk (setModRate is costly),
// from ramps that still advance one step per sample.
void EngineHost::updateModulationForChunk() noexcept
{
    const float rate = modRateRamp.getNextValue();
    lateReverb.setModRate (rate);
    const float excursion = juce::jlimit (2.0f, 25.0f, 25.0f - (rate - 0.05f) * 23.0f / 4.95f);
    const float depth = modDepthRamp.getNextValue();
    const float noiseAmount = excursion * depth * 0.001f;
    lateReverb.setLfoNoise (noiseAmount);
    lateReverb.setFeedbackNoise (noiseAmount * 1.618f);
}

// Step by step, so that a ramp stands at the same value whichever way the samples are split.
void EngineHost::advanceRamp (juce::SmoothedValue<float>& ramp, int steps) noexcept
{
    for (; steps > 0 && ramp.isSmoothing(); --steps)
        ramp.getNextValue();
}

void EngineHost::renderPiece (const float* inputL, const float* inputR, const float* tankFeedL, const float* tankFeedR, int numSamples) noexcept
{
    std::array<float, kChunkSize> tankInputL, tankInputR;

    earlyReflections.process (inputL, inputR, earlyBlockL.data(), earlyBlockR.data(), numSamples);
    feedTank (tankFeedL, tankFeedR, tankInputL.data(), tankInputR.data(), numSamples);

    int modulationSteps = numSamples;
    if (samplesIntoChunk == 0)
    {
        updateModulationForChunk();
        --modulationSteps;
    }
    advanceRamp (modRateRamp, modulationSteps);
    advanceRamp (modDepthRamp, modulationSteps);

    lateReverb.process (tankInputL.data(), tankInputR.data(), lateBlockL.data(), lateBlockR.data(), numSamples);
}

// The tank takes the low-passed input plus the early reflections at the send level.
void EngineHost::feedTank (const float* tankFeedL, const float* tankFeedR, float* tankInputL, float* tankInputR, int numSamples) noexcept
{
    int i = 0;
    for (; i < numSamples && earlySendRamp.isSmoothing(); ++i)
    {
        const float send = earlySendRamp.getNextValue();
        tankInputL[i] = tankFeedL[i] + send * earlyBlockL[(size_t) i];
        tankInputR[i] = tankFeedR[i] + send * earlyBlockR[(size_t) i];
    }

    const float send = earlySendRamp.getTargetValue();
    const auto feedWithEarly = [send] (float4 feed, float4 early) noexcept { return feed + send * early; };
    mapLanes (tankInputL + i, numSamples - i, feedWithEarly, tankFeedL + i, earlyBlockL.data() + i);
    mapLanes (tankInputR + i, numSamples - i, feedWithEarly, tankFeedR + i, earlyBlockR.data() + i);
}

void EngineHost::mixOutput (float* outputL, float* outputR, int numSamples) noexcept
{
    runGlidingFrames (
        numSamples,
        [&] (int begin, int end) noexcept
        {
            auto frames = outputFrames();
            for (int i = begin; i < end; ++i)
                storeFrame (frames.next (i), outputL, outputR, i);
            output.finishFrames (frames);
        },
        output);
}
