#include "engine/earlyref.h"

#include "engine/denormalmode.h"
#include "engine/tapsums.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>
#include <span>

namespace reverb
{

namespace
{

// A reflection set: per side, tap delays in seconds (in playing order) and linear gains.
struct ReflectionSet
{
    std::span<const float> delaysL;
    std::span<const float> gainsL;
    std::span<const float> delaysR;
    std::span<const float> gainsR;
};

// Set 0, the one the stage plays: a medium room whose first reflections arrive 1 ms apart on
// the two sides, followed by a cluster of closely paired taps.
constexpr float kSet0DelaysL[] = { 0.0043f, 0.0215f, 0.0225f, 0.0268f, 0.027f, 0.0298f, 0.0458f, 0.0485f, 0.0572f,
                                   0.0587f, 0.0595f, 0.0612f, 0.0707f, 0.0708f, 0.0726f, 0.0741f, 0.0753f, 0.0797f };
constexpr float kSet0GainsL[] = { 0.841f, 0.504f, 0.491f, 0.379f, 0.38f, 0.346f, 0.289f, 0.272f, 0.192f,
                                  0.193f, 0.217f, 0.181f, 0.18f, 0.181f, 0.176f, 0.142f, 0.167f, 0.134f };
constexpr float kSet0DelaysR[] = { 0.0053f, 0.0225f, 0.0235f, 0.0278f, 0.029f, 0.0288f, 0.0468f, 0.0475f, 0.0582f,
                                   0.0577f, 0.0575f, 0.0622f, 0.0697f, 0.0718f, 0.0736f, 0.0751f, 0.0763f, 0.0817f };
constexpr float kSet0GainsR[] = { 0.842f, 0.506f, 0.489f, 0.382f, 0.3f, 0.346f, 0.29f, 0.271f, 0.193f,
                                  0.192f, 0.217f, 0.195f, 0.192f, 0.166f, 0.186f, 0.131f, 0.168f, 0.133f };

// Set 1: a few strong, late reflections, as from the far walls of a larger space.
constexpr float kSet1DelaysL[] = { 0.0199f, 0.0354f, 0.0389f, 0.0414f, 0.0699f, 0.0796f };
constexpr float kSet1GainsL[] = { 1.02f, 0.818f, 0.635f, 0.719f, 0.267f, 0.242f };
constexpr float kSet1DelaysR[] = { 0.0209f, 0.0364f, 0.0399f, 0.0424f, 0.0709f, 0.0806f };
constexpr float kSet1GainsR[] = { 1.021f, 0.82f, 0.633f, 0.722f, 0.187f, 0.243f };

// Set 2: four loud taps of alternating sign, a hard, coloured slap.
constexpr float kSet2DelaysL[] = { 0.009f, 0.0118f, 0.0205f, 0.0213f };
constexpr float kSet2GainsL[] = { 1.35f, -1.15f, 1.15f, -1.14f };
constexpr float kSet2DelaysR[] = { 0.0098f, 0.0145f, 0.0203f, 0.023f };
constexpr float kSet2GainsR[] = { 1.36f, -1.16f, -1.0f, 1.14f };

// Sets 3 to 14 are rooms of different character. In each, reflections grow denser with time as
// in a real room, the gains fall with the path length, and the two sides take their own taps
// so that they stay decorrelated. Negative gains stand for reflections from soft or resonant
// surfaces that turn the phase; the last two sets keep every gain positive for a smoother onset.

// Set 3: a small room; the first wall answers after 3 ms and the pattern is over by 45 ms.
constexpr float kSet3DelaysL[] = { 0.0031f, 0.0117f, 0.0174f, 0.0223f, 0.0264f, 0.0289f,
                                   0.0319f, 0.0349f, 0.0383f, 0.0401f, 0.0430f };
constexpr float kSet3GainsL[] = { 0.950f, 0.654f, 0.424f, 0.359f, -0.332f, 0.231f,
                                  -0.220f, -0.186f, -0.181f, 0.139f, 0.131f };
constexpr float kSet3DelaysR[] = { 0.0037f, 0.0152f, 0.0192f, 0.0233f, 0.0283f, 0.0319f,
                                   0.0335f, 0.0375f, 0.0405f, 0.0429f, 0.0452f };
constexpr float kSet3GainsR[] = { 0.950f, 0.498f, -0.462f, -0.369f, -0.247f, -0.223f,
                                  0.222f, 0.195f, 0.169f, -0.128f, 0.123f };

// Set 4: a live studio room, a little larger, with a lively middle section.
constexpr float kSet4DelaysL[] = { 0.0052f, 0.0168f, 0.0228f, 0.0278f, 0.0338f, 0.0371f,
                                   0.0409f, 0.0441f, 0.0471f, 0.0507f, 0.0534f, 0.0561f };
constexpr float kSet4GainsL[] = { 0.920f, 0.667f, 0.553f, -0.397f, -0.374f, 0.329f,
                                  0.250f, 0.246f, -0.223f, 0.213f, 0.168f, 0.153f };
constexpr float kSet4DelaysR[] = { 0.0046f, 0.0182f, 0.0255f, 0.0283f, 0.0337f, 0.0386f,
                                   0.0424f, 0.0453f, 0.0499f, 0.0531f, 0.0554f, 0.0587f };
constexpr float kSet4GainsR[] = { 0.920f, 0.535f, 0.448f, -0.417f, -0.309f, 0.293f,
                                  0.256f, 0.239f, -0.211f, -0.167f, 0.165f, 0.150f };

// Set 5: a concert hall; a late first reflection (9 ms), sparse at first, denser towards 85 ms.
constexpr float kSet5DelaysL[] = { 0.0096f, 0.0327f, 0.0446f, 0.0512f, 0.0601f,
                                   0.0642f, 0.0703f, 0.0760f, 0.0793f, 0.0838f };
constexpr float kSet5GainsL[] = { 1.030f, 0.686f, 0.479f, -0.417f, 0.375f,
                                  0.342f, -0.237f, 0.234f, 0.202f, 0.192f };
constexpr float kSet5DelaysR[] = { 0.0088f, 0.0346f, 0.0428f, 0.0481f, 0.0561f, 0.0607f,
                                   0.0666f, 0.0703f, 0.0755f, 0.0796f, 0.0830f, 0.0860f };
constexpr float kSet5GainsR[] = { 1.030f, 0.626f, -0.495f, 0.480f, 0.318f, -0.318f,
                                  -0.317f, 0.288f, -0.216f, -0.211f, 0.211f, 0.207f };

// Set 6: a wide stage with the source left of centre: the right side hears it later and softer.
constexpr float kSet6DelaysL[] = { 0.0041f, 0.0180f, 0.0253f, 0.0318f, 0.0356f, 0.0402f,
                                   0.0452f, 0.0487f, 0.0522f, 0.0558f, 0.0594f };
constexpr float kSet6GainsL[] = { 0.980f, -0.609f, 0.521f, 0.431f, 0.352f, 0.290f,
                                  -0.271f, -0.258f, 0.243f, 0.207f, 0.161f };
constexpr float kSet6DelaysR[] = { 0.0069f, 0.0187f, 0.0259f, 0.0305f, 0.0351f, 0.0400f, 0.0432f,
                                   0.0475f, 0.0517f, 0.0551f, 0.0573f, 0.0599f, 0.0633f };
constexpr float kSet6GainsR[] = { 0.882f, -0.587f, 0.454f, -0.434f, 0.364f, -0.306f, -0.276f,
                                  0.259f, 0.224f, -0.217f, -0.185f, -0.170f, 0.161f };

// Set 7: a tiled booth; reflections start almost at once and evenly spaced, many of them
// inverted, for a hard, close sound.
constexpr float kSet7DelaysL[] = { 0.0013f, 0.0061f, 0.0114f, 0.0144f, 0.0206f, 0.0243f,
                                   0.0286f, 0.0311f, 0.0348f, 0.0384f, 0.0430f };
constexpr float kSet7GainsL[] = { 0.900f, -0.670f, -0.595f, 0.534f, -0.361f, -0.305f,
                                  -0.269f, 0.213f, 0.193f, 0.186f, -0.127f };
constexpr float kSet7DelaysR[] = { 0.0017f, 0.0070f, 0.0134f, 0.0177f, 0.0220f,
                                   0.0259f, 0.0312f, 0.0358f, 0.0394f, 0.0447f };
constexpr float kSet7GainsR[] = { 0.900f, -0.665f, 0.518f, 0.442f, -0.340f,
                                  -0.285f, 0.240f, -0.183f, 0.172f, 0.131f };

// Set 8: a wooden chamber, warm and even, with a slow fall of the gains.
constexpr float kSet8DelaysL[] = { 0.0058f, 0.0192f, 0.0259f, 0.0318f, 0.0363f, 0.0416f,
                                   0.0443f, 0.0487f, 0.0528f, 0.0560f, 0.0597f, 0.0622f };
constexpr float kSet8GainsL[] = { 0.850f, -0.550f, -0.456f, 0.363f, 0.339f, 0.338f,
                                  -0.302f, 0.243f, 0.208f, 0.190f, 0.185f, 0.179f };
constexpr float kSet8DelaysR[] = { 0.0064f, 0.0204f, 0.0281f, 0.0358f, 0.0403f, 0.0454f,
                                   0.0485f, 0.0527f, 0.0573f, 0.0609f, 0.0648f };
constexpr float kSet8GainsR[] = { 0.850f, 0.538f, -0.503f, -0.332f, 0.298f, 0.271f,
                                  0.226f, 0.206f, -0.193f, 0.183f, -0.142f };

// Set 9: a long corridor; regularly spaced taps from the parallel walls give a light flutter.
constexpr float kSet9DelaysL[] = { 0.0072f, 0.0123f, 0.0190f, 0.0270f, 0.0318f, 0.0407f,
                                   0.0468f, 0.0528f, 0.0584f, 0.0659f, 0.0713f };
constexpr float kSet9GainsL[] = { 0.940f, 0.777f, 0.678f, -0.637f, 0.539f, 0.367f,
                                  0.345f, 0.290f, -0.286f, 0.229f, 0.206f };
constexpr float kSet9DelaysR[] = { 0.0079f, 0.0142f, 0.0204f, 0.0270f, 0.0335f, 0.0417f,
                                   0.0480f, 0.0525f, 0.0591f, 0.0649f, 0.0729f };
constexpr float kSet9GainsR[] = { 0.940f, -0.886f, -0.670f, 0.541f, 0.488f, 0.436f,
                                  0.371f, 0.316f, 0.286f, 0.218f, 0.199f };

// Set 10: a concrete garage; the gains fall slowly, so the late taps stay strong.
constexpr float kSet10DelaysL[] = { 0.0049f, 0.0235f, 0.0311f, 0.0416f, 0.0479f, 0.0524f,
                                    0.0585f, 0.0625f, 0.0674f, 0.0722f, 0.0771f };
constexpr float kSet10GainsL[] = { 0.960f, -0.692f, -0.633f, -0.433f, -0.427f, -0.369f,
                                   0.339f, 0.282f, -0.269f, 0.262f, 0.236f };
constexpr float kSet10DelaysR[] = { 0.0057f, 0.0218f, 0.0305f, 0.0376f, 0.0437f, 0.0498f, 0.0533f,
                                    0.0591f, 0.0637f, 0.0676f, 0.0710f, 0.0762f, 0.0796f };
constexpr float kSet10GainsR[] = { 0.960f, 0.614f, -0.536f, -0.468f, 0.419f, -0.411f, 0.384f,
                                   0.330f, 0.291f, 0.287f, -0.242f, -0.229f, 0.208f };

// Set 11: a damped living room; after the first reflection the gains drop quickly.
constexpr float kSet11DelaysL[] = { 0.0027f, 0.0157f, 0.0198f, 0.0265f, 0.0298f,
                                    0.0335f, 0.0375f, 0.0401f, 0.0433f, 0.0468f };
constexpr float kSet11GainsL[] = { 0.880f, -0.383f, 0.315f, -0.193f, 0.151f,
                                   -0.141f, -0.107f, -0.090f, 0.071f, 0.061f };
constexpr float kSet11DelaysR[] = { 0.0033f, 0.0135f, 0.0197f, 0.0255f, 0.0292f, 0.0330f,
                                    0.0378f, 0.0410f, 0.0426f, 0.0456f, 0.0491f };
constexpr float kSet11GainsR[] = { 0.880f, 0.479f, 0.345f, 0.232f, 0.174f, 0.125f,
                                   -0.107f, -0.089f, 0.084f, 0.062f, -0.056f };

// Set 12: a stone church; a late start and gains that hold up to the end at 85 ms.
constexpr float kSet12DelaysL[] = { 0.0087f, 0.0283f, 0.0399f, 0.0462f, 0.0536f, 0.0579f,
                                    0.0623f, 0.0674f, 0.0701f, 0.0749f, 0.0777f, 0.0812f };
constexpr float kSet12GainsL[] = { 0.970f, 0.729f, 0.619f, -0.557f, 0.453f, 0.451f,
                                   -0.385f, -0.371f, 0.359f, -0.324f, 0.294f, -0.265f };
constexpr float kSet12DelaysR[] = { 0.0094f, 0.0324f, 0.0440f, 0.0519f, 0.0554f, 0.0615f,
                                    0.0684f, 0.0711f, 0.0761f, 0.0808f, 0.0845f };
constexpr float kSet12GainsR[] = { 0.970f, -0.666f, 0.578f, 0.437f, 0.421f, 0.415f,
                                   -0.389f, -0.321f, 0.321f, -0.295f, 0.290f };

// Set 13: a dense, all-positive cluster that starts at 2 ms, a smooth plate-like onset.
constexpr float kSet13DelaysL[] = { 0.0019f, 0.0104f, 0.0174f, 0.0206f, 0.0255f, 0.0298f,
                                    0.0345f, 0.0372f, 0.0411f, 0.0436f, 0.0475f };
constexpr float kSet13GainsL[] = { 0.900f, 0.590f, 0.507f, 0.431f, 0.369f, 0.291f,
                                   0.244f, 0.204f, 0.175f, 0.151f, 0.134f };
constexpr float kSet13DelaysR[] = { 0.0023f, 0.0116f, 0.0179f, 0.0233f, 0.0276f, 0.0322f,
                                    0.0360f, 0.0384f, 0.0436f, 0.0464f, 0.0498f };
constexpr float kSet13GainsR[] = { 0.900f, 0.611f, 0.434f, 0.356f, 0.293f, 0.250f,
                                   0.246f, 0.206f, 0.184f, 0.172f, 0.139f };

// Set 14: a soft ambience, all positive, from 7 to 69 ms.
constexpr float kSet14DelaysL[] = { 0.0065f, 0.0223f, 0.0286f, 0.0377f, 0.0417f,
                                    0.0482f, 0.0514f, 0.0565f, 0.0613f, 0.0652f };
constexpr float kSet14GainsL[] = { 0.800f, 0.563f, 0.505f, 0.359f, 0.313f,
                                   0.275f, 0.272f, 0.246f, 0.195f, 0.188f };
constexpr float kSet14DelaysR[] = { 0.0071f, 0.0229f, 0.0311f, 0.0399f, 0.0444f,
                                    0.0506f, 0.0550f, 0.0597f, 0.0640f, 0.0689f };
constexpr float kSet14GainsR[] = { 0.800f, 0.583f, 0.470f, 0.374f, 0.327f,
                                   0.273f, 0.244f, 0.222f, 0.190f, 0.154f };

constexpr ReflectionSet kReflectionSets[] = {
    { kSet0DelaysL, kSet0GainsL, kSet0DelaysR, kSet0GainsR },
    { kSet1DelaysL, kSet1GainsL, kSet1DelaysR, kSet1GainsR },
    { kSet2DelaysL, kSet2GainsL, kSet2DelaysR, kSet2GainsR },
    { kSet3DelaysL, kSet3GainsL, kSet3DelaysR, kSet3GainsR },
    { kSet4DelaysL, kSet4GainsL, kSet4DelaysR, kSet4GainsR },
    { kSet5DelaysL, kSet5GainsL, kSet5DelaysR, kSet5GainsR },
    { kSet6DelaysL, kSet6GainsL, kSet6DelaysR, kSet6GainsR },
    { kSet7DelaysL, kSet7GainsL, kSet7DelaysR, kSet7GainsR },
    { kSet8DelaysL, kSet8GainsL, kSet8DelaysR, kSet8GainsR },
    { kSet9DelaysL, kSet9GainsL, kSet9DelaysR, kSet9GainsR },
    { kSet10DelaysL, kSet10GainsL, kSet10DelaysR, kSet10GainsR },
    { kSet11DelaysL, kSet11GainsL, kSet11DelaysR, kSet11GainsR },
    { kSet12DelaysL, kSet12GainsL, kSet12DelaysR, kSet12GainsR },
    { kSet13DelaysL, kSet13GainsL, kSet13DelaysR, kSet13GainsR },
    { kSet14DelaysL, kSet14GainsL, kSet14DelaysR, kSet14GainsR },
};

constexpr bool setsAreWellFormed()
{
    for (const ReflectionSet& set : kReflectionSets)
        if (set.delaysL.size() != set.gainsL.size() || set.delaysR.size() != set.gainsR.size())
            return false;
    return true;
}
static_assert (setsAreWellFormed(), "every tap needs a delay and a gain");

// Selector values 1 and 2 pick sets 1 and 2, selector values from kFirstRoomSelector on pick
// sets 3 onwards; every other value plays set 0.
constexpr int32_t kFirstRoomSelector = 11;
constexpr int32_t kFirstRoomSet = 3;
constexpr int32_t kLastSelector = kFirstRoomSelector + static_cast<int32_t> (std::size (kReflectionSets)) - kFirstRoomSet - 1;

int32_t setForSelector (int32_t selector) noexcept
{
    if (selector == 1 || selector == 2)
        return selector;
    if (selector >= kFirstRoomSelector && selector <= kLastSelector)
        return selector - kFirstRoomSelector + kFirstRoomSet;
    return 0;
}

// The cross delays start at this length and take the shorter one from the first rebuild on.
constexpr float kInitialCrossDelayMs = 0.3f;
constexpr float kCrossDelayMs = 0.2f;
constexpr float kCrossAllpassFrequency = 750.0f;
constexpr float kDiffusionAllpassFrequency = 150.0f;
constexpr float kAllpassBandwidthOctaves = 4.0f;
constexpr float kOutputLowpassCutoff = 20000.0f;
constexpr float kOutputHighpassCutoff = 4.0f;
constexpr float kDryGain = 0.8f;
constexpr float kWetGain = 0.5f;
constexpr float kWidth = 0.2f;
// Samples of history beyond the longest tap.
constexpr float kHistoryMargin = 10.0f;

// A tap delay that is not a finite number of at least 0 s would read outside the history.
float playableDelay (float seconds) noexcept
{
    return std::isfinite (seconds) && seconds > 0.0f ? seconds : 0.0f;
}

// The length of a history for taps at the given delays: the longest in samples plus the margin.
int32_t historyLength (std::span<const float> delays, float scaledRate) noexcept
{
    float longest = 0.0f;
    for (const float seconds : delays)
        longest = std::max (longest, scaledRate * playableDelay (seconds));
    return truncateToInt32 (longest + kHistoryMargin);
}

const ReflectionSet& setOf (int32_t selector) noexcept
{
    return kReflectionSets[setForSelector (selector)];
}

} // namespace

earlyref_f::earlyref_f()
{
    setDry (kDryGain);
    setWet (kWetGain);
    setWidth (kWidth);
    setCrossDelayMs (kInitialCrossDelayMs);
    setCrossAllpass (kCrossAllpassFrequency, kAllpassBandwidthOctaves);
    setDiffusionAllpass (kDiffusionAllpassFrequency, kAllpassBandwidthOctaves);
    loadPreset (0);
    setOutputLowpass (kOutputLowpassCutoff);
    setOutputHighpass (kOutputHighpassCutoff);
    mute();
}

void earlyref_f::updateRateDependents()
{
    // Whatever needs memory comes first, so that a failure leaves the stage as it was.
    reserveRebuiltInitialDelay();
    const int32_t crossLength = crossDelayLength (kCrossDelayMs);
    crossDelayL.reserve (crossLength);
    crossDelayR.reserve (crossLength);
    reserveLoadedSet();

    revbase_f::updateRateDependents();
    setCrossDelayMs (kCrossDelayMs);
    setCrossAllpass (crossAllpassFrequency, crossAllpassBandwidth);
    setDiffusionAllpass (diffusionAllpassFrequency, diffusionAllpassBandwidth);
    loadPreset (presetNumber);
}

void earlyref_f::reserveRoomSize (float largest)
{
    revbase_f::reserveRoomSize (largest);
    reserveLoadedSet();
}

void earlyref_f::reserveLoadedSet()
{
    const ReflectionSet& set = setOf (presetNumber);
    const float scaledRate = getSampleRate() * std::max (getRoomSizeFactor(), reservedRoomSize);
    historyL.reserve (historyLength (set.delaysL, scaledRate));
    historyR.reserve (historyLength (set.delaysR, scaledRate));
    reserveTables (static_cast<int32_t> (set.delaysL.size()), static_cast<int32_t> (set.delaysR.size()));
}

void earlyref_f::mute()
{
    revbase_f::mute();
    historyL.mute();
    historyR.mute();
    crossDelayR.mute();
    crossDelayL.mute();
    crossAllpass.mute();
    diffusionAllpass.mute();
}

namespace
{
// The wet path works in blocks of at most this many samples.
constexpr int32_t kBlock = blockhistory_f::kMaxBlock;
// Whole groups of lanes cover a block, so arrays of a block's samples take this many floats.
constexpr int32_t kBlockInLanes = kBlock + kLanes;
// Stereo samples as pairs of floats, left and right side by side.
constexpr int32_t kBlockOfPairs = 2 * kBlockInLanes;

// A NaN or an infinity would stay in the recursive filters for good, so the wet path takes it as
// silence; the input itself when it is all finite, else a copy in `scratch`.
const float* wetInput (const float* in, float* scratch, int32_t n) noexcept
{
    if (allFinite (in, n))
        return in;
    for (int32_t i = 0; i < n; ++i)
        scratch[i] = zeroIfNotFinite (in[i]);
    return scratch;
}

// An empty line passes its input through. Each group of lanes is read before it is written, so
// `out` may be `in`.
void writeDryPart (delay_f& line, float gain, const float* in, float* out, int32_t n) noexcept
{
    if (line.size() != 0)
    {
        line.processBlock (in, out, n);
        in = out;
    }
    int32_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        storeFloat4 (out + i, loadFloat4 (in + i) * broadcast (gain));
    for (; i < n; ++i)
        out[i] = in[i] * gain;
}

// Left and right side by side, for whole groups of lanes: the last may run past n.
void interleave (const float* left, const float* right, float* pairs, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; i += kLanes)
    {
        const float4 l = loadFloat4 (left + i);
        const float4 r = loadFloat4 (right + i);
        storeFloat4 (pairs + 2 * i, __builtin_shufflevector (l, r, 0, 4, 1, 5));
        storeFloat4 (pairs + 2 * i + kLanes, __builtin_shufflevector (l, r, 2, 6, 3, 7));
    }
}

void addPairs (const float* pairs, float* left, float* right, int32_t n) noexcept
{
    int32_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
    {
        const float4 first = loadFloat4 (pairs + 2 * i);
        const float4 second = loadFloat4 (pairs + 2 * i + kLanes);
        storeFloat4 (left + i, loadFloat4 (left + i) + __builtin_shufflevector (first, second, 0, 2, 4, 6));
        storeFloat4 (right + i, loadFloat4 (right + i) + __builtin_shufflevector (first, second, 1, 3, 5, 7));
    }
    for (; i < n; ++i)
    {
        left[i] += pairs[2 * i];
        right[i] += pairs[2 * i + 1];
    }
}

void silenceNonFinite (float* samples, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        samples[i] = zeroIfNotFinite (samples[i]);
}
} // namespace

void earlyref_f::process (const float* inL, const float* inR, float* outL, float* outR, int32_t n)
{
    if (n <= 0)
        return;
    const denormalmode_f flushDenormals (true);
    if (tapCountL == 0 || tapCountR == 0)
    {
        processDryOnly (inL, inR, outL, outR, n);
        return;
    }
    for (int32_t done = 0; done < n; done += kBlock)
    {
        const int32_t count = std::min (kBlock, n - done);
        processBlock (inL + done, inR + done, outL + done, outR + done, count);
    }
}

void earlyref_f::processBlock (const float* inL, const float* inR, float* outL, float* outR, int32_t n) noexcept
{
    alignas (16) float scratch[kBlockInLanes];
    historyL.write (wetInput (inL, scratch, n), n);
    historyR.write (wetInput (inR, scratch, n), n);
    // The input is taken; from here on the wet path reads it from the histories, and the outputs
    // may overwrite it.
    writeDryPart (dryDelayL, dry, inL, outL, n);
    writeDryPart (dryDelayR, dry, inR, outR, n);

    alignas (16) float sumsL[kBlockInLanes];
    alignas (16) float sumsR[kBlockInLanes];
    sumOfTaps (historyL, tapAgesL.get(), tapGainsL.get(), tapCountL, n, sumsL);
    sumOfTaps (historyR, tapAgesR.get(), tapGainsR.get(), tapCountR, n, sumsR);
    addFilteredMix (sumsL, sumsR, outL, outR, n);
}

void earlyref_f::addFilteredMix (float* sumsL, float* sumsR, float* outL, float* outR, int32_t n) noexcept
{
    // The pre-delay, in place.
    float* const wetL = sumsL;
    float* const wetR = sumsR;
    wetDelayL.processBlock (sumsL, wetL, n);
    wetDelayR.processBlock (sumsR, wetR, n);

    // Each cross path takes the other side's wet signal and raw input, not its dry-delayed copy,
    // and hands it out a cross delay later.
    alignas (16) float crossInputL[kBlockInLanes];
    alignas (16) float crossInputR[kBlockInLanes];
    const float* const inputL = historyL.window (0);
    const float* const inputR = historyR.window (0);
    for (int32_t i = 0; i < n; i += kLanes)
    {
        storeFloat4 (crossInputL + i, loadFloat4 (wetR + i) + loadFloat4 (inputR + i));
        storeFloat4 (crossInputR + i, loadFloat4 (wetL + i) + loadFloat4 (inputL + i));
    }
    crossDelayL.write (crossInputL, n);
    crossDelayR.write (crossInputR, n);
    const int32_t crossDelay = crossDelayL.size();
    alignas (16) float crossedPairs[kBlockOfPairs];
    alignas (16) float wetPairs[kBlockOfPairs];
    interleave (crossDelayL.window (crossDelay), crossDelayR.window (crossDelay), crossedPairs, n);
    interleave (wetL, wetR, wetPairs, n);

    // Copies in locals stay in registers across the loop.
    stereobiquad_f cross = crossAllpass;
    stereobiquad_f diffusion = diffusionAllpass;
    stereocascade_f output (outputHighpass, outputLowpass);
    const float4 otherSide = broadcast (wet2);
    const float4 ownSide = broadcast (wet1);
    const auto diffused = [&] (int32_t i) noexcept {
        return diffusion.process (cross.process (loadPair (crossedPairs + 2 * i)) * otherSide + loadPair (wetPairs + 2 * i) * ownSide);
    };

    alignas (16) float filteredPairs[kBlockOfPairs];
    output.start (diffused (0));
    for (int32_t i = 1; i < n; ++i)
        storePair (filteredPairs + 2 * (i - 1), output.process (diffused (i)));
    storePair (filteredPairs + 2 * (n - 1), output.finish());

    crossAllpass = cross;
    diffusionAllpass = diffusion;
    output.split (outputHighpass, outputLowpass);
    if (! (cross.isFinite() && diffusion.isFinite() && outputHighpass.isFinite() && outputLowpass.isFinite()))
    {
        muteFilters();
        silenceNonFinite (filteredPairs, 2 * n);
    }
    addPairs (filteredPairs, outL, outR, n);
}

// Only an overflow of huge input gets here: the wet part falls silent where it failed, and the
// filters start afresh.
void earlyref_f::muteFilters() noexcept
{
    crossAllpass.mute();
    diffusionAllpass.mute();
    outputHighpass.mute();
    outputLowpass.mute();
}

// Without a reflection set the wet part is silence; writing the dry part keeps the caller from
// playing whatever its output arrays held before.
void earlyref_f::processDryOnly (const float* inL, const float* inR, float* outL, float* outR, int32_t n) noexcept
{
    writeDryPart (dryDelayL, dry, inL, outL, n);
    writeDryPart (dryDelayR, dry, inR, outR, n);
}

void earlyref_f::loadReflection (const float* delaysL, const float* gainsL, const float* delaysR, const float* gainsR,
                                 int32_t countL, int32_t countR)
{
    countL = std::max (countL, 0);
    countR = std::max (countR, 0);
    try
    {
        reserveTables (countL, countR);
    }
    catch (const std::bad_alloc&)
    {
        tapCountL = tapCountR = 0;
        throw;
    }
    tapCountL = countL;
    tapCountR = countR;

    const float scaledRate = getScaledRate();
    for (int32_t t = 0; t < countL; ++t)
    {
        tapGainsL[t] = gainsL[t];
        tapDelaysL[t] = scaledRate * playableDelay (delaysL[t]);
        tapAgesL[t] = static_cast<int32_t> (tapDelaysL[t]);
    }
    for (int32_t t = 0; t < countR; ++t)
    {
        tapGainsR[t] = gainsR[t];
        tapDelaysR[t] = scaledRate * playableDelay (delaysR[t]);
        tapAgesR[t] = static_cast<int32_t> (tapDelaysR[t]);
    }

    try
    {
        historyL.setsize (historyLength ({ delaysL, static_cast<std::size_t> (countL) }, scaledRate));
        historyR.setsize (historyLength ({ delaysR, static_cast<std::size_t> (countR) }, scaledRate));
    }
    catch (...)
    {
        // A history that kept its old length may be shorter than the new delays.
        tapCountL = tapCountR = 0;
        throw;
    }
    mute();
}

namespace
{
// A table of `capacity` entries that starts with the first `used` entries of `table`.
template <typename Entry>
std::unique_ptr<Entry[]> grownTable (const std::unique_ptr<Entry[]>& table, int32_t used, int32_t capacity)
{
    auto grown = std::make_unique<Entry[]> (static_cast<std::size_t> (capacity));
    std::copy_n (table.get(), used, grown.get());
    return grown;
}
} // namespace

// Tables that must grow are allocated before any changes, and take over the taps they held.
void earlyref_f::reserveTables (int32_t countL, int32_t countR)
{
    if (countL <= tableCapacityL && countR <= tableCapacityR)
        return;
    const int32_t capacityL = std::max (countL, tableCapacityL);
    const int32_t capacityR = std::max (countR, tableCapacityR);
    std::unique_ptr<float[]> gainsL, gainsR, delaysL, delaysR;
    std::unique_ptr<int32_t[]> agesL, agesR;
    try
    {
        gainsL = grownTable (tapGainsL, tapCountL, capacityL);
        gainsR = grownTable (tapGainsR, tapCountR, capacityR);
        delaysL = grownTable (tapDelaysL, tapCountL, capacityL);
        delaysR = grownTable (tapDelaysR, tapCountR, capacityR);
        agesL = grownTable (tapAgesL, tapCountL, capacityL);
        agesR = grownTable (tapAgesR, tapCountR, capacityR);
    }
    catch (const std::bad_alloc&)
    {
        std::fprintf (stderr, "earlyref::loadReflection() bad_alloc\n");
        throw;
    }
    tapGainsL = std::move (gainsL);
    tapGainsR = std::move (gainsR);
    tapDelaysL = std::move (delaysL);
    tapDelaysR = std::move (delaysR);
    tapAgesL = std::move (agesL);
    tapAgesR = std::move (agesR);
    tableCapacityL = capacityL;
    tableCapacityR = capacityR;
}

void earlyref_f::loadPreset (int32_t selector)
{
    const int32_t setIndex = setForSelector (selector);
    presetNumber = setIndex == 0 ? 0 : selector;
    const ReflectionSet& set = kReflectionSets[setIndex];
    loadReflection (set.delaysL.data(), set.gainsL.data(), set.delaysR.data(), set.gainsR.data(),
                    static_cast<int32_t> (set.delaysL.size()), static_cast<int32_t> (set.delaysR.size()));
}

void earlyref_f::setCrossDelayMs (float ms)
{
    if (! std::isfinite (ms))
        return;
    const int32_t length = crossDelayLength (ms);
    // Both lines keep one length: room for it in both before either changes.
    crossDelayL.reserve (length);
    crossDelayR.reserve (length);
    crossDelaySamples = length;
    crossDelayL.setsize (length);
    crossDelayR.setsize (length);
}

int32_t earlyref_f::crossDelayLength (float ms) const noexcept
{
    return truncateToInt32 (static_cast<double> (ms * sampleRate / 1000.0f));
}

void earlyref_f::setCrossAllpass (float frequency, float bandwidthOctaves)
{
    crossAllpassFrequency = frequency;
    crossAllpassBandwidth = bandwidthOctaves;
    crossAllpass.setAllpass (frequency, bandwidthOctaves, sampleRate);
}

void earlyref_f::setDiffusionAllpass (float frequency, float bandwidthOctaves)
{
    diffusionAllpassFrequency = frequency;
    diffusionAllpassBandwidth = bandwidthOctaves;
    diffusionAllpass.setAllpass (frequency, bandwidthOctaves, sampleRate);
}

namespace
{
float limitedToNyquist (float frequency, float rate) noexcept
{
    return std::min (rate / 2.0f, std::max (0.0f, frequency));
}
} // namespace

void earlyref_f::setOutputLowpass (float cutoff)
{
    if (! std::isfinite (cutoff))
        return;
    outputLowpassCutoff = cutoff;
    const float designed = limitedToNyquist (cutoff, sampleRate);
    outputLowpass.setLowpass (designed, sampleRate);
}

void earlyref_f::setOutputHighpass (float cutoff)
{
    if (! std::isfinite (cutoff))
        return;
    outputHighpassCutoff = cutoff;
    const float designed = limitedToNyquist (cutoff, sampleRate);
    outputHighpass.setHighpass (designed, sampleRate);
}

void earlyref_f::releaseTables() noexcept
{
    tapGainsL.reset();
    tapGainsR.reset();
    tapDelaysL.reset();
    tapDelaysR.reset();
    tapAgesL.reset();
    tapAgesR.reset();
    tapCountL = 0;
    tapCountR = 0;
    tableCapacityL = 0;
    tableCapacityR = 0;
}

float earlyref_f::maxOf (const float* values, int32_t n) noexcept
{
    float largest = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        largest = std::max (largest, values[i]);
    return largest;
}

} // namespace reverb
