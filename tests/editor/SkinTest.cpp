// The embedded skins and label font: format, opacity, and artwork that lines up with the controls.

#include <gtest/gtest.h>

#include <BinaryData.h>

#include "editor/EditorLayout.h"
#include "resources/skins/SkinPainter.h"

namespace
{
using revozar::layout::Kind;
using revozar::layout::Page;

// One embedded skin: the page it backs and a pointer and byte count into the binary resources,
// which the struct does not own.
struct Skin
{
    Page page;
    const char* data;
    int size;
};

// Each entry becomes one instance of the parameterised suite below, named through nameOf.
const Skin skins[] {
    { Page::front, BinaryData::Revozar_Plate_Skin_Page_1_png, BinaryData::Revozar_Plate_Skin_Page_1_pngSize },
    { Page::advanced, BinaryData::Revozar_Plate_Skin_Page_2_png, BinaryData::Revozar_Plate_Skin_Page_2_pngSize },
};

// PNG stores its header integers as big-endian 32-bit values, so the four bytes at the pointer are
// read most significant first.
juce::uint32 bigEndian32 (const char* bytes)
{
    return juce::ByteOrder::bigEndianInt (bytes);
}

// The stream wraps the embedded bytes without copying them. A decode failure gives an invalid
// image, which every caller checks before reading pixels.
juce::Image decode (const Skin& skin)
{
    juce::MemoryInputStream stream (skin.data, (size_t) skin.size, false);
    return juce::PNGImageFormat().decodeImage (stream);
}

// Loads the embedded label font anew on each call. The artwork test hands it to paintBackdrop so
// that the redrawn labels can match the skin pixel for pixel.
juce::Typeface::Ptr labelTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (BinaryData::DMSansRegular_ttf,
                                                   (size_t) BinaryData::DMSansRegular_ttfSize);
}

// Any page other than front is named "Advanced". The names label both the printed parameter and
// the generated test names.
const char* nameOf (const Skin& skin)
{
    return skin.page == Page::front ? "Front" : "Advanced";
}

// Names the case in test output instead of dumping its bytes.
void PrintTo (const Skin& skin, std::ostream* os)
{
    *os << nameOf (skin);
}

class EmbeddedSkin : public ::testing::TestWithParam<Skin>
{
};

TEST_P (EmbeddedSkin, IsA1600By800EightBitRgbaPngNotInterlaced)
{
    const auto& skin = GetParam();
    // 33 bytes hold the 8-byte signature, the IHDR chunk's 4-byte length and 4-byte type, its 13
    // data bytes and 4-byte CRC, so every offset read below, up to byte 28, lies inside the data.
    ASSERT_GT (skin.size, 33);
    const juce::uint8 signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    ASSERT_EQ (std::memcmp (skin.data, signature, sizeof (signature)), 0);
    // IHDR must be the first chunk, so its type sits right after the signature and the length
    // field, at offset 12.
    ASSERT_EQ (std::memcmp (skin.data + 12, "IHDR", 4), 0);
    EXPECT_EQ (bigEndian32 (skin.data + 16), 1600u);
    EXPECT_EQ (bigEndian32 (skin.data + 20), 800u);
    EXPECT_EQ (skin.data[24], 8) << "bit depth";
    EXPECT_EQ (skin.data[25], 6) << "colour type RGBA";
    EXPECT_EQ (skin.data[28], 0) << "interlace";
}

TEST_P (EmbeddedSkin, EveryPixelIsOpaque)
{
    const auto image = decode (GetParam());
    ASSERT_TRUE (image.isValid());
    // The size is checked first, so the loops cover exactly the 1600×800 design space.
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1600, 800));
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // A fatal assert stops at the first translucent pixel and reports where it is, rather than one
    // failure per pixel.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (pixels.getPixelColour (x, y).getAlpha(), 0xff) << "at " << x << ", " << y;
}

TEST_P (EmbeddedSkin, PageButtonArtworkLiesWithinItsHotSpot)
{
    const auto& skin = GetParam();
    const auto embedded = decode (skin);
    ASSERT_TRUE (embedded.isValid());

    // The same page drawn without the button's artwork differs from the skin only inside the hot spot.
    juce::Image backdrop (juce::Image::ARGB, 1600, 800, true, juce::SoftwareImageType());
    {
        // The Graphics lives in its own block so that painting has finished before the backdrop's
        // pixels are compared.
        juce::Graphics g (backdrop);
        revozar::skins::paintBackdrop (g, skin.page, labelTypeface());
    }
    // The page button's bounds are converted to design-space pixels and rounded, so they can be
    // tested against integer pixel coordinates.
    const auto hotSpot = revozar::layout::toDesignSpace (revozar::layout::pageButtonBounds (skin.page)).toNearestInt();

    int changedInside = 0;
    int changedOutside = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1600; ++x)
            if (embedded.getPixelAt (x, y) != backdrop.getPixelAt (x, y))
                ++(hotSpot.contains (x, y) ? changedInside : changedOutside);

    // No difference outside the hot spot means the button's artwork draws nowhere else.
    EXPECT_EQ (changedOutside, 0);
    // The artwork must also really be there: for a hot spot of 80×40 = 3200 pixels, more than 800
    // of them must differ from the bare backdrop.
    EXPECT_GT (changedInside, hotSpot.getWidth() * hotSpot.getHeight() / 4);
}

TEST_P (EmbeddedSkin, IsDarkWhereTheControlsAndLabelsSit)
{
    // White label text, knob rims and slider thumbs must read well: the skin stays dark under
    // every control of its page and shows no text of its own there.
    const auto& skin = GetParam();
    const auto image = decode (skin);
    ASSERT_TRUE (image.isValid());
    for (const auto& entry : revozar::layout::layoutTable)
    {
        // Only the controls laid out on this skin's page are checked against it.
        if (entry.page != skin.page)
            continue;
        const juce::Rectangle<float> bounds (entry.design.x, entry.design.y, entry.design.width,
                                             entry.design.height);
        // A knob covers a circle: that circle and a ring around its rim must be dark.
        const auto isKnob = entry.kind == Kind::knob || entry.kind == Kind::largeKnob;
        // The ring reaches 4 pixels past the knob's rim. A 60-wide knob gets radius 34, so the
        // scanned square is 68×68 around the same centre. The knob's width is taken as its
        // diameter.
        const auto ringRadius = bounds.getWidth() / 2.0f + 4.0f;
        const auto area = (isKnob ? bounds.withSizeKeepingCentre (2.0f * ringRadius, 2.0f * ringRadius) : bounds)
                              .getSmallestIntegerContainer();
        // Holds the brightest perceived brightness found so far. Pixels are measured at their
        // centres (x + 0.5), and for knobs only those within the ring count.
        float brightest = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! isKnob || bounds.getCentre().getDistanceFrom ({ x + 0.5f, y + 0.5f }) <= ringRadius)
                    brightest = juce::jmax (brightest, image.getPixelAt (x, y).getPerceivedBrightness());
        // memberName names the failing control in the output.
        EXPECT_LT (brightest, 0.2f) << entry.memberName;
    }
}

// The lambda names the instances Front and Advanced instead of by index.
INSTANTIATE_TEST_SUITE_P (Skins, EmbeddedSkin, ::testing::ValuesIn (skins),
                          [] (const auto& info) { return std::string (nameOf (info.param)); });

TEST (EmbeddedFont, IsDmSansRegular)
{
    const auto typeface = labelTypeface();
    // Checked first so that a font that failed to load stops the test before it is dereferenced.
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "DM Sans");
    EXPECT_EQ (typeface->getStyle(), "Regular");

    const auto font = juce::Font (juce::FontOptions (typeface).withHeight (18.0f));
    // A real word measured at 18 px must take up width, which shows the typeface supplies glyph
    // metrics and not just a name.
    EXPECT_GT (juce::GlyphArrangement::getStringWidth (font, "Strength"), 30.0f);
}
} // namespace
