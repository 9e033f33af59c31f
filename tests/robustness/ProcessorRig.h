#pragma once

// The processor driven in-process as a careless or hostile host would drive it: parameters set
// the way a wrapper passes a host's values on, audio rendered block by block on a thread that
// keeps denormal numbers, and the bound that every output sample must keep.

#include "processor/ParameterIds.h"
#include "processor/RevozarPlateAudioProcessor.h"
#include "tests/host/AudioChecks.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace revozar::test
{
inline constexpr int kStereo = 2;

// The wet signal never exceeds this. The engine clips its output to +-1.1 and the path lowers it
// by 9 dB (x 0.355); then come a gain of at most 1 (the ducker), linear filters (two cut filters
// and the air shelf of up to +12 dB, x 3.98) and the saturator (its shaper stays below 1, its
// down-sampling filter overshoots a little). A steady signal thus stays within 0.39 x 3.98 =
// 1.55; the filters overshoot on steps, for which the bound allows a little over twice that.
// Full-scale and +-1e30 square waves with warmth and air up reach 1.22.
inline constexpr float kWetBound = 4.0f;

// The largest output for an input within +-inputLevel, whatever the parameters, once each is
// held within its range: the input through the largest input and output gains (+24 dB each),
// plus the wet bound at the largest output gain.
inline float anySettingsBound (float inputLevel)
{
    const float largestGain = juce::Decibels::decibelsToGain (24.0f);
    return (inputLevel * largestGain + kWetBound) * largestGain;
}

// The largest output that the dry sample x may give with the processor's mix and gains as they
// stand: the dry path scales x by the input gain, 1 - mix and the output gain, the wet path
// adds at most kWetBound times mix and the output gain. A non-finite x counts as silence.
struct OutputBound
{
    explicit OutputBound (RevozarPlateAudioProcessor& processor)
    {
        const auto plain = [&processor] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); };
        mix = plain (ParameterIds::mix) * 0.01f;
        inputGain = juce::Decibels::decibelsToGain (plain (ParameterIds::inputGain));
        outputGain = juce::Decibels::decibelsToGain (plain (ParameterIds::outputGain));
    }

    float operator() (float drySample) const noexcept
    {
        const float dry = std::isfinite (drySample) ? std::abs (drySample) : 0.0f;
        return (dry * inputGain * std::abs (1.0f - mix) + kWetBound * std::abs (mix)) * outputGain * 1.0001f;
    }

    float mix, inputGain, outputGain;
};

// Keeps denormal numbers on this thread while alive, as the audio thread of a host that never
// touches the floating-point mode does. (Preparing the processor switches flushing on for the
// preparing thread, which would hide what such a host sees.)
class ScopedDenormalsKept
{
public:
    ScopedDenormalsKept()
    {
        std::fegetenv (&saved);
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
    }
    ~ScopedDenormalsKept() { std::fesetenv (&saved); }

    ScopedDenormalsKept (const ScopedDenormalsKept&) = delete;
    ScopedDenormalsKept& operator= (const ScopedDenormalsKept&) = delete;

private:
    std::fenv_t saved;
};

inline void processBlock (juce::AudioProcessor& processor, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
}

// Renders `input` through the processor in blocks of `blockSize`, the buffer given as many
// channels as the input has, and returns the output.
inline juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    const int channels = input.getNumChannels();
    juce::AudioBuffer<float> output (channels, input.getNumSamples());
    juce::AudioBuffer<float> block (channels, blockSize);

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int count = std::min (blockSize, input.getNumSamples() - start);
        block.setSize (channels, count, false, false, true);
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, input, c, start, count);
        processBlock (processor, block);
        for (int c = 0; c < channels; ++c)
            output.copyFrom (c, start, block, c, 0, count);
    }
    return output;
}

inline juce::AudioBuffer<float> noise (int channels, int samples, float level, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}
} // namespace revozar::test
