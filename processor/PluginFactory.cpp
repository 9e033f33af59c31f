#include "processor/RevozarPlateAudioProcessor.h"

// The module's processor factory, called by the plug-in wrapper once per instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RevozarPlateAudioProcessor();
}
