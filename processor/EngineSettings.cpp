/*
 * Compares two settings records field by field with ==, so a NaN in any float makes the records
 * unequal, while +0 and -0 count as equal.
 */
#include "processor/EngineSettings.h"

bool EngineSettings::sameValuesAs (const EngineSettings& other) const noexcept
{
    // The damping fields are compared through sameDampingAs, so both checks agree on them.
    return version == other.version
        && roomSize == other.roomSize
        && width == other.width
        && decay == other.decay
        && diffusion == other.diffusion
        && preDelay == other.preDelay
        && modRate == other.modRate
        && modDepth == other.modDepth
        && earlySend == other.earlySend
        && earlyLevel == other.earlyLevel
        && lateLevel == other.lateLevel
        && sameDampingAs (other)
        && inDamp == other.inDamp
        && tankDamp == other.tankDamp
        && outDamp == other.outDamp
        && dcCut == other.dcCut
        && spinDiff == other.spinDiff
        && spinLim == other.spinLim
        && wander == other.wander;
}

// Compares only the two damping frequencies and the two multipliers.
bool EngineSettings::sameDampingAs (const EngineSettings& other) const noexcept
{
    return dampingHiFreq == other.dampingHiFreq
        && dampingLoFreq == other.dampingLoFreq
        && dampingHiMult == other.dampingHiMult
        && dampingLoMult == other.dampingLoMult;
}
