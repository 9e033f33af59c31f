#pragma once

// The plate tank: a stereo figure-of-eight plate reverb. A mono sum of the input passes a DC
// blocker, an input low-pass and four input diffusers, then feeds two cross-coupled tank
// halves (modulated all-pass, delay, damping low-pass, all-pass, delay); seven signed taps per
// side read the tank into the stereo wet signal. Two quadrature LFOs, smoothed and mixed with
// fractal noise, modulate the two modulated all-passes. Not thread-safe: the owner serialises
// every call, and no setter, rebuild or mute may run while process runs.

#include "engine/revbase.h"
#include "engine/stereofilters.h"

#include <array>
#include <cstdint>

namespace reverb
{

struct tankblock_f;

// Quadrature oscillator: a unit phasor rotated by a fixed complex step each sample, so that no
// trigonometric function runs per sample. Its value is the imaginary part.
class quadlfo_f
{
public:
    // Rotation per sample for a rate at the sample rate fs; a rate of 0 holds the phase.
    void setRate (float rate, float fs) noexcept;

    // Back to phase 0; the rotation step stays.
    void reset() noexcept
    {
        re = 1.0f;
        im = 0.0f;
        counter = 0;
    }

    // Returns the value before the rotation, then rotates; rounding drift of the magnitude is
    // removed once the counter has passed renormPeriod. (The tank steps both of its LFOs at once,
    // lane by lane the same, with flush-to-zero on.)
    float step() noexcept
    {
        const float value = im;
        const float nextRe = flushNonNormal (cosStep * re - sinStep * im);
        const float nextIm = flushNonNormal (re * sinStep + cosStep * im);
        re = nextRe;
        im = nextIm;
        const int32_t steps = counter;
        counter = steps + 1;
        if (steps > renormPeriod)
        {
            counter = 0;
            const float magnitude = flushNonNormal (std::sqrt (nextRe * nextRe + nextIm * nextIm));
            re = nextRe / magnitude;
            im = nextIm / magnitude;
        }
        return value;
    }

    bool isFinite() const noexcept { return std::isfinite (re) && std::isfinite (im); }

    float re = 1.0f;
    float im = 0.0f;
    float cosStep = 1.0f;
    float sinStep = 0.0f;
    int32_t renormPeriod = 10000;
    int32_t counter = 0;
};

// The lengths of the twelve lines of the tank at one length factor and rate factor.
struct tanklengths_f
{
    std::array<int32_t, 4> inputDiffusers {};
    int32_t modAllpassL = 0;
    int32_t modAllpassR = 0;
    int32_t modulationSize = 0;
    int32_t tankAllpassL = 0;
    int32_t tankAllpassR = 0;
    int32_t tankDelayL1 = 0;
    int32_t tankDelayL2 = 0;
    int32_t tankDelayR1 = 0;
    int32_t tankDelayR2 = 0;
};

// The twelve lines of the tank. The tank keeps two sets so that a rebuild can size every new
// line before it gives up the old ones; both keep their memory for the next rebuild.
struct tanklines_f
{
    void mute() noexcept;
    // Memory for lines of the given lengths, without changing the lines.
    void reserve (const tanklengths_f& lengths);
    // These lines at the given lengths, holding what a resize of `from` would keep: the newest
    // content of the plain all-passes and delays; the modulated all-passes start empty with
    // the coefficients of `from`. Allocates only beyond the reserved memory.
    void resizedFrom (const tanklines_f& from, const tanklengths_f& lengths);

    // Declared so that destruction frees the tank delays first and the diffusers last.
    std::array<allpass_f, 4> inputDiffusers;
    allpass_f tankAllpassL;
    allpass_f tankAllpassR;
    allpassm_f modAllpassL;
    allpassm_f modAllpassR;
    delay_f tankDelayL1;
    delay_f tankDelayL2;
    delay_f tankDelayR1;
    delay_f tankDelayR2;
};

class strev_f : public revbase_f
{
public:
    static constexpr int32_t kTapCount = 7;
    using TapOffsets = std::array<int32_t, kTapCount>;

    // Allocates the noise block (std::bad_alloc propagates). The tank lines get their buffers
    // at the first accepted setSampleRate or setRoomSizeFactor, which must come before process.
    strev_f();
    ~strev_f() override = default;

    // The rebuild: sizes every line for the current rate and room size and re-derives every
    // coefficient. All or nothing: when an allocation fails, the previous lines, taps and
    // pre-delay stay and the failure propagates.
    void updateRateDependents() override;
    // Also reserves both line sets, so that a rebuild at a room size up to `largest` reuses them.
    void reserveRoomSize (float largest) override;
    void mute() override;
    // Each output may be the input array of its own side; never that of the other side.
    void process (const float* inL, const float* inR, float* outL, float* outR, int32_t n) override;

    // Reverb time to -60 dB; derives the decay gain and, with auto tank diffusion, the
    // coefficient of the modulated all-passes.
    void setDecayTime (float seconds);
    float getDecayTime() const noexcept { return decayTime; }

    // The frequency setters keep the requested value and limit it to half the rate only when
    // designing, so a later rise of the sample rate restores the request. A value that is not
    // a number is ignored. The getters report the frequency in effect.
    void setDcCut (float hz);
    float getDcCut();
    void setInDamp (float hz);
    float getInDamp();
    void setTankDamp (float hz);
    float getTankDamp();
    void setOutDamp (float hz);
    float getOutDamp();
    void setSpinLim (float hz);
    float getSpinLim();
    // LFO 2 runs spinDiff faster than LFO 1.
    void setSpinDiff (float hz);
    float getSpinDiff();

    // Rate of LFO 1; 0 or less holds both LFOs at their phase. Returns the requested rate,
    // which owners feed back into setModRate.
    void setModRate (float hz);
    float getModRate() const noexcept { return modRate; }

    void setWander (float depth);
    float getWander() const noexcept { return wander; }
    void setLfoNoise (float amount) noexcept { lfoNoise = amount; }
    void setFeedbackNoise (float amount) noexcept { feedbackNoise = amount; }

    void setTankDiffusion1 (float value) noexcept;
    float getTankDiffusion1() const noexcept { return tankDiffusion1; }
    void setTankDiffusion2 (float value) noexcept;
    float getTankDiffusion2() const noexcept { return tankDiffusion2; }
    void setInputDiffusion1 (float value) noexcept;
    float getInputDiffusion1() const noexcept { return inputDiffusion1; }
    void setInputDiffusion2 (float value) noexcept;
    float getInputDiffusion2() const noexcept { return inputDiffusion2; }
    void enableAutoTankDiffusion() noexcept { autoTankDiffusion = true; }

    float getDecayGain() const noexcept { return decayGain; }
    int32_t getAverageTankLength() const noexcept { return averageTankLength; }
    const TapOffsets& getOutputTapsL() const noexcept { return outputTapsL; }
    const TapOffsets& getOutputTapsR() const noexcept { return outputTapsR; }
    const dccut_f& getDcBlocker() const noexcept { return dcBlocker; }

    // The lines in use. Owners may write the block coefficients between blocks (the plain
    // all-passes take negated diffusion values); a rebuild re-derives them from the fields.
    tanklines_f& lines() noexcept { return lineSets[activeLines]; }
    const tanklines_f& lines() const noexcept { return lineSets[activeLines]; }

private:
    float decayTime = 1.0f;
    float decayGain = 1.0f;
    float dcCutFrequency = 10.0f;
    float inDamp = 10000.0f;
    float tankDamp = 4000.0f;
    float outDamp = 10000.0f;

public:
    // Written directly by owners between blocks. The diffusion fields bypass the block
    // coefficients until the next setter or rebuild; spinDiff acts at the next setModRate;
    // wander, lfoNoise and feedbackNoise act from the next sample.
    float tankDiffusion1 = 0.7f;
    float tankDiffusion2 = 0.5f;
    float inputDiffusion1 = 0.75f;
    float inputDiffusion2 = 0.625f;

private:
    float modRate = 1.0f;

public:
    float spinDiff = 0.1f;

private:
    float spinLim = 10.0f;

public:
    float wander = 0.1f;
    float lfoNoise = 0.05f;
    float feedbackNoise = 0.03f;

private:
    tanklengths_f lengthsAt (float lengthFactor, float rateFactor);
    void reserveLineSets (float rateFactor);
    void applyDiffusionCoefficients() noexcept;

    // One block of at most longestBlock samples, in passes: the input filters with the
    // modulation, the input diffusers, the tank's recursion, the output taps, the output mix.
    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int32_t n, tankblock_f& block) noexcept;
    void filterInputAndModulation (const float* inL, const float* inR, int32_t n, tankblock_f& block) noexcept;
    void runTank (int32_t n, tankblock_f& block) noexcept;
    void filterOutputTaps (int32_t n, tankblock_f& block) noexcept;
    void mixOutputs (const float* inL, const float* inR, float* outL, float* outR, int32_t n, tankblock_f& block) noexcept;
    // Everything mute clears but the LFO phases and the noise, after a non-finite value got in.
    void clearSignalState() noexcept;

    bool autoTankDiffusion = true;
    std::array<tanklines_f, 2> lineSets;
    int32_t activeLines = 0;
    dccut_f dcBlocker;
    iir1st_f inputLowpass;
    // Both halves' damping low-passes, the left in lane 0.
    stereoiir1st_f damping;
    iir1st_f lfoSmoothing1;
    iir1st_f lfoSmoothing2;
    iir1st_f outputLowpassL;
    iir1st_f outputLowpassR;
    quadlfo_f lfo1;
    quadlfo_f lfo2;
    fractalnoise_f noise;
    TapOffsets outputTapsL {};
    TapOffsets outputTapsR {};
    int32_t averageTankLength = 0;
    // The longest block whose output taps can be read after all its steps, before any tap's
    // value has been overwritten: offset 1 reads the value its own step wrote.
    int32_t longestBlock = 1;
};

} // namespace reverb
