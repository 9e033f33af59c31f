/*
 * Paints the background art for one editor page into an image the size of the design space.
 * paintSkin creates a transparent ARGB image, paints the backdrop, then paints the page-switch
 * button art on top. The backdrop is painted in order: gradient background, a rounded plate with
 * corner screws, the title, then a well under every control of that page in the layout table, then
 * the page's headings. Control positions come from layout::layoutTable and layout::entryFor, while
 * the plate, title and heading offsets are fixed design-space constants here. Each later layer
 * paints over earlier ones, so the call order sets what covers what.
 */
#include "resources/skins/SkinPainter.h"

#include <cmath>

namespace revozar::skins
{
namespace
{
using layout::Kind;
using layout::Page;

namespace palette
{
const juce::Colour backgroundTop { 0xff17181b };
const juce::Colour backgroundBottom { 0xff0c0d0f };
const juce::Colour plateTop { 0xff1e2024 };
const juce::Colour plateBottom { 0xff141518 };
const juce::Colour plateEdge { 0xff2e3137 };
// The alpha bytes here (0x14) and in glow (0x18) are low, so these colours tint what lies under
// them rather than cover it.
const juce::Colour plateHighlight { 0x14ffffff };
const juce::Colour well { 0xff09090b };
const juce::Colour labelWell { 0xff0e0f11 };
const juce::Colour wellEdge { 0xff2a2d33 };
const juce::Colour tick { 0xff4b4f58 };
const juce::Colour heading { 0xff8e929c };
const juce::Colour divider { 0xff24272c };
const juce::Colour title { 0xffe9e4de };
const juce::Colour accent { 0xffa8322a };
const juce::Colour glow { 0x188e0503 };
const juce::Colour buttonFace { 0xff202328 };
const juce::Colour buttonText { 0xffd9d6d2 };
} // namespace palette

// Spans x 24..1576 and y 110..790. The screw code tests corners against x 800 and y 400 to tell
// left from right and top from bottom.
const juce::Rectangle<float> plateArea { 24.0f, 110.0f, 1552.0f, 680.0f };

juce::Rectangle<float> toRect (const layout::DesignRect& r)
{
    return { r.x, r.y, r.width, r.height };
}

juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height, float kerning)
{
    // Every font comes from the passed typeface, so the output does not depend on installed system
    // fonts.
    return juce::Font (juce::FontOptions (typeface).withHeight (height).withKerningFactor (kerning));
}

void paintBackground (juce::Graphics& g)
{
    const auto whole = juce::Rectangle<float> (0.0f, 0.0f, (float) layout::designWidth,
                                               (float) layout::designHeight);
    g.setGradientFill (juce::ColourGradient::vertical (palette::backgroundTop, 0.0f,
                                                       palette::backgroundBottom, whole.getBottom()));
    // The image starts transparent, so the whole design area is filled first.
    g.fillRect (whole);

    g.setGradientFill (juce::ColourGradient::vertical (palette::plateTop, plateArea.getY(),
                                                       palette::plateBottom, plateArea.getBottom()));
    g.fillRoundedRectangle (plateArea, 18.0f);
    g.setColour (palette::plateEdge);
    // Inset by half the 1.5-pixel stroke, so the outline stays inside the filled plate.
    g.drawRoundedRectangle (plateArea.reduced (0.75f), 18.0f, 1.5f);
    g.setColour (palette::plateHighlight);
    g.drawHorizontalLine ((int) plateArea.getY() + 3, plateArea.getX() + 24.0f, plateArea.getRight() - 24.0f);

    // Mounting screws in the plate's corners.
    for (const auto corner : { plateArea.getTopLeft(), plateArea.getTopRight(),
                               plateArea.getBottomLeft(), plateArea.getBottomRight() })
    {
        // Each screw sits 22 pixels inward on both axes: the top-left corner (24, 110) gives a
        // centre of (46, 132).
        const auto centre = corner + juce::Point<float> (corner.x < 800.0f ? 22.0f : -22.0f,
                                                         corner.y < 400.0f ? 22.0f : -22.0f);
        g.setColour (palette::well);
        g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (centre));
        g.setColour (palette::wellEdge);
        g.drawEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (centre), 1.2f);
        // A diagonal stroke across the screw head forms its slot.
        g.drawLine ({ centre.translated (-4.0f, 4.0f), centre.translated (4.0f, -4.0f) }, 1.4f);
    }
}

void paintTitle (juce::Graphics& g, const juce::Typeface::Ptr& typeface)
{
    const juce::Rectangle<float> titleArea { 400.0f, 28.0f, 800.0f, 54.0f };
    const auto brand = fontOf (typeface, 44.0f, 0.22f);
    const auto product = fontOf (typeface, 44.0f, 0.22f);
    const juce::String brandText ("REVOZAR");
    // The leading spaces set the gap between the two words, since the runs are drawn as separate
    // pieces.
    const juce::String productText ("  PLATE REVERB");

    const auto brandWidth = juce::GlyphArrangement::getStringWidth (brand, brandText);
    const auto productWidth = juce::GlyphArrangement::getStringWidth (product, productText);
    // Both widths are measured so that the two runs are centred together as one line in the title
    // area.
    auto line = titleArea.withSizeKeepingCentre (brandWidth + productWidth, titleArea.getHeight());

    g.setFont (brand);
    g.setColour (palette::title);
    // removeFromLeft splits the line: the brand fills the measured left part, the product the
    // rest.
    g.drawText (brandText, line.removeFromLeft (brandWidth), juce::Justification::centredLeft, false);
    g.setFont (product);
    g.setColour (palette::accent);
    g.drawText (productText, line, juce::Justification::centredLeft, false);
}

void paintHeading (juce::Graphics& g, const juce::Typeface::Ptr& typeface, const juce::String& text,
                   float centreX, float baselineTop)
{
    g.setFont (fontOf (typeface, 25.0f, 0.18f));
    g.setColour (palette::heading);
    // The 360×32 box is centred 16 pixels below baselineTop, so baselineTop is the box's top edge.
    g.drawText (text, juce::Rectangle<float> (360.0f, 32.0f).withCentre ({ centreX, baselineTop + 16.0f }),
                juce::Justification::centred, false);
}

// Scale marks just outside a knob's well.
void paintTicks (juce::Graphics& g, juce::Rectangle<float> knob, float wellMargin, int count, float length)
{
    const auto centre = knob.getCentre();
    // Ticks start 4 pixels beyond the well's edge. For a knob 80 wide with margin 8, inner is 40 +
    // 8 + 4 = 52.
    const auto inner = knob.getWidth() * 0.5f + wellMargin + 4.0f;
    // Angles run clockwise from straight up, since the direction is (sin, -cos) with y pointing
    // down. 1.2π to 2.8π spans 288°, leaving the gap centred at the bottom.
    const auto start = 1.2f * juce::MathConstants<float>::pi;
    const auto end = 2.8f * juce::MathConstants<float>::pi;
    g.setColour (palette::tick);
    for (int i = 0; i < count; ++i)
    {
        // The count - 1 divisor needs at least two ticks; the calls pass 11 and 25. With 11 ticks
        // each step is 0.16π, and i = 5 falls at 2π, straight up.
        const auto angle = start + (end - start) * (float) i / (float) (count - 1);
        // Both ends and the middle tick (count / 2: 5 of 11, 12 of 25, both straight up) are long
        // and thick.
        const auto major = i == 0 || i == count - 1 || i == count / 2;
        const auto outer = inner + (major ? length * 1.5f : length);
        const auto direction = juce::Point<float> (std::sin (angle), -std::cos (angle));
        g.drawLine ({ centre + direction * inner, centre + direction * outer }, major ? 2.4f : 1.6f);
    }
}

void paintKnobWell (juce::Graphics& g, juce::Rectangle<float> knob, float margin)
{
    // The well extends margin pixels around the knob's bounds; the edge ring is inset 1 so its
    // 2-pixel stroke stays on the fill.
    const auto well = knob.expanded (margin);
    g.setColour (palette::well);
    g.fillEllipse (well);
    g.setColour (palette::wellEdge);
    g.drawEllipse (well.reduced (1.0f), 2.0f);
}

constexpr float knobWellMargin = 8.0f;
constexpr float largeKnobWellMargin = 6.0f;

// Knobs first, so that no scale mark reaches over a label's or slider's well.
bool drawsFirst (Kind kind)
{
    return kind == Kind::knob || kind == Kind::largeKnob;
}

void paintControlWell (juce::Graphics& g, const layout::LayoutEntry& entry)
{
    const auto bounds = toRect (entry.design);
    switch (entry.kind)
    {
        case Kind::knob:
            paintKnobWell (g, bounds, knobWellMargin);
            paintTicks (g, bounds, knobWellMargin, 11, 7.0f);
            break;
        case Kind::largeKnob:
            // The radial glow fades to zero alpha one knob width from the centre. For square
            // bounds the ellipse below, expanded by half the width on each side, also has a radius
            // of one width, so the fade ends at its edge.
            g.setGradientFill (juce::ColourGradient (palette::glow, bounds.getCentre(),
                                                     palette::glow.withAlpha (0.0f),
                                                     bounds.getCentre().translated (bounds.getWidth(), 0.0f),
                                                     true));
            g.fillEllipse (bounds.expanded (bounds.getWidth() * 0.5f));
            paintKnobWell (g, bounds, largeKnobWellMargin);
            paintTicks (g, bounds, largeKnobWellMargin, 25, 7.0f);
            break;
        case Kind::horizontalSlider:
        {
            // The slot reaches 14 pixels past each end and 9 above and below; a corner radius of
            // half its height makes round ends.
            const auto slot = bounds.expanded (14.0f, 9.0f);
            g.setColour (palette::well);
            g.fillRoundedRectangle (slot, slot.getHeight() * 0.5f);
            g.setColour (palette::wellEdge);
            g.drawRoundedRectangle (slot.reduced (1.0f), slot.getHeight() * 0.5f - 1.0f, 1.5f);
            break;
        }
        case Kind::label:
            g.setColour (palette::labelWell);
            // Labels get a darker fill and no edge stroke, unlike the other wells.
            g.fillRoundedRectangle (bounds.expanded (6.0f, 3.0f), 10.0f);
            break;
        case Kind::comboBox:
        {
            const auto surround = bounds.expanded (10.0f);
            g.setColour (palette::well);
            g.fillRoundedRectangle (surround, 12.0f);
            g.setColour (palette::wellEdge);
            g.drawRoundedRectangle (surround.reduced (1.0f), 11.0f, 1.5f);
            break;
        }
    }
}

void paintControlWells (juce::Graphics& g, Page page)
{
    // Two passes over the table: knobs and large knobs first, then the rest. Within each pass,
    // entries draw in table order.
    for (const auto firstPass : { true, false })
        for (const auto& entry : layout::layoutTable)
            if (entry.page == page && drawsFirst (entry.kind) == firstPass)
                paintControlWell (g, entry);
}

float columnCentre (const layout::LayoutEntry& entry)
{
    return toRect (entry.design).getCentreX();
}

// Sets the level sliders apart from the knobs above them.
void paintDivider (juce::Graphics& g, float y)
{
    g.setColour (palette::divider);
    // A 2-pixel bar inset 40 pixels from each side of the plate.
    g.fillRect (juce::Rectangle<float> (plateArea.getX() + 40.0f, y, plateArea.getWidth() - 80.0f, 2.0f));
}

void paintFrontHeadings (juce::Graphics& g, const juce::Typeface::Ptr& typeface)
{
    paintHeading (g, typeface, "ALGORITHM", columnCentre (layout::entryFor ("algorithmBox")), 140.0f);
    paintHeading (g, typeface, "FOCUS", columnCentre (layout::entryFor ("focusStrengthSlider")), 200.0f);
    paintHeading (g, typeface, "COLOR", columnCentre (layout::entryFor ("colorAirSlider")), 200.0f);
    // 672 is the y between the knob rows and the level sliders on the front page.
    paintDivider (g, 672.0f);
}

void paintAdvancedHeadings (juce::Graphics& g, const juce::Typeface::Ptr& typeface)
{
    // The two damping columns share the labels "Freq" and "Mult"; their headings tell them apart.
    constexpr float headingTop = 170.0f;
    paintHeading (g, typeface, "SPACE", columnCentre (layout::entryFor ("roomSizeSlider")), headingTop);
    paintHeading (g, typeface, "HIGH DAMPING", columnCentre (layout::entryFor ("dampingHiFreqSlider")), headingTop);
    paintHeading (g, typeface, "LOW DAMPING", columnCentre (layout::entryFor ("dampingLoFreqSlider")), headingTop);
    paintHeading (g, typeface, "MODULATION", columnCentre (layout::entryFor ("modRateSlider")), headingTop);
    paintHeading (g, typeface, "EQ", columnCentre (layout::entryFor ("eqHiCutSlider")), headingTop);
}

// A small chevron pointing left or right, drawn as a path so it needs no glyph.
void paintChevron (juce::Graphics& g, juce::Point<float> centre, bool pointsRight)
{
    // The sign of dx flips which way the apex points: for pointsRight the points are (-6, -10),
    // (6, 0), (-6, 10) around the centre.
    const auto dx = pointsRight ? 6.0f : -6.0f;
    juce::Path chevron;
    chevron.startNewSubPath (centre.translated (-dx, -10.0f));
    chevron.lineTo (centre.translated (dx, 0.0f));
    chevron.lineTo (centre.translated (-dx, 10.0f));
    g.strokePath (chevron, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}
} // namespace

void paintBackdrop (juce::Graphics& g, Page page, const juce::Typeface::Ptr& typeface)
{
    // Order sets what covers what: the background first, wells over the plate, headings last.
    paintBackground (g);
    paintTitle (g, typeface);
    paintControlWells (g, page);
    if (page == Page::front)
        paintFrontHeadings (g, typeface);
    else
        paintAdvancedHeadings (g, typeface);
}

void paintPageButtonArt (juce::Graphics& g, Page page, const juce::Typeface::Ptr& typeface)
{
    // The button's bounds are converted to design space because the skin image is painted in
    // design coordinates.
    const auto hotSpot = layout::toDesignSpace (layout::pageButtonBounds (page));
    // Restores the clip when this scope ends, so the reduced clip only limits the button's own
    // drawing.
    juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (hotSpot.toNearestIntEdges());

    const auto face = hotSpot.reduced (4.0f);
    g.setColour (palette::buttonFace);
    g.fillRoundedRectangle (face, face.getHeight() * 0.5f);
    g.setColour (palette::wellEdge.brighter (0.4f));
    g.drawRoundedRectangle (face, face.getHeight() * 0.5f, 2.0f);

    const auto toAdvanced = page == Page::front;
    // Inset horizontally by half the height, which keeps the chevron and text clear of the rounded
    // ends.
    auto content = face.reduced (face.getHeight() * 0.5f, 0.0f);
    // The chevron sits on the side of travel: the front page's button points right, towards the
    // advanced page.
    auto chevronArea = toAdvanced ? content.removeFromRight (22.0f) : content.removeFromLeft (22.0f);
    g.setColour (palette::buttonText);
    paintChevron (g, chevronArea.getCentre(), toAdvanced);
    g.setFont (fontOf (typeface, 24.0f, 0.16f));
    g.drawText (toAdvanced ? "ADVANCED" : "FRONT", content, juce::Justification::centred, false);
}

juce::Image paintSkin (Page page, const juce::Typeface::Ptr& typeface)
{
    // The true argument clears the image, so it starts fully transparent.
    juce::Image skin (juce::Image::ARGB, layout::designWidth, layout::designHeight, true,
                      juce::SoftwareImageType());
    juce::Graphics g (skin);
    paintBackdrop (g, page, typeface);
    // Button art is painted last, so it lies over the backdrop.
    paintPageButtonArt (g, page, typeface);
    return skin;
}
} // namespace revozar::skins
