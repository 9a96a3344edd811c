#pragma once
// Results of the frame ciphers, in the station's small status codes.

namespace zel {

inline constexpr int cipherSuccess = 0;
inline constexpr int cipherFailure = -1;   // integrity check failed, no context, or a frame too short
inline constexpr int cipherNoMemory = 2;   // a cipher context could not be allocated

} // namespace zel
