// Feeds setStateInformation arbitrary bytes and mutations of real saved states. Every input must
// leave the processor playable: no crash, hang, leak or sanitizer report, every parameter
// finite and inside its range, finite output, and save, restore, save giving the same bytes,
// which the state check accepts again.

#include "processor/RevozarPlateAudioProcessor.h"
#include "processor/StoredStateCheck.h"
#include "tests/support/MessageLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 64;
constexpr int kBlocksAfterRestore = 3;
using StoredStateCheck::kHeaderBytes;
// One mutation in this many also changes the magic number and length field, not just the text.
constexpr unsigned int kRawMutationShare = 8;

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what);
    std::abort();
}

// JUCE's assertions are logged in these builds; each one while an input runs is a finding. Those
// at exit are not: libFuzzer ends the process with exit(), without JUCE's shutdown.
class AbortingAssertionLogger final : public juce::Logger
{
public:
    bool inputRunning = false;

private:
    void logMessage (const juce::String& message) override
    {
        if (! inputRunning)
            return;
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        if (message.startsWith ("JUCE Assertion failure"))
            fail ("JUCE assertion");
    }
};

AbortingAssertionLogger* logger = nullptr;

juce::MemoryBlock savedState (RevozarPlateAudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return saved;
}

// What a new processor saves; it does not change from one to the next.
const juce::MemoryBlock& newProcessorsState()
{
    static const auto saved = []
    {
        RevozarPlateAudioProcessor processor;
        return savedState (processor);
    }();
    return saved;
}

void checkParametersPlayable (RevozarPlateAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const float value = processor.apvts.getRawParameterValue (ranged.paramID)->load();
        const auto& range = ranged.getNormalisableRange();
        if (! std::isfinite (value) || value < range.start || value > range.end)
            fail ("a parameter is not finite or outside its range");
    }
}

void checkOutputFinite (RevozarPlateAudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (int block = 0; block < kBlocksAfterRestore; ++block)
    {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, kBlock / 2, -0.5f);
        processor.processBlock (buffer, midi);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < kBlock; ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    fail ("non-finite output");
    }
}

void checkSavedStateLoadsAgainUnchanged (RevozarPlateAudioProcessor& processor)
{
    const auto saved = savedState (processor);
    if (! StoredStateCheck::acceptedXmlText (saved.getData(), (int) saved.getSize()).has_value())
        fail ("a saved state is refused");

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    if (savedState (processor) != saved)
        fail ("save, restore, save changed the bytes");
}

void checkRestoredStatePlays (RevozarPlateAudioProcessor& processor, const uint8_t* data, int size)
{
    processor.prepareToPlay (kRate, kBlock);
    processor.setStateInformation (data, size);
    checkParametersPlayable (processor);
    checkSavedStateLoadsAgainUnchanged (processor);
    checkOutputFinite (processor);
}

// Bytes that the check refuses never reach the processor's state. The processor is neither
// prepared nor played here: it would play as a new one does.
void checkRefusedStateChangesNothing (RevozarPlateAudioProcessor& processor, const uint8_t* data, int size)
{
    processor.setStateInformation (data, size);
    if (savedState (processor) != newProcessorsState())
        fail ("refused bytes changed the state");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Both live until the process ends: libFuzzer ends it with exit(), when JUCE's own statics,
    // created lazily while fuzzing, are already gone and a shutdown would free them again.
    logger = new AbortingAssertionLogger();
    juce::Logger::setCurrentLogger (logger);
    static auto* runtime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (runtime, newProcessorsState());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    logger->inputRunning = true;
    {
        RevozarPlateAudioProcessor processor;
        if (StoredStateCheck::acceptedXmlText (data, (int) size).has_value())
            checkRestoredStatePlays (processor, data, (int) size);
        else
            checkRefusedStateChangesNothing (processor, data, (int) size);
    }
    // What the processor posted to the message queue (its own and its parameter tree's updates).
    revozar::test::runPendingMessages();
    logger->inputRunning = false;
    return 0;
}

// Most mutations change the XML text and frame it again with a right length field, so that they
// reach the parser; the rest mutate the raw bytes, framing included.
extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    const bool framed = size > kHeaderBytes && juce::ByteOrder::littleEndianInt (data) == StoredStateCheck::kMagicNumber;
    if (! framed || maxSize <= kHeaderBytes + 1 || seed % kRawMutationShare == 0)
        return LLVMFuzzerMutate (data, size, maxSize);

    const size_t textSize = std::min ((size_t) juce::ByteOrder::littleEndianInt (data + 4), size - kHeaderBytes);

    const size_t mutatedSize = LLVMFuzzerMutate (data + kHeaderBytes, textSize, maxSize - kHeaderBytes - 1);
    for (size_t i = 0; i < 4; ++i)
        data[4 + i] = (uint8_t) (mutatedSize >> (8 * i));
    data[kHeaderBytes + mutatedSize] = 0;
    return kHeaderBytes + mutatedSize + 1;
}
