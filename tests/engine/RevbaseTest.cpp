/*
 * Tests the shared reverb base revbase_f through TestStage, a stage whose wet path is a bare
 * delay. Each input goes through the base's wet and dry initial-delay lines and is mixed with the
 * base's wet1, wet2 and dry gains, while the rebuild and mute hooks count their calls so a test
 * can see when the base runs them. OversampledStage and DoublingStage override the process rate
 * and the plain length to show which virtual function the base consults. The tests set rates, room
 * sizes, pre-delays, gains and reserves, then read back getters, line lengths and processed
 * samples. The allocation-counter support checks which calls allocate and makes chosen allocations
 * fail.
 */
#include "engine/revbase.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace
{

// Non-finite values that every setter tested below must refuse.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A minimal stage: its wet signal is the input itself, mixed as every stage must (initial-delay
// lines, wet1/wet2 cross mix, dry gain). It counts rebuilds and mutes.
class TestStage : public reverb::revbase_f
{
public:
    // Counts each rebuild, then runs the base's own rebuild, so line lengths still follow rate and
    // pre-delay changes as in a real stage.
    void updateRateDependents() override
    {
        ++rebuilds;
        revbase_f::updateRateDependents();
    }

    // Counts each mute before the base clears the lines; the refusal and failure tests compare
    // this count to show that a setter stopped before muting.
    void mute() override
    {
        ++mutes;
        revbase_f::mute();
    }

    // With width 1 the base keeps wet1 at the wet gain and wet2 at 0, so each output is its own
    // channel through the wet line plus its own channel through the dry line times dry. A positive
    // initial delay lengthens the wet lines and a negative one the dry lines, so an impulse leaves
    // the wet or the dry copy late by that many samples.
    void process (const float* inL, const float* inR, float* outL, float* outR, int32_t n) override
    {
        for (int32_t i = 0; i < n; ++i)
        {
            const float wetL = wetDelayL.process (inL[i]);
            const float wetR = wetDelayR.process (inR[i]);
            outL[i] = wetL * wet1 + wetR * wet2 + dryDelayL.process (inL[i]) * dry;
            outR[i] = wetR * wet1 + wetL * wet2 + dryDelayR.process (inR[i]) * dry;
        }
    }

    // The four line sizes as one value: the defaulted comparison lets EXPECT_EQ compare them, and
    // the printer below shows all four on a failure.
    struct Lengths
    {
        int32_t dryL, dryR, wetL, wetR;
        bool operator== (const Lengths&) const = default;
    };
    Lengths lengths() const { return { dryDelayL.size(), dryDelayR.size(), wetDelayL.size(), wetDelayR.size() }; }

    // Read-only views of the base's own-side and other-side wet gains, which setWet, setWetDb and
    // setWidth recompute.
    float wetGainOwnSide() const { return wet1; }
    float wetGainOtherSide() const { return wet2; }

    // Incremented only by the overrides above; setPreDelay leaves both unchanged, as the refusal
    // test shows with a 10 ms pre-delay and zero rebuilds.
    int rebuilds = 0;
    int mutes = 0;
};

// Lets gtest print a Lengths value in a failed comparison as dry L/R and wet L/R.
std::ostream& operator<< (std::ostream& out, const TestStage::Lengths& l)
{
    return out << "dry " << l.dryL << "/" << l.dryR << " wet " << l.wetL << "/" << l.wetR;
}

// A stage whose frequencies are computed at twice the sample rate.
class OversampledStage : public TestStage
{
public:
    // At 48 kHz this makes 48000 Hz the limit of clampToNyquist instead of 24000 Hz, which is how
    // the clamp test tells the process rate from the sample rate.
    float getProcessRate() override { return 2.0f * getSampleRate(); }
};

// A stage whose plain lengths are doubled, to show that prime lengths use the override.
class DoublingStage : public TestStage
{
public:
    using TestStage::scaledLength;
    // The using-declaration above keeps the integer overload of scaledLength visible, since
    // declaring this float overload would otherwise hide it; a base of 12 comes out as 24.
    int32_t scaledLength (float base, float factor) override { return 2 * revbase_f::scaledLength (base, factor); }
};

// ---------------------------------------------------------------------------------------------

TEST (Revbase, ConstructionDefaults)
{
    // A new stage runs at 48 kHz with room-size factor 1, so the scaled rate is 48000; no line is
    // sized yet, so every length is 0.
    TestStage stage;
    EXPECT_EQ (stage.getSampleRate(), 48000.0f);
    EXPECT_EQ (stage.getRoomSizeFactor(), 1.0f);
    EXPECT_EQ (stage.getScaledRate(), 48000.0f);
    EXPECT_EQ (stage.getPreDelay(), 0.0f);
    EXPECT_EQ (stage.getInitialDelay(), 0);
    EXPECT_EQ (stage.getWet(), 1.0f);
    EXPECT_EQ (stage.getWetDb(), 0.0f);
    EXPECT_EQ (stage.getDry(), 1.0f);
    EXPECT_EQ (stage.getDryDb(), 0.0f);
    EXPECT_EQ (stage.getWidth(), 1.0f);
    // Width 1 puts the whole wet gain on the own side: 1 and 0.
    EXPECT_EQ (stage.wetGainOwnSide(), 1.0f);
    EXPECT_EQ (stage.wetGainOtherSide(), 0.0f);
    EXPECT_TRUE (stage.getPrimeLengths());
    EXPECT_FALSE (stage.getMuteOnChange());
    EXPECT_EQ (stage.getAuxValue(), 0);
    EXPECT_EQ (stage.getLatency(), 0);
    EXPECT_EQ (stage.lengths(), (TestStage::Lengths { 0, 0, 0, 0 }));
}

TEST (Revbase, ConstructionAllocatesNothing)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    revozar::test::ScopedAllocationCounter counter;
    TestStage stage;
    // Constructing a stage allocates nothing; its lines stay empty until a pre-delay or a rebuild
    // sizes them.
    EXPECT_EQ (counter.count(), 0);
}

// Zero, negative and non-finite rates and factors would reach float-to-int conversions of
// lengths; they change nothing at all.
TEST (Revbase, RefusesRatesAndFactorsThatAreNotPositiveFinite)
{
    // Each bad value goes to both setters of a fresh stage with mute-on-change on and a 10 ms
    // pre-delay (480-sample wet lines at 48 kHz), so any rebuild, mute or resize reached by a
    // refused value would show in the counts or lengths. -0.0 is listed apart from 0 because it
    // has its own sign bit.
    for (const float bad : { 0.0f, -0.0f, -48000.0f, kNaN, kInf, -kInf })
    {
        TestStage stage;
        stage.setMuteOnChange (true);
        stage.setPreDelay (10.0f);
        stage.setSampleRate (bad);
        stage.setRoomSizeFactor (bad);
        EXPECT_EQ (stage.getSampleRate(), 48000.0f) << bad;
        EXPECT_EQ (stage.getRoomSizeFactor(), 1.0f) << bad;
        EXPECT_EQ (stage.rebuilds, 0) << bad;
        EXPECT_EQ (stage.mutes, 0) << bad;
        EXPECT_EQ (stage.lengths(), (TestStage::Lengths { 0, 0, 480, 480 })) << bad;
    }
}

TEST (Revbase, PreDelayTruncatesToWholeSamples)
{
    struct Case
    {
        float ms;
        int32_t initialDelay;
        float storedMs;
        TestStage::Lengths lengths;
    };
    // Milliseconds become samples at 48 per ms, truncated toward zero, and the stored pre-delay is
    // those whole samples turned back into ms. 10.01 ms is 480.48 samples, kept as 480 and 10 ms;
    // 0.01 ms is 0.48, so 0 samples and 0 ms; -0.03 ms is -1.44, so -1 sample on the dry side and
    // -1000/48000 ms.
    for (const Case& c : { Case { 10.0f, 480, 10.0f, { 0, 0, 480, 480 } }, { -10.0f, -480, -10.0f, { 480, 480, 0, 0 } },
                           { 0.01f, 0, 0.0f, { 0, 0, 0, 0 } }, { 10.01f, 480, 10.0f, { 0, 0, 480, 480 } },
                           { -0.03f, -1, -1000.0f / 48000.0f, { 1, 1, 0, 0 } }, { 0.0f, 0, 0.0f, { 0, 0, 0, 0 } } })
    {
        TestStage stage;
        stage.setPreDelay (c.ms);
        EXPECT_EQ (stage.getInitialDelay(), c.initialDelay) << c.ms;
        EXPECT_FLOAT_EQ (stage.getPreDelay(), c.storedMs) << c.ms;
        EXPECT_EQ (stage.lengths(), c.lengths) << c.ms;
    }
}

TEST (Revbase, NonFinitePreDelayIsRefused)
{
    // -5 ms first sets -240 samples and 240-sample dry lines; the following non-finite request
    // must leave all three as they were.
    for (const float bad : { kNaN, kInf, -kInf })
    {
        TestStage stage;
        stage.setPreDelay (-5.0f);
        stage.setPreDelay (bad);
        EXPECT_EQ (stage.getPreDelay(), -5.0f) << bad;
        EXPECT_EQ (stage.getInitialDelay(), -240) << bad;
        EXPECT_EQ (stage.lengths(), (TestStage::Lengths { 240, 240, 0, 0 })) << bad;
    }
}

TEST (Revbase, InitialDelayInSamplesSetsThePreDelay)
{
    TestStage stage;
    // 480 samples at 48 kHz read back as 480 / 48 = 10 ms; -96 samples read back as -2 ms and move
    // the delay to the dry lines.
    stage.setInitialDelay (480);
    EXPECT_EQ (stage.getPreDelay(), 10.0f);
    EXPECT_EQ (stage.lengths(), (TestStage::Lengths { 0, 0, 480, 480 }));
    stage.setInitialDelay (-96);
    EXPECT_EQ (stage.getPreDelay(), -2.0f);
    EXPECT_EQ (stage.lengths(), (TestStage::Lengths { 96, 96, 0, 0 }));
}

// The pre-delay, not the sample count, survives a rate change.
TEST (Revbase, RateChangeReappliesThePreDelayInMilliseconds)
{
    TestStage stage;
    stage.setPreDelay (10.0f);
    stage.setSampleRate (96000.0f);
    EXPECT_EQ (stage.rebuilds, 1);
    // 10 ms at 96 kHz is 960 samples, so both wet lines grow from 480 to 960 in the one rebuild.
    EXPECT_EQ (stage.getInitialDelay(), 960);
    EXPECT_EQ (stage.lengths(), (TestStage::Lengths { 0, 0, 960, 960 }));

    // A room-size change rebuilds as well; the pre-delay follows the sample rate only.
    stage.setRoomSizeFactor (0.5f);
    EXPECT_EQ (stage.rebuilds, 2);
    // The scaled rate is sample rate times room-size factor: 96000 x 0.5 = 48000, while the
    // initial delay stays at 960.
    EXPECT_EQ (stage.getScaledRate(), 48000.0f);
    EXPECT_EQ (stage.getInitialDelay(), 960);
}

// Rebuilds used to re-truncate the milliseconds in effect, which can lose a sample: 4.2 ms at
// 44.1 kHz is 185 samples, or 4.19501 ms, which gives 184. Now the requested milliseconds are
// kept and a rebuild gives what applying them afresh gives.
TEST (Revbase, RebuildsGiveWhatTheRequestedPreDelayGivesAfresh)
{
    // Each case makes a request through one function pointer and a rebuild through the other; the
    // captureless lambdas below convert to these plain pointers.
    struct Case
    {
        const char* name;
        void (*request) (TestStage&);
        void (*rebuild) (TestStage&);
        int32_t expected;
    };
    // 10.02 ms at 96 kHz is 961.92 samples and truncates to 961; -4.2 ms gives -185 just as 4.2 ms
    // gives 185, and a request made in samples comes back as the same 185.
    const Case cases[] = {
        { "4.2 ms at 44.1 kHz, room-size change", [] (TestStage& s) { s.setPreDelay (4.2f); },
          [] (TestStage& s) { s.setRoomSizeFactor (0.5f); }, 185 },
        { "4.2 ms at 44.1 kHz, to 96 kHz and back", [] (TestStage& s) { s.setPreDelay (4.2f); },
          [] (TestStage& s) { s.setSampleRate (96000.0f); s.setSampleRate (44100.0f); }, 185 },
        { "10.02 ms at 44.1 kHz, then 96 kHz", [] (TestStage& s) { s.setPreDelay (10.02f); },
          [] (TestStage& s) { s.setSampleRate (96000.0f); }, 961 },
        { "-4.2 ms at 44.1 kHz, room-size change", [] (TestStage& s) { s.setPreDelay (-4.2f); },
          [] (TestStage& s) { s.setRoomSizeFactor (2.0f); }, -185 },
        { "185 samples at 44.1 kHz, room-size change", [] (TestStage& s) { s.setInitialDelay (185); },
          [] (TestStage& s) { s.setRoomSizeFactor (0.5f); }, 185 },
    };
    for (const Case& c : cases)
    {
        TestStage stage;
        stage.setSampleRate (44100.0f);
        c.request (stage);
        c.rebuild (stage);
        EXPECT_EQ (stage.getInitialDelay(), c.expected) << c.name;
    }

    // What plays: the wet impulse arrives 185 samples late after the room-size change.
    TestStage stage;
    stage.setSampleRate (44100.0f);
    // Dry 0 leaves only the wet path, and with width 1 outL is the left wet line alone, so the
    // first exact 1.0 marks the pre-delay.
    stage.setDry (0.0f);
    stage.setPreDelay (4.2f);
    stage.setRoomSizeFactor (0.5f);
    std::vector<float> in (200, 0.0f), outL (200), outR (200);
    in[0] = 1.0f;
    stage.process (in.data(), in.data(), outL.data(), outR.data(), 200);
    // std::find returns the end when no sample is exactly 1, which would read as 200 rather than
    // 185.
    const auto arrival = std::find (outL.begin(), outL.end(), 1.0f) - outL.begin();
    EXPECT_EQ (arrival, 185);
}

TEST (Revbase, InitialDelayDelaysWetOrDrySide)
{
    struct Case
    {
        int32_t initialDelay;
        int wetArrives;
        int dryArrives;
    };
    // 0 puts wet and dry on sample 0; 5 delays only the wet copy; -3 delays only the dry copy by 3
    // samples.
    for (const Case& c : { Case { 0, 0, 0 }, { 5, 5, 0 }, { -3, 0, 3 } })
    {
        TestStage stage;
        stage.setInitialDelay (c.initialDelay);
        stage.setWet (1.0f);
        stage.setDry (0.25f);
        std::vector<float> inL (10, 0.0f), inR (10, 0.0f), outL (10), outR (10);
        inL[0] = 1.0f;
        stage.process (inL.data(), inR.data(), outL.data(), outR.data(), 10);
        std::vector<float> expected (10, 0.0f);
        // += because both copies can land on one sample: with no delay, sample 0 holds 1 + 0.25.
        expected[static_cast<std::size_t> (c.wetArrives)] += 1.0f;
        expected[static_cast<std::size_t> (c.dryArrives)] += 0.25f;
        EXPECT_EQ (outL, expected) << c.initialDelay;
        // Only the left input is driven and width 1 gives no cross mix, so the right output stays
        // silent.
        EXPECT_EQ (outR, std::vector<float> (10, 0.0f)) << c.initialDelay;
    }
}

TEST (Revbase, PreDelayBackToZeroStopsDelaying)
{
    TestStage stage;
    stage.setPreDelay (10.0f);
    stage.setPreDelay (0.0f);
    // Going back to 0 ms shrinks the wet lines to length 0, and a zero-length line passes its
    // input straight through: 0.5 comes out in the same sample.
    EXPECT_EQ (stage.lengths(), (TestStage::Lengths { 0, 0, 0, 0 }));
    const float in = 0.5f;
    float outL = 0.0f, outR = 0.0f;
    stage.setDry (0.0f);
    stage.process (&in, &in, &outL, &outR, 1);
    EXPECT_EQ (outL, 0.5f);
}

// ---------------------------------------------------------------------------------------------

TEST (Revbase, AReservedPreDelayMovesWithoutAllocatingAndSoundsTheSame)
{
    // reserved sets aside room for 250 ms (12000 samples at 48 kHz); plain resizes freely. The
    // list grows, shrinks to 0 and returns to the full 250 ms, covering both directions.
    TestStage plain, reserved;
    reserved.reserveInitialDelay (250.0f);
    std::vector<float> in (64), outPlain (64), outReserved (64), unused (64);
    // A ramp from 1 to 64 makes any shift or stale sample show as a different value.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float> (i + 1);

    // Only reserved's setPreDelay is counted; plain's resizes and both process calls stay outside
    // the counter.
    long allocations = 0;
    for (float ms : { 10.0f, 0.5f, 0.0f, 250.0f, 0.02f, 3.0f })
    {
        plain.setPreDelay (ms);
        {
            revozar::test::ScopedAllocationCounter counter;
            reserved.setPreDelay (ms);
            allocations += counter.count();
        }
        EXPECT_EQ (reserved.lengths(), plain.lengths()) << ms;
        EXPECT_EQ (reserved.getPreDelay(), plain.getPreDelay()) << ms;
        plain.process (in.data(), in.data(), outPlain.data(), unused.data(), 64);
        reserved.process (in.data(), in.data(), outReserved.data(), unused.data(), 64);
        // Both stages process without a break across every change, so equal outputs show that the
        // reserve changes nothing audible.
        EXPECT_EQ (outReserved, outPlain) << ms;
    }
    // The allocation count is checked only when the counting allocator is present; the length and
    // output checks run in any build.
    if (revozar::test::allocationCounterAvailable())
        EXPECT_EQ (allocations, 0);
}

TEST (Revbase, TheReserveFollowsTheSampleRate)
{
    TestStage stage;
    stage.reserveInitialDelay (250.0f);
    // The rate change itself runs outside the counter. Afterwards 250 ms at 192 kHz is 48000
    // samples, which must fit the reserve without a new allocation.
    stage.setSampleRate (192000.0f);
    revozar::test::ScopedAllocationCounter counter;
    stage.setPreDelay (250.0f);
    EXPECT_EQ (stage.lengths().wetL, 48000);
    if (revozar::test::allocationCounterAvailable())
        EXPECT_EQ (counter.count(), 0);
}

TEST (Revbase, ScaledLengths)
{
    struct Case
    {
        float base;
        float factor;
        bool primes;
        int32_t plain;
        int32_t prime;
    };
    // Plain lengths truncate base x factor and never fall below 1: 0.3 gives 1, 100 x 0.999 = 99.9
    // gives 99, -5 and NaN give 1, and the infinite 1e30 x 1e30 saturates at the largest int32.
    // With prime lengths on, a length moves up to the next prime: 99 to 101, 24 to 29, 7182 to
    // 7187. 1 and 2 come back unchanged, and with primes off 24 stays 24.
    for (const Case& c : { Case { 0.3f, 1.0f, true, 1, 1 }, { 100.0f, 0.999f, true, 99, 101 }, { -5.0f, 1.0f, true, 1, 1 },
                           { 24.0f, 1.0f, true, 24, 29 }, { 1.0f, 1.0f, true, 1, 1 }, { 2.0f, 1.0f, true, 2, 2 },
                           { 24.0f, 1.0f, false, 24, 24 }, { 4453.0f, 1.612849f, true, 7182, 7187 },
                           { 10.0f, kNaN, true, 1, 1 }, { 1e30f, 1e30f, false, std::numeric_limits<int32_t>::max(),
                                                           std::numeric_limits<int32_t>::max() } })
    {
        TestStage stage;
        stage.setPrimeLengths (c.primes);
        EXPECT_EQ (stage.scaledLength (c.base, c.factor), c.plain) << c.base << " x " << c.factor;
        EXPECT_EQ (stage.scaledPrimeLength (c.base, c.factor), c.prime) << c.base << " x " << c.factor;
    }

    TestStage stage;
    // The int32_t overloads give the same results as the float ones for whole bases.
    EXPECT_EQ (stage.scaledLength (int32_t { 100 }, 0.999f), 99);
    EXPECT_EQ (stage.scaledPrimeLength (int32_t { 24 }, 1.0f), 29);
}

TEST (Revbase, ScaledPrimeLengthUsesTheOverriddenPlainLength)
{
    // scaledPrimeLength builds on the virtual scaledLength, so the doubled length 24 is where the
    // prime search starts.
    DoublingStage stage;
    EXPECT_EQ (stage.scaledPrimeLength (12.0f, 1.0f), 29); // 24 raised to 29
    stage.setPrimeLengths (false);
    // With prime lengths off, scaledPrimeLength returns the overridden plain length unchanged.
    EXPECT_EQ (stage.scaledPrimeLength (int32_t { 12 }, 1.0f), 24);
}

TEST (Revbase, ClampToNyquistUsesTheProcessRate)
{
    struct Case
    {
        float in;
        float out;
    };
    // At 48 kHz the limit is 24000: values above it and +inf clamp down to it, negatives rise to
    // 0, and values in range pass unchanged.
    TestStage stage;
    for (const Case& c : { Case { 30000.0f, 24000.0f }, { -5.0f, 0.0f }, { 1000.0f, 1000.0f }, { 24000.0f, 24000.0f },
                           { kInf, 24000.0f } })
        EXPECT_EQ (stage.clampToNyquist (c.in), c.out) << c.in;
    // NaN is not clamped; it comes back as NaN.
    EXPECT_TRUE (std::isnan (stage.clampToNyquist (kNaN)));

    // The limit is half the process rate, here 2 x 48000 / 2 = 48000, so 30000 passes and 60000
    // clamps.
    OversampledStage oversampled;
    EXPECT_EQ (oversampled.clampToNyquist (30000.0f), 30000.0f);
    EXPECT_EQ (oversampled.clampToNyquist (60000.0f), 48000.0f);
}

// ---------------------------------------------------------------------------------------------

TEST (Revbase, GainConversions)
{
    TestStage stage;
    stage.setWet (0.0f);
    // A wet gain of 0 or -0 reads back as 2 dB rather than a non-finite value.
    EXPECT_EQ (stage.getWetDb(), 2.0f);
    stage.setWet (-0.0f);
    EXPECT_EQ (stage.getWetDb(), 2.0f);
    stage.setWetDb (-6.0f);
    // -6 dB is 10^(-6/20) = 0.501187 and reads back as exactly -6 dB; a gain of 0.5 reads back as
    // 20 log10 0.5 = -6.0206 dB.
    EXPECT_NEAR (stage.getWet(), 0.501187f, 1e-6f);
    EXPECT_EQ (stage.getWetDb(), -6.0f);
    stage.setWet (0.5f);
    EXPECT_NEAR (stage.getWetDb(), -6.0206f, 1e-4f);

    stage.setDry (0.0f);
    EXPECT_EQ (stage.getDryDb(), 2.0f);
    stage.setDryDb (20.0f);
    // 20 dB is a gain of 10, and 0.1 reads back as -20 dB.
    EXPECT_FLOAT_EQ (stage.getDry(), 10.0f);
    stage.setDry (0.1f);
    EXPECT_NEAR (stage.getDryDb(), -20.0f, 1e-5f);
}

TEST (Revbase, WidthSetsTheCrossMix)
{
    struct Case
    {
        float wet, width, own, other;
    };
    // The cases fit own = wet x (1 + width) / 2 and other = wet x (1 - width) / 2: wet 0.5 and
    // width 0.2 give 0.3 and 0.2, and width 0 splits the wet gain evenly.
    for (const Case& c : { Case { 1.0f, 0.0f, 0.5f, 0.5f }, { 1.0f, 1.0f, 1.0f, 0.0f }, { 1.0f, 0.5f, 0.75f, 0.25f },
                           { 0.5f, 0.2f, 0.3f, 0.2f } })
    {
        TestStage viaWidth;
        viaWidth.setWet (c.wet);
        viaWidth.setWidth (c.width);
        EXPECT_FLOAT_EQ (viaWidth.wetGainOwnSide(), c.own) << c.width;
        EXPECT_FLOAT_EQ (viaWidth.wetGainOtherSide(), c.other) << c.width;

        // Setting the wet gain afterwards (in dB too) recomputes the cross mix.
        TestStage viaWet;
        viaWet.setWidth (c.width);
        // The gain goes through dB and back, hence the 1e-6 tolerance instead of an exact
        // comparison.
        viaWet.setWetDb (gainToDb (c.wet));
        EXPECT_NEAR (viaWet.wetGainOwnSide(), c.own, 1e-6f) << c.width;
        EXPECT_NEAR (viaWet.wetGainOtherSide(), c.other, 1e-6f) << c.width;
    }
}

// ---------------------------------------------------------------------------------------------

TEST (Revbase, MuteClearsTheLinesAndKeepsTheirLengths)
{
    TestStage stage;
    stage.setPreDelay (-1.0f);
    std::vector<float> ones (48, 1.0f), out (48);
    stage.process (ones.data(), ones.data(), out.data(), out.data(), 48);
    stage.mute();
    EXPECT_EQ (stage.lengths(), (TestStage::Lengths { 48, 48, 0, 0 }));
    std::vector<float> zeros (48, 0.0f), outL (48), outR (48);
    // Silence in gives silence out only if the mute zeroed the dry lines, because at the default
    // dry gain of 1 they would otherwise release the stored ones.
    stage.process (zeros.data(), zeros.data(), outL.data(), outR.data(), 48);
    EXPECT_EQ (outL, zeros);
    EXPECT_EQ (outR, zeros);
}

TEST (Revbase, MuteOnChangeClearsAfterTheRebuild)
{
    for (const bool muteOnChange : { false, true })
    {
        TestStage stage;
        stage.setMuteOnChange (muteOnChange);
        stage.setDry (0.0f);
        // 1 ms fills both 48-sample wet lines with ones; dry 0 leaves only the wet path audible.
        stage.setPreDelay (1.0f);
        std::vector<float> ones (48, 1.0f), out (48);
        stage.process (ones.data(), ones.data(), out.data(), out.data(), 48);

        // The room-size change rebuilds but keeps the 48-sample wet lines, so only a mute can
        // remove the stored ones.
        stage.setRoomSizeFactor (0.75f);
        EXPECT_EQ (stage.mutes, muteOnChange ? 1 : 0);
        std::vector<float> zeros (48, 0.0f), outL (48), outR (48);
        stage.process (zeros.data(), zeros.data(), outL.data(), outR.data(), 48);
        // Without the mute, the stored ones leave the lines during the next 48 samples: the first
        // at outL[0] and the last still at outR[47].
        EXPECT_EQ (outL[0], muteOnChange ? 0.0f : 1.0f);
        EXPECT_EQ (outR[47], muteOnChange ? 0.0f : 1.0f);
    }
}

TEST (Revbase, SettersStoreAndGettersReturn)
{
    TestStage stage;
    stage.setAuxValue (-7);
    EXPECT_EQ (stage.getAuxValue(), -7);
    stage.setPrimeLengths (false);
    EXPECT_FALSE (stage.getPrimeLengths());
    stage.setMuteOnChange (true);
    EXPECT_TRUE (stage.getMuteOnChange());
    // With mute-on-change on, a rate change mutes once; without an override, the process rate
    // equals the sample rate.
    stage.setSampleRate (44100.0f);
    EXPECT_EQ (stage.mutes, 1);
    EXPECT_EQ (stage.getProcessRate(), 44100.0f);
}

TEST (Revbase, DumpSettingsPrintsTheConfiguration)
{
    TestStage stage;
    stage.setSampleRate (44100.0f);
    stage.setWet (0.5f);
    stage.setDry (0.25f);
    stage.setWidth (0.75f);
    ::testing::internal::CaptureStderr();
    stage.dumpSettings();
    // dumpSettings writes to stderr, which gtest captures between the two calls; floats print with
    // six decimals.
    EXPECT_EQ (::testing::internal::GetCapturedStderr(),
               "*** revbase config ***\nFs = 44100.000000[Hz]\nWet 0.500000 Dry 0.250000 Width 0.750000\n");
}

// ---------------------------------------------------------------------------------------------

TEST (Revbase, FailedLineAllocationIsReportedAndPassedOn)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    // Starting from a 2 ms pre-delay (96-sample wet lines), 10 ms fails on the first or the
    // second wet line. Either way both lines keep their old length: the delay is all or nothing.
    for (const long allocationsAllowed : { 0L, 1L })
    {
        TestStage stage;
        // 2 ms is 96 samples at 48 kHz; the 10 ms request needs 480, the size the failure message
        // names.
        stage.setPreDelay (2.0f);
        ::testing::internal::CaptureStderr();
        {
            revozar::test::ScopedAllocationFailure failure (allocationsAllowed);
            EXPECT_THROW (stage.setPreDelay (10.0f), std::bad_alloc);
        }
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), "delay::setsize(480) bad_alloc\n");
        EXPECT_EQ (stage.lengths(), (TestStage::Lengths { 0, 0, 96, 96 })) << allocationsAllowed;
        // The failed request also leaves the initial delay at 96 samples and the reported
        // pre-delay at 2 ms.
        EXPECT_EQ (stage.getInitialDelay(), 96) << allocationsAllowed;
        EXPECT_EQ (stage.getPreDelay(), 2.0f) << allocationsAllowed;
    }
}

// A stage whose rebuild fails as an allocation would.
class FailingStage : public TestStage
{
public:
    void updateRateDependents() override
    {
        // The base's rebuild runs in full before the throw, so the test shows that a throw from
        // the hook still leaves the stored rate and factor at their previous values.
        TestStage::updateRateDependents();
        if (failRebuilds)
            throw std::bad_alloc();
    }

    bool failRebuilds = false;
};

// A failed rebuild used to keep the new rate or factor, so the stage reported a state it did
// not have, and an owner comparing the factor never retried.
TEST (Revbase, FailedRebuildKeepsThePreviousRateAndFactor)
{
    FailingStage stage;
    stage.setMuteOnChange (true);
    stage.setSampleRate (44100.0f);
    stage.setRoomSizeFactor (0.5f);
    // Mutes from the set-up are recorded here, so that only mutes from the failing calls could
    // change the count.
    const int mutes = stage.mutes;
    stage.failRebuilds = true;
    EXPECT_THROW (stage.setSampleRate (96000.0f), std::bad_alloc);
    EXPECT_THROW (stage.setRoomSizeFactor (0.8f), std::bad_alloc);
    EXPECT_EQ (stage.getSampleRate(), 44100.0f);
    EXPECT_EQ (stage.getRoomSizeFactor(), 0.5f);
    EXPECT_EQ (stage.mutes, mutes) << "a failed rebuild does not mute";

    stage.failRebuilds = false;
    // Once the hook succeeds, the same factor is accepted.
    stage.setRoomSizeFactor (0.8f);
    EXPECT_EQ (stage.getRoomSizeFactor(), 0.8f);
}

TEST (Revbase, FailedRateChangeKeepsTheInitialDelay)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    TestStage stage;
    // -1 ms at 48 kHz is -48 samples. At 96 kHz it needs 96-sample dry lines, and that first
    // allocation fails with none allowed.
    stage.setPreDelay (-1.0f);
    ::testing::internal::CaptureStderr();
    {
        revozar::test::ScopedAllocationFailure failure (0);
        EXPECT_THROW (stage.setSampleRate (96000.0f), std::bad_alloc);
    }
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "delay::setsize(96) bad_alloc\n");
    EXPECT_EQ (stage.getSampleRate(), 48000.0f);
    EXPECT_EQ (stage.getInitialDelay(), -48);
    EXPECT_EQ (stage.lengths(), (TestStage::Lengths { 48, 48, 0, 0 }));

    // Once memory is there, the same change goes through.
    stage.setSampleRate (96000.0f);
    // -1 ms at 96 kHz is -96 samples, so the milliseconds survived the failed change.
    EXPECT_EQ (stage.getInitialDelay(), -96);
}

TEST (Revbase, ProcessAndMuteAllocateNothing)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    TestStage stage;
    // A 5 ms pre-delay (240 samples) sizes the wet lines before counting starts, so ten blocks and
    // a mute run on existing memory.
    stage.setPreDelay (5.0f);
    std::vector<float> in (256, 0.5f), outL (256), outR (256);
    revozar::test::ScopedAllocationCounter counter;
    for (int block = 0; block < 10; ++block)
        stage.process (in.data(), in.data(), outL.data(), outR.data(), 256);
    stage.mute();
    EXPECT_EQ (counter.count(), 0);
}

} // namespace
