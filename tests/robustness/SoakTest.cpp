// A long session, faster than real time: random automation of every parameter, algorithm
// changes and restores of states saved along the way, on a thread that keeps denormal numbers.
// Once the first period is over, the heap in use must not grow and the cost of a block must not
// creep up; the output stays finite and bounded throughout.
//
// REVOZAR_SOAK_SECONDS sets the seconds of audio (30 by default; the long run is 600), split into
// ten periods of at most a minute. REVOZAR_SOAK_SEED replays a run (its seed is printed). The heap
// figure needs glibc's per-thread cache of freed chunks off (GLIBC_TUNABLES, set by ctest).

#include "tests/robustness/ProcessorRig.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace revozar::test
{
namespace
{
constexpr int kBlockSize = 256;
constexpr double kDefaultSeconds = 30.0;
constexpr unsigned kDefaultSeed = 20261212;
constexpr int kPeriods = 10;
constexpr double kLongestPeriodSeconds = 60.0;
constexpr float kInputLevel = 0.1f;
constexpr const char* kThreadCacheOff = "glibc.malloc.tcache_count=0";

// How often things happen, as chances per block (a block is 5.3 ms).
constexpr double kParameterMoveChance = 0.5;           // one parameter, any of them
constexpr double kAlgorithmChangeChance = 1.0 / 400.0; // about every 2 s
constexpr double kSaveChance = 1.0 / 400.0;
constexpr double kRestoreChance = 1.0 / 1000.0; // about every 5 s
constexpr int kSavedStates = 8;
constexpr int kSegmentBlocks = 47; // a quarter of a second of one kind of input

// Between checkpoints the heap may differ by this much without a leak (the allocator's own
// bookkeeping); one rebuild's delay lines are larger, so keeping any of them shows.
constexpr size_t kHeapAllowanceBytes = 16 * 1024;
constexpr double kCostGrowthLimit = 1.5;

double environmentNumber (const char* name, double fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != 0 ? std::atof (text) : fallback;
}

bool threadCacheIsOff()
{
    const char* tunables = std::getenv ("GLIBC_TUNABLES");
    return tunables != nullptr && std::strstr (tunables, kThreadCacheOff) != nullptr;
}

// Bytes the process holds from malloc: the arenas' chunks in use plus the chunks that malloc maps
// on their own. Unlike the resident size this falls when memory is freed, and it leaves out the
// pages the allocator keeps for reuse, so it grows with a leak and with nothing else. (With the
// per-thread cache on, freed chunks waiting in it count as in use, which hides a small leak in
// the cache's filling; hence the tunable.)
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

size_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (size_t) sysconf (_SC_PAGESIZE);
}

double threadCpuMicroseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1.0e6 + (double) now.tv_nsec * 1.0e-3;
}

double median (std::vector<double> values)
{
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

enum class Segment
{
    noise,
    sine,
    silence
};

void fillInput (juce::AudioBuffer<float>& block, Segment segment, juce::Random& random, double& phase)
{
    for (int i = 0; i < kBlockSize; ++i)
    {
        float left = 0.0f, right = 0.0f;
        if (segment == Segment::noise)
        {
            left = kInputLevel * (2.0f * random.nextFloat() - 1.0f);
            right = kInputLevel * (2.0f * random.nextFloat() - 1.0f);
        }
        else if (segment == Segment::sine)
        {
            left = right = kInputLevel * (float) std::sin (phase);
            phase += juce::MathConstants<double>::twoPi * 440.0 / kProcessorRate;
        }
        block.setSample (0, i, left);
        block.setSample (1, i, right);
    }
}

// Thread CPU time of one processBlock call.
double timedBlock (juce::AudioProcessor& processor, juce::AudioBuffer<float>& block)
{
    const double start = threadCpuMicroseconds();
    processBlock (processor, block);
    return threadCpuMicroseconds() - start;
}

struct Period
{
    std::vector<double> blockMicroseconds, referenceMicroseconds;
    size_t heap = 0, resident = 0;
};

TEST (Soak, HeapCostAndOutputHoldSteadyThroughALongSession)
{
#if defined(REVOZAR_SANITIZED)
    GTEST_SKIP() << "the sanitizers' allocators keep books of their own";
#endif
    ASSERT_TRUE (threadCacheIsOff()) << "run with GLIBC_TUNABLES=" << kThreadCacheOff << " (ctest sets it)";

    const double seconds = environmentNumber ("REVOZAR_SOAK_SECONDS", kDefaultSeconds);
    const auto seed = (unsigned) environmentNumber ("REVOZAR_SOAK_SEED", kDefaultSeed);
    const double periodSeconds = std::min (kLongestPeriodSeconds, seconds / kPeriods);
    const int blocksPerPeriod = std::max (1, (int) (periodSeconds * kProcessorRate / kBlockSize));
    const int periods = std::max (2, (int) std::lround (seconds / periodSeconds));
    std::printf ("soak: %.0f s of audio at %.0f Hz in blocks of %d, %d periods of %.1f s; REVOZAR_SOAK_SEED=%u\n",
                 seconds, kProcessorRate, kBlockSize, periods, periodSeconds, seed);

    RevozarPlateAudioProcessor processor;
    processor.prepareToPlay (kProcessorRate, kBlockSize);
    const auto& parameters = processor.getParameters();
    auto& algorithm = *processor.apvts.getParameter (ParameterIds::verbAlgo);
    juce::MemoryBlock checkpointState;
    processor.getStateInformation (checkpointState);
    std::vector<juce::MemoryBlock> savedStates ((size_t) kSavedStates, checkpointState);

    // A second instance that only ever plays noise at its first settings, timed block for block
    // beside the soaked one: the machine's changing speed (load, clock) shows in both alike.
    RevozarPlateAudioProcessor reference;
    reference.prepareToPlay (kProcessorRate, kBlockSize);

    // The record's memory is taken and touched now, so that filling it shows in neither figure.
    std::vector<Period> record ((size_t) periods);
    for (auto& p : record)
    {
        p.blockMicroseconds.assign ((size_t) blocksPerPeriod, 0.0);
        p.referenceMicroseconds.assign ((size_t) blocksPerPeriod, 0.0);
    }

    const float bound = anySettingsBound (kInputLevel);
    juce::Random random ((juce::int64) seed);
    juce::AudioBuffer<float> block (kStereo, kBlockSize), referenceBlock (kStereo, kBlockSize);
    Segment segment = Segment::noise;
    double phase = 0.0, referencePhase = 0.0;
    int outOfBound = 0;

    const ScopedDenormalsKept hostThread;
    for (auto& period : record)
    {
        for (int b = 0; b < blocksPerPeriod; ++b)
        {
            if (b % kSegmentBlocks == 0)
                segment = (Segment) random.nextInt (3);
            if (random.nextDouble() < kParameterMoveChance)
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
            if (random.nextDouble() < kAlgorithmChangeChance)
                algorithm.setValueNotifyingHost (algorithm.convertTo0to1 ((float) random.nextInt (27)));
            if (random.nextDouble() < kSaveChance)
                processor.getStateInformation (savedStates[(size_t) random.nextInt (kSavedStates)]);
            if (random.nextDouble() < kRestoreChance)
            {
                const auto& state = savedStates[(size_t) random.nextInt (kSavedStates)];
                processor.setStateInformation (state.getData(), (int) state.getSize());
            }

            fillInput (block, segment, random, phase);
            period.blockMicroseconds[(size_t) b] = timedBlock (processor, block);
            fillInput (referenceBlock, Segment::noise, random, referencePhase);
            period.referenceMicroseconds[(size_t) b] = timedBlock (reference, referenceBlock);

            for (int c = 0; c < kStereo; ++c)
                for (int i = 0; i < kBlockSize; ++i)
                    if (! (std::abs (block.getSample (c, i)) <= bound))
                        ++outOfBound;
        }

        // The same settings at every checkpoint, so the engine's lines have the same size.
        processor.setStateInformation (checkpointState.getData(), (int) checkpointState.getSize());
        block.clear();
        processBlock (processor, block);
        runPendingMessages();
        period.heap = heapInUse();
        period.resident = residentBytes();
    }

    // A period's cost: the median block of the soaked instance over the reference's median.
    const auto relativeCost = [] (const Period& p) { return median (p.blockMicroseconds) / median (p.referenceMicroseconds); };
    const double firstCost = relativeCost (record[0]);
    std::printf ("period  end(s)  heap(KiB)  resident(KiB)  median block(us)  reference(us)  cost x first\n");
    for (size_t k = 0; k < record.size(); ++k)
    {
        const auto& p = record[k];
        const double cost = relativeCost (p);
        std::printf ("%6zu  %6.0f  %9zu  %13zu  %16.2f  %13.2f  %12.2f\n", k + 1, (double) (k + 1) * periodSeconds,
                     p.heap / 1024, p.resident / 1024, median (p.blockMicroseconds), median (p.referenceMicroseconds),
                     cost / firstCost);
        if (k == 0)
            continue;
        EXPECT_LE (p.heap, record[0].heap + kHeapAllowanceBytes) << "the heap grew by period " << k + 1;
        EXPECT_LE (cost, kCostGrowthLimit * firstCost) << "the block cost grew by period " << k + 1;
    }
    EXPECT_EQ (outOfBound, 0) << "output samples not finite or beyond " << bound;
}
} // namespace
} // namespace revozar::test
