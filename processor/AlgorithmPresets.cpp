/*
 * Builds the table of every algorithm at compile time from two smaller tables, so that no column
 * is written out more than once. Each row of kSizes holds the name and the columns that change
 * with a plate's size, each row of kFamilies holds the columns its three sizes share, and the
 * constants above kSizes hold the columns that every algorithm shares. makePresets joins row r of
 * kSizes to family r / 3 through makePreset, so the size rows must run family by family in
 * kFamilies order, each family as S, M, L.
 */
#include "processor/AlgorithmPresets.h"

namespace
{
// Columns that change with the size of a plate.
struct SizeColumns
{
    std::string_view name;
    float roomSize;
    float decay;
    float diffusion;
    float preDelay;
    float modDepth;
    float modRate;
};

// Columns shared by the three sizes of a family.
struct FamilyColumns
{
    float width;
    float dampingHiMult;
    float dampingLoMult;
    float dampingLoFreq;
    float inHiCut;
    float inLoCut;
    float eqHiCut;
    float eqLoCut;
    float inDamp;
    float tankDamp;
    float outDamp;
    float dcCut;
    float spinDiff;
    float spinLim;
};

// Columns shared by every algorithm.
constexpr float kDampingHiFreq = 3000.0f;
// The early and late levels and the early send all start at full scale, and the wander is the same
// small amount for every algorithm.
constexpr float kEarlySend = 1.0f;
constexpr float kEarlyLvl = 1.0f;
constexpr float kLateLvl = 1.0f;
constexpr float kWander = 0.05f;

constexpr int kSizesPerFamily = 3;
// Integer division: 27 / 3 gives 9 families. kNumAlgorithms has to stay a multiple of three, or
// the last rows would be joined to a family past the end of kFamilies.
constexpr int kNumFamilies = kNumAlgorithms / kSizesPerFamily;

// The row order is the choice order, so moving a row changes which preset a saved choice index
// selects.
constexpr std::array<SizeColumns, kNumAlgorithms> kSizes { {
    { "Classic Plate S", 0.3f, 1.4f, 0.88f, 10.0f, 0.3f, 0.15f },
    { "Classic Plate M", 0.45f, 2.4f, 0.9f, 20.0f, 0.35f, 0.18f },
    { "Classic Plate L", 0.6f, 3.4f, 0.92f, 30.0f, 0.4f, 0.2f },
    { "Bright Plate S", 0.3f, 1.5f, 0.95f, 10.0f, 0.35f, 0.18f },
    { "Bright Plate M", 0.45f, 2.6f, 0.96f, 20.0f, 0.38f, 0.2f },
    { "Bright Plate L", 0.6f, 3.8f, 0.97f, 30.0f, 0.4f, 0.22f },
    { "Dark Plate S", 0.28f, 1.6f, 0.85f, 12.0f, 0.3f, 0.15f },
    { "Dark Plate M", 0.42f, 2.8f, 0.86f, 22.0f, 0.33f, 0.18f },
    { "Dark Plate L", 0.56f, 4.0f, 0.87f, 32.0f, 0.35f, 0.2f },
    { "Vintage Plate S", 0.32f, 1.7f, 0.82f, 15.0f, 0.32f, 0.17f },
    { "Vintage Plate M", 0.46f, 3.0f, 0.83f, 25.0f, 0.35f, 0.2f },
    { "Vintage Plate L", 0.6f, 4.2f, 0.84f, 35.0f, 0.38f, 0.22f },
    { "Modern Plate S", 0.28f, 1.3f, 0.92f, 8.0f, 0.28f, 0.16f },
    { "Modern Plate M", 0.44f, 2.3f, 0.93f, 18.0f, 0.3f, 0.18f },
    { "Modern Plate L", 0.58f, 3.3f, 0.94f, 28.0f, 0.32f, 0.2f },
    { "Drum Plate S", 0.25f, 1.1f, 0.87f, 6.0f, 0.5f, 0.2f },
    { "Drum Plate M", 0.38f, 1.9f, 0.88f, 12.0f, 0.55f, 0.22f },
    { "Drum Plate L", 0.52f, 2.7f, 0.89f, 18.0f, 0.6f, 0.24f },
    { "Vocal Plate S", 0.28f, 1.4f, 0.9f, 14.0f, 0.3f, 0.16f },
    { "Vocal Plate M", 0.42f, 2.4f, 0.91f, 24.0f, 0.33f, 0.18f },
    { "Vocal Plate L", 0.56f, 3.6f, 0.92f, 34.0f, 0.35f, 0.2f },
    { "Guitar Plate S", 0.26f, 1.2f, 0.88f, 10.0f, 0.3f, 0.17f },
    { "Guitar Plate M", 0.4f, 2.0f, 0.89f, 18.0f, 0.33f, 0.19f },
    { "Guitar Plate L", 0.54f, 2.8f, 0.9f, 26.0f, 0.35f, 0.21f },
    { "Lo-Fi Plate S", 0.22f, 1.0f, 0.7f, 12.0f, 0.2f, 0.12f },
    { "Lo-Fi Plate M", 0.34f, 1.6f, 0.72f, 22.0f, 0.25f, 0.14f },
    { "Lo-Fi Plate L", 0.46f, 2.2f, 0.74f, 32.0f, 0.3f, 0.16f },
} };

// A std::array given fewer rows than its size fills the rest with zeros, so a family left out
// would still compile, with every shared column at zero.
constexpr std::array<FamilyColumns, kNumFamilies> kFamilies { {
    // width, hiMult, loMult, loFreq, inHiCut, inLoCut, eqHiCut, eqLoCut, inDamp, tankDamp, outDamp, dcCut, spinDiff, spinLim
    { 1.0f, 0.55f, 0.7f, 120.0f, 18000.0f, 20.0f, 15000.0f, 20.0f, 0.9f, 0.9f, 0.9f, 5.0f, 0.1f, 2.5f },         // Classic
    { 1.0f, 0.85f, 0.75f, 120.0f, 20000.0f, 20.0f, 18000.0f, 20.0f, 0.95f, 0.95f, 0.95f, 5.0f, 0.1f, 2.5f },     // Bright
    { 0.95f, 0.3f, 0.65f, 120.0f, 9000.0f, 60.0f, 7000.0f, 60.0f, 0.6f, 0.7f, 0.4f, 20.0f, 0.1f, 2.5f },         // Dark
    { 0.9f, 0.45f, 0.55f, 120.0f, 14000.0f, 40.0f, 12000.0f, 40.0f, 0.85f, 0.8f, 0.65f, 10.0f, 0.1f, 2.5f },     // Vintage
    { 1.0f, 0.7f, 0.75f, 100.0f, 19000.0f, 20.0f, 16000.0f, 20.0f, 0.95f, 0.9f, 0.8f, 5.0f, 0.1f, 2.5f },        // Modern
    { 1.0f, 0.6f, 0.8f, 80.0f, 16000.0f, 60.0f, 14000.0f, 60.0f, 0.8f, 0.8f, 0.75f, 5.0f, 0.3f, 3.0f },          // Drum
    { 0.95f, 0.5f, 0.6f, 90.0f, 14000.0f, 20.0f, 12000.0f, 20.0f, 0.8f, 0.85f, 0.6f, 10.0f, 0.1f, 2.5f },        // Vocal
    { 1.0f, 0.55f, 0.65f, 100.0f, 16000.0f, 40.0f, 15000.0f, 40.0f, 0.85f, 0.85f, 0.7f, 15.0f, 0.2f, 2.5f },     // Guitar
    { 0.8f, 0.25f, 0.4f, 120.0f, 8000.0f, 120.0f, 6500.0f, 120.0f, 0.3f, 0.6f, 0.3f, 40.0f, 0.1f, 2.5f },        // Lo-Fi
} };

// The braces fill AlgorithmPreset's fields by position, so this list must follow the struct's
// declaration order. Two float columns swapped here would still compile and would silently
// exchange the values.
constexpr AlgorithmPreset makePreset (const SizeColumns& size, const FamilyColumns& family)
{
    return { size.name,
             size.roomSize,
             family.width,
             size.decay,
             size.diffusion,
             size.preDelay,
             size.modDepth,
             size.modRate,
             family.dampingHiMult,
             family.dampingLoMult,
             family.dampingLoFreq,
             kDampingHiFreq,
             family.inHiCut,
             family.inLoCut,
             family.eqHiCut,
             family.eqLoCut,
             kEarlySend,
             kEarlyLvl,
             kLateLvl,
             kWander,
             family.inDamp,
             family.tankDamp,
             family.outDamp,
             family.dcCut,
             family.spinDiff,
             family.spinLim };
}

constexpr std::array<AlgorithmPreset, kNumAlgorithms> makePresets()
{
    // Value-initialized, so every element already holds a value before the loop assigns it.
    std::array<AlgorithmPreset, kNumAlgorithms> presets {};

    // For example, row 7 ("Dark Plate M") takes family 7 / 3 = 2, which is the Dark row of
    // kFamilies.
    for (int row = 0; row < kNumAlgorithms; ++row)
        presets[static_cast<size_t> (row)] = makePreset (kSizes[static_cast<size_t> (row)],
                                                         kFamilies[static_cast<size_t> (row / kSizesPerFamily)]);

    return presets;
}
} // namespace

// constinit requires makePresets to be evaluated entirely at compile time. The table therefore
// holds its values before any dynamic initializer runs, including those in other translation
// units.
constinit const std::array<AlgorithmPreset, kNumAlgorithms> kAlgorithmPresets = makePresets();
