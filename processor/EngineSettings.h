#pragma once

#include <cstdint>

// The values through which the processor drives the reverb engine. Fields 1 to 14 come from
// parameters every block; fields 15 to 21 only from the algorithm table.
struct EngineSettings
{
    int32_t version = 0;
    float roomSize = 0.5f;
    float width = 1.0f;
    float decay = 2.5f;
    float diffusion = 0.9f;
    float preDelay = 15.0f;
    float modRate = 0.5f;
    float modDepth = 1.0f;
    float earlySend = 0.3f;
    float earlyLevel = 1.0f;
    float lateLevel = 1.0f;
    float dampingHiMult = 0.5f;
    float dampingLoMult = 0.5f;
    float dampingHiFreq = 12000.0f;
    float dampingLoFreq = 120.0f;
    float inDamp = 1.0f;
    float tankDamp = 1.0f;
    float outDamp = 1.0f;
    float dcCut = 5.0f;
    float spinDiff = 0.1f;
    float spinLim = 2.5f;
    float wander = 0.0f;

    // Versions equal and every float equal as a number: a NaN field never compares equal.
    bool sameValuesAs (const EngineSettings& other) const noexcept;
    bool sameDampingAs (const EngineSettings& other) const noexcept;
};

static_assert (sizeof (EngineSettings) == 22 * 4, "the record is 22 four-byte fields");
