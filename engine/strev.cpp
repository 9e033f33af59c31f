#include "engine/strev.h"

#include "engine/denormalmode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace reverb
{

namespace
{

// Every tank length is given in samples at this rate.
constexpr float kReferenceRate = 29761.0f;

constexpr std::array<int32_t, 4> kInputDiffuserLengths { 142, 107, 379, 277 };
constexpr int32_t kModAllpassLengthL = 672;
constexpr int32_t kModAllpassLengthR = 908;
constexpr int32_t kModulationExcursion = 32;
constexpr int32_t kTankAllpassLengthL = 1800;
constexpr int32_t kTankAllpassLengthR = 2656;
constexpr int32_t kTankDelayLengthL1 = 4453;
constexpr int32_t kTankDelayLengthL2 = 3720;
constexpr int32_t kTankDelayLengthR1 = 4217;
constexpr int32_t kTankDelayLengthR2 = 3163;

// Base offsets of the output taps, in the order process sums them. Left: +R1, +R1, -allpass R,
// +R2, -L1, -allpass L, -L2. Right: +L1, +L1, -allpass L, +L2, -R1, -allpass R, -R2.
constexpr std::array<int32_t, strev_f::kTapCount> kOutputTapBasesL { 266, 2974, 1913, 1996, 1990, 187, 1066 };
constexpr std::array<int32_t, strev_f::kTapCount> kOutputTapBasesR { 353, 3627, 1228, 2673, 2111, 335, 121 };

constexpr int32_t kNoiseBlockSize = 32768;

constexpr float kMinimumAutoTankDiffusion = 0.25f;
constexpr float kMaximumAutoTankDiffusion = 0.5f;
constexpr double kAutoTankDiffusionOffset = 0.15;

// `to` at length n holding what `setsize` would carry over from `from`: the newest samples,
// oldest first, behind leading zeros when the line grows.
void carryOver (const delay_f& from, delay_f& to, int32_t n)
{
    to.setsizeCleared (n);
    const int32_t kept = std::min (from.size(), n);
    for (int32_t i = kept; i < n; ++i)
        to.process (0.0f);
    for (int32_t age = kept; age >= 1; --age)
        to.process (from.tap (age));
}

// As above for an all-pass, whose carried values pass its step with zero input.
void carryOver (const allpass_f& from, allpass_f& to, int32_t n)
{
    to.setsizeCleared (n);
    const int32_t kept = std::min (from.size(), n);
    const float g = from.feedback;
    // With a zero coefficient, one pass over the cleared line stores its inputs unchanged.
    to.feedback = 0.0f;
    for (int32_t i = kept; i < n; ++i)
        to.process (0.0f);
    for (int32_t age = kept; age >= 1; --age)
    {
        const float stored = from.tap (age);
        const float w = 0.0f + g * stored;
        to.process (flushNonNormal (stored - g * w));
    }
    to.feedback = g;
}

void carryOver (const allpassm_f& from, allpassm_f& to, int32_t n, int32_t modulationSize)
{
    to.setsize (n, modulationSize);
    to.feedback = from.feedback;
    to.currentFeedback = from.currentFeedback;
}

} // namespace

void quadlfo_f::setRate (float rate, float fs) noexcept
{
    const auto angle = static_cast<float> (2.0 * std::numbers::pi * static_cast<double> (rate / fs));
    cosStep = std::cos (angle);
    sinStep = std::sin (angle);
}

// ---------------------------------------------------------------------------------------------

void tanklines_f::mute() noexcept
{
    for (auto& diffuser : inputDiffusers)
        diffuser.mute();
    tankAllpassL.mute();
    tankAllpassR.mute();
    modAllpassL.mute();
    modAllpassR.mute();
    tankDelayL1.mute();
    tankDelayL2.mute();
    tankDelayR1.mute();
    tankDelayR2.mute();
}

void tanklines_f::reserve (const tanklengths_f& lengths)
{
    for (std::size_t i = 0; i < inputDiffusers.size(); ++i)
        inputDiffusers[i].reserve (lengths.inputDiffusers[i]);
    modAllpassL.reserve (lengths.modAllpassL, lengths.modulationSize);
    modAllpassR.reserve (lengths.modAllpassR, lengths.modulationSize);
    tankAllpassL.reserve (lengths.tankAllpassL);
    tankAllpassR.reserve (lengths.tankAllpassR);
    tankDelayL1.reserve (lengths.tankDelayL1);
    tankDelayL2.reserve (lengths.tankDelayL2);
    tankDelayR1.reserve (lengths.tankDelayR1);
    tankDelayR2.reserve (lengths.tankDelayR2);
}

void tanklines_f::resizedFrom (const tanklines_f& from, const tanklengths_f& lengths)
{
    for (std::size_t i = 0; i < inputDiffusers.size(); ++i)
        carryOver (from.inputDiffusers[i], inputDiffusers[i], lengths.inputDiffusers[i]);
    carryOver (from.modAllpassL, modAllpassL, lengths.modAllpassL, lengths.modulationSize);
    carryOver (from.modAllpassR, modAllpassR, lengths.modAllpassR, lengths.modulationSize);
    carryOver (from.tankAllpassL, tankAllpassL, lengths.tankAllpassL);
    carryOver (from.tankAllpassR, tankAllpassR, lengths.tankAllpassR);
    carryOver (from.tankDelayL1, tankDelayL1, lengths.tankDelayL1);
    carryOver (from.tankDelayL2, tankDelayL2, lengths.tankDelayL2);
    carryOver (from.tankDelayR1, tankDelayR1, lengths.tankDelayR1);
    carryOver (from.tankDelayR2, tankDelayR2, lengths.tankDelayR2);
}

// ---------------------------------------------------------------------------------------------

strev_f::strev_f()
{
    spinDiff = 0.1f;
    autoTankDiffusion = true;
    noise.setBlockSize (kNoiseBlockSize);
    noise.mute();
    averageTankLength = 0;
    setDecayTime (1.0f);
    setDcCut (10.0f);
    setInputDiffusion1 (0.75f);
    setInputDiffusion2 (0.625f);
    setTankDiffusion1 (0.7f);
    setTankDiffusion2 (0.5f);
    setInDamp (10000.0f);
    setTankDamp (4000.0f);
    setOutDamp (10000.0f);
    setModRate (1.0f);
    setSpinDiff (0.1f);
    setSpinLim (10.0f);
    wander = 0.1f;
    lfoNoise = 0.05f;
    feedbackNoise = 0.03f;
    autoTankDiffusion = true;
}

void strev_f::updateRateDependents()
{
    const float lengthFactor = getScaledRate() / kReferenceRate;
    const float rateFactor = getProcessRate() / kReferenceRate;

    // Whatever needs memory comes first, into the spare line set, so that a failure leaves the
    // tank as it was.
    reserveRebuiltInitialDelay();
    reserveLineSets (rateFactor);
    lineSets[1 - activeLines].resizedFrom (lines(), lengthsAt (lengthFactor, rateFactor));
    activeLines = 1 - activeLines;

    revbase_f::updateRateDependents();
    for (int32_t i = 0; i < kTapCount; ++i)
    {
        outputTapsL[i] = scaledLength (kOutputTapBasesL[i], lengthFactor);
        outputTapsR[i] = scaledLength (kOutputTapBasesR[i], lengthFactor);
    }

    const tanklines_f& t = lines();
    averageTankLength = (t.tankDelayL1.size() + t.tankDelayL2.size() + t.tankDelayR1.size() + t.tankDelayR2.size()) / 4;

    setDecayTime (decayTime);
    setDcCut (dcCutFrequency);
    applyDiffusionCoefficients();
    setInDamp (inDamp);
    setTankDamp (tankDamp);
    setOutDamp (outDamp);
    setModRate (modRate);
    setSpinLim (spinLim);
    wander = std::clamp (wander, 0.0f, 1.0f);
}

void strev_f::reserveRoomSize (float largest)
{
    revbase_f::reserveRoomSize (largest);
    reserveLineSets (getProcessRate() / kReferenceRate);
}

// Both sets, since each becomes the spare of a later rebuild.
void strev_f::reserveLineSets (float rateFactor)
{
    if (reservedRoomSize <= 0.0f)
        return;
    const tanklengths_f largest = lengthsAt (getSampleRate() * reservedRoomSize / kReferenceRate, rateFactor);
    for (tanklines_f& set : lineSets)
        set.reserve (largest);
}

tanklengths_f strev_f::lengthsAt (float lengthFactor, float rateFactor)
{
    tanklengths_f l;
    for (std::size_t i = 0; i < kInputDiffuserLengths.size(); ++i)
        l.inputDiffusers[i] = scaledLength (kInputDiffuserLengths[i], lengthFactor);
    l.modAllpassL = scaledLength (kModAllpassLengthL, lengthFactor);
    l.modAllpassR = scaledLength (kModAllpassLengthR, lengthFactor);
    // The excursion follows the sample rate only, not the room size.
    l.modulationSize = scaledLength (kModulationExcursion, rateFactor);
    l.tankAllpassL = scaledLength (kTankAllpassLengthL, lengthFactor);
    l.tankAllpassR = scaledLength (kTankAllpassLengthR, lengthFactor);
    l.tankDelayL1 = scaledLength (kTankDelayLengthL1, lengthFactor);
    l.tankDelayL2 = scaledLength (kTankDelayLengthL2, lengthFactor);
    l.tankDelayR1 = scaledLength (kTankDelayLengthR1, lengthFactor);
    l.tankDelayR2 = scaledLength (kTankDelayLengthR2, lengthFactor);
    return l;
}

void strev_f::applyDiffusionCoefficients() noexcept
{
    setInputDiffusion1 (inputDiffusion1);
    setInputDiffusion2 (inputDiffusion2);
    setTankDiffusion1 (tankDiffusion1);
    setTankDiffusion2 (tankDiffusion2);
}

void strev_f::mute()
{
    revbase_f::mute();
    lines().mute();
    dcBlocker.mute();
    inputLowpass.mute();
    dampingL.mute();
    dampingR.mute();
    lfoSmoothing1.mute();
    lfoSmoothing2.mute();
    outputLowpassL.mute();
    outputLowpassR.mute();
    lfo1.reset();
    lfo2.reset();
    noise.mute();
}

// ---------------------------------------------------------------------------------------------

void strev_f::setDecayTime (float seconds)
{
    decayTime = seconds;
    const float samples = flushNonNormal (getProcessRate() * seconds);
    if (samples > 0.0f)
        decayGain = std::pow (10.0f, static_cast<float> (averageTankLength) * -3.0f / samples);
    else
        decayGain = 0.0f;

    if (autoTankDiffusion)
    {
        const auto d = static_cast<float> (static_cast<double> (decayGain) + kAutoTankDiffusionOffset);
        setTankDiffusion2 (d < kMinimumAutoTankDiffusion ? kMinimumAutoTankDiffusion : std::min (kMaximumAutoTankDiffusion, d));
    }
}

void strev_f::setDcCut (float hz)
{
    if (std::isnan (hz))
        return;
    dcCutFrequency = hz;
    dcBlocker.setCutoff (getDcCut(), getProcessRate());
}

float strev_f::getDcCut()
{
    return clampToNyquist (dcCutFrequency);
}

void strev_f::setInDamp (float hz)
{
    if (std::isnan (hz))
        return;
    inDamp = hz;
    inputLowpass.setLowpass (getInDamp(), getProcessRate());
}

float strev_f::getInDamp()
{
    return clampToNyquist (inDamp);
}

void strev_f::setTankDamp (float hz)
{
    if (std::isnan (hz))
        return;
    tankDamp = hz;
    const float effective = getTankDamp();
    dampingL.setLowpass (effective, getProcessRate());
    dampingR.setLowpass (effective, getProcessRate());
}

float strev_f::getTankDamp()
{
    return clampToNyquist (tankDamp);
}

void strev_f::setOutDamp (float hz)
{
    if (std::isnan (hz))
        return;
    outDamp = hz;
    const float effective = getOutDamp();
    outputLowpassL.setLowpass (effective, getProcessRate());
    outputLowpassR.setLowpass (effective, getProcessRate());
}

float strev_f::getOutDamp()
{
    return clampToNyquist (outDamp);
}

void strev_f::setSpinLim (float hz)
{
    if (std::isnan (hz))
        return;
    spinLim = hz;
    const float effective = getSpinLim();
    lfoSmoothing1.setLowpass (effective, getProcessRate());
    lfoSmoothing2.setLowpass (effective, getProcessRate());
}

float strev_f::getSpinLim()
{
    return clampToNyquist (spinLim);
}

void strev_f::setSpinDiff (float hz)
{
    if (std::isnan (hz))
        return;
    spinDiff = hz;
    setModRate (modRate);
}

float strev_f::getSpinDiff()
{
    return clampToNyquist (spinDiff);
}

void strev_f::setModRate (float hz)
{
    if (hz > 0.0f)
    {
        modRate = hz;
        const float rate1 = clampToNyquist (modRate);
        // The offset is clamped on its own; the sum is not.
        const float rate2 = getSpinDiff() + rate1;
        lfo1.setRate (rate1, getProcessRate());
        lfo2.setRate (rate2, getProcessRate());
    }
    else
    {
        modRate = 0.0f;
        lfo1.setRate (0.0f, getProcessRate());
        lfo2.setRate (0.0f, getProcessRate());
    }
}

void strev_f::setWander (float depth)
{
    wander = std::clamp (depth, 0.0f, 1.0f);
}

void strev_f::setTankDiffusion1 (float value) noexcept
{
    tankDiffusion1 = value;
    lines().tankAllpassL.setFeedback (-value);
    lines().tankAllpassR.setFeedback (-value);
}

void strev_f::setTankDiffusion2 (float value) noexcept
{
    tankDiffusion2 = value;
    lines().modAllpassL.setFeedback (value);
    lines().modAllpassR.setFeedback (value);
}

void strev_f::setInputDiffusion1 (float value) noexcept
{
    inputDiffusion1 = value;
    lines().inputDiffusers[0].setFeedback (-value);
    lines().inputDiffusers[1].setFeedback (-value);
}

void strev_f::setInputDiffusion2 (float value) noexcept
{
    inputDiffusion2 = value;
    lines().inputDiffusers[2].setFeedback (-value);
    lines().inputDiffusers[3].setFeedback (-value);
}

// ---------------------------------------------------------------------------------------------

void strev_f::process (const float* inL, const float* inR, float* outL, float* outR, int32_t n)
{
    const denormalmode_f flushDenormals (true);
    tanklines_f& t = lines();
    auto& diffusers = t.inputDiffusers;
    const TapOffsets& tapsL = outputTapsL;
    const TapOffsets& tapsR = outputTapsR;

    for (int32_t i = 0; i < n; ++i)
    {
        const float g = decayGain;
        const float inputL = inL[i];
        const float inputR = inR[i];

        const float mono = (inputL + inputR) * 0.5f;
        const float blocked = dcBlocker.process (mono);
        // A non-finite input would stay in the blocker's state and silence the tank for good.
        if (! std::isfinite (mono))
            dcBlocker.mute();
        const float lowpassed = inputLowpass.process (blocked);
        const float diffused = diffusers[3].process (diffusers[2].process (diffusers[1].process (diffusers[0].process (lowpassed))));

        // Both tank inputs are read before anything in the tank is written.
        const float tankInL = g * t.tankDelayR2.peek() + diffused;
        const float tankInR = g * t.tankDelayL2.peek() + diffused;

        const float noiseValue = noise.next();
        const float lfoValue1 = lfo1.step();
        const float mod1 = lfoSmoothing1.process ((std::min (1.0f, std::max (-1.0f, lfoValue1)) + noiseValue * lfoNoise) * wander);
        const float lfoValue2 = lfo2.step();
        const float mod2 = lfoSmoothing2.process ((std::min (1.0f, std::max (-1.0f, lfoValue2)) - noiseValue * lfoNoise) * wander);

        t.modAllpassL.currentFeedback = noiseValue * feedbackNoise + t.modAllpassL.feedback;
        const float modulatedL = t.modAllpassL.process (tankInL, mod1);
        const float dampedL = dampingL.process (t.tankDelayL1.process (modulatedL));
        t.tankDelayL2.process (t.tankAllpassL.process (dampedL * g));

        t.modAllpassR.currentFeedback = t.modAllpassR.feedback - noiseValue * feedbackNoise;
        const float modulatedR = t.modAllpassR.process (tankInR, mod2);
        const float dampedR = dampingR.process (t.tankDelayR1.process (modulatedR));
        t.tankDelayR2.process (t.tankAllpassR.process (dampedR * g));

        // Taps read after every write of this sample: offset 1 is the value just written.
        float sumL = t.tankDelayR1.tap (tapsL[0]) + t.tankDelayR1.tap (tapsL[1]);
        sumL -= t.tankAllpassR.tap (tapsL[2]);
        sumL += t.tankDelayR2.tap (tapsL[3]);
        sumL -= t.tankDelayL1.tap (tapsL[4]);
        sumL -= t.tankAllpassL.tap (tapsL[5]);
        sumL -= t.tankDelayL2.tap (tapsL[6]);

        float sumR = t.tankDelayL1.tap (tapsR[0]) + t.tankDelayL1.tap (tapsR[1]);
        sumR -= t.tankAllpassL.tap (tapsR[2]);
        sumR += t.tankDelayL2.tap (tapsR[3]);
        sumR -= t.tankDelayR1.tap (tapsR[4]);
        sumR -= t.tankAllpassR.tap (tapsR[5]);
        sumR -= t.tankDelayR2.tap (tapsR[6]);

        // Lines of length 0 pass the sample unchanged.
        const float wetL = wetDelayL.process (outputLowpassL.process (sumL));
        const float wetR = wetDelayR.process (outputLowpassR.process (sumR));

        const float dryL = dryDelayL.process (inputL);
        outL[i] = flushNonNormal ((wetR * wet2 + wetL * wet1) + dryL * dry);
        const float dryR = dryDelayR.process (inputR);
        outR[i] = flushNonNormal ((wetR * wet1 + wetL * wet2) + dryR * dry);
    }
}

} // namespace reverb
