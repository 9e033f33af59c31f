// The editor's look-and-feel classes and the page button, checked on offscreen snapshots.

#include <gtest/gtest.h>

#include "editor/DotKnobLookAndFeel.h"
#include "editor/HorizontalSliderLookAndFeel.h"
#include "editor/LargeKnobLookAndFeel.h"
#include "editor/TransparentButton.h"
#include "editor/WhiteComboLAF.h"

namespace
{
// Exact ARGB values the pixel checks compare against, so alpha counts: transparent is what a
// snapshot holds wherever nothing was painted.
const juce::Colour knobRed { 0xff8e0503 };
const juce::Colour trackGrey { 0xff8a8a8a };
const juce::Colour white { 0xffffffff };
const juce::Colour transparent { 0x00000000 };

// Renders the component alone at scale 1 into a cleared image, so coordinates are component-local
// and any pixel the component leaves unpainted stays fully transparent.
juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

::testing::AssertionResult pixelIs (const juce::Image& image, juce::Point<int> at, juce::Colour expected)
{
    // No tolerance: every channel and the alpha must match exactly, so each checked point has to
    // sit well inside a flat fill rather than on an antialiased edge.
    const auto actual = image.getPixelAt (at.x, at.y);
    if (actual.getARGB() == expected.getARGB())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << at.x << ", " << at.y << ") is "
                                         << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

// A knob as the editor sets it up: rotary, no text box, range 0 to 1.
struct Knob
{
    // The look-and-feel is only borrowed. Callers declare it before the Knob so that it is
    // destroyed after it, and the destructor detaches it before the slider goes.
    Knob (juce::LookAndFeel& lookAndFeel, int size)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setBounds (0, 0, size, size);
    }
    ~Knob() { slider.setLookAndFeel (nullptr); }

    // Moves the knob without notifying listeners and returns a fresh snapshot, so each call shows
    // only the value just set.
    juce::Image at (double value)
    {
        slider.setValue (value, juce::dontSendNotification);
        return snapshotOf (slider);
    }

    juce::Slider slider;
};

// Where each knob's dot sits at the minimum, the middle and the maximum of its travel.
struct DotCase
{
    // Label for test names and failure output.
    const char* name;
    std::function<std::unique_ptr<juce::LookAndFeel>()> makeLookAndFeel;
    int size;
    // A disc pixel clear of every dot place and of the value arc, so it must read as disc red at
    // any value.
    juce::Point<int> centre;
    // Indexed in the same order as the positions 0, 0.5 and 1 in the dot test.
    std::array<juce::Point<int>, 3> dotAtMinMidMax;
    // A pixel that lies on the value arc when the knob is at its maximum and is clear of the dot
    // there.
    juce::Point<int> onValueArc;
};

// Coordinates follow from the geometry in the comments: for the 53 px knob at the middle, the dot
// centre lies 14.2 px above 26.5, at 12.3, so pixel row 12; for the 145 px knob, 72.5 − 52.8 =
// 19.7 gives row 19.
std::vector<DotCase> dotCases()
{
    return {
        // 53 px: dot centre 14.2 px from (26.5, 26.5); value arc radius 7.9.
        { "DotKnob", [] { return std::make_unique<DotKnobLookAndFeel>(); }, 53, { 26, 26 },
          { { { 18, 37 }, { 26, 12 }, { 34, 37 } } }, { 26, 18 } },
        // 145 px: dot centre on the arc, 52.8 px from (72.5, 72.5); the arc is 8 px wide.
        { "LargeKnob", [] { return std::make_unique<LargeKnobLookAndFeel>(); }, 145, { 72, 72 },
          { { { 41, 115 }, { 72, 19 }, { 103, 115 } } }, { 52, 21 } },
    };
}

// Names the case in test output instead of dumping its bytes.
void PrintTo (const DotCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs each TEST_P below once per case from dotCases.
class KnobDrawing : public ::testing::TestWithParam<DotCase>
{
};

TEST_P (KnobDrawing, DiscIsDarkRedAndTheDotMarksTheValue)
{
    const auto& c = GetParam();
    const auto lookAndFeel = c.makeLookAndFeel();
    Knob knob (*lookAndFeel, c.size);
    const double positions[] { 0.0, 0.5, 1.0 };

    // Every position is checked against all three dot places: only the place matching the position
    // may be white, which shows the dot moves and leaves nothing behind at the other places.
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (::testing::Message() << "position " << positions[i]);
        const auto image = knob.at (positions[i]);
        EXPECT_TRUE (pixelIs (image, c.centre, knobRed));
        for (size_t j = 0; j < 3; ++j)
            EXPECT_TRUE (pixelIs (image, c.dotAtMinMidMax[j], i == j ? white : knobRed)) << "dot place " << j;
    }
}

TEST_P (KnobDrawing, WhiteRimAndNothingOutsideTheDisc)
{
    const auto& c = GetParam();
    const auto lookAndFeel = c.makeLookAndFeel();
    Knob knob (*lookAndFeel, c.size);
    const auto image = knob.at (0.5);
    // Integer half of the size, e.g. 53 / 2 = 26, so each rim point sits one pixel in from the
    // middle of an edge.
    const auto middle = c.size / 2;

    // The rim is stroked 1 px wide on the disc's edge: brighter than the disc on every side.
    for (const auto rim : { juce::Point<int> { middle, 1 }, { 1, middle }, { c.size - 2, middle },
                            { middle, c.size - 2 } })
        EXPECT_GT (image.getPixelAt (rim.x, rim.y).getGreen(), 0x60) << rim.toString();

    // The corners lie outside the round disc, so nothing at all may be painted there.
    for (const auto corner : { juce::Point<int> { 0, 0 }, { c.size - 1, 0 }, { 0, c.size - 1 },
                               { c.size - 1, c.size - 1 } })
        EXPECT_TRUE (pixelIs (image, corner, transparent));
}

// Setting the fill colour to pure green makes the value arc identifiable by colour alone.
TEST_P (KnobDrawing, ArcsUseTheSliderColoursAndADisabledKnobHasNoValueArc)
{
    const auto& c = GetParam();
    const auto lookAndFeel = c.makeLookAndFeel();
    Knob knob (*lookAndFeel, c.size);
    const juce::Colour green { 0xff00ff00 };
    knob.slider.setColour (juce::Slider::rotarySliderFillColourId, green);

    // At the maximum the value arc runs over the top of the knob, clear of the dot.
    const auto arcPoint = c.onValueArc;
    EXPECT_TRUE (pixelIs (knob.at (1.0), arcPoint, green));

    // Disabled, the arc point must fall back to the disc's red, so no value arc is drawn at all.
    knob.slider.setEnabled (false);
    EXPECT_TRUE (pixelIs (knob.at (1.0), arcPoint, knobRed));
    // The dot still marks the value.
    EXPECT_TRUE (pixelIs (knob.at (1.0), c.dotAtMinMidMax[2], white));
}

// Both knobs share one look-and-feel object, so any colour leaking from the tinted slider into it
// would also show on the plain knob.
TEST_P (KnobDrawing, AColourSetOnOneSliderOverridesTheLookAndFeelForThatSliderOnly)
{
    const auto& c = GetParam();
    const auto lookAndFeel = c.makeLookAndFeel();
    Knob tinted (*lookAndFeel, c.size);
    Knob plain (*lookAndFeel, c.size);
    const juce::Colour blue { 0xff0000ff };
    tinted.slider.setColour (juce::Slider::thumbColourId, blue);
    // A transparent outline keeps any background arc from covering the dot place being checked.
    tinted.slider.setColour (juce::Slider::rotarySliderOutlineColourId, transparent);

    EXPECT_TRUE (pixelIs (tinted.at (0.0), c.dotAtMinMidMax[0], blue));
    EXPECT_TRUE (pixelIs (plain.at (0.0), c.dotAtMinMidMax[0], white));
    // The disc ignores slider colours.
    tinted.slider.setColour (juce::Slider::rotarySliderFillColourId, blue);
    EXPECT_TRUE (pixelIs (tinted.at (0.0), c.centre, knobRed));
}

// Names each instance after its case, e.g. Knobs/KnobDrawing.DotKnob; the names must stay letters
// and digits only, as gtest requires.
INSTANTIATE_TEST_SUITE_P (Knobs, KnobDrawing, ::testing::ValuesIn (dotCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (KnobDrawing, TinyKnobsDrawWithoutRadius)
{
    // At 20 px the arc area is empty: radius and line width 0, the dot knob's dot 4 px across
    // and 1 px from the centre, the large knob's dot 0 px across.
    DotKnobLookAndFeel dot;
    LargeKnobLookAndFeel large;
    Knob small (dot, 20);
    Knob smallLarge (large, 20);

    // At the middle value the dot knob's small dot lands on row 8, just above centre; row 12 below
    // it stays red, and the large knob's zero-width dot paints nothing white at row 8.
    const auto dotImage = small.at (0.5);
    EXPECT_TRUE (pixelIs (dotImage, { 9, 8 }, white));
    EXPECT_TRUE (pixelIs (dotImage, { 9, 12 }, knobRed));
    EXPECT_TRUE (pixelIs (smallLarge.at (0.5), { 9, 8 }, knobRed));
}

// A horizontal slider as the editor sets it up: 145 x 15, no text box.
struct HorizontalSlider
{
    // Mirrors the editor's slider: a 0 to 100 range in a 145 x 15 box.
    HorizontalSlider()
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 100.0);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setBounds (0, 0, 145, 15);
    }
    ~HorizontalSlider() { slider.setLookAndFeel (nullptr); }

    juce::Image at (double value)
    {
        slider.setValue (value, juce::dontSendNotification);
        return snapshotOf (slider);
    }

    // Declared before the slider so it is constructed before the constructor body attaches it and
    // destroyed after the slider.
    HorizontalSliderLookAndFeel lookAndFeel;
    juce::Slider slider;
};

TEST (HorizontalSliderDrawing, SliderAreaIsInsetByTheThumbOnBothSides)
{
    HorizontalSlider h;
    // The thumb radius of 15 is taken off each side: 145 − 2 × 15 = 115 px of travel starting at x
    // = 15. A rotary slider under another look-and-feel keeps its whole bounds.
    EXPECT_EQ (h.lookAndFeel.getSliderLayout (h.slider).sliderBounds, juce::Rectangle<int> (15, 0, 115, 15));

    DotKnobLookAndFeel dot;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setBounds (0, 0, 53, 53);
    EXPECT_EQ (dot.getSliderLayout (knob).sliderBounds, knob.getLocalBounds());
}

TEST (HorizontalSliderDrawing, ThumbIsFifteenPixelsAcrossWhateverTheSliderSize)
{
    HorizontalSlider h;
    // Widths from narrower than the default to much wider, with a taller box, show the radius is
    // fixed rather than derived from the bounds.
    for (const auto width : { 40, 145, 600 })
    {
        h.slider.setBounds (0, 0, width, 40);
        EXPECT_EQ (h.lookAndFeel.getSliderThumbRadius (h.slider), 15);
    }
}

struct TrackCase
{
    double value;
    // The travel runs from 15 to 130, so value v puts the thumb at 15 + v / 100 × 115: 0 gives 15,
    // 50 gives 72.5 (pixel 72), 100 gives 130.
    int thumbCentreX; // the pixel under the thumb's centre
    std::vector<std::pair<juce::Point<int>, juce::Colour>> pixels;
};

TEST (HorizontalSliderDrawing, TracksAndThumbFollowTheValue)
{
    const std::vector<TrackCase> cases {
        // Minimum: thumb centred 15 px from the left edge, the rest of the track grey.
        { 0.0, 15, { { { 60, 7 }, trackGrey }, { { 125, 7 }, trackGrey }, { { 8, 7 }, white }, { { 40, 2 }, transparent } } },
        // Middle: thumb at 72.5, white track to its left, grey to its right.
        { 50.0, 72, { { { 30, 7 }, white }, { { 110, 7 }, trackGrey }, { { 72, 1 }, white }, { { 50, 2 }, transparent } } },
        // Maximum: thumb centred 15 px from the right edge, all of the track white.
        { 100.0, 130, { { { 30, 7 }, white }, { { 100, 7 }, white }, { { 136, 7 }, white }, { { 100, 2 }, transparent } } },
    };

    HorizontalSlider h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "value " << c.value);
        const auto image = h.at (c.value);
        // Row 7 is the vertical middle of the 15 px high slider, where both the thumb and the
        // tracks are drawn.
        EXPECT_TRUE (pixelIs (image, { c.thumbCentreX, 7 }, white));
        // The thumb spans the full height and 15 px; nothing is drawn beyond it.
        EXPECT_EQ (image.getPixelAt (c.thumbCentreX, 0).getAlpha() > 0, true);
        EXPECT_TRUE (pixelIs (image, { c.thumbCentreX, 3 }, white));
        // Nine pixels from the centre is past the thumb's 7.5 px half-width; on row 3, above the
        // thin track, nothing may be drawn there.
        EXPECT_TRUE (pixelIs (image, { c.thumbCentreX - 9, 3 }, transparent));
        EXPECT_TRUE (pixelIs (image, { c.thumbCentreX + 9, 3 }, transparent));
        // Row 7 samples the track on either side of the thumb; row 2 lies above the track and away
        // from the thumb, so it must be empty.
        for (const auto& [at, colour] : c.pixels)
            EXPECT_TRUE (pixelIs (image, at, colour));
    }
}

TEST (LookAndFeelColours, EachConstructorSetsItsOwnColours)
{
    DotKnobLookAndFeel dot;
    LargeKnobLookAndFeel large;
    HorizontalSliderLookAndFeel horizontal;
    WhiteComboLAF combo;

    // Holds references to the local look-and-feels, so the table is only valid inside this test.
    struct Row
    {
        juce::LookAndFeel& lookAndFeel;
        int colourId;
        juce::uint32 argb;
    };
    const Row rows[] {
        { dot, juce::Slider::thumbColourId, 0xffffffff },
        { dot, juce::Slider::rotarySliderOutlineColourId, 0x00ffffff },
        { dot, juce::Slider::rotarySliderFillColourId, 0x00ffffff },
        { large, juce::Slider::thumbColourId, 0xffffffff },
        { large, juce::Slider::rotarySliderOutlineColourId, 0x00ffffff },
        { large, juce::Slider::rotarySliderFillColourId, 0x00ffffff },
        { horizontal, juce::Slider::thumbColourId, 0xffffffff },
        { horizontal, juce::Slider::backgroundColourId, 0xff8a8a8a },
        { horizontal, juce::Slider::trackColourId, 0xffffffff },
        { combo, juce::ComboBox::backgroundColourId, 0xffffffff },
        { combo, juce::ComboBox::outlineColourId, 0x40000000 },
        { combo, juce::ComboBox::arrowColourId, 0xff000000 },
        { combo, juce::ComboBox::textColourId, 0xff000000 },
        { combo, juce::PopupMenu::backgroundColourId, 0xffffffff },
        { combo, juce::PopupMenu::textColourId, 0xff000000 },
        { combo, juce::PopupMenu::highlightedTextColourId, 0xff000000 },
        { combo, juce::PopupMenu::highlightedBackgroundColourId, 0x26000000 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (row.lookAndFeel.findColour (row.colourId).getARGB(), row.argb)
            << "colour id 0x" << std::hex << row.colourId;

    // Everything else keeps the stock scheme.
    const juce::LookAndFeel_V4 stock;
    // Two cross-checks that a constructor sets only its own colours: a slider colour on the combo
    // look-and-feel and a combo colour on the dot knob's still equal the stock values.
    EXPECT_EQ (combo.findColour (juce::Slider::thumbColourId), stock.findColour (juce::Slider::thumbColourId));
    EXPECT_EQ (dot.findColour (juce::ComboBox::backgroundColourId),
               stock.findColour (juce::ComboBox::backgroundColourId));
}

TEST (WhiteComboLAF, DrawsTheBoxWhiteWithBlackText)
{
    WhiteComboLAF lookAndFeel;
    juce::ComboBox box;
    box.setLookAndFeel (&lookAndFeel);
    box.addItem ("MMMMMMMM", 1);
    box.setJustificationType (juce::Justification::centred);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setBounds (0, 0, 250, 40);
    // Snapshot taken before detaching, so the image reflects WhiteComboLAF.
    const auto image = snapshotOf (box);
    box.setLookAndFeel (nullptr);

    // (20, 20) lies left of the centred eight-letter text, on bare box background.
    EXPECT_TRUE (pixelIs (image, { 20, 20 }, white));
    int darkPixels = 0;
    // A 130 x 20 window around the centred text; more than 50 pixels darker than brightness 0.2
    // means black text was drawn there.
    for (int x = 60; x < 190; ++x)
        for (int y = 10; y < 30; ++y)
            darkPixels += image.getPixelAt (x, y).getBrightness() < 0.2f ? 1 : 0;
    EXPECT_GT (darkPixels, 50);
}

TEST (TransparentButton, DrawsNothingInAnyState)
{
    TransparentButton button ("pageNav");
    button.setBounds (0, 0, 136, 29);
    EXPECT_EQ (button.getName(), "pageNav");

    // Each state is set directly, with no mouse involved, so hover and press drawing are both
    // covered.
    for (const auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
    {
        button.setState (state);
        const auto image = snapshotOf (button);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_TRUE (pixelIs (image, { x, y }, transparent)) << "state " << state;
    }
}

TEST (TransparentButton, StillTakesClicks)
{
    juce::Component parent;
    parent.setBounds (0, 0, 200, 100);
    TransparentButton button ("pageNav");
    parent.addAndMakeVisible (button);
    button.setBounds (10, 10, 136, 29);
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Mouse event positions are relative to the event component, so (20, 10) falls inside the 136
    // x 29 button.
    const juce::Point<float> inside (20.0f, 10.0f);
    const auto now = juce::Time::getCurrentTime();
    // The press carries the left-button modifier; the release below carries none, as when the
    // button has been let go.
    const juce::MouseEvent press (source, inside, juce::ModifierKeys::leftButtonModifier,
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &button, &button, now, inside, now, 1, false);
    const juce::MouseEvent release (source, inside, juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                    &button, &button, now, inside, now, 1, false);
    // Through a Component reference the virtual handlers are reached via the base class's public
    // mouse methods and still dispatch to the button's own.
    auto& asComponent = static_cast<juce::Component&> (button);
    asComponent.mouseDown (press);
    asComponent.mouseUp (release);
    // A press and release inside the button make exactly one click.
    EXPECT_EQ (clicks, 1);
}
} // namespace
