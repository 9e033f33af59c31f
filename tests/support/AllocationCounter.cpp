/*
 * Counts each heap allocation the calling thread makes and can make later ones fail, by defining
 * malloc, calloc, realloc, memalign, aligned_alloc and posix_memalign over glibc's __libc_
 * functions. Both figures are thread-local, so other threads neither add to this thread's count
 * nor meet its injected failures. ScopedAllocationCounter reports the count's growth since its
 * construction; ScopedAllocationFailure installs an allowance and restores the previous one when
 * destroyed, so the two nest. Sanitizer builds leave the replacements out and report the counter
 * unavailable.
 */
#include "tests/support/AllocationCounter.h"

#include <cerrno>
#include <cstddef>

namespace
{
thread_local long allocationsOnThisThread = 0;
// Negative: no failure injected. Otherwise the number of allocations still allowed.
thread_local long allocationsBeforeFailure = -1;

// True when this allocation must fail; counts it either way.
bool countAllocation() noexcept
{
    ++allocationsOnThisThread;
    if (allocationsBeforeFailure < 0)
        return false;
    // At zero the allowance stays there, so every later allocation fails until the scope ends; an
    // allowance of 2 lets two through and fails the third.
    if (allocationsBeforeFailure == 0)
        return true;
    --allocationsBeforeFailure;
    return false;
}
} // namespace

#if defined(REVOZAR_SANITIZED)

namespace revozar::test
{
bool allocationCounterAvailable() noexcept { return false; }
} // namespace revozar::test

#else

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    return countAllocation() ? nullptr : __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    return countAllocation() ? nullptr : __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size)
{
    return countAllocation() ? nullptr : __libc_realloc (pointer, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    return countAllocation() ? nullptr : __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    return countAllocation() ? nullptr : __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    // A refused allocation returns ENOMEM and leaves *result untouched.
    if (countAllocation())
        return ENOMEM;
    void* pointer = __libc_memalign (alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

// Releasing memory is not counted.
void free (void* pointer)
{
    __libc_free (pointer);
}
}

namespace revozar::test
{
bool allocationCounterAvailable() noexcept { return true; }
} // namespace revozar::test

#endif

namespace revozar::test
{

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : start (allocationsOnThisThread)
{
}

long ScopedAllocationCounter::count() const noexcept
{
    return allocationsOnThisThread - start;
}

ScopedAllocationFailure::ScopedAllocationFailure (long allocationsAllowed) noexcept
    : previousAllowance (allocationsBeforeFailure)
{
    allocationsBeforeFailure = allocationsAllowed;
}

ScopedAllocationFailure::~ScopedAllocationFailure()
{
    allocationsBeforeFailure = previousAllowance;
}

} // namespace revozar::test
