/*
 * Prepares the X display server for the editor tests and reads a window's pixels back from it.
 * prepareDisplayServer must run before JUCE first opens the display. It installs an error handler
 * that prints each error and carries on, and it keeps a second connection open that creates the
 * window-manager atoms for the rest of the process. captureWindow opens its own short-lived
 * connection, copies the window's visible pixels into an RGB image and closes that connection
 * again, so it shares no connection with JUCE.
 */
#include "tests/editor/DisplayServer.h"

#include <cstdio>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace revozar::test
{
namespace
{
// Prints the error and returns, so the process keeps running; the buffer is zero-filled before
// XGetErrorText writes into it.
int reportDisplayError (Display* display, XErrorEvent* event)
{
    char text[128] {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "display server error ignored: %s (request %d)\n", text, (int) event->request_code);
    return 0;
}

// Atoms live as long as some client is connected, so this connection stays open until exit.
struct AtomKeeper
{
    AtomKeeper() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        // Passing False as only_if_exists makes the server create each atom it lacks, so later
        // lookups by name find a non-zero atom.
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                  "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);
        // The sync waits until the server has handled every intern request, so the atoms exist
        // before this constructor returns.
        XSync (display, False);
    }

    ~AtomKeeper()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display;
};
} // namespace

void prepareDisplayServer()
{
    // Function-local statics make each later call from a test's SetUp do nothing: the handler is
    // installed and the atom connection opened only on the first call.
    static const auto handlerInstalled = XSetErrorHandler (reportDisplayError);
    static const AtomKeeper atoms;
    juce::ignoreUnused (handlerInstalled, atoms);
}

juce::Image captureWindow (juce::Component& windowComponent)
{
    auto* peer = windowComponent.getPeer();
    if (peer == nullptr)
        return {};

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    const auto window = (Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    const auto width = windowComponent.getWidth();
    const auto height = windowComponent.getHeight();
    juce::Image captured;

    if (auto* pixels = XGetImage (display, window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
    {
        captured = juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
        juce::Image::BitmapData out (captured, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = XGetPixel (pixels, x, y);
                // With masks 0xFF0000, 0xFF00 and 0xFF, a pixel 0xFF8000 gives red 0xFF, green
                // 0x80 and blue 0x00.
                out.setPixelColour (x, y, juce::Colour ((juce::uint8) ((pixel & pixels->red_mask) >> 16),
                                                        (juce::uint8) ((pixel & pixels->green_mask) >> 8),
                                                        (juce::uint8) (pixel & pixels->blue_mask)));
            }
        XDestroyImage (pixels);
    }

    XCloseDisplay (display);
    return captured;
}
} // namespace revozar::test
