#pragma once

// The recent past of a signal that arrives a block at a time, read a block at a time: for every
// age up to the length, the samples of the last block at that age lie side by side in memory, so
// that a tap or a delay over the whole block is one contiguous array.

#include <cstdint>

namespace reverb
{

class blockhistory_f
{
public:
    // The most samples one write takes.
    static constexpr int32_t kMaxBlock = 256;

    // `kind` names the line in allocation failure messages ("<kind>::setsize(n) bad_alloc").
    explicit blockhistory_f (const char* kind) noexcept : name (kind) {}
    ~blockhistory_f() { release(); }
    blockhistory_f (const blockhistory_f&) = delete;
    blockhistory_f& operator= (const blockhistory_f&) = delete;

    // Ages 0 .. n become readable. The newest samples, as many as the shorter of the two lengths
    // holds, stay; older ones read 0, so a line that grows first hands out zeros where it had no
    // content, as a delay of that length would. n <= 0 changes nothing. Within the capacity
    // nothing is allocated; on an allocation failure the line stays as it was.
    void setsize (int32_t n);
    // Makes room for lengths up to n without changing the line.
    void reserve (int32_t n);

    void mute() noexcept;
    void release() noexcept;
    int32_t size() const noexcept { return length; }
    int32_t getCapacity() const noexcept { return capacity; }

    // Appends 1 .. kMaxBlock samples. Needs a size.
    void write (const float* block, int32_t n) noexcept;

    // For the block last written, element i is the sample `age` samples before its sample i
    // (age 0: sample i itself), for 0 <= age <= size(). Elements up to kMaxBlock may be read;
    // those beyond the block hold no particular value.
    const float* window (int32_t age) const noexcept { return buffer + wrapped (blockStart - age); }
    // The windows of `count` ages at once, as positions in ring(): window (ages[t]) is
    // ring() + positions[t].
    void windowPositions (const int32_t* ages, int32_t count, int32_t* positions) const noexcept;
    const float* ring() const noexcept { return buffer; }

    // Before the next block is written: element i is the sample `age` samples before the next
    // block's sample i, for 0 <= i < age <= size(); that many elements are there already.
    const float* pending (int32_t age) const noexcept { return buffer + wrapped (next - age); }

private:
    // A position from -ringLength on, brought into the ring without a branch: taps read windows
    // at ages that fall on either side of the ring's start from block to block.
    int32_t wrapped (int32_t position) const noexcept { return position + (ringLength & (position >> 31)); }
    // Copies n samples to ring position `at` and onwards, and to the mirror of the ring's start.
    void store (const float* from, int32_t at, int32_t n) noexcept;
    // The ring for a given length: every age up to it stays readable for a whole block.
    int32_t ringLengthFor (int32_t n) const;

    // The ring of ringLength samples, followed by a mirror of its first kMaxBlock samples, so
    // that a block read across the ring's end stays contiguous.
    const char* name;
    float* buffer = nullptr;
    int32_t length = 0;
    int32_t ringLength = 0;
    // Ring positions of the last block's first sample and of the next sample to be written.
    int32_t blockStart = 0;
    int32_t next = 0;
    int32_t capacity = 0;
};

} // namespace reverb
