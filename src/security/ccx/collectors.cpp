// What the radio measurements collect while they run and write into their report
// elements.

#include "security/ccx/collectors.h"

#include <cstring>

namespace zel {
namespace {

constexpr uint8_t ciscoElementMinLength = 6;  // OUI, type and two bytes
constexpr size_t maskByte = 7;
constexpr uint8_t maskBits = 0x07;

bool present(const uint8_t* element) { return element && element[1] != 0; }

uint8_t maskWidth(const uint8_t* element)
{
    if (!present(element) || element[1] < ciscoElementMinLength)
        return 0;
    return element[maskByte] & maskBits;
}

} // namespace

CcxMaskedAddress ccxBssidMask(const uint8_t* address, const uint8_t* type1Element, const uint8_t* type5Element)
{
    CcxMaskedAddress out{};
    std::memcpy(out.address, address, sizeof(out.address));
    const uint8_t bits = present(type1Element) ? maskWidth(type1Element) : maskWidth(type5Element);
    const auto cleared = static_cast<uint8_t>(out.address[5] & ~((1u << bits) - 1));
    out.masked = cleared != out.address[5];
    out.address[5] = cleared;
    return out;
}

} // namespace zel
