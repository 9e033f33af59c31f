/*
 * Checks the parameter tree as a host would list it. Every parameter's count, order, ID, version
 * hint, name, label, flags, range and default is compared with the kExpected table, and
 * ParameterIds must declare the same IDs in the same order. The algorithm choices must be nine
 * families in three sizes that match the preset table row for row, and every preset value must lie
 * inside its parameter's range. Each test gets a fresh LayoutHost, whose tree is built from
 * ParameterLayout::create, so the tests never see each other's changes.
 */
#include "processor/AlgorithmPresets.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterLayout.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// The smallest processor that can own a parameter tree, so the layout can be seen as a
// host sees it.
class LayoutHost final : public juce::AudioProcessor
{
public:
    // The tree is built with no undo manager, and its parameters are added to this processor, so
    // getParameters lists them in layout order.
    LayoutHost() : tree (*this, nullptr, "PARAMS", ParameterLayout::create()) {}

    // All the overrides that follow are empty stubs that AudioProcessor requires; none is used by
    // the tests.
    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState tree;
};

// A choice is checked as an AudioParameterChoice; visible and hidden parameters are both checked
// as AudioParameterFloat, and only visible ones may be non-meta.
enum class Kind
{
    choice,
    visible,
    hidden
};

struct ExpectedParameter
{
    const char* id;
    Kind kind;
    const char* name;
    // For a choice, maximum + 1 is the number of choices, for example 26 gives the 27 algorithms.
    float minimum;
    float maximum;
    // A float default is in plain units, such as 1.5 seconds for decay; a choice default is an
    // index.
    float defaultValue;
    const char* label;
};

// Layout order as hosts list it. For choices, minimum..maximum is the index range.
const ExpectedParameter kExpected[] = {
    { "verbAlgo", Kind::choice, "Algorithm", 0, 26, 0, "" },
    { "focusStrength", Kind::visible, "Strength", 0, 100, 0, "%" },
    { "focusRecovery", Kind::visible, "Recovery", 10, 1200, 150, "ms" },
    { "preDelay", Kind::visible, "PreDelay", 0, 250, 0, "ms" },
    { "decay", Kind::visible, "Decay", 0.1f, 12, 1.5f, "s" },
    { "diffusion", Kind::visible, "Diffuse", 0, 100, 60, "%" },
    { "colorAir", Kind::visible, "Air", 0, 100, 0, "%" },
    { "colorWarmth", Kind::visible, "Warmth", 0, 100, 0, "%" },
    { "roomSize", Kind::visible, "Space Size", 0, 100, 50, "%" },
    { "width", Kind::visible, "Space Width", 0, 100, 100, "%" },
    { "dampingHiFreq", Kind::visible, "Freq", 1000, 20000, 6000, "Hz" },
    { "dampingHiMult", Kind::visible, "Mult", 0, 1, 0.5f, "" },
    { "dampingLoFreq", Kind::visible, "Freq", 20, 1000, 200, "Hz" },
    { "dampingLoMult", Kind::visible, "Mult", 0, 1, 0.3f, "" },
    { "modRate", Kind::visible, "Rate", 0.02f, 5, 0.2f, "Hz" },
    { "modDepth", Kind::visible, "Depth", 0, 100, 40, "%" },
    { "eqHiCut", Kind::visible, "HiCut", 1000, 20000, 12000, "Hz" },
    { "eqLoCut", Kind::visible, "LoCut", 20, 1000, 100, "Hz" },
    { "earlySend", Kind::visible, "ER Send", 0, 1, 0.7f, "" },
    { "earlyLvl", Kind::visible, "ER Lvl", 0, 1, 0.7f, "" },
    { "lateLvl", Kind::visible, "Late Lvl", 0, 1, 0.9f, "" },
    { "inHiCut", Kind::visible, "In Hi-Cut", 1000, 20000, 20000, "Hz" },
    { "inLoCut", Kind::visible, "In Lo-Cut", 20, 1000, 20, "Hz" },
    { "inputGain", Kind::visible, "IN", -24, 24, 0, "dB" },
    { "mix", Kind::visible, "MIX", 0, 100, 100, "%" },
    { "outputGain", Kind::visible, "OUT", -24, 24, 0, "dB" },
    { "pageNum", Kind::choice, "Page", 0, 1, 0, "" },
    { "inDamp", Kind::hidden, "_i_0001", 0, 1, 1, "" },
    { "tankDamp", Kind::hidden, "_i_0002", 0, 1, 1, "" },
    { "outDamp", Kind::hidden, "_i_0003", 0, 1, 1, "" },
    { "dcCut", Kind::hidden, "_i_0004", 5, 200, 5, "" },
    { "spinDiff", Kind::hidden, "_i_0005", 0, 0.5f, 0.1f, "" },
    { "spinLim", Kind::hidden, "_i_0006", 0, 10, 2.5f, "" },
    { "wander", Kind::hidden, "_i_0007", 0, 1, 0, "" },
};

// Nine families, each followed by S, M and L, give 27 names, indices 0 to 26.
const char* const kFamilies[] = { "Classic Plate", "Bright Plate", "Dark Plate",
                                  "Vintage Plate", "Modern Plate", "Drum Plate",
                                  "Vocal Plate", "Guitar Plate", "Lo-Fi Plate" };

class ParameterLayoutTest : public testing::Test
{
protected:
    LayoutHost host;
};

TEST_F (ParameterLayoutTest, ListsEveryParameterInOrderWithItsDeclaration)
{
    const auto& parameters = host.getParameters();
    // The count is checked first so that indexing kExpected by the host's index stays in range.
    ASSERT_EQ (parameters.size(), static_cast<int> (std::size (kExpected)));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& expected = kExpected[index];
        SCOPED_TRACE (expected.id);

        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        // A length of 100 is long enough that no expected name is shortened.
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getLabel(), expected.label);
        // Choices and hidden parameters are both expected to be meta parameters.
        EXPECT_EQ (parameter->isMetaParameter(), expected.kind != Kind::visible);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // The tree must hand back the same object the processor lists under this ID.
        EXPECT_EQ (host.tree.getParameter (expected.id), parameter);

        if (expected.kind == Kind::choice)
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
            ASSERT_NE (choice, nullptr);
            EXPECT_EQ (choice->choices.size(), static_cast<int> (expected.maximum) + 1);
            EXPECT_EQ (choice->getIndex(), static_cast<int> (expected.defaultValue));
            // A choice whose default index is 0 normalises to 0.
            EXPECT_EQ (parameter->getDefaultValue(), 0.0f);
            continue;
        }

        auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter);
        ASSERT_NE (floatParameter, nullptr);
        const auto& range = floatParameter->range;
        EXPECT_EQ (range.start, expected.minimum);
        EXPECT_EQ (range.end, expected.maximum);
        // These three checks require a continuous, linear range: no step and no skew.
        EXPECT_EQ (range.interval, 0.0f);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        // The default is checked twice: through its normalised value mapped back to plain units,
        // and as the current value, which nothing has changed yet.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue);
        EXPECT_FLOAT_EQ (floatParameter->get(), expected.defaultValue);
    }
}

TEST_F (ParameterLayoutTest, IdentifiersAreDeclaredOnce)
{
    const char* const declared[] = {
        ParameterIds::verbAlgo, ParameterIds::focusStrength, ParameterIds::focusRecovery,
        ParameterIds::preDelay, ParameterIds::decay, ParameterIds::diffusion,
        ParameterIds::colorAir, ParameterIds::colorWarmth, ParameterIds::roomSize,
        ParameterIds::width, ParameterIds::dampingHiFreq, ParameterIds::dampingHiMult,
        ParameterIds::dampingLoFreq, ParameterIds::dampingLoMult, ParameterIds::modRate,
        ParameterIds::modDepth, ParameterIds::eqHiCut, ParameterIds::eqLoCut,
        ParameterIds::earlySend, ParameterIds::earlyLvl, ParameterIds::lateLvl,
        ParameterIds::inHiCut, ParameterIds::inLoCut, ParameterIds::inputGain,
        ParameterIds::mix, ParameterIds::outputGain, ParameterIds::pageNum,
        ParameterIds::inDamp, ParameterIds::tankDamp, ParameterIds::outDamp,
        ParameterIds::dcCut, ParameterIds::spinDiff, ParameterIds::spinLim, ParameterIds::wander,
    };

    // Equal sizes let one index walk both arrays.
    ASSERT_EQ (std::size (declared), std::size (kExpected));
    for (size_t i = 0; i < std::size (declared); ++i)
        EXPECT_STREQ (declared[i], kExpected[i].id);
}

TEST_F (ParameterLayoutTest, AlgorithmChoicesAreTheNineFamiliesInThreeSizes)
{
    juce::StringArray expected;
    for (const auto* family : kFamilies)
        for (const auto* size : { "S", "M", "L" })
            expected.add (juce::String (family) + " " + size);

    EXPECT_EQ (ParameterLayout::algorithmNames(), expected);

    auto* algorithm = dynamic_cast<juce::AudioParameterChoice*> (host.tree.getParameter (ParameterIds::verbAlgo));
    ASSERT_NE (algorithm, nullptr);
    EXPECT_EQ (algorithm->choices, expected);
    EXPECT_EQ (algorithm->choices[0], "Classic Plate S");
    EXPECT_EQ (algorithm->choices[26], "Lo-Fi Plate L");

    // Row r of the preset table must carry the name of choice r, so an algorithm index picks the
    // same preset in both.
    for (int row = 0; row < kNumAlgorithms; ++row)
        EXPECT_EQ (juce::String (std::string (kAlgorithmPresets[static_cast<size_t> (row)].name)), expected[row]) << row;
}

TEST_F (ParameterLayoutTest, PageChoicesAreFrontAndAdvanced)
{
    auto* page = dynamic_cast<juce::AudioParameterChoice*> (host.tree.getParameter (ParameterIds::pageNum));
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (page->choices, juce::StringArray ({ "Front", "Advanced" }));
}

TEST_F (ParameterLayoutTest, EveryAlgorithmValueLiesInsideItsParameterRange)
{
    // The table's percentages are stored as 0..1 and set as 0..100.
    for (const auto& preset : kAlgorithmPresets)
    {
        SCOPED_TRACE (std::string (preset.name));
        // The percentage fields are multiplied by 100, so a stored 0.6 is checked against a 0..100
        // range as 60.
        const std::pair<const char*, float> values[] = {
            { ParameterIds::preDelay, preset.preDelay },
            { ParameterIds::decay, preset.decay },
            { ParameterIds::roomSize, preset.roomSize * 100.0f },
            { ParameterIds::width, preset.width * 100.0f },
            { ParameterIds::diffusion, preset.diffusion * 100.0f },
            { ParameterIds::modRate, preset.modRate },
            { ParameterIds::modDepth, preset.modDepth * 100.0f },
            { ParameterIds::dampingHiMult, preset.dampingHiMult },
            { ParameterIds::dampingLoMult, preset.dampingLoMult },
            { ParameterIds::dampingLoFreq, preset.dampingLoFreq },
            { ParameterIds::dampingHiFreq, preset.dampingHiFreq },
            { ParameterIds::earlySend, preset.earlySend },
            { ParameterIds::earlyLvl, preset.earlyLvl },
            { ParameterIds::lateLvl, preset.lateLvl },
            { ParameterIds::inHiCut, preset.inHiCut },
            { ParameterIds::inLoCut, preset.inLoCut },
            { ParameterIds::eqHiCut, preset.eqHiCut },
            { ParameterIds::eqLoCut, preset.eqLoCut },
            { ParameterIds::inDamp, preset.inDamp },
            { ParameterIds::tankDamp, preset.tankDamp },
            { ParameterIds::outDamp, preset.outDamp },
            { ParameterIds::dcCut, preset.dcCut },
            { ParameterIds::spinDiff, preset.spinDiff },
            { ParameterIds::spinLim, preset.spinLim },
            { ParameterIds::wander, preset.wander },
        };

        for (const auto& [id, value] : values)
        {
            // Every listed ID must be a float parameter; the ASSERT ends the test if an ID is
            // missing or is a choice.
            auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (host.tree.getParameter (id));
            ASSERT_NE (parameter, nullptr) << id;
            EXPECT_GE (value, parameter->range.start) << id;
            EXPECT_LE (value, parameter->range.end) << id;
        }
    }
}

} // namespace
