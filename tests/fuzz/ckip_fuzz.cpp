// CKIP decryption and the CMIC check over a received frame under a fixed key:
// whatever the frame's header, length and body, nothing is read or written
// outside it.
//
// Input: byte 0 picks the key (bit 0: 40 or 128 bits) and whether a CMIC check of
// the decrypted MSDU follows (bit 1); the rest is the frame, header first.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "security/cipher/ckip.h"
#include "security/crypto/crc32.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    static bool tables = (cryptoTablesInit(), true);
    (void)tables;
    KEY_ENTRY key{};
    for (uint32_t i = 0; i < keyMaterialLength; ++i)
        key.key[i] = static_cast<uint8_t>(0x40 + i);
    key.keyLength = (data[0] & 1) ? 128 : 40;
    key.cipher = CipherId::Ckip;
    if (ckipSetKey(key) != 0)
        return 0;
    // Its own allocation, so that a read past the frame is caught.
    std::vector<uint8_t> frame(data + 1, data + size);
    const uint32_t length = static_cast<uint32_t>(frame.size());
    if (ckipDecrypt(key, frame.data(), length) == 0 && (data[0] & 2) && length >= 32) {
        const uint32_t msduAt = 28;
        std::vector<uint8_t> msdu(frame.begin() + msduAt, frame.end() - 4);
        cmicCheck(key, msdu.data(), static_cast<uint32_t>(msdu.size()), frame.data() + 10, frame.data() + 4);
    }
    std::vector<uint8_t> msdu(data + 1, data + size);
    cmicCheck(key, msdu.data(), static_cast<uint32_t>(msdu.size()), data, data);
    ckipCtxFree(key);
    return 0;
}
