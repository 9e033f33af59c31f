/*
 * Supplies the engine's storage and filter building blocks: zero-filled allocation that prints
 * "<name>::setsize(n) bad_alloc" and throws on failure, numeric helpers, ring-buffer lines,
 * first-order, DC-blocking and all-pass coefficient design, aligned multichannel buffers, and a
 * fractal noise source. The lines allocate only past their capacity and otherwise reuse their
 * array; delay, all-pass and delay-line resizes carry the newest content over. Designs that would
 * be unstable fall back to fixed coefficients. The noise source builds its next block a few
 * midpoints per sample it hands out, in the second channel of a two-channel slot_f.
 */
#include "engine/blocks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

void reportSetsizeFailure (const char* name, long n)
{
    std::fprintf (stderr, "%s::setsize(%ld) bad_alloc\n", name, n);
    // Never returns, so callers that call it before changing anything stay as they were.
    throw std::bad_alloc();
}

float* newZeroedFloats (int32_t n, const char* name, long reportedSize)
{
    try
    {
        // The trailing () value-initialises every float to 0; reportedSize can differ from n, as
        // when a ring's allocation includes its mirror.
        return new float[static_cast<std::size_t> (n)]();
    }
    catch (const std::bad_alloc&)
    {
        reportSetsizeFailure (name, reportedSize);
    }
}

namespace
{

// Replaces `buffer` by a zero-filled array of `capacity` floats that starts with its first
// `kept` values; on failure reports "<name>::setsize(capacity) bad_alloc" and leaves it.
void growKeeping (float*& buffer, int32_t kept, int32_t capacity, const char* name)
{
    float* fresh = newZeroedFloats (capacity, name, capacity);
    if (kept > 0)
        std::memcpy (fresh, buffer, sizeof (float) * static_cast<std::size_t> (kept));
    delete[] buffer;
    buffer = fresh;
}

// Replaces a line's array by one of n floats holding the old content, which `step` hands
// out oldest first (one call per old sample, with input 0). Growing puts the content at the
// end, shrinking keeps the newest n values.
template <typename Step>
float* carriedOver (int32_t n, int32_t oldLength, const char* name, Step step)
{
    float* fresh = newZeroedFloats (n, name, n);
    // Example: 5 old samples into n = 3 drop the first 2 handed out and place the rest at 0 .. 2;
    // 3 old samples into n = 5 start at position 2, behind two zeros. step runs for dropped
    // samples too, since each call moves the line on.
    const int32_t dropped = std::max (0, oldLength - n);
    const int32_t firstPosition = std::max (0, n - oldLength);
    for (int32_t i = 0; i < oldLength; ++i)
    {
        const float value = step();
        if (i >= dropped)
            fresh[firstPosition + i - dropped] = value;
    }
    return fresh;
}

constexpr double kPi = std::numbers::pi;
constexpr double kSqrt3 = std::numbers::sqrt3;
constexpr double kHalfLn2 = std::numbers::ln2 / 2.0;

// Above this float angle tanf turns negative and the first-order design becomes unstable.
constexpr float kLargestStableAngle = static_cast<float> (kPi / 2.0);

// From this angle (a sixth of the rate) on, the DC blocker's design gives a gain of 0 or less.
constexpr double kDcCutZeroGainAngle = kPi / 3.0;

// The all-pass design's angle at half the sample rate.
constexpr float kHalfTurn = static_cast<float> (kPi);

} // namespace

int32_t truncateToInt32 (double value) noexcept
{
    constexpr double kLimit = std::numeric_limits<int32_t>::max();
    if (std::isnan (value))
        return 0;
    // The bounds are plus and minus INT32_MAX, so INT32_MIN never results: 1e10 gives 2147483647
    // and -3.7 gives -3.
    return static_cast<int32_t> (std::clamp (std::trunc (value), -kLimit, kLimit));
}

bool isPrime (int32_t n) noexcept
{
    if (n == 2)
        return true;
    if (n % 2 == 0)
        return false;
    // Odd values below 9 return true without a trial division.
    if (n < 9)
        return true;
    // The + 1 keeps a square's root as a divisor when sqrt rounds below it: for 25 the limit is 6,
    // so 5 is tried and divides it.
    const int32_t limit = static_cast<int32_t> (std::sqrt (static_cast<double> (n))) + 1;
    for (int32_t divisor = 3; divisor < limit; divisor += 2)
        if (n % divisor == 0)
            return false;
    return true;
}

int32_t nextPrime (int32_t n) noexcept
{
    // n itself comes back when it is prime; 480 gives 487.
    while (! isPrime (n))
        ++n;
    return n;
}

float gainToDb (float gain) noexcept
{
    // The natural logarithm divided by ln 10 taken in float: 0.5 gives about -6.02 dB, and 0 gives
    // minus infinity.
    return static_cast<float> (20.0 * std::log (gain) / static_cast<double> (std::log (10.0f)));
}

float dbToGain (float db) noexcept
{
    return static_cast<float> (std::pow (10.0, static_cast<double> (db) / 20.0));
}

void* alignedMalloc (std::size_t bytes) noexcept
{
    constexpr std::size_t kAlignment = 32;
    constexpr std::size_t kSlack = 40;
    auto* raw = static_cast<unsigned char*> (std::malloc (bytes + kSlack));
    if (raw == nullptr)
        return nullptr;
    const auto rawAddress = reinterpret_cast<std::uintptr_t> (raw);
    // The result lies on a 32-byte boundary more than 8 and at most 40 bytes past raw, which
    // leaves room for the raw pointer below it: raw ending in 0x18 is moved 40 bytes on, leaving
    // exactly `bytes` usable.
    const std::uintptr_t alignedAddress = ((rawAddress + 8) & ~(kAlignment - 1)) + kAlignment;
    unsigned char* aligned = raw + (alignedAddress - rawAddress);
    std::memcpy (aligned - sizeof (void*), &raw, sizeof (void*));
    return aligned;
}

void alignedFree (void* p) noexcept
{
    if (p == nullptr)
        return;
    void* raw = nullptr;
    // Reads the raw pointer that alignedMalloc stored just below p, so only its pointers may come
    // here.
    std::memcpy (&raw, static_cast<unsigned char*> (p) - sizeof (void*), sizeof (void*));
    std::free (raw);
}

bool allFinite (const float* values, int32_t n) noexcept
{
    // A finite value minus itself is 0; an infinity or NaN gives NaN, which stays in the sums. Two
    // sums, so that each addition waits only for every other one.
    float4 even {};
    float4 odd {};
    int32_t i = 0;
    for (; i + 2 * kLanes <= n; i += 2 * kLanes)
    {
        const float4 first = loadFloat4 (values + i);
        const float4 second = loadFloat4 (values + i + kLanes);
        even += first - first;
        odd += second - second;
    }
    float rest = 0.0f;
    for (; i < n; ++i)
        rest += values[i] - values[i];
    // rest stays exactly 0 only when every tail value is finite; the vector sums go through the
    // float4 overload.
    return allFinite (even + odd) && rest == 0.0f;
}

void zeroFloats (float* buffer, int32_t n) noexcept
{
    std::fill (buffer, buffer + n, 0.0f);
}

// ---------------------------------------------------------------------------------------------

void circularline_f::reserve (int32_t n)
{
    if (n <= capacity)
        return;
    // Positions 0 .. length - 1 are copied unchanged, so index still points at the same sample.
    growKeeping (buffer, length, n, name);
    capacity = n;
}

void circularline_f::setsizeCleared (int32_t n)
{
    if (n <= 0)
        return;
    // Contents are discarded either way; only a size beyond the capacity reallocates.
    if (n > capacity)
    {
        adopt (newZeroedFloats (n, name, n), n, n);
        return;
    }
    zeroFloats (buffer, n);
    length = n;
    index = 0;
}

void circularline_f::emptyKeepingMemory() noexcept
{
    // The array and capacity stay, so a later resize within the capacity needs no allocation.
    length = 0;
    index = 0;
}

void circularline_f::mute() noexcept
{
    if (buffer == nullptr || length == 0)
        return;
    zeroFloats (buffer, length);
    index = 0;
}

void circularline_f::release() noexcept
{
    delete[] buffer;
    buffer = nullptr;
    length = 0;
    index = 0;
    capacity = 0;
}

void circularline_f::adopt (float* fresh, int32_t n, int32_t newCapacity) noexcept
{
    // Takes ownership of fresh and frees the old array; the callers pass arrays from
    // newZeroedFloats.
    delete[] buffer;
    buffer = fresh;
    length = n;
    index = 0;
    capacity = newCapacity;
}

void circularline_f::resizeInPlace (int32_t n) noexcept
{
    // The sample at index moves to 0: a 4-sample line [d, a, b, c] with index 1 becomes [a, b, c,
    // d]; growing to 6 gives [0, 0, a, b, c, d], shrinking to 2 keeps [c, d]. n must not exceed
    // the capacity.
    std::rotate (buffer, buffer + index, buffer + length);
    if (n >= length)
    {
        std::memmove (buffer + (n - length), buffer, sizeof (float) * static_cast<size_t> (length));
        zeroFloats (buffer, n - length);
    }
    else
    {
        std::memmove (buffer, buffer + (length - n), sizeof (float) * static_cast<size_t> (n));
    }
    length = n;
    index = 0;
}

// ---------------------------------------------------------------------------------------------

void delay_f::setsize (int32_t n)
{
    if (n <= 0)
        return;
    // Within the capacity the history is kept in place; beyond it, carriedOver pulls every old
    // sample through process (0.0f) in the order the line hands them out.
    if (n <= capacity)
    {
        resizeInPlace (n);
        return;
    }
    adopt (carriedOver (n, length, name, [this] { return process (0.0f); }), n, n);
}

template <typename Step>
void circularline_f::processRuns (const float* in, float* out, int32_t n, Step step) noexcept
{
    for (int32_t done = 0; done < n;)
    {
        // Each run stops at the ring's end, so the stored samples stay contiguous: with length 10,
        // index 7 and n 5, the runs are 3 and 2 samples long and index ends at 2.
        const int32_t run = std::min (n - done, length - index);
        float* stored = buffer + index;
        const float* x = in + done;
        float* y = out + done;
        int32_t s = 0;
        for (; s + kLanes <= run; s += kLanes)
        {
            float4 kept = loadFloat4 (stored + s);
            const float4 output = step (loadFloat4 (x + s), kept);
            // step changes kept through its reference; writing kept back stores what step left
            // there at these positions.
            storeFloat4 (stored + s, kept);
            storeFloat4 (y + s, output);
        }
        for (; s < run; ++s)
            y[s] = step (x[s], stored[s]);
        done += run;
        index += run;
        if (index == length)
            index = 0;
    }
}

void delay_f::processBlock (const float* in, float* out, int32_t n) noexcept
{
    if (length == 0)
    {
        // A line of length 0 passes the input through; memmove allows in and out to overlap.
        if (in != out)
            std::memmove (out, in, sizeof (float) * static_cast<std::size_t> (n));
        return;
    }
    processRuns (in, out, n, [] (auto x, auto& stored) { return delayStep (x, stored); });
}

// ---------------------------------------------------------------------------------------------

void allpass_f::setsize (int32_t n)
{
    if (n <= 0)
        return;
    if (n <= capacity)
    {
        // Each stored value becomes what the step hands out for it with zero input, in place.
        for (int32_t step = 0; step < length; ++step)
        {
            // The position is read before process is called, so the carried value goes back where
            // it was taken from.
            const int32_t position = index;
            const float carried = process (0.0f);
            buffer[position] = carried;
        }
        resizeInPlace (n);
        return;
    }
    adopt (carriedOver (n, length, name, [this] { return process (0.0f); }), n, n);
}

void allpass_f::processBlock (const float* in, float* out, int32_t n) noexcept
{
    // feedback is captured once, so the whole block uses one value.
    processRuns (in, out, n, [g = feedback] (auto x, auto& stored) { return allpassStep (x, g, stored); });
}

void processInSeries (std::array<allpass_f, 4>& allpasses, float* signal, int32_t n) noexcept
{
    constexpr std::size_t kLines = 4;
    std::array<linecursor_f, kLines> cursors { allpasses[0].cursor(), allpasses[1].cursor(), allpasses[2].cursor(),
                                               allpasses[3].cursor() };
    const std::array<float, kLines> g { allpasses[0].feedback, allpasses[1].feedback, allpasses[2].feedback,
                                        allpasses[3].feedback };
    for (int32_t done = 0; done < n;)
    {
        int32_t count = n - done;
        std::array<float*, kLines> stored;
#pragma GCC unroll 4
        for (std::size_t line = 0; line < kLines; ++line)
        {
            // The chunk shrinks to the smallest stepsToWrap of the four lines, so every run
            // pointer is indexed only up to count: with 5, 12, 3 and 40 the first chunk takes 3
            // samples.
            count = std::min (count, cursors[line].stepsToWrap());
            stored[line] = cursors[line].run();
        }
        float* const x = signal + done;
        int32_t s = 0;
        for (; s + kLanes <= count; s += kLanes)
        {
            float4 value = loadFloat4 (x + s);
#pragma GCC unroll 4
            for (std::size_t line = 0; line < kLines; ++line)
            {
                float4 kept = loadFloat4 (stored[line] + s);
                value = allpassStep (value, g[line], kept);
                storeFloat4 (stored[line] + s, kept);
            }
            storeFloat4 (x + s, value);
        }
        for (; s < count; ++s)
        {
            float value = x[s];
#pragma GCC unroll 4
            for (std::size_t line = 0; line < kLines; ++line)
                value = allpassStep (value, g[line], stored[line][s]);
            x[s] = value;
        }
#pragma GCC unroll 4
        for (auto& cursor : cursors)
            cursor.advance (count);
        done += count;
    }
    // The cursors are copies, so each line takes its advanced position only here.
    for (std::size_t line = 0; line < kLines; ++line)
        allpasses[line].resume (cursors[line]);
}

// ---------------------------------------------------------------------------------------------

namespace
{
// The modulation size that allpassm_f::setsize (n, m) uses, with the total length it gives; a
// total beyond the int32 range is reported and refused.
int32_t modulationSizeFor (int32_t n, int32_t m) noexcept
{
    // m is clamped to 0 .. n, so the modulation never exceeds the base length.
    return std::clamp (m, 0, n);
}

int32_t totalLengthFor (int32_t n, int32_t size)
{
    const long total = static_cast<long> (n) + size;
    if (total > std::numeric_limits<int32_t>::max())
        reportSetsizeFailure ("allpassm", total);
    return static_cast<int32_t> (total);
}
} // namespace

void allpassm_f::setsize (int32_t n, int32_t m)
{
    if (n <= 0)
        return;
    const int32_t size = modulationSizeFor (n, m);
    const int32_t total = totalLengthFor (n, size);
    if (total > capacity)
    {
        // Example: n = 1000 and m = 50 give a total of 1050, an array of 1051 floats and a read
        // index of 100; m = 2000 gives a modulation size of 1000.
        float* fresh = newZeroedFloats (total + 1, "allpassm", total);
        delete[] buffer;
        buffer = fresh;
        capacity = total;
    }
    else
    {
        zeroFloats (buffer, total + 1);
    }
    totalLength = total;
    readIndex = 2 * size;
    writeIndex = 0;
    modulationSize = size;
    excursion = static_cast<float> (size);
    lastOutput = 0.0f;
}

void allpassm_f::reserve (int32_t n, int32_t m)
{
    if (n <= 0)
        return;
    const int32_t total = totalLengthFor (n, modulationSizeFor (n, m));
    if (total <= capacity)
        return;
    // The copy of the last value in front of the line comes along.
    float* fresh = newZeroedFloats (total + 1, "allpassm", total);
    if (buffer != nullptr)
        std::memcpy (fresh, buffer, sizeof (float) * static_cast<std::size_t> (totalLength + 1));
    delete[] buffer;
    buffer = fresh;
    capacity = total;
}

void allpassm_f::mute() noexcept
{
    if (buffer == nullptr || totalLength == 0)
        return;
    zeroFloats (buffer, totalLength + 1);
    writeIndex = 0;
    lastOutput = 0.0f;
    // readIndex goes back to 2 * modulationSize with writeIndex 0, as setsize leaves them.
    readIndex = 2 * modulationSize;
    currentFeedback = feedback;
}

void allpassm_f::release() noexcept
{
    delete[] buffer;
    buffer = nullptr;
    totalLength = 0;
    writeIndex = 0;
    lastOutput = 0.0f;
    capacity = 0;
}

// ---------------------------------------------------------------------------------------------

namespace
{
// tan (pi * fc / fs), with the quotient in double; false when the angle reaches half a turn
// (at or above half the sample rate, or not a number), where the design would be unstable.
bool firstOrderTangent (float fc, float fs, float& k) noexcept
{
    const auto angle = static_cast<float> (kPi * static_cast<double> (fc) / static_cast<double> (fs));
    // Written as a negated less-than so that a NaN angle also fails. Example: 1 kHz at 48 kHz
    // gives an angle of pi / 48, about 0.0654, and k about 0.0655.
    if (! (angle < kLargestStableAngle))
        return false;
    k = std::tan (angle);
    return true;
}
} // namespace

void iir1st_f::setLowpass (float fc, float fs) noexcept
{
    float k = 0.0f;
    if (! firstOrderTangent (fc, fs, k))
    {
        // The coefficients reduce to a gain of 1.
        b0 = 1.0f;
        b1 = 0.0f;
        a1 = 0.0f;
        return;
    }
    // k = 1, at a quarter of the rate, gives b0 = b1 = 0.5 and a1 = 0.
    b0 = b1 = k / (k + 1.0f);
    a1 = (1.0f - k) / (k + 1.0f);
}

void iir1st_f::setHighpass (float fc, float fs) noexcept
{
    float k = 0.0f;
    if (! firstOrderTangent (fc, fs, k))
    {
        // The high-pass falls back to zero output rather than to the identity.
        b0 = 0.0f;
        b1 = 0.0f;
        a1 = 0.0f;
        return;
    }
    // k = 1 gives b0 = 0.5, b1 = -0.5 and a1 = 0.
    b0 = 1.0f / (k + 1.0f);
    b1 = -b0;
    a1 = (1.0f - k) / (k + 1.0f);
}

float dccut_f::setCutoff (float fc, float fs) noexcept
{
    // fc / fs is divided in float before widening. fc = 0 gives w = 0 and a gain of exactly 1,
    // since the design reduces to sqrt 3 over sqrt 3.
    const double w = kPi * static_cast<double> (2.0f * fc / fs);
    if (! (w < kDcCutZeroGainAngle))
    {
        gain = 0.0f;
        return gain;
    }
    // The numerator reaches 0 at w = pi / 3, where sin w is half of sqrt 3, hence the cut-off
    // above; min keeps the gain at most 1.
    const double designed = (kSqrt3 - 2.0 * std::sin (w)) / (kSqrt3 * std::cos (w) + std::sin (w));
    gain = static_cast<float> (std::min (designed, 1.0));
    return gain;
}

float biquad_f::bandwidthAlpha (float fc, float bw, float fs) noexcept
{
    const auto w = static_cast<float> (2.0 * kPi * static_cast<double> (fc) / static_cast<double> (fs));
    const double s = std::sin (w);
    // alpha is sin w times sinh (ln 2 / 2 * bw * w / sin w); at fc = 0 the quotient is 0 / 0, so
    // alpha is NaN.
    return static_cast<float> (std::sinh (kHalfLn2 * static_cast<double> (bw) * static_cast<double> (w) / s) * s);
}

namespace
{
// Both roots of z^2 + a1 z + a2 strictly inside the unit circle; false for non-finite values.
bool polesStrictlyInside (float a1, float a2) noexcept
{
    // The stability triangle of a second-order denominator; any NaN fails both comparisons.
    return std::abs (a2) < 1.0f && std::abs (a1) < 1.0f + a2;
}
} // namespace

void biquad_f::setAllpass (float fc, float bw, float fs) noexcept
{
    const auto w = static_cast<float> (2.0 * kPi * static_cast<double> (fc) / static_cast<double> (fs));
    const double alpha = bandwidthAlpha (fc, bw, fs);
    // r is rounded to float before the coefficients use it.
    const double r = static_cast<float> (1.0 / (1.0 + alpha));
    const auto feedforward0 = static_cast<float> ((1.0 - alpha) * r);
    const auto feedforward1 = static_cast<float> (-2.0 * static_cast<double> (std::cos (w)) * r);
    // feedforward2 is (1 + alpha) r, about 1; the denominator below takes the numerator's
    // coefficients in reverse order, which gives the all-pass response.
    const auto feedforward2 = static_cast<float> ((1.0 + alpha) * r);

    if (w < kHalfTurn && polesStrictlyInside (feedforward1, feedforward0))
    {
        b0 = a2 = feedforward0;
        b1 = a1 = feedforward1;
        b2 = feedforward2;
        return;
    }
    // The design's limits: the identity towards 0 Hz, an inversion towards half the rate.
    b0 = (w < kHalfTurn / 2.0f) ? 1.0f : -1.0f;
    b1 = b2 = a1 = a2 = 0.0f;
}

// ---------------------------------------------------------------------------------------------

namespace reverb
{

delayline_f::~delayline_f()
{
    release();
}

void delayline_f::mute()
{
    if (buffer == nullptr || length == 0)
        return;
    // Only the samples are cleared; index stays where it was.
    zeroFloats (buffer, length);
}

int32_t delayline_f::msToSamples (float ms)
{
    // ms times the rate is taken in float, then scaled to samples in double and truncated: 10 ms
    // at 48000 gives 480, or 487 with prime lengths.
    const int32_t n = truncateToInt32 (static_cast<double> (ms * sampleRate) * 0.001);
    return primeLengths ? nextPrime (n) : n;
}

void delayline_f::setsize (int32_t n)
{
    if (n <= 0)
        return;
    if (n <= capacity)
    {
        // Newest first from position 0, then as with a fresh array: growing puts the history
        // behind n - length zeros, shrinking keeps the newest n samples.
        std::rotate (buffer, buffer + index, buffer + length);
        // Example: length 3, index 1 and n 5 put buf[1], buf[2] and buf[0] at positions 2 .. 4
        // behind two zeros; the fresh-array path below gives the same order.
        if (n > length)
        {
            std::memmove (buffer + (n - length), buffer, sizeof (float) * static_cast<std::size_t> (length));
            zeroFloats (buffer, n - length);
        }
        length = n;
        index = 0;
        return;
    }
    float* fresh = newZeroedFloats (n, "delayline", n);
    const int32_t kept = std::min (length, n);
    const int32_t firstPosition = std::max (0, n - length);
    // kept is the shorter length, so a shrink copies n samples from index on, and a growth places
    // them from n - length on.
    for (int32_t age = 0; age < kept; ++age)
    {
        int32_t position = index + age;
        if (position >= length)
            position -= length;
        fresh[firstPosition + age] = buffer[position];
    }
    delete[] buffer;
    buffer = fresh;
    length = n;
    index = 0;
    capacity = n;
}

void delayline_f::reserve (int32_t n)
{
    if (n <= capacity)
        return;
    growKeeping (buffer, length, n, "delayline");
    capacity = n;
}

void delayline_f::release() noexcept
{
    delete[] buffer;
    buffer = nullptr;
    length = 0;
    index = 0;
    capacity = 0;
}

// ---------------------------------------------------------------------------------------------

slot_f::~slot_f()
{
    release();
}

void slot_f::alloc (int32_t newSize, int32_t newChannels)
{
    if (newSize <= 0 || newChannels <= 0)
        return;
    // The old buffers go before the new ones are made, so a failure leaves the slot empty rather
    // than as it was.
    release();

    const auto report = [&] {
        std::fprintf (stderr, "slot::alloc(%ld, %ld) bad_alloc\n", static_cast<long> (newSize), static_cast<long> (newChannels));
    };

    float** blocks = nullptr;
    try
    {
        blocks = new float*[static_cast<std::size_t> (newChannels)]();
    }
    catch (const std::bad_alloc&)
    {
        report();
        throw;
    }

    const std::size_t bytes = static_cast<std::size_t> (newSize) * sizeof (float);
    for (int32_t c = 0; c < newChannels; ++c)
    {
        blocks[c] = static_cast<float*> (alignedMalloc (bytes));
        if (blocks[c] == nullptr)
        {
            // Channels allocated so far are freed before the throw.
            for (int32_t done = 0; done < c; ++done)
                alignedFree (blocks[done]);
            delete[] blocks;
            report();
            throw std::bad_alloc();
        }
        zeroFloats (blocks[c], newSize);
    }

    channelBlocks = blocks;
    size = newSize;
    channels = newChannels;
    left = blocks[0];
    // A mono slot gives right the same buffer as left.
    right = (newChannels == 1) ? blocks[0] : blocks[1];
}

void slot_f::release() noexcept
{
    // size, channels and channelBlocks are set only after every allocation succeeds, so a partly
    // built slot never reaches this loop.
    if (size > 0 && channels > 0 && channelBlocks != nullptr)
    {
        for (int32_t c = 0; c < channels; ++c)
            alignedFree (channelBlocks[c]);
        delete[] channelBlocks;
    }
    left = right = nullptr;
    size = channels = 0;
    channelBlocks = nullptr;
}

void slot_f::mute() noexcept
{
    if (channelBlocks == nullptr)
        return;
    for (int32_t c = 0; c < channels; ++c)
        zeroFloats (channelBlocks[c], size);
}

float* slot_f::channel (int32_t i) const noexcept
{
    if (channelBlocks == nullptr)
        return nullptr;
    // Out-of-range indices fall back to channel 0; an unallocated slot gives null.
    return (i >= 0 && i < channels) ? channelBlocks[i] : channelBlocks[0];
}

} // namespace reverb

// ---------------------------------------------------------------------------------------------

void fractalnoise_f::setBlockSize (int32_t n)
{
    if (n <= 0)
        return;
    // The two blocks are read and built in turn; a new size discards both, so reading restarts
    // with a freshly built block.
    if (blocks.getSize() != n)
    {
        remaining = 0;
        restartBlockInTheMaking();
        try
        {
            blocks.alloc (n, 2);
        }
        catch (const std::bad_alloc&)
        {
            // The failed allocation left the blocks empty: hand out silence until a new size.
            blockSize = 0;
            throw;
        }
        current = 0;
    }
    // Set only once the blocks hold n samples, so take() never reads past them.
    blockSize = n;
}

void fractalnoise_f::mute() noexcept
{
    // Only the block being read is cleared; the block in the making restarts from the random state
    // it began with.
    if (float* block = blocks.channel (current))
        zeroFloats (block, blocks.getSize());
    remaining = 0;
    restartBlockInTheMaking();
}

void fractalnoise_f::seed (uint32_t seedValue) noexcept
{
    random.seed (seedValue);
    // The saved state matches the new seed, so a restarted block is built from it.
    randomAtBlockStart = random;
    progress.begun = false;
}

void fractalnoise_f::take (float* out, int32_t count) noexcept
{
    while (count > 0)
    {
        if (remaining == 0)
        {
            if (blockSize <= 0)
            {
                zeroFloats (out, count);
                return;
            }
            startNextBlock();
        }
        const int32_t run = std::min (count, remaining);
        // blockSize - remaining is the read position within the current block.
        std::memcpy (out, blocks.channel (current) + (blockSize - remaining), sizeof (float) * static_cast<std::size_t> (run));
        remaining -= run;
        out += run;
        count -= run;
        // The next block gets one midpoint of work per sample handed out, which spreads its cost
        // over the reads.
        generate (run);
    }
}

void fractalnoise_f::startNextBlock() noexcept
{
    // Completes whatever the block in the making still lacks before it becomes the block read.
    generate (std::numeric_limits<int32_t>::max());
    current = 1 - current;
    remaining = blockSize;
    beginBlock();
}

void fractalnoise_f::restartBlockInTheMaking() noexcept
{
    random = randomAtBlockStart;
    progress.begun = false;
}

void fractalnoise_f::beginBlock() noexcept
{
    const int32_t n = blockSize;
    // The block in the making is the channel that is not being read.
    float* samples = blocks.channel (1 - current);
    randomAtBlockStart = random;
    // Unless n is a power of two, some midpoints read samples that this block writes only later
    // or never: they must find what the previous block left there, as in a single array.
    if ((n & (n - 1)) != 0)
        std::memcpy (samples, blocks.channel (current), sizeof (float) * static_cast<std::size_t> (n));
    // Sample 0 is pinned to 0 and is each level's last right neighbour through the wrap. With n =
    // 6 the levels write sample 3, then 1 and 4; samples 2 and 5 keep the previous block's values.
    samples[0] = 0.0f;

    progress.begun = true;
    progress.step = std::max (n, 1);
    progress.midpoint = 0;
    // Example: hurst 0.5 gives a starting displacement of 0.8 and a factor of about 1.414, so the
    // next level displaces by about 0.566.
    progress.factor = std::pow (2.0f, hurst);
    progress.displacement = static_cast<float> (2.0 * static_cast<double> (hurst * hurst) + 0.3);
}

void fractalnoise_f::generate (int32_t count) noexcept
{
    // A block never begun, or restarted, begins here from the current random state.
    if (! progress.begun)
        beginBlock();

    constexpr double kMidpoint = 16383.5;
    const int32_t n = blockSize;
    float* samples = blocks.channel (1 - current);
    while (count > 0 && progress.step > 1)
    {
        const int32_t step = progress.step;
        const int32_t half = step / 2;
        // levelEnd counts the level's midpoints: n = 8 gives 1, 2 and 4 for steps 8, 4 and 2, so n
        // - 1 in all.
        const int32_t levelEnd = n / step;
        // The inner min keeps the sum from overflowing when count is INT32_MAX, as startNextBlock
        // passes.
        const int32_t last = std::min (levelEnd, progress.midpoint + std::min (count, levelEnd));
        const float displacement = progress.displacement;
        int32_t i = progress.midpoint;
#if defined(__SSE2__)
        // Two midpoints at a time, up to the level's last one, whose right neighbour wraps; each
        // lane does what the loop below does.
        const __m128d twiceDisplacement = _mm_set1_pd (2.0 * static_cast<double> (displacement));
        for (const int32_t pairsEnd = std::min (last, levelEnd - 1); i + 2 <= pairsEnd; i += 2)
        {
            const int32_t at = i * step;
            const randgen_f::twovalues_f r = random.nextTwo();
            // r.first goes to the low lane, so midpoint i takes the first value, as the scalar
            // loop would.
            const __m128d centred = _mm_sub_pd (_mm_set_pd (r.second, r.first), _mm_set1_pd (kMidpoint));
            const __m128d offsets = _mm_div_pd (_mm_mul_pd (twiceDisplacement, centred), _mm_set1_pd (randgen_f::kMax));
            const __m128 left = _mm_unpacklo_ps (_mm_set_ss (samples[at]), _mm_set_ss (samples[at + step]));
            const __m128 right = _mm_unpacklo_ps (_mm_set_ss (samples[at + step]), _mm_set_ss (samples[at + 2 * step]));
            const __m128d means = _mm_mul_pd (_mm_set1_pd (0.5), _mm_cvtps_pd (_mm_add_ps (left, right)));
            const __m128 values = _mm_cvtpd_ps (_mm_add_pd (means, offsets));
            // std::clamp: above 1 gives 1, then below -1 gives -1.
            const __m128 clamped = _mm_max_ps (_mm_set1_ps (-1.0f), _mm_min_ps (_mm_set1_ps (1.0f), values));
            samples[at + half] = _mm_cvtss_f32 (clamped);
            samples[at + step + half] = _mm_cvtss_f32 (_mm_shuffle_ps (clamped, clamped, 1));
        }
#endif
        for (; i < last; ++i)
        {
            // The neighbour to the right, wrapping to sample 0 after the last one.
            const int32_t at = i * step;
            const int32_t rightAt = (at + step == n) ? 0 : at + step;
            const double offset = 2.0 * displacement * (random.next() - kMidpoint) / randgen_f::kMax;
            const auto value = static_cast<float> (0.5 * static_cast<double> (samples[at] + samples[rightAt]) + offset);
            samples[at + half] = std::clamp (value, -1.0f, 1.0f);
        }
        // count is spent one unit per midpoint written.
        count -= last - progress.midpoint;
        progress.midpoint = last;
        if (last == levelEnd)
        {
            progress.step = half;
            progress.midpoint = 0;
            progress.displacement = displacement / progress.factor;
        }
    }
}
