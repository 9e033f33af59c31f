#pragma once

// Sample-level building blocks of the reverb stages: delay lines, all-passes, first-order and
// biquad filters, a DC blocker, fractal noise with its aligned buffer, and numeric helpers.
// Every block owns its own array, works in single precision and is used by one thread at a
// time. The per-sample steps are inline, allocate nothing and make no virtual call (except
// reverb::delayline_f::process, which its owner calls through the table).

#include <cmath>
#include <cstddef>
#include <cstdint>

// A value that is neither normal nor zero (subnormal, infinite, NaN) becomes 0, so that
// recursive states never carry such values.
inline float flushNonNormal (float v) noexcept
{
    const int kind = std::fpclassify (v);
    return (kind == FP_NORMAL || kind == FP_ZERO) ? v : 0.0f;
}

// Truncates toward zero into the int32 range; NaN gives 0 and out-of-range values saturate,
// so that a length computation can never reach an undefined float-to-int conversion.
int32_t truncateToInt32 (double value) noexcept;

// True for 2, false for other even n; an odd n is prime unless an odd divisor 3 <= j <
// (int) sqrt (n) + 1 divides it, so 1 counts as prime.
bool isPrime (int32_t n) noexcept;
// n itself when prime, otherwise the next larger prime (0 gives 1).
int32_t nextPrime (int32_t n) noexcept;

float gainToDb (float gain) noexcept;
float dbToGain (float db) noexcept;

// 32-byte aligned block from malloc; the raw pointer sits in the 8 bytes before the result.
void* alignedMalloc (std::size_t bytes) noexcept;
void alignedFree (void* p) noexcept;
void zeroFloats (float* buffer, int32_t n) noexcept;

// The storage of a circular line: an owned array, its length and the current position, and the
// capacity of the array, which may exceed the length so that later resizes allocate nothing.
class circularline_f
{
public:
    // `kind` names the line in allocation failure messages ("<kind>::setsize(n) bad_alloc").
    explicit circularline_f (const char* kind) noexcept : name (kind) {}
    ~circularline_f() { release(); }
    circularline_f (const circularline_f&) = delete;
    circularline_f& operator= (const circularline_f&) = delete;

    // The value stored k steps ago, for 1 <= k <= length.
    float tap (int32_t k) const noexcept
    {
        int32_t position = index - k;
        if (position < 0)
            position += length;
        return buffer[position];
    }

    // Makes room for lengths up to n without changing the line, so that later resizes up to n
    // allocate nothing.
    void reserve (int32_t n);
    // Length n (n <= 0 changes nothing), every sample 0, from index 0; allocates only beyond
    // the capacity.
    void setsizeCleared (int32_t n);
    // Length 0 (a delay then passes its input through) while the memory stays for a later resize.
    void emptyKeepingMemory() noexcept;

    void mute() noexcept;
    void release() noexcept;
    int32_t size() const noexcept { return length; }
    int32_t getCapacity() const noexcept { return capacity; }

protected:
    // Takes over a new array of `newCapacity` floats holding n samples, from index 0.
    void adopt (float* fresh, int32_t n, int32_t newCapacity) noexcept;
    // Within the capacity, with the result a fresh array would give: the content oldest first,
    // growing prepends zeros, shrinking keeps the newest n values, and the line starts at index 0.
    void resizeInPlace (int32_t n) noexcept;

    void advance() noexcept
    {
        if (++index == length)
            index = 0;
    }

    const char* name;
    float* buffer = nullptr;
    int32_t length = 0;
    int32_t index = 0;
    int32_t capacity = 0;
};

// Plain circular delay: a delay of exactly `length` samples; with length 0 it passes through.
class delay_f : public circularline_f
{
public:
    delay_f() noexcept : circularline_f ("delay") {}

    // Resizes, keeping the content: growing prepends zeros, shrinking keeps the newest values.
    // n <= 0 changes nothing. Within the capacity nothing is allocated.
    void setsize (int32_t n);

    float process (float x) noexcept
    {
        if (length == 0)
            return x;
        const float y = buffer[index];
        buffer[index] = x;
        advance();
        return y;
    }

    // The value the next process call returns.
    float peek() const noexcept { return buffer[index]; }
};

// Schroeder all-pass of `length` samples with coefficient `feedback`.
class allpass_f : public circularline_f
{
public:
    allpass_f() noexcept : circularline_f ("allpass") {}

    void setFeedback (float g) noexcept { feedback = g; }

    // Resizes, carrying the content through the all-pass step (each value times 1 - g^2).
    // n <= 0 changes nothing. Within the capacity nothing is allocated.
    void setsize (int32_t n);

    // Needs length >= 1.
    float process (float x) noexcept
    {
        const float delayed = buffer[index];
        const float w = x + feedback * delayed;
        const float y = flushNonNormal (delayed - feedback * w);
        buffer[index] = w;
        advance();
        return y;
    }

    // Owners write the coefficient directly between blocks.
    float feedback = 0.0f;
};

// Modulated all-pass with an all-pass interpolated fractional read. A modulation of -1 .. 1
// moves the read between n - m and n + m samples into the past (n the nominal length, m the
// modulation size); any other modulation value still reads inside the array.
class allpassm_f
{
public:
    allpassm_f() = default;
    ~allpassm_f() { release(); }
    allpassm_f (const allpassm_f&) = delete;
    allpassm_f& operator= (const allpassm_f&) = delete;

    void setFeedback (float g) noexcept { feedback = currentFeedback = g; }

    // New empty line of nominal length n and modulation size m (limited to 0 .. n).
    // n <= 0 changes nothing. Within the capacity nothing is allocated.
    void setsize (int32_t n, int32_t m);
    // Makes room for n + m samples (m limited as by setsize) without changing the line.
    void reserve (int32_t n, int32_t m);

    // One step with the coefficient currentFeedback. Needs a sized line.
    float process (float x, float mod) noexcept
    {
        float p = static_cast<float> ((static_cast<double> (mod) + 1.0) * excursion);
        if (! std::isfinite (p))
            p = 0.0f;
        const float whole = std::floor (p);
        const float fraction = p - whole;

        // Reduce the whole offset first so the integer arithmetic below cannot overflow.
        const auto offset = static_cast<int32_t> (std::fmod (static_cast<double> (whole), totalLength));
        int32_t i = (readIndex - offset) % totalLength;
        if (i < 0)
            i += totalLength;
        const int32_t j = (i == 0) ? totalLength - 1 : i - 1;

        const auto q = static_cast<float> (1.0 - fraction);
        float v = q * (buffer[i] - lastOutput) + buffer[j];
        v = flushNonNormal (v);
        lastOutput = v;

        // Subtracting keeps the distance to writeIndex also when readIndex starts at totalLength.
        if (++readIndex >= totalLength)
            readIndex -= totalLength;

        const float w = v * currentFeedback + x;
        buffer[writeIndex] = w;
        const float y = v - w * currentFeedback;
        if (++writeIndex == totalLength)
            writeIndex = 0;
        return y;
    }

    void mute() noexcept;
    void release() noexcept;

    int32_t getTotalLength() const noexcept { return totalLength; }
    int32_t getCapacity() const noexcept { return capacity; }
    int32_t getModulationSize() const noexcept { return modulationSize; }
    int32_t getReadIndex() const noexcept { return readIndex; }
    int32_t getWriteIndex() const noexcept { return writeIndex; }

    // Base coefficient, and the coefficient the next step uses; owners write both directly.
    float feedback = 0.0f;
    float currentFeedback = 0.0f;

private:
    float* buffer = nullptr;
    float lastOutput = 0.0f;
    float excursion = 0.0f;
    int32_t totalLength = 0;
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    int32_t modulationSize = 0;
    int32_t capacity = 0;
};

// First-order low-pass or high-pass (bilinear design).
class iir1st_f
{
public:
    // At or above half the sample rate the low-pass passes its input unchanged and the
    // high-pass gives silence, where the tangent design would put the pole outside the
    // unit circle.
    void setLowpass (float fc, float fs) noexcept;
    void setHighpass (float fc, float fs) noexcept;

    float process (float x) noexcept
    {
        const float y = flushNonNormal (b0 * x + state);
        state = flushNonNormal (b1 * x + a1 * y);
        return y;
    }

    void mute() noexcept { state = 0.0f; }

    float getA1() const noexcept { return a1; }
    float getB0() const noexcept { return b0; }
    float getB1() const noexcept { return b1; }

private:
    float a1 = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float state = 0.0f;
};

// DC blocker: y = gain * y[-1] + x - x[-1].
class dccut_f
{
public:
    // Designs the pole for a cutoff fc at rate fs; returns the new gain, which stays in 0 .. 1:
    // from a sixth of the rate on, where the design turns negative (a pole at -1 at half the
    // rate), it is 0 and the blocker is a plain difference.
    float setCutoff (float fc, float fs) noexcept;

    float process (float x) noexcept
    {
        const float y = gain * lastOutput + (x - lastInput);
        lastInput = x;
        lastOutput = y;
        return flushNonNormal (y);
    }

    void mute() noexcept { lastInput = lastOutput = 0.0f; }
    float getGain() const noexcept { return gain; }
    float getLastOutput() const noexcept { return lastOutput; }

private:
    float gain = 0.9999f;
    float lastInput = 0.0f;
    float lastOutput = 0.0f;
};

// Biquad, designed here as an all-pass with a bandwidth in octaves.
class biquad_f
{
public:
    // Where the design's coefficients would not be finite with both poles strictly inside the
    // unit circle (at or near half the rate, or towards 0 Hz at extreme rates), the filter is
    // the design's limit on that side instead: its input inverted towards half the rate,
    // unchanged towards 0 Hz.
    void setAllpass (float fc, float bw, float fs) noexcept;
    static float bandwidthAlpha (float fc, float bw, float fs) noexcept;

    float process (float x) noexcept
    {
        const float y = flushNonNormal ((b1 * x1 + b2 * x2) + b0 * x - (a1 * y1 + a2 * y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void mute() noexcept { x1 = x2 = y1 = y2 = 0.0f; }

    float getA1() const noexcept { return a1; }
    float getA2() const noexcept { return a2; }
    float getB0() const noexcept { return b0; }
    float getB1() const noexcept { return b1; }
    float getB2() const noexcept { return b2; }

private:
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

// Pseudo-random integers 0 .. kMax, the C library's contract for rand with RAND_MAX 32767,
// but with its own state: deterministic, seedable and free of locks and shared state.
class randgen_f
{
public:
    static constexpr int32_t kMax = 32767;

    explicit randgen_f (uint32_t seedValue = 1) noexcept : state (seedValue) {}

    void seed (uint32_t seedValue) noexcept { state = seedValue; }

    int32_t next() noexcept
    {
        state = state * 1103515245u + 12345u;
        return static_cast<int32_t> ((state / 65536u) % 32768u);
    }

private:
    uint32_t state;
};

namespace reverb
{

// History line: `process` pushes the newest sample, `tap` reads by age.
class delayline_f
{
public:
    delayline_f() = default;
    virtual ~delayline_f();
    delayline_f (const delayline_f&) = delete;
    delayline_f& operator= (const delayline_f&) = delete;

    virtual void setSampleRate (float fs) { sampleRate = fs; }
    virtual float getSampleRate() { return sampleRate; }
    virtual void mute();

    // Returns the value stored `length` calls ago. Needs length >= 1.
    virtual float process (float x)
    {
        if (--index < 0)
            index = length - 1;
        const float y = buffer[index];
        buffer[index] = x;
        return y;
    }

    virtual void setPrimeLengths (bool usePrimes) { primeLengths = usePrimes; }
    virtual bool getPrimeLengths() { return primeLengths; }
    // Milliseconds at the current rate, truncated; raised to a prime when primeLengths is set.
    virtual int32_t msToSamples (float ms);

    // Resizes, keeping the newest samples. n <= 0 changes nothing. Within the capacity nothing
    // is allocated.
    void setsize (int32_t n);
    // Makes room for lengths up to n without changing the line.
    void reserve (int32_t n);

    // The value stored k calls before the newest one, for 0 <= k < length.
    float tap (int32_t k) const noexcept
    {
        int32_t position = index + k;
        if (position >= length)
            position -= length;
        return buffer[position];
    }

    void release() noexcept;
    int32_t size() const noexcept { return length; }
    int32_t getCapacity() const noexcept { return capacity; }

private:
    float* buffer = nullptr;
    float sampleRate = 48000.0f;
    int32_t length = 0;
    int32_t index = 0;
    bool primeLengths = false;
    int32_t capacity = 0;
};

// Multi-channel float buffer with every channel 32-byte aligned.
class slot_f
{
public:
    slot_f() = default;
    virtual ~slot_f();
    slot_f (const slot_f&) = delete;
    slot_f& operator= (const slot_f&) = delete;

    // Allocates `channels` zeroed channels of `size` samples; size or channels <= 0 changes
    // nothing. On failure the buffer is left empty and std::bad_alloc propagates.
    void alloc (int32_t newSize, int32_t newChannels);
    void release() noexcept;
    void mute() noexcept;

    // Null when nothing is allocated; channel 0 for an index out of range.
    float* channel (int32_t i) const noexcept;

    int32_t getSize() const noexcept { return size; }
    int32_t getChannels() const noexcept { return channels; }

    // Channel 0, and channel 1 (channel 0 when there is only one).
    float* left = nullptr;
    float* right = nullptr;

private:
    int32_t size = 0;
    int32_t channels = 0;
    float** channelBlocks = nullptr;
};

} // namespace reverb

// Fractal noise in -1 .. 1 by midpoint displacement with exponent `hurst`, generated one block
// at a time and handed out sample by sample. While one block is handed out, the next one is
// generated a little at a time (one value per value handed out, from the same random sequence
// in the same order), so that no call pays for a whole block; only the first values after a
// mute or a new size still wait for a whole block.
class fractalnoise_f
{
public:
    fractalnoise_f() = default;

    // Reallocates the blocks when their size differs from n; n <= 0 changes nothing. After a
    // failed allocation next() gives 0 until a size is set successfully.
    void setBlockSize (int32_t n);
    // Zeroes the block in hand; the next value starts a fresh block.
    void mute() noexcept;
    void seed (uint32_t seedValue) noexcept;

    // The next noise value; gives 0 while no block exists.
    float next() noexcept
    {
        float value = 0.0f;
        take (&value, 1);
        return value;
    }

    // The next `count` values, as `count` calls of next() give them.
    void take (float* out, int32_t count) noexcept;

    int32_t getBlockSize() const noexcept { return blockSize; }
    // The block being handed out.
    const float* getBlock() const noexcept { return blocks.channel (current); }

private:
    // Completes the block in the making, hands it out from its start and begins the next one.
    void startNextBlock() noexcept;
    void beginBlock() noexcept;
    // Generates up to `count` more values of the block in the making.
    void generate (int32_t count) noexcept;
    // Forgets the block in the making and rewinds the random sequence to its start, so that the
    // next block is the one a whole-block generation would give.
    void restartBlockInTheMaking() noexcept;

    // Where the generation of the block in the making stands: the level's step (1 when the
    // block is complete), the next midpoint of that level and its displacement.
    struct progress_f
    {
        bool begun = false;
        int32_t step = 0;
        int32_t midpoint = 0;
        float displacement = 0.0f;
        float factor = 1.0f;
    };

    float hurst = 0.5f;
    int32_t blockSize = 0;
    int32_t remaining = 0;
    // Channel `current` is handed out while the other one is generated.
    reverb::slot_f blocks;
    int32_t current = 0;
    progress_f progress;
    randgen_f random;
    randgen_f randomAtBlockStart;
};
