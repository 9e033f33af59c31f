/*
 * Tests the Saturator stage. The drive table checks how a percentage maps to an enabled flag and a
 * linear drive target, and the shape rows check the static curve. Other tests cover the glide of
 * the current drive toward its target, an exact pass-through while the stage is disabled, and that
 * a block longer than the prepared size gives the same samples as feeding it in pieces. A final
 * test checks that process does not allocate while the drive keeps moving. Each test prepares its
 * own Saturator before setDrive and process.
 */
#include "processor/Saturator.h"

#include "tests/processor/StageTestSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using revozar::test::allFinite;

// One row of the drive table: the percentage given to setDrive, and the enabled flag and linear
// drive target expected after it.
struct DriveCase
{
    float percent;
    bool enabled;
    float driveTarget;
};

void PrintTo (const DriveCase& c, std::ostream* os) { *os << "drive " << c.percent << " %"; }

class SaturatorDrive : public testing::TestWithParam<DriveCase>
{
};

TEST_P (SaturatorDrive, EnablesAboveOneTenthPercentWithDriveUpTo12dB)
{
    const auto [percent, enabled, driveTarget] = GetParam();
    Saturator saturator;
    saturator.prepare (48000.0, 512, 2);
    saturator.setDrive (percent);

    EXPECT_EQ (saturator.isEnabled(), enabled);
    EXPECT_NEAR (saturator.getDriveTarget(), driveTarget, 1.0e-4f);
}

// The targets follow 12 dB at 100 %, as gain 10^(dB/20): 50 % is 6 dB (about 1.99526) and 100 % is
// about 3.98107. 250 % gives the same target as 100 %, and -5 % the same as 0 %. 0.1 % (1.00138)
// is still disabled while 0.11 % is enabled, so the stage turns on only strictly above 0.1 %.
INSTANTIATE_TEST_SUITE_P (Percent,
                          SaturatorDrive,
                          testing::Values (DriveCase { 0.0f, false, 1.0f },
                                           DriveCase { -5.0f, false, 1.0f },
                                           DriveCase { 0.1f, false, 1.00138f },
                                           DriveCase { 0.11f, true, 1.0015f }, // +0.0132 dB
                                           DriveCase { 50.0f, true, 1.99526f },
                                           DriveCase { 100.0f, true, 3.98107f },
                                           DriveCase { 250.0f, true, 3.98107f }));

struct ShapeCase
{
    float input;
    float output;
};

void PrintTo (const ShapeCase& c, std::ostream* os) { *os << "shape (" << c.input << ") = " << c.output; }

class SaturatorShape : public testing::TestWithParam<ShapeCase>
{
};

TEST_P (SaturatorShape, IsTanhOfTheSoftenedSquare)
{
    EXPECT_NEAR (Saturator::shape (GetParam().input), GetParam().output, 1.0e-4f);
}

// The rows are odd-symmetric, 0 maps to 0, 1 maps to tanh (1) (about 0.7616), and 4 must land
// within 1e-4 of 1.
INSTANTIATE_TEST_SUITE_P (Values,
                          SaturatorShape,
                          testing::Values (ShapeCase { 1.0f, 0.7616f },
                                           ShapeCase { -1.0f, -0.7616f },
                                           ShapeCase { 0.5f, 0.4321f },
                                           ShapeCase { -0.5f, -0.4321f },
                                           ShapeCase { 0.0f, 0.0f },
                                           ShapeCase { 4.0f, 1.0f }));

TEST (Saturator, DriveGlidesOverTwoMillisecondsInStereoAsInMono)
{
    // 2 ms at 48 kHz are 96 input frames, 192 oversampled ones, whatever the channel count.
    for (const int channels : { 1, 2 })
    {
        Saturator saturator;
        saturator.prepare (48000.0, 512, channels);
        juce::AudioBuffer<float> block (channels, 48);
        block.clear();
        saturator.setDrive (50.0f);
        // Four 48-frame blocks make 192 frames, which outlast the 96-frame glide, so the drive has
        // settled before the jump to 100 % is measured.
        for (int n = 0; n < 4; ++n)
            saturator.process (block);
        const auto start = saturator.getCurrentDrive();
        ASSERT_EQ (start, saturator.getDriveTarget());

        saturator.setDrive (100.0f);
        const auto target = saturator.getDriveTarget();
        saturator.process (block);
        // One 48-frame block covers half of the 96-frame glide, so the drive should sit halfway
        // between the 50 % and 100 % targets.
        EXPECT_NEAR (saturator.getCurrentDrive(), start + (target - start) * 0.5f, 1.0e-4f) << channels << " channels";

        saturator.process (block);
        // The second block completes the 96 frames, and the glide must end exactly on the target,
        // not merely near it.
        EXPECT_EQ (saturator.getCurrentDrive(), target) << channels << " channels";
    }
}

TEST (Saturator, DisabledLeavesTheBufferUntouched)
{
    Saturator saturator;
    saturator.prepare (48000.0, 256, 2);
    // 0.1 % is the highest row the drive table still expects to be disabled, so the noise must
    // come back unchanged bit for bit.
    saturator.setDrive (0.1f);

    std::mt19937 random (1);
    juce::AudioBuffer<float> block (2, 256);
    revozar::test::fillNoise (block, random);
    const juce::AudioBuffer<float> original (block);

    saturator.process (block);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (block.getSample (c, i), original.getSample (c, i));
}

TEST (Saturator, BlockLongerThanPreparedIsProcessedInPiecesThatFit)
{
    constexpr int prepared = 64;
    constexpr int longBlock = 1000;

    Saturator whole;
    Saturator inPieces;
    for (auto* s : { &whole, &inPieces })
    {
        s->prepare (48000.0, prepared, 2);
        s->setDrive (80.0f);
    }

    std::mt19937 random (2);
    juce::AudioBuffer<float> block (2, longBlock);
    revozar::test::fillNoise (block, random, 0.8f);
    juce::AudioBuffer<float> reference (block);

    whole.process (block);

    // 1000 frames make 15 pieces of 64 and a last piece of 40. Each piece refers to the samples of
    // reference, so processing it writes into reference in place, ready for the sample-by-sample
    // comparison below.
    for (int start = 0; start < longBlock; start += prepared)
    {
        const auto length = std::min (prepared, longBlock - start);
        juce::AudioBuffer<float> piece (reference.getArrayOfWritePointers(), 2, start, length);
        inPieces.process (piece);
    }

    ASSERT_TRUE (allFinite (block));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < longBlock; ++i)
            ASSERT_EQ (block.getSample (c, i), reference.getSample (c, i)) << c << ", " << i;
}

TEST (Saturator, ProcessNeverAllocatesWhileTheDriveMoves)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();

    Saturator saturator;
    saturator.prepare (48000.0, 512, 2);
    juce::AudioBuffer<float> block (2, 512);
    std::mt19937 random (4);

    // Counting starts after prepare and the buffer allocation, so only the noise fill, setDrive
    // and process calls in the loop are counted.
    revozar::test::ScopedAllocationCounter counter;

    for (int n = 0; n < 40; ++n)
    {
        // Switching between 100 % and 20 % on every block keeps a glide running inside each
        // counted call.
        saturator.setDrive (n % 2 == 0 ? 100.0f : 20.0f);
        revozar::test::fillNoise (block, random, 0.5f);
        saturator.process (block);
    }

    EXPECT_EQ (counter.count(), 0);
}

} // namespace
