// Runs GoogleTest inside an initialised JUCE runtime. Assertions inside JUCE (and our own
// jasserts) are logged rather than trapped in these builds; this logger turns each one into a
// failure of the test that was running.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
class FailingAssertionLogger final : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
        else
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
    }
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    juce::ScopedJuceInitialiser_GUI juce;
    FailingAssertionLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    const int result = RUN_ALL_TESTS();

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
