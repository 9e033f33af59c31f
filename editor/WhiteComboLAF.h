#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The algorithm box and its pop-up menu: the stock drawing in black on white.
class WhiteComboLAF : public juce::LookAndFeel_V4
{
public:
    WhiteComboLAF();
};
