#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// How a value label keeps its name, its read-outs and its entry box legible inside its fixed
// bounds: text is squeezed a little at most, and made smaller only where squeezing is not enough.
namespace revozar::valuelabel
{
// Side margins and the least squeeze for the label's own drawing.
void fitTextToLabel (juce::Label& label);

// A text at least as wide as any read-out between the two at a control's ends: the wider of the
// two with every digit made the font's widest digit.
juce::String widestReadOut (const juce::Font& font, const juce::String& atMinimum,
                            const juce::String& atMaximum);

// The label's font, squeezed and if need be made smaller just enough for the widest read-out to
// fit the label's text width.
juce::Font readOutFont (const juce::Font& labelFont, const juce::String& widest, const juce::Label& label);

// The label's entry box: the given font, where the label reads out its value, drawn in the
// label's text colour with the window's red for the selection.
void styleEntry (juce::TextEditor& entry, const juce::Label& label, const juce::Font& font);
} // namespace revozar::valuelabel
