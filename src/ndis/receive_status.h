#pragma once
// The receive status byte of a frame: what the device reported of it and what the
// station's ciphers found, in NbufRxInfo::errors. The glue fills it from the
// device's report before the station sees the frame; the MIC check adds MicError
// after a software failure. A frame marked DecryptError is refused at the receive
// filter; a MicError frame goes on, since the MIC check and its countermeasures
// must see it.
//
// The receive path's own marks for the MLME live beside it in NBUF_DESC::rxStatus.

#include <cstdint>

namespace zel {

namespace rxstatus {
// The device could not decipher the frame: no key, or a failed ICV or CCMP MIC.
inline constexpr uint8_t DecryptError = 0x01;
// The frame was deciphered but its Michael MIC failed, at the device or in software.
inline constexpr uint8_t MicError = 0x02;
// The device has already matched the frame's addresses against the station's own.
inline constexpr uint8_t AddressesMatched = 0x04;
} // namespace rxstatus

namespace rxmark {
// The sender's management frames must arrive protected.
inline constexpr uint8_t ProtectionRequired = 0x01;
} // namespace rxmark

} // namespace zel
