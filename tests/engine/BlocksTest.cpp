/*
 * GoogleTest cases for the engine's signal blocks: float and number utilities, the circular delay
 * and all-pass lines, the modulated all-pass with its planned two-lane reads, first-order, DC-cut
 * and biquad filters, the denormal-mode guard, the random generator, slots, fractal noise, and
 * behaviour when memory runs out. feed and drain push samples through a line one step at a time.
 * steps and prepareLine give lines a repeatable history and start position. The reference models
 * generalRead, ReferenceModulatedAllpass and WholeBlockNoise restate the defined arithmetic
 * plainly, so faster paths are compared against them value for value. Allocation checks run only
 * where the allocation counter from the test support header works.
 */
#include "engine/blocks.h"
#include "engine/denormalmode.h"
#include "tests/support/AllocationCounter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace
{

using ::testing::ElementsAreArray;

// Edge inputs shared by many cases: kDenormal is the smallest positive subnormal float, so any
// flushing turns it into 0.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

// Steps the line once per input, in order, and returns the outputs in the same order. An empty
// input gives an empty result and leaves the line as it was. Works for any type with
// process(float).
template <typename Line>
std::vector<float> feed (Line& line, const std::vector<float>& input)
{
    std::vector<float> output;
    for (float x : input)
        output.push_back (line.process (x));
    return output;
}

// Feeds count zeros, so it reads out what the line holds without adding content. For a line of
// length L, the first L outputs are its stored values, oldest first.
template <typename Line>
std::vector<float> drain (Line& line, int count)
{
    return feed (line, std::vector<float> (static_cast<std::size_t> (count), 0.0f));
}

// ---------------------------------------------------------------------------------------------

TEST (FlushNonNormal, KeepsNormalsAndZerosAndFlushesEverythingElse)
{
    // Input and expected output. -3.0e-30 is still a normal float because the smallest normal is
    // about 1.18e-38, so it must pass unchanged, while subnormals, both infinities and NaN become
    // 0.
    struct Case
    {
        float in;
        float out;
    };
    for (const Case& c : { Case { 1.5f, 1.5f }, { -3.0e-30f, -3.0e-30f }, { 0.0f, 0.0f }, { kDenormal, 0.0f },
                           { -kDenormal, 0.0f }, { kInf, 0.0f }, { -kInf, 0.0f }, { kNaN, 0.0f } })
        EXPECT_EQ (flushNonNormal (c.in), c.out) << c.in;
}

// The cases pin down edge rules: isPrime(1) is true and isPrime(0) is false, nextPrime returns n
// itself when n is prime, and nextPrime(0) is 1. 25, 49 and 7921 = 89 * 89 are squares, so trial
// division must test the divisor equal to the square root: 7921 is not prime and moves on to 7927.
TEST (Utilities, PrimesFollowTheTrialDivisionRule)
{
    struct Case
    {
        int32_t n;
        bool prime;
        int32_t next;
    };
    for (const Case& c : { Case { 0, false, 1 }, { 1, true, 1 }, { 2, true, 2 }, { 4, false, 5 }, { 9, false, 11 },
                           { 24, false, 29 }, { 25, false, 29 }, { 49, false, 53 }, { 7919, true, 7919 },
                           { 7921, false, 7927 } })
    {
        EXPECT_EQ (isPrime (c.n), c.prime) << c.n;
        EXPECT_EQ (nextPrime (c.n), c.next) << c.n;
    }
}

// Truncates toward zero (-480.9 gives -480) and saturates: 1e30 and +inf give INT32_MAX, -1e30
// gives -INT32_MAX (not INT32_MIN), and NaN gives 0.
TEST (Utilities, TruncationToInt32NeverOverflows)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case
    {
        double in;
        int32_t out;
    };
    for (const Case& c : { Case { 480.48, 480 }, { -480.9, -480 }, { 1e30, kMax }, { -1e30, -kMax },
                           { static_cast<double> (kInf), kMax }, { static_cast<double> (kNaN), 0 } })
        EXPECT_EQ (truncateToInt32 (c.in), c.out) << c.in;
}

// dbToGain is 10^(dB/20): -6 dB gives 0.501187 and +20 dB gives 10. Even -200 dB gives 1e-10
// rather than 0. gainToDb is the inverse, 0.5 gives -6.0206, and a gain of 0 gives -infinity.
TEST (Utilities, DecibelConversions)
{
    EXPECT_NEAR (dbToGain (-6.0f), 0.501187f, 1e-6f);
    EXPECT_FLOAT_EQ (dbToGain (20.0f), 10.0f);
    EXPECT_FLOAT_EQ (dbToGain (-200.0f), 1e-10f); // no floor
    EXPECT_NEAR (gainToDb (0.5f), -6.0206f, 1e-4f);
    EXPECT_FLOAT_EQ (gainToDb (10.0f), 20.0f);
    EXPECT_EQ (gainToDb (0.0f), -kInf);
}

// Sizes around the 32-byte boundary, plus 0: every call must return a non-null, 32-byte aligned
// block whose bytes can all be written. alignedFree must accept nullptr.
TEST (Utilities, AlignedMallocGives32ByteAlignedWritableBlocks)
{
    for (std::size_t bytes : { 0u, 1u, 4u, 31u, 32u, 33u, 4096u, 131072u })
    {
        auto* p = static_cast<unsigned char*> (alignedMalloc (bytes));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % 32, 0u) << bytes;
        for (std::size_t i = 0; i < bytes; ++i)
            p[i] = 0xab;
        alignedFree (p);
    }
    alignedFree (nullptr);
}

// ---------------------------------------------------------------------------------------------

TEST (DelayF, EmptyLinePassesInputAndNonPositiveSizesChangeNothing)
{
    // A default-constructed line has size 0 and returns its input unchanged. setsize with 0 or a
    // negative value is ignored.
    delay_f line;
    EXPECT_EQ (line.process (0.25f), 0.25f);
    line.setsize (0);
    line.setsize (-3);
    EXPECT_EQ (line.size(), 0);
    EXPECT_EQ (line.process (-2.0f), -2.0f);

    line.setsize (2);
    feed (line, { 1.0f, 2.0f });
    // With content in the line, the ignored sizes must also keep the length (2) and the stored
    // values, which drain returns oldest first.
    line.setsize (0);
    line.setsize (-1);
    EXPECT_EQ (line.size(), 2);
    EXPECT_THAT (drain (line, 2), ElementsAreArray ({ 1.0f, 2.0f }));
}

// For a length-4 line, the first 4 outputs are zeros, then each output is the input from 4 steps
// earlier. peek returns the next output (3) without stepping. tap(k) counts back from the newest
// value starting at 1, so tap(1) is 6 and tap(4) equals peek.
TEST (DelayF, DelaysByItsLengthAndTapsCountBackFromTheNewest)
{
    delay_f line;
    line.setsize (4);
    EXPECT_THAT (feed (line, { 1, 2, 3, 4, 5, 6 }), ElementsAreArray ({ 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f }));
    EXPECT_EQ (line.peek(), 3.0f);
    EXPECT_EQ (line.tap (1), 6.0f);
    EXPECT_EQ (line.tap (2), 5.0f);
    EXPECT_EQ (line.tap (4), 3.0f);
    EXPECT_EQ (line.process (7.0f), 3.0f);
}

// Each case fills the line exactly, then resizes. Growing 3 to 5 puts two zeros ahead of 1 2 3 as
// the oldest slots. Shrinking 5 to 3 drops the oldest and keeps 3 4 5. An equal size changes
// nothing.
TEST (DelayF, ResizeKeepsTheNewestContent)
{
    struct Case
    {
        std::vector<float> content; // oldest first, fills the line exactly
        int32_t newSize;
        std::vector<float> expected; // the next newSize outputs
    };
    for (const Case& c : { Case { { 1, 2, 3 }, 5, { 0, 0, 1, 2, 3 } }, Case { { 1, 2, 3, 4, 5 }, 3, { 3, 4, 5 } },
                           Case { { 1, 2, 3 }, 3, { 1, 2, 3 } }, Case { { 7 }, 1, { 7 } } })
    {
        delay_f line;
        line.setsize (static_cast<int32_t> (c.content.size()));
        feed (line, c.content);
        line.setsize (c.newSize);
        EXPECT_EQ (line.size(), c.newSize);
        EXPECT_THAT (drain (line, c.newSize), ElementsAreArray (c.expected)) << c.content.size() << " -> " << c.newSize;
    }
}

// Within its reserve a line resizes in place, with the same result as a fresh array.
template <typename Line>
void expectResizeWithinTheReserveMatchesAFreshResize (void (*configure) (Line&))
{
    struct Case
    {
        std::vector<float> content; // oldest first
        int32_t readsBeforeResize;  // moves the line's index away from 0
        int32_t newSize;
    };
    for (const Case& c : { Case { { 1, 2, 3 }, 1, 5 }, Case { { 1, 2, 3, 4, 5 }, 3, 3 }, Case { { 1, 2, 3 }, 2, 3 },
                           Case { { 7 }, 0, 8 }, Case { { 1, 2, 3, 4 }, 2, 1 } })
    {
        Line fresh, reserved;
        // The reserve is taken before setsize, so every newSize in the cases (at most 8) fits
        // inside the 16 slots.
        reserved.reserve (16);
        for (auto* line : { &fresh, &reserved })
        {
            configure (*line);
            line->setsize (static_cast<int32_t> (c.content.size()));
            feed (*line, c.content);
            drain (*line, c.readsBeforeResize);
        }

        // The fresh line may allocate here. It is resized outside the counter's scope so only the
        // reserved line's resize is counted.
        fresh.setsize (c.newSize);
        {
            revozar::test::ScopedAllocationCounter counter;
            reserved.setsize (c.newSize);
            // The count is checked only where the counter can see allocations. Elsewhere only the
            // results are compared.
            if (revozar::test::allocationCounterAvailable())
                EXPECT_EQ (counter.count(), 0);
        }
        EXPECT_EQ (reserved.size(), c.newSize);
        EXPECT_EQ (reserved.getCapacity(), 16);
        // Draining two steps past the new length also checks the values that come back around
        // after the index wraps.
        EXPECT_EQ (drain (reserved, c.newSize + 2), drain (fresh, c.newSize + 2)) << c.content.size() << " -> " << c.newSize;
    }
}

TEST (DelayF, ResizeWithinTheReserveMatchesAFreshResizeAndAllocatesNothing)
{
    // Captureless lambdas convert to the function pointer that the helper takes.
    expectResizeWithinTheReserveMatchesAFreshResize<delay_f> ([] (delay_f&) {});
}

TEST (AllpassF, ResizeWithinTheReserveMatchesAFreshResizeAndAllocatesNothing)
{
    // A nonzero coefficient makes the all-pass resize path pass stored values through its step, so
    // the fresh and reserved results depend on that path matching.
    expectResizeWithinTheReserveMatchesAFreshResize<allpass_f> ([] (allpass_f& line) { line.setFeedback (-0.6f); });
}

TEST (DelaylineF, ResizeWithinTheReserveMatchesAFreshResizeAndAllocatesNothing)
{
    expectResizeWithinTheReserveMatchesAFreshResize<reverb::delayline_f> ([] (reverb::delayline_f&) {});
}

// A reserve keeps what the line holds and where it stands.
TEST (CircularLines, AReserveChangesNothingAndAClearedResizeIsSilent)
{
    // New sizes below, near and above the old length of 4, all within the reserve of 12.
    for (const int32_t newSize : { 2, 4, 9 })
    {
        delay_f plain, reserved;
        for (auto* line : { &plain, &reserved })
        {
            line->setsize (4);
            feed (*line, { 1, 2, 3, 4, 5, 6 });
        }
        // Reserving after content is stored must keep the length at 4 and the contents and
        // position unchanged: the next 5 outputs match the line that has no reserve.
        reserved.reserve (12);
        EXPECT_EQ (reserved.size(), 4);
        EXPECT_EQ (drain (reserved, 5), drain (plain, 5));

        revozar::test::ScopedAllocationCounter counter;
        // setsizeCleared discards the content: within the reserve it allocates nothing and the
        // line then reads back only zeros.
        reserved.setsizeCleared (newSize);
        if (revozar::test::allocationCounterAvailable())
            EXPECT_EQ (counter.count(), 0);
        EXPECT_EQ (reserved.size(), newSize);
        EXPECT_EQ (drain (reserved, newSize), std::vector<float> (static_cast<std::size_t> (newSize), 0.0f));
    }

    // Here setsizeCleared goes past a capacity of 2, so it grows the array to exactly 5. The
    // following negative size is ignored, and every tap over the new length reads 0.
    allpass_f beyond;
    beyond.setsize (2);
    feed (beyond, { 1, 2 });
    beyond.setsizeCleared (5);
    beyond.setsizeCleared (-1);
    EXPECT_EQ (beyond.getCapacity(), 5);
    for (int32_t k = 1; k <= 5; ++k)
        EXPECT_EQ (beyond.tap (k), 0.0f);
}

// emptyKeepingMemory drops the length to 0, so the line passes input through, but keeps the
// reserved array. A later setsize(3) then allocates nothing and starts silent.
TEST (DelayF, AnEmptiedLineKeepsItsMemoryAndPassesItsInputThrough)
{
    delay_f line;
    line.reserve (8);
    line.setsize (4);
    feed (line, { 1, 2, 3, 4 });
    line.emptyKeepingMemory();
    EXPECT_EQ (line.size(), 0);
    EXPECT_EQ (line.process (0.5f), 0.5f);

    revozar::test::ScopedAllocationCounter counter;
    line.setsize (3);
    if (revozar::test::allocationCounterAvailable())
        EXPECT_EQ (counter.count(), 0);
    EXPECT_THAT (drain (line, 3), ElementsAreArray ({ 0.0f, 0.0f, 0.0f }));
}

// mute zeroes the stored values but keeps the length of 3. release drops the length to 0, after
// which the line passes its input through.
TEST (DelayF, MuteClearsAndReleaseEmpties)
{
    delay_f line;
    line.setsize (3);
    feed (line, { 1, 2 });
    line.mute();
    EXPECT_EQ (line.size(), 3);
    EXPECT_THAT (drain (line, 3), ElementsAreArray ({ 0.0f, 0.0f, 0.0f }));
    line.release();
    EXPECT_EQ (line.size(), 0);
    EXPECT_EQ (line.process (4.0f), 4.0f);
}

// Steps of a line given as numbers from a seed, well away from the subnormal range.
std::vector<float> steps (std::size_t n, unsigned seed)
{
    std::vector<float> values (n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = 0.25f + static_cast<float> ((seed * 7919u + i * 104729u) % 1000u) * 0.001f * (i % 2 == 0 ? 1.0f : -1.0f);
    return values;
}

// A line of length `length` at position `start`, with a history of stored values.
template <typename Line>
void prepareLine (Line& line, int32_t length, int32_t start)
{
    line.setsize (length);
    feed (line, steps (static_cast<std::size_t> (length + start), static_cast<unsigned> (length)));
}

// Block steps take runs up to the end of the array at a time: from every position, over runs
// shorter and longer than the line, separately and in place, they must give what the single
// steps give and leave the line where they leave it.
TEST (CircularLines, BlockStepsEqualTheSingleStepsFromEveryPosition)
{
    // Run lengths go from 1 step to several wraps (3 * length + 2), so block processing must split
    // at the array's end any number of times, from every start position.
    for (const int32_t length : { 1, 2, 3, 5, 8 })
        for (int32_t start = 0; start < length; ++start)
            for (const int32_t n : { 1, 3, length, length + 1, 3 * length + 2, 21 })
                for (const bool inPlace : { false, true })
                {
                    SCOPED_TRACE (testing::Message() << "length " << length << ", start " << start << ", " << n << " steps"
                                                     << (inPlace ? ", in place" : ""));
                    const std::vector<float> input = steps (static_cast<std::size_t> (n), 99);

                    // The single line steps sample by sample; the block line takes processBlock
                    // once. output is prefilled with NaN, so a slot that is never written fails
                    // the comparison. In place, the same buffer is both source and destination.
                    const auto check = [&] (auto& single, auto& block) {
                        const std::vector<float> expected = feed (single, input);
                        std::vector<float> output (input.size(), kNaN);
                        std::vector<float> buffer = input;
                        if (inPlace)
                            block.processBlock (buffer.data(), buffer.data(), n);
                        else
                            block.processBlock (input.data(), output.data(), n);
                        EXPECT_THAT (inPlace ? buffer : output, ElementsAreArray (expected));
                        // Draining one more than the length compares every stored value and the
                        // position, not just the block's output.
                        EXPECT_THAT (drain (block, length + 1), ElementsAreArray (drain (single, length + 1)));
                    };

                    delay_f singleDelay, blockDelay;
                    prepareLine (singleDelay, length, start);
                    prepareLine (blockDelay, length, start);
                    check (singleDelay, blockDelay);

                    allpass_f singleAllpass, blockAllpass;
                    for (allpass_f* allpass : { &singleAllpass, &blockAllpass })
                    {
                        allpass->setFeedback (-0.6f);
                        prepareLine (*allpass, length, start);
                    }
                    check (singleAllpass, blockAllpass);
                }

    // An empty delay passes the block through.
    delay_f empty;
    // processBlock on a line of size 0 must copy the input to the output.
    const std::vector<float> input = steps (9, 3);
    std::vector<float> output (input.size(), kNaN);
    empty.processBlock (input.data(), output.data(), 9);
    EXPECT_THAT (output, ElementsAreArray (input));
}

// The pass through four all-passes at once must give what their block steps give one after the
// other, and leave each line where they leave it: lines of different lengths wrap at different
// steps, short ones within a group of lanes, from every position of the shortest.
TEST (CircularLines, AllpassesInSeriesEqualTheirBlockStepsOneAfterTheOther)
{
    // Each length set mixes short lines with longer ones. Starts run up to twice the third length,
    // and each line i starts start + i steps in, so the lines wrap at different steps of the
    // block.
    for (const std::array<int32_t, 4> lengths : { std::array { 1, 2, 3, 5 }, std::array { 7, 4, 9, 6 }, std::array { 11, 13, 3, 8 } })
        for (int32_t start = 0; start < 2 * lengths[2]; ++start)
            for (const int32_t n : { 1, 4, 6, 17, 41 })
            {
                SCOPED_TRACE (testing::Message() << "lengths " << lengths[0] << " " << lengths[1] << " " << lengths[2] << " "
                                                 << lengths[3] << ", start " << start << ", " << n << " steps");
                std::array<allpass_f, 4> inSeries, oneByOne;
                for (std::size_t i = 0; i < 4; ++i)
                    for (allpass_f* allpass : { &inSeries[i], &oneByOne[i] })
                    {
                        allpass->setFeedback (-0.7f + 0.3f * static_cast<float> (i));
                        prepareLine (*allpass, lengths[i], start + static_cast<int32_t> (i));
                    }
                const std::vector<float> input = steps (static_cast<std::size_t> (n), 17);

                std::vector<float> expected = input;
                for (allpass_f& allpass : oneByOne)
                    allpass.processBlock (expected.data(), expected.data(), n);
                std::vector<float> output = input;
                // processInSeries runs the block through all four lines in place, and the result
                // must equal four separate in-place processBlock calls in array order.
                processInSeries (inSeries, output.data(), n);

                EXPECT_THAT (output, ElementsAreArray (expected));
                for (std::size_t i = 0; i < 4; ++i)
                    EXPECT_THAT (drain (inSeries[i], lengths[i] + 1), ElementsAreArray (drain (oneByOne[i], lengths[i] + 1))) << "line " << i;
            }
}

// After a block of steps, the taps of every step must be readable, as long as no tapped value
// has been overwritten since: for every length, position, offset and block that fits.
TEST (CircularLines, RecentTapsAreWhatEachStepsTapGave)
{
    // n is limited to length - k + 1, so the value tap(k) read at the first step is still stored
    // after the last step. For example, length 3 and k = 3 allows only n = 1.
    for (const int32_t length : { 1, 2, 3, 7 })
        for (int32_t start = 0; start < length; ++start)
            for (int32_t k = 1; k <= length; ++k)
                for (int32_t n = 1; n <= length - k + 1; ++n)
                {
                    delay_f line;
                    prepareLine (line, length, start);
                    std::vector<float> expected;
                    for (const float x : steps (static_cast<std::size_t> (n), 5))
                    {
                        line.process (x);
                        expected.push_back (line.tap (k));
                    }
                    std::vector<float> taps;
                    // The cursor gives the run of stored taps in array order. stepsToWrap limits
                    // each contiguous read to the array's end, and advance moves past what was
                    // copied, so the loop collects n taps in as many pieces as there are wraps.
                    linecursor_f cursor = line.recentTaps (k, n);
                    while (std::ssize (taps) < n)
                    {
                        const int32_t count = std::min (n - static_cast<int32_t> (taps.size()), cursor.stepsToWrap());
                        taps.insert (taps.end(), cursor.run(), cursor.run() + count);
                        cursor.advance (count);
                    }
                    EXPECT_THAT (taps, ElementsAreArray (expected)) << "length " << length << ", start " << start << ", tap " << k << ", " << n;
                }
}

// ---------------------------------------------------------------------------------------------

// h[0] = -g, h[k L] = (1 - g^2) g^(k - 1), zero elsewhere.
TEST (AllpassF, ImpulseResponseMatchesTheSchroederResponse)
{
    // Example for g = 0.5 and L = 3: h[0] = -0.5, h[3] = 0.75, h[6] = 0.375, h[9] = 0.1875 and
    // h[12] = 0.09375. With g = 0 the line is a pure delay with h[L] = 1. Four echoes are checked,
    // within 1e-6.
    struct Case
    {
        float g;
        int32_t length;
    };
    for (const Case& c : { Case { 0.5f, 3 }, { -0.7f, 5 }, { 0.0f, 2 }, { 0.75f, 1 } })
    {
        allpass_f allpass;
        allpass.setsize (c.length);
        allpass.setFeedback (c.g);

        std::vector<float> expected (static_cast<std::size_t> (4 * c.length + 1), 0.0f);
        expected[0] = -c.g;
        for (int k = 1; k <= 4; ++k)
            expected[static_cast<std::size_t> (k * c.length)] = (1.0f - c.g * c.g) * std::pow (c.g, static_cast<float> (k - 1));

        std::vector<float> impulse (expected.size(), 0.0f);
        impulse[0] = 1.0f;
        const std::vector<float> response = feed (allpass, impulse);
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (response[i], expected[i], 1e-6f) << "g " << c.g << " sample " << i;
    }
}

// A resize hands the stored values through the step with input 0, so each comes back
// multiplied by 1 - g^2 (0.75 for g = 0.5), newest values kept when shrinking.
TEST (AllpassF, ResizeCarriesStoredValuesTimesOneMinusGSquared)
{
    // Seven values go into a 6-long line, so the history has wrapped before the resize. For new
    // size 9, taps 7 to 9 are the new, older slots and must be 0. For new size 3, only the newest
    // three taps remain, each multiplied by 0.75.
    for (const int32_t newSize : { 3, 6, 9 })
    {
        allpass_f allpass;
        allpass.setFeedback (0.5f);
        allpass.setsize (6);
        feed (allpass, { 1.0f, -2.0f, 0.5f, 3.0f, 0.25f, -1.0f, 2.0f });
        std::vector<float> before;
        for (int32_t k = 1; k <= 6; ++k)
            before.push_back (allpass.tap (k));

        allpass.setsize (newSize);
        ASSERT_EQ (allpass.size(), newSize);
        for (int32_t k = 1; k <= newSize; ++k)
        {
            const float expected = k <= 6 ? before[static_cast<std::size_t> (k - 1)] * 0.75f : 0.0f;
            EXPECT_FLOAT_EQ (allpass.tap (k), expected) << "size " << newSize << " tap " << k;
        }
    }
}

// With length 1 and g = 0, the next step's output is the value just stored. A subnormal or NaN fed
// in must therefore come back as exactly 0, so the stored or returned value is flushed.
TEST (AllpassF, OutputIsFlushed)
{
    allpass_f allpass;
    allpass.setsize (1);
    allpass.setFeedback (0.0f);
    allpass.process (kDenormal);
    EXPECT_EQ (allpass.process (0.0f), 0.0f);
    allpass.process (kNaN);
    EXPECT_EQ (allpass.process (0.0f), 0.0f);
}

// ---------------------------------------------------------------------------------------------

TEST (AllpassmF, SetsizeLimitsTheModulationSize)
{
    // The modulation size is m clamped to 0 .. n, the array holds n plus that size, and the read
    // index starts at twice the modulation size. For n = 100 and m = 30 this gives 130 slots with
    // the read index at 60. For m = 150 the clamp gives 100, so the read index 200 equals the
    // array's length.
    struct Case
    {
        int32_t n, m, modulationSize, totalLength, readIndex;
    };
    for (const Case& c : { Case { 100, 150, 100, 200, 200 }, { 100, -5, 0, 100, 0 }, { 100, 30, 30, 130, 60 },
                           { 1, 1, 1, 2, 2 } })
    {
        allpassm_f allpass;
        allpass.setsize (c.n, c.m);
        EXPECT_EQ (allpass.getModulationSize(), c.modulationSize) << c.n << ", " << c.m;
        EXPECT_EQ (allpass.getTotalLength(), c.totalLength) << c.n << ", " << c.m;
        EXPECT_EQ (allpass.getReadIndex(), c.readIndex) << c.n << ", " << c.m;
        EXPECT_EQ (allpass.getWriteIndex(), 0);

        // Non-positive lengths must leave the earlier length unchanged.
        allpass.setsize (0, 3);
        allpass.setsize (-1, 3);
        EXPECT_EQ (allpass.getTotalLength(), c.totalLength);
    }
}

// With the modulation size equal to the length the read index starts at the array's end;
// it must come back into the array and keep its distance to the write index.
TEST (AllpassmF, ReadIndexWrapsWhenModulationSizeEqualsLength)
{
    // m = n + 50 is clamped to n, so the array holds 2n and the read index starts at 2n, one past
    // the last slot. Each step must bring it back inside the array, and, because 2n wraps to 0, it
    // must then equal the write index on every step.
    for (const int32_t n : { 1, 7, 100 })
    {
        allpassm_f allpass;
        allpass.setFeedback (0.5f);
        allpass.setsize (n, n + 50);
        const int32_t total = allpass.getTotalLength();
        ASSERT_EQ (allpass.getReadIndex(), total);
        for (int i = 0; i < 5 * total; ++i)
        {
            const float y = allpass.process (i == 0 ? 1.0f : 0.0f, 0.3f);
            ASSERT_TRUE (std::isfinite (y));
            ASSERT_GE (allpass.getReadIndex(), 0);
            ASSERT_LT (allpass.getReadIndex(), total) << "n " << n << " step " << i;
            ASSERT_EQ ((allpass.getReadIndex() - allpass.getWriteIndex() + total) % total, 0);
        }
    }
}

// With coefficient 0 the step is a pure read: modulation -1 .. 1 moves the delay between
// n - m and n + m samples (the step at exactly +1 is the wrap special case, left out).
TEST (AllpassmF, ModulationMovesTheDelayAroundTheNominalLength)
{
    // setsize(100, 10) gives an excursion of 10, so the impulse comes back after 100 + 10 * mod
    // steps. For example mod 0.5 gives 105, and mod -1 gives 90. Outputs before that step must be
    // exactly 0 and the output at that step exactly 1, so at these delays the whole read lands on
    // one stored sample.
    struct Case
    {
        float mod;
        int delay;
    };
    for (const Case& c : { Case { -1.0f, 90 }, { -0.5f, 95 }, { 0.0f, 100 }, { 0.5f, 105 }, { 0.9f, 109 } })
    {
        allpassm_f allpass;
        allpass.setsize (100, 10);
        allpass.setFeedback (0.0f);
        for (int i = 0; i < 150; ++i)
        {
            const float y = allpass.process (i == 0 ? 1.0f : 0.0f, c.mod);
            if (i < c.delay)
                ASSERT_EQ (y, 0.0f) << "mod " << c.mod << " sample " << i;
            else if (i == c.delay)
                ASSERT_EQ (y, 1.0f) << "mod " << c.mod;
        }
    }
}

// The interpolated read is itself an all-pass, so the whole step keeps unit energy.
TEST (AllpassmF, ImpulseResponseKeepsUnitEnergy)
{
    // 20000 steps are far longer than the decay for g = 0.6 and a length of about 50. The sum of
    // squares must come to 1 within 1e-3 for modulations off the whole steps.
    for (const float mod : { -0.77f, 0.0f, 0.31f })
    {
        allpassm_f allpass;
        allpass.setsize (50, 8);
        allpass.setFeedback (0.6f);
        double energy = 0.0;
        for (int i = 0; i < 20000; ++i)
        {
            const double y = allpass.process (i == 0 ? 1.0f : 0.0f, mod);
            energy += y * y;
        }
        EXPECT_NEAR (energy, 1.0, 1e-3) << mod;
    }
}

// Huge, infinite and NaN modulations must still give finite outputs for 60 steps each, so the read
// never leaves the array or picks up a non-finite weight.
TEST (AllpassmF, AnyModulationReadsInsideTheArray)
{
    allpassm_f allpass;
    allpass.setsize (20, 4);
    allpass.setFeedback (0.5f);
    for (const float mod : { -1e9f, -3.5f, 2.25f, 1e9f, kInf, -kInf, kNaN })
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE (std::isfinite (allpass.process (1.0f, mod))) << mod;
}

// The read as the modulated step defines it: any modulation, reduced with fmod and %; the
// interpolation takes the sample at the position and the one before it.
struct GeneralRead
{
    int32_t position;
    int32_t olderPosition;
    float weight;
};

// p = (mod + 1) * excursion, computed in double. If p is not finite (NaN or infinite mod, or an
// overflow to infinity), it becomes 0 and the read uses readIndex itself with weight 1. fmod
// reduces the whole part without an int overflow and keeps its sign. The % result then takes the
// sign of the dividend, so a negative index is moved back into range. Example: mod -1.5, excursion
// 3, total 7, readIndex 2 gives p -1.5, whole -2, offset -2, position 4, older position 3 and
// weight 0.5.
GeneralRead generalRead (float mod, int32_t readIndex, int32_t totalLength, float excursion)
{
    float p = static_cast<float> ((static_cast<double> (mod) + 1.0) * excursion);
    if (! std::isfinite (p))
        p = 0.0f;
    const float whole = std::floor (p);
    const auto offset = static_cast<int32_t> (std::fmod (static_cast<double> (whole), totalLength));
    int32_t i = (readIndex - offset) % totalLength;
    if (i < 0)
        i += totalLength;
    return { i, i == 0 ? totalLength - 1 : i - 1, static_cast<float> (1.0 - (p - whole)) };
}

// Modulations inside -1 .. 1, at and just inside both ends, beyond them, at sizes that overflow
// int32 once scaled, and non-finite values.
constexpr float kModulations[] = { -1.0f, -0.999f, -0.5f, 0.0f, 0.123f, 0.5f, 0.999f, 1.0f, 1.5f, 2.0f, -1.5f, -2.0f, -3.7f, 5.25f, 1e9f, -1e9f, kInf, -kInf, kNaN };

// Within the line the read takes integers alone; everywhere it must land where the general
// reduction does.
TEST (AllpassmF, ModulatedReadsLandWhereTheGeneralReductionDoes)
{
    // Every read index, several array lengths and excursions including 0, checked with exact
    // equality, so the integer reduction in modulatedRead must match the general one bit for bit,
    // weight included.
    for (const int32_t total : { 1, 2, 7, 130 })
        for (const float excursion : { 0.0f, 1.0f, 3.0f, 30.0f })
            for (int32_t readIndex = 0; readIndex < total; ++readIndex)
                for (const float mod : kModulations)
                {
                    const modread_f read = modulatedRead (mod, readIndex, total, excursion);
                    const GeneralRead expected = generalRead (mod, readIndex, total, excursion);
                    ASSERT_EQ (read.position, expected.position) << total << " " << excursion << " " << readIndex << " " << mod;
                    ASSERT_EQ (read.weight, expected.weight) << total << " " << excursion << " " << readIndex << " " << mod;
                }
}

// The modulated all-pass as a plain array with the general read, for lines of any length.
class ReferenceModulatedAllpass
{
public:
    ReferenceModulatedAllpass (int32_t n, int32_t m)
        : size (std::clamp (m, 0, n)), total (n + size), readIndex (2 * size), line (static_cast<std::size_t> (total))
    {
    }

    // Each step reads the interpolated value, blends in the previous output, and stores it as
    // lastOutput. It then advances the read index, writes the input plus g times that value, and
    // returns the value minus g times what was written. The read happens before the write, so when
    // both indices meet, the read sees the oldest stored value.
    float process (float x, float mod, float g)
    {
        const GeneralRead read = generalRead (mod, readIndex, total, static_cast<float> (size));
        const float v = read.weight * (at (read.position) - lastOutput) + at (read.olderPosition);
        lastOutput = v;
        readIndex = (readIndex + 1) % total;
        const float w = v * g + x;
        at (writeIndex) = w;
        writeIndex = (writeIndex + 1) % total;
        return v - w * g;
    }

private:
    // Positions come from generalRead or from indices reduced modulo total, so they stay inside
    // line.
    float& at (int32_t position) { return line[static_cast<std::size_t> (position)]; }

    int32_t size, total, readIndex;
    int32_t writeIndex = 0;
    float lastOutput = 0.0f;
    std::vector<float> line;
};

// The single steps and the planned reads (both lines in one register) with the cursor's steps, in
// runs up to the array's end, must make the reference's steps from every position, whatever the
// modulation; the two lines of a pair may differ in length.
TEST (AllpassmF, SingleAndPlannedStepsEqualTheReference)
{
    // Each pair combines case c with case c + 3, so the two lanes usually differ in length. Starts
    // run one past the array length n + m, so both the single and planned paths begin from every
    // position, including a read index that sits at the array's end.
    struct Case
    {
        int32_t n, m;
    };
    const Case cases[] = { { 1, 0 }, { 1, 1 }, { 2, 1 }, { 3, 2 }, { 5, 3 }, { 20, 4 }, { 100, 10 } };
    for (std::size_t c = 0; c < std::size (cases); ++c)
    {
        const std::array<Case, 2> pair { cases[c], cases[(c + 3) % std::size (cases)] };
        for (int32_t start = 0; start <= pair[0].n + pair[0].m + 1; ++start)
            for (const bool wild : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "n " << pair[0].n << ", m " << pair[0].m << ", start " << start << (wild ? ", wild" : ""));
                constexpr int32_t kSteps = 37;
                std::array<std::vector<float>, 2> modulation;
                for (std::size_t lane = 0; lane < 2; ++lane)
                    for (int32_t i = 0; i < kSteps; ++i)
                        modulation[lane].push_back ((wild && i % 5 == 3) ? kModulations[static_cast<std::size_t> (i) % std::size (kModulations)]
                                                                         : std::sin ((0.7f + 0.2f * static_cast<float> (lane)) * static_cast<float> (i)));
                const std::vector<float> input = steps (kSteps, 11);
                // The coefficient changes per step between 0.45, 0.46 and 0.47. The single path
                // sets currentFeedback directly before each step, and the planned path passes the
                // same value to each step as g.
                const auto coefficient = [] (int32_t i) { return 0.45f + 0.01f * static_cast<float> (i % 3); };

                std::array<allpassm_f, 2> single, planned;
                std::vector<ReferenceModulatedAllpass> reference;
                std::array<std::vector<float>, 2> expected, singleOutput, plannedOutput;
                for (std::size_t lane = 0; lane < 2; ++lane)
                {
                    reference.emplace_back (pair[lane].n, pair[lane].m);
                    for (allpassm_f* allpass : { &single[lane], &planned[lane] })
                    {
                        allpass->setsize (pair[lane].n, pair[lane].m);
                        allpass->setFeedback (0.45f);
                    }
                    // Warm-up steps with fixed modulation and coefficient move all three models to
                    // the same start position and history.
                    for (int32_t i = 0; i < start; ++i)
                    {
                        const float x = 0.5f - 0.1f * static_cast<float> (i % 7);
                        reference[lane].process (x, 0.3f, 0.45f);
                        single[lane].process (x, 0.3f);
                        planned[lane].process (x, 0.3f);
                    }
                    for (int32_t i = 0; i < kSteps; ++i)
                    {
                        const auto s = static_cast<std::size_t> (i);
                        const float x = lane == 0 ? input[s] : -input[s];
                        expected[lane].push_back (reference[lane].process (x, modulation[lane][s], coefficient (i)));
                        single[lane].currentFeedback = coefficient (i);
                        singleOutput[lane].push_back (single[lane].process (x, modulation[lane][s]));
                    }
                }

                // Two entries per step, lane 0 then lane 1, filled by plan and read back by step
                // at the same offsets.
                std::vector<int32_t> positions (2 * kSteps);
                std::vector<float> weights (2 * kSteps);
                // Reads for all steps are planned up front, with lanes 0 and 1 of each float4 in
                // use and lanes 2 and 3 zero. resume then hands the pair's read state back to the
                // two all-passes before the lines are stepped.
                modreadpair_f reads (planned[0], planned[1]);
                for (std::size_t i = 0; i < kSteps; ++i)
                    reads.plan (float4 { modulation[0][i], modulation[1][i], 0.0f, 0.0f }, &positions[2 * i], &weights[2 * i]);
                reads.resume (planned[0], planned[1]);
                modlinepair_f lines (planned[0], planned[1]);
                for (int32_t done = 0; done < kSteps;)
                {
                    // A run must stop at whichever array end comes first, because run() returns a
                    // pointer that is only contiguous up to that end.
                    const int32_t count = std::min ({ kSteps - done, lines.first.stepsToWrap(), lines.second.stepsToWrap() });
                    float* firstStored = lines.first.run();
                    float* secondStored = lines.second.run();
                    for (int32_t k = 0; k < count; ++k)
                    {
                        const auto i = static_cast<std::size_t> (done + k);
                        const float4 x { input[i], -input[i], 0.0f, 0.0f };
                        const float4 g = broadcast (coefficient (done + k));
                        const float4 y = lines.step (x, &positions[2 * i], &weights[2 * i], g, firstStored[k], secondStored[k]);
                        plannedOutput[0].push_back (y[0]);
                        plannedOutput[1].push_back (y[1]);
                    }
                    lines.first.advance (count);
                    lines.second.advance (count);
                    done += count;
                }
                // After this resume, the all-passes' read and write indices must equal those left
                // by the single steps, as checked below.
                lines.resume (planned[0], planned[1]);
                for (std::size_t lane = 0; lane < 2; ++lane)
                {
                    EXPECT_THAT (singleOutput[lane], ElementsAreArray (expected[lane])) << "lane " << lane;
                    EXPECT_THAT (plannedOutput[lane], ElementsAreArray (expected[lane])) << "lane " << lane;
                    EXPECT_EQ (planned[lane].getReadIndex(), single[lane].getReadIndex());
                    EXPECT_EQ (planned[lane].getWriteIndex(), single[lane].getWriteIndex());
                    // Further steps against the reference cover two full arrays, so every stored
                    // value and the previous output carried across must also match.
                    for (int32_t i = 0; i < 2 * (pair[lane].n + pair[lane].m); ++i)
                        ASSERT_EQ (planned[lane].process (0.0f, 0.1f), reference[lane].process (0.0f, 0.1f, 0.45f)) << i;
                }
            }
    }
}

// After steps and a direct change of currentFeedback, mute must zero the content, put the read
// index back at 2 * 5 = 10 and the write index at 0, and restore the coefficient set by
// setFeedback, which is 0.4.
TEST (AllpassmF, MuteRestoresTheStartPositionAndCoefficient)
{
    allpassm_f allpass;
    allpass.setsize (30, 5);
    allpass.setFeedback (0.4f);
    for (int i = 0; i < 17; ++i)
        allpass.process (1.0f, 0.2f);
    allpass.currentFeedback = 0.45f;
    allpass.mute();
    EXPECT_EQ (allpass.getReadIndex(), 10);
    EXPECT_EQ (allpass.getWriteIndex(), 0);
    EXPECT_EQ (allpass.currentFeedback, 0.4f);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ (allpass.process (0.0f, 0.2f), 0.0f);
}

TEST (AllpassmF, ResizeWithinTheReserveStartsEmptyAndAllocatesNothing)
{
    allpassm_f fresh, reserved;
    // The capacity is n plus m, so reserve(40, 8) holds 48.
    reserved.reserve (40, 8);
    EXPECT_EQ (reserved.getCapacity(), 48);
    for (auto* allpass : { &fresh, &reserved })
    {
        allpass->setFeedback (0.5f);
        allpass->setsize (40, 8);
        for (int i = 0; i < 77; ++i)
            allpass->process (1.0f, 0.3f);
    }
    // A smaller reserve must not touch the array or the position: the next outputs still match the
    // line that has no reserve.
    reserved.reserve (20, 4); // smaller: nothing changes
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (reserved.process (0.5f, -0.2f), fresh.process (0.5f, -0.2f));

    // setsize(20, 30) clamps m to 20, for a total of 40, which fits in the 48 reserved. The
    // reserved line starts from an empty array like the fresh one, so their outputs must stay
    // equal over 200 steps.
    fresh.setsize (20, 30);
    {
        revozar::test::ScopedAllocationCounter counter;
        reserved.setsize (20, 30);
        if (revozar::test::allocationCounterAvailable())
            EXPECT_EQ (counter.count(), 0);
    }
    EXPECT_EQ (reserved.getTotalLength(), 40);
    EXPECT_EQ (reserved.getReadIndex(), fresh.getReadIndex());
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (reserved.process (i == 3 ? 1.0f : 0.0f, 0.4f), fresh.process (i == 3 ? 1.0f : 0.0f, 0.4f)) << i;
}

// ---------------------------------------------------------------------------------------------

TEST (DelaylineF, ProcessDelaysByLengthAndTapReadsByAge)
{
    // Unlike delay_f, tap(0) is the newest value: after 1 to 6, tap(0) is 6 and tap(3) is 3, the
    // oldest of four. Calls through the reference must behave the same as direct calls.
    reverb::delayline_f line;
    line.setsize (4);
    reverb::delayline_f& viaTable = line;
    EXPECT_THAT (feed (viaTable, { 1, 2, 3, 4, 5, 6 }), ElementsAreArray ({ 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f }));
    EXPECT_EQ (line.tap (0), 6.0f);
    EXPECT_EQ (line.tap (3), 3.0f);

    // mute zeroes the history. The next process puts its input at tap(0).
    line.mute();
    EXPECT_EQ (line.tap (0), 0.0f);
    line.process (9.0f);
    EXPECT_EQ (line.tap (0), 9.0f);
}

TEST (DelaylineF, ResizeKeepsHistoryByAge)
{
    struct Case
    {
        int32_t newSize;
        std::vector<float> taps; // tap (0) .. tap (newSize - 1) after the resize
    };
    // The line holds 1 .. 4, 4 the newest.
    for (const Case& c : { Case { 6, { 0, 0, 4, 3, 2, 1 } }, Case { 2, { 4, 3 } }, Case { 4, { 4, 3, 2, 1 } } })
    {
        reverb::delayline_f line;
        line.setsize (4);
        feed (line, { 1, 2, 3, 4 });
        line.setsize (c.newSize);
        ASSERT_EQ (line.size(), c.newSize);
        std::vector<float> taps;
        for (int32_t k = 0; k < c.newSize; ++k)
            taps.push_back (line.tap (k));
        EXPECT_THAT (taps, ElementsAreArray (c.taps)) << c.newSize;
        // A size of 0 is ignored.
        line.setsize (0);
        EXPECT_EQ (line.size(), c.newSize);
    }
}

TEST (DelaylineF, MillisecondsToSamples)
{
    struct Case
    {
        float ms;
        float fs;
        bool primes;
        int32_t samples;
    };
    // 0.5 ms at 48 kHz is 24 samples, which becomes 29 with prime lengths, as with nextPrime(24).
    // 0 ms with primes gives 1, as with nextPrime(0). 10.01 ms is 480.48 samples, truncated to
    // 480. 1 ms at 44.1 kHz is 44.1, which gives 44.
    for (const Case& c : { Case { 0.0f, 48000.0f, true, 1 }, { 0.5f, 48000.0f, true, 29 }, { 0.5f, 48000.0f, false, 24 },
                           { 10.01f, 48000.0f, false, 480 }, { 1.0f, 44100.0f, false, 44 } })
    {
        reverb::delayline_f line;
        line.setSampleRate (c.fs);
        line.setPrimeLengths (c.primes);
        EXPECT_EQ (line.msToSamples (c.ms), c.samples) << c.ms << " ms at " << c.fs;
    }
}

// ---------------------------------------------------------------------------------------------

TEST (Iir1stF, QuarterRateDesign)
{
    // At a quarter of the rate the tangent design has k = tan(pi / 4) = 1, so b0 = 1 / 2 and a1 =
    // (1 - 1) / 2 = 0. The high-pass has the same b0 and b1 = -b0.
    iir1st_f lowpass;
    lowpass.setLowpass (12000.0f, 48000.0f);
    EXPECT_FLOAT_EQ (lowpass.getB0(), 0.5f);
    EXPECT_FLOAT_EQ (lowpass.getB1(), 0.5f);
    EXPECT_NEAR (lowpass.getA1(), 0.0f, 1e-7f);

    iir1st_f highpass;
    highpass.setHighpass (12000.0f, 48000.0f);
    EXPECT_FLOAT_EQ (highpass.getB0(), 0.5f);
    EXPECT_FLOAT_EQ (highpass.getB1(), -0.5f);
    EXPECT_NEAR (highpass.getA1(), 0.0f, 1e-7f);
}

// Below half the sample rate: the tangent design, unit gain at DC for the low-pass and
// none for the high-pass.
TEST (Iir1stF, DesignsBelowHalfTheRate)
{
    for (const float ratio : { 0.0002f, 0.01f, 0.1f, 0.3f, 0.49f, 0.4999f })
    {
        const float fs = 48000.0f;
        // k = tan(pi * fc / fs). The checks fix the low-pass to b0 = k / (k + 1) and a1 = (1 - k)
        // / (k + 1). A DC gain of (b0 + b1) / (1 - a1) equal to 1 means a1 is added in the
        // recursion and b1 matches b0.
        const float k = std::tan (static_cast<float> (std::numbers::pi * static_cast<double> (ratio * fs) / fs));
        iir1st_f lowpass;
        lowpass.setLowpass (ratio * fs, fs);
        EXPECT_FLOAT_EQ (lowpass.getB0(), k / (k + 1.0f)) << ratio;
        EXPECT_FLOAT_EQ (lowpass.getA1(), (1.0f - k) / (k + 1.0f)) << ratio;
        EXPECT_NEAR ((lowpass.getB0() + lowpass.getB1()) / (1.0f - lowpass.getA1()), 1.0f, 1e-4f) << ratio;

        iir1st_f highpass;
        highpass.setHighpass (ratio * fs, fs);
        EXPECT_FLOAT_EQ (highpass.getB0(), 1.0f / (k + 1.0f)) << ratio;
        // The high-pass coefficients must cancel exactly, so a constant input ends in 0.
        EXPECT_EQ (highpass.getB0() + highpass.getB1(), 0.0f) << ratio;
    }
}

// At or above half the sample rate the tangent would put the pole outside the unit circle.
TEST (Iir1stF, AtOrAboveHalfTheRateStaysStable)
{
    // For cutoffs at or above half the rate, including infinity, the low-pass must return its
    // input exactly and the high-pass exactly 0, over 5000 steps of a non-constant signal.
    for (const float fc : { 24000.0f, 24000.001f, 30000.0f, 96000.0f, kInf })
    {
        iir1st_f lowpass;
        lowpass.setLowpass (fc, 48000.0f);
        iir1st_f highpass;
        highpass.setHighpass (fc, 48000.0f);
        for (int i = 0; i < 5000; ++i)
        {
            const float x = (i % 3 == 0) ? 1.0f : -0.5f;
            ASSERT_EQ (lowpass.process (x), x) << fc << " Hz, sample " << i;
            ASSERT_EQ (highpass.process (x), 0.0f) << fc << " Hz, sample " << i;
        }
    }
}

TEST (Iir1stF, StateIsFlushedAndMuteClearsIt)
{
    iir1st_f lowpass;
    lowpass.setLowpass (1000.0f, 48000.0f);
    // A NaN input must not stay in the state: the next zero input gives 0. mute likewise clears a
    // nonzero state.
    lowpass.process (kNaN);
    EXPECT_EQ (lowpass.process (0.0f), 0.0f);
    lowpass.process (1.0f);
    lowpass.mute();
    EXPECT_EQ (lowpass.process (0.0f), 0.0f);
}

// ---------------------------------------------------------------------------------------------

TEST (DccutF, DesignAndStep)
{
    // The default gain is 0.9999. setCutoff returns the gain it stores, and 10 Hz at 48 kHz gives
    // 0.997735.
    dccut_f blocker;
    EXPECT_EQ (blocker.getGain(), 0.9999f);
    EXPECT_NEAR (blocker.setCutoff (10.0f, 48000.0f), 0.997735f, 1e-6f);
    EXPECT_EQ (blocker.getGain(), blocker.setCutoff (10.0f, 48000.0f));

    // A step settles back to 0; the first output passes the step.
    EXPECT_EQ (blocker.process (1.0f), 1.0f);
    // From an empty state the first output of a unit step is the step itself. With the stored
    // gain, 48000 more steps bring it below 1e-3.
    float y = 1.0f;
    for (int i = 0; i < 48000; ++i)
        y = blocker.process (1.0f);
    EXPECT_LT (std::abs (y), 1e-3f);
}

// The design's gain turns negative above a sixth of the rate (boosting near half the rate),
// is 0/0 at a third and -1 (a pole on the unit circle) at half; negative cutoffs gave more
// than 1. The gain now stays in 0 .. 1, and 0 makes the blocker a plain difference.
TEST (DccutF, GainStaysBetweenZeroAndOneAtAnyRate)
{
    struct Case
    {
        float fc, fs;
        float expected; // below 0: the design's own value, between 0 and 1
    };
    for (const Case& c : { Case { 200.0f, 44100.0f, -1.0f }, { 200.0f, 1300.0f, -1.0f }, { 200.0f, 1200.0f, 0.0f },
                           { 200.0f, 1000.0f, 0.0f }, { 200.0f, 600.0f, 0.0f }, { 200.0f, 400.0f, 0.0f },
                           { 200.0f, 300.0f, 0.0f }, { 10.0f, 1.0f, 0.0f }, { kNaN, 48000.0f, 0.0f },
                           { -10.0f, 48000.0f, 1.0f } })
    {
        dccut_f blocker;
        const float gain = blocker.setCutoff (c.fc, c.fs);
        if (c.expected < 0.0f)
        {
            EXPECT_GT (gain, 0.0f) << c.fc << " Hz at " << c.fs;
            EXPECT_LT (gain, 1.0f) << c.fc << " Hz at " << c.fs;
        }
        else
        {
            EXPECT_EQ (gain, c.expected) << c.fc << " Hz at " << c.fs;
        }

        // Half-rate input does not build up, and its end leaves nothing behind.
        float peak = 0.0f;
        for (int i = 0; i < 1000; ++i)
            peak = std::max (peak, std::abs (blocker.process (i % 2 == 0 ? 1.0f : -1.0f)));
        EXPECT_LE (peak, 2.0f) << c.fc << " Hz at " << c.fs;
        if (gain == 0.0f)
        {
            blocker.process (0.0f);
            EXPECT_EQ (blocker.process (0.0f), 0.0f) << c.fc << " Hz at " << c.fs;
        }
    }
}

// After a non-finite input the output is 0, and it stays 0 for later finite input until mute.
// After mute, the first output equals its input again.
TEST (DccutF, NonFiniteInputSilencesOutputUntilMute)
{
    dccut_f blocker;
    blocker.setCutoff (10.0f, 48000.0f);
    EXPECT_EQ (blocker.process (kInf), 0.0f);
    EXPECT_EQ (blocker.process (0.5f), 0.0f);
    blocker.mute();
    EXPECT_EQ (blocker.process (0.5f), 0.5f);
}

// ---------------------------------------------------------------------------------------------

TEST (BiquadF, AllpassDesignHasUnitEnergyAndMirroredCoefficients)
{
    // Checks the all-pass form: b2 = 1, b0 = a2 = (1 - alpha) / (1 + alpha) and b1 = a1, with
    // alpha above 0. An impulse over 48000 steps must carry unit energy within 1e-4.
    struct Case
    {
        float fc, bw, fs;
    };
    for (const Case& c : { Case { 750.0f, 4.0f, 48000.0f }, { 150.0f, 4.0f, 48000.0f }, { 5000.0f, 1.0f, 44100.0f } })
    {
        biquad_f biquad;
        biquad.setAllpass (c.fc, c.bw, c.fs);
        const float alpha = biquad_f::bandwidthAlpha (c.fc, c.bw, c.fs);
        EXPECT_GT (alpha, 0.0f);
        EXPECT_FLOAT_EQ (biquad.getB0(), (1.0f - alpha) / (1.0f + alpha));
        EXPECT_EQ (biquad.getB0(), biquad.getA2());
        EXPECT_EQ (biquad.getB1(), biquad.getA1());
        EXPECT_FLOAT_EQ (biquad.getB2(), 1.0f);

        double energy = 0.0;
        for (int i = 0; i < 48000; ++i)
        {
            const double y = biquad.process (i == 0 ? 1.0f : 0.0f);
            energy += y * y;
        }
        EXPECT_NEAR (energy, 1.0, 1e-4) << c.fc;

        // After mute the state is zero, so an impulse's first output is exactly b0.
        biquad.mute();
        EXPECT_EQ (biquad.process (0.0f), 0.0f);
        EXPECT_FLOAT_EQ (biquad.process (1.0f), biquad.getB0());
    }
}

// The design gave NaN coefficients from 2 pi fc / fs = pi on (a 750 Hz all-pass at 1.5 kHz and
// below) and a pole on the unit circle just below it. Where the design cannot be used the filter
// is the design's limit on that side: an inversion towards half the rate, the identity towards
// 0 Hz (or without a bandwidth). Either keeps the all-pass's unit energy.
TEST (BiquadF, AllpassStaysStableAtAnyRate)
{
    // Cases where the design plays, cases near and below 2 * fc = fs, and a bandwidth of 0. In
    // each, all coefficients must be finite and satisfy |a2| < 1 and |a1| < 1 + a2, the stability
    // region of a second-order recursion.
    struct Case
    {
        float fc, bw, fs;
        float limit; // 0: the design plays; otherwise the gain of the limit
    };
    for (const Case& c : { Case { 750.0f, 4.0f, 48000.0f, 0.0f }, { 150.0f, 4.0f, 1500.0f, 0.0f },
                           { 750.0f, 4.0f, 3000.0f, 0.0f }, { 750.0f, 4.0f, 1520.0f, -1.0f },
                           { 750.0f, 4.0f, 1500.0f, -1.0f }, { 750.0f, 4.0f, 1000.0f, -1.0f },
                           { 150.0f, 4.0f, 8.0f, -1.0f }, { 750.0f, 4.0f, 1.0f, -1.0f }, { 750.0f, 0.0f, 48000.0f, 1.0f } })
    {
        biquad_f biquad;
        biquad.setAllpass (c.fc, c.bw, c.fs);
        for (const float coefficient : { biquad.getA1(), biquad.getA2(), biquad.getB0(), biquad.getB1(), biquad.getB2() })
            EXPECT_TRUE (std::isfinite (coefficient)) << c.fc << " Hz at " << c.fs;
        EXPECT_LT (std::abs (biquad.getA2()), 1.0f) << c.fc << " Hz at " << c.fs;
        EXPECT_LT (std::abs (biquad.getA1()), 1.0f + biquad.getA2()) << c.fc << " Hz at " << c.fs;
        // In the limit cases the filter is a plain gain of -1 or 1: 0.3 comes out as 0.3 times
        // that gain and nothing follows. mute clears the state before the energy check.
        if (c.limit != 0.0f)
        {
            EXPECT_EQ (biquad.getB0(), c.limit) << c.fc << " Hz at " << c.fs;
            EXPECT_EQ (biquad.process (0.3f), 0.3f * c.limit) << c.fc << " Hz at " << c.fs;
            EXPECT_EQ (biquad.process (0.0f), 0.0f) << c.fc << " Hz at " << c.fs;
            biquad.mute();
        }

        double energy = 0.0;
        for (int i = 0; i < 48000; ++i)
        {
            const double y = biquad.process (i == 0 ? 1.0f : 0.0f);
            energy += y * y;
        }
        EXPECT_NEAR (energy, 1.0, 1e-4) << c.fc << " Hz at " << c.fs;
    }
}

// ---------------------------------------------------------------------------------------------

TEST (DenormalMode, HoldsForItsLifetimeAndRestoresTheCallersMode)
{
    // Every pair of caller and inner modes: each guard sets the mode for its lifetime, and leaving
    // the inner scope restores the caller's mode.
    for (const bool callersMode : { false, true })
    {
        for (const bool innerMode : { false, true })
        {
            const denormalmode_f caller (callersMode);
            EXPECT_EQ (denormalmode_f::flushing(), callersMode);
            {
                const denormalmode_f inner (innerMode);
                EXPECT_EQ (denormalmode_f::flushing(), innerMode);
                // volatile keeps the multiply at run time under the current mode. 1e-30 * 1e-10 =
                // 1e-40 lies below the smallest normal float, so the product is 0 exactly when
                // flushing is on.
                volatile float small = 1.0e-30f;
                const float subnormalResult = small * 1.0e-10f;
                EXPECT_EQ (subnormalResult == 0.0f, innerMode);
            }
            EXPECT_EQ (denormalmode_f::flushing(), callersMode);
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST (RandgenF, FollowsTheRandContract)
{
    // Over 200000 draws every value must lie in 0 .. kMax. The mean must be near 16383.5, the
    // middle of 0 .. 32767, and both ends of the range must be reached within 10.
    randgen_f random (1);
    long sum = 0;
    int lowest = randgen_f::kMax;
    int highest = 0;
    constexpr int kDraws = 200000;
    for (int i = 0; i < kDraws; ++i)
    {
        const int v = random.next();
        ASSERT_GE (v, 0);
        ASSERT_LE (v, randgen_f::kMax);
        sum += v;
        lowest = std::min (lowest, v);
        highest = std::max (highest, v);
    }
    EXPECT_NEAR (static_cast<double> (sum) / kDraws, 16383.5, 100.0);
    EXPECT_LT (lowest, 10);
    EXPECT_GT (highest, randgen_f::kMax - 10);
}

// Two values at once take the state's step twice in one: they must be the next two values, for
// states all over the range, where the products wrap.
TEST (RandgenF, TwoValuesAtOnceAreTheNextTwo)
{
    // Seeds include 0 and values around the 31- and 32-bit limits. 1000 pairs must equal 2000
    // single draws, and the next single draw must still agree, so nextTwo advances the state by
    // exactly two steps.
    for (const uint32_t seed : { 0u, 1u, 12345u, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu })
    {
        randgen_f single (seed), paired (seed);
        for (int i = 0; i < 1000; ++i)
        {
            const randgen_f::twovalues_f two = paired.nextTwo();
            ASSERT_EQ (two.first, single.next()) << seed << " at " << i;
            ASSERT_EQ (two.second, single.next()) << seed << " at " << i;
        }
        EXPECT_EQ (paired.next(), single.next());
    }
}

TEST (RandgenF, SeedsGiveRepeatableIndependentSequences)
{
    // Equal seeds repeat the same sequence. Seed 8 must differ from seed 7 somewhere in 100 draws,
    // and seed() restarts a sequence.
    randgen_f a (7);
    randgen_f b (7);
    randgen_f c (8);
    bool differs = false;
    for (int i = 0; i < 100; ++i)
    {
        const int va = a.next();
        ASSERT_EQ (va, b.next());
        differs = differs || va != c.next();
    }
    EXPECT_TRUE (differs);
    a.seed (7);
    b.seed (7);
    EXPECT_EQ (a.next(), b.next());
}

// ---------------------------------------------------------------------------------------------

TEST (SlotF, ChannelsAreAlignedZeroedAndAddressedSafely)
{
    // Before alloc, channel returns nullptr for any index.
    reverb::slot_f slot;
    EXPECT_EQ (slot.channel (0), nullptr);
    EXPECT_EQ (slot.channel (5), nullptr);

    // With one channel, right is the same pointer as left, and channel returns left for any index,
    // including 5 and -1. The samples start at zero and the channel is 32-byte aligned.
    slot.alloc (100, 1);
    ASSERT_NE (slot.left, nullptr);
    EXPECT_EQ (slot.right, slot.left);
    EXPECT_EQ (slot.channel (0), slot.left);
    EXPECT_EQ (slot.channel (5), slot.left);
    EXPECT_EQ (slot.channel (-1), slot.left);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (slot.left) % 32, 0u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (slot.left[i], 0.0f);

    slot.left[3] = 1.0f;
    slot.mute();
    EXPECT_EQ (slot.left[3], 0.0f);

    // A size or channel count of 0 is ignored: the slot keeps 100 samples and one channel.
    slot.alloc (0, 2);
    slot.alloc (50, 0);
    EXPECT_EQ (slot.getSize(), 100);
    EXPECT_EQ (slot.getChannels(), 1);

    // Reallocating with two channels gives a separate, aligned right channel that channel(1)
    // returns.
    slot.alloc (64, 2);
    EXPECT_EQ (slot.getSize(), 64);
    EXPECT_EQ (slot.right, slot.channel (1));
    EXPECT_NE (slot.right, slot.left);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (slot.right) % 32, 0u);

    // release leaves no channels and size 0.
    slot.release();
    EXPECT_EQ (slot.channel (0), nullptr);
    EXPECT_EQ (slot.left, nullptr);
    EXPECT_EQ (slot.getSize(), 0);
}

// ---------------------------------------------------------------------------------------------

TEST (FractalnoiseF, HandsOutTheBlockInOrderAndRegeneratesWhenUsedUp)
{
    // After mute, the 64 values handed out are the current block in order, starting with the 0
    // that every block has at index 0.
    fractalnoise_f noise;
    noise.setBlockSize (64);
    noise.mute();
    std::vector<float> first;
    for (int i = 0; i < 64; ++i)
        first.push_back (noise.next());
    EXPECT_EQ (first[0], 0.0f);
    EXPECT_THAT (first, ElementsAreArray (noise.getBlock(), 64));

    // The 65th value starts a fresh block.
    EXPECT_EQ (noise.next(), 0.0f);
    // The 65th value starts a newly generated block, again beginning at 0 but otherwise different.
    EXPECT_NE (std::vector<float> (noise.getBlock(), noise.getBlock() + 64), first);

    // mute discards the rest of the block.
    for (int i = 0; i < 10; ++i)
        noise.next();
    // mute zeroes the rest of the current block (index 10 reads 0), and the next value comes from
    // a new block.
    noise.mute();
    EXPECT_EQ (noise.getBlock()[10], 0.0f);
    EXPECT_EQ (noise.next(), 0.0f);
    EXPECT_NE (noise.getBlock()[32], 0.0f);
}

// The generator as one array regenerated whole when used up, the way the values are defined.
class WholeBlockNoise
{
public:
    explicit WholeBlockNoise (int32_t n) : block (static_cast<std::size_t> (n), 0.0f) {}

    float next()
    {
        if (remaining == 0)
        {
            regenerate();
            remaining = static_cast<int32_t> (block.size());
        }
        return block[block.size() - static_cast<std::size_t> (remaining--)];
    }

    void mute()
    {
        std::fill (block.begin(), block.end(), 0.0f);
        remaining = 0;
    }

    randgen_f random;

private:
    // Midpoint displacement: block[0] is 0, and for spans of n, n / 2 and so on down to 2, each
    // span's midpoint gets the mean of its two ends plus a random offset within about +/-d,
    // clamped to +/-1. d starts at 0.8 and is divided by sqrt(2) per level. The right end wraps
    // with % n, so the first span of n = 4 writes block[2] from block[0] twice.
    void regenerate()
    {
        const auto n = static_cast<int32_t> (block.size());
        block[0] = 0.0f;
        // A block of one value stays 0.
        if (n <= 1)
            return;
        const float factor = std::pow (2.0f, 0.5f);
        auto d = static_cast<float> (2.0 * static_cast<double> (0.5f * 0.5f) + 0.3);
        for (int32_t s = n; s > 1; s /= 2)
        {
            // Integer division truncates for sizes that are not powers of two. For n = 37 the span
            // 18 writes block[27] from block[18] and block[36], which this pass has not written
            // yet, so it reads the previous block's value.
            for (int32_t i = 0; i < n / s; ++i)
            {
                const float l = block[static_cast<std::size_t> (i * s)];
                const float r = block[static_cast<std::size_t> ((i * s + s) % n)];
                // Maps a draw from 0 .. 32767 onto an offset of about -d .. d around 0.
                const double offset = 2.0 * d * (random.next() - 16383.5) / randgen_f::kMax;
                const auto value = static_cast<float> (0.5 * static_cast<double> (l + r) + offset);
                block[static_cast<std::size_t> (i * s + s / 2)] = std::clamp (value, -1.0f, 1.0f);
            }
            d = d / factor;
        }
    }

    std::vector<float> block;
    int32_t remaining = 0;
};

// The next block is generated while the current one is handed out; every value must still be
// the one a whole-block regeneration gives, across block ends, mutes and reseeds, also for
// sizes that are not powers of two, whose midpoints read samples the block writes later.
TEST (FractalnoiseF, SpreadGenerationGivesTheValuesOfWholeBlocks)
{
    // take sizes mix single values, partial blocks, exactly one block and several blocks. A next()
    // after each take checks that both ways of drawing share one position.
    const int32_t takes[] = { 1, 7, 64, 3, 200, 64, 64, 31, 256 };
    for (const int32_t size : { 64, 48, 37, 22, 2, 1, 32768 })
    {
        fractalnoise_f noise;
        noise.setBlockSize (size);
        noise.mute();
        WholeBlockNoise reference (size);
        // Mutes and reseeds fall at varying points of a block, after several whole blocks.
        const int32_t mutePeriod = 5 * size / 2 + 3;
        const int32_t seedPeriod = 7 * size / 2 + 5;
        const int32_t total = std::max (12 * size, 1000);
        std::vector<float> chunk;
        for (int32_t handedOut = 0, round = 0; handedOut < total; ++round)
        {
            const int32_t count = takes[round % std::size (takes)];
            // NaN prefill makes any slot that take did not write fail the comparison.
            chunk.assign (static_cast<std::size_t> (count), kNaN);
            noise.take (chunk.data(), count);
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ (chunk[static_cast<std::size_t> (i)], reference.next()) << size << " at " << handedOut + i;
            ASSERT_EQ (noise.next(), reference.next()) << size;

            const int32_t before = handedOut;
            handedOut += count + 1;
            // A mute or reseed happens whenever the running count crosses a multiple of its
            // period. Both models get it at the same point, and the round number serves as the
            // seed.
            if (handedOut / mutePeriod != before / mutePeriod)
            {
                noise.mute();
                reference.mute();
            }
            if (handedOut / seedPeriod != before / seedPeriod)
            {
                noise.seed (static_cast<uint32_t> (round));
                reference.random.seed (static_cast<uint32_t> (round));
            }
        }
    }
}

TEST (FractalnoiseF, BlockSizeRules)
{
    fractalnoise_f noise;
    // Before any block size is set, next returns 0.
    EXPECT_EQ (noise.next(), 0.0f); // no block yet

    // Sizes of 0 and -4 are ignored, so 16 stays, and every value stays within +/-1.
    noise.setBlockSize (16);
    noise.setBlockSize (0);
    noise.setBlockSize (-4);
    EXPECT_EQ (noise.getBlockSize(), 16);
    for (int i = 0; i < 100; ++i)
        ASSERT_LE (std::abs (noise.next()), 1.0f);

    // A one-value block holds only its 0, so the output stays 0.
    noise.setBlockSize (1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (noise.next(), 0.0f);
}

// The displacements must use the 0 .. 32767 contract: with a wider generator nearly every
// value would sit clamped at +/-1.
TEST (FractalnoiseF, ValuesSpreadInsideTheRangeWithoutPiling)
{
    // Four whole blocks of 32768. Fewer than 1% of the values may sit exactly at +/-1, and the
    // mean square must exceed 0.01, so the values neither pile up at the clamps nor stay near 0.
    constexpr int kBlock = 32768;
    fractalnoise_f noise;
    noise.setBlockSize (kBlock);
    noise.mute();
    int clamped = 0;
    double sumOfSquares = 0.0;
    for (int i = 0; i < 4 * kBlock; ++i)
    {
        const float v = noise.next();
        ASSERT_LE (std::abs (v), 1.0f);
        clamped += std::abs (v) == 1.0f ? 1 : 0;
        sumOfSquares += static_cast<double> (v) * v;
    }
    EXPECT_LT (clamped, 4 * kBlock / 100);
    EXPECT_GT (sumOfSquares / (4 * kBlock), 0.01);
}

TEST (FractalnoiseF, EachGeneratorHasItsOwnSeedableSequence)
{
    // Two generators with the same seed give the same values. More than 400 distinct values in 512
    // shows the output varies, and b still repeats a after a has drawn, so they share no state.
    fractalnoise_f a;
    fractalnoise_f b;
    a.setBlockSize (256);
    b.setBlockSize (256);
    a.seed (42);
    b.seed (42);
    std::vector<float> fromA;
    for (int i = 0; i < 512; ++i)
        fromA.push_back (a.next());
    EXPECT_GT (std::set<float> (fromA.begin(), fromA.end()).size(), 400u);
    // Drawing from a did not disturb b.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (b.next(), fromA[static_cast<std::size_t> (i)]);
}

// ---------------------------------------------------------------------------------------------

TEST (AllocationFailure, PrintsTheMessageAndPassesTheFailureOn)
{
    // The macro makes this test depend on the allocation counter's hooks being present. Each case
    // lets the given number of allocations succeed, then fails the next one.
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    struct Case
    {
        long allocationsAllowed;
        std::function<void()> resize;
        std::string message;
    };
    // The messages go to stderr and give the requested size. The allpassm message gives the total,
    // 100 plus m clamped to 100, which is 200. For the slot, 0 allowed fails the pointer array,
    // and 2 allowed fails the second of three channels.
    const Case cases[] = {
        { 0, [] { delay_f().setsize (480); }, "delay::setsize(480) bad_alloc\n" },
        { 0, [] { allpass_f().setsize (229); }, "allpass::setsize(229) bad_alloc\n" },
        { 0, [] { allpassm_f().setsize (100, 150); }, "allpassm::setsize(200) bad_alloc\n" },
        { 0, [] { reverb::delayline_f().setsize (3835); }, "delayline::setsize(3835) bad_alloc\n" },
        { 0, [] { reverb::slot_f().alloc (32768, 1); }, "slot::alloc(32768, 1) bad_alloc\n" }, // pointer array
        { 2, [] { reverb::slot_f().alloc (1000, 3); }, "slot::alloc(1000, 3) bad_alloc\n" }, // second channel
    };
    for (const Case& c : cases)
    {
        ::testing::internal::CaptureStderr();
        bool threw = false;
        {
            revozar::test::ScopedAllocationFailure failure (c.allocationsAllowed);
            try
            {
                // The bad_alloc must reach the caller after the message is printed, not be
                // absorbed.
                c.resize();
            }
            catch (const std::bad_alloc&)
            {
                threw = true;
            }
        }
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_TRUE (threw) << c.message;
    }
}

TEST (AllocationFailureState, LinesKeepTheirOldContent)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    delay_f delay;
    delay.setsize (3);
    feed (delay, { 1, 2 });
    allpassm_f modulated;
    modulated.setsize (10, 2);
    reverb::delayline_f history;
    history.setsize (3);
    feed (history, { 5, 6 });
    reverb::slot_f slot;
    slot.alloc (8, 1);

    ::testing::internal::CaptureStderr();
    {
        revozar::test::ScopedAllocationFailure failure (0);
        // Each failed resize must throw and leave the object usable, as the checks after the scope
        // show.
        EXPECT_THROW (delay.setsize (10), std::bad_alloc);
        EXPECT_THROW (modulated.setsize (20, 4), std::bad_alloc);
        EXPECT_THROW (history.setsize (10), std::bad_alloc);
        EXPECT_THROW (slot.alloc (16, 1), std::bad_alloc);
    }
    ::testing::internal::GetCapturedStderr();

    // The delay keeps its length and stored values, with 1 and 2 behind a leading 0. The modulated
    // all-pass keeps 10 + 2 slots and its read index at 2 * 2. The history keeps 6 as its newest
    // value.
    EXPECT_EQ (delay.size(), 3);
    EXPECT_THAT (drain (delay, 3), ElementsAreArray ({ 0.0f, 1.0f, 2.0f }));
    EXPECT_EQ (modulated.getTotalLength(), 12);
    EXPECT_EQ (modulated.getReadIndex(), 4);
    EXPECT_EQ (history.size(), 3);
    EXPECT_EQ (history.tap (0), 6.0f);
    // The slot released its old channels before allocating: it is left empty.
    EXPECT_EQ (slot.channel (0), nullptr);
}

TEST (AllocationFailureState, NoiseFallsSilentWithoutABlock)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    fractalnoise_f noise;
    noise.setBlockSize (64);
    ::testing::internal::CaptureStderr();
    {
        revozar::test::ScopedAllocationFailure failure (0);
        // A failed resize leaves the generator without a block: it must return 0 for more steps
        // than the old size of 64, and a later successful setBlockSize must bring back nonzero
        // values.
        EXPECT_THROW (noise.setBlockSize (128), std::bad_alloc);
    }
    ::testing::internal::GetCapturedStderr();
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (noise.next(), 0.0f);

    noise.setBlockSize (128);
    float peak = 0.0f;
    for (int i = 0; i < 128; ++i)
        peak = std::max (peak, std::abs (noise.next()));
    EXPECT_GT (peak, 0.0f);
}

// ---------------------------------------------------------------------------------------------

TEST (RealTime, PerSampleStepsAllocateNothing)
{
    // Every block type steps in one feedback chain for 70000 samples, which passes two
    // regenerations of the 32768-value noise block. Its mutes follow, and none of it may allocate.
    // The final value must be finite, so the chain stays bounded.
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    delay_f delay;
    delay.setsize (64);
    allpass_f allpass;
    allpass.setsize (37);
    allpass.setFeedback (0.5f);
    allpassm_f modulated;
    modulated.setsize (50, 8);
    modulated.setFeedback (0.5f);
    reverb::delayline_f history;
    history.setsize (40);
    // Stepping and muting through this reference must allocate no more than direct calls.
    reverb::delayline_f& historyViaTable = history;
    iir1st_f lowpass;
    lowpass.setLowpass (4000.0f, 48000.0f);
    dccut_f blocker;
    blocker.setCutoff (10.0f, 48000.0f);
    biquad_f biquad;
    biquad.setAllpass (750.0f, 4.0f, 48000.0f);
    fractalnoise_f noise;
    noise.setBlockSize (32768);
    noise.mute();

    revozar::test::ScopedAllocationCounter counter;
    float x = 1.0f;
    for (int i = 0; i < 70000; ++i) // crosses two noise block regenerations
    {
        const float n = noise.next();
        x = blocker.process (x) + n;
        x = lowpass.process (x);
        x = allpass.process (x) * 0.5f + delay.peek() * 0.1f + delay.tap (5) * 0.1f;
        x = modulated.process (x, n);
        x = biquad.process (x);
        x = historyViaTable.process (x) + history.tap (3);
        x = delay.process (x) * 0.5f + allpass.tap (2) * 0.1f;
    }
    delay.mute();
    allpass.mute();
    modulated.mute();
    historyViaTable.mute();
    lowpass.mute();
    blocker.mute();
    biquad.mute();
    noise.mute();
    EXPECT_EQ (counter.count(), 0);
    EXPECT_TRUE (std::isfinite (x));
}

} // namespace
