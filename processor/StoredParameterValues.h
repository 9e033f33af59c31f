#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>

// The parameter entries of the stored state: children of the root carrying a parameter's "id"
// and its plain "value". A stored state may hold no entry for a parameter, several, one without
// a value, or a value that is not a finite number or lies outside the parameter's range. Settled,
// every parameter has exactly one entry, with a value that it plays; saving writes the value
// each parameter plays, so what is saved is what plays and loads again unchanged.
class StoredParameterValues
{
public:
    explicit StoredParameterValues (const juce::AudioProcessorValueTreeState& parameterTree);

    // Before a restored tree replaces the state. Any child whose "id" names a parameter is an
    // entry for it, whatever its tag, as the framework connects it so; the first of them counts
    // and the later ones are removed. The entry's value becomes:
    // - the parameter's default when it has none;
    // - the value the parameter plays now when it is not a finite number (as saves from before
    //   this check may hold "nan"), and when there is no entry (which is appended);
    // - otherwise the value limited to the parameter's range.
    void settle (juce::ValueTree& restored) const;

    // Into a copy of the state about to be saved: the value each parameter plays, where the
    // entry's value is not already that value to within float rounding (a host may have set a
    // parameter to NaN, which plays as its default).
    void writePlayedValues (juce::ValueTree& stateCopy) const;

    // The length of the XML text that a settled state saves to when every parameter's value
    // takes the longest spelling a float can have: the most that saving it can ever write.
    std::size_t largestSavedXmlBytes (const juce::ValueTree& settled) const;

private:
    float playedValue (const juce::RangedAudioParameter& parameter) const noexcept;
    float settledValue (const juce::ValueTree& entry, const juce::RangedAudioParameter& parameter) const;

    const juce::AudioProcessorValueTreeState& tree;
    juce::Array<juce::RangedAudioParameter*> parameters;
};
