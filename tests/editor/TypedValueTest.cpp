// What a value label reads out, and how a typed entry becomes a number.

#include <gtest/gtest.h>

#include "editor/TypedValue.h"

namespace
{
using namespace revozar::typedvalue;

// The decimals are fixed whatever the value's size: 1.234 rounds to "1.23", 0.004 to "0.00", and
// 20000 gets no thousands separator. The suffix is appended as given, leading space included.
TEST (ValueText, HasTwoDecimalsAndTheUnitWhateverTheValue)
{
    struct Case
    {
        double value;
        const char* suffix;
        const char* text;
    };
    for (const auto& c : { Case { 1.5, " s", "1.50 s" },
                           Case { -12.5, " dB", "-12.50 dB" },
                           Case { 150.0, " ms", "150.00 ms" },
                           Case { 20000.0, " Hz", "20000.00 Hz" },
                           Case { 0.004, " x", "0.00 x" },
                           Case { 1.234, " s", "1.23 s" } })
        EXPECT_EQ (valueText (c.value, 2, c.suffix), c.text) << c.value;
}

// Commas, letters, spaces and plus signs are dropped before the number is read, so "1,5" reads 15,
// "1e3" reads 13 and " 1 000 Hz" reads 1000. Reading stops at a second full stop ("1.2.3" gives
// 1.2) or at a minus after digits ("5-3" gives 5). "--3" reads 0.
TEST (TypedEntry, KeepsOnlyDigitsFullStopsAndMinusSigns)
{
    struct Case
    {
        const char* entry;
        float number;
    };
    for (const auto& c : { Case { "2.5 s", 2.5f },
                           Case { "2.5", 2.5f },
                           Case { "-12 dB", -12.0f },
                           Case { "1,5", 15.0f },
                           Case { "1e3", 13.0f },
                           Case { "1.2.3", 1.2f },
                           Case { "5-3", 5.0f },
                           Case { "--3", 0.0f },
                           Case { "+7", 7.0f },
                           Case { " 1 000 Hz", 1000.0f },
                           Case { "1.234", 1.234f },
                           Case { ".5", 0.5f } })
    {
        const auto number = parseEntry (c.entry);
        ASSERT_TRUE (number.has_value()) << c.entry;
        EXPECT_FLOAT_EQ (*number, c.number) << c.entry;
    }
}

// Without a digit the result is an empty optional, even when a minus sign or full stop is present.
TEST (TypedEntry, WithoutAnyDigitHoldsNoNumber)
{
    for (const auto* entry : { "", "abc", "-", ".", "-.", "Decay", "Space Size" })
        EXPECT_FALSE (parseEntry (entry).has_value()) << '"' << entry << '"';
}

// Values outside the range go to the nearer bound and values inside are unchanged. The bounds
// themselves count as inside, as 0.02 in [0.02, 5] shows.
TEST (TypedEntry, IsLimitedToTheControlsRange)
{
    struct Case
    {
        float number;
        double minimum, maximum;
        float limited;
    };
    for (const auto& c : { Case { 500.0f, 0.0, 100.0, 100.0f },
                           Case { 15.0f, 0.1, 12.0, 12.0f },
                           Case { 0.0f, 0.1, 12.0, 0.1f },
                           Case { -30.0f, -24.0, 24.0, -24.0f },
                           Case { 0.02f, 0.02, 5.0, 0.02f },
                           Case { 13.0f, 10.0, 1200.0, 13.0f } })
        EXPECT_EQ (limitToRange (c.number, c.minimum, c.maximum), c.limited) << c.number;
}
} // namespace
