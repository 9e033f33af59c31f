// The layout table: every design rectangle halves to its pixel rectangle in the 800 x 400 window.

#include <gtest/gtest.h>

#include <set>

#include "editor/EditorLayout.h"

namespace
{
using revozar::layout::layoutTable;
using revozar::layout::Page;

// One expected row: the table's member name and page, and the integer window rectangle that its
// design rectangle must convert to.
struct ExpectedPlace
{
    const char* memberName;
    Page page;
    juce::Rectangle<int> pixels;
};

// The window rectangles, in table order.
const ExpectedPlace expectedPlaces[] {
    { "focusStrengthSlider", Page::front, { 100, 147, 53, 53 } },
    { "focusRecoverySlider", Page::front, { 100, 241, 53, 53 } },
    { "preDelaySlider", Page::front, { 251, 241, 53, 53 } },
    { "decaySlider", Page::front, { 328, 149, 145, 145 } },
    { "diffusionSlider", Page::front, { 495, 241, 53, 53 } },
    { "colorAirSlider", Page::front, { 646, 147, 53, 53 } },
    { "colorWarmthSlider", Page::front, { 646, 241, 53, 53 } },
    { "focusStrengthLabel", Page::front, { 77, 206, 100, 16 } },
    { "focusRecoveryLabel", Page::front, { 77, 300, 100, 16 } },
    { "preDelayLabel", Page::front, { 228, 300, 100, 16 } },
    { "decayLabel", Page::front, { 350, 300, 100, 16 } },
    { "diffusionLabel", Page::front, { 472, 300, 100, 16 } },
    { "colorAirLabel", Page::front, { 623, 206, 100, 16 } },
    { "colorWarmthLabel", Page::front, { 623, 300, 100, 16 } },
    { "inputGainSlider", Page::front, { 95, 354, 145, 15 } },
    { "mixSlider", Page::front, { 326, 354, 145, 15 } },
    { "outputGainSlider", Page::front, { 558, 354, 145, 15 } },
    { "inputGainLabel", Page::front, { 139, 373, 59, 16 } },
    { "mixLabel", Page::front, { 371, 373, 59, 16 } },
    { "outputGainLabel", Page::front, { 602, 373, 59, 16 } },
    { "algorithmBox", Page::front, { 275, 94, 250, 40 } },
    { "roomSizeSlider", Page::advanced, { 101, 134, 53, 53 } },
    { "widthSlider", Page::advanced, { 101, 241, 53, 53 } },
    { "dampingHiFreqSlider", Page::advanced, { 237, 134, 53, 53 } },
    { "dampingHiMultSlider", Page::advanced, { 237, 241, 53, 53 } },
    { "dampingLoFreqSlider", Page::advanced, { 373, 134, 53, 53 } },
    { "dampingLoMultSlider", Page::advanced, { 373, 241, 53, 53 } },
    { "modRateSlider", Page::advanced, { 510, 134, 53, 53 } },
    { "modDepthSlider", Page::advanced, { 510, 241, 53, 53 } },
    { "eqHiCutSlider", Page::advanced, { 646, 134, 53, 53 } },
    { "eqLoCutSlider", Page::advanced, { 646, 241, 53, 53 } },
    { "roomSizeLabel", Page::advanced, { 78, 193, 100, 16 } },
    { "widthLabel", Page::advanced, { 78, 300, 100, 16 } },
    { "dampingHiFreqLabel", Page::advanced, { 214, 193, 100, 16 } },
    { "dampingHiMultLabel", Page::advanced, { 214, 300, 100, 16 } },
    { "dampingLoFreqLabel", Page::advanced, { 350, 193, 100, 16 } },
    { "dampingLoMultLabel", Page::advanced, { 350, 300, 100, 16 } },
    { "modRateLabel", Page::advanced, { 486, 193, 100, 16 } },
    { "modDepthLabel", Page::advanced, { 486, 300, 100, 16 } },
    { "eqHiCutLabel", Page::advanced, { 622, 193, 100, 16 } },
    { "eqLoCutLabel", Page::advanced, { 622, 300, 100, 16 } },
};

// Compares the table with expectedPlaces by position, so a reordered table fails even if every
// rectangle in it is right.
TEST (EditorLayout, EveryRowHalvesToItsPixelRectangle)
{
    // Checking the sizes first keeps the indexed loop from reading past the end of either array.
    ASSERT_EQ (std::size (expectedPlaces), layoutTable.size());
    for (size_t i = 0; i < layoutTable.size(); ++i)
    {
        const auto& entry = layoutTable[i];
        const auto& expected = expectedPlaces[i];
        // Rows are numbered from 1 in the trace, with the member name added, so a failure names
        // its row.
        SCOPED_TRACE (::testing::Message() << "row " << i + 1 << " " << expected.memberName);
        EXPECT_EQ (entry.memberName, expected.memberName);
        EXPECT_EQ (entry.page, expected.page);
        EXPECT_EQ (revozar::layout::toWindowPixels (entry.design), expected.pixels);
    }
}

TEST (EditorLayout, HalvesRoundToTheEvenNeighbour)
{
    // Each case sets only the design x coordinate, with the other fields zero, and checks the x of
    // the converted rectangle.
    struct Case
    {
        float design;
        int pixels;
    };
    // 33 -> 16.5 -> 16 (labels are 16 px high, not 17); 655 -> 327.5 -> 328; 707 -> 353.5 -> 354.
    for (const auto [design, pixels] : { Case { 33.0f, 16 }, { 655.0f, 328 }, { 707.0f, 354 }, { 117.5f, 59 } })
        EXPECT_EQ (revozar::layout::toWindowPixels ({ design, 0.0f, 0.0f, 0.0f }).getX(), pixels) << design;
}

TEST (EditorLayout, EveryPlaceAndHotSpotLiesInsideTheWindow)
{
    // JUCE's contains accepts a rectangle that touches the far edges, so a place ending exactly at
    // the window border still passes.
    const juce::Rectangle<int> window (0, 0, revozar::layout::windowWidth, revozar::layout::windowHeight);
    for (const auto& entry : layoutTable)
        EXPECT_TRUE (window.contains (revozar::layout::toWindowPixels (entry.design))) << entry.memberName;
    // The page button's hot spots are not rows of the table, so each page's hot spot is checked on
    // its own.
    for (const auto page : { Page::front, Page::advanced })
        EXPECT_TRUE (window.contains (revozar::layout::pageButtonBounds (page)));
}

TEST (EditorLayout, NoTwoControlsOfAPageOverlapAndNoneUnderThePageButton)
{
    // Starting j after i visits each pair of rows once; rows on different pages may overlap, since
    // the two pages are not shown together.
    for (size_t i = 0; i < layoutTable.size(); ++i)
    {
        const auto a = revozar::layout::toWindowPixels (layoutTable[i].design);
        // Each row must also stay clear of its own page's button, so the button and a control
        // never share pixels.
        EXPECT_FALSE (a.intersects (revozar::layout::pageButtonBounds (layoutTable[i].page)))
            << layoutTable[i].memberName;
        for (size_t j = i + 1; j < layoutTable.size(); ++j)
            if (layoutTable[i].page == layoutTable[j].page)
                EXPECT_FALSE (a.intersects (revozar::layout::toWindowPixels (layoutTable[j].design)))
                    << layoutTable[i].memberName << " and " << layoutTable[j].memberName;
    }
}

} // namespace
