// The processor used from the threads a host uses at the same time: an audio thread processes
// while another automates every parameter (the algorithm too), a third saves and restores the
// state and the message thread opens and closes the editor; and several instances, each on an
// audio thread of its own, while the message thread creates and destroys more. The thread
// sanitizer build runs these to find data races; here they check that the output stays finite.

#include "tests/editor/DisplayServer.h"
#include "tests/robustness/ProcessorRig.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace revozar::test
{
namespace
{
constexpr int kBlockSize = 256;
constexpr float kInputLevel = 0.25f;
constexpr auto kRunTime = std::chrono::milliseconds (1500);
constexpr int kLeastEditorCycles = 2;

// Processes noise blocks until told to stop; counts blocks and non-finite output samples.
// `beforeEachBlock` runs on the audio thread, where a host's automation arrives.
class AudioThread
{
public:
    using BlockWork = std::function<void (juce::Random&)>;

    AudioThread (juce::AudioProcessor& processorToRun, int seed, BlockWork beforeEachBlock = {})
        : processor (processorToRun), perBlock (std::move (beforeEachBlock)), thread ([this, seed] { run (seed); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    int blocks() const { return blocksDone.load(); }
    int nonFiniteSamples() const { return nonFinite.load(); }

private:
    void run (int seed)
    {
        juce::Random random (seed);
        while (running)
        {
            if (perBlock)
                perBlock (random);
            auto block = noise (kStereo, kBlockSize, kInputLevel, random.nextInt());
            processBlock (processor, block);
            nonFinite += takeCensus (block).nonFinite;
            ++blocksDone;
        }
    }

    juce::AudioProcessor& processor;
    BlockWork perBlock;
    std::atomic<bool> running { true };
    std::atomic<int> blocksDone { 0 }, nonFinite { 0 };
    std::thread thread;
};

// Every parameter, the algorithm included, to a random value within its range.
void automateEveryParameter (juce::AudioProcessor& processor, juce::Random& random)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
}

// Restores the state saved the time before, so every restore changes something.
void saveAndRestore (juce::AudioProcessor& processor, juce::MemoryBlock& previous)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (! previous.isEmpty())
        processor.setStateInformation (previous.getData(), (int) previous.getSize());
    previous = saved;
}

template <typename Work>
std::thread repeatUntil (const std::atomic<bool>& stop, Work work)
{
    return std::thread ([&stop, work]() mutable
    {
        while (! stop)
        {
            work();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
}

bool timeLeft (std::chrono::steady_clock::time_point end) { return std::chrono::steady_clock::now() < end; }

TEST (ProcessorThreads, AudioAutomationStateAndEditorAtOnce)
{
    prepareDisplayServer();
    RevozarPlateAudioProcessor processor;
    processor.prepareToPlay (kProcessorRate, kBlockSize);

    std::atomic<bool> stop { false };
    AudioThread audio (processor, 1);
    auto automation = repeatUntil (stop, [&processor, random = juce::Random (2)]() mutable
    {
        automateEveryParameter (processor, random);
    });
    auto state = repeatUntil (stop, [&processor, previous = juce::MemoryBlock()]() mutable
    {
        saveAndRestore (processor, previous);
    });

    int editorsOpened = 0;
    const auto end = std::chrono::steady_clock::now() + kRunTime;
    while (timeLeft (end) || editorsOpened < kLeastEditorCycles)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        editor->addToDesktop (0);
        editor->setVisible (true);
        runMessageLoopFor (50);
        processor.editorBeingDeleted (editor.get()); // as the wrappers do before deleting it
        editor.reset();
        runPendingMessages();
        ++editorsOpened;
    }

    stop = true;
    automation.join();
    state.join();
    audio.stop();
    runPendingMessages();

    EXPECT_GT (audio.blocks(), 0);
    EXPECT_EQ (audio.nonFiniteSamples(), 0);
}

TEST (ProcessorThreads, SeveralInstancesEachOnItsOwnAudioThread)
{
    struct Setup
    {
        double sampleRate;
        int blockSize;
    };
    const Setup setups[] = { { 44100.0, 64 }, { 48000.0, kBlockSize }, { 96000.0, 512 }, { 192000.0, 1024 } };

    // Hosts create and destroy instances on the message thread and run each on an audio thread.
    std::vector<std::unique_ptr<RevozarPlateAudioProcessor>> processors;
    std::vector<std::unique_ptr<AudioThread>> audioThreads;
    for (const auto& setup : setups)
    {
        processors.push_back (std::make_unique<RevozarPlateAudioProcessor>());
        processors.back()->prepareToPlay (setup.sampleRate, setup.blockSize);
    }
    for (size_t k = 0; k < processors.size(); ++k)
    {
        auto& processor = *processors[k];
        audioThreads.push_back (std::make_unique<AudioThread> (
            processor,
            (int) k,
            [&processor, previous = juce::MemoryBlock(), blocks = 0] (juce::Random& random) mutable
            {
                const auto& parameters = processor.getParameters();
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
                if (++blocks % 50 == 0)
                    saveAndRestore (processor, previous);
            }));
    }

    // Meanwhile the message thread brings more instances to life and ends them.
    int lifetimes = 0;
    const auto end = std::chrono::steady_clock::now() + kRunTime;
    while (timeLeft (end))
    {
        RevozarPlateAudioProcessor passing;
        passing.prepareToPlay (kProcessorRate, kBlockSize);
        auto block = noise (kStereo, kBlockSize, kInputLevel, lifetimes);
        processBlock (passing, block);
        juce::MemoryBlock state;
        passing.getStateInformation (state);
        runMessageLoopFor (20);
        ++lifetimes;
    }

    for (auto& audio : audioThreads)
        audio->stop();
    runPendingMessages();

    EXPECT_GT (lifetimes, 0);
    for (const auto& audio : audioThreads)
    {
        EXPECT_GT (audio->blocks(), 0);
        EXPECT_EQ (audio->nonFiniteSamples(), 0);
    }
}
} // namespace
} // namespace revozar::test
