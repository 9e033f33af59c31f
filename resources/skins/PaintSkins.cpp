// Build step: draws both editor skins as PNG files.
// Usage: revozar_paint_skins <font.ttf> <front-page.png> <advanced-page.png>

#include <cstdio>

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "resources/skins/SkinPainter.h"

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream) && stream.getStatus().wasOk();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s <font.ttf> <front-page.png> <advanced-page.png>\n", argv[0]);
        return 2;
    }

    // Runs JUCE's start-up and shutdown, so font and glyph caches are released at the end. No display is used.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::MemoryBlock fontData;
    if (! juce::File (argv[1]).loadFileAsData (fontData))
    {
        std::fprintf (stderr, "cannot read font %s\n", argv[1]);
        return 1;
    }
    const auto typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    if (typeface == nullptr)
    {
        std::fprintf (stderr, "not a usable font: %s\n", argv[1]);
        return 1;
    }

    const std::pair<revozar::layout::Page, const char*> outputs[] {
        { revozar::layout::Page::front, argv[2] },
        { revozar::layout::Page::advanced, argv[3] },
    };
    for (const auto& [page, path] : outputs)
    {
        if (! writePng (revozar::skins::paintSkin (page, typeface), juce::File (path)))
        {
            std::fprintf (stderr, "cannot write %s\n", path);
            return 1;
        }
    }
    return 0;
}
