#pragma once
// What the two halves of the software crypto glue share: making a chain one
// piece for a cipher, and the WEP and TKIP passes over a frame with the key
// unmasked into a local copy. Send thread or receive tasklet; no lock.

#include <cstdint>

#include "wlan/keys/key_entry.h"

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;

// The whole chain in one buffer with `tailroom` bytes free behind it: a single
// segment that has them stays; anything else is copied into a new buffer that
// carries the head's frame fields. 0, or 2 (chain unchanged) when no buffer was
// had or the frame and its tailroom do not fit one.
int nbufChainLinearize(WLAN_DEV_INFO& adapter, NBUF_DESC*& chain, uint32_t tailroom);
// Everything behind the first headerLength bytes in one segment, behind the
// header's segment; 0, or 2 (chain unchanged) when no buffer was had.
int cryptoLinearize(WLAN_DEV_INFO& adapter, NBUF_DESC* chain, uint32_t headerLength);
// The descriptor fields of a frame that a replacement buffer takes over.
void nbufCopyFrameFields(NBUF_DESC& to, const NBUF_DESC& from);

// RC4 with the CRC-32 ICV over a WEP body (length: the body on encryption, body
// and ICV on decryption) under the IV's three bytes and the clear key. 0; -1 for
// a key length WEP does not have or, decrypting, a wrong ICV.
int wepBodyCrypt(const KEY_ENTRY& key, uint8_t* iv, uint8_t* body, uint32_t length, bool encrypt);
// TKIP over a whole frame (header, IV, body; and the ICV when decrypting). 0 or -1.
int tkipFrameCrypt(const KEY_ENTRY& key, uint8_t* frame, uint32_t length, bool encrypt);

} // namespace zel
