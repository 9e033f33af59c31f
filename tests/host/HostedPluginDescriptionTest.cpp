// What a host learns about the module before and after instantiating it: identity, parameter
// list and bus layouts.

#include "tests/host/ExpectedParameters.h"
#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>

namespace revozar::test
{
namespace
{
// Compares as std::string so each EXPECT_EQ below matches a plain string literal and prints both
// sides readably when it fails.
std::string toStd (const juce::String& text) { return text.toStdString(); }

TEST (HostedPluginDescription, ScanReportsIdentityAndCategory)
{
    // These values come from the scan description, with no instance created; the next test checks
    // the name again on a live instance.
    const auto description = describeBuiltPlugin();

    EXPECT_EQ (toStd (description.name), "Revozar Plate Reverb");
    EXPECT_EQ (toStd (description.manufacturerName), "Ridezu Vovedid");
    EXPECT_EQ (toStd (description.version), "1.3.0");
    EXPECT_EQ (toStd (description.category), "Fx");
    EXPECT_EQ (toStd (description.pluginFormatName), "VST3");
    EXPECT_FALSE (description.isInstrument);
}

TEST (HostedPluginDescription, InstanceReportsNameMidiEditorAndTail)
{
    const auto plugin = instantiateBuiltPlugin();
    // ASSERT rather than EXPECT because every later line dereferences plugin, so a failed load
    // ends the test instead of crashing it.
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (toStd (plugin->getName()), "Revozar Plate Reverb");
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
    // A positive tail lets a host keep processing after the input stops; zero latency means the
    // host applies no delay compensation.
    EXPECT_GT (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
}

TEST (HostedPluginParameters, HostSeesThirtyFourParametersAndTheWrappersBypass)
{
    const auto plugin = instantiateBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    const auto& parameters = plugin->getParameters();
    // Checked before indexing, since HostIndex::bypass is read from this same list below.
    ASSERT_EQ (parameters.size(), kHostParameterCount);

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // Pointer equality shows that the bypass the host asks for by name and the entry at its fixed
    // index are one object.
    EXPECT_EQ (bypass, parameters[HostIndex::bypass]);
    EXPECT_EQ (toStd (bypass->getName (64)), "Bypass");
}

class HostedParameter : public testing::TestWithParam<int>
{
protected:
    // One instance serves every index in the suite: it is loaded once before the first case and
    // released after the last, and the cases only read from it.
    static void SetUpTestSuite() { plugin = instantiateBuiltPlugin(); }
    // Releasing here destroys the instance while the test runner is still active, not during
    // static destruction at exit.
    static void TearDownTestSuite() { plugin.reset(); }

    static inline std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_P (HostedParameter, NameLabelRangeDefaultAndInitialValue)
{
    // SetUpTestSuite cannot fail the suite, so a failed load shows up as a failure in each case.
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getParameters().size(), kHostParameterCount);

    const int index = GetParam();
    const auto& expected = kExpectedParameters[(size_t) index];
    auto& parameter = *plugin->getParameters()[index];
    // Normalised values lie in 0..1, so an absolute tolerance is enough.
    constexpr float kNormalisedTolerance = 1.0e-6f;

    EXPECT_EQ (toStd (parameter.getName (64)), expected.name);
    EXPECT_EQ (toStd (parameter.getLabel()), expected.label);
    EXPECT_TRUE (parameter.isAutomatable());
    // The declared default and the value at load are both mapped from plain units by
    // normalisedValue before comparison, so a wrong range also fails here.
    EXPECT_NEAR (parameter.getDefaultValue(), normalisedValue (index, expected.declaredDefault), kNormalisedTolerance);
    EXPECT_NEAR (parameter.getValue(), normalisedValue (index, expected.initial), kNormalisedTolerance);

    if (expected.isChoice)
    {
        // A choice has one step per integer in its plain range, so minimum 0 and maximum 3 give 4
        // steps; it returns early because its text is a name and would not parse as a number.
        EXPECT_EQ (parameter.getNumSteps(), (int) (expected.maximum - expected.minimum) + 1);
        return;
    }

    // The text at normalised 0 and 1 must parse back to the declared ends; the tolerance scales
    // with the span, so a span of 100 allows 0.001.
    const float span = expected.maximum - expected.minimum;
    EXPECT_NEAR (parameter.getText (0.0f, 64).getFloatValue(), expected.minimum, span * 1.0e-5f);
    EXPECT_NEAR (parameter.getText (1.0f, 64).getFloatValue(), expected.maximum, span * 1.0e-5f);
}

// One case per expected parameter, indices 0 to size - 1 in layout order, each reading the shared
// instance.
INSTANTIATE_TEST_SUITE_P (LayoutOrder, HostedParameter, testing::Range (0, (int) kExpectedParameters.size()));

TEST (HostedPluginParameters, AlgorithmChoicesShowTheTwentySevenNamesInOrder)
{
    const auto plugin = instantiateBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    auto& algorithm = *plugin->getParameters()[HostIndex::verbAlgo];
    // Choice i of n sits at normalised i / (n - 1); with 27 names the divisor is 26, so choice 13
    // is read at 0.5.
    const float last = (float) (kAlgorithmNames.size() - 1);
    for (size_t i = 0; i < kAlgorithmNames.size(); ++i)
        EXPECT_EQ (toStd (algorithm.getText ((float) i / last, 64)), kAlgorithmNames[i]) << "choice " << i;

    // The page choice is checked at its two ends only.
    auto& page = *plugin->getParameters()[HostIndex::pageNum];
    EXPECT_EQ (toStd (page.getText (0.0f, 64)), "Front");
    EXPECT_EQ (toStd (page.getText (1.0f, 64)), "Advanced");
}

// Channel sets are made when a case runs: the cases outlive JUCE's leak check at exit.
struct LayoutCase
{
    const char* description;
    // Factories rather than values, so each channel set is built inside the running case.
    juce::AudioChannelSet (*input)();
    juce::AudioChannelSet (*output)();
    bool accepted;
};

// Lets gtest print the case by its description instead of dumping the struct's bytes.
void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.description; }

class HostedBusLayout : public testing::TestWithParam<LayoutCase>
{
};

// A VST3 host cannot propose a missing input: it deactivates the bus instead, which the
// audio tests cover.
TEST_P (HostedBusLayout, IsAcceptedOnlyForMonoOrStereoIntoStereo)
{
    // Each case loads its own instance.
    const auto plugin = instantiateBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    // One input bus and one output bus, matching the single main bus on each side.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().input());
    layout.outputBuses.add (GetParam().output());

    EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), GetParam().accepted);
}

// The name generator uses each description as the case name, so descriptions must be unique and
// contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (
    Layouts, HostedBusLayout,
    testing::Values (
        LayoutCase { "StereoToStereo", &juce::AudioChannelSet::stereo, &juce::AudioChannelSet::stereo, true },
        LayoutCase { "MonoToStereo", &juce::AudioChannelSet::mono, &juce::AudioChannelSet::stereo, true },
        LayoutCase { "StereoToMono", &juce::AudioChannelSet::stereo, &juce::AudioChannelSet::mono, false },
        LayoutCase { "MonoToMono", &juce::AudioChannelSet::mono, &juce::AudioChannelSet::mono, false },
        LayoutCase { "FivePointOneToStereo", &juce::AudioChannelSet::create5point1, &juce::AudioChannelSet::stereo, false },
        LayoutCase { "StereoToFivePointOne", &juce::AudioChannelSet::stereo, &juce::AudioChannelSet::create5point1, false }),
    [] (const auto& info) { return std::string (info.param.description); });
} // namespace
} // namespace revozar::test
