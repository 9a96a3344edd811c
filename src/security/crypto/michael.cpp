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

namespace {

// Pads the data in its own buffer, absorbs it after whatever the state already
// holds and writes L and R over the padding.
uint32_t finish(MichaelState& state, uint8_t* data, uint32_t length)
{
    // 0x5A, four zero bytes, then zeros up to a whole word.
    const uint32_t padded = (length + 1 + michaelPadZeros + 3) & ~3u;
    data[length] = michaelPadMarker;
    for (uint32_t k = length + 1; k < padded; ++k)
        data[k] = 0;
    for (uint32_t k = 0; k < padded; k += 4)
        state.absorb(crypto::loadLe32(data + k));
    crypto::storeLe32(data + length, state.l);
    crypto::storeLe32(data + length + 4, state.r);
    return padded + michaelMicLength;
}

MichaelState begin(std::span<const uint8_t, michaelKeyLength> key)
{
    return MichaelState{crypto::loadLe32(&key[0]), crypto::loadLe32(&key[4])};
}

} // namespace

uint32_t michaelMic(std::span<const uint8_t, michaelKeyLength> key, uint8_t* data, uint32_t length,
                    const uint8_t* header, uint32_t headerLength, const uint8_t* priority, uint8_t priorityOverride)
{
    MichaelState state = begin(key);
    for (uint32_t k = 0; k + 4 <= headerLength; k += 4)
        state.absorb(crypto::loadLe32(header + k));
    // The priority word is always part of the input: none given means priority 0.
    const uint8_t given = priority ? *priority : 0;
    state.absorb(given & (priorityOverride ? priorityWholeMask : priorityTidMask));
    return finish(state, data, length);
}

uint32_t michaelBare(std::span<const uint8_t, michaelKeyLength> key, uint8_t* data, uint32_t length)
{
    MichaelState state = begin(key);
    return finish(state, data, length);
}

} // namespace zel
