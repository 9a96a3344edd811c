#include "security/crypto/michael.h"

#include <bit>

#include "security/crypto/byte_order.h"

namespace zel {
namespace {

constexpr uint8_t michaelPadMarker = 0x5A;
constexpr uint32_t michaelPadZeros = 4;
constexpr uint8_t priorityTidMask = 0x0F;
constexpr uint8_t priorityWholeMask = 0xFF;

struct MichaelState {
    uint32_t l;
    uint32_t r;

    void absorb(uint32_t word)
    {
        l ^= word;
        r ^= std::rotl(l, 17);
        l += r;
        r ^= ((l & 0xFF00FF00) >> 8) | ((l & 0x00FF00FF) << 8);  // XSWAP
        l += r;
        r ^= std::rotl(l, 3);
        l += r;
        r ^= std::rotr(l, 2);
        l += r;
    }
};

} // namespace

uint32_t michaelMic(std::span<const uint8_t, michaelKeyLength> key, uint8_t* data, uint32_t length,
                    const uint8_t* header, uint32_t headerLength, const uint8_t* priority, uint8_t priorityOverride)
{
    // 0x5A, four zero bytes, then zeros up to a whole word.
    const uint32_t padded = (length + 1 + michaelPadZeros + 3) & ~3u;
    data[length] = michaelPadMarker;
    for (uint32_t k = length + 1; k < padded; ++k)
        data[k] = 0;

    MichaelState state{crypto::loadLe32(&key[0]), crypto::loadLe32(&key[4])};
    for (uint32_t k = 0; k + 4 <= headerLength; k += 4)
        state.absorb(crypto::loadLe32(header + k));
    if (priority)
        state.absorb(*priority & (priorityOverride ? priorityWholeMask : priorityTidMask));
    for (uint32_t k = 0; k < padded; k += 4)
        state.absorb(crypto::loadLe32(data + k));

    crypto::storeLe32(data + length, state.l);
    crypto::storeLe32(data + length + 4, state.r);
    return padded + michaelMicLength;
}

} // namespace zel
