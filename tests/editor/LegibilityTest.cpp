// What the user reads, measured on the display server's pixels: every row of the algorithm menu.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "processor/ParameterIds.h"
#include "tests/editor/EditorHarness.h"

namespace
{
using namespace revozar::test;

// WCAG's minimum contrast for normal text.
constexpr double minimumTextContrast = 4.5;

// WCAG 2 relative luminance and contrast ratio.
double relativeLuminance (juce::Colour colour)
{
    const auto linear = [] (juce::uint8 channel)
    {
        const auto c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (colour.getRed()) + 0.7152 * linear (colour.getGreen()) + 0.0722 * linear (colour.getBlue());
}

double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

juce::Colour mostCommonColour (const juce::Image& image, juce::Rectangle<int> area)
{
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];
    const auto most = std::max_element (counts.begin(), counts.end(),
                                        [] (const auto& a, const auto& b) { return a.second < b.second; });
    return juce::Colour (most->first);
}

// The text's contrast: its background is the area's commonest colour, its text the pixel that
// stands out most from that (the core of a glyph stroke).
double textContrastIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour& background)
{
    background = mostCommonColour (image, area);
    double most = 1.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = std::max (most, contrastRatio (image.getPixelAt (x, y), background));
    return most;
}

// Alike but for the slight differences of the skin's scaling at the edge of a repainted area.
bool alike (juce::Colour a, juce::Colour b)
{
    const auto near = [] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) <= 2; };
    return near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue());
}

// A window as the display server shows it, once the area shows what the window paints there.
juce::Image shownOnScreen (juce::Component& window, juce::Rectangle<int> area)
{
    const auto shows = [&] (const juce::Image& shown, const juce::Image& painted)
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                if (! alike (shown.getPixelAt (area.getX() + x, area.getY() + y), painted.getPixelAt (x, y)))
                    return false;
        return true;
    };

    const auto painted = window.createComponentSnapshot (area, true, 1.0f);
    juce::Image shown;
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        window.getPeer()->performAnyPendingRepaintsNow();
        runMessageLoopFor (5);
        shown = captureWindow (window);
        if (shows (shown, painted))
            break;
    }
    return shown;
}

void writeScreenshot (const juce::Image& image, const char* name)
{
    const juce::File folder (REVOZAR_SCREENSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

class Legibility : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        showInWindow();
    }
};

juce::Component* openMenuWindow (juce::Component& besides)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != &besides && window->isShowing())
            return window;
    return nullptr;
}

// Every row of the open algorithm menu, the highlighted one (the current algorithm) among them:
// text against its row's background at a contrast of at least 4.5 to 1.
TEST_F (Legibility, EveryRowOfTheAlgorithmMenuReadsClearly)
{
    setPlainValue (ParameterIds::verbAlgo, 16.0f); // Drum Plate M, which opens highlighted
    algorithmBoxOf (*editor).showPopup();
    runPendingMessages();
    auto* menu = openMenuWindow (*editor);
    ASSERT_NE (menu, nullptr);
    const auto shown = shownOnScreen (*menu, menu->getLocalBounds());
    writeScreenshot (shown, "algorithm-menu.png");

    const auto menuBackground = mostCommonColour (shown, shown.getBounds());
    int rowsSeen = 0, highlightedRows = 0;
    for (auto* row : menu->getChildren())
    {
        if (! shown.getBounds().contains (row->getBounds()))
            continue; // scrolled out of sight
        // Inside the menu's own outline.
        const auto text = row->getBounds().reduced (2, 1);
        juce::Colour background;
        EXPECT_GE (textContrastIn (shown, text, background), minimumTextContrast)
            << "row " << rowsSeen << " on " << background.toDisplayString (false);
        ++rowsSeen;
        highlightedRows += background != menuBackground ? 1 : 0;
    }
    EXPECT_GT (rowsSeen, 10);
    EXPECT_EQ (highlightedRows, 1);
}
} // namespace
