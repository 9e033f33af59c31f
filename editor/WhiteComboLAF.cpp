#include "editor/WhiteComboLAF.h"

WhiteComboLAF::WhiteComboLAF()
{
    setColour (juce::ComboBox::backgroundColourId, juce::Colours::white);
    setColour (juce::ComboBox::outlineColourId, juce::Colours::black.withAlpha (0.25f));
    setColour (juce::ComboBox::arrowColourId, juce::Colours::black);
    setColour (juce::ComboBox::textColourId, juce::Colours::black);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::white);
    setColour (juce::PopupMenu::textColourId, juce::Colours::black);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::black.withAlpha (0.15f));
}
