#pragma once

// The display server as the editor tests use it: a real window's pixels, and X errors handled
// as a host would handle them (JUCE leaves that to the host when it is not the application).

#include <juce_gui_basics/juce_gui_basics.h>

namespace revozar::test
{
// Gets the server ready before JUCE first opens it. A server without a window manager lacks the
// window-manager atoms that JUCE looks up (and then uses as 0), so they are created here; and
// Xlib's default error handler, which ends the process, is replaced as a host would replace it.
void prepareDisplayServer();

// What the server shows inside the component's own window, read back from the server.
juce::Image captureWindow (juce::Component& windowComponent);
} // namespace revozar::test
