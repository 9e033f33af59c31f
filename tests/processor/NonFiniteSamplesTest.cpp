/*
 * Tests the check that finds NaN and infinite samples, and the pass that silences them. Detection
 * is tried with each of four bad values at every position of lengths just under, at and over 16
 * and 32, and also a length of 1 and of 100. Every clean run must pass unflagged. Silencing must
 * zero exactly the bad samples and leave every other sample's bit pattern as it was, negative zero
 * and subnormals included.
 */
#include "processor/NonFiniteSamples.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// Finite extremes that must not count: the largest float, the smallest normal and subnormal
// magnitudes and negative zero.
std::vector<float> finiteExtremes (int length)
{
    constexpr float extremes[] = { std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
                                   -0.0f, 1.0f };
    std::vector<float> samples ((size_t) length);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = extremes[i % std::size (extremes)];
    return samples;
}

TEST (NonFiniteSamples, AreFoundAtEveryPositionOfEveryLength)
{
    constexpr float bad[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

    for (int length : { 1, 15, 16, 17, 33, 100 })
    {
        auto samples = finiteExtremes (length);
        ASSERT_FALSE (hasNonFiniteSample (samples.data(), length)) << "length " << length;

        for (int position = 0; position < length; ++position)
            for (float value : bad)
            {
                // A fresh copy for each position and value, so each check sees exactly one bad
                // sample.
                auto dirty = samples;
                dirty[(size_t) position] = value;
                ASSERT_TRUE (hasNonFiniteSample (dirty.data(), length)) << "length " << length << ", position " << position;
            }
    }
}

TEST (NonFiniteSamples, AreSilencedAndEverythingElseStays)
{
    const auto clean = finiteExtremes (40);
    juce::AudioBuffer<float> buffer (2, 40);
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, clean.data(), 40);
    buffer.setSample (1, 3, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 39, -std::numeric_limits<float>::infinity());

    silenceNonFiniteSamples (buffer);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 40; ++i)
        {
            const bool wasBad = c == 1 && (i == 3 || i == 39);
            const float expected = wasBad ? 0.0f : clean[(size_t) i];
            // Bit patterns are compared because a float comparison counts -0.0 equal to 0.0, and
            // the silencer must not change the sign of a clean zero.
            ASSERT_EQ (std::bit_cast<uint32_t> (buffer.getSample (c, i)), std::bit_cast<uint32_t> (expected)) << c << ", " << i;
        }
}
} // namespace
