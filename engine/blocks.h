#pragma once

// Sample-level building blocks of the reverb stages: delay lines, all-passes, first-order and
// biquad filters, a DC blocker, fractal noise with its aligned buffer, and numeric helpers.
// Every block owns its own array, works in single precision and is used by one thread at a
// time. The per-sample steps are inline, allocate nothing and make no virtual call (except
// reverb::delayline_f::process, which is virtual itself).

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

// A value that is neither normal nor zero (subnormal, infinite, NaN) becomes 0, so that
// recursive states never carry such values.
inline float flushNonNormal (float v) noexcept
{
    const int kind = std::fpclassify (v);
    return (kind == FP_NORMAL || kind == FP_ZERO) ? v : 0.0f;
}

// Four floats in one SSE2 register (GCC and Clang vector extensions), for loops over blocks of
// samples in which each lane does exactly what the scalar step would.
using float4 = float __attribute__ ((vector_size (16)));

inline float4 loadFloat4 (const float* p) noexcept
{
    float4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void storeFloat4 (float* p, float4 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// An infinite or NaN value becomes 0; the others stay.
inline float zeroIfNotFinite (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}

// Each lane that is infinite or NaN (all exponent bits set) becomes 0; the others stay.
inline float4 zeroIfNotFinite (float4 v) noexcept
{
    using int4 = int32_t __attribute__ ((vector_size (16)));
    constexpr int32_t kExponentBits = 0x7f800000;
    const auto bits = std::bit_cast<int4> (v);
    const int4 finite = (bits & kExponentBits) != kExponentBits;
    return std::bit_cast<float4> (bits & finite);
}

// Floats in a float4.
inline constexpr int32_t kLanes = static_cast<int32_t> (sizeof (float4) / sizeof (float));

inline float4 broadcast (float value) noexcept
{
    return float4 { value, value, value, value };
}

// One stereo sample, stored as a left and a right float side by side, in lanes 0 and 1; a single
// 64-bit move where SSE2 has one (a copy into part of a register would go through memory).
inline float4 loadPair (const float* from) noexcept
{
#if defined(__SSE2__)
    return reinterpret_cast<float4> (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (from)));
#else
    float4 values {};
    std::memcpy (&values, from, 2 * sizeof (float));
    return values;
#endif
}

// Two floats from anywhere in lanes 0 and 1, lanes 2 and 3 zero (spelt with SSE2, so that the
// compiler knows the zeros are there already).
inline float4 pairOf (float first, float second) noexcept
{
#if defined(__SSE2__)
    return reinterpret_cast<float4> (_mm_unpacklo_ps (_mm_set_ss (first), _mm_set_ss (second)));
#else
    return float4 { first, second, 0.0f, 0.0f };
#endif
}

inline void storePair (float* to, float4 values) noexcept
{
#if defined(__SSE2__)
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (to), reinterpret_cast<__m128i> (values));
#else
    std::memcpy (to, &values, 2 * sizeof (float));
#endif
}

// Whether every lane of every value holds a finite number: x - x is 0 there and NaN for
// infinities and NaN, and a NaN stays in the sum.
template <typename... Values>
bool allFinite (float4 first, Values... more) noexcept
{
    const float4 differences = ((first - first) + ... + (more - more));
#if defined(__SSE2__)
    return _mm_movemask_ps (_mm_cmpeq_ps (differences, _mm_setzero_ps())) == 0xf;
#else
    return differences[0] == 0.0f && differences[1] == 0.0f && differences[2] == 0.0f && differences[3] == 0.0f;
#endif
}

// True when none of the n values is infinite or NaN.
bool allFinite (const float* values, int32_t n) noexcept;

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

// Reports "<name>::setsize(n) bad_alloc" on stderr and throws std::bad_alloc.
[[noreturn]] void reportSetsizeFailure (const char* name, long n);
// A zero-filled array of n floats from new[]; on failure reported as a failure of
// "<name>::setsize(reportedSize)".
float* newZeroedFloats (int32_t n, const char* name, long reportedSize);

// 32-byte aligned block from malloc; the raw pointer sits in the 8 bytes before the result.
void* alignedMalloc (std::size_t bytes) noexcept;
void alignedFree (void* p) noexcept;
void zeroFloats (float* buffer, int32_t n) noexcept;

// The Schroeder all-pass step on the stored value: w = x + g d is stored, d - g w returned. For
// a float or, lane by lane, a float4 (with one coefficient or one per lane).
template <typename Value, typename Coefficient>
Value allpassStep (Value x, Coefficient g, Value& stored) noexcept
{
    const Value delayed = stored;
    const Value w = x + g * delayed;
    stored = w;
    return delayed - g * w;
}

// The delay step on the stored value: the old value out, x in.
template <typename Value>
Value delayStep (Value x, Value& stored) noexcept
{
    const Value y = stored;
    stored = x;
    return y;
}

// A circular line's array and position copied into locals for a loop over many steps: there the
// position stays in a register, where a member would be reloaded after every store into the
// line. The loop takes its steps in runs that end where the position wraps: run() points at the
// position and holds stepsToWrap() values, advance() moves past the steps taken. The line takes
// the position back with resume().
class linecursor_f
{
public:
    linecursor_f (float* lineBuffer, int32_t lineLength, int32_t position) noexcept
        : buffer (lineBuffer), length (lineLength), index (position)
    {
    }

    float* run() const noexcept { return buffer + index; }
    int32_t stepsToWrap() const noexcept { return length - index; }

    // Needs steps <= stepsToWrap().
    void advance (int32_t steps) noexcept
    {
        index += steps;
        if (index == length)
            index = 0;
    }

    int32_t position() const noexcept { return index; }

protected:
    float* buffer;
    int32_t length;
    int32_t index;
};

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

    // A cursor at what tap (k) gave right after the first of the last n steps; what it gave after
    // the later ones follows in the line. Needs 1 <= n <= length - k + 1, so that none of them has
    // been overwritten since.
    linecursor_f recentTaps (int32_t k, int32_t n) noexcept
    {
        int32_t position = index - n + 1 - k;
        if (position < 0)
            position += length;
        return { buffer, length, position };
    }

    linecursor_f cursor() noexcept { return { buffer, length, index }; }
    void resume (const linecursor_f& stepped) noexcept { index = stepped.position(); }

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
    // n steps from in to out (which may be the same array) in runs up to the end of the array,
    // four at a time where possible: a run holds each position once, so it reads every value
    // before writing its own. step (x, stored) works on a float or a float4.
    template <typename Step>
    void processRuns (const float* in, float* out, int32_t n, Step step) noexcept;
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

    // n calls of process, from in to out (which may be the same array).
    void processBlock (const float* in, float* out, int32_t n) noexcept;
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
        const float y = flushNonNormal (allpassStep (x, feedback, buffer[index]));
        advance();
        return y;
    }

    // n calls of process without the flush, from in to out (which may be the same array), for
    // callers that run with flush-to-zero and look for non-finite values per block. Runs of up
    // to a line's length take no value written in the same run, so they go four at a time.
    void processBlock (const float* in, float* out, int32_t n) noexcept;

    // Owners write the coefficient directly between blocks.
    float feedback = 0.0f;
};

// What processBlock of each all-pass in turn gives, in place, in one pass: each group of samples
// goes through all of them while it is in registers, in runs over which no line's position wraps.
// Every line needs length >= 1.
void processInSeries (std::array<allpass_f, 4>& allpasses, float* signal, int32_t n) noexcept;

// Where one modulated all-pass step reads: the main position (the position one sample older,
// position - 1, is its neighbour in the array, see allpassm_f), and the weight of the all-pass
// interpolation between them.
struct modread_f
{
    int32_t position;
    float weight;
};

// The read of a modulated step for a modulation value, from a read index in 0 .. totalLength - 1.
// The read position is the read index minus floor (p), reduced into the line, for p = (mod + 1)
// times the excursion. Within the line, as any modulation of -1 .. 1 gives, that takes integers
// alone; other values take the general reduction, which lands on the same position.
inline modread_f modulatedRead (float mod, int32_t readIndex, int32_t totalLength, float excursion) noexcept
{
    const auto p = static_cast<float> ((static_cast<double> (mod) + 1.0) * excursion);
    int32_t offset = 0;
    float fraction = 0.0f;
    if (p >= 0.0f && p < static_cast<float> (totalLength))
    {
        offset = static_cast<int32_t> (p);
        fraction = p - static_cast<float> (offset);
    }
    else
    {
        const float finite = zeroIfNotFinite (p);
        const float whole = std::floor (finite);
        fraction = finite - whole;
        // fmod first, so that the integer arithmetic cannot overflow.
        offset = static_cast<int32_t> (std::fmod (static_cast<double> (whole), totalLength));
        if (offset < 0)
            offset += totalLength;
    }
    int32_t position = readIndex - offset;
    if (position < 0)
        position += totalLength;
    return { position, static_cast<float> (1.0 - fraction) };
}

// A modulated all-pass's line copied into locals for a loop over many steps with planned reads
// (see modreadpair_f and modlinepair_f), in runs up to the end of the array from the write
// position (see linecursor_f).
class modlinecursor_f : public linecursor_f
{
public:
    using linecursor_f::linecursor_f;

    // The value at a read position; at position - 1 the one before it, for every position.
    float at (int32_t position) const noexcept { return buffer[position]; }

    // As linecursor_f::advance, keeping the copy of the last position in front of the array.
    void advance (int32_t steps) noexcept
    {
        if (index + steps == length)
            buffer[-1] = buffer[length - 1];
        linecursor_f::advance (steps);
    }
};

// Modulated all-pass with an all-pass interpolated fractional read. A modulation of -1 .. 1
// moves the read between n - m and n + m samples into the past (n the nominal length, m the
// modulation size); any other modulation value still reads inside the array. A copy of the
// array's last value sits in front of its first, so that every read finds the sample one older
// than its position right before it, without a wrap.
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
        float* line = buffer + 1;
        const modread_f read = modulatedRead (mod, wrappedReadIndex(), totalLength, excursion);
        float v = read.weight * (line[read.position] - lastOutput) + line[read.position - 1];
        v = flushNonNormal (v);
        lastOutput = v;

        // Subtracting keeps the distance to writeIndex also when readIndex starts at totalLength.
        if (++readIndex >= totalLength)
            readIndex -= totalLength;

        const float w = v * currentFeedback + x;
        line[writeIndex] = w;
        const float y = v - w * currentFeedback;
        if (++writeIndex == totalLength)
        {
            line[-1] = w;
            writeIndex = 0;
        }
        return y;
    }

    // A run of steps in two passes, for a caller's loop: modreadpair_f plans the reads of the next
    // steps from their modulation values, from nextReadIndex() on, and hands the read position
    // back; then modlinepair_f makes the steps over lineCursor() and hands back the write position
    // and the last interpolated read. Needs a sized line.
    int32_t nextReadIndex() const noexcept { return wrappedReadIndex(); }
    void resumeReads (int32_t index) noexcept { readIndex = index; }
    modlinecursor_f lineCursor() noexcept { return { buffer + 1, totalLength, writeIndex }; }
    float getLastOutput() const noexcept { return lastOutput; }
    void resume (const modlinecursor_f& stepped, float lastRead) noexcept
    {
        writeIndex = stepped.position();
        lastOutput = lastRead;
    }

    void mute() noexcept;
    void release() noexcept;

    int32_t getTotalLength() const noexcept { return totalLength; }
    int32_t getCapacity() const noexcept { return capacity; }
    int32_t getModulationSize() const noexcept { return modulationSize; }
    float getExcursion() const noexcept { return excursion; }
    int32_t getReadIndex() const noexcept { return readIndex; }
    int32_t getWriteIndex() const noexcept { return writeIndex; }

    // Base coefficient, and the coefficient the next step uses; owners write both directly.
    float feedback = 0.0f;
    float currentFeedback = 0.0f;

private:
    // The read index starts at twice the modulation size, which is the total length when the
    // modulation size equals the nominal length; reduced, it reads the same.
    int32_t wrappedReadIndex() const noexcept { return readIndex >= totalLength ? readIndex - totalLength : readIndex; }

    // The copy of the last value, then the totalLength values of the line.
    float* buffer = nullptr;
    float lastOutput = 0.0f;
    float excursion = 0.0f;
    int32_t totalLength = 0;
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    int32_t modulationSize = 0;
    int32_t capacity = 0;
};

// The reads of two modulated all-passes that step together, planned one step at a time with both
// lines side by side in one register (lane 0 the first line, lane 1 the second), for a caller
// that makes the steps later through the lines' cursors. Each lane gives what modulatedRead
// gives, and the read positions move on as the steps would move them.
class modreadpair_f
{
public:
    modreadpair_f (const allpassm_f& first, const allpassm_f& second) noexcept
        : index { first.nextReadIndex(), second.nextReadIndex() },
          total { first.getTotalLength(), second.getTotalLength() },
          totalAsFloat (__builtin_convertvector (total, float2)),
          excursions { first.getExcursion(), second.getExcursion() }
    {
    }

    // The reads of the next step for the modulation values in lanes 0 and 1: a position and a
    // weight per line, into one pair each.
    void plan (float4 modulation, int32_t* positions, float* weights) noexcept
    {
        const float2 mod = __builtin_shufflevector (modulation, modulation, 0, 1);
        const double2 scaled = (__builtin_convertvector (mod, double2) + 1.0) * excursions;
        const float2 p = __builtin_convertvector (scaled, float2);
        const int2 inside = (p >= 0.0f) & (p < totalAsFloat);
        if (std::bit_cast<uint64_t> (inside) != ~uint64_t { 0 })
        {
            planGenerally (mod, positions, weights);
        }
        else
        {
            const int2 offset = __builtin_convertvector (p, int2);
            // In float: the difference is exact in double, so both round it to the same float.
            const float2 weight = 1.0f - (p - __builtin_convertvector (offset, float2));
            int2 position = index - offset;
            position += (position < 0) & total;
            std::memcpy (positions, &position, sizeof position);
            std::memcpy (weights, &weight, sizeof weight);
        }
        index += 1;
        index -= (index == total) & total;
    }

    void resume (allpassm_f& first, allpassm_f& second) const noexcept
    {
        first.resumeReads (index[0]);
        second.resumeReads (index[1]);
    }

private:
    using float2 = float __attribute__ ((vector_size (8)));
    using int2 = int32_t __attribute__ ((vector_size (8)));
    using double2 = double __attribute__ ((vector_size (16)));

    // A modulation that reads beyond a line: lane by lane the general reduction.
    void planGenerally (float2 mod, int32_t* positions, float* weights) const noexcept
    {
        const modread_f first = modulatedRead (mod[0], index[0], total[0], static_cast<float> (excursions[0]));
        const modread_f second = modulatedRead (mod[1], index[1], total[1], static_cast<float> (excursions[1]));
        positions[0] = first.position;
        positions[1] = second.position;
        weights[0] = first.weight;
        weights[1] = second.weight;
    }

    int2 index;
    int2 total;
    float2 totalAsFloat;
    double2 excursions;
};

// The steps of two modulated all-passes whose reads modreadpair_f planned, made together with
// both lines in one register (lane 0 the first line, lane 1 the second). Each lane does what the
// single step does, without flushing the interpolated read: loops that use it run with
// flush-to-zero and look for non-finite values once per block.
class modlinepair_f
{
public:
    modlinepair_f (allpassm_f& firstLine, allpassm_f& secondLine) noexcept
        : first (firstLine.lineCursor()),
          second (secondLine.lineCursor()),
          lastOutputs (pairOf (firstLine.getLastOutput(), secondLine.getLastOutput()))
    {
    }

    // One step with inputs x and coefficients g in lanes 0 and 1, the planned pairs of positions
    // and weights, writing each line's value at its write position into `firstStored` and
    // `secondStored`.
    float4 step (float4 x, const int32_t* positions, const float* weights, float4 g, float& firstStored, float& secondStored) noexcept
    {
        const float4 delayed = pairOf (first.at (positions[0]), second.at (positions[1]));
        const float4 older = pairOf (first.at (positions[0] - 1), second.at (positions[1] - 1));
        const float4 v = loadPair (weights) * (delayed - lastOutputs) + older;
        lastOutputs = v;
        const float4 w = v * g + x;
        firstStored = w[0];
        secondStored = w[1];
        return v - w * g;
    }

    void resume (allpassm_f& firstLine, allpassm_f& secondLine) const noexcept
    {
        firstLine.resume (first, lastOutputs[0]);
        secondLine.resume (second, lastOutputs[1]);
    }

    // The lines' cursors, for the caller's runs.
    modlinecursor_f first;
    modlinecursor_f second;

private:
    float4 lastOutputs;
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

    // process without the flushes, for loops that run with flush-to-zero and look for
    // non-finite values per block.
    float processUnflushed (float x) noexcept
    {
        const float y = b0 * x + state;
        state = b1 * x + a1 * y;
        return y;
    }

    void mute() noexcept { state = 0.0f; }
    float getState() const noexcept { return state; }
    void setState (float value) noexcept { state = value; }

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

    float process (float x) noexcept { return flushNonNormal (processUnflushed (x)); }

    // process without the flush of its output (see iir1st_f).
    float processUnflushed (float x) noexcept
    {
        const float y = gain * lastOutput + (x - lastInput);
        lastInput = x;
        lastOutput = y;
        return y;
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
        state = state * kMultiplier + kIncrement;
        return valueOf (state);
    }

    // The values of two calls of next(), both from the present state (the second by the step
    // taken twice, which wraps the same), so that neither waits for the other.
    struct twovalues_f
    {
        int32_t first;
        int32_t second;
    };
    twovalues_f nextTwo() noexcept
    {
        const uint32_t firstState = state * kMultiplier + kIncrement;
        state = state * (kMultiplier * kMultiplier) + (kIncrement * kMultiplier + kIncrement);
        return { valueOf (firstState), valueOf (state) };
    }

private:
    static constexpr uint32_t kMultiplier = 1103515245u;
    static constexpr uint32_t kIncrement = 12345u;

    static int32_t valueOf (uint32_t s) noexcept { return static_cast<int32_t> ((s / 65536u) % 32768u); }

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
