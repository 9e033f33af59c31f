#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Drawing steps that both rotary knobs share.
namespace revozar::knob
{
// The red of both knobs' discs.
inline constexpr const char* discColour = "FF8e0503";

// The point at a distance from a centre in the rotary convention: 0 points up, clockwise.
inline juce::Point<float> pointAtAngle (juce::Point<float> centre, float distance, float angle)
{
    const auto fromRight = angle - juce::MathConstants<float>::halfPi;
    return { centre.x + distance * std::cos (fromRight), centre.y + distance * std::sin (fromRight) };
}

inline void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float fromAngle,
                       float toAngle, juce::Colour colour, float lineWidth)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (lineWidth, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
}

inline void fillCircle (juce::Graphics& g, juce::Point<float> centre, float diameter, juce::Colour colour)
{
    g.setColour (colour);
    g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
}

// The background arc over the whole travel, then the value arc, which a disabled knob leaves out.
inline void strokeValueArcs (juce::Graphics& g, const juce::Slider& slider, juce::Point<float> centre,
                             float radius, float startAngle, float endAngle, float valueAngle,
                             float lineWidth)
{
    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    strokeArc (g, centre, radius, startAngle, endAngle, outline, lineWidth);
    if (slider.isEnabled())
        strokeArc (g, centre, radius, startAngle, valueAngle, fill, lineWidth);
}

// Knob geometry inside an area shrunk by 10 pixels on every side.
struct ArcArea
{
    juce::Point<float> centre;
    float shortSide;
};

inline ArcArea arcAreaOf (int x, int y, float width, float height)
{
    constexpr float margin = 10.0f;
    const auto areaWidth = juce::jmax (0.0f, width - 2.0f * margin);
    const auto areaHeight = juce::jmax (0.0f, height - 2.0f * margin);
    return { { (float) x + margin + areaWidth / 2.0f, (float) y + margin + areaHeight / 2.0f },
             juce::jmin (areaWidth, areaHeight) };
}

inline constexpr float maxLineWidth = 8.0f;
} // namespace revozar::knob
