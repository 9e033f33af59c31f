/*
 * Builds repeatable test signals and measures what a stereo process does to them: sines computed
 * from an absolute sample index, uniform noise drawn from the caller's generator, the steady gain
 * of a process in dB, and a check for non-finite samples. fillSine takes the position of a block's
 * first sample, so consecutive blocks join into one unbroken sine. measureSineGainDb depends on
 * this when it feeds the process block by block.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <random>

namespace revozar::test
{

// The phase comes from startSample + i in double precision, so it does not drift from block to
// block. For example, at 48000 Hz and 1000 Hz, sample 48 completes one full cycle. Every channel
// gets the same sine.
inline void fillSine (juce::AudioBuffer<float>& buffer, double frequencyHz, double sampleRate, long startSample)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i,
                              static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequencyHz
                                                            * static_cast<double> (startSample + i) / sampleRate)));
}

inline void fillNoise (juce::AudioBuffer<float>& buffer, std::mt19937& random, float amplitude = 1.0f)
{
    // Channels are filled in order, channel 0 first, from the shared generator. The same seed
    // gives the same buffer only for the same channel count and length.
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, uniform (random));
}

// Steady-state gain in dB of a stereo process function for a sine, measured over the second
// of two seconds in 512-sample blocks.
inline double measureSineGainDb (const std::function<void (juce::AudioBuffer<float>&)>& process,
                                 double frequencyHz,
                                 double sampleRate)
{
    constexpr int blockSize = 512;
    // At 48000 Hz this gives 96000 samples in total, with measuring starting at sample 48000.
    const auto totalSamples = static_cast<long> (2 * sampleRate);
    const auto measureFrom = totalSamples / 2;

    juce::AudioBuffer<float> block (2, blockSize);
    double inputEnergy = 0.0;
    double outputEnergy = 0.0;

    for (long start = 0; start < totalSamples; start += blockSize)
    {
        fillSine (block, frequencyHz, sampleRate, start);
        // The copy is taken before processing because the process works on the block in place.
        juce::AudioBuffer<float> input (block);
        process (block);

        for (int i = 0; i < blockSize; ++i)
        {
            // The first second is skipped, so the onset and any glide don't count toward the
            // steady-state figure.
            if (start + i < measureFrom)
                continue;

            // Only channel 0 is measured.
            inputEnergy += static_cast<double> (input.getSample (0, i)) * input.getSample (0, i);
            outputEnergy += static_cast<double> (block.getSample (0, i)) * block.getSample (0, i);
        }
    }

    // This converts the energy ratio to dB. For example, an output at half the input amplitude has
    // a quarter of the energy, which gives about −6.02 dB.
    return 10.0 * std::log10 (outputEnergy / inputEnergy);
}

// Returns false at the first NaN or infinity found. A buffer with no samples gives true.
inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

} // namespace revozar::test
