/*
 * Soft-clips audio at twice the sample rate. prepare builds the oversampler and a drive ramp that
 * steps once per oversampled frame. setDrive turns a warmth percentage into a gain target for that
 * ramp. process cuts the block into pieces no longer than the prepared maximum; each piece is
 * upsampled, shaped as tanh of a blend of x and x·|x|, then downsampled back in place. While the
 * drive glides, samples are shaped one frame at a time; once it settles, the rest of the piece
 * runs through mapLanes at a fixed drive.
 */
#include "processor/Saturator.h"

#include "processor/FastTanh.h"
#include "processor/RampTarget.h"

#include <algorithm>

namespace
{
// Inline, so that the loop over a run keeps the constants in registers.
forcedinline float4 shapeLanes (float4 x) noexcept
{
    // x·|x| keeps the sign, so the curve is odd. At x = 1 the blend is 0.85 + 0.15 = 1, giving
    // tanh(1) ≈ 0.76; at x = 0.5 it is 0.4625.
    return tanhOf (0.85f * x + 0.15f * x * absolute (x));
}
} // namespace

void Saturator::prepare (double sampleRate, int maximumBlockSize, int numChannels)
{
    // At least one channel, even when zero are asked for.
    preparedChannels = static_cast<size_t> (std::max (1, numChannels));
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        preparedChannels,
        kOversamplingStages,
        juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
        true,
        false);

    // A maximum below 1 becomes 1, so the piece loop in process always advances.
    maxPieceSize = std::max (1, maximumBlockSize);
    oversampler->initProcessing (static_cast<size_t> (maxPieceSize));

    // The ramp steps once per oversampled frame.
    driveRamp.reset (sampleRate * kOversamplingFactor, kRampSeconds);
    // Snaps any glide in progress to its target. The setDrive (0) that follows leaves the stage
    // disabled until warmth rises above 0.1 percent.
    driveRamp.setCurrentAndTargetValue (driveRamp.getTargetValue());
    setDrive (0.0f);
}

void Saturator::setDrive (float percent) noexcept
{
    const auto amount = juce::jlimit (0.0f, 100.0f, percent);
    // For example, 50 percent gives 6 dB, a gain of about 2.
    const float driveGain = driveGainOfDecibels (amount * kMaxDriveDb / 100.0f,
                                                 [] (float decibels) { return juce::Decibels::decibelsToGain (decibels); });
    setRampTarget (driveRamp, driveGain);
    enabled = amount > kEnableAbovePercent;
}

float Saturator::shape (float x) noexcept
{
    return shapeLanes (broadcast (x))[0];
}

void Saturator::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! enabled || oversampler == nullptr)
        return;

    const auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (
        0, std::min (static_cast<size_t> (buffer.getNumChannels()), preparedChannels));
    const auto numSamples = block.getNumSamples();
    const auto pieceSize = static_cast<size_t> (maxPieceSize);

    // For example, 1000 samples with a maximum of 256 run as pieces of 256, 256, 256 and 232.
    for (size_t start = 0; start < numSamples; start += pieceSize)
        processPiece (block.getSubBlock (start, std::min (pieceSize, numSamples - start)));
}

void Saturator::processPiece (juce::dsp::AudioBlock<float> piece) noexcept
{
    // The oversampler hands back all its channels; only the piece's own are shaped.
    auto upsampled = oversampler->processSamplesUp (piece).getSubsetChannelBlock (0, piece.getNumChannels());
    const auto numChannels = upsampled.getNumChannels();
    const auto numSamples = upsampled.getNumSamples();

    // While the drive glides, every channel of an oversampled frame takes the same step.
    size_t i = 0;
    for (; i < numSamples && driveRamp.isSmoothing(); ++i)
    {
        const auto drive = driveRamp.getNextValue();

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = upsampled.getChannelPointer (channel);
            samples[i] = shape (drive * samples[i]);
        }
    }

    // Once the ramp has settled, getNextValue returns the target for the rest of the piece.
    if (i < numSamples)
    {
        const auto drive = driveRamp.getNextValue();

        const auto shapeAtDrive = [drive] (float4 x) noexcept { return shapeLanes (drive * x); };
        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = upsampled.getChannelPointer (channel) + i;
            mapLanes (samples, static_cast<int> (numSamples - i), shapeAtDrive, samples);
        }
    }

    oversampler->processSamplesDown (piece);
}
