#pragma once

#include <string_view>

// One named algorithm: the 18 parameter values it sets (in the parameters' table units,
// percentages as 0..1) and the seven engine settings that no parameter carries.
struct AlgorithmPreset
{
    std::string_view name;

    // Set as parameters and engine settings.
    float roomSize;
    float width;
    float decay;
    float diffusion;
    float preDelay;
    float modDepth;
    float modRate;
    float dampingHiMult;
    float dampingLoMult;
    float dampingLoFreq;
    float dampingHiFreq;
    float inHiCut;
    float inLoCut;
    float eqHiCut;
    float eqLoCut;
    float earlySend;
    float earlyLvl;
    float lateLvl;

    // Engine settings only.
    float wander;
    float inDamp;
    float tankDamp;
    float outDamp;
    float dcCut;
    float spinDiff;
    float spinLim;
};
