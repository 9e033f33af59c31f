#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A click target that draws nothing, so the skin's artwork shows where it sits.
class TransparentButton : public juce::Button
{
public:
    explicit TransparentButton (const juce::String& buttonName);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;
};
