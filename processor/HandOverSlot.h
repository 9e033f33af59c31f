#pragma once

#include <array>
#include <atomic>
#include <type_traits>

// Hands the latest of a series of values from any thread to the audio thread. The reader
// never waits: it takes the newest complete value, or nothing when none was posted since its
// last take (a triple buffer). Writers are rare (a user choosing an algorithm) and serialise
// among themselves with a short spin while one of them copies its value in.
template <typename Value>
class HandOverSlot
{
    static_assert (std::is_trivially_copyable_v<Value>);

public:
    // Any thread.
    void post (const Value& value) noexcept
    {
        while (writerBusy.test_and_set (std::memory_order_acquire))
        {
        }

        slots[writeIndex] = value;
        const int previous = state.exchange (writeIndex | freshBit, std::memory_order_acq_rel);
        writeIndex = previous & indexMask;

        writerBusy.clear (std::memory_order_release);
    }

    // Audio thread only. Copies the newest posted value into `destination` and returns true,
    // or returns false when nothing new was posted.
    bool take (Value& destination) noexcept
    {
        if ((state.load (std::memory_order_acquire) & freshBit) == 0)
            return false;

        const int previous = state.exchange (readIndex, std::memory_order_acq_rel);
        readIndex = previous & indexMask;
        destination = slots[readIndex];
        return true;
    }

private:
    static constexpr int freshBit = 4;
    static constexpr int indexMask = 3;

    std::array<Value, 3> slots {};
    std::atomic<int> state { 1 };
    int writeIndex = 0;
    int readIndex = 2;
    std::atomic_flag writerBusy = ATOMIC_FLAG_INIT;
};
