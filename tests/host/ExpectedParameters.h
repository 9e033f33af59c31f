#pragma once

#include <array>
#include <string_view>

namespace revozar::test
{
// What a host should see of each parameter, in the order it lists them. `initial` is a new
// instance's value: the "Classic Plate S" row for the algorithm-driven parameters, the declared
// default for the rest. Choice parameters give their first and last index as the range.
struct ExpectedParameter
{
    std::string_view id; // as stored in the processor's state; hosts see a numeric ID instead
    std::string_view name;
    std::string_view label;
    float minimum;
    float maximum;
    float declaredDefault;
    float initial;
    bool isChoice = false;
};

inline constexpr std::array<ExpectedParameter, 34> kExpectedParameters { {
    { "verbAlgo", "Algorithm", "", 0.0f, 26.0f, 0.0f, 0.0f, true },
    { "focusStrength", "Strength", "%", 0.0f, 100.0f, 0.0f, 0.0f },
    { "focusRecovery", "Recovery", "ms", 10.0f, 1200.0f, 150.0f, 150.0f },
    { "preDelay", "PreDelay", "ms", 0.0f, 250.0f, 0.0f, 10.0f },
    { "decay", "Decay", "s", 0.1f, 12.0f, 1.5f, 1.4f },
    { "diffusion", "Diffuse", "%", 0.0f, 100.0f, 60.0f, 88.0f },
    { "colorAir", "Air", "%", 0.0f, 100.0f, 0.0f, 0.0f },
    { "colorWarmth", "Warmth", "%", 0.0f, 100.0f, 0.0f, 0.0f },
    { "roomSize", "Space Size", "%", 0.0f, 100.0f, 50.0f, 30.0f },
    { "width", "Space Width", "%", 0.0f, 100.0f, 100.0f, 100.0f },
    { "dampingHiFreq", "Freq", "Hz", 1000.0f, 20000.0f, 6000.0f, 3000.0f },
    { "dampingHiMult", "Mult", "", 0.0f, 1.0f, 0.5f, 0.55f },
    { "dampingLoFreq", "Freq", "Hz", 20.0f, 1000.0f, 200.0f, 120.0f },
    { "dampingLoMult", "Mult", "", 0.0f, 1.0f, 0.3f, 0.7f },
    { "modRate", "Rate", "Hz", 0.02f, 5.0f, 0.2f, 0.15f },
    { "modDepth", "Depth", "%", 0.0f, 100.0f, 40.0f, 30.0f },
    { "eqHiCut", "HiCut", "Hz", 1000.0f, 20000.0f, 12000.0f, 15000.0f },
    { "eqLoCut", "LoCut", "Hz", 20.0f, 1000.0f, 100.0f, 20.0f },
    { "earlySend", "ER Send", "", 0.0f, 1.0f, 0.7f, 1.0f },
    { "earlyLvl", "ER Lvl", "", 0.0f, 1.0f, 0.7f, 1.0f },
    { "lateLvl", "Late Lvl", "", 0.0f, 1.0f, 0.9f, 1.0f },
    { "inHiCut", "In Hi-Cut", "Hz", 1000.0f, 20000.0f, 20000.0f, 18000.0f },
    { "inLoCut", "In Lo-Cut", "Hz", 20.0f, 1000.0f, 20.0f, 20.0f },
    { "inputGain", "IN", "dB", -24.0f, 24.0f, 0.0f, 0.0f },
    { "mix", "MIX", "%", 0.0f, 100.0f, 100.0f, 100.0f },
    { "outputGain", "OUT", "dB", -24.0f, 24.0f, 0.0f, 0.0f },
    { "pageNum", "Page", "", 0.0f, 1.0f, 0.0f, 0.0f, true },
    { "inDamp", "_i_0001", "", 0.0f, 1.0f, 1.0f, 1.0f },
    { "tankDamp", "_i_0002", "", 0.0f, 1.0f, 1.0f, 1.0f },
    { "outDamp", "_i_0003", "", 0.0f, 1.0f, 1.0f, 1.0f },
    { "dcCut", "_i_0004", "", 5.0f, 200.0f, 5.0f, 5.0f },
    { "spinDiff", "_i_0005", "", 0.0f, 0.5f, 0.1f, 0.1f },
    { "spinLim", "_i_0006", "", 0.0f, 10.0f, 2.5f, 2.5f },
    { "wander", "_i_0007", "", 0.0f, 1.0f, 0.0f, 0.0f },
} };

// Host-side indices of the parameters the tests drive; the wrapper's Bypass follows the 34.
namespace HostIndex
{
inline constexpr int verbAlgo = 0;
inline constexpr int focusStrength = 1;
inline constexpr int preDelay = 3;
inline constexpr int decay = 4;
inline constexpr int colorWarmth = 7;
inline constexpr int roomSize = 8;
inline constexpr int mix = 24;
inline constexpr int outputGain = 25;
inline constexpr int pageNum = 26;
inline constexpr int wander = 33;
inline constexpr int bypass = 34;
} // namespace HostIndex

inline constexpr int kHostParameterCount = 35;

inline float normalisedValue (int index, float plainValue)
{
    const auto& p = kExpectedParameters[(size_t) index];
    return (plainValue - p.minimum) / (p.maximum - p.minimum);
}

inline constexpr std::array<std::string_view, 27> kAlgorithmNames {
    "Classic Plate S", "Classic Plate M", "Classic Plate L", "Bright Plate S",  "Bright Plate M",
    "Bright Plate L",  "Dark Plate S",    "Dark Plate M",    "Dark Plate L",    "Vintage Plate S",
    "Vintage Plate M", "Vintage Plate L", "Modern Plate S",  "Modern Plate M",  "Modern Plate L",
    "Drum Plate S",    "Drum Plate M",    "Drum Plate L",    "Vocal Plate S",   "Vocal Plate M",
    "Vocal Plate L",   "Guitar Plate S",  "Guitar Plate M",  "Guitar Plate L",  "Lo-Fi Plate S",
    "Lo-Fi Plate M",   "Lo-Fi Plate L",
};
} // namespace revozar::test
