/*
 * Resolves each parameter that the audio path reads, once at construction, into a
 * PlayableParameter that keeps a reference into the tree along with its range and default. The 25
 * members are the front float parameters; the algorithm and page choices and the seven hidden
 * floats are not among them. Since the members hold references into the tree, the struct must not
 * outlive the tree it was built from.
 */
#pragma once

#include "processor/ParameterIds.h"
#include "processor/PlayableParameter.h"

// The parameters that the processor's audio path, its listener and its algorithms use, each
// looked up once.
struct ProcessorParameters
{
    // Every ID passed must name a parameter of the tree. The list follows the declaration order,
    // which is the order in which the members are actually built.
    explicit ProcessorParameters (juce::AudioProcessorValueTreeState& state)
        : inputGain (state, ParameterIds::inputGain),
          focusRecovery (state, ParameterIds::focusRecovery),
          focusStrength (state, ParameterIds::focusStrength),
          colorAir (state, ParameterIds::colorAir),
          colorWarmth (state, ParameterIds::colorWarmth),
          mix (state, ParameterIds::mix),
          outputGain (state, ParameterIds::outputGain),
          preDelay (state, ParameterIds::preDelay),
          decay (state, ParameterIds::decay),
          roomSize (state, ParameterIds::roomSize),
          width (state, ParameterIds::width),
          diffusion (state, ParameterIds::diffusion),
          modRate (state, ParameterIds::modRate),
          modDepth (state, ParameterIds::modDepth),
          dampingHiFreq (state, ParameterIds::dampingHiFreq),
          dampingLoFreq (state, ParameterIds::dampingLoFreq),
          dampingHiMult (state, ParameterIds::dampingHiMult),
          dampingLoMult (state, ParameterIds::dampingLoMult),
          earlySend (state, ParameterIds::earlySend),
          earlyLvl (state, ParameterIds::earlyLvl),
          lateLvl (state, ParameterIds::lateLvl),
          inHiCut (state, ParameterIds::inHiCut),
          inLoCut (state, ParameterIds::inLoCut),
          eqHiCut (state, ParameterIds::eqHiCut),
          eqLoCut (state, ParameterIds::eqLoCut)
    {
    }

    // The processor's preset table points at these members by name, so renaming or removing one
    // means changing that table too.
    PlayableParameter inputGain, focusRecovery, focusStrength, colorAir, colorWarmth, mix, outputGain;
    PlayableParameter preDelay, decay, roomSize, width, diffusion, modRate, modDepth;
    PlayableParameter dampingHiFreq, dampingLoFreq, dampingHiMult, dampingLoMult;
    PlayableParameter earlySend, earlyLvl, lateLvl;
    PlayableParameter inHiCut, inLoCut, eqHiCut, eqLoCut;
};
