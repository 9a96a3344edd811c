// The bench's own cryptography must be right before it judges the driver:
// the passphrase mapping, the PRF, the key wrap, Michael and TKIP's key mixing
// against published vectors, and the frame ciphers against themselves under
// tampering and replay.

#include <gtest/gtest.h>

#include <string>

#include "sim/air/bench_cipher.h"
#include "sim/air/bench_cipher_frame.h"
#include "sim/air/eapol_key.h"

namespace zelsim::air {
namespace {

// Characters that are not hex digits are dropped, so vectors can be spaced into readable groups:
// "00 20" collects the digits 0020 and gives the bytes 0x00, 0x20. A last digit without a partner
// is ignored rather than reported, so a vector with a digit missing shows up as a length mismatch
// in the comparison.
Bytes hex(std::string_view text)
{
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.push_back(c);
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Copies any byte container into Bytes, so that fixed-size results can be compared with what hex()
// returns.
template <typename T>
Bytes bytesOf(const T& value)
{
    return Bytes(value.begin(), value.end());
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// IEEE 802.11, the annex on the passphrase-to-PSK mapping.
TEST(BenchCipher, PassphraseToPskMatchesTheStandardsVectors)
{
    struct Case {
        std::string_view passphrase, ssid, psk;
    };
    const Case cases[] = {
        {"password", "IEEE", "f4283b8e6940bc1d97d04814799eeff98ed1b904ac01079fbff2591de6862e91"},
        {"ThisIsAPassword", "ThisIsASSID", "0dc6e368c20ad8b091d39484626366da2481302443ee8419b473201c1b64a0b6"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ",
         "becb93866bb8c3832cb777c2f559807c8c59afcb6eae734885001300a981cc62"},
    };
    // The mapping is PBKDF2 with HMAC-SHA1 and the SSID as salt. Its 32 bytes need two 20-byte
    // SHA-1 blocks, so each vector checks the second block's counter as well as the first.
    for (const Case& c : cases)
        EXPECT_EQ(bytesOf(passphraseToPmk(c.passphrase, c.ssid)), hex(c.psk)) << c.passphrase;
}

// IEEE 802.11, the annex's PRF test vectors (the RFC 2202 keys and data under
// the label "prefix").
TEST(BenchCipher, PrfMatchesTheStandardsVectors)
{
    struct Case {
        Bytes key, data;
        std::string_view out;
    };
    const Case cases[] = {
        {Bytes(20, 0x0b), text("Hi There"),
         "bcd4c650b30b9684951829e0d75f9d54b862175ed9f00606e17d8da35402ffee75df78c3d31e0f889f012120c0862beb"
         "67753e7439ae242edb8373698356cf5a"},
        {text("Jefe"), text("what do ya want for nothing?"),
         "51f4de5b33f249adf81aeb713a3c20f4fe631446fabdfa58244759ae58ef9009a99abf4eac2ca5fa87e692c440eb4002"
         "3e7babb206d61de7b92f41529092b8fc"},
        {Bytes(20, 0xaa), Bytes(50, 0xdd),
         "e1ac546ec4cb636f9976487be5c86be17a0252ca5d8d8df12cfb0473525249ce9dd8d177ead710bc9b590547239107ae"
         "f7b4abd43d87f0a68f1cbd9e2b6f7607"},
    };
    for (const Case& c : cases) {
        const Bytes expected = hex(c.out);
        // HMAC-SHA1 gives 20 bytes a round, so 64 bytes take four rounds with the last one cut,
        // which exercises the counter the PRF appends to its input.
        EXPECT_EQ(prf(c.key, "prefix", c.data, 64), expected);
        // A shorter output is the same stream cut.
        EXPECT_EQ(prf(c.key, "prefix", c.data, 48), Bytes(expected.begin(), expected.begin() + 48));
    }
}

// RFC 3394, 4.1: 128 bits of key data with a 128-bit KEK.
TEST(BenchCipher, KeyWrapMatchesRfc3394AndRefusesTampering)
{
    const Bytes kek = hex("000102030405060708090A0B0C0D0E0F");
    const Bytes plain = hex("00112233445566778899AABBCCDDEEFF");
    const Bytes wrapped = aesKeyWrap(kek, plain);
    EXPECT_EQ(wrapped, hex("1FA68B0A8112B447 AEF34BD8FB5A7B82 9D3E862371D2CFE5"));
    EXPECT_EQ(aesKeyUnwrap(kek, wrapped), plain);
    Bytes bad = wrapped;
    // Wrapping adds 8 bytes to the 16 of key data. Unwrapping recovers an integrity value along
    // with the data, so one flipped bit anywhere must yield no result instead of wrong key data.
    bad[10] ^= 1;
    EXPECT_FALSE(aesKeyUnwrap(kek, bad));
    // 20 bytes is not a multiple of the 8-byte unit the wrap works in, so the length alone rules
    // it out.
    EXPECT_FALSE(aesKeyUnwrap(kek, std::span{wrapped}.first(20)));
}

// Michael's published test vectors: each MIC is the key of the next message.
TEST(BenchCipher, MichaelMatchesItsVectorChain)
{
    const std::pair<std::string_view, std::string_view> chain[] = {
        {"", "82925c1ca1d130b8"},    {"M", "434721ca40639b3f"},   {"Mi", "e8f9becae97e5d29"},
        {"Mic", "90038fc6cf13c1db"}, {"Mich", "d55e100510128986"}, {"Michael", "0a942b124ecaa546"},
    };
    std::array<uint8_t, 8> key{};
    for (const auto& [message, mic] : chain) {
        const auto out = michael(key, text(message));
        EXPECT_EQ(bytesOf(out), hex(mic)) << '"' << message << '"';
        // The order of the table matters: each output keys the next row, so one wrong MIC makes
        // the rows after it fail too. Look at the first failure.
        key = out;
    }
}

// IEEE 802.11, the annex's TKIP mixing vectors 1 and 2.
TEST(BenchCipher, TkipKeyMixingMatchesTheStandardsVectors)
{
    const Bytes tk = hex("000102030405060708090A0B0C0D0E0F");
    const Bytes ta = hex("102233445566");
    const auto tkSpan = std::span<const uint8_t, 16>{tk.data(), 16};
    // Phase 1 depends on the key, the transmitter address and the upper 32 bits of the sequence
    // counter, 0 here. Its result therefore serves both phase 2 calls below, which differ only in
    // the lower 16 bits.
    const auto p1k = tkipPhase1(tkSpan, std::span<const uint8_t, 6>{ta.data(), 6}, 0);
    EXPECT_EQ(p1k, (TkipPhase1{0x3DD2, 0x016E, 0x76F4, 0x8697, 0xB2E8}));
    EXPECT_EQ(bytesOf(tkipPhase2(tkSpan, p1k, 0)), hex("00 20 00 33 EA 8D 2F 60 CA 6D 13 74 23 4A 66 0B"));
    // The first three bytes are the WEP IV built from the 16-bit counter: high byte, high byte
    // with bit 0x20 set and bit 0x80 cleared, low byte. Counter 1 gives 00 20 01.
    EXPECT_EQ(bytesOf(tkipPhase2(tkSpan, p1k, 1)), hex("00 20 01 90 FF DC 31 43 89 A9 D9 D0 74 FD 20 AA"));
}

TEST(BenchCipher, Crc32IsTheEthernetOne)
{
    EXPECT_EQ(crc32(text("123456789")), 0xCBF43926u);
}

// A QoS data frame to the DS (TID 5) and a plain one from it.
Bytes dataFrame(bool qos)
{
    // The QoS header is 26 bytes, the plain one 24; the difference is the QoS control field at
    // offset 24, whose low bits hold the TID.
    Bytes f = qos ? hex("88 01 0000 020000000001 02aabbccddee 020000000099 1000 0500")
                  : hex("08 02 0000 02aabbccddee 020000000001 020000000099 2000");
    // The 50 bytes of text follow an 8-byte LLC/SNAP header. These 58 bytes are three AES blocks
    // and 10 bytes, so CCMP also has to handle a partial block.
    const Bytes body = llcSnap(etherTypeIpv4, text("an IPv4 datagram of some length, more than a block"));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Each call returns a separate key with its own counters, so a test can hold sender and receiver
// apart although their key material is equal. The Michael keys are the same in both directions,
// which lets one such key open what another sealed.
LinkKey keyFor(CipherSuite suite)
{
    LinkKey key;
    key.suite = suite;
    key.key = suite == CipherSuite::Wep40 ? hex("0102030405") : hex("000102030405060708090a0b0c0d0e0f");
    if (suite == CipherSuite::Wep104)
        key.key.resize(13);
    // WEP-40 takes 5 key bytes, WEP-104 the first 13 of the 16, TKIP and CCMP all 16.
    key.sendMic = {1, 2, 3, 4, 5, 6, 7, 8};
    key.receiveMic = key.sendMic;
    key.id = 1;
    return key;
}

// The order of the steps matters, because one receiver carries its counters through them: the
// first frame opens, a damaged second is refused, the intact second opens, and only then is the
// first one old.
TEST(BenchCipherFrame, EachCipherRoundTripsAndRefusesTamperingAndReplay)
{
    for (const CipherSuite suite : {CipherSuite::Wep40, CipherSuite::Wep104, CipherSuite::Tkip, CipherSuite::Ccmp}) {
        for (const bool qos : {false, true}) {
            SCOPED_TRACE(std::string{cipherName(suite)} + (qos ? " QoS" : ""));
            LinkKey sender = keyFor(suite);
            LinkKey receiver = keyFor(suite);
            const Bytes plain = dataFrame(qos);
            const Bytes first = protectFrame(plain, sender);
            const Bytes second = protectFrame(plain, sender);
            const size_t header = *dataHeaderSize(plain);
            ASSERT_EQ(first.size(), plain.size() + cipherHeaderSize(suite) + cipherTrailerSize(suite));
            EXPECT_TRUE(first[1] & fc::protectedFrame);
            EXPECT_NE(first, second); // a fresh IV or PN each time
            // The key ID sits in the top two bits of the fourth cipher header byte, for all four
            // suites; keyFor() sets it to 1.
            EXPECT_EQ(first[header + 3] >> 6, 1);

            const Unprotected opened = unprotectFrame(first, receiver);
            ASSERT_EQ(opened.result, Unprotect::Ok) << unprotectName(opened.result);
            EXPECT_EQ(opened.frame, plain);

            Bytes tampered = second;
            tampered[header + cipherHeaderSize(suite) + 3] ^= 0x10;
            // TKIP also reports Icv here: the ICV is checked before the Michael MIC, so damage to
            // the ciphertext does not count as a Michael failure.
            const Unprotect expected = suite == CipherSuite::Ccmp ? Unprotect::Mic : Unprotect::Icv;
            EXPECT_EQ(unprotectFrame(tampered, receiver).result, expected);
            // A failed frame moves no counter: the untouched one still opens.
            EXPECT_EQ(unprotectFrame(second, receiver).result, Unprotect::Ok);
            // WEP has no replay protection, so the repeated frame is tried only with TKIP and
            // CCMP. The count of 1 also shows that the tampered frame was not taken for a replay.
            if (suite == CipherSuite::Tkip || suite == CipherSuite::Ccmp) {
                EXPECT_EQ(unprotectFrame(first, receiver).result, Unprotect::Replay);
                EXPECT_EQ(receiver.replays, 1u);
            }
            LinkKey otherId = keyFor(suite);
            otherId.id = 2;
            EXPECT_EQ(unprotectFrame(first, otherId).result, Unprotect::WrongKey);
            // Six bytes after the MAC header cannot hold even WEP's 4-byte header and 4-byte ICV.
            // For TKIP and CCMP the length must be judged before the counter, since this frame's
            // number is already used.
            EXPECT_EQ(unprotectFrame(std::span{first}.first(header + 6), receiver).result, Unprotect::Malformed);
        }
    }
}

TEST(BenchCipherFrame, TkipWithTheWrongMichaelKeyIsAMicFailure)
{
    LinkKey sender = keyFor(CipherSuite::Tkip);
    LinkKey receiver = keyFor(CipherSuite::Tkip);
    // The encryption key still matches, so the frame decrypts and its ICV holds; only the Michael
    // check can fail.
    receiver.receiveMic[0] ^= 1;
    EXPECT_EQ(unprotectFrame(protectFrame(dataFrame(false), sender), receiver).result, Unprotect::Mic);
    EXPECT_EQ(receiver.micFailures, 1u);
}

// Replay counters are kept per traffic identifier.
TEST(BenchCipherFrame, ReplayCountersArePerTid)
{
    LinkKey sender = keyFor(CipherSuite::Ccmp);
    LinkKey receiver = keyFor(CipherSuite::Ccmp);
    Bytes tid5 = dataFrame(true);
    Bytes tid0 = tid5;
    tid0[24] = 0;
    // Sealed first, this frame has the lower packet number but arrives second. A single counter
    // for all TIDs would refuse it as a replay.
    const Bytes early = protectFrame(tid0, sender);
    const Bytes late = protectFrame(tid5, sender);
    EXPECT_EQ(unprotectFrame(late, receiver).result, Unprotect::Ok);
    EXPECT_EQ(unprotectFrame(early, receiver).result, Unprotect::Ok);
}

TEST(EapolKey, WritesAndReadsBackAndChecksItsMic)
{
    EapolKey key;
    key.descriptor = KeyDescriptor::Rsn;
    key.info = keyinfo::versionSha1Aes | keyinfo::pairwise | keyinfo::mic;
    key.replayCounter = 0x0102030405060708ull;
    key.nonce[0] = 0x42;
    key.rsc = 7;
    key.data = {0x30, 0x00};
    const Bytes kck = hex("000102030405060708090a0b0c0d0e0f");
    Bytes frame = sealEapolKey(key, kck);
    // 4 bytes of 802.1X header, 95 of fixed key descriptor and 2 of key data make 101. The
    // big-endian length field leaves out the header, hence 97 below.
    ASSERT_EQ(frame.size(), 4u + 95 + 2);
    EXPECT_EQ(frame[1], eapolTypeKey);
    EXPECT_EQ((frame[2] << 8) | frame[3], 97);
    const auto read = readEapolKey(frame);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->replayCounter, key.replayCounter);
    EXPECT_EQ(read->rsc, 7u);
    EXPECT_EQ(read->data, key.data);
    EXPECT_TRUE(eapolMicValid(frame, kck));
    // Padding after the 802.1X body is not part of the MIC.
    Bytes padded = frame;
    padded.resize(padded.size() + 10, 0);
    EXPECT_TRUE(eapolMicValid(padded, kck));
    frame[50] ^= 1;
    EXPECT_FALSE(eapolMicValid(frame, kck));
    // A key data length that runs past the body.
    frame[frame.size() - 3] = 9;
    // The changed byte, index 98 of 101, is the low byte of the key data length, just ahead of the
    // two data bytes. It now claims 9 bytes where 2 follow.
    EXPECT_FALSE(readEapolKey(frame));
    EXPECT_FALSE(readEapolKey(std::span{frame}.first(50)));
}

TEST(EapolKey, GtkKdeSurvivesPaddingAndWrap)
{
    const Bytes gtk = hex("00112233445566778899aabbccddeeff");
    Bytes data = hex("30 02 0100");
    putGtkKde(data, 2, gtk);
    // AES key wrap takes whole 8-byte units. The 4-byte RSN element and the 24-byte GTK KDE make
    // 28 bytes, so 4 bytes of padding bring them to 32.
    padKeyData(data);
    EXPECT_EQ(data.size() % 8, 0u);
    const Bytes kek = hex("0f0e0d0c0b0a09080706050403020100");
    const auto unwrapped = aesKeyUnwrap(kek, aesKeyWrap(kek, data));
    ASSERT_TRUE(unwrapped);
    // The search has to step over the RSN element in front, and the padding behind must not be
    // mistaken for another KDE, though it starts with the same 0xdd byte.
    const auto kde = findGtkKde(*unwrapped);
    ASSERT_TRUE(kde);
    EXPECT_EQ(kde->keyId, 2);
    EXPECT_EQ(kde->key, gtk);
}

} // namespace
} // namespace zelsim::air
