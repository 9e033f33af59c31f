#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The small rotary knobs: a dark-red disc with a thin white rim and a white dot marking the value.
class DotKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DotKnobLookAndFeel();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

private:
    const juce::Colour knobColour;
    const float outlineThickness;
    const float arcInsetFactor;
    const float thumbSizeFactor;
};
