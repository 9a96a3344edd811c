#pragma once
// Where the station's cipher ids meet the key cache's: the one conversion
// between the two numberings.

#include <optional>

#include "common/lmac/hal/key_val.h"
#include "wlan/keys/key_entry.h"

namespace zel {

// Any IRQL; pure. The hardware cipher that does a station cipher's work; none
// for TKIP that the host always does itself, and for ids the station does not
// number.
constexpr std::optional<HalCipher> halCipherOf(CipherId cipher)
{
    switch (cipher) {
    case CipherId::Wep: return HalCipher::Wep;
    case CipherId::AesOcb: return HalCipher::AesOcb;
    case CipherId::AesCcmp: return HalCipher::AesCcm;
    case CipherId::Tkip: return HalCipher::Tkip;
    case CipherId::Ckip: return HalCipher::Ckip;
    default: return std::nullopt;
    }
}

} // namespace zel
