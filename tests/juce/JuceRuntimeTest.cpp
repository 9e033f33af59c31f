// The shared JUCE library: the version we build against, and the test runtime's assertion hook.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>
#include <juce_core/juce_core.h>

TEST (JuceRuntime, IsTheVersionTheProductIsBuiltAgainst)
{
    EXPECT_EQ (juce::SystemStats::getJUCEVersion(), "JUCE v8.0.6");
}

TEST (JuceRuntime, AFiringAssertionFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE (jassertfalse, "JUCE Assertion failure");
}
