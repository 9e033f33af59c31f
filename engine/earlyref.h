#pragma once

// Early reflections. Each side sums a fixed pattern of delayed, weighted copies of its own
// input (a reflection set read from the input's history), takes the pre-delay, mixes in the
// other side through a short cross delay and an all-pass, diffuses the mix with a second
// all-pass, band-limits it and adds it to the delayed, scaled dry input. The output therefore
// holds its own dry part.

#include "engine/blockhistory.h"
#include "engine/revbase.h"
#include "engine/stereofilters.h"

#include <cstdint>
#include <memory>

namespace reverb
{

class earlyref_f : public revbase_f
{
public:
    // A complete, playable stage: reflection set 0 for 48 kHz and a room-size factor of 1.
    earlyref_f();
    ~earlyref_f() override = default;

    // Re-sizes the pre-delay, the cross delays and the histories for the current rate and room
    // size, re-designs both all-pass pairs and reloads the reflection set, then mutes. The
    // output filters keep their coefficients, so their cutoffs follow the rate. All or nothing:
    // when an allocation fails, the stage stays as it was, unmuted, and the failure propagates.
    void updateRateDependents() override;
    // Also reserves the histories and tap tables of the loaded set for room sizes up to `largest`.
    void reserveRoomSize (float largest) override;

    // Clears every line and all-pass; the output filters keep their state.
    void mute() override;

    // The output arrays may be the input arrays. With no reflection set loaded (after a failed
    // load) the output is the dry part alone. n <= 0 writes nothing. A NaN or an infinity in
    // the input reaches the dry part but counts as silence in the wet part; where huge input
    // overflows the wet part, its samples fall silent and its filters start afresh.
    void process (const float* inL, const float* inR, float* outL, float* outR, int32_t n) override;

    // Installs a reflection set: per side, delays in seconds (at the scaled rate) and linear
    // gains. Negative counts count as 0; negative or non-finite delays as 0 s. Sizes each history
    // to its longest delay plus a margin, then mutes. Allocates only beyond the memory the tables
    // and histories hold. On an allocation failure no set stays loaded and the failure passes on.
    void loadReflection (const float* delaysL, const float* gainsL, const float* delaysR, const float* gainsR,
                         int32_t countL, int32_t countR);
    // Loads the set chosen by `selector`: 1 and 2 pick sets 1 and 2, 11 .. 22 sets 3 .. 14, any
    // other value set 0 (and is stored as 0).
    void loadPreset (int32_t selector);

    // Both cross delays, in milliseconds at the sample rate; a non-finite value is ignored, and
    // one that gives no whole sample leaves the lines as they are. Both lines keep one length:
    // when an allocation fails, neither changes and the failure propagates.
    void setCrossDelayMs (float ms);
    void setCrossAllpass (float frequency, float bandwidthOctaves);
    void setDiffusionAllpass (float frequency, float bandwidthOctaves);
    // Output filter cutoffs, designed at once for the current rate and limited to 0 .. rate / 2
    // there; the requested value is kept. Non-finite values are ignored.
    void setOutputLowpass (float cutoff);
    void setOutputHighpass (float cutoff);

    // Frees the tap tables; both counts become 0.
    void releaseTables() noexcept;
    // The largest of 0 and the n values.
    static float maxOf (const float* values, int32_t n) noexcept;

protected:
    // Declared so that destruction frees the tap tables first, then the cross delays (left
    // first), then the histories (right first).
    blockhistory_f historyL { "delayline" };
    blockhistory_f historyR { "delayline" };
    blockhistory_f crossDelayR { "delay" };
    blockhistory_f crossDelayL { "delay" };
    // Both sides of each filter pair run together, the left side in lane 0.
    stereobiquad_f crossAllpass;
    stereobiquad_f diffusionAllpass;
    stereoiir1st_f outputLowpass;
    stereoiir1st_f outputHighpass;
    int32_t presetNumber = 0;
    int32_t tapCountL = 0;
    int32_t tapCountR = 0;
    // Taps the tables can hold.
    int32_t tableCapacityL = 0;
    int32_t tableCapacityR = 0;
    int32_t crossDelaySamples = 0;
    float crossAllpassFrequency = 0.0f;
    float crossAllpassBandwidth = 0.0f;
    float diffusionAllpassFrequency = 0.0f;
    float diffusionAllpassBandwidth = 0.0f;
    float outputLowpassCutoff = 0.0f;
    float outputHighpassCutoff = 0.0f;
    // Delays keep their fraction; each stays below the length of its side's history.
    std::unique_ptr<float[]> tapGainsL;
    std::unique_ptr<float[]> tapGainsR;
    std::unique_ptr<float[]> tapDelaysL;
    std::unique_ptr<float[]> tapDelaysR;
    // The delays truncated to whole samples: the ages in the history that the taps read.
    std::unique_ptr<int32_t[]> tapAgesL;
    std::unique_ptr<int32_t[]> tapAgesR;

private:
    // Memory for the loaded set's histories at room sizes up to the current or reserved one, and
    // for its tap tables, without changing the stage.
    void reserveLoadedSet();
    void reserveTables (int32_t countL, int32_t countR);
    int32_t crossDelayLength (float ms) const noexcept;
    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int32_t n) noexcept;
    // From the tap sums (delayed in place by the pre-delay) and the input: the cross delays and
    // all-passes, the mix, the diffusion all-passes and the output filters, sample by sample with
    // left and right side by side in pairs; adds their output to outL and outR.
    void addFilteredMix (float* sumsL, float* sumsR, float* outL, float* outR, int32_t n) noexcept;
    void muteFilters() noexcept;
    void processDryOnly (const float* inL, const float* inR, float* outL, float* outR, int32_t n) noexcept;
};

} // namespace reverb
