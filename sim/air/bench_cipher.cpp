// The bench's security primitives, on Nettle where Nettle has them.

#include "sim/air/bench_cipher.h"

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/hmac.h>
#include <nettle/nist-keywrap.h>
#include <nettle/pbkdf2.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace zelsim::air {

namespace {

// Supplies the key derivation, integrity and cipher steps of WPA and WPA2 as functions that keep
// no state between calls; only BenchRandom carries some. A passphrase becomes a PMK, pairwiseKey()
// expands that through prf(), and parts of the result key eapolKeyMic(), aesKeyWrap() or rc4().
// For TKIP, tkipPhase1() feeds tkipPhase2(), which yields a 16-byte key for one packet, and
// michael() computes the message's MIC. The S-box behind the TKIP mixing is computed at compile
// time.
constexpr unsigned pskRounds = 4096;
constexpr size_t sha1Size = 20;
constexpr size_t eapolMicSize = 16;
constexpr unsigned micVersionMd5 = 1;
// Wrap and unwrap must use the same value: unwrapping succeeds only if it comes back out.
constexpr uint8_t keyWrapIv[8] = {0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6};
constexpr size_t keyWrapBlock = 8;

const uint8_t* bytes(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The AES S-box, built from the multiplicative inverse in GF(2^8) and the
// affine map, so that no table is typed in by hand.
constexpr uint8_t gfTimes2(uint8_t x) { return static_cast<uint8_t>(x << 1 ^ (x & 0x80 ? 0x1b : 0)); }

constexpr std::array<uint8_t, 256> aesSbox()
{
    std::array<uint8_t, 256> box{};
    uint8_t p = 1;
    uint8_t q = 1;
    // p walks the powers of 3, q those of its inverse.
    do {
        // Multiplies p by 3, while the next lines divide q by 3, so p times q stays 1. The first
        // pass gives p = 0x03 and q = 0xf6, and the affine map then makes box[0x03] = 0x7b.
        p = static_cast<uint8_t>(p ^ gfTimes2(p));
        q = static_cast<uint8_t>(q ^ q << 1);
        q = static_cast<uint8_t>(q ^ q << 2);
        q = static_cast<uint8_t>(q ^ q << 4);
        if (q & 0x80)
            q ^= 0x09;
        const auto rotl = [](uint8_t v, int s) { return static_cast<uint8_t>(v << s | v >> (8 - s)); };
        box[p] = static_cast<uint8_t>(q ^ rotl(q, 1) ^ rotl(q, 2) ^ rotl(q, 3) ^ rotl(q, 4) ^ 0x63);
    } while (p != 1);
    // Zero has no inverse and the powers of 3 never reach it, so its entry is set by hand. The
    // other 255 values each come up once before p returns to 1.
    box[0] = 0x63;
    return box;
}
constexpr std::array<uint8_t, 256> sbox = aesSbox();
// Stops the build if the generator above is changed wrongly.
static_assert(sbox[0x00] == 0x63 && sbox[0x01] == 0x7c && sbox[0x53] == 0xed && sbox[0xff] == 0x16);

// TKIP's 16-bit S-box: two AES MixColumns products of the byte S-box, looked up
// by each half of the word, the high half's entry byte-swapped.
constexpr uint16_t tkipS(uint16_t v)
{
    // The entry for 0 shows the layout: s = 0x63 and s2 = 0xc6 give 0xc6a5. For the word 0x0000
    // the high half adds the swapped 0xa5c6, so tkipS returns 0x6363.
    const auto entry = [](uint8_t i) {
        const uint8_t s = sbox[i];
        const uint8_t s2 = gfTimes2(s);
        return static_cast<uint16_t>(s2 << 8 | static_cast<uint8_t>(s2 ^ s));
    };
    const uint16_t low = entry(static_cast<uint8_t>(v));
    const uint16_t high = entry(static_cast<uint8_t>(v >> 8));
    return static_cast<uint16_t>(low ^ std::rotl(high, 8));
}

// Reads two bytes with no bounds check, so at + 1 must lie inside the span.
constexpr uint16_t le16At(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
constexpr uint16_t rotr1(uint16_t v) { return std::rotr(v, 1); }

uint32_t le32At(std::span<const uint8_t> b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void michaelBlock(uint32_t& l, uint32_t& r)
{
    r ^= std::rotl(l, 17);
    l += r;
    // Swaps the bytes within each 16-bit half: 0x11223344 becomes 0x22114433.
    r ^= ((l & 0xff00ff00u) >> 8) | ((l & 0x00ff00ffu) << 8);
    l += r;
    r ^= std::rotl(l, 3);
    l += r;
    r ^= std::rotr(l, 2);
    l += r;
}

} // namespace

Pmk passphraseToPmk(std::string_view passphrase, std::string_view ssid)
{
    Pmk pmk{};
    // The SSID is the salt, so one passphrase gives different PMKs on different networks.
    pbkdf2_hmac_sha1(passphrase.size(), bytes(passphrase), pskRounds, ssid.size(), bytes(ssid), pmk.size(), pmk.data());
    return pmk;
}

Bytes prf(std::span<const uint8_t> key, std::string_view label, std::span<const uint8_t> data, size_t length)
{
    Bytes out;
    // Whole digests are appended before the cut to `length`, so the buffer can run over by up to
    // 19 bytes.
    out.reserve(length + sha1Size);
    hmac_sha1_ctx ctx;
    hmac_sha1_set_key(&ctx, key.size(), key.data());
    const uint8_t zero = 0;
    // Each round hashes label, zero byte, data and counter. Nettle's digest call readies the
    // context for another message under the same key, so the key is set once. For 48 bytes, three
    // rounds make 60 and the last 12 are cut off.
    for (uint8_t counter = 0; out.size() < length; ++counter) {
        hmac_sha1_update(&ctx, label.size(), bytes(label));
        hmac_sha1_update(&ctx, 1, &zero);
        hmac_sha1_update(&ctx, data.size(), data.data());
        hmac_sha1_update(&ctx, 1, &counter);
        uint8_t digest[sha1Size];
        hmac_sha1_digest(&ctx, sizeof digest, digest);
        out.insert(out.end(), std::begin(digest), std::end(digest));
    }
    out.resize(length);
    return out;
}

Bytes pairwiseKey(const Pmk& pmk, std::span<const uint8_t, 6> authenticator, std::span<const uint8_t, 6> supplicant,
                  const Nonce& anonce, const Nonce& snonce, size_t length)
{
    Bytes data;
    // Both ends must hash identical input whichever role they have, so the addresses, and below
    // them the nonces, go in smaller first.
    const bool authenticatorFirst = std::lexicographical_compare(authenticator.begin(), authenticator.end(),
                                                                 supplicant.begin(), supplicant.end());
    const auto& low = authenticatorFirst ? authenticator : supplicant;
    const auto& high = authenticatorFirst ? supplicant : authenticator;
    data.insert(data.end(), low.begin(), low.end());
    data.insert(data.end(), high.begin(), high.end());
    const bool anonceFirst = anonce < snonce;
    const Nonce& lowNonce = anonceFirst ? anonce : snonce;
    const Nonce& highNonce = anonceFirst ? snonce : anonce;
    data.insert(data.end(), lowNonce.begin(), lowNonce.end());
    data.insert(data.end(), highNonce.begin(), highNonce.end());
    return prf(pmk, "Pairwise key expansion", data, length);
}

std::array<uint8_t, 16> eapolKeyMic(unsigned descriptorVersion, std::span<const uint8_t> kck,
                                    std::span<const uint8_t> frame)
{
    std::array<uint8_t, eapolMicSize> mic{};
    // Any version other than 1 takes the SHA-1 branch.
    if (descriptorVersion == micVersionMd5) {
        hmac_md5_ctx ctx;
        hmac_md5_set_key(&ctx, kck.size(), kck.data());
        hmac_md5_update(&ctx, frame.size(), frame.data());
        hmac_md5_digest(&ctx, mic.size(), mic.data());
    } else {
        hmac_sha1_ctx ctx;
        hmac_sha1_set_key(&ctx, kck.size(), kck.data());
        hmac_sha1_update(&ctx, frame.size(), frame.data());
        // Asking for 16 bytes of the 20-byte digest is what truncates it.
        hmac_sha1_digest(&ctx, mic.size(), mic.data());
    }
    return mic;
}

Bytes aesKeyWrap(std::span<const uint8_t> kek, std::span<const uint8_t> plain)
{
    aes128_ctx ctx;
    aes128_set_encrypt_key(&ctx, kek.data());
    // The result is one 8-byte block longer than the input: 24 bytes become 32. `plain` must be a
    // multiple of 8, and 16 bytes are read from `kek` whatever its span says.
    Bytes wrapped(plain.size() + keyWrapBlock);
    aes128_keywrap(&ctx, keyWrapIv, wrapped.size(), wrapped.data(), plain.data());
    return wrapped;
}

std::optional<Bytes> aesKeyUnwrap(std::span<const uint8_t> kek, std::span<const uint8_t> wrapped)
{
    // The shortest input is 24 bytes, the check block and two blocks of data. Other sizes are
    // refused before Nettle sees them.
    if (wrapped.size() < 3 * keyWrapBlock || wrapped.size() % keyWrapBlock != 0)
        return std::nullopt;
    aes128_ctx ctx;
    aes128_set_decrypt_key(&ctx, kek.data());
    Bytes plain(wrapped.size() - keyWrapBlock);
    // Fails when the check block does not match, as with a wrong KEK or altered data; the output
    // is then discarded.
    if (!aes128_keyunwrap(&ctx, keyWrapIv, plain.size(), plain.data(), wrapped.data()))
        return std::nullopt;
    return plain;
}

Bytes rc4(std::span<const uint8_t> key, size_t skip, std::span<const uint8_t> data)
{
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, key.size(), key.data());
    uint8_t discard[256];
    // Moves the keystream on by `skip` bytes, at most 256 at a time; the context keeps its
    // position for the real data. RC4 is an XOR with that stream, so the same call encrypts and
    // decrypts.
    for (size_t left = skip; left > 0;) {
        const size_t n = std::min(left, sizeof discard);
        arcfour_crypt(&ctx, n, discard, discard);
        left -= n;
    }
    Bytes out(data.size());
    arcfour_crypt(&ctx, data.size(), out.data(), data.data());
    return out;
}

uint32_t crc32(std::span<const uint8_t> data)
{
    uint32_t crc = 0xffffffffu;
    for (uint8_t b : data) {
        crc ^= b;
        // Handles one bit per turn, lowest first. The subtraction makes a mask of all ones when
        // the low bit is set and zero otherwise, which saves a branch.
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::array<uint8_t, 8> michael(std::span<const uint8_t, 8> key, std::span<const uint8_t> message)
{
    uint32_t l = le32At(key, 0);
    uint32_t r = le32At(key, 4);
    size_t at = 0;
    for (; at + 4 <= message.size(); at += 4) {
        l ^= le32At(message, at);
        michaelBlock(l, r);
    }
    // The tail, then 0x5a and at least four zeros, to a whole word.
    uint8_t tail[8] = {};
    // Between 0 and 3 bytes remain, so 0x5a always falls in the first word and the second is zero.
    // A 5-byte message runs one block in the loop and two here; the block for the zero word is
    // still part of the MIC.
    const size_t left = message.size() - at;
    std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(at), left, tail);
    tail[left] = 0x5a;
    l ^= le32At(tail, 0);
    michaelBlock(l, r);
    l ^= le32At(tail, 4);
    michaelBlock(l, r);
    std::array<uint8_t, 8> mic{};
    for (int i = 0; i < 4; ++i) {
        mic[i] = static_cast<uint8_t>(l >> (8 * i));
        mic[4 + i] = static_cast<uint8_t>(r >> (8 * i));
    }
    return mic;
}

TkipPhase1 tkipPhase1(std::span<const uint8_t, 16> tk, std::span<const uint8_t, 6> ta, uint32_t iv32)
{
    // Only the upper 32 bits of the packet counter go in, so one result serves all 65536 values of
    // iv16.
    TkipPhase1 p{static_cast<uint16_t>(iv32), static_cast<uint16_t>(iv32 >> 16), le16At(ta, 0), le16At(ta, 2),
                 le16At(ta, 4)};
    for (unsigned i = 0; i < 8; ++i) {
        // Even rounds take the key words at bytes 0, 4, 8 and 12, odd rounds those at 2, 6, 10 and
        // 14. Each step uses the word just updated, so the order matters.
        const size_t j = 2 * (i & 1);
        p[0] = static_cast<uint16_t>(p[0] + tkipS(p[4] ^ le16At(tk, j)));
        p[1] = static_cast<uint16_t>(p[1] + tkipS(p[0] ^ le16At(tk, 4 + j)));
        p[2] = static_cast<uint16_t>(p[2] + tkipS(p[1] ^ le16At(tk, 8 + j)));
        p[3] = static_cast<uint16_t>(p[3] + tkipS(p[2] ^ le16At(tk, 12 + j)));
        p[4] = static_cast<uint16_t>(p[4] + tkipS(p[3] ^ le16At(tk, j)) + i);
    }
    return p;
}

std::array<uint8_t, 16> tkipPhase2(std::span<const uint8_t, 16> tk, const TkipPhase1& p1k, uint16_t iv16)
{
    // Works on a copy, leaving the phase 1 result fit for the next packet.
    std::array<uint16_t, 6> ppk{p1k[0], p1k[1], p1k[2], p1k[3], p1k[4], static_cast<uint16_t>(p1k[4] + iv16)};
    for (size_t i = 0; i < 6; ++i)
        ppk[i] = static_cast<uint16_t>(ppk[i] + tkipS(ppk[(i + 5) % 6] ^ le16At(tk, 2 * i)));
    // The two remaining key words enter here; the four steps after them only rotate and add.
    ppk[0] = static_cast<uint16_t>(ppk[0] + rotr1(ppk[5] ^ le16At(tk, 12)));
    ppk[1] = static_cast<uint16_t>(ppk[1] + rotr1(ppk[0] ^ le16At(tk, 14)));
    for (size_t i = 2; i < 6; ++i)
        ppk[i] = static_cast<uint16_t>(ppk[i] + rotr1(ppk[i - 1]));

    std::array<uint8_t, 16> key{};
    // The first three bytes are the IV that is sent in clear, with bit 5 of the middle one set and
    // bit 7 cleared: iv16 = 0xff01 gives ff, 7f, 01.
    key[0] = static_cast<uint8_t>(iv16 >> 8);
    key[1] = static_cast<uint8_t>(((iv16 >> 8) | 0x20) & 0x7f);
    key[2] = static_cast<uint8_t>(iv16);
    key[3] = static_cast<uint8_t>((ppk[5] ^ le16At(tk, 0)) >> 1);
    // Six words, low byte first, fill bytes 4 to 15.
    for (size_t i = 0; i < 6; ++i) {
        key[4 + 2 * i] = static_cast<uint8_t>(ppk[i]);
        key[5 + 2 * i] = static_cast<uint8_t>(ppk[i] >> 8);
    }
    return key;
}

void BenchRandom::fill(std::span<uint8_t> out)
{
    // splitmix64
    for (size_t at = 0; at < out.size(); at += 8) {
        // Each 8 bytes or part of them cost one step, and unused bytes are lost: filling 12 takes
        // two steps and drops 4. The same seed and the same sequence of sizes therefore repeat the
        // same output.
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        for (size_t i = 0; i < 8 && at + i < out.size(); ++i)
            out[at + i] = static_cast<uint8_t>(z >> (8 * i));
    }
}

} // namespace zelsim::air
