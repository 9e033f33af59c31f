// Offline render of the reverb engine without a host: an impulse or a generated signal runs
// through the early reflections and the plate tank at a chosen sample rate, room size and
// decay, and the response's peak and decay time are printed.
//
//   render_engine [--rate HZ] [--room 0..1] [--decay SECONDS] [--signal impulse|noise|sine]
//                 [--burst MS] [--seconds S]
//
// The decay is read from the Schroeder energy decay curve of the response after the signal
// ends: a straight line fitted between -5 and -35 dB, extrapolated to -60 dB.

#include "engine/earlyref.h"
#include "engine/strev.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{

// The engine runs in chunks of this many samples, as in the plug-in.
constexpr int32_t kChunkSize = 256;
constexpr float kSignalLevel = 0.5f;
constexpr float kSineFrequency = 1000.0f;
constexpr double kFitStartDb = -5.0;
constexpr double kFitEndDb = -35.0;
constexpr double kDecayDb = -60.0;
// The plug-in's default share of the early signal that feeds the tank.
constexpr float kEarlySend = 0.3f;

enum class Signal
{
    impulse,
    noise,
    sine
};

struct Options
{
    float rate = 48000.0f;
    float roomSize = 0.5f;
    float decay = 2.5f;
    Signal signal = Signal::impulse;
    float burstMs = 100.0f;
    float seconds = 0.0f; // 0: long enough for the decay to reach -60 dB with room to spare
};

void printUsage()
{
    std::fprintf (stderr,
                  "usage: render_engine [--rate HZ (8000..384000)] [--room 0..1] [--decay SECONDS (0.1..12)]\n"
                  "                     [--signal impulse|noise|sine] [--burst MS] [--seconds S (up to 120)]\n");
}

std::optional<float> parseNumber (const std::string& text, float low, float high)
{
    char* end = nullptr;
    const float value = std::strtof (text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || ! std::isfinite (value) || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<Options> parseOptions (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; i += 2)
    {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[i + 1];

        std::optional<float> number;
        if (name == "--rate" && (number = parseNumber (value, 8000.0f, 384000.0f)))
            options.rate = *number;
        else if (name == "--room" && (number = parseNumber (value, 0.0f, 1.0f)))
            options.roomSize = *number;
        else if (name == "--decay" && (number = parseNumber (value, 0.1f, 12.0f)))
            options.decay = *number;
        else if (name == "--burst" && (number = parseNumber (value, 1.0f, 10000.0f)))
            options.burstMs = *number;
        else if (name == "--seconds" && (number = parseNumber (value, 0.01f, 120.0f)))
            options.seconds = *number;
        else if (name == "--signal" && value == "impulse")
            options.signal = Signal::impulse;
        else if (name == "--signal" && value == "noise")
            options.signal = Signal::noise;
        else if (name == "--signal" && value == "sine")
            options.signal = Signal::sine;
        else
            return std::nullopt;
    }
    if (options.seconds == 0.0f)
        options.seconds = options.decay * 1.5f + 1.0f;
    return options;
}

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

struct Input
{
    Stereo samples;
    std::size_t end; // first sample after the signal
};

Input makeInput (const Options& options)
{
    const auto length = static_cast<std::size_t> (options.seconds * options.rate);
    Stereo samples { std::vector<float> (length, 0.0f), std::vector<float> (length, 0.0f) };
    if (options.signal == Signal::impulse)
    {
        samples.left[0] = samples.right[0] = 1.0f;
        return { samples, 1 };
    }

    const std::size_t end = std::min (length, static_cast<std::size_t> (options.burstMs * 0.001f * options.rate));
    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (-kSignalLevel, kSignalLevel);
    for (std::size_t i = 0; i < end; ++i)
    {
        if (options.signal == Signal::noise)
        {
            samples.left[i] = uniform (random);
            samples.right[i] = uniform (random);
        }
        else
        {
            const double phase = 2.0 * std::numbers::pi * kSineFrequency * static_cast<double> (i) / options.rate;
            samples.left[i] = samples.right[i] = kSignalLevel * static_cast<float> (std::sin (phase));
        }
    }
    return { samples, end };
}

// The room size control as the plug-in maps it onto the two stages.
float earlyRoomSizeFactor (float roomSize)
{
    return roomSize * 0.88f + 0.12f;
}

float tankRoomSizeFactor (float roomSize)
{
    return roomSize * 0.94f + 0.05f;
}

// The two stages wired as in the plug-in, without its filters, ramps and width: the early
// reflections (their output holds their own dry part), the tank fed with the input plus a share
// of the early signal, and the sum of both.
class EngineRender
{
public:
    explicit EngineRender (const Options& options)
    {
        early.setSampleRate (options.rate);
        late.setSampleRate (options.rate);
        early.setRoomSizeFactor (earlyRoomSizeFactor (options.roomSize));
        late.setRoomSizeFactor (tankRoomSizeFactor (options.roomSize));
        late.setDecayTime (options.decay);
    }

    Stereo run (const Stereo& input)
    {
        const std::size_t length = input.left.size();
        Stereo output { std::vector<float> (length), std::vector<float> (length) };
        for (std::size_t offset = 0; offset < length; offset += kChunkSize)
        {
            const auto n = static_cast<int32_t> (std::min<std::size_t> (kChunkSize, length - offset));
            early.process (&input.left[offset], &input.right[offset], earlyL, earlyR, n);
            for (int32_t i = 0; i < n; ++i)
            {
                tankInL[i] = input.left[offset + static_cast<std::size_t> (i)] + kEarlySend * earlyL[i];
                tankInR[i] = input.right[offset + static_cast<std::size_t> (i)] + kEarlySend * earlyR[i];
            }
            late.process (tankInL, tankInR, lateL, lateR, n);
            for (int32_t i = 0; i < n; ++i)
            {
                output.left[offset + static_cast<std::size_t> (i)] = earlyL[i] + lateL[i];
                output.right[offset + static_cast<std::size_t> (i)] = earlyR[i] + lateR[i];
            }
        }
        return output;
    }

private:
    reverb::earlyref_f early;
    reverb::strev_f late;
    float earlyL[kChunkSize] {}, earlyR[kChunkSize] {};
    float tankInL[kChunkSize] {}, tankInR[kChunkSize] {};
    float lateL[kChunkSize] {}, lateR[kChunkSize] {};
};

struct Peak
{
    float level = 0.0f;
    std::size_t position = 0;
};

Peak findPeak (const Stereo& output)
{
    Peak peak;
    for (const std::vector<float>* side : { &output.left, &output.right })
        for (std::size_t i = 0; i < side->size(); ++i)
            if (std::abs ((*side)[i]) > peak.level)
                peak = { std::abs ((*side)[i]), i };
    return peak;
}

// Seconds to fall by 60 dB, from a least-squares line through the energy decay curve where it
// lies between the two fit levels; nothing when the curve never falls that far.
std::optional<double> decayTime (const Stereo& output, std::size_t from, double rate)
{
    const std::size_t length = output.left.size();
    if (from >= length)
        return std::nullopt;
    std::vector<double> remaining (length - from + 1, 0.0);
    for (std::size_t i = length; i-- > from;)
    {
        const double l = output.left[i], r = output.right[i];
        remaining[i - from] = remaining[i - from + 1] + l * l + r * r;
    }
    if (remaining[0] <= 0.0)
        return std::nullopt;

    double n = 0.0, sumT = 0.0, sumDb = 0.0, sumTT = 0.0, sumTDb = 0.0;
    bool reachedEnd = false;
    for (std::size_t i = 0; i + 1 < remaining.size(); ++i)
    {
        const double db = 10.0 * std::log10 (remaining[i] / remaining[0]);
        if (db < kFitEndDb)
        {
            reachedEnd = true;
            break;
        }
        if (db > kFitStartDb)
            continue;
        const double t = static_cast<double> (i) / rate;
        n += 1.0;
        sumT += t;
        sumDb += db;
        sumTT += t * t;
        sumTDb += t * db;
    }
    const double denominator = n * sumTT - sumT * sumT;
    if (! reachedEnd || n < 2.0 || denominator <= 0.0)
        return std::nullopt;
    const double slope = (n * sumTDb - sumT * sumDb) / denominator;
    if (slope >= 0.0)
        return std::nullopt;
    return kDecayDb / slope;
}

const char* signalName (Signal signal)
{
    switch (signal)
    {
        case Signal::impulse: return "impulse";
        case Signal::noise: return "noise burst";
        case Signal::sine: return "sine burst";
    }
    return "";
}

} // namespace

int main (int argc, char** argv)
{
    const std::optional<Options> options = parseOptions (argc, argv);
    if (! options)
    {
        printUsage();
        return 2;
    }

    const Input input = makeInput (*options);
    const Stereo output = EngineRender (*options).run (input.samples);

    std::printf ("rate %.0f Hz, room size %.2f, decay %.2f s, %s, %.2f s rendered\n", static_cast<double> (options->rate),
                 static_cast<double> (options->roomSize), static_cast<double> (options->decay), signalName (options->signal),
                 static_cast<double> (options->seconds));

    const Peak peak = findPeak (output);
    std::printf ("peak %.4f (%.2f dBFS) at %.4f s\n", static_cast<double> (peak.level),
                 20.0 * std::log10 (std::max (static_cast<double> (peak.level), 1.0e-30)),
                 static_cast<double> (peak.position) / static_cast<double> (options->rate));

    if (const auto seconds = decayTime (output, input.end, static_cast<double> (options->rate)))
        std::printf ("decay to -60 dB %.3f s (line fitted from %.0f to %.0f dB)\n", *seconds, kFitStartDb, kFitEndDb);
    else
        std::printf ("decay: the response does not fall by %.0f dB within the render; try --seconds\n", -kFitEndDb);
    return 0;
}
