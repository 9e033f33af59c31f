#pragma once

#include <bit>
#include <cstdint>

// The result of a costly conversion of a setting (a gain from decibels, a coefficient from a
// time), worked out again only when the setting differs from the last one, bit for bit. The
// audio path converts its settings every block, and most blocks find them unchanged.
class RememberedConversion
{
public:
    // `convert` must give the same result for the same setting every time.
    template <typename Convert>
    float operator() (float setting, Convert&& convert) noexcept
    {
        const auto bits = std::bit_cast<uint32_t> (setting);
        if (! known || bits != settingBits)
        {
            result = convert (setting);
            settingBits = bits;
            known = true;
        }
        return result;
    }

private:
    uint32_t settingBits = 0;
    float result = 0.0f;
    bool known = false;
};
