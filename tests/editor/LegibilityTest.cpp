// What the user reads, measured on the display server's pixels: every value label's name and
// read-outs, every entry box, and every row of the algorithm menu.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "editor/KnobDrawing.h"
#include "editor/TypedValue.h"
#include "processor/ParameterIds.h"
#include "tests/editor/EditorHarness.h"

namespace
{
using namespace revozar::test;

// What we judge readable in this window: text squeezed to no less than this share of its width,
// and digits and capitals no fewer pixels tall than this.
constexpr float leastReadableSqueeze = 0.9f;
constexpr int leastReadableInkHeight = 7;
// WCAG's minimum contrast for normal text.
constexpr double minimumTextContrast = 4.5;

// Text drawn in white: a pixel counts as ink where even its weakest channel is lit by a quarter,
// which holds for the edges of white glyphs over the dark skin and over red alike.
bool isInk (juce::Colour pixel)
{
    return std::min ({ pixel.getRed(), pixel.getGreen(), pixel.getBlue() }) > 64;
}

struct Ink
{
    juce::Rectangle<int> bounds;     // in the measured image
    int heightOfEnd = 0;             // rows spanned by the rightmost columns of the ink
};

Ink inkIn (const juce::Image& image, juce::Rectangle<int> area)
{
    int left = area.getRight(), right = area.getX() - 1, top = area.getBottom(), bottom = area.getY() - 1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isInk (image.getPixelAt (x, y)))
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    if (right < left)
        return {};

    // An ellipsis ends in a dot a couple of rows high; every unit and name ends in a taller stroke.
    constexpr int endColumns = 3;
    Ink ink { { left, top, right - left + 1, bottom - top + 1 } };
    int endTop = bottom, endBottom = top;
    for (int y = top; y <= bottom; ++y)
        for (int x = std::max (left, right - endColumns + 1); x <= right; ++x)
            if (isInk (image.getPixelAt (x, y)))
            {
                endTop = std::min (endTop, y);
                endBottom = std::max (endBottom, y);
            }
    ink.heightOfEnd = endBottom - endTop + 1;
    return ink;
}

// The ink of the text drawn whole in the font, on one line, neither clipped nor squeezed.
Ink wholeTextInk (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, 400, 60, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawSingleLineText (text, 20, 40);
    }
    return inkIn (image, image.getBounds());
}

// The text in the area shows whole: nothing cut at the area's edges, nothing cut off or
// replaced by an ellipsis, neither squeezed nor shrunk past readability.
::testing::AssertionResult showsWhole (const juce::Image& shown, juce::Rectangle<int> area,
                                       const juce::Font& font, const juce::String& text)
{
    const auto ink = inkIn (shown, area);
    const auto whole = wholeTextInk (font, text);
    auto failure = [&]
    {
        return ::testing::AssertionFailure() << '"' << text << "\" in " << area.toString() << ": ink "
                                             << ink.bounds.toString() << ", whole text "
                                             << whole.bounds.getWidth() << " x " << whole.bounds.getHeight();
    };

    if (ink.bounds.isEmpty() || ! area.reduced (1).contains (ink.bounds))
        return failure() << " (meets the edge)";
    if (std::abs (ink.bounds.getHeight() - whole.bounds.getHeight()) > 1)
        return failure() << " (cut at the top or bottom)";
    if (ink.bounds.getHeight() < leastReadableInkHeight)
        return failure() << " (too small)";
    if (std::abs (ink.heightOfEnd - whole.heightOfEnd) > 2)
        return failure() << " (ends in " << ink.heightOfEnd << " rows of ink, not " << whole.heightOfEnd
                         << ": an ellipsis)";
    if (ink.bounds.getWidth() > whole.bounds.getWidth() + 1
        || (float) ink.bounds.getWidth() < leastReadableSqueeze * (float) whole.bounds.getWidth() - 1.0f)
        return failure() << " (cut short or squeezed too far)";
    return ::testing::AssertionSuccess();
}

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

// Crops laid out in rows for a person to look at, each magnified.
class ContactSheet
{
public:
    ContactSheet (int columns, int rows, juce::Point<int> cellSize)
        : cell (cellSize),
          sheet (juce::Image::RGB, columns * cellSize.x * zoom, rows * cellSize.y * zoom, true, juce::SoftwareImageType())
    {
    }

    void put (int column, int row, const juce::Image& crop)
    {
        juce::Graphics g (sheet);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (crop, juce::AffineTransform::scale ((float) zoom)
                                          .translated ((float) (column * cell.x * zoom), (float) (row * cell.y * zoom)));
    }

    void write (const char* name) const { writeScreenshot (sheet, name); }

private:
    static constexpr int zoom = 3;
    juce::Point<int> cell;
    juce::Image sheet;
};

enum class Setting
{
    minimum,
    byDefault,
    maximum
};

const Setting settings[] { Setting::minimum, Setting::byDefault, Setting::maximum };

class Legibility : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        showInWindow();
        // An entry box closes when its window loses the keyboard focus, so the window takes it
        // before any box opens. On a loaded machine the window may not be on screen yet when
        // it is first brought to the front, and without a window manager nobody else gives it.
        for (int attempt = 0; attempt < 200 && ! editor->getPeer()->isFocused(); ++attempt)
        {
            editor->getPeer()->grabFocus();
            runMessageLoopFor (10);
        }
        ASSERT_TRUE (editor->getPeer()->isFocused());
    }

    void showPageOf (int control)
    {
        if (! labelOf (*editor, control).isShowing())
            click (pageButtonOf (*editor));
    }

    double valueAt (int control, Setting setting)
    {
        auto& slider = sliderOf (*editor, control);
        auto& p = parameter (slider.getName().toRawUTF8());
        switch (setting)
        {
            case Setting::minimum: return slider.getMinimum();
            case Setting::maximum: return slider.getMaximum();
            case Setting::byDefault: break;
        }
        return p.convertFrom0to1 (p.getDefaultValue());
    }

    juce::String readOutAt (int control, Setting setting)
    {
        auto& slider = sliderOf (*editor, control);
        return revozar::typedvalue::valueText (valueAt (control, setting), 2, slider.getTextValueSuffix());
    }

    juce::Image shownWindow (juce::Rectangle<int> area) { return shownOnScreen (*editor, area); }

    juce::Rectangle<int> placeOf (juce::Component& component)
    {
        return editor->getLocalArea (component.getParentComponent(), component.getBounds());
    }

    // Holds the control under the user's mouse at a setting, as a drag that reached it would.
    void holdAt (int control, Setting setting)
    {
        auto& slider = sliderOf (*editor, control);
        inputTime += 2000;
        mouse (centreOf (slider), true);
        const auto value = valueAt (control, setting);
        slider.setValue (value == slider.getMinimum() ? slider.getMaximum() : slider.getMinimum(), juce::sendNotificationSync);
        slider.setValue (value, juce::sendNotificationSync);
        ASSERT_EQ (labelOf (*editor, control).getText(), readOutAt (control, setting));
    }

    void release (int control) { mouse (centreOf (sliderOf (*editor, control)), false); }

    juce::Point<float> centreOf (juce::Component& component)
    {
        return editor->getLocalPoint (&component, component.getLocalBounds().getCentre()).toFloat();
    }
};

// Whether the ink lies where the expected ink does, to a pixel on every side.
::testing::AssertionResult liesAlike (juce::Rectangle<int> ink, juce::Rectangle<int> expected)
{
    if (std::abs (ink.getX() - expected.getX()) <= 1 && std::abs (ink.getRight() - expected.getRight()) <= 1
        && std::abs (ink.getY() - expected.getY()) <= 1 && std::abs (ink.getBottom() - expected.getBottom()) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ink " << ink.toString() << ", expected " << expected.toString();
}

// Whether two images agree on the left and right edges of an area, where a frame would show
// (a selection as tall as the box reaches its top and bottom edges).
bool sameSides (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (const auto x : { area.getX(), area.getRight() - 1 })
            if (! alike (a.getPixelAt (x, y), b.getPixelAt (x, y)))
                return false;
    return true;
}

// Each label's name at rest, and its read-out while the user holds its control at the range's
// ends and at the default: whole, unsqueezed past readability, inside the label's own bounds.
TEST_F (Legibility, EveryLabelShowsItsNameAndEveryReadOutWhole)
{
    ContactSheet sheet (4, controlCount, { 104, 20 });
    for (int control = 0; control < controlCount; ++control)
    {
        auto& label = labelOf (*editor, control);
        SCOPED_TRACE (sliderOf (*editor, control).getName());
        showPageOf (control);
        const auto place = placeOf (label);

        const auto atRest = shownWindow (place);
        EXPECT_TRUE (showsWhole (atRest, place, label.getFont(), label.getText()));
        sheet.put (0, control, atRest.getClippedImage (place.expanded (2)));

        for (const auto setting : settings)
        {
            holdAt (control, setting);
            const auto shown = shownWindow (place);
            EXPECT_TRUE (showsWhole (shown, place, label.getFont(), label.getText()));
            sheet.put (1 + (int) setting, control, shown.getClippedImage (place.expanded (2)));
            release (control);
        }
    }
    sheet.write ("value-labels.png");
}

// Each entry box as it opens on a control at the range's ends and at the default: the value text
// whole, in the label's font and just where the label reads it out, selected in the knobs' red
// with legible text.
TEST_F (Legibility, EveryEntryBoxShowsItsValueWholeWhereTheLabelReadsItOut)
{
    ContactSheet sheet (3, controlCount, { 104, 20 });
    const auto windowRed = juce::Colour::fromString (revozar::knob::discColour);
    for (int control = 0; control < controlCount; ++control)
    {
        auto& label = labelOf (*editor, control);
        SCOPED_TRACE (sliderOf (*editor, control).getName());
        showPageOf (control);
        const auto place = placeOf (label);

        for (const auto setting : settings)
        {
            SCOPED_TRACE (readOutAt (control, setting));
            holdAt (control, setting);
            const auto readOutShown = shownWindow (place);
            const auto readOut = inkIn (readOutShown, place).bounds;
            release (control);

            inputTime += 2000;
            click (label);
            const juce::Component::SafePointer<juce::TextEditor> entry (label.getCurrentTextEditor());
            ASSERT_NE (entry, nullptr);
            ASSERT_EQ (entry->getText(), readOutAt (control, setting));
            // The blinking caret would count as ink.
            entry->setCaretVisible (false);

            const auto shown = shownWindow (place);
            ASSERT_NE (entry, nullptr) << "the box closed while it was being looked at";
            EXPECT_TRUE (showsWhole (shown, place, entry->getFont(), entry->getText()));
            const auto ink = inkIn (shown, place).bounds;
            EXPECT_TRUE (liesAlike (ink, readOut));

            juce::Colour selection;
            EXPECT_GE (textContrastIn (shown, ink, selection), minimumTextContrast);
            EXPECT_EQ (selection, windowRed) << selection.toDisplayString (false);
            EXPECT_TRUE (sameSides (shown, readOutShown, place)) << "the box draws a frame of its own";
            sheet.put ((int) setting, control, shown.getClippedImage (place.expanded (2)));

            typeKey (juce::KeyPress (juce::KeyPress::escapeKey));
            runPendingMessages();
        }
    }
    sheet.write ("value-entries.png");
}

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
