#include "engine/tapsums.h"

#include "engine/blocks.h"

#include <algorithm>
#include <cstring>

namespace reverb
{

namespace
{
// The taps whose windows are looked up at once.
constexpr int32_t kTapGroup = 32;

template <typename Vector>
constexpr int32_t kFloatsIn = static_cast<int32_t> (sizeof (Vector) / sizeof (float));

// The taps' windows: window t starts at ring + positions[t].
struct tapwindows_f
{
    const float* ring;
    const int32_t* positions;
};

// Sums over `count` taps for the samples from `start`, in kVectors registers.
template <typename Vector, int kVectors>
[[gnu::always_inline]] inline void sumTile (tapwindows_f windows, const float* gains, int32_t count, bool fromZero,
                                            int32_t start, float* sums) noexcept
{
    const float* const tile = windows.ring + start;
    // Copies rather than loads by value: a function returning AVX vectors would need AVX itself.
    Vector sum[kVectors];
#pragma GCC unroll 8
    for (int v = 0; v < kVectors; ++v)
    {
        sum[v] = Vector {};
        if (! fromZero)
            std::memcpy (&sum[v], sums + start + kFloatsIn<Vector> * v, sizeof (Vector));
    }
    for (int32_t t = 0; t < count; ++t)
    {
        const float gain = gains[t];
        const float* const window = tile + windows.positions[t];
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v)
        {
            Vector taken;
            std::memcpy (&taken, window + kFloatsIn<Vector> * v, sizeof (taken));
            sum[v] += taken * gain;
        }
    }
#pragma GCC unroll 8
    for (int v = 0; v < kVectors; ++v)
        std::memcpy (sums + start + kFloatsIn<Vector> * v, &sum[v], sizeof (Vector));
}

// Tiles of eight registers of the widest vectors, then of lanes, then single registers of lanes.
template <typename Vector>
[[gnu::always_inline]] inline void sumTiles (tapwindows_f windows, const float* gains, int32_t count, bool fromZero,
                                             int32_t n, float* sums) noexcept
{
    constexpr int kRegisters = 8;
    int32_t start = 0;
    for (; start + kRegisters * kFloatsIn<Vector> <= n; start += kRegisters * kFloatsIn<Vector>)
        sumTile<Vector, kRegisters> (windows, gains, count, fromZero, start, sums);
    for (; start + kRegisters * kLanes <= n; start += kRegisters * kLanes)
        sumTile<float4, kRegisters> (windows, gains, count, fromZero, start, sums);
    for (; start < n; start += kLanes)
        sumTile<float4, 1> (windows, gains, count, fromZero, start, sums);
}

#if defined(__x86_64__)
using wideLanes_f = float __attribute__ ((vector_size (32)));

[[gnu::target ("avx")]] void sumTilesWide (tapwindows_f windows, const float* gains, int32_t count, bool fromZero,
                                           int32_t n, float* sums) noexcept
{
    sumTiles<wideLanes_f> (windows, gains, count, fromZero, n, sums);
}

// Found when the library loads, so that the audio thread never waits on a first-use guard.
const bool kHasWideLanes = (__builtin_cpu_init(), __builtin_cpu_supports ("avx"));
#endif

} // namespace

void sumOfTaps (const blockhistory_f& history, const int32_t* ages, const float* gains, int32_t count, int32_t n,
                float* sums) noexcept
{
    int32_t positions[kTapGroup];
    const tapwindows_f windows { history.ring(), positions };
    for (int32_t first = 0; first < count; first += kTapGroup)
    {
        const int32_t group = std::min (kTapGroup, count - first);
        history.windowPositions (ages + first, group, positions);
#if defined(__x86_64__)
        if (kHasWideLanes)
        {
            sumTilesWide (windows, gains + first, group, first == 0, n, sums);
            continue;
        }
#endif
        sumTiles<float4> (windows, gains + first, group, first == 0, n, sums);
    }
}

} // namespace reverb
