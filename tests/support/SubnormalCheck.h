#pragma once

#include <cstdint>
#include <cstring>

namespace revozar::test
{
// Read from the bits, so that the answer holds whatever the calling thread's floating-point
// mode: with denormals-are-zero set, comparisons (and so std::fpclassify) take a subnormal for 0.
inline bool isSubnormal (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0 && (bits & 0x007fffffu) != 0;
}
} // namespace revozar::test
