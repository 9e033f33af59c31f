#pragma once

// Drives JUCE's message loop from a test, where modal loops are not available.

#include <juce_events/juce_events.h>

namespace juce::detail
{
// The message loop's single step; JUCE declares it in its own sources only.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace revozar::test
{
// Dispatches what the message queue holds now, and what that posts in turn.
inline void runPendingMessages()
{
    for (int i = 0; i < 1000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Runs the message loop for a while, for work that waits on timers.
inline void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace revozar::test
