#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Raised on whatever thread changes one of the parameters it listens to, after the tree holds the
// new value, so that the audio thread reads those parameters again only in a block after a
// change: reading them all in every block costs a small block more than some of its filters.
class ParameterChangeFlag final : public juce::AudioProcessorValueTreeState::Listener
{
public:
    void parameterChanged (const juce::String&, float) override { raise(); }

    // Any thread.
    void raise() noexcept { raised.store (true, std::memory_order_release); }

    // Audio thread: whether the flag was raised since the last call, which lowers it. Loaded
    // first: the exchange would cost a locked instruction in every block.
    bool takeRaised() noexcept
    {
        return raised.load (std::memory_order_relaxed) && raised.exchange (false, std::memory_order_acq_rel);
    }

private:
    // Raised at first: nothing has been read yet.
    std::atomic<bool> raised { true };
};
