/*
 * Builds the host parameter layout from two tables and two choices: the algorithm choice, the 25
 * shown float parameters, the page choice, then the seven hidden floats, 34 in all and added in
 * that order. Each parameter is identified by its ID together with kVersionHint. The algorithm
 * choices come from algorithmNames, built once from the preset table. create is the path that
 * assembles the whole layout, while the two float helpers are also declared for other files.
 */
#include "processor/ParameterLayout.h"

#include "processor/AlgorithmPresets.h"
#include "processor/ParameterIds.h"

namespace ParameterLayout
{
namespace
{
// One row of the float tables: plain minimum, maximum and default in the parameter's own units,
// and the unit label shown beside the value; the hidden rows' label is never passed on.
struct FloatParameterInfo
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    const char* label;
};

// Parameters 2 to 26, in layout order.
constexpr FloatParameterInfo kVisibleParameters[] = {
    { ParameterIds::focusStrength, "Strength", 0.0f, 100.0f, 0.0f, "%" },
    { ParameterIds::focusRecovery, "Recovery", 10.0f, 1200.0f, 150.0f, "ms" },
    { ParameterIds::preDelay, "PreDelay", 0.0f, 250.0f, 0.0f, "ms" },
    { ParameterIds::decay, "Decay", 0.1f, 12.0f, 1.5f, "s" },
    { ParameterIds::diffusion, "Diffuse", 0.0f, 100.0f, 60.0f, "%" },
    { ParameterIds::colorAir, "Air", 0.0f, 100.0f, 0.0f, "%" },
    { ParameterIds::colorWarmth, "Warmth", 0.0f, 100.0f, 0.0f, "%" },
    { ParameterIds::roomSize, "Space Size", 0.0f, 100.0f, 50.0f, "%" },
    { ParameterIds::width, "Space Width", 0.0f, 100.0f, 100.0f, "%" },
    { ParameterIds::dampingHiFreq, "Freq", 1000.0f, 20000.0f, 6000.0f, "Hz" },
    { ParameterIds::dampingHiMult, "Mult", 0.0f, 1.0f, 0.5f, "" },
    { ParameterIds::dampingLoFreq, "Freq", 20.0f, 1000.0f, 200.0f, "Hz" },
    { ParameterIds::dampingLoMult, "Mult", 0.0f, 1.0f, 0.3f, "" },
    { ParameterIds::modRate, "Rate", 0.02f, 5.0f, 0.2f, "Hz" },
    { ParameterIds::modDepth, "Depth", 0.0f, 100.0f, 40.0f, "%" },
    { ParameterIds::eqHiCut, "HiCut", 1000.0f, 20000.0f, 12000.0f, "Hz" },
    { ParameterIds::eqLoCut, "LoCut", 20.0f, 1000.0f, 100.0f, "Hz" },
    { ParameterIds::earlySend, "ER Send", 0.0f, 1.0f, 0.7f, "" },
    { ParameterIds::earlyLvl, "ER Lvl", 0.0f, 1.0f, 0.7f, "" },
    { ParameterIds::lateLvl, "Late Lvl", 0.0f, 1.0f, 0.9f, "" },
    { ParameterIds::inHiCut, "In Hi-Cut", 1000.0f, 20000.0f, 20000.0f, "Hz" },
    { ParameterIds::inLoCut, "In Lo-Cut", 20.0f, 1000.0f, 20.0f, "Hz" },
    { ParameterIds::inputGain, "IN", -24.0f, 24.0f, 0.0f, "dB" },
    { ParameterIds::mix, "MIX", 0.0f, 100.0f, 100.0f, "%" },
    { ParameterIds::outputGain, "OUT", -24.0f, 24.0f, 0.0f, "dB" },
};

// Parameters 28 to 34: stored with the state, shown nowhere, named by codes.
constexpr FloatParameterInfo kHiddenParameters[] = {
    { ParameterIds::inDamp, "_i_0001", 0.0f, 1.0f, 1.0f, "" },
    { ParameterIds::tankDamp, "_i_0002", 0.0f, 1.0f, 1.0f, "" },
    { ParameterIds::outDamp, "_i_0003", 0.0f, 1.0f, 1.0f, "" },
    { ParameterIds::dcCut, "_i_0004", 5.0f, 200.0f, 5.0f, "" },
    { ParameterIds::spinDiff, "_i_0005", 0.0f, 0.5f, 0.1f, "" },
    { ParameterIds::spinLim, "_i_0006", 0.0f, 10.0f, 2.5f, "" },
    { ParameterIds::wander, "_i_0007", 0.0f, 1.0f, 0.0f, "" },
};

// A choice parameter, marked meta, whose default is its first choice; for the algorithm that is
// the first preset row.
void addChoiceParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                         const char* id,
                         const juce::String& name,
                         const juce::StringArray& choices)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, kVersionHint },
                                                              name,
                                                              choices,
                                                              0,
                                                              juce::AudioParameterChoiceAttributes().withMeta (true)));
}
} // namespace

const juce::StringArray& algorithmNames()
{
    // A function-local static: built on the first call, under the language's once-only
    // initialisation, and the same object is returned after that.
    static const juce::StringArray names = []
    {
        juce::StringArray result;

        // Each name is taken by its pointer and length, and the choices follow the preset table's
        // order, index for index, so a choice index is a row index.
        for (const auto& preset : kAlgorithmPresets)
            result.add (juce::String (preset.name.data(), preset.name.size()));

        return result;
    }();

    return names;
}

// A visible float parameter with a unit label. The two-value ranges that create builds are linear
// and continuous: for Decay, 0.1 to 12 s with default 1.5, the host sees the default at (1.5 -
// 0.1) / 11.9, about 0.118.
void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                        const char* id,
                        const juce::String& name,
                        juce::NormalisableRange<float> range,
                        float defaultValue,
                        const juce::String& label)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, kVersionHint },
                                                             name,
                                                             range,
                                                             defaultValue,
                                                             juce::AudioParameterFloatAttributes().withLabel (label)));
}

void addHiddenParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                         const char* id,
                         const juce::String& name,
                         juce::NormalisableRange<float> range,
                         float defaultValue)
{
    // Marked meta like the choices, and given no unit label.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, kVersionHint },
                                                             name,
                                                             range,
                                                             defaultValue,
                                                             juce::AudioParameterFloatAttributes().withMeta (true)));
}

juce::AudioProcessorValueTreeState::ParameterLayout create()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Added first, so the algorithm is the first parameter hosts list.
    addChoiceParameter (layout, ParameterIds::verbAlgo, "Algorithm", algorithmNames());

    for (const auto& p : kVisibleParameters)
        addFloatParameter (layout, p.id, p.name, { p.minimum, p.maximum }, p.defaultValue, p.label);

    // The page choice sits between the shown and the hidden floats, as parameter 27.
    addChoiceParameter (layout, ParameterIds::pageNum, "Page", { "Front", "Advanced" });

    // Only the range and default of each hidden row are used; its label field is left out.
    for (const auto& p : kHiddenParameters)
        addHiddenParameter (layout, p.id, p.name, { p.minimum, p.maximum }, p.defaultValue);

    return layout;
}
} // namespace ParameterLayout
