#pragma once
// SHA-1 in the form of RFC 3174, with its result codes, for the CCKM reassociation
// MIC of RSN associations.
//
// Any IRQL, no locks: the context belongs to its caller.

#include <cstdint>
#include <span>

namespace zel {

inline constexpr uint32_t sha1DigestLength = 20;
inline constexpr uint32_t sha1BlockLength = 64;

enum Sha1Result : int32_t {
    Sha1Success = 0,
    Sha1Null = 1,       // a null argument, or the message grew past 2^64 bits
    Sha1StateError = 3, // input after the digest was taken
};

struct Sha1Context {
    uint32_t intermediateHash[5];
    uint32_t lengthLow;   // message length in bits
    uint32_t lengthHigh;
    int32_t messageBlockIndex;
    uint8_t messageBlock[sha1BlockLength];
    int32_t computed;
    int32_t corrupted;
};

// Resets the context to the initial hash (RFC 3174 SHA1Reset).
int32_t sha1Init(Sha1Context* ctx);
int32_t sha1Update(Sha1Context* ctx, const uint8_t* data, uint32_t length);
// The first call pads and finishes the digest; later calls copy it out again.
int32_t sha1Final(Sha1Context* ctx, std::span<uint8_t, sha1DigestLength> digest);
void sha1Pad(Sha1Context* ctx);
// Absorbs the full message block and resets the block index.
void sha1Transform(Sha1Context* ctx);

} // namespace zel
