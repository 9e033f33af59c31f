// Renders a fixed set of settings and signals through the whole processor and compares the
// output with reference renders kept in the repository, so that work on speed cannot change
// what the plug-in sounds like. Every case is rendered at several block sizes against one
// reference: the output does not depend on the host's block size.
//
// To write the references anew (only when a change of sound is intended):
//     REVOZAR_WRITE_REFERENCE_RENDERS=1 build/default/tests/processor/processor_reference_render_tests

#include "processor/RevozarPlateAudioProcessor.h"

#include "processor/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
constexpr int kChannels = 2;
constexpr double kRenderSeconds = 0.75; // past the first refill of the tank's noise block
constexpr double kBurstSeconds = 0.25;

enum class Signal
{
    noiseBurst,
    impulse
};

struct Setting
{
    const char* id;
    float plainValue;
};

struct RenderCase
{
    const char* name;
    double sampleRate;
    std::vector<int> blockSizes;
    Signal signal;
    // Applied in order, after the algorithm the first entry may choose.
    std::vector<Setting> settings;
    // The largest difference allowed from the reference, relative to its peak; 0 asks for the
    // same samples.
    double toleranceBelowPeak = 0.0;
};

// The saturator's tanh is an approximation within 2.4e-7 of std::tanh, the one change of sound
// that work on speed has made: it moves the render by at most 1.2e-7 against a peak of 0.71
// (-135 dB). Anything above -120 dB would be more than that change.
constexpr double kFastTanhTolerance = 1.0e-6;

void PrintTo (const RenderCase& c, std::ostream* os) { *os << c.name; }

const RenderCase kCases[] = {
    { "default_48k", 48000.0, { 64, 100, 256, 512 }, Signal::noiseBurst, {} },
    { "default_96k", 96000.0, { 64, 100, 256, 512 }, Signal::noiseBurst, {} },
    { "default_44k1", 44100.0, { 64, 512 }, Signal::noiseBurst, {} },
    { "warmth100_48k", 48000.0, { 64, 100, 256, 512 }, Signal::noiseBurst, { { ParameterIds::colorWarmth, 100.0f } }, kFastTanhTolerance },
    { "decay3_5_48k", 48000.0, { 64, 512 }, Signal::noiseBurst, { { ParameterIds::decay, 3.5f } } },
    { "air_strength_predelay_48k", 48000.0, { 64, 512 }, Signal::noiseBurst,
      { { ParameterIds::colorAir, 100.0f }, { ParameterIds::focusStrength, 100.0f }, { ParameterIds::preDelay, 200.0f } } },
    { "vocal_plate_m_mix50_inlocut200_48k", 48000.0, { 64, 512 }, Signal::noiseBurst,
      { { ParameterIds::verbAlgo, 19.0f }, { ParameterIds::mix, 50.0f }, { ParameterIds::inLoCut, 200.0f } } },
    { "impulse_48k", 48000.0, { 64, 512 }, Signal::impulse, {} },
};

std::string referencePath (const RenderCase& c)
{
    return std::string (REVOZAR_REFERENCE_RENDER_DIR) + "/" + c.name + ".f32";
}

// A deterministic stereo input: noise with its own generator per channel, or an impulse.
std::vector<float> inputSignal (Signal signal, int frames, double sampleRate)
{
    std::vector<float> interleaved ((size_t) frames * kChannels, 0.0f);
    if (signal == Signal::impulse)
    {
        interleaved[0] = 1.0f;
        interleaved[1] = 0.5f;
        return interleaved;
    }

    uint32_t state = 12345u;
    const int burstFrames = (int) (kBurstSeconds * sampleRate);
    for (int i = 0; i < burstFrames * kChannels; ++i)
    {
        state = state * 1664525u + 1013904223u;
        interleaved[(size_t) i] = (float) ((double) (state >> 8) / 16777216.0 - 0.5) * 0.8f;
    }
    return interleaved;
}

std::vector<float> render (const RenderCase& c, int blockSize)
{
    RevozarPlateAudioProcessor processor;
    for (const auto& setting : c.settings)
    {
        auto* parameter = processor.apvts.getParameter (setting.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.plainValue));
    }
    processor.prepareToPlay (c.sampleRate, blockSize);

    const int frames = (int) (kRenderSeconds * c.sampleRate);
    const auto input = inputSignal (c.signal, frames, c.sampleRate);
    std::vector<float> output ((size_t) frames * kChannels);

    juce::AudioBuffer<float> buffer (kChannels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < frames; start += blockSize)
    {
        const int n = std::min (blockSize, frames - start);
        buffer.setSize (kChannels, n, false, false, true);
        for (int ch = 0; ch < kChannels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, input[(size_t) ((start + i) * kChannels + ch)]);

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < kChannels; ++ch)
            for (int i = 0; i < n; ++i)
                output[(size_t) ((start + i) * kChannels + ch)] = buffer.getSample (ch, i);
    }
    return output;
}

std::vector<float> readReference (const std::string& path)
{
    std::ifstream file (path, std::ios::binary | std::ios::ate);
    if (! file)
        return {};
    const auto bytes = (size_t) file.tellg();
    std::vector<float> samples (bytes / sizeof (float));
    file.seekg (0);
    file.read (reinterpret_cast<char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));
    return samples;
}

void writeReference (const std::string& path, const std::vector<float>& samples)
{
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (reinterpret_cast<const char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));
}

bool writingReferences()
{
    const char* flag = std::getenv ("REVOZAR_WRITE_REFERENCE_RENDERS");
    return flag != nullptr && std::string (flag) == "1";
}

class ReferenceRender : public testing::TestWithParam<RenderCase>
{
};

TEST_P (ReferenceRender, EveryBlockSizeMatchesTheReferenceSampleForSample)
{
    const auto& c = GetParam();
    const auto path = referencePath (c);

    if (writingReferences())
    {
        writeReference (path, render (c, c.blockSizes.front()));
        GTEST_SKIP() << "wrote " << path;
    }

    const auto reference = readReference (path);
    ASSERT_FALSE (reference.empty()) << "no reference render at " << path;

    double peak = 0.0;
    for (const float sample : reference)
        peak = std::max (peak, std::abs ((double) sample));
    const double allowed = c.toleranceBelowPeak * peak;

    for (const int blockSize : c.blockSizes)
    {
        const auto output = render (c, blockSize);
        ASSERT_EQ (output.size(), reference.size()) << "block size " << blockSize;

        size_t differing = 0, first = 0;
        double largest = 0.0;
        for (size_t i = 0; i < output.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (output[i])) << "block size " << blockSize << ", sample " << i;
            // Compared as numbers: a zero's sign is not part of the sound.
            if (std::abs ((double) output[i] - (double) reference[i]) > allowed)
            {
                if (differing++ == 0)
                    first = i;
                largest = std::max (largest, std::abs ((double) output[i] - (double) reference[i]));
            }
        }
        EXPECT_EQ (differing, 0u) << "block size " << blockSize << ": " << differing << " samples differ, the first at frame "
                                  << first / kChannels << ", by up to " << largest << " (allowed: " << allowed << ")";
    }
}

INSTANTIATE_TEST_SUITE_P (Renders, ReferenceRender, testing::ValuesIn (kCases),
                          [] (const testing::TestParamInfo<RenderCase>& info) { return std::string (info.param.name); });
} // namespace
