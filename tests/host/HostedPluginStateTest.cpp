// The plug-in's state as a host saves it in a project and restores it into a new instance.

#include "tests/host/AudioChecks.h"
#include "tests/host/ExpectedParameters.h"
#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>

namespace revozar::test
{
namespace
{
// A plain value for the verbAlgo choice, set directly in plain units.
constexpr int kVocalPlateM = 19;

// An edit names a host index and a value in plain units, which setPlainValue converts.
struct Edit
{
    int index;
    float plainValue;
};

// The algorithm first (it sets 18 parameters), then edits on top of it, some of them on
// parameters the algorithm drives.
constexpr Edit kEdits[] = {
    { HostIndex::decay, 3.2f },        { HostIndex::roomSize, 71.0f },   { HostIndex::mix, 40.0f },
    { HostIndex::focusStrength, 25.0f }, { HostIndex::colorWarmth, 60.0f }, { HostIndex::pageNum, 1.0f },
    { HostIndex::wander, 0.5f },       { HostIndex::outputGain, -6.0f },
};

// Returns null if the load fails, and callers assert on that. The instance is prepared at 48 kHz
// with 512-sample blocks before any value is set.
std::unique_ptr<juce::AudioPluginInstance> editedInstance (bool chooseVocalPlateM)
{
    auto plugin = loadPreparedPlugin (48000.0, 512);
    if (plugin == nullptr)
        return nullptr;

    if (chooseVocalPlateM)
    {
        setPlainValue (*plugin, HostIndex::verbAlgo, (float) kVocalPlateM);
        // Flushing the algorithm on its own first applies the values it drives, so the edits that
        // follow override them instead of being overwritten.
        runOnAudioThread ([&] { flushParameterChanges (*plugin); });
    }
    for (const auto& edit : kEdits)
        setPlainValue (*plugin, edit.index, edit.plainValue);
    // A second flush on the audio thread applies the edits before the state is saved.
    runOnAudioThread ([&] { flushParameterChanges (*plugin); });
    return plugin;
}

struct RoundTripCase
{
    const char* description;
    bool chooseVocalPlateM;
};

void PrintTo (const RoundTripCase& c, std::ostream* os) { *os << c.description; }

class HostedStateRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P (HostedStateRoundTrip, NewInstanceGetsTheSavedValuesAndSavesTheSameBytes)
{
    const auto source = editedInstance (GetParam().chooseVocalPlateM);
    ASSERT_NE (source, nullptr);
    juce::MemoryBlock saved;
    source->getStateInformation (saved);
    // The processor's own XML, taken from inside the host's saved block; null means it was not
    // found.
    const auto savedState = processorStateInside (saved);
    ASSERT_NE (savedState, nullptr);

    // A separately loaded and prepared instance, so nothing carries over from the source but the
    // saved bytes.
    const auto restored = loadPreparedPlugin (48000.0, 512);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock savedAgain;
    restored->getStateInformation (savedAgain);
    // Saving the restored instance must reproduce the bytes exactly, which shows restoring dropped
    // or changed nothing.
    EXPECT_TRUE (savedAgain == saved);

    // What the restored instance shows the host is what was stored.
    for (int i = 0; i < (int) kExpectedParameters.size(); ++i)
    {
        // Built from pointer and length, so the id does not need to be null-terminated.
        const auto id = juce::String (kExpectedParameters[(size_t) i].id.data(), kExpectedParameters[(size_t) i].id.size());
        // The check is against the stored XML and not kEdits, so values the algorithm set are
        // covered too.
        EXPECT_NEAR (restored->getParameters()[i]->getValue(), normalisedValue (i, storedValue (*savedState, id)), 1.0e-6f)
            << id;
    }
    // Bypass is not in the loop above and must load as off.
    EXPECT_EQ (restored->getParameters()[HostIndex::bypass]->getValue(), 0.0f);

    for (const auto& edit : kEdits)
        EXPECT_NEAR (restored->getParameters()[edit.index]->getValue(), normalisedValue (edit.index, edit.plainValue), 1.0e-6f)
            << kExpectedParameters[(size_t) edit.index].id;

    if (GetParam().chooseVocalPlateM)
    {
        EXPECT_EQ (storedValue (*savedState, "verbAlgo"), (float) kVocalPlateM);
        EXPECT_FLOAT_EQ (storedValue (*savedState, "preDelay"), 24.0f); // the algorithm's, not edited
    }

    // The restored instance plays.
    const auto input = noiseBurst (2, 48000 / 4, 480, 23);
    juce::AudioBuffer<float> output;
    runOnAudioThread ([&] { output = render (*restored, input, 512); });
    const auto census = takeCensus (output);
    EXPECT_EQ (census.nonFinite, 0);
    // Output must be finite and not silent: a peak above 1e-3 is above -60 dBFS.
    EXPECT_GT (census.peak, 1.0e-3f);
}

// One case saves plain edits; the other saves the same edits on top of an algorithm choice.
INSTANTIATE_TEST_SUITE_P (States, HostedStateRoundTrip,
                          testing::Values (RoundTripCase { "Edits", false },
                                           RoundTripCase { "EditsOnTopOfVocalPlateM", true }),
                          [] (const auto& info) { return std::string (info.param.description); });

TEST (HostedState, NewInstancesSaveTheSameBytes)
{
    const auto first = instantiateBuiltPlugin();
    const auto second = instantiateBuiltPlugin();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    juce::MemoryBlock a, b;
    first->getStateInformation (a);
    second->getStateInformation (b);
    // Two fresh instances must serialise identically, so the state holds nothing that differs per
    // instance.
    EXPECT_TRUE (a == b);

    const auto state = processorStateInside (a);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getTagName(), "PARAMS");
    // The same count as the module's own parameters that the host lists besides the wrapper's
    // bypass.
    EXPECT_EQ (state->getNumChildElements(), 34);
    EXPECT_FLOAT_EQ (storedValue (*state, "decay"), 1.4f);
}
} // namespace
} // namespace revozar::test
