// The saturator's tanh against std::tanh. A sweep over all floats (every bit pattern from 0 to
// infinity) found the largest difference, 3.53e-7 of the value, at 0.00792478211; this test
// samples the range and checks that bound, well below -120 dB.

#include "processor/FastTanh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
constexpr double kLargestRelativeDifference = 3.6e-7;

float fastTanh (float x)
{
    return tanhOf (broadcast (x))[0];
}

double relativeDifference (float x)
{
    const double reference = std::tanh (x);
    return std::abs ((double) fastTanh (x) - reference) / std::abs (reference);
}

TEST (FastTanh, StaysWithinItsBoundOfStdTanhOverTheWholeRange)
{
    constexpr uint32_t smallestNormal = 0x00800000u, infinity = 0x7f800000u;
    constexpr uint32_t stride = 997; // a prime, so that every part of the mantissa is met

    double largest = relativeDifference (0.00792478211f);
    for (uint32_t bits = smallestNormal; bits < infinity; bits += stride)
    {
        const float x = std::bit_cast<float> (bits);
        largest = std::max (largest, relativeDifference (x));
        ASSERT_EQ (fastTanh (-x), -fastTanh (x)) << x;
    }

    EXPECT_LE (largest, kLargestRelativeDifference);
}

struct EdgeCase
{
    float input, output;
};

void PrintTo (const EdgeCase& c, std::ostream* os) { *os << "tanh (" << c.input << ") = " << c.output; }

class FastTanhEdges : public testing::TestWithParam<EdgeCase>
{
};

TEST_P (FastTanhEdges, AreTheSameAsStdTanh)
{
    const auto [input, output] = GetParam();
    EXPECT_EQ (fastTanh (input), output);
    EXPECT_EQ (std::signbit (fastTanh (input)), std::signbit (output));
}

INSTANTIATE_TEST_SUITE_P (Values,
                          FastTanhEdges,
                          testing::Values (EdgeCase { 0.0f, 0.0f },
                                           EdgeCase { -0.0f, -0.0f },
                                           EdgeCase { 9.5f, 1.0f },
                                           EdgeCase { -20.0f, -1.0f },
                                           EdgeCase { std::numeric_limits<float>::infinity(), 1.0f },
                                           EdgeCase { -std::numeric_limits<float>::infinity(), -1.0f }));

TEST (FastTanh, KeepsANaN)
{
    EXPECT_TRUE (std::isnan (fastTanh (std::numeric_limits<float>::quiet_NaN())));
}
} // namespace
