#include "engine/earlyref.h"
#include "engine/denormalmode.h"
#include "tests/engine/RoomSizeReserveCheck.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SubnormalCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kSentinel = 12345.0f;

// Reads the stage's state for the checks below.
class Probe : public reverb::earlyref_f
{
public:
    struct Side
    {
        std::vector<float> delays;
        std::vector<float> gains;
    };

    Side left() const { return side (tapDelaysL.get(), tapGainsL.get(), tapCountL); }
    Side right() const { return side (tapDelaysR.get(), tapGainsR.get(), tapCountR); }
    int32_t tapsLeft() const { return tapCountL; }
    int32_t tapsRight() const { return tapCountR; }
    int32_t selector() const { return presetNumber; }
    int32_t historyLengthL() const { return historyL.size(); }
    int32_t historyLengthR() const { return historyR.size(); }
    int32_t crossLengthL() const { return crossDelayL.size(); }
    int32_t crossLengthR() const { return crossDelayR.size(); }
    int32_t crossSamples() const { return crossDelaySamples; }
    float requestedLowpass() const { return outputLowpassCutoff; }
    float requestedHighpass() const { return outputHighpassCutoff; }
    const reverb::stereobiquad_f& crossAllpassPair() const { return crossAllpass; }
    const reverb::stereobiquad_f& diffusionAllpassPair() const { return diffusionAllpass; }
    const reverb::stereoiir1st_f& lowpass() const { return outputLowpass; }
    const reverb::stereoiir1st_f& highpass() const { return outputHighpass; }

private:
    static Side side (const float* delays, const float* gains, int32_t count)
    {
        if (count == 0)
            return {};
        return { { delays, delays + count }, { gains, gains + count } };
    }
};

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

Stereo run (reverb::earlyref_f& stage, const Stereo& in)
{
    Stereo out { std::vector<float> (in.left.size(), kSentinel), std::vector<float> (in.right.size(), kSentinel) };
    stage.process (in.left.data(), in.right.data(), out.left.data(), out.right.data(), static_cast<int32_t> (in.left.size()));
    return out;
}

Stereo leftImpulse (std::size_t length)
{
    Stereo in { std::vector<float> (length, 0.0f), std::vector<float> (length, 0.0f) };
    in.left[0] = 1.0f;
    return in;
}

Stereo noise (std::size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    Stereo in { std::vector<float> (length), std::vector<float> (length) };
    for (std::size_t i = 0; i < length; ++i)
    {
        in.left[i] = uniform (generator);
        in.right[i] = uniform (generator);
    }
    return in;
}

std::ptrdiff_t firstNonZero (const std::vector<float>& v, std::size_t from = 0)
{
    const auto found = std::find_if (v.begin() + static_cast<std::ptrdiff_t> (from), v.end(), [] (float x) { return x != 0.0f; });
    return found - v.begin();
}

// What the output filters alone give for silent input, from copies of their present state, with
// subnormals flushed as the stage flushes them.
Stereo outputFilterTail (reverb::stereoiir1st_f lowpass, reverb::stereoiir1st_f highpass, std::size_t length)
{
    const denormalmode_f flushing (true);
    Stereo tail;
    for (std::size_t i = 0; i < length; ++i)
    {
        const float4 y = lowpass.process (highpass.process (float4 {}));
        tail.left.push_back (y[0]);
        tail.right.push_back (y[1]);
    }
    return tail;
}

void expectSameCoefficients (const reverb::stereobiquad_f& actual, float frequency, float bandwidth, float rate)
{
    biquad_f expected;
    expected.setAllpass (frequency, bandwidth, rate);
    EXPECT_EQ (actual.getA1(), expected.getA1()) << frequency << " Hz at " << rate;
    EXPECT_EQ (actual.getA2(), expected.getA2()) << frequency << " Hz at " << rate;
    EXPECT_EQ (actual.getB0(), expected.getB0()) << frequency << " Hz at " << rate;
    EXPECT_EQ (actual.getB1(), expected.getB1()) << frequency << " Hz at " << rate;
    EXPECT_EQ (actual.getB2(), expected.getB2()) << frequency << " Hz at " << rate;
}

void expectSameCoefficients (const reverb::stereoiir1st_f& actual, const iir1st_f& expected)
{
    EXPECT_EQ (actual.getA1(), expected.getA1());
    EXPECT_EQ (actual.getB0(), expected.getB0());
    EXPECT_EQ (actual.getB1(), expected.getB1());
}

iir1st_f lowpassAt (float cutoff, float rate)
{
    iir1st_f filter;
    filter.setLowpass (cutoff, rate);
    return filter;
}

iir1st_f highpassAt (float cutoff, float rate)
{
    iir1st_f filter;
    filter.setHighpass (cutoff, rate);
    return filter;
}

// The wet gains of the construction defaults (wet 0.5, width 0.2), formed as the base forms them.
constexpr float kOwnSideWet = (0.2f * 0.5f + 0.5f) * 0.5f;
constexpr float kOtherSideWet = ((1.0f - 0.2f) * 0.5f) * 0.5f;

// ---------------------------------------------------------------------------------------------

// The left impulse: the dry part at once, silence until the first left tap at 206 samples, and
// the right side only once the raw input has passed the 14-sample cross delay of a fresh stage.
TEST (Earlyref, FreshStageImpulseResponse)
{
    Probe stage;
    const Stereo out = run (stage, leftImpulse (400));

    biquad_f crossAllpass, diffusionAllpass;
    crossAllpass.setAllpass (750.0f, 4.0f, 48000.0f);
    diffusionAllpass.setAllpass (150.0f, 4.0f, 48000.0f);
    iir1st_f lowpass = lowpassAt (20000.0f, 48000.0f), highpass = highpassAt (4.0f, 48000.0f);

    EXPECT_EQ (out.left[0], 0.8f);
    EXPECT_EQ (firstNonZero (out.left, 1), 206);
    const float firstTap = 0.841f * kOwnSideWet;
    EXPECT_EQ (out.left[206], lowpass.process (highpass.process (diffusionAllpass.process (firstTap))));

    EXPECT_EQ (firstNonZero (out.right), 14);
    diffusionAllpass.mute();
    lowpass.mute();
    highpass.mute();
    const float crossed = crossAllpass.process (1.0f) * kOtherSideWet;
    EXPECT_EQ (out.right[14], lowpass.process (highpass.process (diffusionAllpass.process (crossed))));
    EXPECT_EQ (stage.crossSamples(), 14);
}

TEST (Earlyref, ConstructionDefaults)
{
    Probe stage;
    EXPECT_EQ (stage.getDry(), 0.8f);
    EXPECT_EQ (stage.getWet(), 0.5f);
    EXPECT_EQ (stage.getWidth(), 0.2f);
    EXPECT_EQ (stage.selector(), 0);
    EXPECT_EQ (stage.historyLengthL(), 3835);
    EXPECT_EQ (stage.historyLengthR(), 3931);
    expectSameCoefficients (stage.crossAllpassPair(), 750.0f, 4.0f, 48000.0f);
    expectSameCoefficients (stage.diffusionAllpassPair(), 150.0f, 4.0f, 48000.0f);
    expectSameCoefficients (stage.lowpass(), lowpassAt (20000.0f, 48000.0f));
    expectSameCoefficients (stage.highpass(), highpassAt (4.0f, 48000.0f));
}

// Every rebuild sizes the cross delays to 0.2 ms and the histories to the longest tap plus 10
// samples, at the sample rate times the room-size factor; the first left tap moves with them.
TEST (Earlyref, RebuildSizesFollowRateAndRoomSize)
{
    struct Case
    {
        float rate;
        float roomSize;
        int32_t cross;
        int32_t historyL;
        int32_t historyR;
        std::ptrdiff_t firstLeftTap;
    };
    for (const Case& c : { Case { 48000.0f, 1.0f, 9, 3835, 3931, 206 }, { 44100.0f, 1.0f, 8, 3524, 3612, 189 },
                           { 8000.0f, 1.0f, 1, 647, 663, 34 }, { 192000.0f, 1.0f, 38, 15312, 15696, 825 },
                           { 96000.0f, 1.0f, 19, 7661, 7853, 412 }, { 48000.0f, 0.5f, 9, 1922, 1970, 103 } })
    {
        Probe stage;
        stage.setRoomSizeFactor (c.roomSize);
        stage.setSampleRate (c.rate);
        EXPECT_EQ (stage.crossSamples(), c.cross) << c.rate << " x " << c.roomSize;
        EXPECT_EQ (stage.crossLengthL(), c.cross) << c.rate << " x " << c.roomSize;
        EXPECT_EQ (stage.crossLengthR(), c.cross) << c.rate << " x " << c.roomSize;
        EXPECT_EQ (stage.historyLengthL(), c.historyL) << c.rate << " x " << c.roomSize;
        EXPECT_EQ (stage.historyLengthR(), c.historyR) << c.rate << " x " << c.roomSize;

        const Stereo out = run (stage, leftImpulse (static_cast<std::size_t> (c.historyR)));
        EXPECT_EQ (firstNonZero (out.left, 1), c.firstLeftTap) << c.rate << " x " << c.roomSize;
        EXPECT_EQ (firstNonZero (out.right), c.cross) << c.rate << " x " << c.roomSize;
    }
}

TEST (Earlyref, RebuildRedesignsTheAllpassesButNotTheOutputFilters)
{
    Probe stage;
    stage.setSampleRate (44100.0f);
    expectSameCoefficients (stage.crossAllpassPair(), 750.0f, 4.0f, 44100.0f);
    expectSameCoefficients (stage.diffusionAllpassPair(), 150.0f, 4.0f, 44100.0f);
    expectSameCoefficients (stage.lowpass(), lowpassAt (20000.0f, 48000.0f));
    expectSameCoefficients (stage.highpass(), highpassAt (4.0f, 48000.0f));
}

// Set 0 is the set that plays; sets 1 and 2 are fixed as well.
TEST (Earlyref, FixedReflectionSetsAreLoadedExactly)
{
    struct Case
    {
        int32_t selector;
        std::vector<float> delaysL, gainsL, delaysR, gainsR;
    };
    const Case cases[] = {
        { 0,
          { 0.0043f, 0.0215f, 0.0225f, 0.0268f, 0.027f, 0.0298f, 0.0458f, 0.0485f, 0.0572f, 0.0587f, 0.0595f, 0.0612f, 0.0707f,
            0.0708f, 0.0726f, 0.0741f, 0.0753f, 0.0797f },
          { 0.841f, 0.504f, 0.491f, 0.379f, 0.38f, 0.346f, 0.289f, 0.272f, 0.192f, 0.193f, 0.217f, 0.181f, 0.18f, 0.181f, 0.176f,
            0.142f, 0.167f, 0.134f },
          { 0.0053f, 0.0225f, 0.0235f, 0.0278f, 0.029f, 0.0288f, 0.0468f, 0.0475f, 0.0582f, 0.0577f, 0.0575f, 0.0622f, 0.0697f,
            0.0718f, 0.0736f, 0.0751f, 0.0763f, 0.0817f },
          { 0.842f, 0.506f, 0.489f, 0.382f, 0.3f, 0.346f, 0.29f, 0.271f, 0.193f, 0.192f, 0.217f, 0.195f, 0.192f, 0.166f, 0.186f,
            0.131f, 0.168f, 0.133f } },
        { 1,
          { 0.0199f, 0.0354f, 0.0389f, 0.0414f, 0.0699f, 0.0796f },
          { 1.02f, 0.818f, 0.635f, 0.719f, 0.267f, 0.242f },
          { 0.0209f, 0.0364f, 0.0399f, 0.0424f, 0.0709f, 0.0806f },
          { 1.021f, 0.82f, 0.633f, 0.722f, 0.187f, 0.243f } },
        { 2,
          { 0.009f, 0.0118f, 0.0205f, 0.0213f },
          { 1.35f, -1.15f, 1.15f, -1.14f },
          { 0.0098f, 0.0145f, 0.0203f, 0.023f },
          { 1.36f, -1.16f, -1.0f, 1.14f } },
    };
    const auto atRate = [] (std::vector<float> seconds) {
        for (float& s : seconds)
            s *= 48000.0f;
        return seconds;
    };
    for (const Case& c : cases)
    {
        Probe stage;
        stage.loadPreset (c.selector);
        EXPECT_EQ (stage.left().delays, atRate (c.delaysL)) << c.selector;
        EXPECT_EQ (stage.left().gains, c.gainsL) << c.selector;
        EXPECT_EQ (stage.right().delays, atRate (c.delaysR)) << c.selector;
        EXPECT_EQ (stage.right().gains, c.gainsR) << c.selector;
    }
}

TEST (Earlyref, SelectorMapsEveryValueToItsSet)
{
    struct Case
    {
        int32_t selector;
        int32_t stored;
        int32_t tapsLeft;
        int32_t tapsRight;
    };
    std::vector<Case> cases = { { 0, 0, 18, 18 },   { 1, 1, 6, 6 },     { 2, 2, 4, 4 },     { 11, 11, 11, 11 }, { 12, 12, 12, 12 },
                                { 13, 13, 10, 12 }, { 14, 14, 11, 13 }, { 15, 15, 11, 10 }, { 16, 16, 12, 11 }, { 17, 17, 11, 11 },
                                { 18, 18, 11, 13 }, { 19, 19, 10, 11 }, { 20, 20, 12, 11 }, { 21, 21, 11, 11 }, { 22, 22, 10, 10 } };
    for (const int32_t toSetZero : { 3, 4, 5, 6, 7, 8, 9, 10, -1, 23, 100, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max() })
        cases.push_back ({ toSetZero, 0, 18, 18 });

    for (const Case& c : cases)
    {
        Probe stage;
        stage.loadPreset (1);
        stage.loadPreset (c.selector);
        EXPECT_EQ (stage.selector(), c.stored) << c.selector;
        EXPECT_EQ (stage.tapsLeft(), c.tapsLeft) << c.selector;
        EXPECT_EQ (stage.tapsRight(), c.tapsRight) << c.selector;
    }

    // Selectors 11 .. 22 reach twelve different sets.
    std::vector<Probe::Side> seen;
    for (int32_t selector = 11; selector <= 22; ++selector)
    {
        Probe stage;
        stage.loadPreset (selector);
        for (const Probe::Side& other : seen)
            EXPECT_NE (stage.left().delays, other.delays) << selector;
        seen.push_back (stage.left());
    }
}

// The room sets stay in the bounds the product allows, and sound like rooms: delays rising,
// gains falling with time, the sides differing.
TEST (Earlyref, RoomSetsStayWithinTheirBounds)
{
    constexpr float kRate = 48000.0f;
    constexpr float kTolerance = 1.0e-6f;
    for (int32_t selector = 11; selector <= 22; ++selector)
    {
        Probe stage;
        stage.loadPreset (selector);
        const bool mixedSigns = selector <= 20;
        bool anyNegative = false;
        for (const Probe::Side& side : { stage.left(), stage.right() })
        {
            ASSERT_FALSE (side.delays.empty()) << selector;
            EXPECT_TRUE (std::is_sorted (side.delays.begin(), side.delays.end())) << selector;
            EXPECT_GE (side.delays.front() / kRate, 0.0013f - kTolerance) << selector;
            EXPECT_LE (side.delays.front() / kRate, 0.0096f + kTolerance) << selector;
            EXPECT_GE (side.delays.back() / kRate, 0.043f - kTolerance) << selector;
            EXPECT_LE (side.delays.back() / kRate, 0.086f + kTolerance) << selector;
            for (std::size_t t = 0; t < side.gains.size(); ++t)
            {
                EXPECT_GE (side.gains[t], -0.91f) << selector;
                EXPECT_LE (side.gains[t], 1.03f) << selector;
                if (t > 0)
                    EXPECT_LE (std::abs (side.gains[t]), std::abs (side.gains[t - 1])) << selector << " tap " << t;
                anyNegative = anyNegative || side.gains[t] < 0.0f;
                if (! mixedSigns)
                    EXPECT_GT (side.gains[t], 0.0f) << selector;
            }
        }
        EXPECT_EQ (anyNegative, mixedSigns) << selector;
        EXPECT_NE (stage.left().delays, stage.right().delays) << selector;
    }
}

TEST (Earlyref, NoSamplesWriteNothingAndChangeNothing)
{
    Probe touched, fresh;
    for (const int32_t n : { 0, -1, std::numeric_limits<int32_t>::min() })
    {
        const float in = 1.0f;
        float outL = kSentinel, outR = kSentinel;
        touched.process (&in, &in, &outL, &outR, n);
        EXPECT_EQ (outL, kSentinel) << n;
        EXPECT_EQ (outR, kSentinel) << n;
    }
    const Stereo signal = noise (4000, 1);
    const Stereo a = run (touched, signal), b = run (fresh, signal);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

// With a side's tap count at 0 the wet part is silence, but the dry part is still written, so
// that the caller never replays what its arrays held before.
TEST (Earlyref, WithoutTapsTheOutputIsTheDryPart)
{
    const float delays[] = { 0.001f, 0.002f, 0.003f };
    const float gains[] = { 0.5f, 0.4f, 0.3f };
    struct Case
    {
        int32_t countL;
        int32_t countR;
        float preDelayMs;
    };
    for (const Case& c : { Case { 0, 0, 0.0f }, { 3, 0, 0.0f }, { 0, 3, 0.0f }, { -2, 3, 0.0f }, { 0, 0, -1.0f } })
    {
        Probe stage;
        stage.setPreDelay (c.preDelayMs);
        stage.loadReflection (delays, gains, delays, gains, c.countL, c.countR);
        const Stereo in = noise (300, 2);
        const Stereo out = run (stage, in);

        const auto dryDelay = static_cast<std::size_t> (-c.preDelayMs * 48.0f);
        Stereo expected { std::vector<float> (300, 0.0f), std::vector<float> (300, 0.0f) };
        for (std::size_t i = dryDelay; i < 300; ++i)
        {
            expected.left[i] = in.left[i - dryDelay] * 0.8f;
            expected.right[i] = in.right[i - dryDelay] * 0.8f;
        }
        EXPECT_EQ (out.left, expected.left) << c.countL << " + " << c.countR;
        EXPECT_EQ (out.right, expected.right) << c.countL << " + " << c.countR;
    }
}

// A set with taps on one side only still owns tables on both; loading the next set frees them
// (the sanitizer build would report the leak).
TEST (Earlyref, ReloadAfterAOneSidedSetPlaysTheNewSet)
{
    const float delays[] = { 0.001f, 0.002f, 0.003f };
    const float gains[] = { 0.5f, 0.4f, 0.3f };
    Probe stage, fresh;
    stage.loadReflection (delays, gains, delays, gains, 3, 0);
    stage.loadPreset (0);
    EXPECT_EQ (stage.tapsLeft(), 18);
    const Stereo signal = noise (4000, 3);
    const Stereo a = run (stage, signal), b = run (fresh, signal);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

// Negative or non-finite delays would read outside the history; they become 0 s.
TEST (Earlyref, UnplayableDelaysReadTheNewestSample)
{
    const float delays[] = { -0.01f, kNaN, kInf, -kInf };
    const float gains[] = { 0.25f, 0.25f, 0.25f, 0.25f };
    Probe stage;
    stage.loadReflection (delays, gains, delays, gains, 4, 4);
    EXPECT_EQ (stage.left().delays, std::vector<float> (4, 0.0f));
    EXPECT_EQ (stage.historyLengthL(), 10);
    const Stereo out = run (stage, noise (100, 4));
    for (std::size_t i = 0; i < 100; ++i)
    {
        EXPECT_TRUE (std::isfinite (out.left[i])) << i;
        EXPECT_TRUE (std::isfinite (out.right[i])) << i;
    }
}

TEST (Earlyref, FailedLoadLeavesNoSetAndPlaysDry)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    // A set larger than set 0 in both ways: 20 taps per side, up to 0.1 s and 0.11 s, so the six
    // tap tables and then the two histories (3835 and 3931 samples for set 0) must grow.
    std::vector<float> delaysL (20), delaysR (20), gains (20, 0.1f);
    for (std::size_t t = 0; t < 19; ++t)
        delaysL[t] = delaysR[t] = 0.004f * static_cast<float> (t);
    delaysL[19] = 0.1f;
    delaysR[19] = 0.11f;

    struct Case
    {
        long allocationsAllowed;
        std::string message;
        int32_t historyLengthL;
    };
    for (const Case& c : { Case { 0, "earlyref::loadReflection() bad_alloc\n", 3835 },
                           { 5, "earlyref::loadReflection() bad_alloc\n", 3835 },
                           { 6, "delayline::setsize(4810) bad_alloc\n", 3835 },
                           { 7, "delayline::setsize(5290) bad_alloc\n", 4810 } })
    {
        Probe stage;
        ::testing::internal::CaptureStderr();
        {
            revozar::test::ScopedAllocationFailure failure (c.allocationsAllowed);
            EXPECT_THROW (stage.loadReflection (delaysL.data(), gains.data(), delaysR.data(), gains.data(), 20, 20),
                          std::bad_alloc)
                << c.allocationsAllowed;
        }
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), c.message) << c.allocationsAllowed;
        EXPECT_EQ (stage.tapsLeft(), 0) << c.allocationsAllowed;
        EXPECT_EQ (stage.tapsRight(), 0) << c.allocationsAllowed;
        EXPECT_EQ (stage.historyLengthL(), c.historyLengthL) << c.allocationsAllowed;
        EXPECT_EQ (stage.historyLengthR(), 3931) << c.allocationsAllowed;

        const Stereo in = noise (64, 5);
        const Stereo out = run (stage, in);
        for (std::size_t i = 0; i < 64; ++i)
            EXPECT_EQ (out.left[i], in.left[i] * 0.8f) << c.allocationsAllowed;

        stage.loadReflection (delaysL.data(), gains.data(), delaysR.data(), gains.data(), 20, 20);
        EXPECT_EQ (stage.tapsLeft(), 20) << c.allocationsAllowed;
        EXPECT_EQ (stage.historyLengthR(), 5290) << c.allocationsAllowed;
    }
}

// A rebuild that could not allocate used to leave the stage half rebuilt (a new factor, no
// reflection set, new cross delays or pre-delay). Now it stays exactly as it was, unmuted.
TEST (Earlyref, FailedRebuildLeavesTheStageAsItWas)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    struct Case
    {
        const char* name;
        void (*rebuild) (reverb::earlyref_f&);
    };
    const Case cases[] = {
        { "a larger room", [] (reverb::earlyref_f& stage) { stage.setRoomSizeFactor (1.5f); } },
        { "a higher rate", [] (reverb::earlyref_f& stage) { stage.setSampleRate (96000.0f); } },
    };
    for (const Case& c : cases)
    {
        bool succeeded = false;
        long allowed = 0;
        for (; ! succeeded; ++allowed)
        {
            ASSERT_LT (allowed, 20) << c.name;
            Probe stage, untouched;
            for (Probe* p : { &stage, &untouched })
            {
                p->setPreDelay (3.0f);
                run (*p, noise (3000, 11));
            }
            ::testing::internal::CaptureStderr();
            try
            {
                revozar::test::ScopedAllocationFailure failure (allowed);
                c.rebuild (stage);
                succeeded = true;
            }
            catch (const std::bad_alloc&)
            {
            }
            const std::string message = ::testing::internal::GetCapturedStderr();
            if (succeeded)
                break;

            EXPECT_NE (message, "") << c.name << ", allowed " << allowed;
            EXPECT_EQ (stage.getSampleRate(), 48000.0f) << c.name << ", allowed " << allowed;
            EXPECT_EQ (stage.getRoomSizeFactor(), 1.0f) << c.name << ", allowed " << allowed;
            EXPECT_EQ (stage.getInitialDelay(), 144) << c.name << ", allowed " << allowed;
            EXPECT_EQ (stage.crossLengthL(), 14) << c.name << ", allowed " << allowed;
            EXPECT_EQ (stage.tapsLeft(), 18) << c.name << ", allowed " << allowed;
            EXPECT_EQ (stage.historyLengthR(), 3931) << c.name << ", allowed " << allowed;
            const Stereo signal = noise (4000, 12);
            const Stereo a = run (stage, signal), b = run (untouched, signal);
            EXPECT_EQ (a.left, b.left) << c.name << ", allowed " << allowed;
            EXPECT_EQ (a.right, b.right) << c.name << ", allowed " << allowed;
        }
        EXPECT_GT (allowed, 0) << c.name << ": the rebuild needs memory";
    }
}

TEST (Earlyref, ProcessAllocatesNothing)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    Probe stage;
    stage.setPreDelay (5.0f);
    const Stereo in = noise (4096, 6);
    Stereo out { std::vector<float> (4096), std::vector<float> (4096) };
    revozar::test::ScopedAllocationCounter counter;
    stage.process (in.left.data(), in.right.data(), out.left.data(), out.right.data(), 4096);
    stage.mute();
    EXPECT_EQ (counter.count(), 0);
}

// With a reserve for the largest room, rebuilds at any smaller room size reuse the memory, and
// the stage sounds exactly as one that allocates anew.
TEST (Earlyref, AReservedRoomSizeRebuildsWithoutAllocatingAndSoundsTheSame)
{
    expectAReservedRoomSizeRebuildsWithoutAllocatingAndSoundsTheSame<reverb::earlyref_f> (1.0f);
}

// The stage used to rely on its caller for flushing: with the mode off, subnormal input came
// out subnormal. Its process now flushes for its own duration and restores the caller's mode.
TEST (Earlyref, NoSubnormalReachesTheOutputWhateverTheCallersMode)
{
    for (const bool callersMode : { false, true })
    {
        const denormalmode_f caller (callersMode);
        Probe stage;
        Stereo in { std::vector<float> (20000), std::vector<float> (20000) };
        float level = 0.5f;
        for (std::size_t i = 0; i < in.left.size(); ++i, level *= 0.995f)
        {
            in.left[i] = (i % 2 == 0) ? level : -level;
            in.right[i] = std::numeric_limits<float>::denorm_min() * static_cast<float> (i % 100);
        }
        const Stereo out = run (stage, in);
        EXPECT_EQ (denormalmode_f::flushing(), callersMode);
        for (const std::vector<float>* side : { &out.left, &out.right })
            for (std::size_t i = 0; i < side->size(); ++i)
                ASSERT_FALSE (revozar::test::isSubnormal ((*side)[i])) << "mode " << callersMode << ", sample " << i;
    }
}

// Mute and every rebuild silence lines and all-passes, but the output filters keep their
// state: what follows silent input is their own tail and nothing else.
TEST (Earlyref, MuteAndRebuildKeepOnlyTheOutputFilterState)
{
    const auto rebuild = [] (Probe& stage) { stage.setRoomSizeFactor (1.0f); };
    const auto mute = [] (Probe& stage) { stage.mute(); };
    for (const auto& silence : { std::function<void (Probe&)> (mute), std::function<void (Probe&)> (rebuild) })
    {
        Probe stage;
        stage.setPreDelay (3.0f);
        run (stage, noise (2000, 7));
        const Stereo tail = outputFilterTail (stage.lowpass(), stage.highpass(), 5000);
        ASSERT_NE (tail.left[0], 0.0f);
        ASSERT_NE (tail.right[0], 0.0f);

        silence (stage);
        const Stereo out = run (stage, Stereo { std::vector<float> (5000, 0.0f), std::vector<float> (5000, 0.0f) });
        EXPECT_EQ (out.left, tail.left);
        EXPECT_EQ (out.right, tail.right);
    }
}

// The cross path takes the raw input: neither a dry delay (negative pre-delay) nor a wet
// pre-delay moves the other side's arrival, while each moves its own part.
TEST (Earlyref, CrossPathTakesTheRawInput)
{
    struct Case
    {
        float preDelayMs;
        std::ptrdiff_t dryArrives;
        std::ptrdiff_t firstTapArrives;
    };
    for (const Case& c : { Case { -2.0f, 96, 206 }, { 5.0f, 0, 446 } })
    {
        Probe stage;
        stage.setPreDelay (c.preDelayMs);
        const Stereo out = run (stage, leftImpulse (600));
        EXPECT_EQ (firstNonZero (out.right), 14) << c.preDelayMs;
        EXPECT_EQ (firstNonZero (out.left), c.dryArrives) << c.preDelayMs;
        EXPECT_EQ (out.left[static_cast<std::size_t> (c.dryArrives)], 0.8f) << c.preDelayMs;
        EXPECT_EQ (firstNonZero (out.left, static_cast<std::size_t> (c.dryArrives) + 1), c.firstTapArrives) << c.preDelayMs;
    }
}

TEST (Earlyref, OutputMayShareTheInputArrays)
{
    Probe separate, inPlace;
    const Stereo in = noise (4000, 8);
    const Stereo expected = run (separate, in);
    Stereo shared = in;
    inPlace.process (shared.left.data(), shared.right.data(), shared.left.data(), shared.right.data(), 4000);
    EXPECT_EQ (shared.left, expected.left);
    EXPECT_EQ (shared.right, expected.right);
}

TEST (Earlyref, CrossDelaySetter)
{
    struct Case
    {
        float ms;
        int32_t stored;
        int32_t length;
    };
    // A non-finite value is refused (infinity would ask for the largest line there is); one below
    // a whole sample is stored but leaves the lines.
    for (const Case& c : { Case { 1.0f, 48, 48 }, { 0.0f, 0, 14 }, { -1.0f, -48, 14 }, { kNaN, 14, 14 }, { kInf, 14, 14 },
                           { -kInf, 14, 14 } })
    {
        Probe stage;
        {
            std::optional<revozar::test::ScopedAllocationFailure> noHugeLine;
            if (revozar::test::allocationCounterAvailable() && ! std::isfinite (c.ms))
                noHugeLine.emplace (0);
            EXPECT_NO_THROW (stage.setCrossDelayMs (c.ms)) << c.ms;
        }
        EXPECT_EQ (stage.crossSamples(), c.stored) << c.ms;
        EXPECT_EQ (stage.crossLengthL(), c.length) << c.ms;
        EXPECT_EQ (stage.crossLengthR(), c.length) << c.ms;
    }
}

// The two cross delays keep one length: a change that cannot allocate for the second line used
// to leave the first one changed alone.
TEST (Earlyref, AFailedCrossDelayChangeLeavesBothLines)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    for (const long allowed : { 0L, 1L })
    {
        Probe stage, untouched;
        ::testing::internal::CaptureStderr();
        {
            revozar::test::ScopedAllocationFailure failure (allowed);
            EXPECT_THROW (stage.setCrossDelayMs (1000.0f), std::bad_alloc) << allowed;
        }
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), "delay::setsize(48000) bad_alloc\n") << allowed;
        EXPECT_EQ (stage.crossSamples(), 14) << allowed;
        EXPECT_EQ (stage.crossLengthL(), 14) << allowed;
        EXPECT_EQ (stage.crossLengthR(), 14) << allowed;
        const Stereo signal = noise (4000, 17);
        const Stereo a = run (stage, signal), b = run (untouched, signal);
        EXPECT_EQ (a.left, b.left) << allowed;
        EXPECT_EQ (a.right, b.right) << allowed;
    }
}

// The output filters are designed for a cutoff limited to 0 .. rate / 2, and the requested
// cutoff is kept; a non-finite one is refused.
TEST (Earlyref, OutputFilterSetters)
{
    struct Case
    {
        float requested;
        float designed;
    };
    for (const Case& c : { Case { 30000.0f, 24000.0f }, { -10.0f, 0.0f }, { 8000.0f, 8000.0f } })
    {
        Probe stage;
        stage.setOutputLowpass (c.requested);
        stage.setOutputHighpass (c.requested);
        EXPECT_EQ (stage.requestedLowpass(), c.requested);
        EXPECT_EQ (stage.requestedHighpass(), c.requested);
        expectSameCoefficients (stage.lowpass(), lowpassAt (c.designed, 48000.0f));
        expectSameCoefficients (stage.highpass(), highpassAt (c.designed, 48000.0f));
    }

    // At 16 kHz a 20 kHz request is designed at 8 kHz, yet stays 20 kHz.
    Probe stage;
    stage.setSampleRate (16000.0f);
    stage.setOutputLowpass (20000.0f);
    expectSameCoefficients (stage.lowpass(), lowpassAt (8000.0f, 16000.0f));
    EXPECT_EQ (stage.requestedLowpass(), 20000.0f);

    for (const float bad : { kNaN, kInf, -kInf })
    {
        stage.setOutputLowpass (bad);
        stage.setOutputHighpass (bad);
        EXPECT_EQ (stage.requestedLowpass(), 20000.0f) << bad;
        EXPECT_EQ (stage.requestedHighpass(), 4.0f) << bad;
        expectSameCoefficients (stage.lowpass(), lowpassAt (8000.0f, 16000.0f));
        expectSameCoefficients (stage.highpass(), highpassAt (4.0f, 48000.0f));
    }
}

float peak (const std::vector<float>& v, std::size_t from, std::size_t to)
{
    float largest = 0.0f;
    for (std::size_t i = from; i < to; ++i)
        largest = std::max (largest, std::abs (v[i]));
    return largest;
}

// The reflections are over after about 80 ms at every rate; what remains is the output
// filters' tail (a slow one at low rates, where the high-pass designed at 48 kHz acts lower).
TEST (Earlyref, ImpulseResponseEndsAtEveryRate)
{
    for (const float rate : { 8000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        Probe stage;
        stage.setSampleRate (rate);
        const auto length = static_cast<std::size_t> (rate * 0.3f);
        const Stereo out = run (stage, leftImpulse (length));
        const auto end = static_cast<std::size_t> (rate * 0.1f);
        for (const std::vector<float>* side : { &out.left, &out.right })
        {
            const float wetPeak = peak (*side, 1, length);
            EXPECT_GT (wetPeak, 0.1f) << rate;
            EXPECT_LT (peak (*side, end, length), wetPeak * 0.01f) << rate;
            EXPECT_TRUE (std::all_of (side->begin(), side->end(), [] (float x) { return std::isfinite (x); })) << rate;
        }
    }
}

// A NaN passes through the dry part once and is flushed from the wet path; once it has left the
// histories the stage plays as before.
TEST (Earlyref, RecoversFromANonFiniteInput)
{
    Probe stage, fresh;
    Stereo in { std::vector<float> (8000, 0.0f), std::vector<float> (8000, 0.0f) };
    in.left[0] = kNaN;
    in.right[0] = kInf;
    const Stereo out = run (stage, in);
    for (std::size_t i = 1; i < 8000; ++i)
    {
        ASSERT_TRUE (std::isfinite (out.left[i])) << i;
        ASSERT_TRUE (std::isfinite (out.right[i])) << i;
    }
    const Stereo signal = noise (4000, 9);
    const Stereo a = run (stage, signal), b = run (fresh, signal);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

// At 1.5 kHz the 750 Hz cross all-pass had NaN coefficients: its output, flushed, was silence,
// and nothing crossed to the other side. At any rate the cross path now plays and stays finite.
TEST (Earlyref, CrossPathPlaysAtVeryLowRates)
{
    for (const float rate : { 1520.0f, 1500.0f, 1000.0f, 200.0f, 8.0f })
    {
        Probe stage;
        stage.setSampleRate (rate);
        const Stereo out = run (stage, leftImpulse (static_cast<std::size_t> (stage.historyLengthR()) + 200));
        EXPECT_GT (peak (out.right, 0, out.right.size()), 0.01f) << rate;
        const auto playable = [] (float x) { return std::isfinite (x) && std::abs (x) < 2.0f; };
        for (const std::vector<float>* side : { &out.left, &out.right })
            EXPECT_TRUE (std::all_of (side->begin(), side->end(), playable)) << rate;
    }
}

// Sets of any size play every tap, also beyond the taps the stage sums in one pass.
TEST (Earlyref, EveryTapOfALargeSetPlays)
{
    constexpr std::size_t kTaps = 80;
    std::vector<float> delays (kTaps);
    for (std::size_t t = 0; t < kTaps; ++t)
        delays[t] = 0.001f * static_cast<float> (t + 1);
    for (const std::size_t sounding : { std::size_t { 4 }, std::size_t { 36 }, std::size_t { 79 } })
    {
        std::vector<float> gains (kTaps, 0.0f);
        gains[sounding] = 1.0f;
        Probe stage;
        stage.setDry (0.0f);
        stage.loadReflection (delays.data(), gains.data(), delays.data(), gains.data(), kTaps, kTaps);
        const Stereo out = run (stage, leftImpulse (4000));
        EXPECT_EQ (firstNonZero (out.left), static_cast<std::ptrdiff_t> (stage.left().delays[sounding])) << sounding;
    }
}

// The host hands the stage pieces of any length from 1 to 256 samples; however the samples are
// split, and also when the outputs are the input arrays, the stage plays what one call plays, at
// low and high rates, with a pre-delay, and with cross delays both shorter and longer than a piece.
TEST (Earlyref, PiecesOfAnyLengthPlayAsOneCall)
{
    struct Case
    {
        float rate;
        float roomSize;
        float preDelayMs;
        float crossDelayMs;
    };
    for (const Case& c : { Case { 48000.0f, 1.0f, 3.0f, 0.2f }, { 8000.0f, 0.12f, 0.0f, 0.2f }, { 96000.0f, 0.7f, 250.0f, 0.2f },
                           { 44100.0f, 1.0f, 1.0f, 20.0f }, { 384000.0f, 1.0f, 0.5f, 0.02f } })
    {
        Probe whole, pieces;
        for (Probe* stage : { &whole, &pieces })
        {
            stage->setRoomSizeFactor (c.roomSize);
            stage->setSampleRate (c.rate);
            stage->setPreDelay (c.preDelayMs);
            stage->setCrossDelayMs (c.crossDelayMs);
        }
        const Stereo in = noise (static_cast<std::size_t> (c.rate * 0.1f) + 3000, 14);
        const Stereo expected = run (whole, in);

        Stereo shared = in;
        std::mt19937 random (15);
        std::uniform_int_distribution<std::size_t> pieceLength (1, 256);
        for (std::size_t start = 0; start < in.left.size();)
        {
            const std::size_t n = std::min (pieceLength (random), in.left.size() - start);
            pieces.process (&shared.left[start], &shared.right[start], &shared.left[start], &shared.right[start],
                            static_cast<int32_t> (n));
            start += n;
        }
        EXPECT_EQ (shared.left, expected.left) << c.rate << " Hz";
        EXPECT_EQ (shared.right, expected.right) << c.rate << " Hz";
    }
}

// Huge input overflows the tap sums into infinities and NaN. Flushing every filter step used to
// keep them out of the filters; now a check after each block clears filters they reached, so the
// wet part never holds a non-finite value, during the huge input or after it.
TEST (Earlyref, HugeInputLeavesNoNonFiniteValueInTheWetPart)
{
    Probe stage;
    stage.setDry (0.0f);
    Stereo in = noise (12000, 16);
    for (std::size_t i = 3000; i < 3100; ++i)
        in.left[i] = in.right[i] = (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
    const Stereo out = run (stage, in);
    for (std::size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (out.left[i])) << i;
        ASSERT_TRUE (std::isfinite (out.right[i])) << i;
    }
}

} // namespace
