// The look-ahead that the wet pass runs the engine's output stage through: whatever the run's
// length, shorter than the look-ahead or not, every frame is made once and in order, and handed
// out as the frame asked for.

#include "processor/FramesAhead.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST (FramesAhead, MakesEveryFrameOnceInOrderAndHandsOutEachAsAskedFor)
{
    constexpr int lookAhead = FramesAhead<float4 (int)>::kAhead;
    for (const int begin : { 0, 5 })
        for (int length = 0; length <= lookAhead * 2 + 1; ++length)
        {
            const int end = begin + length;
            std::vector<int> made;
            auto makeFrame = [&made] (int index)
            {
                made.push_back (index);
                return broadcast ((float) index);
            };

            FramesAhead frames (makeFrame, begin, end);
            for (int i = begin; i < end; ++i)
                ASSERT_EQ (frames.take (i)[0], (float) i) << "run of " << length << " from " << begin;

            std::vector<int> expected;
            for (int i = begin; i < end; ++i)
                expected.push_back (i);
            EXPECT_EQ (made, expected) << "run of " << length << " from " << begin;
        }
}
} // namespace
