#include "editor/ValueLabelLook.h"

#include "editor/KnobDrawing.h"

namespace revozar::valuelabel
{
namespace
{
// Below this share of its width a squeezed typeface stops reading as itself.
constexpr float minimumHorizontalScale = 0.9f;
// Clear space between the text and each side of the label, so no glyph meets the label's edge.
constexpr int sideMargin = 2;
// The label's top and bottom border, as the framework's labels have it.
constexpr int labelBorderHeight = 1;

float widthOf (const juce::String& text, const juce::Font& font)
{
    return juce::GlyphArrangement::getStringWidth (font, text);
}

juce::juce_wchar widestDigitOf (const juce::Font& font)
{
    auto widest = juce::juce_wchar ('0');
    for (auto digit = juce::juce_wchar ('1'); digit <= '9'; ++digit)
        if (widthOf (juce::String::charToString (digit), font) > widthOf (juce::String::charToString (widest), font))
            widest = digit;
    return widest;
}

juce::String withDigitsAs (const juce::String& text, juce::juce_wchar digit)
{
    juce::String result;
    for (auto character : text)
        result << juce::String::charToString (juce::CharacterFunctions::isDigit (character) ? digit : character);
    return result;
}

// The font in which the text fits the width: the font itself where it fits, squeezed as far as
// minimumHorizontalScale where that is enough, and beyond that as much smaller as needed.
juce::Font fontToFit (const juce::Font& font, const juce::String& text, float width)
{
    const auto natural = widthOf (text, font);
    if (natural <= width)
        return font;

    const auto squeeze = width / natural;
    if (squeeze >= minimumHorizontalScale)
        return font.withHorizontalScale (font.getHorizontalScale() * squeeze);

    return font.withHeight (font.getHeight() * squeeze / minimumHorizontalScale)
        .withHorizontalScale (font.getHorizontalScale() * minimumHorizontalScale);
}
} // namespace

juce::String widestReadOut (const juce::Font& font, const juce::String& atMinimum, const juce::String& atMaximum)
{
    const auto digit = widestDigitOf (font);
    const auto first = withDigitsAs (atMinimum, digit);
    const auto second = withDigitsAs (atMaximum, digit);
    return widthOf (first, font) >= widthOf (second, font) ? first : second;
}

void fitTextToLabel (juce::Label& label)
{
    label.setBorderSize ({ labelBorderHeight, sideMargin, labelBorderHeight, sideMargin });
    label.setMinimumHorizontalScale (minimumHorizontalScale);
}

juce::Font readOutFont (const juce::Font& labelFont, const juce::String& widest, const juce::Label& label)
{
    const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    return fontToFit (labelFont, widest, (float) textArea.getWidth());
}

void styleEntry (juce::TextEditor& entry, const juce::Label& label, const juce::Font& font)
{
    // The text editor's own border and indents leave 18 px text no room in a 16 px box; with
    // the label's side margins alone, its text lies just where the label reads it out.
    entry.setBorder ({});
    entry.setIndents (sideMargin, 0);
    entry.setJustification (juce::Justification::centred);
    entry.applyFontToAllText (font);

    const auto text = label.findColour (juce::Label::textColourId);
    entry.setColour (juce::TextEditor::textColourId, text);
    entry.setColour (juce::TextEditor::highlightedTextColourId, text);
    entry.setColour (juce::TextEditor::highlightColourId, juce::Colour::fromString (knob::discColour));
    // The skin's pill behind the label frames the box; a frame of its own would crowd the widest
    // values against its edges.
    entry.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    entry.setColour (juce::CaretComponent::caretColourId, text);
}
} // namespace revozar::valuelabel
