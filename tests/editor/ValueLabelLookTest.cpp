// The font in which a value label reads out its control's values.

#include <gtest/gtest.h>

#include <BinaryData.h>

#include "editor/TypedValue.h"
#include "editor/ValueLabelLook.h"

namespace
{
using namespace revozar;

juce::Font labelFont()
{
    juce::Font font (juce::FontOptions (juce::Typeface::createSystemTypefaceFor (
        BinaryData::DMSansRegular_ttf, (size_t) BinaryData::DMSansRegular_ttfSize)));
    font.setHeight (18.0f);
    font.setExtraKerningFactor (0.1f);
    return font;
}

// Not only the read-outs at the ends fit: a digit between them may be wider than the ones it
// replaces ("-20.00 dB" is wider than "-24.00 dB").
TEST (ReadOutFont, FitsEveryReadOutOfTheControl)
{
    struct Case
    {
        double minimum, maximum, step;
        const char* suffix;
        int labelWidth;
    };
    const auto font = labelFont();
    for (const auto& c : { Case { -24.0, 24.0, 0.01, " dB", 59 }, Case { 1000.0, 20000.0, 1.0, " Hz", 100 } })
    {
        juce::Label label;
        label.setBounds (0, 0, c.labelWidth, 16);
        valuelabel::fitTextToLabel (label);
        const auto room = (float) label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
        const auto widest = valuelabel::widestReadOut (font, typedvalue::valueText (c.minimum, 2, c.suffix),
                                                       typedvalue::valueText (c.maximum, 2, c.suffix));
        const auto fitted = valuelabel::readOutFont (font, widest, label);

        for (auto steps = 0; c.minimum + steps * c.step <= c.maximum + c.step / 2; ++steps)
        {
            const auto text = typedvalue::valueText (c.minimum + steps * c.step, 2, c.suffix);
            ASSERT_LE (juce::GlyphArrangement::getStringWidth (fitted, text), room) << text;
        }
    }
}
} // namespace
