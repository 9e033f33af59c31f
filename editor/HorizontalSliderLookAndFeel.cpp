/*
 * Draws horizontal sliders as a grey track across the full width, a white track from the left edge
 * up to the value, and a white round thumb centred on the value. Every other slider style falls
 * back to the stock LookAndFeel_V4 drawing. The constructor's colours are defaults that findColour
 * returns unless a slider sets its own. The number from getSliderThumbRadius sets both the thumb
 * size drawn here and the base layout.
 */
#include "editor/HorizontalSliderLookAndFeel.h"

namespace
{
constexpr int thumbDiameter = 15;
constexpr float trackThickness = 2.0f;

// Strokes a straight 2-pixel line with rounded caps, so each end reaches about 1 pixel past its
// point.
void strokeTrack (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour)
{
    juce::Path track;
    track.startNewSubPath (from);
    track.lineTo (to);
    g.setColour (colour);
    g.strokePath (track, juce::PathStrokeType (trackThickness, juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
}
} // namespace

HorizontalSliderLookAndFeel::HorizontalSliderLookAndFeel()
{
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
    setColour (juce::Slider::backgroundColourId, juce::Colour::fromString ("FF8a8a8a"));
    setColour (juce::Slider::trackColourId, juce::Colours::white);
}

void HorizontalSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                    float sliderPos, float minSliderPos, float maxSliderPos,
                                                    juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only horizontal sliders are given this look; any other style keeps the stock drawing.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos,
                                                maxSliderPos, style, slider);
        return;
    }

    // Both tracks run along the vertical middle of the slider area: y 10 with height 20 gives a
    // centre line at 20.
    const auto centreY = (float) y + (float) height / 2.0f;
    const juce::Point<float> trackStart ((float) x, centreY);
    const juce::Point<float> trackEnd ((float) (x + width), centreY);
    const juce::Point<float> valuePoint (sliderPos, centreY);

    // The background goes first, so the value track paints over its left part up to sliderPos.
    strokeTrack (g, trackStart, trackEnd, slider.findColour (juce::Slider::backgroundColourId));
    strokeTrack (g, trackStart, valuePoint, slider.findColour (juce::Slider::trackColourId));

    const auto thumb = (float) getSliderThumbRadius (slider);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    // The 15 returned as the thumb radius is used here as the full width, giving a 15 by 15
    // circle.
    g.fillEllipse (juce::Rectangle<float> (thumb, thumb).withCentre (valuePoint));
}

int HorizontalSliderLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    return thumbDiameter;
}

juce::Slider::SliderLayout HorizontalSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return juce::LookAndFeel_V4::getSliderLayout (slider);
}
