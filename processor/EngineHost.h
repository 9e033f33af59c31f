#pragma once

#include "engine/earlyref.h"
#include "engine/strev.h"
#include "processor/EngineOutput.h"
#include "processor/EngineSettings.h"
#include "processor/HandOverSlot.h"
#include "processor/RaisedFlag.h"
#include "processor/StereoFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>

// The processor's bridge to the reverb engine: owns the early reflections and the plate tank
// and turns one stereo input block into one stereo wet block.
class EngineHost
{
public:
    static constexpr int kChunkSize = 256;

    EngineHost();

    void prepare (double newSampleRate);

    // Audio thread. The outputs must not alias the inputs.
    void process (const float* inputL, const float* inputR, float* outputL, float* outputR, int numSamples) noexcept;

    // The same, for a caller that runs the tank's input filter (tankInputFilter) over the input
    // itself, in a loop of its own work, and hands over what it gave as the tank feed. The
    // settings must be applied first, since they may change the filter.
    void process (const float* inputL, const float* inputR, const float* tankFeedL, const float* tankFeedR,
                  float* outputL, float* outputR, int numSamples) noexcept;
    void applySettingsIfChanged() noexcept;
    // For a caller that knows the pending settings are the applied ones: what
    // applySettingsIfChanged then does, the retry of a rebuild that could not allocate.
    void retryOutstandingRebuild() noexcept;
    StereoFirstOrder& tankInputFilter() noexcept { return tankInputLowPass; }

    // The same again, for a caller that also runs the output stage in a loop of its own work:
    // the engine renders the block piece by piece, and after each piece `takeOutput (offset,
    // length)` runs the output stage over it, frames 0 to length - 1 of outputFrames() being
    // frames offset to offset + length - 1 of the block. The settings must be applied first, and
    // the caller's thread must flush subnormals.
    template <typename TakeOutput>
    void render (const float* inputL, const float* inputR, const float* tankFeedL, const float* tankFeedR, int numSamples,
                 TakeOutput&& takeOutput) noexcept
    {
        forEachChunkPiece (numSamples,
                           [&] (int offset, int length) noexcept
                           {
                               renderPiece (inputL + offset, inputR + offset, tankFeedL + offset, tankFeedR + offset, length);
                               takeOutput (offset, length);
                           });
    }
    EngineOutput& outputStage() noexcept { return output; }
    EngineOutput::Frames outputFrames() const noexcept
    {
        return output.startFrames (earlyBlockL.data(), earlyBlockR.data(), lateBlockL.data(), lateBlockR.data());
    }

    // Mutes both engine stages. Only where nothing processes at the same time: other threads
    // use requestReset.
    void reset() noexcept;

    // Any thread: hand-overs that the audio thread carries out in takeHandOvers, the mute first.
    void requestReset() noexcept;
    // Fields 1 to 21 of `settings` replace the pending ones, and the pending version steps once.
    void handOverSettings (const EngineSettings& settings) noexcept;

    // Audio thread, at the start of every block (before the processor rewrites its fields).
    void takeHandOvers() noexcept;

    EngineSettings pendingSettings;

private:
    void applyRebuildingSteps (const EngineSettings& settings) noexcept;
    bool applyRoomSize (float roomSize) noexcept;
    void applyPreDelay (float preDelayMs);
    void updateDampingFilters() noexcept;
    float belowNyquist (float cutoff) const noexcept;
    // Runs processPiece (offset, length) over the pieces of chunks that make up a block. Chunks
    // lie on a fixed grid of the samples since prepare, whatever the block size: a block may end
    // inside a chunk, and the next block carries on with it.
    template <typename ProcessPiece>
    void forEachChunkPiece (int numSamples, ProcessPiece&& processPiece) noexcept
    {
        for (int offset = 0; offset < numSamples;)
        {
            const int length = std::min (kChunkSize - samplesIntoChunk, numSamples - offset);
            processPiece (offset, length);
            offset += length;
            samplesIntoChunk = (samplesIntoChunk + length) % kChunkSize;
        }
    }
    // Renders a piece of a chunk into the early and late blocks: from samplesIntoChunk up to at
    // most the chunk's end.
    void renderPiece (const float* inputL, const float* inputR, const float* tankFeedL, const float* tankFeedR, int numSamples) noexcept;
    void lowPassForTank (const float* inputL, const float* inputR, float* tankFeedL, float* tankFeedR, int numSamples) noexcept;
    void feedTank (const float* tankFeedL, const float* tankFeedR, float* tankInputL, float* tankInputR, int numSamples) noexcept;
    void updateModulationForChunk() noexcept;
    // The output stage over the piece just rendered.
    void mixOutput (float* outputL, float* outputR, int numSamples) noexcept;
    static void advanceRamp (juce::SmoothedValue<float>& ramp, int steps) noexcept;

    EngineSettings appliedSettings;
    double sampleRate = 44100.0;
    reverb::earlyref_f earlyReflections;
    reverb::strev_f lateReverb;

    // Filters both sides, left and right, in the lanes of one register.
    StereoFirstOrder tankInputLowPass;
    EngineOutput output;

    juce::SmoothedValue<float> earlySendRamp;
    juce::SmoothedValue<float> modRateRamp, modDepthRamp;

    std::array<float, kChunkSize> earlyBlockL {}, earlyBlockR {};
    std::array<float, kChunkSize> lateBlockL {}, lateBlockR {};
    // Where the next sample lies in its chunk, counted from prepare.
    int samplesIntoChunk = 0;

    // The pre-delay last given to the early reflections; NaN until the first application.
    float appliedPreDelayMs;
    // Set while a room-size or pre-delay step could not allocate; it is retried every block.
    bool rebuildOutstanding = false;

    HandOverSlot<EngineSettings> settingsHandOver;
    RaisedFlag resetRequested;

    friend struct EngineHostProbe;
};
