/*
 * Drives the output stage's ramps and band filters, which the inline frame code in the header then
 * reads. prepare gives the three ramps their rate, setTargets their goals, and advanceFrame steps
 * all three once, storing the values that startFrames copies into a run.
 */
#include "processor/EngineOutput.h"

void EngineOutput::prepare (double sampleRate, double rampSeconds) noexcept
{
    for (auto* ramp : { &earlyLevelRamp, &lateLevelRamp, &widthRamp })
        ramp->reset (sampleRate, rampSeconds);
    // Clears the band filters' state so a new run starts from silence.
    bands.reset();
}

void EngineOutput::setTargets (float earlyLevel, float lateLevel, float widthToUse) noexcept
{
    earlyLevelRamp.setTargetValue (earlyLevel);
    lateLevelRamp.setTargetValue (lateLevel);
    widthRamp.setTargetValue (widthToUse);
}

void EngineOutput::setBands (const std::array<float, 4>& highPass, const std::array<float, 4>& lowPass, float highGain, float lowGain) noexcept
{
    bands.setDesigns (highPass, lowPass);
    // The filters start from cleared state, so no state built up under the old designs carries
    // over.
    bands.reset();
    highBandGain = highGain;
    lowBandGain = lowGain;
}

bool EngineOutput::isGliding() const noexcept
{
    // True while any ramp still moves, so runGlidingFrames keeps stepping one frame at a time.
    return earlyLevelRamp.isSmoothing() || lateLevelRamp.isSmoothing() || widthRamp.isSmoothing();
}

void EngineOutput::advanceFrame() noexcept
{
    earlyGain = earlyLevelRamp.getNextValue();
    lateGain = lateLevelRamp.getNextValue();
    width = widthRamp.getNextValue();
}
