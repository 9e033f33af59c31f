#pragma once

#include <juce_graphics/juce_graphics.h>

#include "editor/EditorLayout.h"

// Draws the editor's two full-window skins in the 1600 x 800 design space, from the same layout
// table that places the controls.
namespace revozar::skins
{
// Everything of a page's skin except the page button's artwork.
void paintBackdrop (juce::Graphics& g, layout::Page page, const juce::Typeface::Ptr& typeface);

// The page button's artwork: drawn inside the button's hot spot and nowhere else.
void paintPageButtonArt (juce::Graphics& g, layout::Page page, const juce::Typeface::Ptr& typeface);

// A whole skin: an opaque 1600 x 800 image.
juce::Image paintSkin (layout::Page page, const juce::Typeface::Ptr& typeface);
} // namespace revozar::skins
