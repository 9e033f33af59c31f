/*
 * Tests strev_f, a stereo reverb tank on the revbase_f mix. As the PerSampleTank oracle spells
 * out, it passes the halved input sum through a DC blocker, an input lowpass and four diffusers.
 * It then feeds two cross-coupled halves of modulated all-pass, delay, damping, plain all-pass and
 * second delay, and mixes seven signed taps per side through an output lowpass. Helpers build
 * muted tanks, run them in 256-sample chunks and capture every line length as a Shape. The tests
 * cover lengths, taps, failed and reserved rebuilds, setter limits, subnormals, measured decay,
 * non-finite input and settings, the mix, and allocation-free calls, with block-wise output
 * matching the oracle bit for bit.
 */
#include "engine/strev.h"
#include "engine/denormalmode.h"
#include "tests/engine/RoomSizeReserveCheck.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SubnormalCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{

using reverb::strev_f;
using ::testing::ElementsAreArray;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Base lengths are given at this rate: each length scales by fs x room size / 29761, which is
// 1.612849 at 48 kHz and room 1.
constexpr float kReferenceRate = 29761.0f;
// Chunk size of run and of the other chunked loops in this file.
constexpr int kChunk = 256;

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

Stereo silence (std::size_t n)
{
    return { std::vector<float> (n, 0.0f), std::vector<float> (n, 0.0f) };
}

// A unit impulse on both channels at sample 0.
Stereo impulse (std::size_t n)
{
    Stereo s = silence (n);
    s.left[0] = s.right[0] = 1.0f;
    return s;
}

// Deterministic for a given seed, so two tanks fed whiteNoise (n, s) get identical input.
Stereo whiteNoise (std::size_t n, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    Stereo s = silence (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        s.left[i] = uniform (random);
        s.right[i] = uniform (random);
    }
    return s;
}

// Processes in chunks of 256 samples, as the engine host does.
Stereo run (strev_f& tank, const Stereo& input)
{
    // The output has the input's length; the last chunk is the remainder, so 3000 samples run as
    // eleven chunks of 256 and one of 184.
    Stereo output = silence (input.left.size());
    for (std::size_t start = 0; start < input.left.size(); start += kChunk)
    {
        const auto n = static_cast<int32_t> (std::min<std::size_t> (kChunk, input.left.size() - start));
        tank.process (&input.left[start], &input.right[start], &output.left[start], &output.right[start], n);
    }
    return output;
}

// A tank sized at fs, muted, with the given room-size factor and dry gain.
std::unique_ptr<strev_f> preparedTank (float fs, float roomSize = 1.0f, float dry = 0.0f)
{
    // Rate, then room size, then dry gain are applied to a fresh tank; the mute at the end empties
    // every line, so tanks that are compared start alike. The default dry of 0 makes the output
    // wet only.
    auto tank = std::make_unique<strev_f>();
    tank->setSampleRate (fs);
    tank->setRoomSizeFactor (roomSize);
    tank->setDry (dry);
    tank->mute();
    return tank;
}

// Index of the first sample that is not exactly zero, or -1 for an all-zero vector.
int32_t firstNonZero (const std::vector<float>& v)
{
    const auto it = std::find_if (v.begin(), v.end(), [] (float x) { return x != 0.0f; });
    return it == v.end() ? -1 : static_cast<int32_t> (it - v.begin());
}

bool allFinite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}

// A byte comparison: unlike float ==, it tells -0 from 0 and treats identical NaN bits as equal;
// vectors of different sizes never match.
bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Every length of the tank in a comparable form.
struct Shape
{
    // Sizes of the four input diffusers, in order.
    std::vector<int32_t> diffusers;
    // modL and modR are the modulated all-passes' lengths without the excursion, modulationSize,
    // which both share.
    int32_t modL, modR, modulationSize;
    int32_t allpassL, allpassR;
    int32_t delayL1, delayL2, delayR1, delayR2;
    // The tank's average of the four delay lengths, which the expectations compute by integer
    // division.
    int32_t average;

    bool operator== (const Shape&) const = default;
};

std::ostream& operator<< (std::ostream& out, const Shape& s)
{
    out << "diffusers";
    for (auto d : s.diffusers)
        out << " " << d;
    return out << " mod " << s.modL << "/" << s.modR << " m " << s.modulationSize << " allpass " << s.allpassL << "/"
               << s.allpassR << " delays " << s.delayL1 << "/" << s.delayL2 << "/" << s.delayR1 << "/" << s.delayR2
               << " average " << s.average;
}

Shape shapeOf (const strev_f& tank)
{
    const reverb::tanklines_f& t = tank.lines();
    Shape s;
    for (const auto& d : t.inputDiffusers)
        s.diffusers.push_back (d.size());
    s.modulationSize = t.modAllpassL.getModulationSize();
    // Both modulated all-passes must share one excursion; this EXPECT reports against whichever
    // test calls shapeOf.
    EXPECT_EQ (t.modAllpassR.getModulationSize(), s.modulationSize);
    s.modL = t.modAllpassL.getTotalLength() - s.modulationSize;
    s.modR = t.modAllpassR.getTotalLength() - s.modulationSize;
    s.allpassL = t.tankAllpassL.size();
    s.allpassR = t.tankAllpassR.size();
    s.delayL1 = t.tankDelayL1.size();
    s.delayL2 = t.tankDelayL2.size();
    s.delayR1 = t.tankDelayR1.size();
    s.delayR2 = t.tankDelayR2.size();
    s.average = tank.getAverageTankLength();
    return s;
}

// The line that each output tap reads, in tap order, as lengths of the given tank.
std::vector<int32_t> tappedLineLengths (const strev_f& tank, bool left)
{
    // Tap order for the left output: two taps on the right first delay, then the right all-pass
    // and second delay, then the left lines in the same order; the right output mirrors this. The
    // signed sum in PerSampleTank uses the same order.
    const reverb::tanklines_f& t = tank.lines();
    if (left)
        return { t.tankDelayR1.size(), t.tankDelayR1.size(), t.tankAllpassR.size(), t.tankDelayR2.size(),
                 t.tankDelayL1.size(), t.tankAllpassL.size(), t.tankDelayL2.size() };
    return { t.tankDelayL1.size(), t.tankDelayL1.size(), t.tankAllpassL.size(), t.tankDelayL2.size(),
             t.tankDelayR1.size(), t.tankAllpassR.size(), t.tankDelayR2.size() };
}

// ---------------------------------------------------------------------------------------------

TEST (StrevConstruction, DefaultsBeforeTheFirstRebuild)
{
    strev_f tank;
    EXPECT_EQ (tank.getDecayTime(), 1.0f);
    EXPECT_EQ (tank.getDecayGain(), 1.0f); // no tank yet: 10^0
    EXPECT_EQ (tank.getTankDiffusion2(), 0.5f);
    EXPECT_EQ (tank.getDcCut(), 10.0f);
    EXPECT_EQ (tank.getInDamp(), 10000.0f);
    EXPECT_EQ (tank.getTankDamp(), 4000.0f);
    EXPECT_EQ (tank.getOutDamp(), 10000.0f);
    EXPECT_EQ (tank.getModRate(), 1.0f);
    EXPECT_EQ (tank.getSpinDiff(), 0.1f);
    EXPECT_EQ (tank.getSpinLim(), 10.0f);
    EXPECT_EQ (tank.getWander(), 0.1f);
    EXPECT_EQ (tank.lfoNoise, 0.05f);
    EXPECT_EQ (tank.feedbackNoise, 0.03f);
    EXPECT_EQ (tank.getInputDiffusion1(), 0.75f);
    EXPECT_EQ (tank.getInputDiffusion2(), 0.625f);
    EXPECT_EQ (tank.getTankDiffusion1(), 0.7f);

    // The blocks hold the diffusion settings with a sign: the input diffusers and plain tank
    // all-passes take negated values (0.75 on diffusers 0 and 1, 0.625 on 2 and 3, 0.7 on the tank
    // all-passes), and the modulated all-passes take a positive 0.5.
    const reverb::tanklines_f& t = tank.lines();
    EXPECT_EQ (t.inputDiffusers[0].feedback, -0.75f);
    EXPECT_EQ (t.inputDiffusers[1].feedback, -0.75f);
    EXPECT_EQ (t.inputDiffusers[2].feedback, -0.625f);
    EXPECT_EQ (t.inputDiffusers[3].feedback, -0.625f);
    EXPECT_EQ (t.tankAllpassL.feedback, -0.7f);
    EXPECT_EQ (t.tankAllpassR.feedback, -0.7f);
    EXPECT_EQ (t.modAllpassL.feedback, 0.5f);
    EXPECT_EQ (t.modAllpassR.currentFeedback, 0.5f);
    EXPECT_EQ (t.tankDelayL1.size(), 0); // sized by the first rebuild
}

TEST (StrevConstruction, AllocatesTheNoiseBlockOnly)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    revozar::test::ScopedAllocationCounter counter;
    strev_f tank;
    // The noise's pointer array and its two blocks: one handed out while the next is generated.
    EXPECT_EQ (counter.count(), 3);
}

// ---------------------------------------------------------------------------------------------

TEST (StrevRebuild, ExampleLengthsTapsAndDecayGains)
{
    struct Case
    {
        float fs;
        float roomSize;
        Shape shape;
    };
    // At 48 kHz the factor is 1.612849: 142 x that is 229.02, giving 229, and 3720 x that is
    // 5999.8, giving 5999, so these are plain truncations. The average is (7182 + 5999 + 6801 +
    // 5101) / 4 = 6270, and the excursion 32 x 1.612849 = 51.6 gives 51.
    const Case cases[] = {
        { 48000.0f, 1.0f, { { 229, 172, 611, 446 }, 1083, 1464, 51, 2903, 4283, 7182, 5999, 6801, 5101, 6270 } },
        { 44100.0f, 1.0f, { { 210, 158, 561, 410 }, 995, 1345, 47, 2667, 3935, 6598, 5512, 6248, 4686, 5761 } },
    };
    for (const auto& c : cases)
    {
        auto tank = preparedTank (c.fs, c.roomSize);
        EXPECT_EQ (shapeOf (*tank), c.shape) << c.fs;
    }

    // The taps scale the same way: 266 x 1.612849 = 429.0 gives the first left tap, 429.
    auto tank = preparedTank (48000.0f);
    EXPECT_THAT (tank->getOutputTapsL(), ElementsAreArray ({ 429, 4796, 3085, 3219, 3209, 301, 1719 }));
    EXPECT_THAT (tank->getOutputTapsR(), ElementsAreArray ({ 569, 5849, 1980, 4311, 3404, 540, 195 }));

    // A smaller room shortens the lines but not the modulation excursion.
    tank->setRoomSizeFactor (0.52f);
    const Shape small = shapeOf (*tank);
    // 48000 x 0.52 / 29761 = 0.83868, and 4453 x 0.83868 = 3734.6 gives 3734.
    EXPECT_EQ (small.delayL1, 3734);
    EXPECT_EQ (small.delayL2, 3119);
    EXPECT_EQ (small.delayR1, 3536);
    EXPECT_EQ (small.delayR2, 2652);
    EXPECT_EQ (small.modulationSize, 51);
}

TEST (StrevRebuild, LengthsScaleWithRateAndRoomSize)
{
    struct Case
    {
        float fs;
        float roomSize;
    };
    // Rates run from 8 kHz to 192 kHz and room sizes from 1e-6 to 2.5; at room 1e-6 every product
    // falls below 1 and is raised to 1.
    const Case cases[] = { { 8000.0f, 1.0f }, { 96000.0f, 1.0f }, { 192000.0f, 1.0f },
                           { 96000.0f, 0.3f }, { 8000.0f, 2.5f }, { 48000.0f, 1.0e-6f } };
    for (const auto& c : cases)
    {
        auto tank = preparedTank (c.fs, c.roomSize);
        const float lengthFactor = c.fs * c.roomSize / kReferenceRate;
        const auto scaled = [&] (int32_t base, float factor) {
            // The expected plain length: the product truncated and at least 1, with no move to a
            // prime.
            return std::max (1, static_cast<int32_t> (static_cast<float> (base) * factor));
        };
        const int32_t modL = scaled (672, lengthFactor);
        const int32_t modR = scaled (908, lengthFactor);
        // The excursion follows the sample rate alone, but never exceeds the all-pass length.
        const int32_t excursion = scaled (32, c.fs / kReferenceRate);
        const int32_t d1 = scaled (4453, lengthFactor), d2 = scaled (3720, lengthFactor);
        const int32_t d3 = scaled (4217, lengthFactor), d4 = scaled (3163, lengthFactor);
        // At room 1e-6 the modulated all-pass length is 1, so the excursion (51 at 48 kHz) is cut
        // to 1.
        const Shape expected { { scaled (142, lengthFactor), scaled (107, lengthFactor), scaled (379, lengthFactor), scaled (277, lengthFactor) },
                               modL,
                               modR,
                               std::min (excursion, modL),
                               scaled (1800, lengthFactor),
                               scaled (2656, lengthFactor),
                               d1,
                               d2,
                               d3,
                               d4,
                               (d1 + d2 + d3 + d4) / 4 };
        EXPECT_EQ (shapeOf (*tank), expected) << c.fs << " x " << c.roomSize;

        // Base offsets of the seven taps per side, left then right, in tappedLineLengths order.
        const int32_t bases[2][7] = { { 266, 2974, 1913, 1996, 1990, 187, 1066 }, { 353, 3627, 1228, 2673, 2111, 335, 121 } };
        for (int side = 0; side < 2; ++side)
        {
            const auto& taps = side == 0 ? tank->getOutputTapsL() : tank->getOutputTapsR();
            const auto lines = tappedLineLengths (*tank, side == 0);
            for (int k = 0; k < 7; ++k)
            {
                EXPECT_EQ (taps[k], scaled (bases[side][k], lengthFactor));
                EXPECT_LE (taps[k], lines[k]) << "tap " << k << " reads past its line";
            }
        }
    }
}

TEST (StrevRebuild, RefusesRatesAndFactorsThatAreNotPositiveFinite)
{
    // The tank is already sized at 48 kHz, so each refused value must leave a complete set of
    // lines untouched.
    auto tank = preparedTank (48000.0f);
    const Shape before = shapeOf (*tank);
    for (const float bad : { 0.0f, -44100.0f, kNaN, kInf })
    {
        tank->setSampleRate (bad);
        tank->setRoomSizeFactor (bad);
        EXPECT_EQ (shapeOf (*tank), before) << bad;
        EXPECT_EQ (tank->getSampleRate(), 48000.0f);
    }
}

// A rebuild that grows the lines keeps their newest content, so a running tail continues.
TEST (StrevRebuild, CarriesTheTailOverWhenTheRoomGrows)
{
    // 4096 samples of noise fill the lines; then a room 1.5 times larger grows every line while
    // the tail is running.
    auto tank = preparedTank (48000.0f);
    run (*tank, whiteNoise (4096, 1));
    tank->setRoomSizeFactor (1.5f);
    const Stereo tail = run (*tank, silence (48000));
    float energy = 0.0f;
    for (float x : tail.left)
        energy += x * x;
    // Energy over the following second of silence shows the tail survived the growth.
    EXPECT_GT (energy, 1.0e-3f);
    EXPECT_TRUE (allFinite (tail.left));
}

// A failed allocation part-way through a rebuild used to leave some lines shrunk while the
// taps still held the old, larger offsets, which then read past the lines; and the tank kept
// the new room-size factor it did not have. Now it plays on exactly as before.
TEST (StrevRebuild, FailedRebuildKeepsThePreviousConsistentLines)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    // Each round lets one more allocation succeed before the rest fail, starting from none, until
    // the rebuild completes. The loop leaves by break, so allowed ends at the count that
    // succeeded.
    bool succeeded = false;
    long allowed = 0;
    for (; ! succeeded; ++allowed)
    {
        ASSERT_LT (allowed, 40) << "the rebuild never succeeded";
        auto tank = preparedTank (96000.0f);
        // untouched gets the same rate, pre-delay and input history and is never rebuilt; it is
        // what tank must sound like after a refused rebuild.
        auto untouched = preparedTank (96000.0f);
        for (strev_f* t : { tank.get(), untouched.get() })
        {
            t->setPreDelay (5.0f);
            run (*t, whiteNoise (2048, 2));
        }
        const Shape before = shapeOf (*tank);
        const auto tapsBefore = tank->getOutputTapsL();

        ::testing::internal::CaptureStderr();
        try
        {
            // Larger than the lines so far: every line needs new memory.
            revozar::test::ScopedAllocationFailure failure (allowed);
            tank->setRoomSizeFactor (1.5f);
            succeeded = true;
        }
        catch (const std::bad_alloc&)
        {
        }
        // Captured stderr is read whether or not the rebuild threw, so no capture stays open into
        // the next round.
        const std::string message = ::testing::internal::GetCapturedStderr();

        if (succeeded)
        {
            EXPECT_NE (shapeOf (*tank), before);
            EXPECT_EQ (message, "");
            break;
        }
        // A failure reports one line naming the block type and the requested size.
        EXPECT_THAT (message, ::testing::MatchesRegex ("(allpass|allpassm|delay)::setsize\\([0-9]+\\) bad_alloc\n"));
        EXPECT_EQ (shapeOf (*tank), before) << "allowed " << allowed;
        EXPECT_EQ (tank->getOutputTapsL(), tapsBefore);
        EXPECT_EQ (tank->getRoomSizeFactor(), 1.0f) << "allowed " << allowed;
        // 5 ms at 96 kHz is 480 samples, unchanged by the failed rebuild.
        EXPECT_EQ (tank->getInitialDelay(), 480) << "allowed " << allowed;
        for (bool left : { true, false })
        {
            const auto& taps = left ? tank->getOutputTapsL() : tank->getOutputTapsR();
            const auto lines = tappedLineLengths (*tank, left);
            for (int k = 0; k < 7; ++k)
                EXPECT_LE (taps[k], lines[k]) << "allowed " << allowed << " tap " << k;
        }
        const Stereo input = whiteNoise (4096, 3);
        const Stereo out = run (*tank, input);
        const Stereo expected = run (*untouched, input);
        EXPECT_TRUE (allFinite (out.left));
        // Bit-identical output with the never-rebuilt tank shows that no line content or filter
        // state changed either.
        EXPECT_TRUE (bitIdentical (out.left, expected.left)) << "allowed " << allowed;
        EXPECT_TRUE (bitIdentical (out.right, expected.right)) << "allowed " << allowed;
    }
    EXPECT_GT (allowed, 10) << "each of the twelve lines needs memory";
}

// With a reserve for the largest room, rebuilds at any smaller room size reuse both line sets,
// and the tank sounds exactly as one that allocates anew.
TEST (StrevRebuild, AReservedRoomSizeRebuildsWithoutAllocatingAndSoundsTheSame)
{
    // 0.99 is the largest reserved factor; the check visits it twice, with smaller rooms in
    // between.
    expectAReservedRoomSizeRebuildsWithoutAllocatingAndSoundsTheSame<strev_f> (0.99f);
}

// ---------------------------------------------------------------------------------------------

TEST (StrevSetters, DecayGainAndAutomaticTankDiffusion)
{
    struct Case
    {
        float seconds;
        float gain;
        float tolerance;
        float tankDiffusion2;
    };
    // The cases fit gain = 10^(-3 x average / (fs x T)). At 48 kHz the average delay is 6270
    // samples, so 1 s gives 10^(-0.3919) = 0.4056 and 0.1 s gives 10^(-3.919) = 0.000121. Zero,
    // negative, NaN and subnormal times give 0. Tank diffusion 2 stays within 0.25 to 0.5: at 1 s,
    // 0.5556 is held at 0.5.
    const Case cases[] = {
        { 1.0f, 0.4056f, 1.0e-4f, 0.5f },
        { 0.1f, 0.000121f, 1.0e-6f, 0.25f },
        { 0.0f, 0.0f, 0.0f, 0.25f },
        { -2.0f, 0.0f, 0.0f, 0.25f },
        { kNaN, 0.0f, 0.0f, 0.25f },
        { 1.0e-43f, 0.0f, 0.0f, 0.25f }, // rate x time is subnormal
    };
    auto tank = preparedTank (48000.0f);
    for (const auto& c : cases)
    {
        tank->setDecayTime (c.seconds);
        EXPECT_NEAR (tank->getDecayGain(), c.gain, c.tolerance) << c.seconds;
        EXPECT_EQ (tank->getTankDiffusion2(), c.tankDiffusion2) << c.seconds;
        // The modulated all-passes take the value both as feedback and as current feedback.
        EXPECT_EQ (tank->lines().modAllpassL.feedback, c.tankDiffusion2);
        EXPECT_EQ (tank->lines().modAllpassR.currentFeedback, c.tankDiffusion2);
    }
    // Between the limits the coefficient follows the gain plus 0.15.
    tank->setDecayTime (0.6f);
    EXPECT_FLOAT_EQ (tank->getTankDiffusion2(), tank->getDecayGain() + 0.15f);
}

TEST (StrevSetters, FrequenciesAreLimitedToHalfTheRate)
{
    auto tank = preparedTank (48000.0f);
    // Each frequency is limited to 0 to 24000 Hz at 48 kHz, including +infinity.
    tank->setInDamp (30000.0f);
    EXPECT_EQ (tank->getInDamp(), 24000.0f);
    tank->setTankDamp (-5.0f);
    EXPECT_EQ (tank->getTankDamp(), 0.0f);
    tank->setOutDamp (kInf);
    EXPECT_EQ (tank->getOutDamp(), 24000.0f);

    // Not a number is ignored rather than designed into a filter.
    tank->setDcCut (kNaN);
    // A NaN request leaves the previous value: the 10 Hz DC cut and spin limit, and the 24000 Hz
    // the earlier clamp gave.
    tank->setSpinLim (kNaN);
    tank->setInDamp (kNaN);
    EXPECT_EQ (tank->getDcCut(), 10.0f);
    EXPECT_EQ (tank->getSpinLim(), 10.0f);
    EXPECT_EQ (tank->getInDamp(), 24000.0f);

    // Wander is limited to 0 to 1; the mod rate only to non-negative values.
    tank->setWander (1.5f);
    EXPECT_EQ (tank->getWander(), 1.0f);
    tank->setWander (-1.0f);
    EXPECT_EQ (tank->getWander(), 0.0f);

    tank->setModRate (-3.0f);
    EXPECT_EQ (tank->getModRate(), 0.0f);
}

// Frequencies stored already clamped lost the request when the rate later rose: a tank
// prepared at 16 kHz kept 8 kHz damping after moving to 48 kHz.
TEST (StrevSetters, RequestedFrequenciesSurviveALowerRate)
{
    // Every frequency requested lies above 8 kHz, half of 16 kHz, so the low rate clamps each one;
    // wander is not a frequency.
    const auto configure = [] (strev_f& tank) {
        tank.setDcCut (9000.0f);
        tank.setInDamp (12000.0f);
        tank.setTankDamp (9000.0f);
        tank.setOutDamp (15000.0f);
        tank.setSpinLim (9500.0f);
        tank.setSpinDiff (8500.0f);
        tank.setModRate (8200.0f);
        tank.setWander (0.5f);
    };

    strev_f direct;
    configure (direct);
    // configure runs before any explicit rate, at the default 48 kHz, where every request fits.
    direct.setSampleRate (48000.0f);

    strev_f viaLowRate;
    configure (viaLowRate);
    viaLowRate.setSampleRate (16000.0f);
    // Getters report the value in effect: 12000 Hz is held at 8000 Hz while at 16 kHz.
    EXPECT_EQ (viaLowRate.getInDamp(), 8000.0f);
    viaLowRate.setSampleRate (48000.0f);

    EXPECT_EQ (viaLowRate.getDcCut(), 9000.0f);
    EXPECT_EQ (viaLowRate.getInDamp(), 12000.0f);
    EXPECT_EQ (viaLowRate.getTankDamp(), 9000.0f);
    EXPECT_EQ (viaLowRate.getOutDamp(), 15000.0f);
    EXPECT_EQ (viaLowRate.getSpinLim(), 9500.0f);
    EXPECT_EQ (viaLowRate.getSpinDiff(), 8500.0f);
    EXPECT_EQ (viaLowRate.getModRate(), 8200.0f);

    // Same designs: the same output, bit for bit.
    for (strev_f* tank : { &direct, &viaLowRate })
    {
        tank->setDry (0.0f);
        tank->mute();
    }
    const Stereo input = whiteNoise (8192, 4);
    const Stereo a = run (direct, input);
    const Stereo b = run (viaLowRate, input);
    EXPECT_TRUE (bitIdentical (a.left, b.left));
    EXPECT_TRUE (bitIdentical (a.right, b.right));
}

TEST (StrevSetters, DiffusionSettersWriteTheBlockCoefficients)
{
    auto tank = preparedTank (48000.0f);
    tank->setInputDiffusion1 (0.2f);
    tank->setInputDiffusion2 (0.3f);
    tank->setTankDiffusion1 (0.4f);
    tank->setTankDiffusion2 (0.45f);
    const reverb::tanklines_f& t = tank->lines();
    // Inputs go in negated and the second tank diffusion goes in positive, as in the constructed
    // blocks; one block of each setting is checked.
    EXPECT_EQ (t.inputDiffusers[1].feedback, -0.2f);
    EXPECT_EQ (t.inputDiffusers[2].feedback, -0.3f);
    EXPECT_EQ (t.tankAllpassR.feedback, -0.4f);
    EXPECT_EQ (t.modAllpassL.feedback, 0.45f);
    EXPECT_EQ (t.modAllpassL.currentFeedback, 0.45f);

    // Direct field writes take effect in the blocks at the next rebuild.
    tank->inputDiffusion1 = 0.6f;
    tank->tankDiffusion1 = 0.1f;
    // A factor equal to the current one still rebuilds here and copies the fields into the blocks.
    tank->setRoomSizeFactor (1.0f);
    EXPECT_EQ (tank->lines().inputDiffusers[0].feedback, -0.6f);
    EXPECT_EQ (tank->lines().tankAllpassL.feedback, -0.1f);
}

// ---------------------------------------------------------------------------------------------

TEST (QuadLfo, RotatesHoldsAndRenormalises)
{
    reverb::quadlfo_f lfo;
    constexpr float kFs = 48000.0f;
    // 3 Hz at 48 kHz turns the phase by 2 pi x 3 / 48000 per step; step k returns sin (k x angle),
    // so the first step gives 0.
    lfo.setRate (3.0f, kFs);
    const double angle = 2.0 * std::numbers::pi * 3.0 / 48000.0;
    for (int k = 0; k < 1000; ++k)
        EXPECT_NEAR (lfo.step(), std::sin (k * angle), 1.0e-5) << k;

    // Drift is removed on the 10002nd step after a reset.
    lfo.reset();
    lfo.re = 1.01f; // an exaggerated drift of the magnitude
    for (int k = 0; k < 10001; ++k)
        lfo.step();
    EXPECT_GT (std::hypot (lfo.re, lfo.im), 1.005f);
    // This step rescales the phasor to magnitude 1 and restarts its step counter at 0.
    lfo.step();
    EXPECT_NEAR (std::hypot (lfo.re, lfo.im), 1.0f, 1.0e-6f);
    EXPECT_EQ (lfo.counter, 0);

    // A rate of 0 holds the phase.
    lfo.setRate (0.0f, kFs);
    const float held = lfo.step();
    for (int k = 0; k < 100; ++k)
        EXPECT_EQ (lfo.step(), held);
}

// ---------------------------------------------------------------------------------------------

TEST (StrevProcess, ImpulseReachesTheOutputAtTheFirstTap)
{
    for (const float fs : { 8000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        auto tank = preparedTank (fs);
        // The impulse runs 64 samples past the right side's first tap, the later of the two.
        const Stereo out = run (*tank, impulse (static_cast<std::size_t> (tank->getOutputTapsR()[0] + 64)));
        // The first output sample lands one before the first tap offset: at 48 kHz, 429 gives 428
        // on the left and 569 gives 568 on the right.
        EXPECT_EQ (firstNonZero (out.left), tank->getOutputTapsL()[0] - 1) << fs;
        EXPECT_EQ (firstNonZero (out.right), tank->getOutputTapsR()[0] - 1) << fs;
    }
    auto tank = preparedTank (48000.0f);
    const Stereo out = run (*tank, impulse (1024));
    EXPECT_EQ (firstNonZero (out.left), 428);
    EXPECT_EQ (firstNonZero (out.right), 568);
}

TEST (StrevProcess, SilenceAfterMuteIsExactlyZero)
{
    // Modulation, wander and both noise amounts are raised so that the LFOs and the noise keep
    // running after the mute.
    auto tank = preparedTank (48000.0f);
    tank->setModRate (4.0f);
    tank->setWander (1.0f);
    tank->lfoNoise = 0.5f;
    tank->feedbackNoise = 0.3f;
    run (*tank, whiteNoise (10000, 5));
    tank->mute();
    const Stereo out = run (*tank, silence (40000)); // across a noise block regeneration
    // In the tank's signal path the noise and LFOs only steer the modulation and jitter the
    // feedback, and are never added to the signal, so empty lines stay exactly zero.
    EXPECT_EQ (firstNonZero (out.left), -1);
    EXPECT_EQ (firstNonZero (out.right), -1);
}

TEST (StrevProcess, LongSilenceAfterSignalDecaysToExactZeros)
{
    // The plain all-passes recirculate on their own at 0.7 and keep the tail above -60 dB for
    // about a second whatever the decay time, so the fall to float's smallest normal value
    // (about -760 dB) takes some 25 s.
    constexpr float kFs = 16000.0f;
    auto tank = preparedTank (kFs);
    tank->setDecayTime (0.5f);
    run (*tank, whiteNoise (1600, 6));
    const Stereo out = run (*tank, silence (static_cast<std::size_t> (kFs * 30.0f)));
    // The final 16000 samples are the last second at 16 kHz.
    const auto lastSecond = [&] (const std::vector<float>& v) { return std::vector<float> (v.end() - 16000, v.end()); };
    EXPECT_EQ (firstNonZero (lastSecond (out.left)), -1);
    EXPECT_EQ (firstNonZero (lastSecond (out.right)), -1);

    // Nothing is left circulating in the tank delays.
    const reverb::tanklines_f& t = tank->lines();
    // Every slot of the four tank delays, from tap 1 to tap size, must hold exactly 0.
    for (const delay_f* line : { &t.tankDelayL1, &t.tankDelayL2, &t.tankDelayR1, &t.tankDelayR2 })
        for (int32_t k = 1; k <= line->size(); ++k)
            ASSERT_EQ (line->tap (k), 0.0f) << k;
}

bool holdsASubnormal (const circularline_f& line)
{
    // Offsets 1 to size cover every slot of the line.
    for (int32_t k = 1; k <= line.size(); ++k)
        if (revozar::test::isSubnormal (line.tap (k)))
            return true;
    return false;
}

// Without flushing on the calling thread, the all-passes and the DC blocker decayed into
// subnormal values that stayed there for good (0.75 x the smallest subnormal rounds back to
// it), and silence then cost several times as much. The tank now flushes for the
// duration of its process and restores the caller's mode.
TEST (StrevProcess, NoSubnormalStaysInTheTankWhateverTheCallersMode)
{
    for (const bool callersMode : { false, true })
    {
        // The calling thread runs first without and then with flushing; the tank, with dry 1,
        // decays through 6 s of silence at 16 kHz after 0.1 s of noise.
        const denormalmode_f caller (callersMode);
        auto tank = preparedTank (16000.0f, 1.0f, 1.0f);
        tank->setDecayTime (0.2f);
        run (*tank, whiteNoise (1600, 13));
        Stereo out = run (*tank, silence (96000));
        // process leaves the caller's flushing mode as it found it.
        EXPECT_EQ (denormalmode_f::flushing(), callersMode);

        const reverb::tanklines_f& t = tank->lines();
        const std::vector<const circularline_f*> lines { &t.inputDiffusers[0], &t.inputDiffusers[1], &t.inputDiffusers[2],
                                                         &t.inputDiffusers[3], &t.tankAllpassL,      &t.tankAllpassR,
                                                         &t.tankDelayL1,       &t.tankDelayL2,       &t.tankDelayR1,
                                                         &t.tankDelayR2 };
        for (const circularline_f* line : lines)
            EXPECT_FALSE (holdsASubnormal (*line)) << "mode " << callersMode << ", line of length " << line->size();
        // The DC blocker's last output is state carried from sample to sample, so it is checked as
        // well.
        EXPECT_FALSE (revozar::test::isSubnormal (tank->getDcBlocker().getLastOutput())) << "mode " << callersMode;

        // Subnormal input, too, leaves nothing behind.
        Stereo tiny = silence (4096);
        // Three times the smallest subnormal on the left and zero on the right: neither the dry
        // nor the wet path may pass a subnormal to the output.
        std::fill (tiny.left.begin(), tiny.left.end(), std::numeric_limits<float>::denorm_min() * 3.0f);
        out = run (*tank, tiny);
        for (const std::vector<float>* side : { &out.left, &out.right })
            for (const float x : *side)
                ASSERT_FALSE (revozar::test::isSubnormal (x)) << "mode " << callersMode;
        EXPECT_FALSE (revozar::test::isSubnormal (tank->getDcBlocker().getLastOutput())) << "mode " << callersMode;
    }
}

// At very low rates the DC cut (up to 200 Hz from the engine host) reached a sixth of the rate
// and more: at half the rate the blocker's pole sat on the unit circle and rang for ever, at a
// third its gain was 0/0. The tank now plays and dies away at any rate.
TEST (StrevProcess, PlaysAndDecaysAtVeryLowRates)
{
    for (const float fs : { 8000.0f, 1000.0f, 600.0f, 400.0f, 100.0f })
    {
        // At 100 Hz the 200 Hz DC cut is four times the 50 Hz Nyquist frequency; at every rate the
        // tank must still play, and must fall below 1e-6 in the last of 30 seconds.
        auto tank = preparedTank (fs);
        tank->setDcCut (200.0f);
        tank->setDecayTime (1.0f);
        // One second of samples at this rate.
        const auto second = static_cast<std::size_t> (fs);
        const Stereo playing = run (*tank, whiteNoise (second, 14));
        const Stereo tail = run (*tank, silence (30 * second));

        float energy = 0.0f;
        for (const float x : playing.left)
            energy += x * x;
        EXPECT_GT (energy, 1.0e-3f) << fs;
        for (const Stereo* out : { &playing, &tail })
        {
            EXPECT_TRUE (allFinite (out->left)) << fs;
            EXPECT_TRUE (allFinite (out->right)) << fs;
        }
        float tailPeak = 0.0f;
        for (const std::vector<float>* side : { &tail.left, &tail.right })
            for (std::size_t i = side->size() - second; i < side->size(); ++i)
                tailPeak = std::max (tailPeak, std::abs ((*side)[i]));
        EXPECT_LT (tailPeak, 1.0e-6f) << fs;
    }
}

// Decay time of the impulse response's energy from its Schroeder integral, fitted between
// -5 and -35 dB.
double measuredDecaySeconds (float setSeconds, float fs, float diffusion)
{
    auto tank = preparedTank (fs);
    tank->setInputDiffusion1 (diffusion);
    tank->setInputDiffusion2 (diffusion);
    tank->setTankDiffusion1 (diffusion);
    tank->setDecayTime (setSeconds);
    // At least 2 s of response, or 2.5 times the set time when that is longer: 8 s at 48 kHz runs
    // 20 s, or 960000 samples.
    const auto length = static_cast<std::size_t> (fs * std::max (2.0f, 2.5f * setSeconds));
    const Stereo out = run (*tank, impulse (length));

    // remaining[i] is the energy of both channels from sample i to the end, summed backwards from
    // remaining[length] = 0.
    std::vector<double> remaining (length + 1, 0.0);
    for (std::size_t i = length; i-- > 0;)
        remaining[i] = remaining[i + 1] + double (out.left[i]) * out.left[i] + double (out.right[i]) * out.right[i];

    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    long count = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        // The level of the remaining energy relative to the whole, in dB; only points between -5
        // and -35 dB enter the least-squares line.
        const double db = 10.0 * std::log10 (remaining[i] / remaining[0]);
        if (db > -5.0 || db < -35.0)
            continue;
        const double t = double (i) / fs;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    // The slope of the fitted line in dB per second; 60 dB divided by it gives the decay time, so
    // -30 dB/s gives 2 s.
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

// The decay rule spreads the set time over the mean tank delay only: the tank all-passes add
// their own recirculation (at the constructed 0.7 it alone lasts about a second) and the loop
// is longer than four mean delays, while the damping shortens the broadband tail.
TEST (StrevProcess, MeasuredDecayFollowsTheSetTime)
{
    struct Case
    {
        const char* name;
        float diffusion; // of the input diffusers and the plain tank all-passes
        double lowestRatio;
        double highestRatio;
    };
    // Each case allows a band of measured-to-set ratios; the printed lines give the actual ratios
    // in the test log.
    const Case cases[] = {
        { "diffusion 0.7, the tank all-passes' constructed value", 0.7f, 1.0, 3.0 },
        { "diffusion 0.085, as the engine host's default gives", 0.085f, 0.6, 1.8 },
    };
    for (const auto& c : cases)
    {
        double previous = 0.0;
        for (const float seconds : { 0.2f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 12.0f })
        {
            const double measured = measuredDecaySeconds (seconds, 48000.0f, c.diffusion);
            std::printf ("%s: decay set %.2f s, measured %.3f s, ratio %.3f\n", c.name, double (seconds), measured, measured / seconds);
            // A longer set time must measure longer.
            EXPECT_GT (measured, previous) << c.name << " " << seconds;
            EXPECT_GE (measured / seconds, c.lowestRatio) << c.name << " " << seconds;
            EXPECT_LE (measured / seconds, c.highestRatio) << c.name << " " << seconds;
            previous = measured;
        }
    }
}

TEST (StrevProcess, MeasuredDecayIsIndependentOfTheSampleRate)
{
    // The same 2 s setting must measure within 3% of the 48 kHz value at 16 kHz and 96 kHz.
    const double at48k = measuredDecaySeconds (2.0f, 48000.0f, 0.7f);
    for (const float fs : { 16000.0f, 96000.0f })
        EXPECT_NEAR (measuredDecaySeconds (2.0f, fs, 0.7f) / at48k, 1.0, 0.03) << fs;
}

// The tank as its blocks' per-sample steps in the tank's order, from a freshly muted tank's sizes
// and coefficients, without initial delay: the oracle for the block-wise process.
class PerSampleTank
{
public:
    // Copies the tank's decay gain, wander, noise amounts, taps and its lines' sizes and
    // coefficients, and designs each filter from its frequencies at fs. The tank must be muted
    // first, so both start from empty lines. The second LFO runs at spinDiff + modRate, and the
    // noise uses 32768-sample blocks and starts muted. Later changes to the tank do not reach the
    // copy.
    PerSampleTank (strev_f& tank, float fs, float modRate, float spinDiff)
        : decayGain (tank.getDecayGain()), wander (tank.getWander()), lfoNoise (tank.lfoNoise), feedbackNoise (tank.feedbackNoise),
          tapsL (tank.getOutputTapsL()), tapsR (tank.getOutputTapsR())
    {
        const reverb::tanklines_f& t = tank.lines();
        for (std::size_t i = 0; i < diffusers.size(); ++i)
            copyLine (t.inputDiffusers[i], diffusers[i]);
        copyLine (t.tankAllpassL, allpassL);
        copyLine (t.tankAllpassR, allpassR);
        copyLine (t.tankDelayL1, delayL1);
        copyLine (t.tankDelayL2, delayL2);
        copyLine (t.tankDelayR1, delayR1);
        copyLine (t.tankDelayR2, delayR2);
        for (auto [from, to] : { std::pair { &t.modAllpassL, &modulatedL }, std::pair { &t.modAllpassR, &modulatedR } })
        {
            // The modulated all-passes take the base length (total minus excursion) and the
            // excursion as separate arguments.
            to->setsize (from->getTotalLength() - from->getModulationSize(), from->getModulationSize());
            to->setFeedback (from->feedback);
        }
        dcBlocker.setCutoff (tank.getDcCut(), fs);
        inputLowpass.setLowpass (tank.getInDamp(), fs);
        for (iir1st_f* damping : { &dampingL, &dampingR })
            damping->setLowpass (tank.getTankDamp(), fs);
        for (iir1st_f* smoothing : { &smoothing1, &smoothing2 })
            smoothing->setLowpass (tank.getSpinLim(), fs);
        for (iir1st_f* output : { &outputL, &outputR })
            output->setLowpass (tank.getOutDamp(), fs);
        lfo1.setRate (modRate, fs);
        lfo2.setRate (spinDiff + modRate, fs);
        noise.setBlockSize (32768);
        noise.mute();
    }

    // One step of the tank: the halved input sum passes through the DC blocker, the input lowpass
    // and four diffusers. Each half's input is the decay gain times the other half's second delay
    // plus the diffused signal; the delay is read by peek before it is written this step.
    void process (float inL, float inR, float& outL, float& outR)
    {
        const float g = decayGain;
        float d = inputLowpass.process (dcBlocker.process ((inL + inR) * 0.5f));
        for (allpass_f& diffuser : diffusers)
            d = diffuser.process (d);
        const float tankInL = g * delayR2.peek() + d;
        const float tankInR = g * delayL2.peek() + d;
        // One noise value per step drives both halves with opposite signs: it is added to the
        // first LFO and subtracted from the second, each LFO clamped to [-1, 1], and the sum is
        // scaled by wander and smoothed by the spin-limit lowpass.
        const float n = noise.next();
        const float mod1 = smoothing1.process ((std::min (1.0f, std::max (-1.0f, lfo1.step())) + n * lfoNoise) * wander);
        const float mod2 = smoothing2.process ((std::min (1.0f, std::max (-1.0f, lfo2.step())) - n * lfoNoise) * wander);

        // The noise also moves each modulated all-pass coefficient around its set feedback, up on
        // the left and down on the right.
        modulatedL.currentFeedback = n * feedbackNoise + modulatedL.feedback;
        // Each half runs modulated all-pass, first delay, damping, decay gain, plain all-pass and
        // second delay.
        delayL2.process (allpassL.process (dampingL.process (delayL1.process (modulatedL.process (tankInL, mod1))) * g));
        modulatedR.currentFeedback = modulatedR.feedback - n * feedbackNoise;
        delayR2.process (allpassR.process (dampingR.process (delayR1.process (modulatedR.process (tankInR, mod2))) * g));

        // Each output taps mostly the other half of the tank.
        const auto taps = [] (const strev_f::TapOffsets& k, const delay_f& other1, const allpass_f& otherAllpass, const delay_f& other2,
                              const delay_f& own1, const allpass_f& ownAllpass, const delay_f& own2) {
            // The two taps on the other half's first delay and the one on its second delay add;
            // the other half's all-pass tap and all three own-half taps subtract.
            float sum = other1.tap (k[0]) + other1.tap (k[1]);
            sum -= otherAllpass.tap (k[2]);
            sum += other2.tap (k[3]);
            sum -= own1.tap (k[4]);
            sum -= ownAllpass.tap (k[5]);
            sum -= own2.tap (k[6]);
            return sum;
        };
        const float sumL = taps (tapsL, delayR1, allpassR, delayR2, delayL1, allpassL, delayL2);
        const float sumR = taps (tapsR, delayL1, allpassL, delayL2, delayR1, allpassR, delayR2);

        // The mix at wet 1, width 1 (each side's own wet signal at 1, the other's at 0), dry 0.
        const float wetL = outputL.process (sumL);
        const float wetR = outputR.process (sumR);
        // The terms with gain 0 are kept, since dropping them can change the sign of a zero result
        // and the comparison is bit for bit.
        outL = flushNonNormal ((wetR * 0.0f + wetL * 1.0f) + inL * 0.0f);
        outR = flushNonNormal ((wetR * 1.0f + wetL * 0.0f) + inR * 0.0f);
    }

private:
    // All-passes copy their size and coefficient; plain delays have only a size.
    static void copyLine (const allpass_f& from, allpass_f& to)
    {
        to.setsize (from.size());
        to.setFeedback (from.feedback);
    }

    static void copyLine (const delay_f& from, delay_f& to) { to.setsize (from.size()); }

    float decayGain, wander, lfoNoise, feedbackNoise;
    strev_f::TapOffsets tapsL, tapsR;
    std::array<allpass_f, 4> diffusers;
    allpass_f allpassL, allpassR;
    allpassm_f modulatedL, modulatedR;
    delay_f delayL1, delayL2, delayR1, delayR2;
    dccut_f dcBlocker;
    iir1st_f inputLowpass, dampingL, dampingR, smoothing1, smoothing2, outputL, outputR;
    reverb::quadlfo_f lfo1, lfo2;
    fractalnoise_f noise;
};

// The tank runs in blocks of passes over the samples: its output must stay that of the
// per-sample steps at every rate and room size, for any chunking, past noise-block ends and LFO
// renormalisations, also where small rooms make lines shorter than a block and a strong
// modulation reads beyond the modulated all-passes' range.
TEST (StrevProcess, BlockwiseProcessingEqualsThePerSampleSteps)
{
    struct Case
    {
        float fs;
        float roomSize;
        bool strongModulation;
    };
    // Rooms down to 0.002 at 8 kHz make lines shorter than most chunks; strong modulation also
    // raises wander, LFO noise and feedback noise.
    const Case cases[] = {
        { 48000.0f, 1.0f, false }, { 44100.0f, 0.52f, false }, { 96000.0f, 1.0f, true }, { 48000.0f, 0.05f, true },
        { 8000.0f, 0.05f, true },  { 8000.0f, 0.002f, true },  { 384000.0f, 0.3f, false }, { 22050.0f, 0.7f, true },
    };
    // Chunk sizes cycle through this list, including single samples and chunks longer than the
    // engine host's 256.
    const int32_t chunks[] = { 256, 1, 7, 64, 1000, 3, 256, 100, 512, 33 };
    // Longer than one 32768-sample noise block.
    constexpr std::size_t kSamples = 40000;

    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, room " << c.roomSize << (c.strongModulation ? ", strong modulation" : ""));
        const float modRate = c.strongModulation ? 4.5f : 1.0f;
        const float spinDiff = c.strongModulation ? 0.7f : 0.1f;
        auto tank = preparedTank (c.fs, c.roomSize);
        tank->setDecayTime (3.0f);
        tank->setModRate (modRate);
        tank->setSpinDiff (spinDiff);
        if (c.strongModulation)
        {
            tank->setWander (1.0f);
            tank->lfoNoise = 0.6f;
            tank->feedbackNoise = 0.2f;
        }
        // This last mute after the settings empties every line, which the oracle's fresh copies
        // assume.
        tank->mute();
        PerSampleTank reference (*tank, c.fs, modRate, spinDiff);

        Stereo input = whiteNoise (kSamples, 15);
        for (std::size_t i = kSamples / 2; i < kSamples; ++i)
            input.left[i] = input.right[i] = 0.0f; // and a decaying tail

        Stereo expected = silence (kSamples);
        {
            // The oracle runs with flushing on, as the tank's own process does.
            const denormalmode_f flushing (true);
            for (std::size_t i = 0; i < kSamples; ++i)
                reference.process (input.left[i], input.right[i], expected.left[i], expected.right[i]);
        }
        Stereo output = silence (kSamples);
        for (std::size_t start = 0, round = 0; start < kSamples; ++round)
        {
            const auto n = static_cast<int32_t> (std::min<std::size_t> (static_cast<std::size_t> (chunks[round % std::size (chunks)]), kSamples - start));
            tank->process (&input.left[start], &input.right[start], &output.left[start], &output.right[start], n);
            start += static_cast<std::size_t> (n);
        }
        EXPECT_TRUE (bitIdentical (output.left, expected.left));
        EXPECT_TRUE (bitIdentical (output.right, expected.right));
        // A sample 1000 into the tail must be nonzero, so the match is not between two silent
        // outputs.
        EXPECT_GT (std::abs (output.left[kSamples / 2 + 1000]), 0.0f);
    }
}

TEST (StrevProcess, InPlaceEqualsSeparateArraysAndEmptyCountsChangeNothing)
{
    const Stereo input = whiteNoise (3000, 7);
    // Dry 0.5 makes the input part of the output, so reading an input after its slot had been
    // overwritten would show.
    auto separate = preparedTank (48000.0f, 1.0f, 0.5f);
    auto inPlace = preparedTank (48000.0f, 1.0f, 0.5f);
    const Stereo expected = run (*separate, input);

    Stereo buffer = input;
    for (std::size_t start = 0; start < buffer.left.size(); start += kChunk)
    {
        const auto n = static_cast<int32_t> (std::min<std::size_t> (kChunk, buffer.left.size() - start));
        // Counts of 0 or less touch neither the outputs nor the state.
        float sentinel = 123.0f;
        // With counts of 0 and -5, the outputs point at one float; neither call may write it or
        // advance the state, as the final comparison shows.
        inPlace->process (&buffer.left[start], &buffer.right[start], &sentinel, &sentinel, 0);
        inPlace->process (&buffer.left[start], &buffer.right[start], &sentinel, &sentinel, -5);
        EXPECT_EQ (sentinel, 123.0f);
        inPlace->process (&buffer.left[start], &buffer.right[start], &buffer.left[start], &buffer.right[start], n);
    }
    EXPECT_TRUE (bitIdentical (buffer.left, expected.left));
    EXPECT_TRUE (bitIdentical (buffer.right, expected.right));
}

TEST (StrevProcess, NonFiniteInputsGiveFiniteOutputs)
{
    for (const float bad : { kNaN, kInf, -kInf, std::numeric_limits<float>::max() })
    {
        // Dry 1 sends the bad samples down the dry path too, and the outputs must still be finite.
        auto tank = preparedTank (48000.0f, 1.0f, 1.0f);
        Stereo input = whiteNoise (20000, 8);
        // From sample 100, every 997th sample is bad on the left and the next one is bad on the
        // right; float max is included as a finite value at the edge of overflow.
        for (std::size_t i = 100; i < input.left.size(); i += 997)
            input.left[i] = input.right[i + 1] = bad;
        const Stereo out = run (*tank, input);
        EXPECT_TRUE (allFinite (out.left)) << bad;
        EXPECT_TRUE (allFinite (out.right)) << bad;
    }
}

// One non-finite sample used to leave the DC blocker's state non-finite, which silenced the
// tank until the next mute.
TEST (StrevProcess, TankRecoversFromOneNonFiniteSample)
{
    for (const float bad : { kNaN, kInf, -kInf })
    {
        auto tank = preparedTank (48000.0f);
        Stereo input = whiteNoise (4800, 9);
        // Only the first left sample is bad; energy in the second half of the 4800 samples shows
        // that the tank plays on.
        input.left[0] = bad;
        const Stereo out = run (*tank, input);
        float energy = 0.0f;
        for (std::size_t i = 2400; i < out.left.size(); ++i)
            energy += out.left[i] * out.left[i] + out.right[i] * out.right[i];
        EXPECT_GT (energy, 1.0f) << bad;
    }
}

// The tank checks for non-finite values once per block instead of flushing every step: a
// non-finite setting written straight into a field or block must leave the outputs finite, and
// once the setting is sane again the tank must play again instead of carrying the bad value.
TEST (StrevProcess, NonFiniteSettingsLeaveOutputsFiniteAndTheTankRecovers)
{
    struct Case
    {
        const char* name;
        // Returns a reference to the field or block coefficient under test, so the bad value is
        // written past every setter.
        float& (*field) (strev_f&);
        float bad;
    };
    const Case cases[] = {
        { "feedback noise", [] (strev_f& t) -> float& { return t.feedbackNoise; }, kNaN },
        { "LFO noise", [] (strev_f& t) -> float& { return t.lfoNoise; }, kInf },
        { "wander", [] (strev_f& t) -> float& { return t.wander; }, kNaN },
        { "tank all-pass coefficient", [] (strev_f& t) -> float& { return t.lines().tankAllpassL.feedback; }, -kInf },
        { "input diffuser coefficient", [] (strev_f& t) -> float& { return t.lines().inputDiffusers[2].feedback; }, kNaN },
        { "modulated all-pass coefficient", [] (strev_f& t) -> float& { return t.lines().modAllpassR.feedback; }, kInf },
    };
    for (const Case& c : cases)
    {
        auto tank = preparedTank (48000.0f);
        float& field = c.field (*tank);
        const float sane = field;
        field = c.bad;
        const Stereo during = run (*tank, whiteNoise (9600, 16));
        // The saved value is written back the same way before the second run.
        field = sane;
        const Stereo after = run (*tank, whiteNoise (48000, 17));

        EXPECT_TRUE (allFinite (during.left) && allFinite (during.right)) << c.name;
        EXPECT_TRUE (allFinite (after.left) && allFinite (after.right)) << c.name;
        float energy = 0.0f;
        // Energy over the last half second of the second run must show a full tail again.
        for (std::size_t i = 24000; i < after.left.size(); ++i)
            energy += after.left[i] * after.left[i] + after.right[i] * after.right[i];
        EXPECT_GT (energy, 100.0f) << c.name;
    }
}

TEST (StrevProcess, WetDryAndWidthMix)
{
    const Stereo input = whiteNoise (2000, 10);

    // Wet 0, dry 1: each output is its own input while the tank runs on.
    auto dryOnly = preparedTank (48000.0f, 1.0f, 1.0f);
    // Wet 0 with dry 1 must return the input exactly, though the tank keeps running.
    dryOnly->setWet (0.0f);
    const Stereo dry = run (*dryOnly, input);
    EXPECT_TRUE (bitIdentical (dry.left, input.left));
    EXPECT_TRUE (bitIdentical (dry.right, input.right));

    // Width 0: both sides carry the same wet mix.
    auto mono = preparedTank (48000.0f);
    // Width 0 gives both the own and the other wet gain wet / 2, so both sides get the same sum.
    mono->setWidth (0.0f);
    const Stereo monoOut = run (*mono, input);
    EXPECT_TRUE (bitIdentical (monoOut.left, monoOut.right));
    EXPECT_NE (firstNonZero (monoOut.left), -1);
}

TEST (StrevProcess, InitialDelayShiftsWetOrDry)
{
    constexpr int kDelay = 480;
    const Stereo input = whiteNoise (6000, 11);
    auto plain = preparedTank (48000.0f);
    const Stereo reference = run (*plain, input);

    auto delayed = preparedTank (48000.0f);
    // 10 ms is 480 samples at 48 kHz; the mute after it empties the new wet lines.
    delayed->setPreDelay (10.0f);
    delayed->mute();
    const Stereo wetDelayed = run (*delayed, input);
    // The wet output starts 480 samples late and then equals the undelayed tank's output, shifted.
    for (int i = 0; i < kDelay; ++i)
        ASSERT_EQ (wetDelayed.left[i], 0.0f);
    EXPECT_TRUE (bitIdentical (std::vector<float> (wetDelayed.left.begin() + kDelay, wetDelayed.left.end()),
                               std::vector<float> (reference.left.begin(), reference.left.end() - kDelay)));

    auto dryDelayed = preparedTank (48000.0f, 1.0f, 1.0f);
    dryDelayed->setWet (0.0f);
    // -10 ms puts the 480 samples on the dry lines; with wet 0, the right output is its input
    // shifted by 480.
    dryDelayed->setPreDelay (-10.0f);
    dryDelayed->mute();
    const Stereo dryOut = run (*dryDelayed, input);
    EXPECT_TRUE (bitIdentical (std::vector<float> (dryOut.right.begin() + kDelay, dryOut.right.end()),
                               std::vector<float> (input.right.begin(), input.right.end() - kDelay)));
}

TEST (StrevRealTime, ProcessAndSettersAllocateNothing)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    auto tank = preparedTank (48000.0f);
    const Stereo input = whiteNoise (40000, 12);
    Stereo output = silence (input.left.size());

    // Processing, coefficient setters, noise amounts and a mute run inside the counter; no rate,
    // room-size or pre-delay change does.
    revozar::test::ScopedAllocationCounter counter;
    for (std::size_t start = 0; start < input.left.size(); start += kChunk)
    {
        const auto n = static_cast<int32_t> (std::min<std::size_t> (kChunk, input.left.size() - start));
        // The mod rate changes between chunks, from 0.5 to 6.5 Hz.
        tank->setModRate (0.5f + float (start % 7));
        tank->lfoNoise = 0.01f;
        tank->feedbackNoise = 0.02f;
        tank->process (&input.left[start], &input.right[start], &output.left[start], &output.right[start], n);
    }
    tank->setDecayTime (3.0f);
    tank->setDcCut (20.0f);
    tank->setInDamp (8000.0f);
    tank->setTankDamp (5000.0f);
    tank->setOutDamp (9000.0f);
    tank->setSpinLim (2.0f);
    tank->setSpinDiff (0.3f);
    tank->setWander (0.4f);
    tank->setLfoNoise (0.1f);
    tank->setFeedbackNoise (0.1f);
    tank->setInputDiffusion1 (0.5f);
    tank->setInputDiffusion2 (0.5f);
    tank->setTankDiffusion1 (0.5f);
    tank->setTankDiffusion2 (0.5f);
    tank->mute();
    EXPECT_EQ (counter.count(), 0);
}

} // namespace
