/*
 * Tests EngineHost, which runs an early-reflection stage and a late plate tank on stereo buffers
 * and applies a pending EngineSettings record when it processes. Some settings glide through
 * per-sample ramps, and others redesign filters or, for the room size, rebuild both stages.
 * EngineHostProbe reads the host's private stages, ramps and output filters. Tests either write
 * host.pendingSettings directly or use handOverSettings and requestReset, which wait until
 * takeHandOvers runs. StereoBlock, processSilence and peakOf drive the host and measure its
 * output, and allocation counters check that processing gets no memory.
 */
#include "processor/EngineHost.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// Reads the host's private state for the tests.
struct EngineHostProbe
{
    // The probe holds a reference and reads live state at each call, so one probe stays valid
    // across later process calls but must not outlive its host.
    explicit EngineHostProbe (EngineHost& hostToRead) : host (hostToRead) {}

    const EngineSettings& applied() const { return host.appliedSettings; }
    reverb::strev_f& tank() { return host.lateReverb; }
    reverb::earlyref_f& early() { return host.earlyReflections; }
    float highBandGain() const { return host.output.highBandGain; }
    float lowBandGain() const { return host.output.lowBandGain; }
    // The output band splitter holds two first-order filters: the second is the low pass and the
    // first is the high pass.
    const StereoFirstOrder::Coefficients& lowPass() const { return host.output.bands.getSecondCoefficients(); }
    const StereoFirstOrder::Coefficients& highPass() const { return host.output.bands.getFirstCoefficients(); }
    float earlySend() const { return host.earlySendRamp.getCurrentValue(); }
    float modRate() const { return host.modRateRamp.getCurrentValue(); }
    float modDepth() const { return host.modDepthRamp.getCurrentValue(); }
    float earlyLevel() const { return host.output.earlyLevelRamp.getCurrentValue(); }
    float lateLevel() const { return host.output.lateLevelRamp.getCurrentValue(); }
    float width() const { return host.output.widthRamp.getCurrentValue(); }

    EngineHost& host;
};

namespace
{
struct StereoBlock
{
    // Vectors are value-initialised, so a fresh block feeds silence in.
    explicit StereoBlock (int samples)
        : inL ((size_t) samples), inR ((size_t) samples), outL ((size_t) samples), outR ((size_t) samples)
    {
    }

    void processWith (EngineHost& host)
    {
        // The sample count is the input length, and all four vectors share it.
        host.process (inL.data(), inR.data(), outL.data(), outR.data(), (int) inL.size());
    }

    std::vector<float> inL, inR, outL, outR;
};

void processSilence (EngineHost& host, int samples)
{
    StereoBlock block (samples);
    block.processWith (host);
}

float peakOf (const std::vector<float>& samples)
{
    // Starting at 0 gives 0 for an empty vector and makes the result an absolute peak.
    float peak = 0.0f;
    for (auto s : samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}

float designedFirstOrderCoefficient (const StereoFirstOrder::Coefficients& c, int index)
{
    return c[(size_t) index];
}

// ---- chunking and which ramps advance how often ----

// A linear ramp of `steps` steps from `start` to `target`, after `taken` of them.
float rampValue (float start, float target, int steps, int taken)
{
    // For example, 0 to 0.9 over 1920 steps after 600 taken gives 0.9 * 600 / 1920 = 0.28125.
    return start + (target - start) * (float) taken / (float) steps;
}

TEST (EngineHost, A600SampleBlockAdvancesEveryRampSixHundredSteps)
{
    // Early send, both levels and width use the fast ramp, while modulation rate and depth use the
    // slow one.
    constexpr int fast = 1920, slow = 3840; // 10 ms and 20 ms at 192 kHz
    EngineHost host;
    host.prepare (192000.0);
    processSilence (host, 1); // the first application starts every ramp from 0, one step taken
    EngineHostProbe probe (host);

    // These post-first-sample values are the ramps' starting points for the change that follows.
    const float earlySend = probe.earlySend(), modRate = probe.modRate(), modDepth = probe.modDepth();
    const float earlyLevel = probe.earlyLevel(), lateLevel = probe.lateLevel(), width = probe.width();

    host.pendingSettings.earlySend = 0.9f;
    host.pendingSettings.modRate = 2.0f;
    host.pendingSettings.modDepth = 0.2f;
    host.pendingSettings.earlyLevel = 0.2f;
    host.pendingSettings.lateLevel = 0.3f;
    host.pendingSettings.width = 0.4f;
    processSilence (host, 600);

    // A 600-sample block must advance each ramp 600 steps, not one step per block or per chunk.
    EXPECT_NEAR (probe.earlySend(), rampValue (earlySend, 0.9f, fast, 600), 1.0e-5f);
    EXPECT_NEAR (probe.modRate(), rampValue (modRate, 2.0f, slow, 600), 1.0e-5f);
    EXPECT_NEAR (probe.modDepth(), rampValue (modDepth, 0.2f, slow, 600), 1.0e-5f);
    EXPECT_NEAR (probe.earlyLevel(), rampValue (earlyLevel, 0.2f, fast, 600), 1.0e-5f);
    EXPECT_NEAR (probe.lateLevel(), rampValue (lateLevel, 0.3f, fast, 600), 1.0e-5f);
    EXPECT_NEAR (probe.width(), rampValue (width, 0.4f, fast, 600), 1.0e-5f);
}

// The plate's modulation is set at the start of each 256-sample chunk counted from prepare, so
// blocks cut anywhere give the same modulation and the same output.
TEST (EngineHost, ModulationFollowsTheChunkGridWhateverTheBlocks)
{
    struct Rendering
    {
        std::vector<float> outL, outR;
        float lfoNoise;
    };

    // Each rendering uses a fresh host, an impulse at the first sample, and a settings change
    // before the second block.
    auto render = [] (const std::vector<int>& blocks)
    {
        EngineHost host;
        host.prepare (48000.0);
        Rendering result;
        for (size_t n = 0; n < blocks.size(); ++n)
        {
            if (n == 1) // a change while the modulation ramps are half-way through a chunk
            {
                host.pendingSettings.modRate = 3.0f;
                host.pendingSettings.modDepth = 0.1f;
                host.pendingSettings.earlySend = 0.9f;
            }
            StereoBlock block (blocks[n]);
            if (n == 0)
                block.inL[0] = 1.0f;
            block.processWith (host);
            result.outL.insert (result.outL.end(), block.outL.begin(), block.outL.end());
            result.outR.insert (result.outR.end(), block.outR.begin(), block.outR.end());
        }
        result.lfoNoise = EngineHostProbe (host).tank().lfoNoise;
        return result;
    };

    const auto few = render ({ 100, 1900 });
    // Both splits total 2000 samples and change settings at sample 100, while the second also cuts
    // blocks at 101, 256, 556 and 593.
    const auto many = render ({ 100, 1, 155, 300, 37, 1407 });

    // The noise state and every output sample must match bit for bit.
    EXPECT_EQ (few.lfoNoise, many.lfoNoise);
    EXPECT_EQ (few.outL, many.outL);
    EXPECT_EQ (few.outR, many.outR);
}

// A caller may run the filter on the tank's input itself, over the input of a whole block, once
// the settings are applied: the host then plays what it plays with its own filter, also across a
// change of the damping, which redesigns and clears that filter.
TEST (EngineHost, ATankFeedFromTheCallerPlaysAsTheHostsOwn)
{
    EngineHost own, fed;
    for (auto* host : { &own, &fed })
        host->prepare (48000.0);

    // Both hosts get the same noise from a 32-bit linear congruential step; shifting right by 8
    // and dividing by 2^24 maps it into [-0.5, 0.5).
    uint32_t noise = 1u;
    for (const int samples : { 300, 64, 700, 1 })
    {
        // Before the 700-sample block both hosts get a new damping, which redesigns and clears the
        // tank input filter.
        if (samples == 700)
            for (auto* host : { &own, &fed })
                host->pendingSettings.dampingHiFreq = 5000.0f;

        StereoBlock ownBlock (samples);
        for (size_t i = 0; i < (size_t) samples; ++i)
            for (auto* side : { &ownBlock.inL, &ownBlock.inR })
                (*side)[i] = (float) ((noise = noise * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
        // The copy is taken before processing, so the fed host sees the same raw input.
        StereoBlock fedBlock (ownBlock);
        ownBlock.processWith (own);

        // Settings must be applied before the caller filters, or the feed would run through the
        // old damping design.
        fed.applySettingsIfChanged();
        std::vector<float> feedL ((size_t) samples), feedR ((size_t) samples);
        for (int i = 0; i < samples; ++i)
            storeFrame (fed.tankInputFilter().process (frameAt (fedBlock.inL.data(), fedBlock.inR.data(), i)), feedL.data(), feedR.data(), i);
        // This overload takes the caller's filtered feed alongside the raw input.
        fed.process (fedBlock.inL.data(), fedBlock.inR.data(), feedL.data(), feedR.data(), fedBlock.outL.data(), fedBlock.outR.data(), samples);

        ASSERT_EQ (fedBlock.outL, ownBlock.outL) << "block of " << samples;
        ASSERT_EQ (fedBlock.outR, ownBlock.outR) << "block of " << samples;
    }
}

TEST (EngineHost, AZeroSampleCallAppliesChangedSettingsAndWritesNothing)
{
    EngineHost host;
    host.prepare (48000.0);
    host.pendingSettings.decay = 4.0f;

    float untouched = 123.0f;
    // All four pointers alias one float, so any write at all would change it.
    host.process (&untouched, &untouched, &untouched, &untouched, 0);

    EXPECT_EQ (untouched, 123.0f);
    EXPECT_TRUE (EngineHostProbe (host).applied().sameValuesAs (host.pendingSettings));
    // The pending decay of 4 reaches the tank even though no sample is processed.
    EXPECT_FLOAT_EQ (EngineHostProbe (host).tank().getDecayTime(), 4.0f);
}

TEST (EngineOutput, ClipLimitsToPlusMinusOnePointOneAndSilencesNaN)
{
    // Clipping is symmetric at ±1.1, infinities clamp to their sign, and NaN becomes 0.
    EXPECT_EQ (EngineOutput::clipSample (3.0f), 1.1f);
    EXPECT_EQ (EngineOutput::clipSample (-3.0f), -1.1f);
    EXPECT_EQ (EngineOutput::clipSample (0.5f), 0.5f);
    EXPECT_EQ (EngineOutput::clipSample (std::numeric_limits<float>::infinity()), 1.1f);
    EXPECT_EQ (EngineOutput::clipSample (-std::numeric_limits<float>::infinity()), -1.1f);
    EXPECT_EQ (EngineOutput::clipSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);

    EngineHost host;
    host.prepare (48000.0);
    // A 12 s decay with ±40 input drives the stages far past 1, and the output peak must still
    // stay within 1.1.
    host.pendingSettings.decay = 12.0f;
    StereoBlock loud (4096);
    std::fill (loud.inL.begin(), loud.inL.end(), 40.0f);
    std::fill (loud.inR.begin(), loud.inR.end(), -40.0f);
    loud.processWith (host);
    EXPECT_LE (peakOf (loud.outL), 1.1f);
    EXPECT_LE (peakOf (loud.outR), 1.1f);
}

// ---- width ----

TEST (EngineHost, WidthZeroGivesTheMidOfWhatWidthOneGives)
{
    auto render = [] (float width)
    {
        EngineHost host;
        // Settings are written before prepare, and the impulses on both sides with an offset make
        // the two sides differ.
        host.pendingSettings.width = width;
        host.pendingSettings.earlyLevel = 0.0f; // the late signal alone
        host.prepare (48000.0);
        StereoBlock block (2048);
        block.inL[0] = 1.0f;
        block.inR[3] = -0.5f;
        block.processWith (host);
        return block;
    };

    const auto narrow = render (0.0f);
    const auto wide = render (1.0f);

    float difference = 0.0f;
    for (size_t i = 0; i < wide.outL.size(); ++i)
    {
        // At width 0 the sides must be identical and equal the mid (L+R)/2 of the width-1 output
        // to within 1e-6.
        EXPECT_EQ (narrow.outL[i], narrow.outR[i]);
        EXPECT_NEAR (narrow.outL[i], 0.5f * (wide.outL[i] + wide.outR[i]), 1.0e-6f);
        difference = std::max (difference, std::abs (wide.outL[i] - wide.outR[i]));
    }
    // Without this check, the test would pass on a signal that is mono at any width.
    EXPECT_GT (difference, 1.0e-4f) << "with width 1 the sides stay apart";
}

// ---- damping filters and band gains ----

struct DampingCase
{
    double sampleRate;
    float hiFreq, loFreq;
    float expectedLowPass, expectedHighPass;
};

void PrintTo (const DampingCase& c, std::ostream* os)
{
    *os << "rate " << c.sampleRate << ", hi " << c.hiFreq << " Hz, lo " << c.loFreq << " Hz";
}

class DampingCutoffs : public testing::TestWithParam<DampingCase>
{
};

TEST_P (DampingCutoffs, FollowTheLimits)
{
    const auto c = GetParam();
    EngineHost host;
    host.pendingSettings.dampingHiFreq = c.hiFreq;
    host.pendingSettings.dampingLoFreq = c.loFreq;
    // Prepare alone must apply the cutoffs, with no process call.
    host.prepare (c.sampleRate);
    EngineHostProbe probe (host);

    using Designer = juce::dsp::IIR::ArrayCoefficients<float>;
    // JUCE returns four values b0, b1, a0, a1, and the host stores three normalised by a0: b0/a0,
    // b1/a0 and a1/a0.
    const auto lowPass = Designer::makeFirstOrderLowPass (c.sampleRate, c.expectedLowPass);
    const auto highPass = Designer::makeFirstOrderHighPass (c.sampleRate, c.expectedHighPass);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ (designedFirstOrderCoefficient (probe.lowPass(), i), lowPass[(size_t) (i < 2 ? i : 3)] / lowPass[2]);
        EXPECT_FLOAT_EQ (designedFirstOrderCoefficient (probe.highPass(), i), highPass[(size_t) (i < 2 ? i : 3)] / highPass[2]);
    }
}

INSTANTIATE_TEST_SUITE_P (EngineHost,
                          DampingCutoffs,
                          testing::Values (DampingCase { 44100.0, 20000.0f, 1000.0f, 19845.0f, 1000.0f },
                                           DampingCase { 44100.0, 1000.0f, 10.0f, 2000.0f, 20.0f },
                                           DampingCase { 48000.0, 6000.0f, 3000.0f, 6000.0f, 2000.0f },
                                           DampingCase { 4000.0, 6000.0f, 200.0f, 1800.0f, 200.0f },
                                           // The floors of 2000 and 20 Hz used to reach half the rate and beyond.
                                           DampingCase { 4000.0, 1000.0f, 200.0f, 1800.0f, 200.0f },
                                           DampingCase { 2000.0, 1000.0f, 1000.0f, 900.0f, 900.0f },
                                           DampingCase { 30.0, 20000.0f, 20.0f, 13.5f, 13.5f }));

struct BandGainCase
{
    float hiMult, loMult, expectedHigh, expectedLow;
};

void PrintTo (const BandGainCase& c, std::ostream* os) { *os << "hi mult " << c.hiMult << ", lo mult " << c.loMult; }

class BandGains : public testing::TestWithParam<BandGainCase>
{
};

TEST_P (BandGains, FollowTheMultipliers)
{
    const auto c = GetParam();
    EngineHost host;
    host.pendingSettings.dampingHiMult = c.hiMult;
    host.pendingSettings.dampingLoMult = c.loMult;
    // Prepare alone must set the band gains from the multipliers; multipliers of 0 leave both
    // gains at 1.
    host.prepare (48000.0);
    EXPECT_NEAR (EngineHostProbe (host).highBandGain(), c.expectedHigh, 1.0e-5f);
    EXPECT_NEAR (EngineHostProbe (host).lowBandGain(), c.expectedLow, 1.0e-5f);
}

INSTANTIATE_TEST_SUITE_P (EngineHost,
                          BandGains,
                          testing::Values (BandGainCase { 1.0f, 1.0f, 0.70795f, 0.84140f },
                                           BandGainCase { 0.0f, 0.0f, 1.0f, 1.0f }));

// ---- modulation noise ----

struct NoiseCase
{
    float modRate, expectedLfoNoise, expectedFeedbackNoise;
};

void PrintTo (const NoiseCase& c, std::ostream* os) { *os << "mod rate " << c.modRate << " Hz"; }

class ModulationNoise : public testing::TestWithParam<NoiseCase>
{
};

TEST_P (ModulationNoise, FollowsTheSmoothedRateAndDepth)
{
    const auto c = GetParam();
    EngineHost host;
    host.pendingSettings.modRate = c.modRate;
    host.pendingSettings.modDepth = 1.0f;
    // Processing before prepare moves the ramps straight to their targets, so the tank's noise
    // follows the set rate and depth at once.
    processSilence (host, 16); // before prepare the ramps jump straight to their targets
    EngineHostProbe probe (host);
    EXPECT_NEAR (probe.tank().lfoNoise, c.expectedLfoNoise, 1.0e-6f);
    EXPECT_NEAR (probe.tank().feedbackNoise, c.expectedFeedbackNoise, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (EngineHost,
                          ModulationNoise,
                          testing::Values (NoiseCase { 5.0f, 0.002f, 0.003236f },
                                           NoiseCase { 0.05f, 0.025f, 0.04045f },
                                           NoiseCase { 9.0f, 0.002f, 0.003236f }));

// ---- clamps ----

TEST (EngineHost, ClampsWhatItApplies)
{
    EngineHost host;
    host.prepare (48000.0);
    host.pendingSettings.decay = 0.05f;
    host.pendingSettings.preDelay = 300.0f;
    host.pendingSettings.dcCut = 1.0f;
    host.pendingSettings.spinLim = 12.0f;
    host.pendingSettings.modRate = 0.5f;
    host.pendingSettings.wander = 3.0f;
    // Decay 0.05 rises to 0.1, pre-delay 300 falls to 250 ms, dcCut 1 rises to 5, spinLim 12 falls
    // to 10, and wander 3 falls to 1.
    processSilence (host, 1);

    EngineHostProbe probe (host);
    EXPECT_FLOAT_EQ (probe.tank().getDecayTime(), 0.1f);
    EXPECT_FLOAT_EQ (probe.early().getPreDelay(), 250.0f);
    EXPECT_FLOAT_EQ (probe.tank().getDcCut(), 5.0f);
    EXPECT_FLOAT_EQ (probe.tank().getSpinLim(), 10.0f);
    EXPECT_FLOAT_EQ (probe.tank().getWander(), 1.0f);

    host.pendingSettings.spinLim = 0.2f;
    processSilence (host, 1);
    // The spin limit also has a floor: 0.2 rises to 0.5.
    EXPECT_FLOAT_EQ (probe.tank().getSpinLim(), 0.5f);
}

// ---- hand-overs ----

TEST (EngineHost, HandedOverSettingsReplaceThePendingOnesAndStepTheVersionOnce)
{
    EngineHost host;
    host.pendingSettings.version = 7;
    EngineSettings fromAlgorithm;
    fromAlgorithm.version = 1000;
    fromAlgorithm.wander = 0.05f;
    fromAlgorithm.spinLim = 3.0f;
    // The handed-over record carries version 1000, which must not be adopted.
    host.handOverSettings (fromAlgorithm);

    host.takeHandOvers();
    // The version becomes the previous pending 7 plus one, while the other fields come from the
    // handed-over record.
    EXPECT_EQ (host.pendingSettings.version, 8);
    EXPECT_EQ (host.pendingSettings.wander, 0.05f);
    EXPECT_EQ (host.pendingSettings.spinLim, 3.0f);

    host.takeHandOvers();
    EXPECT_EQ (host.pendingSettings.version, 8) << "a hand-over is taken once";
}

float tailAfterImpulse (bool resetBetween)
{
    EngineHost host;
    host.pendingSettings.version = 1; // a record the host has not applied yet
    host.prepare (48000.0);
    StereoBlock impulse (512);
    // The impulse fills the stages, so the following silent block carries a tail.
    impulse.inL[0] = 1.0f;
    impulse.processWith (host);

    if (resetBetween)
        host.requestReset();
    StereoBlock silence (4096);
    silence.processWith (host);
    EXPECT_GT (peakOf (silence.outL), 1.0e-3f) << "nothing happens before the audio thread takes the request";

    // The reset takes effect here, and the next silent block shows what is left.
    host.takeHandOvers();
    silence.processWith (host);
    return std::max (peakOf (silence.outL), peakOf (silence.outR));
}

TEST (EngineHost, ARequestedResetMutesBothStagesAtTheNextBlock)
{
    // What is left after the mute is the decay of the filters that a mute leaves alone (the early
    // stage's output filters, the host's damping filters), some 40 dB below the tail.
    EXPECT_LT (tailAfterImpulse (true), tailAfterImpulse (false) * 0.03f);
}

// ---- only a room-size change rebuilds ----

float tailAfterChange (void (*change) (EngineSettings&))
{
    EngineHost host;
    // Unity levels and no pre-delay make the impulse's tail audible in the second 256-sample
    // block.
    host.pendingSettings.earlyLevel = 1.0f;
    host.pendingSettings.lateLevel = 1.0f;
    host.pendingSettings.preDelay = 0.0f;
    host.prepare (48000.0);

    StereoBlock impulse (256);
    impulse.inL[0] = 1.0f;
    impulse.inR[0] = 1.0f;
    impulse.processWith (host);

    change (host.pendingSettings);
    StereoBlock next (256);
    next.processWith (host);
    // Summing both sides' peaks measures the tail with a single number.
    return peakOf (next.outL) + peakOf (next.outR);
}

TEST (EngineHost, MovingKnobsKeepTheTailAndARoomSizeChangeRebuilds)
{
    const float untouched = tailAfterChange ([] (EngineSettings&) {});
    ASSERT_GT (untouched, 0.0f);

    // The unary plus turns each capture-less lambda into a function pointer, so the list has one
    // element type.
    for (auto change : { +[] (EngineSettings& s) { s.decay += 0.1f; },
                         +[] (EngineSettings& s) { s.width -= 0.1f; },
                         +[] (EngineSettings& s) { s.modRate += 0.1f; },
                         +[] (EngineSettings& s) { s.modDepth -= 0.1f; },
                         +[] (EngineSettings& s) { s.diffusion -= 0.1f; },
                         +[] (EngineSettings& s) { ++s.version; } })
    {
        // Each small knob move, or a version bump alone, must keep the next block's tail within
        // half of the untouched one.
        EXPECT_NEAR (tailAfterChange (change), untouched, untouched * 0.5f);
    }

    // A new room size rebuilds: the early reflections restart from silence, so the tail drops.
    EXPECT_LT (tailAfterChange ([] (EngineSettings& s) { s.roomSize = 0.9f; }), untouched * 0.5f);
}

TEST (EngineHost, ARoomSizeChangeResizesBothStages)
{
    EngineHost host;
    host.prepare (48000.0);
    processSilence (host, 1);
    EngineHostProbe probe (host);

    host.pendingSettings.roomSize = 0.9f;
    processSilence (host, 1);
    // Tank factor 0.9 * 0.94 + 0.05 = 0.896, and early factor 0.9 * 0.88 + 0.12 = 0.912.
    EXPECT_FLOAT_EQ (probe.tank().getRoomSizeFactor(), 0.9f * 0.94f + 0.05f);
    EXPECT_FLOAT_EQ (probe.early().getRoomSizeFactor(), 0.9f * 0.88f + 0.12f);
}

// ---- allocation ----

TEST (EngineHost, ProcessAllocatesNothingWhileSettingsStayOrRampsMove)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    EngineHost host;
    host.prepare (48000.0);
    host.pendingSettings.preDelay = 10.0f;
    StereoBlock block (512);
    block.inL[0] = 1.0f;
    block.processWith (host); // the first application sizes the lines

    // Every block changes eight settings, and none of the 50 blocks may allocate.
    revozar::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
    {
        auto& s = host.pendingSettings;
        s.decay = 1.0f + 0.05f * (float) i;
        s.width = 0.5f + 0.01f * (float) i;
        s.modRate = 0.2f + 0.05f * (float) i;
        s.modDepth = 0.9f - 0.01f * (float) i;
        s.earlySend = 0.01f * (float) i;
        s.dampingHiFreq = 3000.0f + 100.0f * (float) i;
        s.dampingLoMult = 0.01f * (float) i;
        s.preDelay = (float) ((i * 37) % 260); // through 0 and past the 250 ms limit
        block.processWith (host);
    }
    EXPECT_EQ (counter.count(), 0);
}

// Room-size changes used to rebuild both stages with fresh memory on the audio thread: 18
// allocations in every block where the room size moved and in the first block after a prepare.
// The memory for the largest room is now kept from prepare on.
TEST (EngineHost, RoomSizeChangesVersionChangesAndResetsAllocateNothing)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    struct Step
    {
        const char* name;
        void (*change) (EngineHost&);
    };
    const Step steps[] = {
        { "room size 1", [] (EngineHost& h) { h.pendingSettings.roomSize = 1.0f; } },
        { "room size 0", [] (EngineHost& h) { h.pendingSettings.roomSize = 0.0f; } },
        { "room size 0.37", [] (EngineHost& h) { h.pendingSettings.roomSize = 0.37f; } },
        { "version only", [] (EngineHost& h) { ++h.pendingSettings.version; } },
        { "reset", [] (EngineHost& h) { h.requestReset(); } },
        { "algorithm", [] (EngineHost& h) {
              // A whole record handed over together with a reset, as an algorithm change would
              // send.
              EngineSettings other;
              other.roomSize = 0.93f;
              other.preDelay = 120.0f;
              other.decay = 7.0f;
              other.dampingHiFreq = 5000.0f;
              h.handOverSettings (other);
              h.requestReset();
          } },
        { "room size 0.99", [] (EngineHost& h) { h.pendingSettings.roomSize = 0.99f; } },
    };

    EngineHost host;
    StereoBlock block (512);
    block.inL[0] = 1.0f;
    // One host is prepared at three rates in turn, and each later prepare also counts as a change.
    for (const double rate : { 44100.0, 96000.0, 48000.0 })
    {
        host.prepare (rate);
        {
            revozar::test::ScopedAllocationCounter counter;
            // takeHandOvers runs inside the counter, so taking a record or a reset must not
            // allocate either.
            host.takeHandOvers();
            block.processWith (host);
            EXPECT_EQ (counter.count(), 0) << "first block after prepare at " << rate;
        }
        // Three rounds of seven steps, each counted alone, so a failure names its step and rate.
        for (int round = 0; round < 3; ++round)
            for (const Step& step : steps)
            {
                revozar::test::ScopedAllocationCounter counter;
                step.change (host);
                host.takeHandOvers();
                block.processWith (host);
                EXPECT_EQ (counter.count(), 0) << step.name << " at " << rate;
            }
    }
}

// A room-size step that could not allocate used to end the whole application: the pre-delay,
// diffusion, decay and damping of the same record never ran, the record still counted as
// applied (so the room size was never retried), and the block was silenced.
TEST (EngineHost, ASettingsRecordStillAppliesWhenARebuildCannotAllocate)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    EngineHost host;
    host.prepare (48000.0);
    StereoBlock block (512);
    block.inL[0] = 1.0f;
    block.processWith (host);
    EngineHostProbe probe (host);
    const float earlyFactor = probe.early().getRoomSizeFactor();
    const float tankFactor = probe.tank().getRoomSizeFactor();

    auto& s = host.pendingSettings;
    // 1.5 is beyond the kept memory, so under the failure scope the rebuild has no memory to use.
    s.roomSize = 1.5f; // beyond the largest room the host keeps memory for
    s.decay = 8.0f;
    s.preDelay = 40.0f;
    s.diffusion = 0.2f;
    s.dampingHiMult = 1.0f;
    // Stderr is captured to confirm that the stages report the failure.
    testing::internal::CaptureStderr();
    {
        revozar::test::ScopedAllocationFailure failure;
        EXPECT_NO_THROW (block.processWith (host));
    }
    EXPECT_NE (testing::internal::GetCapturedStderr(), "") << "the stages report what failed";

    EXPECT_FLOAT_EQ (probe.tank().getDecayTime(), 8.0f);
    EXPECT_FLOAT_EQ (probe.early().getPreDelay(), 40.0f);
    EXPECT_FLOAT_EQ (probe.tank().getInputDiffusion1(), 0.8f * 0.85f);
    // A high multiplier of 1 gives the same 0.70795 band gain as in BandGains.
    EXPECT_NEAR (probe.highBandGain(), 0.70795f, 1.0e-5f);
    EXPECT_EQ (probe.early().getRoomSizeFactor(), earlyFactor) << "the factor in effect";
    EXPECT_EQ (probe.tank().getRoomSizeFactor(), tankFactor) << "the factor in effect";
    // The stages keep playing on their previous lines, and the output must stay finite.
    EXPECT_GT (peakOf (block.outL), 0.0f) << "the stages play on with their previous lines";
    for (auto x : block.outL)
        EXPECT_TRUE (std::isfinite (x));

    // With allocation allowed again, the same record's room size is retried: 1.5 gives a tank
    // factor of 1.46 and an early factor of 1.44.
    block.processWith (host);
    EXPECT_FLOAT_EQ (probe.tank().getRoomSizeFactor(), 1.5f * 0.94f + 0.05f) << "retried at the next block";
    EXPECT_FLOAT_EQ (probe.early().getRoomSizeFactor(), 1.5f * 0.88f + 0.12f) << "retried at the next block";
    EXPECT_FLOAT_EQ (probe.tank().getDecayTime(), 8.0f);
}

// Rebuilds used to re-truncate the pre-delay in effect: 4.2 ms at 44.1 kHz is 185 samples, but
// became 184 after a room-size change; 10.02 ms prepared at 44.1 kHz and then at 96 kHz gave 960
// samples instead of 961.
TEST (EngineHost, ThePreDelayIsWhatItsMillisecondsGiveAfterEveryRebuild)
{
    EngineHost host;
    // 4.2 ms at 44.1 kHz is 185.22 samples, which truncates to 185.
    host.pendingSettings.preDelay = 4.2f;
    host.prepare (44100.0);
    processSilence (host, 64);
    EngineHostProbe probe (host);
    EXPECT_EQ (probe.early().getInitialDelay(), 185);

    host.pendingSettings.roomSize = 0.8f;
    processSilence (host, 64);
    // The rebuild must recompute the delay from the milliseconds and get 185 again.
    EXPECT_EQ (probe.early().getInitialDelay(), 185);

    host.pendingSettings.preDelay = 10.02f;
    processSilence (host, 64);
    // 10.02 ms at 44.1 kHz is 441.882 samples, which gives 441.
    EXPECT_EQ (probe.early().getInitialDelay(), 441);
    host.prepare (96000.0);
    processSilence (host, 64);
    // At 96 kHz the same 10.02 ms is 961.92 samples, which gives 961 from the milliseconds rather
    // than from the old 441.
    EXPECT_EQ (probe.early().getInitialDelay(), 961);
}
} // namespace
