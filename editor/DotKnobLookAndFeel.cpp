/*
 * Paints the small rotary knobs: a filled disc first, then the value arcs and a dot at the current
 * angle over it, and the white rim stroked last so it lies on top. Layout is left to
 * LookAndFeel_V4.
 */
#include "editor/DotKnobLookAndFeel.h"

#include "editor/KnobDrawing.h"

DotKnobLookAndFeel::DotKnobLookAndFeel()
    : knobColour (juce::Colour::fromString (revozar::knob::discColour)),
      outlineThickness (1.0f),
      arcInsetFactor (0.1f),
      thumbSizeFactor (0.2f)
{
    // drawRotarySlider reads the thumb colour back from the slider for the dot, so a slider can
    // override it.
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
}

void DotKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPosProportional, float rotaryStartAngle,
                                           float rotaryEndAngle, juce::Slider& slider)
{
    using namespace revozar::knob;
    const auto w = (float) width;
    const auto h = (float) height;
    // The disc is inset by one pixel on each side so the 1-pixel rim, stroked on the disc's edge,
    // stays inside the component.
    const juce::Rectangle<float> disc (1.0f, 1.0f, w - 2.0f, h - 2.0f);

    g.setColour (knobColour);
    g.fillEllipse (disc);

    const auto area = arcAreaOf (x, y, w, h);
    const auto radius = area.shortSide / 2.5f;
    // Linear between the two angles: at position 0.5 the angle is midway.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto lineWidth = juce::jmin (radius / 2.0f, maxLineWidth);
    const auto arcRadius = radius - w * arcInsetFactor;

    strokeValueArcs (g, slider, area.centre, arcRadius, rotaryStartAngle, rotaryEndAngle, angle, lineWidth);

    fillCircle (g, pointAtAngle (area.centre, radius + 1.0f, angle), w * thumbSizeFactor,
                slider.findColour (juce::Slider::thumbColourId));

    g.setColour (juce::Colours::white);
    g.drawEllipse (disc, outlineThickness);
}

juce::Slider::SliderLayout DotKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return juce::LookAndFeel_V4::getSliderLayout (slider);
}
