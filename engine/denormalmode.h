#pragma once

// Sets the calling thread's handling of subnormal floats for the lifetime of the object and
// restores the caller's mode afterwards. Flushing means flush-to-zero (subnormal results become
// 0) and denormals-are-zero (subnormal operands count as 0): the reverb's recursive states then
// never hold subnormals, which are slow on most processors. The mode is read once and written
// only when it differs, since writing it stalls the processor and callers usually flush already.
// On platforms without such a mode nothing happens.

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
    #include <pmmintrin.h>
    #include <xmmintrin.h>
#endif

class denormalmode_f
{
public:
    explicit denormalmode_f (bool flush) noexcept
        : saved (read()), wanted (flush ? (saved | kFlushBits) : (saved & ~kFlushBits))
    {
        if (wanted != saved)
            write (wanted);
    }

    ~denormalmode_f()
    {
        if (wanted != saved)
            write (saved);
    }

    denormalmode_f (const denormalmode_f&) = delete;
    denormalmode_f& operator= (const denormalmode_f&) = delete;

    // Whether the calling thread flushes subnormals now.
    static bool flushing() noexcept { return kFlushBits != 0 && (read() & kFlushBits) == kFlushBits; }

private:
#if defined(__x86_64__) || defined(_M_X64)
    static constexpr uint64_t kFlushBits = _MM_FLUSH_ZERO_MASK | _MM_DENORMALS_ZERO_MASK;

    static uint64_t read() noexcept { return _mm_getcsr(); }
    static void write (uint64_t mode) noexcept { _mm_setcsr (static_cast<unsigned int> (mode)); }
#elif defined(__aarch64__)
    // FPCR.FZ flushes subnormal operands and results alike.
    static constexpr uint64_t kFlushBits = uint64_t { 1 } << 24;

    static uint64_t read() noexcept
    {
        uint64_t mode = 0;
        asm volatile ("mrs %0, fpcr" : "=r"(mode));
        return mode;
    }
    static void write (uint64_t mode) noexcept { asm volatile ("msr fpcr, %0" : : "r"(mode)); }
#else
    static constexpr uint64_t kFlushBits = 0;

    static uint64_t read() noexcept { return 0; }
    static void write (uint64_t) noexcept {}
#endif

    uint64_t saved;
    uint64_t wanted;
};
