/*
 * Holds the editor's control placements as one compile-time table: each entry names a member, its
 * page, the kind of control and a rectangle in 1600 x 800 design pixels. toWindowPixels halves a
 * rectangle for the 800 x 400 window, toDesignSpace doubles window pixels back, and entryFor looks
 * a member up by name while compiling. The page button's hot spot is the one place given directly
 * in window pixels.
 */
#pragma once

#include <array>
#include <stdexcept>
#include <string_view>

#include <juce_graphics/juce_graphics.h>

// Where the editor's controls sit. Positions are written in the skins' own 1600 x 800 pixels and
// halved for the 800 x 400 window; the skin painter reads the same table, so the artwork and the
// controls cannot drift apart.
namespace revozar::layout
{
// The two pages of the editor; every entry belongs to exactly one.
enum class Page
{
    front,
    advanced
};

// In the table, largeKnob is used by decaySlider alone and comboBox by algorithmBox alone.
enum class Kind
{
    knob,
    largeKnob,
    horizontalSlider,
    label,
    comboBox
};

struct DesignRect
{
    // Design pixels, with x and y the top-left corner, as juce::Rectangle takes them.
    float x, y, width, height;
};

struct LayoutEntry
{
    // The name entryFor matches against; it has to be unique, since the first match wins.
    std::string_view memberName;
    Page page;
    Kind kind;
    // Knob labels are 200 wide and centred under their knobs to within about a design pixel:
    // focusStrengthSlider's centre x is 200.8 + 53.4 = 254.2, its label's 154.1 + 100 = 254.1.
    DesignRect design;
};

inline constexpr int designWidth = 1600;
inline constexpr int designHeight = 800;
inline constexpr int windowWidth = 800;
inline constexpr int windowHeight = 400;
// The window sizes above hold only while this ratio stays 800 / 1600 = 400 / 800 = 0.5.
inline constexpr float designToWindow = 0.5f;

// Halves a design rectangle, each value rounded with halves going to the even neighbour.
inline juce::Rectangle<int> toWindowPixels (const DesignRect& r)
{
    // Example: focusStrengthSlider's {200.8, 294.5, 106.8, 106.8} becomes {100, 147, 53, 53}. Each
    // value is rounded on its own, so a right edge may differ by a pixel from the rounded sum.
    const auto halve = [] (float v) { return juce::roundToInt (v * designToWindow); };
    return { halve (r.x), halve (r.y), halve (r.width), halve (r.height) };
}

// The page button's hot spot, in window pixels, on each page.
inline juce::Rectangle<int> pageButtonBounds (Page page)
{
    // These are window pixels, unlike the table; toDesignSpace turns the front one into {1310, 26,
    // 272, 58}.
    return page == Page::front ? juce::Rectangle<int> { 655, 13, 136, 29 }
                               : juce::Rectangle<int> { 10, 13, 144, 29 };
}

inline juce::Rectangle<float> toDesignSpace (juce::Rectangle<int> windowPixels)
{
    // The inverse of toWindowPixels only up to its rounding: 100 window pixels become 200 design
    // pixels, so an x of 200.8 that was halved to 100 returns as 200, not 200.8.
    return windowPixels.toFloat() / designToWindow;
}

// In order: entries 1 to 21 belong to the Front page, 22 to 41 to the Advanced page.
inline constexpr std::array<LayoutEntry, 41> layoutTable { {
    { "focusStrengthSlider", Page::front, Kind::knob, { 200.8f, 294.5f, 106.8f, 106.8f } },
    { "focusRecoverySlider", Page::front, Kind::knob, { 200.8f, 481.4f, 106.8f, 106.8f } },
    { "preDelaySlider", Page::front, Kind::knob, { 502.4f, 481.4f, 106.8f, 106.8f } },
    { "decaySlider", Page::front, Kind::largeKnob, { 655.0f, 298.3f, 289.9f, 289.9f } },
    { "diffusionSlider", Page::front, Kind::knob, { 990.8f, 481.4f, 106.8f, 106.8f } },
    { "colorAirSlider", Page::front, Kind::knob, { 1291.8f, 294.5f, 106.8f, 106.8f } },
    { "colorWarmthSlider", Page::front, Kind::knob, { 1291.8f, 481.4f, 106.8f, 106.8f } },
    { "focusStrengthLabel", Page::front, Kind::label, { 154.1f, 412.2f, 200.0f, 33.0f } },
    { "focusRecoveryLabel", Page::front, Kind::label, { 154.1f, 599.2f, 200.0f, 33.0f } },
    { "preDelayLabel", Page::front, Kind::label, { 455.8f, 599.2f, 200.0f, 33.0f } },
    { "decayLabel", Page::front, Kind::label, { 700.0f, 599.2f, 200.0f, 33.0f } },
    { "diffusionLabel", Page::front, Kind::label, { 944.2f, 599.2f, 200.0f, 33.0f } },
    { "colorAirLabel", Page::front, Kind::label, { 1245.2f, 412.2f, 200.0f, 33.0f } },
    { "colorWarmthLabel", Page::front, Kind::label, { 1245.2f, 599.2f, 200.0f, 33.0f } },
    { "inputGainSlider", Page::front, Kind::horizontalSlider, { 189.4f, 707.0f, 290.0f, 30.0f } },
    { "mixSlider", Page::front, Kind::horizontalSlider, { 652.7f, 707.0f, 290.0f, 30.0f } },
    { "outputGainSlider", Page::front, Kind::horizontalSlider, { 1116.1f, 707.0f, 290.0f, 30.0f } },
    { "inputGainLabel", Page::front, Kind::label, { 277.9f, 745.4f, 117.5f, 33.0f } },
    { "mixLabel", Page::front, Kind::label, { 741.2f, 745.4f, 117.5f, 33.0f } },
    { "outputGainLabel", Page::front, Kind::label, { 1204.6f, 745.4f, 117.5f, 33.0f } },
    { "algorithmBox", Page::front, Kind::comboBox, { 550.0f, 187.8f, 500.0f, 80.0f } },
    { "roomSizeSlider", Page::advanced, Kind::knob, { 201.4f, 267.8f, 106.8f, 106.8f } },
    { "widthSlider", Page::advanced, Kind::knob, { 201.4f, 481.4f, 106.8f, 106.8f } },
    { "dampingHiFreqSlider", Page::advanced, Kind::knob, { 473.8f, 267.8f, 106.8f, 106.8f } },
    { "dampingHiMultSlider", Page::advanced, Kind::knob, { 473.8f, 481.4f, 106.8f, 106.8f } },
    { "dampingLoFreqSlider", Page::advanced, Kind::knob, { 746.6f, 267.8f, 106.8f, 106.8f } },
    { "dampingLoMultSlider", Page::advanced, Kind::knob, { 746.6f, 481.4f, 106.8f, 106.8f } },
    { "modRateSlider", Page::advanced, Kind::knob, { 1019.2f, 267.8f, 106.8f, 106.8f } },
    { "modDepthSlider", Page::advanced, Kind::knob, { 1019.2f, 481.4f, 106.8f, 106.8f } },
    { "eqHiCutSlider", Page::advanced, Kind::knob, { 1291.8f, 267.8f, 106.8f, 106.8f } },
    { "eqLoCutSlider", Page::advanced, Kind::knob, { 1291.8f, 481.4f, 106.8f, 106.8f } },
    { "roomSizeLabel", Page::advanced, Kind::label, { 155.1f, 385.8f, 200.0f, 33.0f } },
    { "widthLabel", Page::advanced, Kind::label, { 155.1f, 599.2f, 200.0f, 33.0f } },
    { "dampingHiFreqLabel", Page::advanced, Kind::label, { 427.6f, 385.8f, 200.0f, 33.0f } },
    { "dampingHiMultLabel", Page::advanced, Kind::label, { 427.6f, 599.2f, 200.0f, 33.0f } },
    { "dampingLoFreqLabel", Page::advanced, Kind::label, { 700.0f, 385.8f, 200.0f, 33.0f } },
    { "dampingLoMultLabel", Page::advanced, Kind::label, { 700.0f, 599.2f, 200.0f, 33.0f } },
    { "modRateLabel", Page::advanced, Kind::label, { 972.4f, 385.8f, 200.0f, 33.0f } },
    { "modDepthLabel", Page::advanced, Kind::label, { 972.4f, 599.2f, 200.0f, 33.0f } },
    { "eqHiCutLabel", Page::advanced, Kind::label, { 1244.9f, 385.8f, 200.0f, 33.0f } },
    { "eqLoCutLabel", Page::advanced, Kind::label, { 1244.9f, 599.2f, 200.0f, 33.0f } },
} };

// The entry of a member by name, looked up while compiling, so a misspelt name does not build.
consteval const LayoutEntry& entryFor (std::string_view memberName)
{
    // A linear scan at compile time; the first entry with the name is returned, as a reference
    // into the table, which lives for the whole program.
    for (const auto& entry : layoutTable)
        if (entry.memberName == memberName)
            return entry;
    // Reaching a throw in a consteval call stops compilation, which is how an unknown name fails
    // the build.
    throw std::out_of_range ("no layout entry");
}
} // namespace revozar::layout
