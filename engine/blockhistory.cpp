/*
 * Keeps a block-fed signal in a ring of length + kMaxBlock samples followed by a mirror of the
 * ring's first kMaxBlock samples, so a block-long window starting anywhere in the ring is
 * contiguous. write() stores each block, with its mirror copy, and records where it began.
 * window(), pending() and windowPositions() turn an age into a ring position counted back from
 * that start or from the next write. setsize() reorders the ring oldest first so the kept history
 * survives a resize.
 */
#include "engine/blockhistory.h"

#include "engine/blocks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

namespace reverb
{

namespace
{
constexpr int32_t kMirror = blockhistory_f::kMaxBlock;

std::size_t bytesOf (int32_t samples) noexcept
{
    return sizeof (float) * static_cast<std::size_t> (samples);
}

// A zero-filled ring of `ringLength` samples with its mirror; reports a failure for length n.
float* newRing (int32_t ringLength, const char* name, int32_t n)
{
    return newZeroedFloats (ringLength + kMirror, name, n);
}
} // namespace

int32_t blockhistory_f::ringLengthFor (int32_t n) const
{
    // The ring and its mirror must stay within the int32 range that indexes them.
    if (n > std::numeric_limits<int32_t>::max() - kMaxBlock - kMirror)
        reportSetsizeFailure (name, n);
    // Example: n = 1000 gives a ring of 1256 samples, followed by a 256-sample mirror.
    return n + kMaxBlock;
}

void blockhistory_f::setsize (int32_t n)
{
    if (n <= 0)
        return;
    const int32_t newRingLength = ringLengthFor (n);
    float* target = n > capacity ? newRing (newRingLength, name, n) : buffer;

    // Oldest first, then the newest `kept` samples end the new ring, whose next position is 0.
    const int32_t kept = std::min (length, n);
    if (kept > 0)
    {
        // Rotating puts the oldest sample at 0, so the newest `kept` are the array's last ones;
        // when the array is reused, memmove copes with the overlap.
        std::rotate (buffer, buffer + next, buffer + ringLength);
        std::memmove (target + newRingLength - kept, buffer + ringLength - kept, bytesOf (kept));
    }
    std::fill (target, target + newRingLength - kept, 0.0f);
    if (target != buffer)
    {
        delete[] buffer;
        buffer = target;
        capacity = n;
    }
    length = n;
    ringLength = newRingLength;
    next = blockStart = 0;
    // The mirror is rebuilt from the new ring's start, which the steps above rewrote.
    std::memcpy (buffer + ringLength, buffer, bytesOf (kMirror));
}

void blockhistory_f::reserve (int32_t n)
{
    if (n <= capacity)
        return;
    float* fresh = newRing (ringLengthFor (n), name, n);
    if (buffer != nullptr)
        std::memcpy (fresh, buffer, bytesOf (ringLength + kMirror));
    delete[] buffer;
    buffer = fresh;
    capacity = n;
}

void blockhistory_f::mute() noexcept
{
    if (buffer != nullptr)
        std::fill (buffer, buffer + ringLength + kMirror, 0.0f);
}

void blockhistory_f::release() noexcept
{
    delete[] buffer;
    buffer = nullptr;
    length = ringLength = capacity = 0;
    next = blockStart = 0;
}

void blockhistory_f::windowPositions (const int32_t* ages, int32_t count, int32_t* positions) const noexcept
{
    // Four at a time: a tap's lookup costs a few instructions, which tell in small blocks.
    using int4 = int32_t __attribute__ ((vector_size (16)));
    const int4 starts = int4 {} + blockStart;
    const int4 ringLengths = int4 {} + ringLength;
    int32_t t = 0;
    for (; t + 4 <= count; t += 4)
    {
        int4 taken;
        std::memcpy (&taken, ages + t, sizeof (taken));
        const int4 position = starts - taken;
        // position >> 31 is all ones for a negative int32 and 0 otherwise, so ringLength is added
        // only to negatives: with a ring of 300, -5 becomes 295 and 7 stays 7.
        const int4 inRing = position + (ringLengths & (position >> 31));
        std::memcpy (positions + t, &inRing, sizeof (inRing));
    }
    for (; t < count; ++t)
        positions[t] = wrapped (blockStart - ages[t]);
}

void blockhistory_f::write (const float* block, int32_t n) noexcept
{
    blockStart = next;
    const int32_t first = std::min (n, ringLength - next);
    store (block, next, first);
    store (block + first, 0, n - first);
    next += n;
    // n is at most kMaxBlock, which is below ringLength, so one wrap is the most a write can need.
    if (next >= ringLength)
        next -= ringLength;
}

void blockhistory_f::store (const float* from, int32_t at, int32_t n) noexcept
{
    if (n <= 0)
        return;
    std::memcpy (buffer + at, from, bytesOf (n));
    // Only positions below kMirror have a copy after the ring's end.
    if (at < kMirror)
        std::memcpy (buffer + ringLength + at, from, bytesOf (std::min (n, kMirror - at)));
}

} // namespace reverb
