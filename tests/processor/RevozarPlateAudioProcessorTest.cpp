/*
 * Drives the whole plate processor through its public interface, and through a probe struct that
 * reads private members. It covers algorithm presets writing parameters and engine-only settings,
 * and saved state in its header-wrapped XML form, including how malformed or non-finite input is
 * refused or filtered. It also covers bus layouts, the dry and wet gain paths, and the versioned
 * settings record handed to the engine. The remaining tests check block-size independence,
 * allocation-free processing under automation and the reported tail length. Most tests build a
 * fresh processor, set parameters through the shared helpers, prepare at 48 kHz and 512 samples,
 * and compare either saved bytes or output samples.
 */
#include "processor/RevozarPlateAudioProcessor.h"

#include "processor/AlgorithmPresets.h"
#include "processor/ParameterIds.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/processor/StageTestSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

// Reads the processor's private state for the tests.
struct RevozarPlateAudioProcessorProbe
{
    // Holds a reference, so a probe must not outlive the processor it was built on.
    explicit RevozarPlateAudioProcessorProbe (RevozarPlateAudioProcessor& p) : processor (p) {}

    // What the engine host holds once the audio thread has taken the hand-overs.
    const EngineSettings& pendingEngineSettings()
    {
        // Calling takeHandOvers from the test thread means the record reflects changes made just
        // before the call, without running an audio block.
        processor.engine.takeHandOvers();
        return processor.engine.pendingSettings;
    }
    // Reads pendingSettings without taking hand-overs, so it shows only what processBlock has
    // already moved in. It returns a mutable reference so tests can also overwrite the version.
    EngineSettings& rawPendingSettings() { return processor.engine.pendingSettings; }
    // The record the processor last handed over. After a block it is compared byte for byte with
    // pendingSettings.
    const EngineSettings& publishedSettings() const { return processor.publishedSettings; }
    const juce::AudioBuffer<float>& wetBuffer() const { return processor.wetBuffer; }

    RevozarPlateAudioProcessor& processor;
};

namespace
{
using namespace revozar::test;

constexpr double kRate = kProcessorRate;
constexpr int kBlock = kProcessorBlock;

// Tests compare these blocks for byte equality, which detects a change in any parameter or in
// carried-along foreign content.
juce::MemoryBlock stateOf (RevozarPlateAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (RevozarPlateAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

void restoreXml (RevozarPlateAudioProcessor& p, const juce::String& xml)
{
    juce::MemoryBlock block;
    // copyXmlToBinary wraps the parsed XML in the same header the processor writes, so restoreXml
    // goes through the normal load path. The XML must parse, because the result is dereferenced.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    restore (p, block);
}


// ---- algorithms ----

void expectRowParameters (RevozarPlateAudioProcessor& p, const AlgorithmPreset& row)
{
    // Preset fields held as fractions (room size, width, diffusion and mod depth) are multiplied
    // by 100 because those parameters are in percent. For example, preset 16's room size reads
    // back as 38, so its row holds 0.38.
    const struct
    {
        const char* id;
        float expected;
    } values[] = {
        { ParameterIds::preDelay, row.preDelay },
        { ParameterIds::decay, row.decay },
        { ParameterIds::roomSize, row.roomSize * 100.0f },
        { ParameterIds::width, row.width * 100.0f },
        { ParameterIds::diffusion, row.diffusion * 100.0f },
        { ParameterIds::modRate, row.modRate },
        { ParameterIds::modDepth, row.modDepth * 100.0f },
        { ParameterIds::dampingHiMult, row.dampingHiMult },
        { ParameterIds::dampingLoMult, row.dampingLoMult },
        { ParameterIds::dampingLoFreq, row.dampingLoFreq },
        { ParameterIds::dampingHiFreq, row.dampingHiFreq },
        { ParameterIds::earlySend, row.earlySend },
        { ParameterIds::earlyLvl, row.earlyLvl },
        { ParameterIds::lateLvl, row.lateLvl },
        { ParameterIds::inHiCut, row.inHiCut },
        { ParameterIds::inLoCut, row.inLoCut },
        { ParameterIds::eqHiCut, row.eqHiCut },
        { ParameterIds::eqLoCut, row.eqLoCut },
    };
    // The tolerance is relative, plus a small absolute floor, so an expected value of 0 still
    // passes despite float rounding.
    for (const auto& v : values)
        EXPECT_NEAR (valueOf (p, v.id), v.expected, std::abs (v.expected) * 1.0e-5f + 1.0e-6f) << v.id;
}

// These settings have no parameter; they reach the engine only through the pending record, so they
// must equal the row exactly.
void expectRowEngineOnlySettings (const EngineSettings& s, const AlgorithmPreset& row)
{
    EXPECT_EQ (s.inDamp, row.inDamp);
    EXPECT_EQ (s.tankDamp, row.tankDamp);
    EXPECT_EQ (s.outDamp, row.outDamp);
    EXPECT_EQ (s.dcCut, row.dcCut);
    EXPECT_EQ (s.spinDiff, row.spinDiff);
    EXPECT_EQ (s.spinLim, row.spinLim);
    EXPECT_EQ (s.wander, row.wander);
}

// Instantiated once for each index from 0 up to kNumAlgorithms - 1.
class EveryAlgorithm : public testing::TestWithParam<int>
{
};

TEST_P (EveryAlgorithm, SetsItsParametersAndEngineOnlySettings)
{
    const int index = GetParam();
    RevozarPlateAudioProcessor p;
    RevozarPlateAudioProcessorProbe probe (p);
    // Reading the version first also takes any hand-over left from construction, so the later
    // check sees only what applyAlgorithm adds.
    const auto versionBefore = probe.pendingEngineSettings().version;

    p.applyAlgorithm (index);

    const auto& row = kAlgorithmPresets[(size_t) index];
    expectRowParameters (p, row);
    const auto& pending = probe.pendingEngineSettings();
    expectRowEngineOnlySettings (pending, row);
    // The version moves by exactly one, so applying a preset that changes many parameters hands
    // the engine a single new record rather than one per parameter.
    EXPECT_EQ (pending.version, versionBefore + 1);
}

INSTANTIATE_TEST_SUITE_P (Processor, EveryAlgorithm, testing::Range (0, kNumAlgorithms));

TEST (Processor, DrumPlateMSetsTheListedValues)
{
    RevozarPlateAudioProcessor p;
    // Sets verbAlgo as a host would, instead of calling applyAlgorithm, which shows that a change
    // to this parameter alone loads preset 16.
    setValue (p, ParameterIds::verbAlgo, 16.0f);

    const struct
    {
        const char* id;
        float value;
    } expected[] = {
        { "roomSize", 38 }, { "decay", 1.9f }, { "diffusion", 88 }, { "preDelay", 12 }, { "modDepth", 55 },
        { "modRate", 0.22f }, { "width", 100 }, { "dampingHiMult", 0.6f }, { "dampingLoMult", 0.8f },
        { "dampingLoFreq", 80 }, { "dampingHiFreq", 3000 }, { "earlySend", 1 }, { "earlyLvl", 1 },
        { "lateLvl", 1 }, { "inHiCut", 16000 }, { "inLoCut", 60 }, { "eqHiCut", 14000 }, { "eqLoCut", 60 },
    };
    for (const auto& e : expected)
        EXPECT_NEAR (valueOf (p, e.id), e.value, e.value * 1.0e-5f) << e.id;

    // The temporary probe dies at the end of this statement, but the returned reference points
    // into p, which lives on.
    const auto& s = RevozarPlateAudioProcessorProbe (p).pendingEngineSettings();
    EXPECT_FLOAT_EQ (s.inDamp, 0.8f);
    EXPECT_FLOAT_EQ (s.tankDamp, 0.8f);
    EXPECT_FLOAT_EQ (s.outDamp, 0.75f);
    EXPECT_FLOAT_EQ (s.dcCut, 5.0f);
    EXPECT_FLOAT_EQ (s.spinDiff, 0.3f);
    EXPECT_FLOAT_EQ (s.spinLim, 3.0f);
    EXPECT_FLOAT_EQ (s.wander, 0.05f);
}

// The peak of the tail between 2048 and 4096 samples after an impulse block, with `between`
// run after that block.
float tailAfterImpulse (RevozarPlateAudioProcessor& p, const std::function<void()>& between)
{
    p.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> impulse (2, kBlock);
    impulse.clear();
    // An impulse at sample 0 of the left channel only; everything else in the block is silent.
    impulse.setSample (0, 0, 1.0f);
    // The impulse block's output is discarded; only the later tail is measured.
    processed (p, impulse);

    // Runs between the impulse and the silence, so a change made here acts on a tank that is
    // already ringing.
    between();

    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    // getMagnitude(2048, 2048) is the absolute peak over samples 2048 to 4095 of the silent block,
    // taken across both channels.
    return processed (p, silence).getMagnitude (2048, 2048);
}

TEST (Processor, AnIndexOutsideTheTableOnlyMutesTheEngine)
{
    RevozarPlateAudioProcessor untouched;
    // The reference tail, from a processor left at its defaults.
    const float tail = tailAfterImpulse (untouched, [] {});

    // Both 27 and -1 are taken as outside the preset table, one above its end and one below its
    // start.
    for (int index : { 27, -1 })
    {
        RevozarPlateAudioProcessor p;
        RevozarPlateAudioProcessorProbe probe (p);

        const float muted = tailAfterImpulse (p, [&]
        {
            const auto values = allValues (p);
            const auto settings = probe.pendingEngineSettings();
            p.applyAlgorithm (index);
            // Not one parameter may move for an index outside the table.
            EXPECT_EQ (allValues (p), values);
            // memcmp covers the whole record, version included, so any engine-only change or
            // version step would show.
            EXPECT_EQ (std::memcmp (&probe.pendingEngineSettings(), &settings, sizeof (EngineSettings)), 0);
        });

        // With the tail muted only what the filters that a mute leaves alone feed back into the
        // plate is left, some 30 dB below the tail.
        EXPECT_LT (muted, tail * 0.03f) << "index " << index;
    }
}

TEST (Processor, ANewInstanceStartsWithClassicPlateSAndVersionOne)
{
    RevozarPlateAudioProcessor p;
    expectRowParameters (p, kAlgorithmPresets[0]);
    // mix is not part of a preset row, so its default of 100 shows that the parameters outside the
    // row are left alone.
    EXPECT_EQ (valueOf (p, ParameterIds::mix), 100.0f) << "the other parameters keep their defaults";
    // Construction hands over exactly one record, which gives version 1.
    EXPECT_EQ (RevozarPlateAudioProcessorProbe (p).pendingEngineSettings().version, 1);
}

// ---- state ----

TEST (ProcessorState, ANewInstanceSavesTheStoredFormat)
{
    RevozarPlateAudioProcessor p;
    const auto block = stateOf (p);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    const auto size = block.getSize();

    // At least the 8-byte header, one character of text and the terminating zero byte.
    ASSERT_GT (size, 9u);
    // The first four bytes are a fixed marker, read as little-endian.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The next four bytes give the text length, which leaves out the 8-byte header and the
    // trailing zero, so it equals the total size minus 9.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    // Parses only the text that lies between the header and the terminating zero.
    const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) bytes + 8, (int) size - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    // 34 children, each checked below to be a PARAM.
    EXPECT_EQ (xml->getNumChildElements(), 34);

    // The ids must rise strictly by String::compare, which is why the first is colorAir and the
    // last is width.
    juce::String previous;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_LT (previous.compare (child->getStringAttribute ("id")), 0);
        previous = child->getStringAttribute ("id");
    }
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "colorAir");
    EXPECT_EQ (xml->getChildElement (33)->getStringAttribute ("id"), "width");
    // verbAlgo is saved as its plain index 0, and decay as 1.4, the defaults of a new instance.
    EXPECT_EQ (xml->getChildByAttribute ("id", "verbAlgo")->getDoubleAttribute ("value"), 0.0);
    EXPECT_NEAR (xml->getChildByAttribute ("id", "decay")->getDoubleAttribute ("value"), 1.4, 1.0e-6);
}

TEST (ProcessorState, RoundTripsEveryParameterIntoANewInstance)
{
    RevozarPlateAudioProcessor source;
    // Seed 7 gives the same random normalised values on every run.
    juce::Random random (7);
    for (auto* parameter : source.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    const auto saved = stateOf (source);

    RevozarPlateAudioProcessor target;
    restore (target, saved);
    EXPECT_EQ (allValues (target), allValues (source));
    // Byte equality of the two saves shows that loading and then saving reproduces the stored text
    // unchanged.
    EXPECT_EQ (stateOf (target), saved);
}

TEST (ProcessorState, RestoresAChangedDecayOverItsAlgorithmWithTheAlgorithmsEngineSettings)
{
    RevozarPlateAudioProcessor source;
    setValue (source, ParameterIds::verbAlgo, 19.0f); // "Vocal Plate M"
    setValue (source, ParameterIds::decay, 3.2f);
    const auto saved = stateOf (source);

    RevozarPlateAudioProcessor target;
    // Restoring verbAlgo 19 must not overwrite the saved decay of 3.2 with the preset's own value.
    restore (target, saved);
    EXPECT_EQ (valueOf (target, ParameterIds::verbAlgo), 19.0f);
    EXPECT_NEAR (valueOf (target, ParameterIds::decay), 3.2f, 1.0e-5f);
    EXPECT_EQ (allValues (target), allValues (source));
    // The engine-only settings, which have no parameter in the saved text, must still come from
    // preset 19.
    expectRowEngineOnlySettings (RevozarPlateAudioProcessorProbe (target).pendingEngineSettings(), kAlgorithmPresets[19]);
}

TEST (ProcessorState, AChildWithoutValueGivesTheDefaultAndAMissingChildKeepsTheCurrentValue)
{
    RevozarPlateAudioProcessor p;
    setValue (p, ParameterIds::mix, 40.0f);
    // A PARAM with no value attribute resets mix to its default of 100.
    restoreXml (p, R"(<PARAMS><PARAM id="mix"/></PARAMS>)");
    EXPECT_EQ (valueOf (p, ParameterIds::mix), 100.0f);

    setValue (p, ParameterIds::mix, 40.0f);
    setValue (p, ParameterIds::width, 30.0f);
    // A state that names only width leaves mix at 40, because a missing child does not reset its
    // parameter.
    restoreXml (p, R"(<PARAMS><PARAM id="width" value="70"/></PARAMS>)");
    EXPECT_NEAR (valueOf (p, ParameterIds::mix), 40.0f, 1.0e-4f);
    EXPECT_NEAR (valueOf (p, ParameterIds::width), 70.0f, 1.0e-4f);
}

TEST (ProcessorState, AForeignRootTagAndForeignChildrenAreKeptAndSavedAgain)
{
    RevozarPlateAudioProcessor p;
    // The root tag is not checked against PARAMS. Children other than PARAM are kept and written
    // out again, with the ampersand escaped once more.
    restoreXml (p, R"(<OTHER><PARAM id="mix" value="25"/><EXTRA note="a &amp; b"/><PARAM id="decay" value="5"/></OTHER>)");
    EXPECT_NEAR (valueOf (p, ParameterIds::mix), 25.0f, 1.0e-4f);
    EXPECT_NEAR (valueOf (p, ParameterIds::decay), 5.0f, 1.0e-4f);

    const auto saved = stateOf (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OTHER");
    ASSERT_NE (xml->getChildByName ("EXTRA"), nullptr);
    EXPECT_EQ (xml->getChildByName ("EXTRA")->getStringAttribute ("note"), "a & b");
}

TEST (ProcessorState, NonFiniteStoredValuesAreIgnored)
{
    RevozarPlateAudioProcessor p;
    // Prepared so that the processing check at the end can run.
    p.prepareToPlay (kRate, kBlock);
    setValue (p, ParameterIds::mix, 40.0f);
    setValue (p, ParameterIds::verbAlgo, 5.0f);
    const auto before = allValues (p);

    // Each spelling of NaN and infinity is dropped value by value, so all five parameters keep
    // what they held.
    restoreXml (p, R"(<PARAMS><PARAM id="mix" value="nan"/><PARAM id="verbAlgo" value="inf"/>)"
                   R"(<PARAM id="decay" value="-inf"/><PARAM id="width" value="NaN"/><PARAM id="roomSize" value="-nan"/></PARAMS>)");

    EXPECT_EQ (allValues (p), before);
    EXPECT_TRUE (allFinite (processed (p, noiseBlock (2, kBlock, 3))));
}

struct BadBlob
{
    const char* name;
    std::vector<uint8_t> bytes;
};

// Builds the 8-byte header, a marker and then a length, each written little-endian one byte at a
// time.
std::vector<uint8_t> header (uint32_t magic, int32_t length)
{
    std::vector<uint8_t> bytes (8);
    for (int i = 0; i < 4; ++i)
    {
        bytes[(size_t) i] = (uint8_t) (magic >> (8 * i));
        bytes[(size_t) i + 4] = (uint8_t) ((uint32_t) length >> (8 * i));
    }
    return bytes;
}

// Appends the text and a terminating zero, the same layout the processor writes.
std::vector<uint8_t> withText (std::vector<uint8_t> bytes, const std::string& text)
{
    bytes.insert (bytes.end(), text.begin(), text.end());
    bytes.push_back (0);
    return bytes;
}

TEST (ProcessorState, BadBlobsChangeNothing)
{
    const std::string document = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="mix" value="10"/></PARAMS>)";
    // Each blob breaks one rule of the format: header only, wrong marker, length zero or negative,
    // text shorter than its stated length, text that does not parse, or no bytes at all.
    const BadBlob blobs[] = {
        { "eight bytes", header (0x21324356u, (int32_t) document.size()) },
        { "wrong magic", withText (header (0x12345678u, (int32_t) document.size()), document) },
        { "zero length", withText (header (0x21324356u, 0), document) },
        { "negative length", withText (header (0x21324356u, -1), document) },
        { "truncated document", withText (header (0x21324356u, (int32_t) document.size()), document.substr (0, 40)) },
        { "not XML", withText (header (0x21324356u, 9), "not <xml>") },
        { "empty", {} },
    };

    for (const auto& blob : blobs)
    {
        RevozarPlateAudioProcessor p;
        setValue (p, ParameterIds::mix, 40.0f);
        const auto before = stateOf (p);
        p.setStateInformation (blob.bytes.data(), (int) blob.bytes.size());
        // Comparing the saved bytes covers every parameter at once, so no part of a bad blob may
        // have been applied.
        EXPECT_EQ (stateOf (p), before) << blob.name;
    }
}

std::vector<uint8_t> storedBytes (const std::string& text)
{
    return withText (header (0x21324356u, (int32_t) text.size()), text);
}

std::string repeated (const std::string& piece, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}

// Each parameter must be finite and lie within its range's start and end. The reference
// dynamic_cast throws if a parameter is not a RangedAudioParameter.
void expectEveryParameterPlayable (RevozarPlateAudioProcessor& p, const char* context)
{
    for (auto* parameter : p.getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const float value = valueOf (p, ranged.paramID.toRawUTF8());
        const auto& range = ranged.getNormalisableRange();
        EXPECT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end)
            << context << ": " << ranged.paramID << " = " << value;
    }
}

// Project files are untrusted. Each of these once crashed, hung or injected NaN.
struct HostileState
{
    const char* name;
    std::string text;
    // Empty: the state is refused and nothing changes.
    std::vector<std::pair<const char*, float>> restored;
};

TEST (ProcessorState, HostileStatesAreRefusedOrRestoredSafely)
{
    const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";
    // An empty restored list means the saved bytes must not change. Otherwise it lists a value
    // that must survive, such as the last finite value for an id when a later repeat of that id is
    // not finite. An element other than PARAM that carries a parameter's id must not set that
    // parameter. In the last case a 63 KiB attribute is refused because, once saved, it would
    // exceed what loading accepts.
    const HostileState states[] = {
        { "elements nested 20,000 deep, within the size limit", declaration + "<PARAMS>" + repeated ("<a>", 20000), {} },
        { "recursive entity declarations",
          R"(<!DOCTYPE PARAMS [<!ENTITY a "x&a;">]><PARAMS x="&a;"/>)", {} },
        { "UTF-8 sequence cut off at the end of an attribute", declaration + "<PARAMS><PARAM id=\"\xF0\x9F", {} },
        { "UTF-8 sequence cut off at the end of text", declaration + "<PARAMS><PARAM id=\"mix\" value=\"5\"/>\xE2", {} },
        { "character reference cut off at the end", declaration + "<PARAMS><PARAM id=\"&#x", {} },
        { "processing instruction followed by text", "<PARAMS><?x?>a", {} },
        { "exponent beyond any number", declaration + R"(<PARAMS><PARAM id="mix" value="1e99999999999"/></PARAMS>)", {} },
        { "repeated attribute", declaration + R"(<PARAMS><PARAM id="decay" id="mix" value="5"/></PARAMS>)", {} },
        { "invalid UTF-8 inside a tag", declaration + "<PARAMS><PARAM id=\"mix\xFF\" value=\"5\"/></PARAMS>", {} },
        { "mix repeated, then not a number",
          declaration + R"(<PARAMS><PARAM id="mix" value="50"/><PARAM id="mix" value="nan"/></PARAMS>)",
          { { ParameterIds::mix, 50.0f } } },
        { "input high cut repeated, then not a number",
          declaration + R"(<PARAMS><PARAM id="inHiCut" value="5000"/><PARAM id="inHiCut" value="nan"/></PARAMS>)",
          { { ParameterIds::inHiCut, 5000.0f } } },
        { "output gain repeated, then minus infinity",
          declaration + R"(<PARAMS><PARAM id="outputGain" value="-6"/><PARAM id="outputGain" value="-inf"/></PARAMS>)",
          { { ParameterIds::outputGain, -6.0f } } },
        { "a foreign element carrying a parameter's id",
          declaration + R"(<PARAMS><PARAM id="width" value="30"/><OTHER id="width" value="nan"/></PARAMS>)",
          { { ParameterIds::width, 30.0f } } },
        { "foreign content that would save to more than can be loaded",
          declaration + R"(<PARAMS><PARAM id="mix" value="5"/><X a=")" + std::string (63 * 1024, 'a') + R"("/></PARAMS>)", {} },
    };

    for (const auto& state : states)
    {
        RevozarPlateAudioProcessor p;
        p.prepareToPlay (kRate, kBlock);
        setValue (p, ParameterIds::mix, 40.0f);
        const auto before = stateOf (p);

        // Wrapped with a correct header and length, so only the text itself is at fault.
        const auto bytes = storedBytes (state.text);
        p.setStateInformation (bytes.data(), (int) bytes.size());

        if (state.restored.empty())
            EXPECT_EQ (stateOf (p), before) << state.name;
        for (const auto& [id, expected] : state.restored)
            EXPECT_NEAR (valueOf (p, id), expected, 1.0e-4f) << state.name << ": " << id;
        // Checked whether the state was refused or taken.
        expectEveryParameterPlayable (p, state.name);
        EXPECT_TRUE (allFinite (processed (p, noiseBlock (2, kBlock, 5)))) << state.name;

        // What is saved now loads again, into one entry per parameter, and saves the same bytes.
        const auto saved = stateOf (p);
        // Skips the 8-byte header and the trailing zero, as the stored-format test does.
        const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9));
        ASSERT_NE (xml, nullptr) << state.name;
        for (auto* parameter : p.getParameters())
        {
            const auto& id = dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID;
            int entries = 0;
            for (auto* child : xml->getChildIterator())
                entries += child->getStringAttribute ("id") == id ? 1 : 0;
            // Exactly one entry per id, so a PARAM repeated in the input is not saved twice.
            EXPECT_EQ (entries, 1) << state.name << ": " << id;
        }
        // Loading what was just saved and saving again must give the same bytes, so the state left
        // by this input still loads.
        restore (p, saved);
        EXPECT_EQ (stateOf (p), saved) << state.name;
    }
}

TEST (ProcessorState, ANonFiniteCurrentValueIsSavedAsTheValueItPlays)
{
    RevozarPlateAudioProcessor p;
    setValue (p, ParameterIds::mix, 40.0f);
    stateOf (p); // saved once: the framework's tree holds 40 from now on, whatever plays
    const char* ids[] = { ParameterIds::mix, ParameterIds::inHiCut };
    // As a host's NaN leaves a parameter: the framework passes it on unclamped.
    for (const char* id : ids)
        p.apvts.getRawParameterValue (id)->store (std::numeric_limits<float>::quiet_NaN());
    const auto saved = stateOf (p);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    for (const char* id : ids)
    {
        auto* parameter = p.apvts.getParameter (id);
        // The NaN is saved as the parameter's default in plain units, the value the processor
        // plays in its place, not the 40 the framework's tree still holds.
        EXPECT_EQ (xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value"),
                   parameter->convertFrom0to1 (parameter->getDefaultValue()))
            << id;
    }

    RevozarPlateAudioProcessor target;
    restore (target, saved);
    // The saved text loads into a new processor and saves the same bytes again.
    EXPECT_EQ (stateOf (target), saved);
}

// ---- buses ----

TEST (ProcessorBuses, AcceptStereoOrMonoInWithStereoOut)
{
    using Set = juce::AudioChannelSet;
    // Only a mono or stereo input into a stereo output is accepted. A disabled input, a 5.1 input
    // or a mono output is refused.
    const struct
    {
        Set input, output;
        bool accepted;
    } cases[] = {
        { Set::stereo(), Set::stereo(), true },    { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },     { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::stereo(), false },
    };

    RevozarPlateAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (ProcessorBuses, AMonoInputFeedsItsSignalToBothSidesWhateverTheSecondChannelHeld)
{
    auto render = [] (float leftover)
    {
        RevozarPlateAudioProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        // setBusesLayout returns false when checkBusesLayoutSupported refuses the layout, so this
        // also checks that mono input is accepted.
        EXPECT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (kRate, kBlock);

        auto buffer = noiseBlock (2, kBlock, 11);
        // With a mono input bus the buffer still has two channels, and the second holds whatever
        // the host left there, here either 0 or NaN.
        for (int i = 0; i < kBlock; ++i)
            buffer.setSample (1, i, leftover);
        return processed (p, buffer);
    };

    const auto clean = render (0.0f);
    const auto dirty = render (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (allFinite (dirty));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
            EXPECT_EQ (dirty.getSample (c, i), clean.getSample (c, i));
}

// ---- audio path ----

struct GainCase
{
    float inputDb, outputDb, expectedGain;
};

void PrintTo (const GainCase& c, std::ostream* os) { *os << "input " << c.inputDb << " dB, output " << c.outputDb << " dB"; }

class DryGains : public testing::TestWithParam<GainCase>
{
};

TEST_P (DryGains, ScaleTheDryPathWithMixAtZero)
{
    const auto c = GetParam();
    RevozarPlateAudioProcessor p;
    // mix at 0 leaves only the dry path, so the output is the input times the input and output
    // gains.
    setValue (p, ParameterIds::mix, 0.0f);
    p.prepareToPlay (kRate, kBlock);
    // A block at 0 dB first: gains set later reach the path too.
    processed (p, noiseBlock (2, kBlock, 4));
    setValue (p, ParameterIds::inputGain, c.inputDb);
    setValue (p, ParameterIds::outputGain, c.outputDb);

    const auto input = noiseBlock (2, kBlock, 5);
    const auto output = processed (p, input);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
        {
            const float expected = input.getSample (ch, i) * c.expectedGain;
            // The relative tolerance of 2e-5 allows for float rounding in the decibel-to-gain
            // conversion.
            EXPECT_NEAR (output.getSample (ch, i), expected, std::abs (expected) * 2.0e-5f);
        }
}

// Each expected gain is 10^(dB/20): -24 dB gives 0.063096 and +24 dB gives 15.849, whether the
// gain is set on the input or the output.
INSTANTIATE_TEST_SUITE_P (Processor,
                          DryGains,
                          testing::Values (GainCase { -24.0f, 0.0f, 0.063096f },
                                           GainCase { 24.0f, 0.0f, 15.849f },
                                           GainCase { 0.0f, -24.0f, 0.063096f },
                                           GainCase { 0.0f, 24.0f, 15.849f },
                                           GainCase { 0.0f, 0.0f, 1.0f }));

TEST (Processor, MixAtFullGivesTheWetSignalOnlyScaledByTheOutputGain)
{
    auto render = [] (float outputDb)
    {
        RevozarPlateAudioProcessor p;
        setValue (p, ParameterIds::outputGain, outputDb);
        p.prepareToPlay (kRate, kBlock);
        auto input = noiseBlock (2, kBlock, 9);
        const auto output = processed (p, input);
        // make_pair copies the wet buffer, so its samples outlive p.
        return std::make_pair (output, RevozarPlateAudioProcessorProbe (p).wetBuffer());
    };

    // At the default mix of 100 the output must equal the wet buffer sample for sample.
    const auto [plain, wet] = render (0.0f);
    const auto [louder, unused] = render (6.0f);
    // +6 dB is a gain of about 1.995, which must scale the whole output.
    const float gain = juce::Decibels::decibelsToGain (6.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
        {
            EXPECT_EQ (plain.getSample (ch, i), wet.getSample (ch, i));
            EXPECT_NEAR (louder.getSample (ch, i), plain.getSample (ch, i) * gain, 1.0e-6f);
        }
}

TEST (Processor, PublishesAChangedRecordOnceAndWrapsItsVersion)
{
    RevozarPlateAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    RevozarPlateAudioProcessorProbe probe (p);
    juce::AudioBuffer<float> silence (2, kBlock);
    silence.clear();
    // A first block hands over the record for the current values, so the version read next is
    // settled.
    processed (p, silence);

    const auto version = probe.rawPendingSettings().version;
    processed (p, silence);
    EXPECT_EQ (probe.rawPendingSettings().version, version) << "unchanged values leave the version alone";

    setValue (p, ParameterIds::roomSize, 51.0f);
    processed (p, silence);
    EXPECT_EQ (probe.rawPendingSettings().version, version + 1);
    // The record holds room size as a fraction, so 51 percent becomes 0.51.
    EXPECT_EQ (probe.rawPendingSettings().roomSize, valueOf (p, ParameterIds::roomSize) * 0.01f);

    // With the version forced to 99998, the next change gives 1 instead of 99999, which shows
    // where the counter wraps.
    probe.rawPendingSettings().version = 99998;
    setValue (p, ParameterIds::roomSize, 52.0f);
    processed (p, silence);
    EXPECT_EQ (probe.rawPendingSettings().version, 1);
    // After the block, the published record and the pending one hold the same bytes.
    EXPECT_EQ (std::memcmp (&probe.publishedSettings(), &probe.rawPendingSettings(), sizeof (EngineSettings)), 0);
}

TEST (Processor, BlocksLongerThanPreparedMatchPreparedSizePieces)
{
    // One 4096-sample block on a processor prepared for 64 samples must match the same input fed
    // as 64 pieces of 64 samples.
    constexpr int prepared = 64;
    RevozarPlateAudioProcessor whole, pieces;
    for (auto* p : { &whole, &pieces })
    {
        setValue (*p, ParameterIds::colorWarmth, 50.0f);
        p->prepareToPlay (kRate, prepared);
        // 1200 blocks of 64 samples, 1.6 s at 48 kHz, with the same inputs on both processors, so
        // they start the comparison in the same state.
        for (int warmUp = 0; warmUp < 1200; ++warmUp)
            processed (*p, noiseBlock (2, prepared, warmUp));
    }

    const auto input = noiseBlock (2, 4096, 99);
    const auto wholeOut = processed (whole, input);
    ASSERT_TRUE (allFinite (wholeOut));
    for (int offset = 0; offset < 4096; offset += prepared)
    {
        juce::AudioBuffer<float> piece (2, prepared);
        for (int ch = 0; ch < 2; ++ch)
            piece.copyFrom (ch, 0, input, ch, offset, prepared);
        const auto out = processed (pieces, piece);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < prepared; ++i)
                ASSERT_NEAR (out.getSample (ch, i), wholeOut.getSample (ch, offset + i), 1.0e-5f) << "sample " << offset + i;
    }
}

// As a host automating every parameter, the algorithm and the room size included, from its
// audio thread between blocks.
TEST (Processor, ProcessBlockAllocatesNothingWhileParametersMove)
{
    REVOZAR_REQUIRE_ALLOCATION_COUNTER();
    RevozarPlateAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    auto block = noiseBlock (2, kBlock, 1);

    long allocations = 0;
    std::thread audioThread ([&]
    {
        juce::Random random (3);
        // The framework sizes each parameter's listener list at its first change.
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        // One block after the first round of changes, so any first-time setup happens before
        // counting starts.
        processed (p, block);

        for (int round = 0; round < 200; ++round)
        {
            // Counts the allocations made during one round: each parameter changed with a
            // one-in-four chance, then one block processed.
            revozar::test::ScopedAllocationCounter counter;
            for (auto* parameter : p.getParameters())
                if (random.nextInt (4) == 0)
                    parameter->setValueNotifyingHost (random.nextFloat());
            juce::MidiBuffer midi;
            p.processBlock (block, midi);
            allocations += counter.count();
        }
    });
    audioThread.join();
    // The total over 200 rounds must be zero.
    EXPECT_EQ (allocations, 0);
}

TEST (Processor, ReportsATailThatCoversTheLongestDecayAndPreDelay)
{
    // The longest tail: the longest decay and pre-delay, with the least diffusion (the tank's
    // all-passes then ring longest) in the smallest room, after a second of noise.
    RevozarPlateAudioProcessor p;
    setValue (p, ParameterIds::decay, 12.0f);
    setValue (p, ParameterIds::preDelay, 250.0f);
    setValue (p, ParameterIds::diffusion, 0.0f);
    setValue (p, ParameterIds::roomSize, 0.0f);
    p.prepareToPlay (kRate, kBlock);

    // 48000 / 512 truncates to 93 blocks of noise, just under one second.
    const int noiseBlocks = (int) kRate / kBlock;
    // The reported tail, converted to whole blocks. After that many silent blocks the last one
    // must be more than 60 dB below the loudest.
    const int tailBlocks = (int) (p.getTailLengthSeconds() * kRate) / kBlock;
    ASSERT_GT (tailBlocks, 0);

    float loudest = 0.0f, last = 0.0f;
    for (int b = 0; b < noiseBlocks + tailBlocks; ++b)
    {
        // AudioBuffer(2, kBlock) is not zeroed, so the tail blocks are cleared below before they
        // are processed.
        auto block = b < noiseBlocks ? noiseBlock (2, kBlock, b) : juce::AudioBuffer<float> (2, kBlock);
        if (b >= noiseBlocks)
            block.clear();
        block = processed (p, block);
        // RMS of the left channel only, taken from each block's output.
        last = block.getRMSLevel (0, 0, kBlock);
        loudest = std::max (loudest, last);
    }
    EXPECT_LT (juce::Decibels::gainToDecibels (last / loudest), -60.0f);
}

TEST (Processor, FixedAnswers)
{
    RevozarPlateAudioProcessor p;
    EXPECT_EQ (p.getName(), "Revozar Plate Reverb");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // An index with no program gives an empty name, since only one program exists.
    EXPECT_EQ (p.getProgramName (3), juce::String());
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (Processor, PrepareTwiceKeepsTheWorkBuffers)
{
    RevozarPlateAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    // The first channel's storage must keep its address across a second prepare at the same rate
    // and size, which shows the buffer was not reallocated.
    const auto* storage = RevozarPlateAudioProcessorProbe (p).wetBuffer().getReadPointer (0);
    p.prepareToPlay (kRate, kBlock);
    EXPECT_EQ (RevozarPlateAudioProcessorProbe (p).wetBuffer().getReadPointer (0), storage);
}
} // namespace
