/*
 * Checks the kAlgorithmPresets table, a std::array-like sequence of rows that each hold a name and
 * float columns. The tests check one row column by column and spot-check the row a new instance
 * starts from. They also check that five columns hold the same value in every row, and that the
 * rows come in consecutive triples whose main settings grow strictly from small to large.
 */
#include "processor/AlgorithmPresets.h"

#include <gtest/gtest.h>

namespace
{
// Each column of row 16 is compared with exact float equality, so any edit to its literals fails
// here.
TEST (AlgorithmPresets, DrumPlateMHoldsItsRow)
{
    const auto& row = kAlgorithmPresets[16];

    EXPECT_EQ (row.name, "Drum Plate M");
    EXPECT_EQ (row.roomSize, 0.38f);
    EXPECT_EQ (row.decay, 1.9f);
    EXPECT_EQ (row.diffusion, 0.88f);
    EXPECT_EQ (row.preDelay, 12.0f);
    EXPECT_EQ (row.modDepth, 0.55f);
    EXPECT_EQ (row.modRate, 0.22f);
    EXPECT_EQ (row.width, 1.0f);
    EXPECT_EQ (row.dampingHiMult, 0.6f);
    EXPECT_EQ (row.dampingLoMult, 0.8f);
    EXPECT_EQ (row.dampingLoFreq, 80.0f);
    EXPECT_EQ (row.dampingHiFreq, 3000.0f);
    EXPECT_EQ (row.earlySend, 1.0f);
    EXPECT_EQ (row.earlyLvl, 1.0f);
    EXPECT_EQ (row.lateLvl, 1.0f);
    EXPECT_EQ (row.inHiCut, 16000.0f);
    EXPECT_EQ (row.inLoCut, 60.0f);
    EXPECT_EQ (row.eqHiCut, 14000.0f);
    EXPECT_EQ (row.eqLoCut, 60.0f);
    EXPECT_EQ (row.inDamp, 0.8f);
    EXPECT_EQ (row.tankDamp, 0.8f);
    EXPECT_EQ (row.outDamp, 0.75f);
    EXPECT_EQ (row.dcCut, 5.0f);
    EXPECT_EQ (row.spinDiff, 0.3f);
    EXPECT_EQ (row.spinLim, 3.0f);
    EXPECT_EQ (row.wander, 0.05f);

    // As parameters, in single precision.
    EXPECT_EQ (row.roomSize * 100.0f, 38.0f);
    // Percent-style parameters are the fraction times 100 in single precision, and these products
    // must land exactly on whole numbers, e.g. 0.88f * 100.0f == 88.0f.
    EXPECT_EQ (row.diffusion * 100.0f, 88.0f);
    EXPECT_EQ (row.modDepth * 100.0f, 55.0f);
}

// Row 0 is spot-checked only in the columns where it differs from row 16.
TEST (AlgorithmPresets, ClassicPlateSIsWhereANewInstanceStarts)
{
    const auto& row = kAlgorithmPresets[0];

    EXPECT_EQ (row.name, "Classic Plate S");
    EXPECT_EQ (row.decay, 1.4f);
    EXPECT_EQ (row.preDelay, 10.0f);
    EXPECT_EQ (row.inHiCut, 18000.0f);
    EXPECT_EQ (row.eqHiCut, 15000.0f);
    EXPECT_EQ (row.inDamp, 0.9f);
}

TEST (AlgorithmPresets, EveryRowSharesTheCommonColumns)
{
    // SCOPED_TRACE names the row in any failure, since the loop alone would not say which row
    // broke.
    for (const auto& row : kAlgorithmPresets)
    {
        SCOPED_TRACE (std::string (row.name));
        EXPECT_EQ (row.earlySend, 1.0f);
        EXPECT_EQ (row.earlyLvl, 1.0f);
        EXPECT_EQ (row.lateLvl, 1.0f);
        EXPECT_EQ (row.dampingHiFreq, 3000.0f);
        EXPECT_EQ (row.wander, 0.05f);
    }
}

TEST (AlgorithmPresets, EachFamilyGrowsFromSmallToLarge)
{
    // Triples start at indices 0, 3, 6 and so on, which relies on the table size being a multiple
    // of three.
    for (size_t first = 0; first < kAlgorithmPresets.size(); first += 3)
    {
        // Within a triple, the second row is compared with the first and the third with the
        // second, with strict greater-than on six columns.
        for (size_t size = first + 1; size < first + 3; ++size)
        {
            const auto& smaller = kAlgorithmPresets[size - 1];
            const auto& larger = kAlgorithmPresets[size];
            SCOPED_TRACE (std::string (larger.name));

            EXPECT_GT (larger.roomSize, smaller.roomSize);
            EXPECT_GT (larger.decay, smaller.decay);
            EXPECT_GT (larger.diffusion, smaller.diffusion);
            EXPECT_GT (larger.preDelay, smaller.preDelay);
            EXPECT_GT (larger.modDepth, smaller.modDepth);
            EXPECT_GT (larger.modRate, smaller.modRate);
        }
    }
}
} // namespace
