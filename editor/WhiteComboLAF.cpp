#include "editor/WhiteComboLAF.h"

WhiteComboLAF::WhiteComboLAF()
{
    setColour (juce::ComboBox::backgroundColourId, juce::Colours::white);
    setColour (juce::ComboBox::outlineColourId, juce::Colours::black.withAlpha (0.25f));
    setColour (juce::ComboBox::arrowColourId, juce::Colours::black);
    setColour (juce::ComboBox::textColourId, juce::Colours::black);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::white);
    setColour (juce::PopupMenu::textColourId, juce::Colours::black);
    // The highlighted row's band is a light grey: white text on it would hardly show.
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::black);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::black.withAlpha (0.15f));
}
