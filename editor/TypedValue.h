#pragma once

#include <optional>

#include <juce_core/juce_core.h>

// How a control's value label reads out a value, and how it reads a value the user typed.
namespace revozar::typedvalue
{
// The value in fixed notation with the given number of decimals, whatever the locale, then
// the unit: 1.5 with " s" reads "1.50 s".
juce::String valueText (double value, int decimals, const juce::String& suffix);

// The number in a committed entry. Only digits, full stops and minus signs count, in the order
// typed; the number ends where those stop forming one ("1.2.3" is 1.2, "5-3" is 5). An entry
// without any digit holds no number at all, so it must not move the parameter.
std::optional<float> parseEntry (const juce::String& entry);

// The number brought into a control's range, both ends taken in single precision.
float limitToRange (float number, double minimum, double maximum);
} // namespace revozar::typedvalue
