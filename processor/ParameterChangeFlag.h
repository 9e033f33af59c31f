#pragma once

#include "processor/RaisedFlag.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Raised on whatever thread changes one of the parameters it listens to, after the tree holds the
// new value, so that the audio thread reads those parameters again only in a block after a
// change: reading them all in every block costs a small block more than some of its filters.
class ParameterChangeFlag final : public juce::AudioProcessorValueTreeState::Listener, public RaisedFlag
{
public:
    // Raised at first: nothing has been read yet.
    ParameterChangeFlag() noexcept : RaisedFlag (true) {}

    void parameterChanged (const juce::String&, float) override { raise(); }
};
