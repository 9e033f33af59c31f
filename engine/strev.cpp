#include "engine/strev.h"

#include "engine/denormalmode.h"
#include "engine/stereofilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// process works through blocks of at most this many samples, the engine host's chunk.
constexpr int32_t kLongestBlock = 256;

// Whether each output tap, in summation order, adds (true) or subtracts its value; the same for
// both sides.
constexpr std::array<bool, strev_f::kTapCount> kTapAdds { true, true, false, true, false, false, false };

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
        float stored = from.tap (age);
        to.process (flushNonNormal (allpassStep (0.0f, g, stored)));
    }
    to.feedback = g;
}

void carryOver (const allpassm_f& from, allpassm_f& to, int32_t n, int32_t modulationSize)
{
    to.setsize (n, modulationSize);
    to.feedback = from.feedback;
    to.currentFeedback = from.currentFeedback;
}

// The lines that the seven taps of one output read, in tap order: the left output reads mostly
// the right half of the tank, the right output the left half.
std::array<circularline_f*, strev_f::kTapCount> tappedLines (tanklines_f& t, bool left) noexcept
{
    if (left)
        return { &t.tankDelayR1, &t.tankDelayR1, &t.tankAllpassR, &t.tankDelayR2, &t.tankDelayL1, &t.tankAllpassL, &t.tankDelayL2 };
    return { &t.tankDelayL1, &t.tankDelayL1, &t.tankAllpassL, &t.tankDelayL2, &t.tankDelayR1, &t.tankAllpassR, &t.tankDelayR2 };
}

// Lane by lane std::min (high, std::max (low, v)): a NaN lane takes the low bound.
float4 clampLanes (float4 v, float low, float high) noexcept
{
#if defined(__SSE2__)
    // maxps (v, low) is v > low ? v : low and minps (m, high) is m < high ? m : high, as std::max
    // and std::min take them.
    return _mm_min_ps (_mm_max_ps (v, broadcast (low)), broadcast (high));
#else
    const float4 atLeastLow = v > low ? v : low;
    return atLeastLow < high ? atLeastLow : high;
#endif
}

// The two modulation signals side by side, lane 0 for the left modulated all-pass and lane 1 for
// the right (lanes 2 and 3 repeat them): the LFO steps, the clamp, the noise and the smoothing
// low-passes, every lane doing exactly what the scalar steps do. The steps come in runs that end
// where an LFO renormalises, so that they are counted once per run.
class lfopair_f
{
public:
    lfopair_f (const quadlfo_f& lfo1, const quadlfo_f& lfo2, const iir1st_f& smoothing1, const iir1st_f& smoothing2, float wander,
               float lfoNoise) noexcept
        : phasors { lfo1.re, lfo2.re, lfo1.im, lfo2.im },
          cosSteps { lfo1.cosStep, lfo2.cosStep, lfo1.cosStep, lfo2.cosStep },
          // re' = cos re - sin im takes the sine negated: adding a negated product is subtracting it.
          signedSinSteps { -lfo1.sinStep, -lfo2.sinStep, lfo1.sinStep, lfo2.sinStep },
          counter1 (lfo1.counter),
          counter2 (lfo2.counter),
          renormPeriod1 (lfo1.renormPeriod),
          renormPeriod2 (lfo2.renormPeriod),
          b0 (bothLanes (smoothing1.getB0(), smoothing2.getB0())),
          b1 (bothLanes (smoothing1.getB1(), smoothing2.getB1())),
          a1 (bothLanes (smoothing1.getA1(), smoothing2.getA1())),
          state (bothLanes (smoothing1.getState(), smoothing2.getState())),
          depth (broadcast (wander)),
          noiseIntoLfo (bothLanes (lfoNoise, -lfoNoise))
    {
    }

    // The steps up to and including the next one after which an LFO renormalises.
    int32_t stepsToRenormalising() const noexcept
    {
        return std::max (0, std::min (renormPeriod1 - counter1, renormPeriod2 - counter2) + 1) + 1;
    }

    // The modulation values of one step: LFO 1 plus noise, LFO 2 minus noise, smoothed.
    float4 next (float noiseValue) noexcept
    {
        const float4 lfoValues = __builtin_shufflevector (phasors, phasors, 2, 3, 2, 3);
        // re' = cos re - sin im, im' = re sin + cos im.
        phasors = cosSteps * phasors + signedSinSteps * __builtin_shufflevector (phasors, phasors, 2, 3, 0, 1);
        const float4 x = (clampLanes (lfoValues, -1.0f, 1.0f) + noiseValue * noiseIntoLfo) * depth;
        const float4 y = b0 * x + state;
        state = b1 * x + a1 * y;
        return y;
    }

    // After `steps` calls of next(), at most stepsToRenormalising(): counts them, and renormalises
    // each LFO whose counter had passed its period at the last of them, as its step would.
    void countSteps (int32_t steps) noexcept
    {
        countSteps<0> (counter1, renormPeriod1, steps);
        countSteps<1> (counter2, renormPeriod2, steps);
    }

    void storeInto (quadlfo_f& lfo1, quadlfo_f& lfo2, iir1st_f& smoothing1, iir1st_f& smoothing2) const noexcept
    {
        lfo1.re = phasors[0];
        lfo2.re = phasors[1];
        lfo1.im = phasors[2];
        lfo2.im = phasors[3];
        lfo1.counter = counter1;
        lfo2.counter = counter2;
        smoothing1.setState (state[0]);
        smoothing2.setState (state[1]);
    }

private:
    static float4 bothLanes (float first, float second) noexcept { return float4 { first, second, first, second }; }

    template <int32_t lfo>
    void countSteps (int32_t& counter, int32_t period, int32_t steps) noexcept
    {
        if (steps <= std::max (0, period - counter + 1))
        {
            counter += steps;
            return;
        }
        counter = 0;
        const float re = phasors[lfo];
        const float im = phasors[lfo + 2];
        const float magnitude = std::sqrt (re * re + im * im);
        phasors[lfo] = re / magnitude;
        phasors[lfo + 2] = im / magnitude;
    }

    float4 phasors;
    float4 cosSteps;
    float4 signedSinSteps;
    int32_t counter1;
    int32_t counter2;
    int32_t renormPeriod1;
    int32_t renormPeriod2;
    float4 b0;
    float4 b1;
    float4 a1;
    float4 state;
    float4 depth;
    float4 noiseIntoLfo;
};

// The output sum of one side from its seven taps, in table order: tap 1 + tap 2, then taps 3 to 7
// added or subtracted; for a float or, lane by lane, a float4.
template <typename Value, typename ReadTap>
Value sumOfTaps (ReadTap readTap) noexcept
{
    Value sum = readTap (0);
#pragma GCC unroll 8
    for (int32_t i = 1; i < strev_f::kTapCount; ++i)
        sum = kTapAdds[static_cast<std::size_t> (i)] ? sum + readTap (i) : sum - readTap (i);
    return sum;
}

// Where the taps of one side read for the first of the last n steps, into `taps`, and how many
// of those steps all of them can take before one reaches the end of its line's array.
int32_t recentTapRuns (const std::array<circularline_f*, strev_f::kTapCount>& lines, const strev_f::TapOffsets& offsets, int32_t n,
                       std::array<const float*, strev_f::kTapCount>& taps) noexcept
{
    int32_t steps = n;
#pragma GCC unroll 8
    for (std::size_t t = 0; t < strev_f::kTapCount; ++t)
    {
        const linecursor_f cursor = lines[t]->recentTaps (offsets[t], n);
        steps = std::min (steps, cursor.stepsToWrap());
        taps[t] = cursor.run();
    }
    return steps;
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

    longestBlock = kLongestBlock;
    for (const bool left : { true, false })
    {
        const auto tapped = tappedLines (lines(), left);
        const TapOffsets& offsets = left ? outputTapsL : outputTapsR;
        for (int32_t i = 0; i < kTapCount; ++i)
            longestBlock = std::min (longestBlock, tapped[i]->size() - offsets[i] + 1);
    }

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
    clearSignalState();
    lfo1.reset();
    lfo2.reset();
    noise.mute();
}

void strev_f::clearSignalState() noexcept
{
    revbase_f::mute();
    lines().mute();
    dcBlocker.mute();
    inputLowpass.mute();
    damping.mute();
    lfoSmoothing1.mute();
    lfoSmoothing2.mute();
    outputLowpassL.mute();
    outputLowpassR.mute();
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
    damping.setLowpass (effective, getProcessRate());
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

// What the passes of one block hand on to each other.
struct tankblock_f
{
    std::array<float, kLongestBlock> noise;
    // The tank's input: the filtered mono input, then diffused in place.
    std::array<float, kLongestBlock> signal;
    // The modulated all-passes' reads, planned from the modulation: a pair per step, the left
    // line first.
    std::array<int32_t, 2 * kLongestBlock> readPositions;
    std::array<float, 2 * kLongestBlock> readWeights;
    // The output taps' sums, then the wet signal in place.
    std::array<float, kLongestBlock> wetL;
    std::array<float, kLongestBlock> wetR;
    std::array<float, kLongestBlock> dryL;
    std::array<float, kLongestBlock> dryR;
};

// The passes run with flush-to-zero, so no step needs to flush subnormal values; non-finite
// values are looked for once per block instead.
void strev_f::process (const float* inL, const float* inR, float* outL, float* outR, int32_t n)
{
    const denormalmode_f flushDenormals (true);
    tankblock_f block;
    for (int32_t done = 0; done < n;)
    {
        const int32_t count = std::min (n - done, longestBlock);
        processBlock (inL + done, inR + done, outL + done, outR + done, count, block);
        done += count;
    }
}

void strev_f::processBlock (const float* inL, const float* inR, float* outL, float* outR, int32_t n, tankblock_f& block) noexcept
{
    filterInputAndModulation (inL, inR, n, block);
    processInSeries (lines().inputDiffusers, block.signal.data(), n);
    runTank (n, block);
    filterOutputTaps (n, block);
    mixOutputs (inL, inR, outL, outR, n, block);
}

// The first-order recursions that do not depend on the tank, in one pass so that they overlap,
// with the modulated all-passes' reads planned from the modulation.
void strev_f::filterInputAndModulation (const float* inL, const float* inR, int32_t n, tankblock_f& block) noexcept
{
    noise.take (block.noise.data(), n);

    dccut_f blocker = dcBlocker;
    iir1st_f lowpass = inputLowpass;
    lfopair_f modulation (lfo1, lfo2, lfoSmoothing1, lfoSmoothing2, wander, lfoNoise);
    tanklines_f& t = lines();
    modreadpair_f reads (t.modAllpassL, t.modAllpassR);
    const auto step = [&] (int32_t i, float4 modulationValues) noexcept {
        float blocked = blocker.processUnflushed ((inL[i] + inR[i]) * 0.5f);
        // A non-finite input would stay in the blocker's state and silence the tank for good.
        if (! std::isfinite (blocked))
        {
            blocker.mute();
            blocked = 0.0f;
        }
        block.signal[i] = lowpass.processUnflushed (blocked);
        reads.plan (modulationValues, &block.readPositions[2 * i], &block.readWeights[2 * i]);
    };
    for (int32_t i = 0; i < n;)
    {
        const int32_t run = std::min (n - i, modulation.stepsToRenormalising());
        for (const int32_t end = i + run; i < end; ++i)
            step (i, modulation.next (block.noise[i]));
        modulation.countSteps (run);
    }
    dcBlocker = blocker;
    inputLowpass = lowpass;
    modulation.storeInto (lfo1, lfo2, lfoSmoothing1, lfoSmoothing2);
    reads.resume (t.modAllpassL, t.modAllpassR);

    // Only absurd settings make the modulation non-finite; it then starts afresh.
    if (! lfo1.isFinite() || ! lfo2.isFinite())
    {
        lfo1.reset();
        lfo2.reset();
    }
    if (! std::isfinite (lfoSmoothing1.getState()) || ! std::isfinite (lfoSmoothing2.getState()))
    {
        lfoSmoothing1.mute();
        lfoSmoothing2.mute();
    }
}

namespace
{
void storeHalves (float4 values, float& left, float& right) noexcept
{
    left = values[0];
    right = values[1];
}
} // namespace

// The figure-of-eight, sample by sample, both halves at once (lane 0 the left half, lane 1 the
// right), with every line and state in locals, in runs over which no line's position wraps.
void strev_f::runTank (int32_t n, tankblock_f& block) noexcept
{
    tanklines_f& t = lines();
    modlinepair_f modulated (t.modAllpassL, t.modAllpassR);
    linecursor_f delayL1 = t.tankDelayL1.cursor();
    linecursor_f delayL2 = t.tankDelayL2.cursor();
    linecursor_f delayR1 = t.tankDelayR1.cursor();
    linecursor_f delayR2 = t.tankDelayR2.cursor();
    linecursor_f allpassL = t.tankAllpassL.cursor();
    linecursor_f allpassR = t.tankAllpassR.cursor();
    stereoiir1st_f lowpass = damping;
    const float g = decayGain;
    const float4 diffusion = pairOf (t.tankAllpassL.feedback, t.tankAllpassR.feedback);
    const float4 baseFeedback = pairOf (t.modAllpassL.feedback, t.modAllpassR.feedback);
    // The noise moves the coefficients in opposite directions: adding the negated product is
    // subtracting it.
    const float4 noiseIntoFeedback = pairOf (feedbackNoise, -feedbackNoise);
    float4 feedback = pairOf (t.modAllpassL.currentFeedback, t.modAllpassR.currentFeedback);

    for (int32_t done = 0; done < n;)
    {
        const int32_t count = std::min ({ n - done, modulated.first.stepsToWrap(), modulated.second.stepsToWrap(),
                                          delayL1.stepsToWrap(), delayL2.stepsToWrap(), delayR1.stepsToWrap(),
                                          delayR2.stepsToWrap(), allpassL.stepsToWrap(), allpassR.stepsToWrap() });
        float* const writeL = modulated.first.run();
        float* const writeR = modulated.second.run();
        float* const l1 = delayL1.run();
        float* const l2 = delayL2.run();
        float* const r1 = delayR1.run();
        float* const r2 = delayR2.run();
        float* const apL = allpassL.run();
        float* const apR = allpassR.run();
        for (int32_t k = 0; k < count; ++k)
        {
            const int32_t i = done + k;
            // Both tank inputs are read before anything in the tank is written.
            const float4 tankIn = g * pairOf (r2[k], l2[k]) + broadcast (block.signal[i]);
            feedback = block.noise[i] * noiseIntoFeedback + baseFeedback;

            const float4 modulatedOut = modulated.step (tankIn, &block.readPositions[2 * i], &block.readWeights[2 * i], feedback,
                                                        writeL[k], writeR[k]);
            float4 delayed = pairOf (l1[k], r1[k]);
            storeHalves (modulatedOut, l1[k], r1[k]);
            float4 diffusing = pairOf (apL[k], apR[k]);
            const float4 diffused = allpassStep (lowpass.process (delayed) * g, diffusion, diffusing);
            storeHalves (diffusing, apL[k], apR[k]);
            storeHalves (diffused, l2[k], r2[k]);
        }
        for (auto* cursor : { &delayL1, &delayL2, &delayR1, &delayR2, &allpassL, &allpassR })
            cursor->advance (count);
        modulated.first.advance (count);
        modulated.second.advance (count);
        done += count;
    }

    t.modAllpassL.currentFeedback = feedback[0];
    t.modAllpassR.currentFeedback = feedback[1];
    modulated.resume (t.modAllpassL, t.modAllpassR);
    t.tankDelayL1.resume (delayL1);
    t.tankDelayL2.resume (delayL2);
    t.tankDelayR1.resume (delayR1);
    t.tankDelayR2.resume (delayR2);
    t.tankAllpassL.resume (allpassL);
    t.tankAllpassR.resume (allpassR);
    damping = lowpass;
}

// The taps of every step of the block, read after the block (longestBlock keeps each value in
// its line until then), summed and low-passed. The sums come four samples at a time in runs over
// which no tap's position wraps; they overlap the low-passes' recursion, which bounds the pass.
void strev_f::filterOutputTaps (int32_t n, tankblock_f& block) noexcept
{
    const auto linesL = tappedLines (lines(), true);
    const auto linesR = tappedLines (lines(), false);
    iir1st_f lowpassL = outputLowpassL;
    iir1st_f lowpassR = outputLowpassR;
    for (int32_t done = 0; done < n;)
    {
        // The taps of the steps from `done` on are those of the last n - done.
        std::array<const float*, kTapCount> tapsL, tapsR;
        const int32_t count = std::min (recentTapRuns (linesL, outputTapsL, n - done, tapsL),
                                        recentTapRuns (linesR, outputTapsR, n - done, tapsR));
        float* const wetL = block.wetL.data() + done;
        float* const wetR = block.wetR.data() + done;
        int32_t s = 0;
        for (; s + kLanes <= count; s += kLanes)
        {
            storeFloat4 (wetL + s, sumOfTaps<float4> ([&] (int32_t t) { return loadFloat4 (tapsL[static_cast<std::size_t> (t)] + s); }));
            storeFloat4 (wetR + s, sumOfTaps<float4> ([&] (int32_t t) { return loadFloat4 (tapsR[static_cast<std::size_t> (t)] + s); }));
            for (int32_t k = s; k < s + kLanes; ++k)
            {
                wetL[k] = lowpassL.processUnflushed (wetL[k]);
                wetR[k] = lowpassR.processUnflushed (wetR[k]);
            }
        }
        for (; s < count; ++s)
        {
            wetL[s] = lowpassL.processUnflushed (sumOfTaps<float> ([&] (int32_t t) { return tapsL[static_cast<std::size_t> (t)][s]; }));
            wetR[s] = lowpassR.processUnflushed (sumOfTaps<float> ([&] (int32_t t) { return tapsR[static_cast<std::size_t> (t)][s]; }));
        }
        done += count;
    }
    outputLowpassL = lowpassL;
    outputLowpassR = lowpassR;
}

void strev_f::mixOutputs (const float* inL, const float* inR, float* outL, float* outR, int32_t n, tankblock_f& block) noexcept
{
    float* wetSignalL = block.wetL.data();
    float* wetSignalR = block.wetR.data();

    // Whatever non-finite value got into the tank shows here sooner or later: the tank starts
    // afresh and this block's wet part is silent.
    if (! allFinite (wetSignalL, n) || ! allFinite (wetSignalR, n))
    {
        clearSignalState();
        zeroFloats (wetSignalL, n);
        zeroFloats (wetSignalR, n);
    }

    // Lines of length 0 pass the samples unchanged.
    wetDelayL.processBlock (wetSignalL, wetSignalL, n);
    wetDelayR.processBlock (wetSignalR, wetSignalR, n);
    const float* dryL = inL;
    if (dryDelayL.size() != 0)
    {
        dryDelayL.processBlock (inL, block.dryL.data(), n);
        dryL = block.dryL.data();
    }
    const float* dryR = inR;
    if (dryDelayR.size() != 0)
    {
        dryDelayR.processBlock (inR, block.dryR.data(), n);
        dryR = block.dryR.data();
    }

    // Non-finite outputs (from non-finite dry input) become 0.
    const float ownWet = wet1;
    const float otherWet = wet2;
    const float dryGain = dry;
    int32_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
    {
        const float4 wetL = loadFloat4 (wetSignalL + i);
        const float4 wetR = loadFloat4 (wetSignalR + i);
        const float4 left = (wetR * otherWet + wetL * ownWet) + loadFloat4 (dryL + i) * dryGain;
        const float4 right = (wetR * ownWet + wetL * otherWet) + loadFloat4 (dryR + i) * dryGain;
        storeFloat4 (outL + i, zeroIfNotFinite (left));
        storeFloat4 (outR + i, zeroIfNotFinite (right));
    }
    for (; i < n; ++i)
    {
        const float left = (wetSignalR[i] * otherWet + wetSignalL[i] * ownWet) + dryL[i] * dryGain;
        const float right = (wetSignalR[i] * ownWet + wetSignalL[i] * otherWet) + dryR[i] * dryGain;
        outL[i] = zeroIfNotFinite (left);
        outR[i] = zeroIfNotFinite (right);
    }
}

} // namespace reverb
