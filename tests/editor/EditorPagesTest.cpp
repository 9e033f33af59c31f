// The two pages: the page button, "pageNum" from the host, a reopened window, and what each page
// shows on an offscreen snapshot and in a real window.

#include <gtest/gtest.h>

#include <BinaryData.h>

#include "editor/EditorLayout.h"
#include "processor/ParameterIds.h"
#include "tests/editor/EditorHarness.h"

namespace
{
using namespace revozar::test;
using revozar::layout::Page;
namespace id = ParameterIds;

const juce::Colour knobRed { 0xff8e0503 };

// Which page the window shows, judged from its children alone.
::testing::AssertionResult showsPage (juce::Component& editor, Page page)
{
    const auto front = page == Page::front;
    for (int control = 0; control < controlCount; ++control)
    {
        auto& slider = sliderOf (editor, control);
        const auto onFront = control < 7 || control >= 17;
        if (slider.isVisible() != (onFront == front) || labelOf (editor, control).isVisible() != slider.isVisible())
            return ::testing::AssertionFailure() << slider.getName() << " visible: " << slider.isVisible();
    }
    if (algorithmBoxOf (editor).isVisible() != front)
        return ::testing::AssertionFailure() << "algorithm box visible: " << algorithmBoxOf (editor).isVisible();
    auto& pageButton = pageButtonOf (editor);
    if (! pageButton.isVisible() || pageButton.getBounds() != revozar::layout::pageButtonBounds (page))
        return ::testing::AssertionFailure() << "page button at " << pageButton.getBounds().toString();
    return ::testing::AssertionSuccess();
}

juce::Image snapshotOf (juce::Component& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

// The skin of a page as the window draws it: scaled to 800 x 400.
juce::Image skinAsDrawn (Page page)
{
    const auto skin = page == Page::front
                          ? juce::ImageCache::getFromMemory (BinaryData::Revozar_Plate_Skin_Page_1_png,
                                                             BinaryData::Revozar_Plate_Skin_Page_1_pngSize)
                          : juce::ImageCache::getFromMemory (BinaryData::Revozar_Plate_Skin_Page_2_png,
                                                             BinaryData::Revozar_Plate_Skin_Page_2_pngSize);
    juce::Image drawn (juce::Image::ARGB, 800, 400, true, juce::SoftwareImageType());
    juce::Graphics g (drawn);
    g.drawImage (skin, drawn.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
    return drawn;
}

// The share of pixels inside an area that equal the drawn skin.
double shareMatchingSkin (const juce::Image& shown, const juce::Image& skin, juce::Rectangle<int> area)
{
    int same = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (shown.getPixelAt (x, y).getARGB() == skin.getPixelAt (x, y).getARGB())
                ++same;
    return (double) same / (double) (area.getWidth() * area.getHeight());
}

// Whether any component of a page covers an area of the window.
bool pageCovers (Page page, juce::Rectangle<int> area)
{
    for (const auto& entry : revozar::layout::layoutTable)
        if (entry.page == page && revozar::layout::toWindowPixels (entry.design).intersects (area))
            return true;
    return false;
}

using EditorPages = EditorFixture;

TEST_F (EditorPages, EachClickIsOneGestureThatFlipsThePage)
{
    showInWindow();
    HostRecord host (processor);
    const auto page = parameterIndex (id::pageNum);

    click (pageButtonOf (*editor));
    EXPECT_EQ (host.kindsFor (page), oneGestureWithOneValue);
    EXPECT_EQ (plainValue (id::pageNum), 1.0f);
    EXPECT_TRUE (showsPage (*editor, Page::advanced));
    EXPECT_GT (shareMatchingSkin (snapshotOf (*editor), skinAsDrawn (Page::advanced), { 0, 0, 800, 40 }), 0.99);

    host.events.clear();
    click (pageButtonOf (*editor));
    EXPECT_EQ (host.kindsFor (page), oneGestureWithOneValue);
    EXPECT_EQ (plainValue (id::pageNum), 0.0f);
    EXPECT_TRUE (showsPage (*editor, Page::front));
    EXPECT_GT (shareMatchingSkin (snapshotOf (*editor), skinAsDrawn (Page::front), { 0, 0, 800, 40 }), 0.99);

    // Nothing else reaches the host.
    for (const auto& event : host.events)
        EXPECT_EQ (event.parameterIndex, page);
}

TEST_F (EditorPages, AReopenedWindowShowsThePageLastShown)
{
    showInWindow();
    click (pageButtonOf (*editor));
    closeEditor();

    openEditor();
    EXPECT_TRUE (showsPage (*editor, Page::advanced));
    EXPECT_TRUE (editor->getBounds() == juce::Rectangle<int> (0, 0, 800, 400));
    EXPECT_GT (shareMatchingSkin (snapshotOf (*editor), skinAsDrawn (Page::advanced), { 0, 0, 800, 40 }), 0.99);
}

TEST_F (EditorPages, FrontSnapshotShowsTheFrontSkinAndControls)
{
    setPlainValue (id::inputGain, -24.0f);
    setPlainValue (id::outputGain, 24.0f);
    const auto shown = snapshotOf (*editor);
    const auto skin = skinAsDrawn (Page::front);

    // The page button draws nothing: its artwork is the skin's.
    EXPECT_EQ (shareMatchingSkin (shown, skin, revozar::layout::pageButtonBounds (Page::front)), 1.0);
    EXPECT_GT (shareMatchingSkin (shown, skin, { 0, 0, 800, 40 }), 0.99);

    // Knobs draw their red disc over it; nothing of the Advanced page is drawn.
    for (const auto& entry : revozar::layout::layoutTable)
    {
        const auto place = revozar::layout::toWindowPixels (entry.design);
        if (entry.page == Page::front && entry.kind == revozar::layout::Kind::knob)
            EXPECT_EQ (shown.getPixelAt (place.getCentreX(), place.getCentreY()), knobRed) << entry.memberName;
        else if (entry.page == Page::advanced && ! pageCovers (Page::front, place))
            EXPECT_EQ (shareMatchingSkin (shown, skin, place), 1.0) << entry.memberName;
    }

    // The IN thumb sits at its minimum, the OUT thumb at its maximum: 15 px in from each end.
    const auto inSlider = revozar::layout::toWindowPixels (revozar::layout::entryFor ("inputGainSlider").design);
    const auto outSlider = revozar::layout::toWindowPixels (revozar::layout::entryFor ("outputGainSlider").design);
    EXPECT_EQ (shown.getPixelAt (inSlider.getX() + 15, inSlider.getCentreY()), juce::Colours::white);
    EXPECT_EQ (shown.getPixelAt (outSlider.getRight() - 15, outSlider.getCentreY()), juce::Colours::white);

    // The algorithm box is white; its name shows in black.
    const auto box = revozar::layout::toWindowPixels (revozar::layout::entryFor ("algorithmBox").design);
    EXPECT_EQ (shown.getPixelAt (box.getX() + 6, box.getCentreY()), juce::Colours::white);
    int darkPixels = 0;
    for (int x = box.getX(); x < box.getRight(); ++x)
        darkPixels += shown.getPixelAt (x, box.getCentreY()).getPerceivedBrightness() < 0.3f ? 1 : 0;
    EXPECT_GT (darkPixels, 10);

    // Labels write their names in white over the dark skin.
    const auto decayLabel = revozar::layout::toWindowPixels (revozar::layout::entryFor ("decayLabel").design);
    int brightPixels = 0;
    for (int y = decayLabel.getY(); y < decayLabel.getBottom(); ++y)
        for (int x = decayLabel.getX(); x < decayLabel.getRight(); ++x)
            brightPixels += shown.getPixelAt (x, y).getPerceivedBrightness() > 0.7f ? 1 : 0;
    EXPECT_GT (brightPixels, 20);
}

TEST_F (EditorPages, AdvancedSnapshotShowsTheAdvancedSkinAndControls)
{
    setPlainValue (id::pageNum, 1.0f);
    const auto shown = snapshotOf (*editor);
    const auto skin = skinAsDrawn (Page::advanced);

    EXPECT_EQ (shareMatchingSkin (shown, skin, revozar::layout::pageButtonBounds (Page::advanced)), 1.0);
    EXPECT_GT (shareMatchingSkin (shown, skin, { 0, 0, 800, 40 }), 0.99);

    for (const auto& entry : revozar::layout::layoutTable)
    {
        const auto place = revozar::layout::toWindowPixels (entry.design);
        if (entry.page == Page::front && ! pageCovers (Page::advanced, place))
            // Nothing of the Front page is drawn.
            EXPECT_EQ (shareMatchingSkin (shown, skin, place), 1.0) << entry.memberName;
        else if (entry.kind == revozar::layout::Kind::knob)
            EXPECT_EQ (shown.getPixelAt (place.getCentreX(), place.getCentreY()), knobRed) << entry.memberName;
    }
}

int pixelsAlike (const juce::Image& a, const juce::Image& b)
{
    int same = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 800; ++x)
            same += a.getPixelAt (x, y).getARGB() == b.getPixelAt (x, y).getARGB() ? 1 : 0;
    return same;
}

// Screenshots of both pages as the display server shows them, kept in the build folder for a
// person to look at. Each must match what the window paints offscreen.
TEST_F (EditorPages, RealWindowShowsBothPagesAndLeavesScreenshots)
{
    showInWindow();
    const juce::File folder (REVOZAR_SCREENSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());
    constexpr int nearlyAll = 800 * 400 * 99 / 100;

    for (const auto page : { Page::front, Page::advanced })
    {
        if (page == Page::advanced)
            click (pageButtonOf (*editor));

        // The window repaints on a timer; a loaded machine may take a while.
        const auto painted = snapshotOf (*editor);
        juce::Image captured;
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            runMessageLoopFor (100);
            captured = captureWindow (*editor);
            if (captured.isValid() && pixelsAlike (captured, painted) > nearlyAll)
                break;
        }
        ASSERT_TRUE (captured.isValid());

        const auto name = page == Page::front ? "editor-front.png" : "editor-advanced.png";
        const auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (captured, out));
        EXPECT_GT (pixelsAlike (captured, painted), nearlyAll) << name;
    }
}
} // namespace
