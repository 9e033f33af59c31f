/*
 * Checks RememberedConversion, a callable that takes a setting and a conversion function. It runs
 * the conversion only when the setting's bits differ from the last one converted, and otherwise
 * returns the result it remembered. Each case feeds a sequence of settings through one instance
 * with a counting doubler, then compares the number of calls.
 */
#include "processor/RememberedConversion.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// A setting converts again exactly when it differs, bit for bit, from the one converted last.
struct ConversionCase
{
    const char* name;
    std::vector<float> settings;
    // How many times the conversion function must run across the whole sequence.
    int conversions;
};

void PrintTo (const ConversionCase& c, std::ostream* os) { *os << c.name; }

// 0.0 and -0.0 compare equal but differ in their bits, so both convert. The two NaNs compare
// unequal but share their bits, so the second one reuses the first result.
const ConversionCase kCases[] = {
    { "SameSettingOnce", { 3.0f, 3.0f, 3.0f }, 1 },
    { "EveryChange", { 3.0f, 4.0f, 3.0f }, 3 },
    { "ZeroOfTheOtherSign", { 0.0f, -0.0f }, 2 },
    { "NaNAfterNaN", { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() }, 1 },
};

class RememberedConversionCase : public testing::TestWithParam<ConversionCase>
{
};

TEST_P (RememberedConversionCase, ConvertsOnlyChangedSettings)
{
    RememberedConversion remembered;
    int conversions = 0;
    const auto twice = [&] (float setting)
    {
        ++conversions;
        return setting * 2.0f;
    };

    for (const float setting : GetParam().settings)
    {
        const float result = remembered (setting, twice);
        // setting == setting is false only for NaN, whose doubled result EXPECT_EQ could never
        // match.
        if (setting == setting)
            EXPECT_EQ (result, setting * 2.0f);
    }
    EXPECT_EQ (conversions, GetParam().conversions);
}

INSTANTIATE_TEST_SUITE_P (Settings, RememberedConversionCase, testing::ValuesIn (kCases), [] (const auto& info) { return std::string (info.param.name); });
} // namespace
