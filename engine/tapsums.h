#pragma once

// The tap sums of a reflection set over one block: per sample, the sum from 0 of one weighted
// tap after the other, in table order, read from a history's windows. Where the processor has
// AVX, eight lanes at a time; the multiplications and additions are the same, in the same order,
// so the sums are too.

#include "engine/blockhistory.h"

#include <cstdint>

namespace reverb
{

// `count` taps at whole-sample `ages` with linear `gains`, for the block last written to
// `history`. Sums come in whole groups of four from the block's start: `sums` takes n rounded up
// to a multiple of four.
void sumOfTaps (const blockhistory_f& history, const int32_t* ages, const float* gains, int32_t count, int32_t n,
                float* sums) noexcept;

} // namespace reverb
