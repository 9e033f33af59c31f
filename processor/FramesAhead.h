#pragma once

#include "processor/FloatLanes.h"

#include <array>

// Hands out the frames of a run [begin, end) in order while it makes them a few frames ahead,
// each once and in order. A loop whose frames take a long chain of work before they reach its
// recursive filters (the engine's output stage before the wet filters) then works on that chain
// while the filters work on earlier frames: the processor would not look that far ahead itself,
// and the filters would wait.
template <typename MakeFrame>
class FramesAhead
{
public:
    // As many as measured fastest: more no longer fit in registers.
    static constexpr int kAhead = 3;

    FramesAhead (MakeFrame& makeFrameToUse, int begin, int endToUse) noexcept : makeFrame (makeFrameToUse), end (endToUse)
    {
        for (int k = 0; k < kAhead; ++k)
            if (begin + k < end)
                ahead[(size_t) k] = makeFrame (begin + k);
    }

    // Frame `index`, the next of the run; frame index + kAhead is made in its place.
    float4 take (int index) noexcept
    {
        const float4 frame = ahead[0];
        for (size_t k = 0; k + 1 < kAhead; ++k)
            ahead[k] = ahead[k + 1];
        if (index + kAhead < end)
            ahead[kAhead - 1] = makeFrame (index + kAhead);
        return frame;
    }

private:
    MakeFrame& makeFrame;
    const int end;
    std::array<float4, kAhead> ahead {};
};
