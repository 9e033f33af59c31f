#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A ramp's new target. Nearly every block hands over the target the ramp has already, which a
// plain comparison finds for less than the ramp's own tolerant one; any other value still goes
// through the ramp's own test, so the ramp ends up exactly as setTargetValue would leave it.
inline void setRampTarget (juce::SmoothedValue<float>& ramp, float target) noexcept
{
    if (target != ramp.getTargetValue())
        ramp.setTargetValue (target);
}
