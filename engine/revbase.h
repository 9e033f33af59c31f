#pragma once

// Common base of the reverb stages: sample rate and room size with the rules that turn base
// lengths into sample counts, a signed initial delay (wet pre-delay or dry delay) on four
// delay lines, wet and dry gains, stereo width, and the stereo process operation that each
// stage supplies. Not thread-safe: the owner serialises every call, and no rebuild may run
// while process runs.

#include "engine/blocks.h"

#include <cstdint>

namespace reverb
{

class revbase_f
{
public:
    revbase_f();
    virtual ~revbase_f() = default;
    revbase_f (const revbase_f&) = delete;
    revbase_f& operator= (const revbase_f&) = delete;

    // Rates and room-size factors that are not positive finite numbers are ignored. Both rebuild
    // the stage, all or nothing: when an allocation fails, the stage keeps its previous rate,
    // factor and lines, and the failure propagates.
    virtual void setSampleRate (float fs);
    virtual float getSampleRate() { return sampleRate; }
    // The rate for every frequency computation.
    virtual float getProcessRate() { return getSampleRate(); }
    virtual void setRoomSizeFactor (float factor);
    virtual float getRoomSizeFactor() { return roomSizeFactor; }
    // The rate for every length: sample rate times room-size factor.
    virtual float getScaledRate() { return getSampleRate() * getRoomSizeFactor(); }
    // Recomputes what depends on the rate or the factor; stages extend it with their rebuild.
    virtual void updateRateDependents();

    virtual void setAuxValue (int32_t value) { auxValue = value; }
    virtual int32_t getAuxValue() { return auxValue; }

    // Above 0 delays the wet signal, below 0 the dry signal, by |n| samples; requests the
    // pre-delay in milliseconds that this gives at the current rate. All or nothing: when an
    // allocation fails, the previous delay stays and the failure propagates.
    virtual void setInitialDelay (int32_t n);
    virtual int32_t getInitialDelay() { return initialDelay; }
    // Milliseconds, truncated to whole samples at the current rate; non-finite values are
    // ignored. The request is kept: a rebuild at a new rate applies it afresh, and one at the
    // same rate keeps the delay. All or nothing, as setInitialDelay.
    virtual void setPreDelay (float ms);
    // The pre-delay in effect, a whole number of samples in milliseconds.
    virtual float getPreDelay() { return preDelay; }
    virtual int32_t getLatency() { return 0; }

    // Keeps memory for positive pre-delays up to maxMs at every rate, so that changing the
    // pre-delay within that range allocates nothing (it may then move on the audio thread).
    void reserveInitialDelay (float maxMs);
    // Keeps memory for room-size factors up to `largest` at the current and every later rate, so
    // that room-size changes within that range, with their rebuilds, allocate nothing. The base
    // stores the factor; the stages reserve their lines. Values that are not positive finite
    // numbers are ignored.
    virtual void reserveRoomSize (float largest);

    // Clears the initial-delay lines; stages extend it to all their signal state.
    virtual void mute();
    // Stereo processing of n samples; separate input and output arrays per side.
    virtual void process (const float* inL, const float* inR, float* outL, float* outR, int32_t n) = 0;

    virtual void setWetDb (float db);
    virtual float getWetDb() { return wetDb; }
    virtual void setWet (float gain);
    virtual float getWet() { return wet; }
    virtual void setDryDb (float db);
    virtual float getDryDb() { return dryDb; }
    virtual void setDry (float gain);
    virtual float getDry() { return dry; }
    virtual void setWidth (float newWidth);
    virtual float getWidth() { return width; }
    virtual void setPrimeLengths (bool usePrimes) { primeLengths = usePrimes; }
    virtual bool getPrimeLengths() { return primeLengths; }
    virtual void setMuteOnChange (bool shouldMute) { muteOnChange = shouldMute; }
    virtual bool getMuteOnChange() { return muteOnChange; }

    virtual void dumpSettings();
    virtual void updateWetGains();

    // Limits a frequency to 0 .. rate / 2 (NaN passes through).
    virtual float clampToNyquist (float f);
    // base x factor truncated, at least 1.
    virtual int32_t scaledLength (float base, float factor);
    virtual int32_t scaledLength (int32_t base, float factor);
    // scaledLength raised to the next prime while primeLengths is set.
    virtual int32_t scaledPrimeLength (float base, float factor);
    virtual int32_t scaledPrimeLength (int32_t base, float factor);

protected:
    // Allocates what the base's part of a rebuild at the current rate needs, changing nothing
    // else, so that a stage can allocate everything before its rebuild changes anything.
    void reserveRebuiltInitialDelay();

    int32_t initialDelay = 0;
    delay_f dryDelayL;
    delay_f dryDelayR;
    delay_f wetDelayL;
    delay_f wetDelayR;
    float sampleRate = 48000.0f;
    float roomSizeFactor = 1.0f;
    float preDelay = 0.0f;
    float wetDb = 0.0f;
    float wet = 1.0f;
    float wet1 = 1.0f;
    float wet2 = 0.0f;
    float dryDb = 0.0f;
    float dry = 1.0f;
    float width = 1.0f;
    bool primeLengths = true;
    bool muteOnChange = false;
    int32_t auxValue = 0;
    float reservedInitialDelayMs = 0.0f;
    float reservedRoomSize = 0.0f;

private:
    int32_t samplesFor (float ms) const noexcept;
    int32_t rebuiltInitialDelay() const noexcept;
    void reserveInitialDelayLines (int32_t n);
    // Needs reserveInitialDelayLines (n) first; then it allocates nothing.
    void applyInitialDelay (int32_t n) noexcept;
    void emptyInitialDelayLine (delay_f& line) noexcept;

    float requestedPreDelay = 0.0f;
    // The rate at which initialDelay was derived.
    float initialDelayRate = 48000.0f;
};

} // namespace reverb
