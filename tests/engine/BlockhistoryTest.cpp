#include "engine/blockhistory.h"
#include "engine/blocks.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace
{

using reverb::blockhistory_f;

constexpr int32_t kMaxBlock = blockhistory_f::kMaxBlock;

// Everything written to a line, with the rule for what it still holds: samples before `validFrom`
// read 0 (a mute or a resize dropped them).
struct Timeline
{
    std::vector<float> samples;
    std::size_t validFrom = 0;

    float at (std::ptrdiff_t index) const
    {
        return index >= static_cast<std::ptrdiff_t> (validFrom) ? samples[static_cast<std::size_t> (index)] : 0.0f;
    }
};

// Block sizes from 1 to kMaxBlock in an order that lands blocks on every position of a ring.
class BlockSizes
{
public:
    int32_t next() { return std::uniform_int_distribution<int32_t> (1, kMaxBlock) (random); }

private:
    std::mt19937 random { 3 };
};

std::vector<float> ramp (float first, int32_t n)
{
    std::vector<float> block (static_cast<std::size_t> (n));
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = first + static_cast<float> (i);
    return block;
}

// Writes n samples that continue the timeline's count, so that every sample is distinct.
void writeNext (blockhistory_f& line, Timeline& timeline, int32_t n)
{
    const std::vector<float> block = ramp (static_cast<float> (timeline.samples.size() + 1), n);
    line.write (block.data(), n);
    timeline.samples.insert (timeline.samples.end(), block.begin(), block.end());
}

// For the block just written (n samples), each age's window against the timeline.
void expectWindows (const blockhistory_f& line, const Timeline& timeline, int32_t n, int32_t ageStep, const std::string& where)
{
    const auto start = static_cast<std::ptrdiff_t> (timeline.samples.size()) - n;
    std::vector<int32_t> ages;
    for (int32_t age = 0; age < line.size(); age += ageStep)
        ages.push_back (age);
    ages.push_back (line.size());
    // The windows looked up all at once, some in groups of lanes, are the same.
    std::vector<int32_t> positions (ages.size());
    line.windowPositions (ages.data(), static_cast<int32_t> (ages.size()), positions.data());
    for (std::size_t k = 0; k < ages.size(); ++k)
        ASSERT_EQ (line.ring() + positions[k], line.window (ages[k])) << where << ", age " << ages[k];
    for (const int32_t age : ages)
    {
        const float* window = line.window (age);
        for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ (window[i], timeline.at (start + i - age)) << where << ", age " << age << ", element " << i;
    }
}

// Before a block is written, for each age, the samples its first elements will see at that age.
void expectPending (const blockhistory_f& line, const Timeline& timeline, int32_t ageStep, const std::string& where)
{
    const auto next = static_cast<std::ptrdiff_t> (timeline.samples.size());
    for (int32_t age = 1; age <= line.size(); age += ageStep)
    {
        const float* pending = line.pending (age);
        for (int32_t i = 0; i < std::min (age, kMaxBlock); ++i)
            ASSERT_EQ (pending[i], timeline.at (next + i - age)) << where << ", age " << age << ", element " << i;
    }
}

// Blocks of every size land at every position of the ring, also across its end and its mirror.
TEST (Blockhistory, WindowsHoldEverySampleOfEveryAgeAcrossTheRingsEnd)
{
    struct Case
    {
        int32_t length;
        int32_t ageStep;
    };
    for (const Case& c : { Case { 1, 1 }, { 2, 1 }, { 9, 1 }, { 255, 1 }, { 300, 1 }, { 4000, 37 } })
    {
        blockhistory_f line ("history");
        line.setsize (c.length);
        Timeline timeline;
        BlockSizes sizes;
        for (int32_t written = 0; written < 3 * (c.length + 2 * kMaxBlock);)
        {
            const int32_t n = sizes.next();
            expectPending (line, timeline, c.ageStep, "length " + std::to_string (c.length));
            writeNext (line, timeline, n);
            written += n;
            expectWindows (line, timeline, n, c.ageStep, "length " + std::to_string (c.length));
            if (HasFatalFailure())
                return;
        }
    }
}

// Used as a delay of its length, the line plays what the plain delay line plays, through growing
// (zeros first, then the old content), shrinking (the newest content) and a reserve.
TEST (Blockhistory, ReadAtItsLengthItIsTheDelayOfThatLength)
{
    for (const bool reserved : { false, true })
    {
        blockhistory_f line ("delay");
        delay_f reference;
        if (reserved)
            line.reserve (700);
        BlockSizes sizes;
        float next = 1.0f;
        for (const int32_t length : { 5, 9, 2, 2, 300, 1, 640, 3 })
        {
            line.setsize (length);
            reference.setsize (length);
            for (int block = 0; block < 6; ++block)
            {
                const int32_t n = sizes.next();
                const std::vector<float> input = ramp (next, n);
                next += static_cast<float> (n);
                line.write (input.data(), n);
                const float* delayed = line.window (line.size());
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_EQ (delayed[i], reference.process (input[static_cast<std::size_t> (i)]))
                        << "length " << length << ", block " << block << ", element " << i << (reserved ? ", reserved" : "");
            }
        }
    }
}

TEST (Blockhistory, MuteSilencesEveryAgeAndNonPositiveSizesChangeNothing)
{
    blockhistory_f line ("history");
    line.setsize (20);
    Timeline timeline;
    writeNext (line, timeline, 30);
    line.setsize (0);
    line.setsize (-4);
    EXPECT_EQ (line.size(), 20);
    writeNext (line, timeline, 7);
    expectWindows (line, timeline, 7, 1, "after non-positive sizes");

    line.mute();
    timeline.validFrom = timeline.samples.size();
    writeNext (line, timeline, 50);
    expectWindows (line, timeline, 50, 1, "after mute");
}

// Within the reserve a resize allocates nothing, and the reserve changes nothing the line holds.
TEST (Blockhistory, AReserveKeepsTheContentAndResizesWithinItAllocateNothing)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    blockhistory_f line ("history");
    line.setsize (10);
    Timeline timeline;
    writeNext (line, timeline, 100);
    line.reserve (5000);
    EXPECT_EQ (line.size(), 10);
    EXPECT_EQ (line.getCapacity(), 5000);
    writeNext (line, timeline, 3);
    expectWindows (line, timeline, 3, 1, "after the reserve");

    long allocations = 0;
    for (const int32_t length : { 5000, 1, 4000, 37 })
    {
        const std::size_t kept = static_cast<std::size_t> (std::min (line.size(), length));
        {
            revozar::test::ScopedAllocationCounter counter;
            line.setsize (length);
            allocations += counter.count();
        }
        timeline.validFrom = std::max (timeline.validFrom, timeline.samples.size() - kept);
        writeNext (line, timeline, kMaxBlock);
        expectWindows (line, timeline, kMaxBlock, 13, "length " + std::to_string (length));
    }
    EXPECT_EQ (allocations, 0);
}

TEST (Blockhistory, AFailedResizeIsReportedAndLeavesTheLineAsItWas)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    struct Case
    {
        int32_t length;
        std::string message;
    };
    // The largest length is refused before any allocation: its ring would leave the int32 range.
    for (const Case& c : { Case { 5000, "delayline::setsize(5000) bad_alloc\n" },
                           { std::numeric_limits<int32_t>::max(), "delayline::setsize(2147483647) bad_alloc\n" } })
    {
        blockhistory_f line ("delayline");
        line.setsize (40);
        Timeline timeline;
        writeNext (line, timeline, 90);

        ::testing::internal::CaptureStderr();
        {
            revozar::test::ScopedAllocationFailure failure;
            EXPECT_THROW (line.setsize (c.length), std::bad_alloc);
            EXPECT_THROW (line.reserve (c.length), std::bad_alloc);
        }
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), c.message + c.message);
        EXPECT_EQ (line.size(), 40);
        writeNext (line, timeline, 20);
        expectWindows (line, timeline, 20, 1, c.message);
    }
}

} // namespace
