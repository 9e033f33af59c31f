#pragma once

#include "processor/FloatLanes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <type_traits>

// The first one or two channels of a block, read and written as stereo frames. A block with a
// single channel gives it as both sides: it runs in both lanes and the left lane's result is what
// is kept, so a stage that keeps state per lane puts its right lane's state back afterwards.
template <typename Sample>
class StereoChannelsOf
{
public:
    template <typename Buffer>
    StereoChannelsOf (Buffer& buffer, int numChannels) noexcept
        : left (channelPointer (buffer, 0)),
          right (channelPointer (buffer, numChannels > 1 ? 1 : 0)),
          stereo (numChannels > 1)
    {
    }

    bool isStereo() const noexcept { return stereo; }

    // The same channels from frame `offset` on.
    StereoChannelsOf from (int offset) const noexcept
    {
        auto later = *this;
        later.left += offset;
        later.right += offset;
        return later;
    }

    float4 frame (int index) const noexcept { return frameAt (left, right, index); }

    // The right side first, so that a single channel ends up with the left lane's result.
    void store (int index, float4 frame) const noexcept
    {
        right[index] = frame[1];
        left[index] = frame[0];
    }

private:
    template <typename Buffer>
    static Sample* channelPointer (Buffer& buffer, int channel) noexcept
    {
        if constexpr (std::is_const_v<Sample>)
            return buffer.getReadPointer (channel);
        else
            return buffer.getWritePointer (channel);
    }

    Sample* left;
    Sample* right;
    bool stereo;
};

using StereoChannels = StereoChannelsOf<float>;
using StereoKey = StereoChannelsOf<const float>;
