#pragma once

#include "processor/AlgorithmPreset.h"

#include <array>

inline constexpr int kNumAlgorithms = 27;

// The algorithms in "verbAlgo" choice order: the choice index is the row index.
extern const std::array<AlgorithmPreset, kNumAlgorithms> kAlgorithmPresets;
