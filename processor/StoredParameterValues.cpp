/*
 * Keeps the parameter entries of a stored state in step with what the processor plays. On restore,
 * settle leaves every parameter with exactly one entry holding a value it plays; on save,
 * writePlayedValues overwrites entries whose value differs from the played one. Both walk the
 * parameter list captured at construction and find entries by their "id" property.
 * largestSavedXmlBytes gives every entry a 32-character value and measures the result, bounding
 * what saving can write. playedValue reads the tree's live atomic value on each call, so both
 * settling and saving use the value that plays at that moment.
 */
#include "processor/StoredParameterValues.h"

#include "processor/PlayableValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
const juce::Identifier kParameterType { "PARAM" };
const juce::Identifier kIdAttribute { "id" };
const juce::Identifier kValueAttribute { "value" };

// Longer than any text JUCE writes for a float (at most 23 characters, as "-0.00001234567890123457").
const juce::String kLongestValueText = juce::String::repeatedString ("0", 32);

// The float nearest to a stored number, so that a huge one ends at the range's end, not at infinity.
float nearestFloat (double value) noexcept
{
    // Clamping in double before the cast turns a stored number such as 1e300 into ±FLT_MAX instead
    // of float infinity.
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return (float) std::clamp (value, -largest, largest);
}
} // namespace

StoredParameterValues::StoredParameterValues (const juce::AudioProcessorValueTreeState& parameterTree)
    : tree (parameterTree)
{
    // The loops below dereference every element, so each processor parameter must be a
    // RangedAudioParameter for the cast to give non-null.
    for (auto* parameter : tree.processor.getParameters())
        parameters.add (dynamic_cast<juce::RangedAudioParameter*> (parameter));
}

float StoredParameterValues::playedValue (const juce::RangedAudioParameter& parameter) const noexcept
{
    // Reads the plain value by paramID at call time, so it reflects any change the host made since
    // the last call.
    return playableValue (parameter, tree.getRawParameterValue (parameter.paramID)->load());
}

float StoredParameterValues::settledValue (const juce::ValueTree& entry, const juce::RangedAudioParameter& parameter) const
{
    // A pointer rather than operator[] tells a missing property apart from one that is present.
    const auto* stored = entry.getPropertyPointer (kValueAttribute);
    if (stored == nullptr)
        return parameter.convertFrom0to1 (parameter.getDefaultValue());

    const auto value = (double) *stored;
    // NaN or infinity keeps the value that plays now rather than passing through nearestFloat.
    if (! std::isfinite (value))
        return playedValue (parameter);
    return playableValue (parameter, nearestFloat (value));
}

void StoredParameterValues::settle (juce::ValueTree& restored) const
{
    for (auto* parameter : parameters)
    {
        const juce::var id (parameter->paramID);
        // getChildWithProperty gives the first match. The backward loop removes later duplicates
        // without shifting indices it has yet to visit: with children [A id=x, B, C id=x], C is
        // removed and A kept.
        auto entry = restored.getChildWithProperty (kIdAttribute, id);
        for (int i = restored.getNumChildren(); --i >= 0;)
            if (restored.getChild (i)[kIdAttribute] == id && restored.getChild (i) != entry)
                restored.removeChild (i, nullptr);

        if (entry.isValid())
        {
            // The nullptr undo manager keeps settling out of any undo history.
            entry.setProperty (kValueAttribute, settledValue (entry, *parameter), nullptr);
            continue;
        }
        // A parameter with no entry gets one holding its current played value.
        restored.appendChild (juce::ValueTree (kParameterType, { { kIdAttribute, id }, { kValueAttribute, playedValue (*parameter) } }),
                              nullptr);
    }
}

void StoredParameterValues::writePlayedValues (juce::ValueTree& stateCopy) const
{
    for (auto* parameter : parameters)
    {
        // Relies on the state having been settled, so that each parameter already has an entry.
        auto entry = stateCopy.getChildWithProperty (kIdAttribute, parameter->paramID);
        const float played = playedValue (*parameter);
        const auto* stored = entry.getPropertyPointer (kValueAttribute);
        // The framework keeps a stored value that rounds to the played one; so does saving, which
        // keeps a restored state's bytes the same.
        if (stored == nullptr || ! juce::approximatelyEqual ((float) *stored, played))
            entry.setProperty (kValueAttribute, played, nullptr);
    }
}

std::size_t StoredParameterValues::largestSavedXmlBytes (const juce::ValueTree& settled) const
{
    // A deep copy, so the settled tree passed in is not altered.
    auto longest = settled.createCopy();
    for (auto* parameter : parameters)
        longest.getChildWithProperty (kIdAttribute, parameter->paramID).setProperty (kValueAttribute, kLongestValueText, nullptr);

    // As copyXmlToBinary writes it.
    juce::MemoryOutputStream text;
    longest.createXml()->writeTo (text, juce::XmlElement::TextFormat().singleLine());
    // Byte count of the single-line text, the figure callers compare against a size limit.
    return text.getDataSize();
}
