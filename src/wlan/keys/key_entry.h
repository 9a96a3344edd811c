#pragma once
// One entry of the station's key table: the key material, the cipher that uses it
// and the sequence counters of both directions.
//
// Entries live in the key table of the adapter, zeroed when the table is created.
// Installation and removal run under the key lock; the send thread and the receive
// path read an entry, and advance or check its counters, without it.

#include <cstdint>

namespace zel {

// Ciphers of a key-table entry, as the station numbers them.
enum class CipherId : uint16_t {
    Wep = 0,
    AesOcb = 2,  // reserved: never installed
    AesCcmp = 3,
    Tkip = 16,          // the device may do it
    TkipSoftware = 17,  // always done by the host
    Ckip = 32,
    NoKey = 7,  // what the key-cache allocator is asked for a node without a key
};

// Bits of KEY_ENTRY::flags.
struct KeyFlag {
    enum : uint16_t {
        KeyIdMask = 0x0003,  // key id of a default key
        Pairwise = 0x0004,   // bound to one node
        Dynamic = 0x0008,    // handed out on demand, beyond the static entries
        Cmic = 0x0020,       // CMIC in use
        InUse = 0x8000,
    };
};

// Key bytes sit in the table combined by exclusive-or with this byte, so that a
// memory dump does not show them; a software cipher removes it only for the
// duration of its work, and the device is told the bytes it gets are masked.
inline constexpr uint8_t keyMaskByte = 0xA5;

inline constexpr uint32_t keyMaterialLength = 16;
inline constexpr uint32_t keyMicKeyLength = 8;
// Sequence counters: one per TID 0-15, and one for group-addressed frames.
inline constexpr uint32_t keySeqCount = 17;
inline constexpr uint32_t keySeqGroupIndex = 16;
// A last-accepted receive value that means "nothing received yet".
inline constexpr uint64_t keySeqNone = ~uint64_t{0};

struct KEY_ENTRY {
    // The one transmit IV counter of the key, for every TID, so that no PN or TSC
    // is sent twice: the low 16 bits hold PN0-PN1 (CCMP) or TSC0-TSC1 (TKIP), the
    // high word PN2-PN5 or TSC2-TSC5; WEP and CKIP keep their 24-bit IV here.
    uint32_t txIv;
    uint32_t txIvHigh;
    uint16_t flags;      // KeyFlag
    uint16_t keyLength;  // bits: 40, 104 or 128; 0 when there is no key material
    CipherId cipher;
    void* cipherContext;  // AES_KEY_CTX, TKIP_MIX_CTX or CKIP_CTX, by cipher
    uint8_t key[keyMaterialLength];     // masked
    uint8_t micKey[keyMaterialLength];  // as delivered
    uint16_t aesKeyLength;              // bits
    uint8_t aesKey[keyMaterialLength];  // masked
    uint8_t txMicKey[keyMicKeyLength];
    uint8_t rxMicKey[keyMicKeyLength];

    // Receive sequence state.
    uint64_t rxSeq[keySeqCount];     // last accepted value, keySeqNone before the first
    uint64_t rxMicSeq[keySeqCount];  // last TKIP value whose MIC was verified
    // CCMP replay window: a jump ahead is adopted only after a run of frames that
    // follow it closely.
    uint64_t candidatePn[keySeqCount];
    uint8_t candidateCount[keySeqCount];
    uint64_t lastPn;  // last PN seen on any TID
    uint8_t acceptFlag[keySeqCount];
};

#if defined(__i386__)
static_assert(sizeof(KEY_ENTRY) == 552);
#endif

constexpr uint8_t keyEntryKeyId(const KEY_ENTRY& entry)
{
    return static_cast<uint8_t>(entry.flags & KeyFlag::KeyIdMask);
}

} // namespace zel
