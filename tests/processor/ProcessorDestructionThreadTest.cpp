// The processor destroyed on one thread while the message thread runs: an update it posted
// must not run once its destruction has begun.

#include "processor/RevozarPlateAudioProcessor.h"

#include "processor/ParameterIds.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace
{
using namespace revozar::test;

// Holds a parameter's listener lock from another thread: the processor's destructor, which
// removes its own listener from that parameter, waits there until released.
struct BlockingListener final : juce::AudioProcessorValueTreeState::Listener
{
    void parameterChanged (const juce::String&, float) override
    {
        entered.set_value();
        release.get_future().wait();
    }

    std::promise<void> entered, release;
};

struct CountingListener final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++calls; }
    void parameterGestureChanged (int, bool) override {}
    std::atomic<int> calls { 0 };
};

TEST (ProcessorDestruction, CancelsAPendingUpdateBeforeAnyMemberGoes)
{
    auto processor = std::make_unique<RevozarPlateAudioProcessor>();
    CountingListener decayListener;
    processor->apvts.getParameter (ParameterIds::decay)->addListener (&decayListener);
    BlockingListener blocker;
    processor->apvts.addParameterListener (ParameterIds::pageNum, &blocker);

    // On the message thread an algorithm change posts the update that tells the host about its
    // parameters.
    setValue (*processor, ParameterIds::verbAlgo, 4.0f);
    const int callsBeforeDestruction = decayListener.calls;

    std::thread pageTurner ([&] { setValue (*processor, ParameterIds::pageNum, 1.0f); });
    blocker.entered.get_future().wait();
    std::thread destroyer ([&] { processor.reset(); });

    // The destructor is now held inside its body, before any member is destroyed; a pending
    // update would run here, and later on members that are gone.
    juce::Thread::sleep (100);
    runPendingMessages();
    EXPECT_EQ (decayListener.calls, callsBeforeDestruction);

    blocker.release.set_value();
    pageTurner.join();
    destroyer.join();
}
} // namespace
