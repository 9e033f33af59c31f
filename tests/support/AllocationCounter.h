#pragma once

// Counts heap allocations made by the calling thread, and can make them fail, so that tests
// can prove that real-time code never allocates and that allocation failures are handled.
// The counting replaces malloc and friends, which the sanitizers also do: in a sanitizer
// build the counter is unavailable and tests that need it skip themselves.

namespace revozar::test
{

bool allocationCounterAvailable() noexcept;

class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;

    // Allocations (malloc, calloc, realloc, aligned allocations, operator new) made by this
    // thread since construction.
    long count() const noexcept;

private:
    long start;
};

// While alive, every allocation on this thread after the first `allocationsAllowed` fails
// (malloc returns null, operator new throws std::bad_alloc).
class ScopedAllocationFailure
{
public:
    explicit ScopedAllocationFailure (long allocationsAllowed = 0) noexcept;
    ~ScopedAllocationFailure();

    ScopedAllocationFailure (const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator= (const ScopedAllocationFailure&) = delete;

private:
    long previousAllowance;
};

} // namespace revozar::test

#define REVOZAR_REQUIRE_ALLOCATION_COUNTER()                                        \
    do                                                                               \
    {                                                                                \
        if (! revozar::test::allocationCounterAvailable())                           \
            GTEST_SKIP() << "allocation counting is unavailable in sanitizer builds"; \
    } while (false)
