// "pageNum" changed by the host on a thread of its own reaches the open editor through the
// message loop, never directly from that thread.

#include <gtest/gtest.h>

#include <thread>

#include "processor/ParameterIds.h"
#include "tests/editor/EditorHarness.h"

namespace
{
using namespace revozar::test;

bool showsAdvancedPage (juce::Component& editor)
{
    return ! algorithmBoxOf (editor).isVisible() && sliderOf (editor, controlIndexOf (editor, ParameterIds::roomSize)).isVisible()
           && pageButtonOf (editor).getBounds() == juce::Rectangle<int> (10, 13, 144, 29);
}

using EditorHostThread = EditorFixture;

TEST_F (EditorHostThread, PageSetOnAnotherThreadShowsOnceTheMessageLoopRuns)
{
    std::thread host ([this] { setPlainValue (ParameterIds::pageNum, 1.0f); });
    host.join();
    EXPECT_FALSE (showsAdvancedPage (*editor));

    runPendingMessages();
    EXPECT_TRUE (showsAdvancedPage (*editor));

    std::thread hostAgain ([this] { setPlainValue (ParameterIds::pageNum, 0.0f); });
    hostAgain.join();
    runPendingMessages();
    EXPECT_FALSE (showsAdvancedPage (*editor));
    EXPECT_TRUE (algorithmBoxOf (*editor).isVisible());
}
} // namespace
