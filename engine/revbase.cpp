/*
 * Implements the shared base of the reverb stages. Rate and room-size changes check their input,
 * rebuild through the virtual updateRateDependents that each stage extends, and restore the old
 * value if the rebuild throws. A positive initial delay runs on the wet lines and a negative one
 * on the dry lines. Each change to the delay first reserves memory in reserveInitialDelayLines and
 * only then changes state in applyInitialDelay, which allocates nothing, so a failure leaves
 * everything as it was. Wet, dry and width settings keep linear and decibel forms together, and
 * helpers turn base lengths into sample counts.
 */
#include "engine/revbase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace reverb
{

namespace
{
bool isPositiveFinite (float value) noexcept
{
    return std::isfinite (value) && value > 0.0f;
}

// Linear gain to decibels, with an exact 0 stored as 2 dB rather than minus infinity.
float linearToStoredDb (float gain) noexcept
{
    constexpr float kDbForSilence = 2.0f;
    return gain == 0.0f ? kDbForSilence : gainToDb (gain);
}
} // namespace

revbase_f::revbase_f()
{
    // These are virtual calls made inside the constructor, so the base versions run here, never a
    // stage's override.
    setWet (1.0f);
    setDry (1.0f);
    width = 1.0f;
    updateWetGains();
    primeLengths = true;
    muteOnChange = false;
    roomSizeFactor = 1.0f;
    sampleRate = 48000.0f;
    preDelay = 0.0f;
    setInitialDelay (0);
    auxValue = 0;
}

void revbase_f::setSampleRate (float fs)
{
    if (! isPositiveFinite (fs))
        return;
    const float previous = sampleRate;
    sampleRate = fs;
    // updateRateDependents is all or nothing, so restoring the rate is the only undo needed; mute
    // runs only after a successful rebuild.
    try
    {
        updateRateDependents();
    }
    catch (...)
    {
        sampleRate = previous;
        throw;
    }
    if (muteOnChange)
        mute();
}

void revbase_f::setRoomSizeFactor (float factor)
{
    if (! isPositiveFinite (factor))
        return;
    const float previous = roomSizeFactor;
    roomSizeFactor = factor;
    try
    {
        updateRateDependents();
    }
    catch (...)
    {
        roomSizeFactor = previous;
        throw;
    }
    if (muteOnChange)
        mute();
}

void revbase_f::updateRateDependents()
{
    // The rebuild reserves before it applies, which keeps the base's share of a rebuild all or
    // nothing.
    const int32_t n = rebuiltInitialDelay();
    reserveInitialDelayLines (n);
    applyInitialDelay (n);
}

// Re-truncating the milliseconds in effect could lose a sample, so a rebuild at the rate the
// delay was derived at keeps it, and one at a new rate applies the request afresh.
int32_t revbase_f::rebuiltInitialDelay() const noexcept
{
    return sampleRate == initialDelayRate ? initialDelay : samplesFor (requestedPreDelay);
}

void revbase_f::reserveRebuiltInitialDelay()
{
    reserveInitialDelayLines (rebuiltInitialDelay());
}

void revbase_f::setInitialDelay (int32_t n)
{
    reserveInitialDelayLines (n);
    applyInitialDelay (n);
    // This records the delay's exact millisecond value at this rate, so a later rate change keeps
    // the time, not the sample count: 480 samples at 48000 Hz is 10 ms, which becomes 960 samples
    // at 96000 Hz.
    requestedPreDelay = preDelay;
}

void revbase_f::setPreDelay (float ms)
{
    if (! std::isfinite (ms))
        return;
    const int32_t n = samplesFor (ms);
    reserveInitialDelayLines (n);
    applyInitialDelay (n);
    requestedPreDelay = ms;
}

int32_t revbase_f::samplesFor (float ms) const noexcept
{
    // The product is formed in float and then truncated toward zero: 10 ms at 44100 Hz gives 441
    // samples, and a negative ms value gives a negative count, which means a dry delay.
    return truncateToInt32 (static_cast<double> (ms * sampleRate) / 1000.0);
}

// Lines that get a length have room for it before any line changes, so a failed allocation
// leaves the delay as it was.
void revbase_f::reserveInitialDelayLines (int32_t n)
{
    const int32_t reserved = reservedInitialDelayMs > 0.0f ? samplesFor (reservedInitialDelayMs) : 0;
    wetDelayL.reserve (std::max (n, reserved));
    wetDelayR.reserve (std::max (n, reserved));
    dryDelayL.reserve (-n);
    dryDelayR.reserve (-n);
}

void revbase_f::applyInitialDelay (int32_t n) noexcept
{
    initialDelay = n;
    initialDelayRate = sampleRate;
    // preDelay reports the delay actually in effect, so -96 samples at 48000 Hz reads back as -2
    // ms.
    preDelay = static_cast<float> (n) * 1000.0f / sampleRate;

    if (n > 0)
    {
        emptyInitialDelayLine (dryDelayL);
        emptyInitialDelayLine (dryDelayR);
        wetDelayL.setsize (n);
        wetDelayR.setsize (n);
    }
    else if (n < 0)
    {
        dryDelayL.setsize (-n);
        dryDelayR.setsize (-n);
        emptyInitialDelayLine (wetDelayL);
        emptyInitialDelayLine (wetDelayR);
    }
    else
    {
        emptyInitialDelayLine (dryDelayL);
        emptyInitialDelayLine (dryDelayR);
        emptyInitialDelayLine (wetDelayL);
        emptyInitialDelayLine (wetDelayR);
    }
}

void revbase_f::reserveInitialDelay (float maxMs)
{
    if (! isPositiveFinite (maxMs))
        return;
    reservedInitialDelayMs = maxMs;
    // Calling it again at the current delay lets the new reserve take effect on the wet lines at
    // once.
    reserveInitialDelayLines (initialDelay);
}

void revbase_f::reserveRoomSize (float largest)
{
    if (isPositiveFinite (largest))
        reservedRoomSize = largest;
}

// An unused line passes its input through; with a reserve it keeps its memory for later.
void revbase_f::emptyInitialDelayLine (delay_f& line) noexcept
{
    if (reservedInitialDelayMs > 0.0f)
        line.emptyKeepingMemory();
    else
        line.release();
}

void revbase_f::mute()
{
    dryDelayL.mute();
    dryDelayR.mute();
    wetDelayL.mute();
    wetDelayR.mute();
}

void revbase_f::setWetDb (float db)
{
    wetDb = db;
    wet = dbToGain (db);
    updateWetGains();
}

void revbase_f::setWet (float gain)
{
    wet = gain;
    wetDb = linearToStoredDb (gain);
    updateWetGains();
}

void revbase_f::setDryDb (float db)
{
    dryDb = db;
    dry = dbToGain (db);
}

void revbase_f::setDry (float gain)
{
    dry = gain;
    dryDb = linearToStoredDb (gain);
}

void revbase_f::setWidth (float newWidth)
{
    width = newWidth;
    updateWetGains();
}

void revbase_f::dumpSettings()
{
    std::fprintf (stderr, "*** revbase config ***\n");
    std::fprintf (stderr, "Fs = %f[Hz]\n", static_cast<double> (sampleRate));
    std::fprintf (stderr, "Wet %f Dry %f Width %f\n", static_cast<double> (wet), static_cast<double> (dry), static_cast<double> (width));
}

void revbase_f::updateWetGains()
{
    // At width 1, wet1 equals wet and wet2 is 0. At width 0, both are wet / 2, so each output side
    // gets equal parts of both wet sides.
    wet1 = (width * 0.5f + 0.5f) * wet;
    wet2 = ((1.0f - width) * 0.5f) * wet;
}

float revbase_f::clampToNyquist (float f)
{
    if (f < 0.0f)
        f = 0.0f;
    // The getProcessRate call is virtual, so a stage that processes at another rate limits
    // frequencies to its own Nyquist.
    if (f > getProcessRate() * 0.5f)
        return getProcessRate() * 0.5f;
    return f;
}

int32_t revbase_f::scaledLength (float base, float factor)
{
    const int32_t n = truncateToInt32 (static_cast<double> (base * factor));
    // A product that truncates to 0 or less, such as 0.3 x 2 = 0.6, becomes 1, so a line always
    // has at least one sample.
    return n <= 0 ? 1 : n;
}

int32_t revbase_f::scaledLength (int32_t base, float factor)
{
    return scaledLength (static_cast<float> (base), factor);
}

int32_t revbase_f::scaledPrimeLength (float base, float factor)
{
    const int32_t n = scaledLength (base, factor);
    return primeLengths ? nextPrime (n) : n;
}

int32_t revbase_f::scaledPrimeLength (int32_t base, float factor)
{
    return scaledPrimeLength (static_cast<float> (base), factor);
}

} // namespace reverb
