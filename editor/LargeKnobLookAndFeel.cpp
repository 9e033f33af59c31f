/*
 * Paints the large knob in four layers: a red disc filling the component less 1 pixel all round,
 * then the shared background and value arcs, then a dot at the value angle on the arc, then a
 * white 1-pixel rim over the disc edge. Its default arc colours are fully transparent, so unless a
 * slider sets its own colours, only the dot marks the value.
 */
#include "editor/LargeKnobLookAndFeel.h"

#include "editor/KnobDrawing.h"

LargeKnobLookAndFeel::LargeKnobLookAndFeel()
{
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
}

void LargeKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosProportional, float rotaryStartAngle,
                                             float rotaryEndAngle, juce::Slider& slider)
{
    using namespace revozar::knob;
    constexpr float rimThickness = 1.0f;
    const auto w = (float) width;
    const auto h = (float) height;
    const juce::Rectangle<float> disc (1.0f, 1.0f, w - 2.0f, h - 2.0f);

    g.setColour (juce::Colour::fromString (discColour));
    g.fillEllipse (disc);

    const auto area = arcAreaOf (x, y, w, h);
    // A 120-pixel square gives a 100-pixel short side, a radius of about 45.5, a line width of min
    // (22.7, 8) = 8 and an arc radius of about 41.5. The dot is then 16 pixels across.
    const auto radius = area.shortSide / 2.2f;
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto lineWidth = juce::jmin (radius / 2.0f, maxLineWidth);
    const auto arcRadius = radius - lineWidth / 2.0f;

    strokeValueArcs (g, slider, area.centre, arcRadius, rotaryStartAngle, rotaryEndAngle, angle, lineWidth);

    fillCircle (g, pointAtAngle (area.centre, arcRadius, angle), 2.0f * lineWidth,
                slider.findColour (juce::Slider::thumbColourId));

    g.setColour (juce::Colours::white);
    g.drawEllipse (disc, rimThickness);
}

juce::Slider::SliderLayout LargeKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return juce::LookAndFeel_V4::getSliderLayout (slider);
}
