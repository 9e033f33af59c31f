#pragma once

#include <atomic>

// A request raised on any thread and taken once by the audio thread, lock-free.
class RaisedFlag
{
public:
    explicit RaisedFlag (bool raisedAtFirst = false) noexcept : raised (raisedAtFirst) {}

    // Any thread.
    void raise() noexcept { raised.store (true, std::memory_order_release); }

    // Audio thread: whether the flag was raised since the last call, which lowers it. Loaded
    // first: the exchange would cost a locked instruction in every block.
    bool takeRaised() noexcept
    {
        return raised.load (std::memory_order_relaxed) && raised.exchange (false, std::memory_order_acq_rel);
    }

private:
    std::atomic<bool> raised;
};
