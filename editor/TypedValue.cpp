/*
 * Formats a value as fixed-notation text with a unit, and reads a typed entry by keeping only
 * number characters before parsing; clamping to a range is a separate call.
 */
#include "editor/TypedValue.h"

namespace revozar::typedvalue
{
namespace
{
const juce::String acceptedCharacters { "0123456789.-" };
const juce::String digits { "0123456789" };
} // namespace

juce::String valueText (double value, int decimals, const juce::String& suffix)
{
    return juce::String (value, decimals, false) + suffix;
}

std::optional<float> parseEntry (const juce::String& entry)
{
    const auto kept = entry.retainCharacters (acceptedCharacters);
    // A lone "-" or "." has no digit and would otherwise read as 0.
    if (! kept.containsAnyOf (digits))
        return std::nullopt;
    return kept.getFloatValue();
}

float limitToRange (float number, double minimum, double maximum)
{
    return juce::jlimit ((float) minimum, (float) maximum, number);
}
} // namespace revozar::typedvalue
